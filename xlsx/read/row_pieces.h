// Reading a sheet's rows on threads. The inflated part is cut into pieces just before a "<row"
// tag, each piece parsed on its own, and the pieces' rows are taken in order. A cut can only be
// trusted once the piece before it has parsed cleanly from a point it could trust itself (the
// first piece starts right after <sheetData>), so a piece that does not (a cut inside a comment,
// a malformed row, rows numbered from what came before, the end of sheetData) hands the rest of
// the part, from that piece on, to the single-threaded reader: what is read is always what one
// reading from start to end would have read, errors included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/read/sheet_rows.h"
#include "xlsx/read/xml_pull.h"

namespace rowlark {

struct piece_plan {
  unsigned threads = 1;
  std::size_t piece_bytes = std::size_t{1} << 20;       // a cut is made at the first row past this
  std::size_t max_piece_bytes = std::size_t{16} << 20;  // no row starts before: read on alone
  std::size_t in_flight_bytes = std::size_t{32} << 20;  // of pieces read but not taken yet
};

// The plan for a part of `part_size` inflated bytes read on `threads` (none: one thread);
// threads = 1 reads it whole.
piece_plan plan_pieces(std::uint64_t part_size, const executor* threads);

// Where the pieces' rows go, in the order of the part.
class piece_target {
 public:
  // `elements` <c> elements, holding `text_bytes` of texts, read up to `offset`, the last in
  // `row`, before the row is added.
  virtual void charge(std::uint64_t elements, std::uint64_t text_bytes, int row,
                      std::uint64_t offset) = 0;
  virtual void add_row(int number, std::vector<cell> cells) = 0;
  // Cells the workbook may still hold.
  virtual std::uint64_t cells_left() const = 0;

 protected:
  ~piece_target() = default;
};

// The input the single-threaded reader takes over: `bytes` from `offset` on, then whatever the
// source still gives; `previous` is the row element read last.
struct rows_left {
  std::uint64_t offset = 0;
  std::string bytes;
  row_number previous;
};

struct piece_input {
  const xml_pull::source& source;  // the part's bytes after `unread`
  std::string_view unread;         // read from the source but not parsed, from `offset` on
  std::uint64_t offset = 0;
  std::vector<std::string> open;  // the elements open there: the worksheet and its sheetData
  const std::string& where;
};

// Reads rows from just inside <sheetData> for as long as pieces parse cleanly, on ctx.threads
// (none: on plan.threads of its own).
rows_left read_rows_in_pieces(const piece_input& in, const sheet_context& ctx, piece_target& target,
                              row_number previous, const piece_plan& plan);

}  // namespace rowlark
