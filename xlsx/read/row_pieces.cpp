#include "xlsx/read/row_pieces.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include "exec/executor.h"
#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"

namespace rowlark {

namespace {

struct parsed_row {
  row_number number;
  std::vector<cell> cells;
  std::uint64_t elements = 0, text_bytes = 0, offset = 0;
};

struct piece {
  std::uint64_t offset = 0;
  std::string bytes;
  std::uint64_t cell_cap = 0;  // more cells than the workbook may still hold: read on alone
  // Filled by the thread that reads it.
  std::vector<parsed_row> rows;
  row_number last;
  std::optional<row_pin> pin;
  bool clean = false;
  std::exception_ptr failure;     // out of memory, say: the reading fails as a whole
  std::atomic<bool> done{false};  // set by that thread once the rest is
};

// A piece's rows, kept for their turn.
class piece_rows final : public row_sink {
 public:
  explicit piece_rows(piece& p) : p_(p) {}
  void row(row_number number, std::vector<cell> cells, std::uint64_t elements,
           std::uint64_t text_bytes, std::uint64_t offset) override {
    p_.rows.push_back({number, std::move(cells), elements, text_bytes, offset});
  }
  void misfiled(int, int, cell) override { throw needs_what_came_before{}; }
  std::uint64_t counted(std::uint64_t cells, int, std::uint64_t) override {
    cells_ += cells;
    if (cells_ > p_.cell_cap) throw needs_what_came_before{};
    return p_.cell_cap - cells_ + 1;
  }

 private:
  piece& p_;
  std::uint64_t cells_ = 0;
};

void read_piece(piece& p, const std::vector<std::string>& open, const std::string& where,
                const sheet_context& ctx) {
  std::size_t at = 0;
  auto source = [&](char* buf, std::size_t cap) {
    std::size_t n = std::min(cap, p.bytes.size() - at);
    std::memcpy(buf, p.bytes.data() + at, n);
    at += n;
    return n;
  };
  try {
    xml_pull x(source, where, xml_resume{p.offset, open, true});
    piece_rows sink(p);
    row_reader rows(ctx, sink, row_number{0, true});
    p.clean = !rows.read(x);  // sheetData ending inside a piece leaves the rest to one reader
    p.last = rows.previous();
    p.pin = rows.pin();
  } catch (const xlsx_error&) {
    p.clean = false;  // read again by the reader that has all before it, which says why
  } catch (const needs_what_came_before&) {
    p.clean = false;
  } catch (...) {
    p.failure = std::current_exception();
  }
  if (!p.clean) p.rows = {};
}

// Pieces read on the run's threads as they come; the reader waits for each in its turn, reading
// other pieces meanwhile.
class piece_pool {
 public:
  piece_pool(executor& threads, const std::vector<std::string>& open, const std::string& where,
             const sheet_context& ctx)
      : threads_(threads), open_(open), where_(where), ctx_(ctx) {}
  // Pieces still queued are dropped once no thread reads one.
  ~piece_pool() {
    stopping_.store(true, std::memory_order_relaxed);
    threads_.wait_until([this] { return queued_.load() == 0; });
  }
  piece_pool(const piece_pool&) = delete;
  piece_pool& operator=(const piece_pool&) = delete;

  void add(piece* p) {
    threads_.post(queued_, [this, p] {
      if (!stopping_.load(std::memory_order_relaxed)) read_piece(*p, open_, where_, ctx_);
      p->done.store(true, std::memory_order_release);
      queued_.fetch_sub(1, std::memory_order_release);
    });
  }
  void wait(const piece* p) {
    if (!is_done(p)) threads_.wait_until([p] { return is_done(p); });
  }
  static bool is_done(const piece* p) { return p->done.load(std::memory_order_acquire); }

 private:
  executor& threads_;
  const std::vector<std::string>& open_;
  const std::string& where_;
  const sheet_context& ctx_;
  std::atomic<std::size_t> queued_{0};  // pieces added and not yet read
  std::atomic<bool> stopping_{false};
};

// The part's input after the cuts made so far, with the search for the next cut.
class cutter {
 public:
  cutter(const piece_input& in, const piece_plan& plan)
      : src_(in.source), plan_(plan), pending_(in.unread), offset_(in.offset) {
    std::string_view sheet_data = in.open.back();
    std::size_t colon = sheet_data.find(':');
    tag_ = "<" +
           std::string(colon == std::string_view::npos ? "" : sheet_data.substr(0, colon + 1)) +
           "row";
  }

  // The next piece, or nothing once the rest is one reader's (the part's end is near, or no row
  // starts for too long).
  std::unique_ptr<piece> next() {
    std::size_t from = plan_.piece_bytes;
    for (;;) {
      std::size_t cut = find_cut(from);
      if (cut != std::string::npos) return take(cut);
      if (eof_ || pending_.size() > plan_.max_piece_bytes) return nullptr;
      from = std::max(from, pending_.size() >= tag_.size() ? pending_.size() - tag_.size() : 0);
      read_more();
    }
  }

  std::uint64_t offset() const { return offset_; }
  std::string& pending() { return pending_; }

 private:
  // The first "<row" tag at or after `from` whose name ends there.
  std::size_t find_cut(std::size_t from) const {
    while (from < pending_.size()) {
      std::size_t at = pending_.find(tag_, from);
      if (at == std::string::npos || at + tag_.size() >= pending_.size()) return std::string::npos;
      char after = pending_[at + tag_.size()];
      if (after == ' ' || after == '>' || after == '/' || after == '\t' || after == '\n' ||
          after == '\r')
        return at;
      from = at + 1;
    }
    return std::string::npos;
  }

  std::unique_ptr<piece> take(std::size_t cut) {
    auto p = std::make_unique<piece>();
    p->offset = offset_;
    std::string rest = pending_.substr(cut);
    pending_.resize(cut);
    p->bytes = std::move(pending_);
    pending_ = std::move(rest);
    offset_ += cut;
    return p;
  }

  void read_more() {
    const std::size_t step = std::min<std::size_t>(plan_.piece_bytes, std::size_t{1} << 20);
    std::size_t old = pending_.size();
    pending_.resize(old + step);
    std::size_t n = src_(pending_.data() + old, step);
    pending_.resize(old + n);
    if (n == 0) eof_ = true;
  }

  const xml_pull::source& src_;
  const piece_plan& plan_;
  std::string pending_;
  std::uint64_t offset_;
  std::string tag_;
  bool eof_ = false;
};

// Takes a clean piece's rows in order; false when the piece must be read again by one reader.
bool take_rows(piece& p, piece_target& target, row_number& previous) {
  if (p.failure) std::rethrow_exception(p.failure);
  if (!p.clean) return false;
  const int base = previous.number;
  if (p.pin && base + p.pin->relative != p.pin->number) return false;
  for (const parsed_row& r : p.rows)
    if (r.number.relative && base + r.number.number > max_rows) return false;
  for (parsed_row& r : p.rows) {
    int number = r.number.relative ? base + r.number.number : r.number.number;
    target.charge(r.elements, r.text_bytes, number, r.offset);
    target.add_row(number, std::move(r.cells));
  }
  previous = p.last.relative ? row_number{base + p.last.number, false} : p.last;
  p.rows = {};
  p.bytes = {};
  return true;
}

}  // namespace

piece_plan plan_pieces(std::uint64_t part_size, const executor* threads) {
  piece_plan plan;
  const unsigned cores = threads ? threads->threads() : 1;
  constexpr std::uint64_t least = std::uint64_t{128} << 10, most = std::uint64_t{1} << 20;
  plan.piece_bytes =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(part_size / (cores * 4), least, most));
  // A part of a few pieces is read faster than threads are started.
  plan.threads = part_size >= 4 * least ? cores : 1;
  return plan;
}

rows_left read_rows_in_pieces(const piece_input& in, const sheet_context& ctx, piece_target& target,
                              row_number previous, const piece_plan& plan) {
  cutter cuts(in, plan);
  std::deque<std::unique_ptr<piece>> in_flight;  // in the part's order
  {
    std::optional<executor> own_threads;
    executor& threads = ctx.threads ? *ctx.threads : own_threads.emplace(plan.threads);
    piece_pool pool(threads, in.open, in.where, ctx);
    std::size_t in_flight_bytes = 0;
    // Takes the first piece in flight once it is read; false when it did not read cleanly.
    auto take_front = [&] {
      piece& p = *in_flight.front();
      pool.wait(&p);
      in_flight_bytes -= p.bytes.size();
      if (!take_rows(p, target, previous)) return false;
      in_flight.pop_front();
      return true;
    };
    auto full = [&] {
      return in_flight.size() >= 2 * plan.threads || in_flight_bytes > plan.in_flight_bytes;
    };
    bool clean = true;
    while (clean) {
      std::unique_ptr<piece> p = cuts.next();
      if (!p) break;
      p->cell_cap = target.cells_left();
      in_flight_bytes += p->bytes.size();
      pool.add(p.get());
      in_flight.push_back(std::move(p));
      while (clean && !in_flight.empty() && (full() || pool.is_done(in_flight.front().get())))
        clean = take_front();
    }
    while (clean && !in_flight.empty()) clean = take_front();
  }  // the pool stops before the pieces it may still be reading are taken apart
  rows_left out{cuts.offset(), {}, previous};
  if (!in_flight.empty()) out.offset = in_flight.front()->offset;
  for (auto& p : in_flight) out.bytes += p->bytes;
  out.bytes += cuts.pending();
  return out;
}

}  // namespace rowlark
