#include "xlsx/read/sheet.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/values.h"

namespace rowlark {

namespace {

using event = xml_pull::event;

// 67108864 as "67,108,864".
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Rows into the worksheet, every stored cell drawn from the workbook's budget. Now and then the
// part's size tells, from the bytes a cell took so far, how many cells it would hold: far beyond
// the budget, the file is refused before its cells take the memory.
class sheet_rows final : public row_sink, public piece_target {
 public:
  sheet_rows(const sheet_context& ctx, worksheet& ws, const std::string& where,
             std::uint64_t part_size)
      : budget_(ctx.budget), ws_(ws), where_(where), part_size_(part_size) {}

  void row(row_number number, std::vector<cell> cells, std::uint64_t, std::uint64_t text_bytes,
           std::uint64_t) override {
    charge_texts(text_bytes, number.number);
    add_row(number.number, std::move(cells));
  }
  void misfiled(int row, int col, cell c) override {
    c.col = static_cast<std::uint16_t>(col);
    late_.push_back(row_data{row, {}, {}});
    late_.back().cells.push_back(std::move(c));
  }
  std::uint64_t counted(std::uint64_t cells, int row, std::uint64_t offset) override {
    charge_cells(cells, row, offset);
    if (!budget_) return std::uint64_t{1} << 62;
    return std::min(budget_->limit - budget_->used + 1,
                    projection_every - part_cells_ % projection_every);
  }

  void charge(std::uint64_t cells, std::uint64_t text_bytes, int row,
              std::uint64_t offset) override {
    charge_cells(cells, row, offset);
    charge_texts(text_bytes, row);
  }
  void charge_cells(std::uint64_t cells, int row, std::uint64_t offset) {
    if (!budget_) return;
    const std::uint64_t before = part_cells_;
    part_cells_ += cells;
    budget_->used += cells;
    if (budget_->used > budget_->limit)
      refuse("the workbook holds more than " + grouped(budget_->limit) +
             " cells, the limit for one workbook (sheet \"" + ws_.title() + "\" reached row " +
             grouped(static_cast<std::uint64_t>(row)) + ")");
    if (before / projection_every != part_cells_ / projection_every) project(offset);
  }
  // Rows in order go straight to the sheet. From the first that does not (or the first cell
  // filed under another row) on, rows wait to be merged in one go once the part is read.
  void charge_texts(std::uint64_t bytes, int row) {
    if (!budget_) return;
    budget_->text_used += bytes;
    if (budget_->text_used > budget_->text_limit)
      refuse("the workbook's cells hold more than " + grouped(budget_->text_limit) +
             " bytes of text, the limit for one workbook (sheet \"" + ws_.title() +
             "\" reached row " + grouped(static_cast<std::uint64_t>(row)) +
             "; a shared text counts for every cell that holds it)");
  }
  void add_row(int number, std::vector<cell> cells) override {
    if (cells.empty()) return;
    if (late_.empty() && (ws_.rows().empty() || ws_.rows().back().number < number))
      ws_.add_row(number, std::move(cells));
    else
      late_.push_back(row_data{number, std::move(cells), {}});
  }
  void finish() { ws_.merge_rows(std::move(late_)); }
  std::uint64_t cells_left() const override {
    return budget_ ? budget_->limit - budget_->used : ~std::uint64_t{0};
  }

 private:
  static constexpr std::uint64_t projection_every = 65536;

  void project(std::uint64_t offset) {
    if (offset < (std::uint64_t{32} << 20) || part_size_ == 0) return;
    const double per_cell = static_cast<double>(offset) / static_cast<double>(part_cells_);
    const double expected = static_cast<double>(budget_->used - part_cells_) +
                            static_cast<double>(part_size_) / per_cell;
    if (expected > 1.5 * static_cast<double>(budget_->limit))
      refuse("sheet \"" + ws_.title() + "\" would hold about " +
             grouped(static_cast<std::uint64_t>(expected)) + " cells (" +
             grouped(part_size_ >> 20) + " MiB of XML, " + std::to_string(per_cell).substr(0, 4) +
             " bytes a cell so far), more than the limit of " + grouped(budget_->limit) +
             " cells for one workbook");
  }

  [[noreturn]] void refuse(const std::string& what) const {
    throw xlsx_error(where_ + ": " + what);
  }

  cell_budget* budget_;
  worksheet& ws_;
  std::vector<row_data> late_;
  const std::string& where_;
  std::uint64_t part_size_, part_cells_ = 0;
};

// The part's bytes still held by the reader that stopped, then the rest of its source.
xml_pull::source joined(std::string head, const xml_pull::source& rest) {
  auto held = std::make_shared<std::string>(std::move(head));
  auto at = std::make_shared<std::size_t>(0);
  return [held, at, &rest](char* buf, std::size_t cap) {
    if (*at == held->size()) return rest(buf, cap);
    std::size_t n = std::min(cap, held->size() - *at);
    std::memcpy(buf, held->data() + *at, n);
    *at += n;
    return n;
  };
}

class sheet_reader {
 public:
  sheet_reader(xml_pull& x, const sheet_context& ctx, worksheet& ws, std::uint64_t part_size)
      : x_(&x), ctx_(ctx), ws_(ws), rows_(ctx, ws, x.where(), part_size) {}

  // Rows are read in pieces on threads when `source` feeds `x` and `plan` has threads for them.
  // Returns the offset up to which rows were read in pieces.
  std::uint64_t run(std::uint64_t part_size, const xml_pull::source* source,
                    const piece_plan& plan) {
    for (event e; (e = x_->next()) != event::done;) {
      if (e == event::start && x_->depth() == 1 && x_->name() != "worksheet")
        throw xlsx_error(x_->where() + ": sheet \"" + ws_.title() +
                         "\" is no worksheet: the part's root element is <" +
                         shortened(x_->name()) + ">, not <worksheet>");
      if (e != event::start || x_->depth() == 1) continue;
      std::string_view name = x_->name();
      if (name == "sheetData") {
        previous_ = {};  // a second sheetData, where a file has one, numbers its rows afresh
        if (source && !rest_ && plan.threads > 1 && !x_->empty_element())
          read_pieces(*source, plan);
        row_reader(ctx_, rows_, previous_).read(*x_);
      } else if (name == "cols") {
        cols();
      } else if (name == "sheetFormatPr") {
        format(), x_->skip();
      } else if (name == "dimension") {
        reserve(part_size), x_->skip();
      } else {
        x_->skip();
      }
    }
    rows_.finish();
    return pieces_end_;
  }

 private:
  // Reads rows in pieces for as long as they read cleanly, then goes on from where they stopped.
  void read_pieces(const xml_pull::source& source, const piece_plan& plan) {
    std::vector<std::string> open = x_->open_elements();
    rows_left left =
        read_rows_in_pieces(piece_input{source, x_->unread(), x_->offset(), open, x_->where()},
                            ctx_, rows_, previous_, plan);
    previous_ = left.previous;
    pieces_end_ = left.offset;
    rest_ = std::make_unique<xml_pull>(joined(std::move(left.bytes), source), x_->where(),
                                       xml_resume{left.offset, std::move(open), false});
    x_ = rest_.get();
  }

  void format() {
    double w;
    if (to_number(x_->attr("defaultColWidth"), w)) ws_.default_column_width = w;
  }

  // The stated extent is only a hint: never reserve more rows than the part could hold.
  void reserve(std::uint64_t part_size) {
    auto ref = x_->attr("ref");
    if (!ref) return;
    std::string_view last =
        ref->substr(ref->find(':') == std::string_view::npos ? 0 : ref->find(':') + 1);
    cell_pos p;
    if (!parse_cell_name(last, p)) return;
    if (static_cast<std::uint64_t>(p.row) <= part_size / 16) ws_.reserve_rows(p.row);
  }

  void cols() {
    int d = x_->depth();
    for (event e; !((e = x_->next()) == event::end && x_->depth() < d);) {
      if (e != event::start) continue;
      if (x_->name() == "col") {
        column_range r;
        double w;
        if (to_number(x_->attr("min"), r.min) && to_number(x_->attr("max"), r.max)) {
          r.max = std::min(r.max, max_cols);
          if (to_number(x_->attr("width"), w)) r.width = w;
          auto hidden = x_->attr("hidden");
          r.hidden = hidden && (*hidden == "1" || *hidden == "true");
          ws_.add_column_range(r);
        }
      }
      x_->skip();
    }
  }

  xml_pull* x_;
  std::unique_ptr<xml_pull> rest_;  // the part after the pieces
  const sheet_context& ctx_;
  worksheet& ws_;
  sheet_rows rows_;
  row_number previous_;
  std::uint64_t pieces_end_ = 0;
};

}  // namespace

void read_worksheet(zip_input& zip, const std::string& part, const sheet_context& ctx,
                    worksheet& ws) {
  zip_part_reader in = zip.open(part);
  xml_pull::source source = [&](char* buf, std::size_t cap) { return in.read(buf, cap); };
  read_worksheet_stream(source, zip.name() + ": " + part, in.declared_size(), ctx, ws,
                        plan_pieces(in.declared_size(), ctx.threads));
}

std::uint64_t read_worksheet_stream(const xml_pull::source& source, const std::string& where,
                                    std::uint64_t part_size, const sheet_context& ctx,
                                    worksheet& ws, const piece_plan& plan) {
  xml_pull::source counted = source;
  if (ctx.budget)
    counted = [&](char* buf, std::size_t cap) {
      std::size_t n = source(buf, cap);
      ctx.budget->charge_xml(n, where);
      return n;
    };
  xml_pull x(counted, where);
  return sheet_reader(x, ctx, ws, part_size).run(part_size, &counted, plan);
}

void read_worksheet_xml(xml_pull& x, std::uint64_t part_size, const sheet_context& ctx,
                        worksheet& ws) {
  sheet_reader(x, ctx, ws, part_size).run(part_size, nullptr, piece_plan{});
}

}  // namespace rowlark
