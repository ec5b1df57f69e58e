// The rows of a worksheet's sheetData, read from a parser into a sink: what the sheet reader
// shares between reading a part from start to end and reading pieces of it on threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xlsx/model/workbook.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/xml_pull.h"

namespace rowlark {

class executor;

// What a workbook may bring into memory, every part of it drawing on one budget: its stored cells
// (shared texts count as cells), the bytes of the texts its cells hold, and the XML inflated to
// read them. A shared text counts for every cell that holds it: it is held once, but the rows'
// keys and the report take it for each.
struct cell_budget {
  // Texts may take 64 bytes a cell on average, 4 GiB at the default cell limit: a sheet of
  // 1,048,576 rows of 40 text cells of 100 bytes fits with room to spare.
  static constexpr std::uint64_t text_bytes_per_cell = 64;
  // Real sheets take 20 to 200 bytes of XML a stored cell, a cell with a formula of Excel's
  // longest (8,192 characters) up to about 16 KiB, and the XML of its texts besides; padding that
  // makes no cells draws on the floor only.
  std::uint64_t limit;
  std::uint64_t used = 0;
  std::uint64_t text_limit = limit > ~std::uint64_t{0} / text_bytes_per_cell
                                 ? ~std::uint64_t{0}
                                 : limit* text_bytes_per_cell;
  std::uint64_t text_used = 0;
  std::uint64_t xml_read = 0;
  std::uint64_t xml_floor = std::uint64_t{128} << 20;
  std::uint64_t xml_per_cell = std::uint64_t{16} << 10;

  std::uint64_t xml_allowance() const { return xml_floor + xml_per_cell * used + text_used; }
  // Counts `n` more inflated bytes of the part `where` names (the file and the part); throws
  // xlsx_error past the allowance.
  void charge_xml(std::uint64_t n, const std::string& where);
};

// A workbook's shared texts, each held once.
using shared_texts = std::vector<cell_text>;

struct sheet_context {
  const shared_texts& strings;
  const cell_formats& formats;
  bool date1904 = false;
  cell_budget* budget = nullptr;  // none: no limit
  executor* threads = nullptr;    // long sheets are read in pieces on them; none: on one thread
};

// The number of a row element. A piece read without what came before cannot know the number of
// a row that states none: `relative` then says it is the `number`-th row after the piece began.
struct row_number {
  int number = 0;
  bool relative = false;
};

// Thrown where a piece cannot be read on its own: its reading is left to the reader that has
// read all before it.
struct needs_what_came_before {};

// A piece's first relative row whose cells say which row they are in: the piece takes that row
// for the `relative`-th after its start, which holds only if the rows before it agree.
struct row_pin {
  int relative = 0, number = 0;
};

class row_sink {
 public:
  // A row element's cells, ascending by column, one to a column; `elements` counts its <c>
  // elements, doubles included, and `text_bytes` the bytes of their texts. `offset` is where the
  // row ends in the part.
  virtual void row(row_number number, std::vector<cell> cells, std::uint64_t elements,
                   std::uint64_t text_bytes, std::uint64_t offset) = 0;
  // A cell whose reference puts it in another row than the element it is in.
  virtual void misfiled(int row, int col, cell c) = 0;
  // `cells` more <c> elements were read, the last in `row` and ending before `offset`: as many as
  // the sink asked to hear of last time (1 at first), or fewer at the end of the rows. Returns
  // how many more to read before it hears again (at least 1).
  virtual std::uint64_t counted(std::uint64_t cells, int row, std::uint64_t offset) = 0;

 protected:
  ~row_sink() = default;
};

class row_reader {
 public:
  // `previous` is the row element read last, for a row that states no number.
  row_reader(const sheet_context& ctx, row_sink& sink, row_number previous);

  // Reads the rows of the sheetData element just started (or taken up inside). Returns true at
  // its end tag; false when the input ends first, which only a piece that ends open allows.
  bool read(xml_pull& x);
  row_number previous() const { return previous_; }
  const std::optional<row_pin>& pin() const { return pin_; }

 private:
  row_number next_number(xml_pull& x);
  void flush(std::uint64_t offset);
  void cells(xml_pull& x, row_number row);
  void commit(row_number row, std::vector<cell> cells, bool ordered, std::uint64_t elements,
              std::uint64_t text_bytes, std::uint64_t offset);
  enum class cell_type { number, shared_text, formula_text, inline_text, boolean, iso_date, other };
  static cell_type type_of(std::optional<std::string_view> t);
  cell_value value(xml_pull& x, cell_type type, std::uint32_t style, int row, int col);
  cell_value shared_text(const xml_pull& x, int row, int col);
  cell_value convert(cell_type type, std::uint32_t style);
  cell_value number(std::uint32_t style);

  const sheet_context& ctx_;
  row_sink& sink_;
  row_number previous_;
  std::optional<row_pin> pin_;
  std::string text_;
  std::size_t last_row_size_ = 0;
  std::uint64_t uncounted_ = 0, count_at_ = 1;
};

// A value from the file, cut to fit in a message.
std::string shortened(std::string_view v);

}  // namespace rowlark
