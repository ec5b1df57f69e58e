/*
 * Writes a worksheet part piece by piece: the head, then the rows, then what follows the rows.
 * Rows held by the model are written on the calling thread by row_xml with planned_styles, which
 * looks up cell formats already numbered. Rows of a stream are made in blocks on other threads by
 * block_maker, with deferred_styles noting where formats belong, and sheet_source::store() numbers
 * them as it joins the blocks in order. Both ways write through a cursor, whose room() must be
 * asked for before writing and whose done() must follow.
 */
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "exec/executor.h"
#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/write/parts.h"
#include "xlsx/write/xml_emitter.h"

namespace rowlark::xlsx_write {

namespace {

// The size is tested before each row, so a piece may exceed it by the length of one row.
constexpr std::size_t piece_size = 1 << 16;

// Appends to a string through a raw pointer, the hot path of a sheet: room() grows the string
// ahead of the writes and done() marks how far they went; the string is trimmed at the end.
class cursor {
 public:
  // Starts at the string's end, so what it already holds is kept.
  explicit cursor(std::string& s) : s_(s), n_(s.size()) {}
  // Until this runs the string is longer than its contents, so nothing else may append to it while
  // the cursor lives.
  ~cursor() { s_.resize(n_); }
  cursor(const cursor&) = delete;
  cursor& operator=(const cursor&) = delete;

  // The returned pointer holds only until the next room(), which may move the string. Growth at
  // least doubles the string: with 100 bytes used and held, room(96) resizes it to 4,296, so the
  // next small requests need no resize.
  char* room(std::size_t k) {
    if (n_ + k > s_.size()) s_.resize(std::max(n_ + k, 2 * s_.size() + 4096));
    return s_.data() + n_;
  }
  void done(char* end) { n_ = static_cast<std::size_t>(end - s_.data()); }
  std::size_t size() const { return n_; }
  // Where `p`, a place in the room asked for, lies in the string.
  std::size_t offset(const char* p) const { return static_cast<std::size_t>(p - s_.data()); }

 private:
  std::string& s_;
  std::size_t n_;
};

template <std::size_t N>
char* put(char* p, const char (&lit)[N]) {
  // N counts the literal's closing zero byte, which must not reach the XML.
  std::memcpy(p, lit, N - 1);
  return p + N - 1;
}

char* put(char* p, const char* s, std::size_t n) {
  std::memcpy(p, s, n);
  return p + n;
}

// A cell's s attribute, settled as the cell is written: the plan numbered every cell format.
class planned_styles {
 public:
  explicit planned_styles(const style_sheet& styles) : styles_(styles) {}
  char* attribute(char* p, cursor&, std::uint32_t style, date_kind k) {
    // Format 0 is the default one, so the attribute is left out. The 12 characters allowed hold
    // the ten digits of the largest 32-bit number.
    if (std::uint32_t xf = styles_.xf(style, k)) {
      p = put(p, " s=\"");
      p = std::to_chars(p, p + 12, xf).ptr;
      *p++ = '"';
    }
    return p;
  }

 private:
  const style_sheet& styles_;
};

// The rows of a block made on another thread: the places where a cell's s attribute goes are
// left open and noted, to be numbered later in the order the rows are stored, so that the cell
// formats are numbered the same however the threads ran.
struct row_block {
  struct slot {
    std::uint32_t at;  // offset in xml
    std::uint32_t style;
    date_kind kind;
  };
  std::string xml;
  std::vector<slot> slots;
};

class deferred_styles {
 public:
  explicit deferred_styles(std::vector<row_block::slot>& slots) : slots_(slots) {}
  char* attribute(char* p, cursor& cur, std::uint32_t style, date_kind k) {
    // A cell with neither a style nor a date kind takes no slot, which keeps the list short. The
    // offset is taken from p and not from the cursor's size, because done() has not yet counted
    // the start of this cell.
    if (style != 0 || k != date_kind::none)
      slots_.push_back({static_cast<std::uint32_t>(cur.offset(p)), style, k});
    return p;
  }

 private:
  std::vector<row_block::slot>& slots_;
};

// Writes rows of a sheet as XML: its cells, in column order, header cells in place.
template <class Styles>
class row_xml {
 public:
  // string_ids may be null only where no text is written or plan.strings is unset, since
  // write_cell() reads an id through it for each shared text. The plan and the letters are kept by
  // reference and must outlive the writer.
  row_xml(const write_plan& plan, const std::vector<std::string>& letters, Styles styles,
          const std::vector<std::uint32_t>* string_ids = nullptr)
      : plan_(plan),
        letters_(letters),
        styles_(styles),
        string_ids_(string_ids),
        date1904_(plan.wb->date1904) {}

  void row(cursor& cur, const row_view& rv, const worksheet& ws);
  // A second pass over the sheet has to take the same string ids again from the first.
  void restart() { next_string_ = 0; }

 private:
  void write_cell(cursor& cur, int row, int col, const cell* c, const std::string* header,
                  const worksheet& ws);
  static char* inline_text(char* p, std::string_view s);
  void formula_value(cursor& cur, int row, int col, const cell& c, const worksheet& ws);

  const write_plan& plan_;
  const std::vector<std::string>& letters_;
  Styles styles_;
  const std::vector<std::uint32_t>* string_ids_;
  bool date1904_;
  std::size_t next_string_ = 0;
  char row_digits_[12] = {};
  std::size_t row_len_ = 0;
};

template <class Styles>
void row_xml<Styles>::row(cursor& cur, const row_view& rv, const worksheet& ws) {
  // The digits are kept for the whole row, because each cell's reference ends in them.
  auto r = std::to_chars(row_digits_, row_digits_ + sizeof row_digits_, rv.number);
  row_len_ = static_cast<std::size_t>(r.ptr - row_digits_);
  // Enough for the longest row tag, height included, so it is asked for once.
  char* p = cur.room(96);
  p = put(p, "<row r=\"");
  p = put(p, row_digits_, row_len_);
  *p++ = '"';
  if (rv.data && rv.data->height) {
    p = put(p, " ht=\"");
    // Excel takes row heights from 0 to 409 points.
    p = std::to_chars(p, p + 32, std::clamp(*rv.data->height, 0.0, 409.0)).ptr;
    p = put(p, "\" customHeight=\"1\"");
  }
  // A row may be here for its height alone; with no cells and no headers it closes itself.
  if ((!rv.data || rv.data->cells.empty()) && rv.h_begin == rv.h_end) {
    cur.done(put(p, "/>"));
    return;
  }
  *p++ = '>';
  cur.done(p);
  for_each_cell(rv.data, rv.h_begin, rv.h_end, [&](int col, const cell* c, const std::string* h) {
    write_cell(cur, rv.number, col, c, h, ws);
  });
  cur.done(put(cur.room(8), "</row>"));
}

template <class Styles>
char* row_xml<Styles>::inline_text(char* p, std::string_view s) {
  // Continues a cell tag whose attributes are written and also closes the cell, so the caller adds
  // nothing after it. The caller must have asked for text_room() and some spare for the tags.
  p = needs_space_preserve(s) ? put(p, " t=\"inlineStr\"><is><t xml:space=\"preserve\">")
                              : put(p, " t=\"inlineStr\"><is><t>");
  p = escape_text(p, s, max_cell_text_units);
  return put(p, "</t></is></c>");
}

// Room for a text: the cut keeps at most 32,767 units, four bytes each at the most.
std::size_t text_room(std::string_view s) {
  // Bounding by the cut keeps a huge text from claiming memory for characters that are dropped: a
  // text of 1,000,000 bytes is counted as 131,068 before the allowance for escapes.
  return escaped_bound(std::min(s.size(), 4 * max_cell_text_units));
}

template <class Styles>
void row_xml<Styles>::write_cell(cursor& cur, int row, int col, const cell* c, const std::string* h,
                                 const worksheet& ws) {
  // A header takes the place of the cell's own value, but the cell's style still applies below.
  const cell_text* stored = h || !c ? nullptr : std::get_if<cell_text>(&c->value);
  const bool has_text = h || stored;
  const std::string_view text = h ? std::string_view(*h) : stored ? stored->view() : "";
  char* p = cur.room(128 + (has_text ? text_room(text) : 0));
  p = put(p, "<c r=\"");
  p = put(p, letters_[col].data(), letters_[col].size());
  p = put(p, row_digits_, row_len_);
  *p++ = '"';
  std::uint32_t style = c ? c->style : 0;
  date_kind k = h || !c ? date_kind::none : date_kind_of(c->value);
  double serial = 0;
  // A date the workbook's date system cannot express loses its date kind, so it gets no date
  // format and is written as text further down.
  if (k != date_kind::none && !date_serial(c->value, date1904_, serial)) k = date_kind::none;
  p = styles_.attribute(p, cur, style, k);
  // Must come before the text branch: a text computed by a formula is stored beside the formula
  // and takes no shared string id. done() is needed first because formula_value() asks for room of
  // its own.
  if (!h && c->has_formula) {
    cur.done(p);
    formula_value(cur, row, col, *c, ws);
    return;
  }
  if (has_text) {
    if (plan_.strings) {
      p = put(p, " t=\"s\"><v>");
      // Ids are taken by position, so the plan must have listed them in the order cells are
      // visited here, headers included and formula cells left out. A header, a formula giving text
      // and a plain text in one row use up two ids, not three.
      p = std::to_chars(p, p + 12, (*string_ids_)[next_string_++]).ptr;
      cur.done(put(p, "</v></c>"));
    } else {
      cur.done(inline_text(p, text));
    }
    return;
  }
  switch (kind_of(c->value)) {
    case value_kind::empty:
      p = put(p, "/>");
      break;
    case value_kind::integer:
      p = put(p, "><v>");
      p = std::to_chars(p, p + 24, std::get<std::int64_t>(c->value)).ptr;
      p = put(p, "</v></c>");
      break;
    case value_kind::floating: {
      double d = std::get<double>(c->value);
      // A number in the file cannot be infinite or NaN, so such a value becomes an error cell.
      if (!std::isfinite(d)) {
        p = put(p, " t=\"e\"><v>#NUM!</v></c>");
        break;
      }
      p = put(p, "><v>");
      // Without a precision, to_chars gives the shortest digits that read back as the same double.
      p = std::to_chars(p, p + 32, d).ptr;
      p = put(p, "</v></c>");
      break;
    }
    case value_kind::boolean:
      p = std::get<bool>(c->value) ? put(p, " t=\"b\"><v>1</v></c>")
                                   : put(p, " t=\"b\"><v>0</v></c>");
      break;
    default:
      if (k == date_kind::none) {
        // Outside the date system: the value's own text, so nothing of it is lost.
        std::string t = date_value_text(c->value);
        // Marks the opened tag as written before more room is asked for; otherwise the text would
        // be placed over it, as room() counts from the last done().
        cur.done(p);
        p = inline_text(cur.room(128 + text_room(t)), t);
        break;
      }
      p = put(p, "><v>");
      p = std::to_chars(p, p + 32, serial).ptr;
      p = put(p, "</v></c>");
      break;
  }
  cur.done(p);
}

// A formula and the value it computes, through the raw cursor like every other cell: handing the
// string to an emitter would shrink it, and the next cell would grow it again from scratch.
template <class Styles>
void row_xml<Styles>::formula_value(cursor& cur, int row, int col, const cell& c,
                                    const worksheet& ws) {
  // Without a stored formula the f element is written empty and the value still follows.
  const std::string* f = ws.formula(row, col);
  std::string_view text = f ? std::string_view(*f) : std::string_view();
  // The file format stores a formula without its equals sign: "=SUM(A1:A3)" goes out as
  // "SUM(A1:A3)".
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  const cell_value& v = c.value;
  std::string dated;  // a date outside the date system, as its text
  std::string_view cached;
  double serial = 0;
  const char* type = "";
  // This first pass settles the type attribute, which precedes the formula, and the text to be
  // cached, whose length the room depends on. The second switch writes the value after the
  // formula.
  switch (kind_of(v)) {
    case value_kind::text:
      cached = std::get<cell_text>(v).view();
      type = " t=\"str\"";
      break;
    case value_kind::boolean:
      type = " t=\"b\"";
      break;
    case value_kind::floating:
      if (!std::isfinite(std::get<double>(v))) type = " t=\"e\"";
      break;
    case value_kind::empty:
    case value_kind::integer:
      break;
    default:
      // On success this leaves the serial for the second switch; on failure the text in dated
      // tells that switch to write text instead.
      if (!date_serial(v, date1904_, serial)) {
        dated = date_value_text(v);
        cached = dated;
        type = " t=\"str\"";
      }
      break;
  }
  char* p = cur.room(96 + escaped_bound(text.size()) +
                     escaped_bound(std::min(cached.size(), 4 * max_cell_text_units)));
  p = put(p, type, std::strlen(type));
  p = put(p, "><f>");
  // The formula is written whole; the cell text limit applies to cached texts alone.
  p = escape_text(p, text);
  p = put(p, "</f>");
  switch (kind_of(v)) {
    case value_kind::empty:
      break;
    case value_kind::text:
      p = put(p, "<v>");
      p = escape_text(p, cached, max_cell_text_units);
      p = put(p, "</v>");
      break;
    case value_kind::boolean:
      p = std::get<bool>(v) ? put(p, "<v>1</v>") : put(p, "<v>0</v>");
      break;
    case value_kind::integer:
      p = put(p, "<v>");
      p = std::to_chars(p, p + 24, std::get<std::int64_t>(v)).ptr;
      p = put(p, "</v>");
      break;
    case value_kind::floating:
      p = put(p, "<v>");
      if (std::isfinite(std::get<double>(v)))
        p = std::to_chars(p, p + 32, std::get<double>(v)).ptr;
      else
        p = put(p, "#NUM!");
      p = put(p, "</v>");
      break;
    default:
      p = put(p, "<v>");
      if (dated.empty())
        p = std::to_chars(p, p + 32, serial).ptr;
      else
        p = escape_text(p, cached);
      p = put(p, "</v>");
      break;
  }
  cur.done(put(p, "</c>"));
}

// Makes the blocks of a row stream on the save's threads, a few ahead of the one being stored,
// each into a sheet of its own, and writes them as XML with their styles left open.
class block_maker {
 public:
  // The stream must allow make_rows() to be called from several threads at once, for different
  // rows, each call with its own sheet.
  block_maker(const write_plan& plan, row_stream& stream, const std::vector<std::string>& letters,
              executor& threads)
      : plan_(plan), stream_(stream), letters_(letters), threads_(threads) {
    const int first = stream.first_row(), last = stream.last_row();
    per_block_ = std::max(1, stream.rows_per_block());
    // Rounds up, so a short last block counts. Rows 2 to 2501 at 1,000 a block make 2,500 rows and
    // (2,500 + 999) / 1,000 = 3 blocks, the last holding rows 2002 to 2501.
    blocks_ = last < first ? 0
                           : (static_cast<std::size_t>(last - first) + 1 + per_block_ - 1) /
                                 static_cast<std::size_t>(per_block_);
    // Bounds how many finished blocks can wait in memory: however long the stream, no block is
    // posted more than this far ahead.
    window_ = std::min<std::size_t>(blocks_, threads.threads() + 2);
    made_ = std::make_unique<made[]>(std::max<std::size_t>(1, window_));
    if (blocks_ > 1)
      for (std::size_t k = 0; k < window_; ++k) post(k);
  }
  // Blocks still queued are dropped once no thread makes one.
  ~block_maker() {
    // Blocks not yet begun skip their work but still count themselves off. The wait is needed
    // because a running block uses this object's members.
    stop_.store(true, std::memory_order_relaxed);
    threads_.wait_until([this] { return queued_.load() == 0; });
  }
  block_maker(const block_maker&) = delete;
  block_maker& operator=(const block_maker&) = delete;

  std::size_t blocks() const { return blocks_; }
  // The rows block k holds.
  std::pair<int, int> range(std::size_t k) const {
    // The second number is one past the last row, and the final block is cut at the stream's end.
    int from = stream_.first_row() + static_cast<int>(k) * per_block_;
    return {from, std::min(from + per_block_, stream_.last_row() + 1)};
  }

  // A block done with, whose buffers the next one made may reuse.
  void give_back(row_block b) {
    // Clearing keeps the memory, which is the point of handing the block back.
    b.xml.clear();
    b.slots.clear();
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(b));
  }

  // Block k, once made; blocks are taken in order. Rethrows what making one threw.
  row_block take(std::size_t k) {
    // A lone block gains nothing from another thread, so the constructor posted nothing and there
    // is no slot to wait on.
    if (blocks_ <= 1) {  // one block: made here, nothing posted
      worksheet scratch(*plan_.writable, "rows");
      return make(k, scratch);
    }
    made& m = made_[k % window_];
    // The acquire here pairs with the release in work(), so the block or the exception is fully
    // visible once the flag is seen.
    threads_.wait_until([&m] { return m.ready.load(std::memory_order_acquire); });
    if (m.failure) std::rethrow_exception(m.failure);
    row_block b = std::move(m.block);
    // The flag must be cleared before the slot is posted again, or a later take() could mistake
    // the old mark for the new block. With a window of 6, blocks 0 and 6 share slot 0.
    m.ready.store(false, std::memory_order_relaxed);
    if (k + window_ < blocks_) post(k + window_);  // its slot is free again
    return b;
  }

 private:
  // A block in the making, in slot k % window_ until it is taken.
  struct made {
    row_block block;
    std::exception_ptr failure;
    std::atomic<bool> ready{false};  // set by the thread that made it
  };

  void post(std::size_t k) {
    // The counter goes to the executor with the task, and work() takes one off it when it ends.
    threads_.post(queued_, [this, k] { work(k); });
  }

  void work(std::size_t k) {
    made& m = made_[k % window_];
    if (!stop_.load(std::memory_order_relaxed)) {
      try {
        std::unique_ptr<worksheet> scratch = take_scratch();
        m.block = make(k, *scratch);
        std::lock_guard lock(mutex_);
        scratches_.push_back(std::move(scratch));
      } catch (...) {
        // An exception is carried over to take(), which rethrows it on the thread that stores the
        // blocks. The scratch sheet in use is then destroyed and not returned to the list.
        m.failure = std::current_exception();
      }
    }
    // Set after a failure or a stop too, so that a waiting take() always wakes.
    m.ready.store(true, std::memory_order_release);
    // Must stay the last use of this object: once the count is zero, the destructor may finish and
    // the members are gone.
    queued_.fetch_sub(1, std::memory_order_release);
  }

  // A sheet to make rows into that no other thread holds.
  std::unique_ptr<worksheet> take_scratch() {
    {
      std::lock_guard lock(mutex_);
      if (!scratches_.empty()) {
        std::unique_ptr<worksheet> s = std::move(scratches_.back());
        scratches_.pop_back();
        return s;
      }
    }
    // Built outside the lock, so other threads can fetch or return theirs meanwhile.
    return std::make_unique<worksheet>(*plan_.writable, "rows");
  }

  row_block make(std::size_t k, worksheet& scratch) {
    auto [from, to] = range(k);
    // A reused scratch sheet still holds the cells of an earlier block.
    scratch.clear_cells();
    stream_.make_rows(from, to, scratch);
    row_block b = spare();
    row_xml<deferred_styles> out(plan_, letters_, deferred_styles(b.slots));
    cursor cur(b.xml);
    for (const row_data& r : scratch.rows()) {
      // A row outside the block's range would break the ascending order of rows once the blocks
      // are joined, so the save fails with the row named.
      if (r.number < from || r.number >= to)
        throw xlsx_error("a streamed block made row " + std::to_string(r.number) +
                         " outside its rows " + std::to_string(from) + " ... " +
                         std::to_string(to - 1));
      // A row with no cells and no height has nothing to say in the file.
      if (r.cells.empty() && !r.height) continue;
      out.row(cur, row_view{r.number, &r, nullptr, nullptr}, scratch);
    }
    return b;
  }

  row_block spare() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    row_block b = std::move(spare_.back());
    spare_.pop_back();
    return b;
  }

  const write_plan& plan_;
  row_stream& stream_;
  const std::vector<std::string>& letters_;
  executor& threads_;
  int per_block_ = 1;
  std::size_t blocks_ = 0, window_ = 1;
  std::mutex mutex_;
  std::vector<row_block> spare_;                       // under mutex_
  std::vector<std::unique_ptr<worksheet>> scratches_;  // under mutex_
  std::unique_ptr<made[]> made_;                       // window_ slots
  std::atomic<std::size_t> queued_{0};                 // blocks posted and not yet made
  std::atomic<bool> stop_{false};
};

class sheet_source : public part_source {
 public:
  sheet_source(const write_plan& plan, const sheet_plan& sp)
      : plan_(plan), sp_(sp), ws_(*sp.ws), rows_(sp) {
    // write_cell() looks letters up by column number without a check, so the table must reach the
    // widest column of the model, the headers and the stream. Columns count from 1 and entry 0
    // stays empty. The stream's last_column() must therefore cover each cell it makes.
    int last_col = ws_.max_col();
    for (const header_cell& h : sp.headers) last_col = std::max(last_col, h.col);
    if (sp.stream) last_col = std::max(last_col, sp.stream->last_column());
    letters_.resize(static_cast<std::size_t>(last_col) + 1);
    for (int c = 1; c <= last_col; ++c) letters_[c] = column_letters(c);
  }

  // A streamed sheet needs this call before its first next(): the block maker is created here and
  // nowhere else, and without it the streamed rows would be passed over. Blocks start being made
  // at once, before the head is asked for.
  void restart() override {
    phase_ = phase::head;
    rows_ = row_cursor(sp_);
    writer_.restart();
    next_block_ = 0;
    if (sp_.stream) {
      blocks_ = std::make_unique<block_maker>(plan_, *sp_.stream, letters_, *plan_.threads);
    }
  }

  bool next(std::string& out) override {
    xml_emitter x(out);
    switch (phase_) {
      case phase::head:
        head(x);
        phase_ = phase::rows;
        return true;
      case phase::rows:
        // The tail travels with the false that ends the part, so the caller must keep what it gets
        // from that last call as well.
        if (rows(x)) return true;
        tail(x);
        blocks_.reset();
        phase_ = phase::done;
        return false;
      case phase::done:
        return false;
    }
    return false;
  }

 private:
  enum class phase { head, rows, done };

  void head(xml_emitter& x);
  void views(xml_emitter& x);
  void columns(xml_emitter& x);
  bool rows(xml_emitter& x);
  void store(std::string& out, std::size_t k);
  void tail(xml_emitter& x);

  const write_plan& plan_;
  const sheet_plan& sp_;
  const worksheet& ws_;
  std::vector<std::string> letters_;
  phase phase_ = phase::head;
  row_cursor rows_;
  // Refers to letters_, which is declared earlier and filled in the constructor's body, before a
  // row can be written.
  row_xml<planned_styles> writer_{plan_, letters_, planned_styles(*plan_.styles), &sp_.string_ids};
  // Declared after letters_ so that it is destroyed first; its destructor waits for threads that
  // still read the letters.
  std::unique_ptr<block_maker> blocks_;
  std::size_t next_block_ = 0;
};

void sheet_source::head(xml_emitter& x) {
  x.declaration();
  x.raw(
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">");
  // The dimension stands ahead of the rows, so a stream's extent must come from what it declares
  // and not from rows made later.
  int last_row = ws_.max_row(), last_col = ws_.max_col();
  for (const header_cell& h : sp_.headers) {
    last_row = std::max(last_row, h.row);
    last_col = std::max(last_col, h.col);
  }
  if (const row_stream* st = sp_.stream; st && st->last_row() >= st->first_row()) {
    last_row = std::max(last_row, st->last_row());
    last_col = std::max(last_col, st->last_column());
  }
  std::string dim = cell_name(last_row, last_col);
  x.open("dimension").attr("ref", dim == "A1" ? dim : "A1:" + dim).close_empty();
  views(x);
  x.open("sheetFormatPr");
  if (ws_.default_column_width)
    x.attr_number("defaultColWidth", std::clamp(*ws_.default_column_width, 0.0, 255.0));
  x.attr("defaultRowHeight", "15").close_empty();
  columns(x);
  x.raw("<sheetData>");
}

void sheet_source::views(xml_emitter& x) {
  x.raw("<sheetViews><sheetView");
  if (sp_.active) x.attr("tabSelected", "1");
  x.attr("workbookViewId", "0");
  int xs = sp_.pane_col, ys = sp_.pane_row;
  if (xs == 0 && ys == 0) {
    x.raw("/></sheetViews>");
    return;
  }
  // Freezing one row and no column gives ySplit 1, the pane bottomLeft and A2 as the first cell
  // that scrolls.
  const char* pane = xs && ys ? "bottomRight" : xs ? "topRight" : "bottomLeft";
  std::string top_left = cell_name(ys + 1, xs + 1);
  x.raw("><pane");
  if (xs) x.attr("xSplit", xs);
  if (ys) x.attr("ySplit", ys);
  x.attr("topLeftCell", top_left).attr("activePane", pane).attr("state", "frozen").close_empty();
  x.open("selection").attr("pane", pane).attr("activeCell", top_left).attr("sqref", top_left);
  x.close_empty().raw("</sheetView></sheetViews>");
}

void sheet_source::columns(xml_emitter& x) {
  bool any = false;
  for (const column_range& r : ws_.columns()) {
    bool width = r.width && *r.width >= 0;
    // A range with an unset or negative width is written only if it is hidden.
    if (!width && !r.hidden) continue;
    // Opened at the first range that has something to say, because the schema does not allow an
    // empty cols element.
    if (!any) x.raw("<cols>");
    any = true;
    x.open("col").attr("min", r.min).attr("max", r.max);
    if (width) x.attr_number("width", std::min(*r.width, 255.0)).attr("customWidth", "1");
    if (r.hidden) x.attr("hidden", "1");
    x.close_empty();
  }
  if (any) x.raw("</cols>");
}

// The model's rows in pieces, and a streamed sheet's blocks in their place among them, one block
// a piece.
bool sheet_source::rows(xml_emitter& x) {
  for (;;) {
    const row_view* pending = rows_.peek();
    // Model rows up to the stream's first row go first, then the blocks, then the rest. With a
    // header in row 1, a stream over 2 to 2501 and a total in row 2502, they come out in just that
    // order. The model must hold no row inside the stream's range, as rows have to ascend.
    bool stream_first = blocks_ && next_block_ < blocks_->blocks() &&
                        (!pending || pending->number > sp_.stream->first_row());
    if (stream_first) {
      store(x.buffer(), next_block_++);
      return true;
    }
    if (!pending) return false;
    cursor cur(x.buffer());
    row_view rv;
    while (cur.size() < piece_size) {
      const row_view* p = rows_.peek();
      // The same test as above, repeated for each row, ends the piece where the blocks are due.
      if (!p || (blocks_ && next_block_ < blocks_->blocks() && p->number > sp_.stream->first_row()))
        break;
      rows_.next(rv);
      writer_.row(cur, rv, ws_);
    }
    return true;
  }
}

// Block k into the part, its cell formats numbered in the order the cells are stored.
void sheet_source::store(std::string& out, std::size_t k) {
  // Asked once for each block, before waiting for it, so a long save can be stopped between
  // blocks.
  if (plan_.streaming && plan_.streaming->keep_going && !plan_.streaming->keep_going())
    throw write_stopped();
  row_block b = blocks_->take(k);
  // Eight bytes for each slot covers a format number of three digits; longer ones merely make the
  // string grow.
  out.reserve(out.size() + b.xml.size() + 8 * b.slots.size());
  std::size_t at = 0;
  for (const row_block::slot& s : b.slots) {
    // Slots lie in ascending order because the rows were written in order. With slots at 20 and
    // 45, this copies bytes 0 to 19, adds an attribute, copies 20 to 44, adds the next, and the
    // rest follows the loop.
    out.append(b.xml, at, s.at - at);
    at = s.at;
    // Numbers are given on the storing thread, in cell order, which keeps them the same from run
    // to run. Formats may still be added here, so the styles part has to be written after the
    // streamed sheets.
    if (std::uint32_t xf = plan_.styles->add_xf(s.style, s.kind)) {
      char digits[16];
      char* end = std::to_chars(digits, digits + sizeof digits, xf).ptr;
      out.append(" s=\"").append(digits, static_cast<std::size_t>(end - digits)).push_back('"');
    }
  }
  out.append(b.xml, at, std::string::npos);
  blocks_->give_back(std::move(b));
  auto [from, to] = blocks_->range(k);
  // Reported once the rows are in the output string; the second number is one past the last row.
  sp_.stream->rows_written(from, to);
}

// The schema fixes the order of these elements: conditional formats, hyperlinks, margins, table
// parts.
void sheet_source::tail(xml_emitter& x) {
  x.raw("</sheetData>");
  // Runs on across the sheet's formats, so an earlier one gets the lower number and takes
  // precedence.
  int priority = 0;
  for (const format_plan& f : sp_.formats) {
    x.open("conditionalFormatting").attr("sqref", f.def->ref).close_start();
    x.open("cfRule").attr("type", "cellIs").attr("dxfId", f.dxf).attr("priority", ++priority);
    x.attr("operator", f.def->op);
    if (f.def->stop_if_true) x.attr("stopIfTrue", "1");
    x.close_start().open("formula").close_start().text(f.formula).end("formula");
    x.end("cfRule").end("conditionalFormatting");
  }
  if (!sp_.links.empty()) {
    x.raw("<hyperlinks>");
    for (const link_plan& l : sp_.links) {
      x.open("hyperlink").attr("ref", l.ref);
      // The id must be the one the sheet's relationships part gives the link's target; a link with
      // a location alone has no id.
      if (!l.rel_id.empty()) x.attr("r:id", l.rel_id);
      if (!l.location.empty()) x.attr("location", l.location);
      x.close_empty();
    }
    x.raw("</hyperlinks>");
  }
  x.raw(
      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
      "footer=\"0.3\"/>");
  if (!sp_.tables.empty()) {
    x.open("tableParts").attr("count", sp_.tables.size()).close_start();
    for (const table_plan& t : sp_.tables) x.open("tablePart").attr("r:id", t.rel_id).close_empty();
    x.end("tableParts");
  }
  x.raw("</worksheet>");
}

}  // namespace

// The source keeps references to both arguments, so the plan and the sheet must outlive it.
std::unique_ptr<part_source> sheet_part(const write_plan& plan, const sheet_plan& sheet) {
  return std::make_unique<sheet_source>(plan, sheet);
}

}  // namespace rowlark::xlsx_write
