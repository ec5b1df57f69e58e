// Sheets whose rows stream in blocks, made on several threads: the file is the one the whole
// model would give, part for part, and a failing or stopped stream leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/test_support.h"
#include "tests/xlsx/xlsx_writer_support.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/reader.h"
#include "xlsx/write/writer.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;
using testing::read_part;

// Rows 1 to 3 belong to the model, with the table header in row 3; the stream takes over from
// here.
constexpr int first_streamed = 4;

// Row r of the big sheet: values of every kind, forty styles, a formula now and then.
void make_row(int r, worksheet& ws) {
  for (int c = 1; c <= 12; ++c) {
    // Picks the style. Different k can give equal styles: 2 and 22 both mean size 10, not bold and
    // no fill.
    const int k = (r * 7 + c) % 40;
    switch ((r + c) % 6) {
      case 0:
        ws.set_value(r, c, "text " + std::to_string(r * c) + (c == 3 ? " & <more>" : ""));
        break;
      case 1:
        ws.set_value(r, c, std::int64_t{r} * c);
        break;
      case 2:
        ws.set_value(r, c, r / 7.0);
        break;
      case 3:
        // The day runs from 2 to 13, so it exists in each month.
        ws.set_value(r, c, make_date(2000 + r % 20, 1 + r % 12, 1 + c));
        break;
      case 4:
        ws.set_formula(r, c, "ROW() - 4", std::int64_t{r - 4});
        break;
      default:
        // The continue belongs to the column loop, so the style below is skipped as well and the
        // cell is left out altogether.
        if (r % 3) continue;  // no cell at all
        ws.set_value(r, c, r % 2 == 0);
    }
    if (k == 0) continue;  // no style of its own
    cell_style s;
    s.fnt.size = 8 + k % 5;
    s.fnt.bold = k % 2;
    if (k % 3 == 0) s.fil = fill::solid(rgb_color(k % 2 ? "FFEE00" : "B09EB9"));
    if (k % 4 == 0) s.number_format = "0.00";
    s.align.shrink_to_fit = k % 7 == 0;
    ws.set_style(r, c, s);
  }
}

// The rows of the model before the streamed ones, and a first sheet that is settled last.
void frame(workbook& wb, int rows_total) {
  worksheet& summary = wb.sheet(0);
  summary.set_value(1, 1, std::string("summary"));
  cell_style big;
  // Streamed rows use sizes 8 to 12 only, so this format belongs to the first sheet alone.
  big.fnt.size = 22;
  summary.set_style(1, 1, big);
  worksheet& data = wb.add_sheet("data");
  for (int c = 1; c <= 12; ++c) data.set_value(3, c, "label" + std::to_string(c));
  data.set_row_height(2, 2.0);
  data.set_column_width(2, 30.0);
  data.frozen_at = "B4";
  table_def t;
  t.display_name = "t_data";
  t.style_name = "TableStyleMedium2";
  // The table reaches over rows that the model may not hold, so the caller has to say where they
  // end.
  t.ref = "A3:L" + std::to_string(rows_total);
  data.tables.push_back(t);
}

// The writer asks for blocks through make_rows and reports them through rows_written. make_rows
// changes no member, so blocks can be made side by side; rows_written counts without a lock and
// relies on calls that follow one another.
class stream_of_rows : public row_stream {
 public:
  explicit stream_of_rows(int last, int per_block) : last_(last), per_block_(per_block) {}
  int first_row() const override { return first_streamed; }
  int last_row() const override { return last_; }
  int last_column() const override { return 12; }
  int rows_per_block() const override { return per_block_; }
  void make_rows(int from, int to, worksheet& rows) override {
    // The range excludes to. A fail_at of 0 lies before the first streamed row and so means no
    // failure.
    if (fail_at && from <= fail_at && fail_at < to) throw std::runtime_error("no row here");
    for (int r = from; r < to; ++r) make_row(r, rows);
  }
  void rows_written(int from, int to) override {
    // The first call must start at row 4; after 97 rows the next must start at 101.
    EXPECT_EQ(from, written_ + first_streamed);  // in order, once each
    written_ += to - from;
  }
  int written_ = 0, fail_at = 0;

 private:
  int last_, per_block_;
};

TEST(XlsxWriterStream, StreamedRowsGiveTheFileTheWholeModelGives) {
  constexpr int last = 60000;
  fs::path dir = testing::scratch_dir();
  auto whole = workbook::create();
  frame(*whole, last);
  for (int r = first_streamed; r <= last; ++r) make_row(r, whole->sheet(1));
  write_xlsx(*whole, dir / "whole.xlsx");

  auto framed = workbook::create();
  frame(*framed, last);
  // The 59997 rows do not divide evenly by 97, so the last block is a short one.
  stream_of_rows rows(last, 97);  // a block boundary in every few hundred cells
  streamed_save save;
  // The 1 is the index of the data sheet that frame adds.
  save.streams = {{1, &rows}};
  save.threads = testing::thread_budget(4);
  bool settled = false;
  save.before_other_sheets = [&] {
    EXPECT_EQ(rows.written_, last - first_streamed + 1);  // after the streamed sheet
    settled = true;
  };
  write_xlsx(*framed, dir / "streamed.xlsx", save);
  EXPECT_TRUE(settled);

  for (const char* part :
       {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/styles.xml", "xl/workbook.xml",
        "[Content_Types].xml", "xl/tables/table1.xml", "xl/worksheets/_rels/sheet2.xml.rels"}) {
    std::string a = read_part(dir / "whole.xlsx", part), b = read_part(dir / "streamed.xlsx", part);
    // Two parts that are both empty would compare equal, so this has to be checked first.
    EXPECT_FALSE(a.empty()) << part;
    // EXPECT_EQ would print both sheets in full on a failure; this prints only their sizes.
    EXPECT_TRUE(a == b) << part << " differs (" << a.size() << " against " << b.size() << " bytes)";
  }
  EXPECT_TRUE(testing::xlsx_valid(dir / "streamed.xlsx"));
  auto back = read_xlsx(dir / "streamed.xlsx");
  EXPECT_EQ(back->sheet(1).max_row(), last);
  // Row 60000, column 2 holds 60000 / 7.0, so a double without a short decimal form has to survive
  // the round trip.
  EXPECT_EQ(back->sheet(1).value(last, 2), whole->sheet(1).value(last, 2));
}

TEST(XlsxWriterStream, AFailingOrStoppedStreamLeavesTheOldFileAlone) {
  fs::path dir = testing::scratch_dir();
  fs::path target = dir / "report.xlsx";
  // Thirteen bytes, less than the 22 that the end record of a zip file takes, so the size alone
  // shows whether a workbook has replaced it.
  std::string old = "an old report";
  {
    std::FILE* f = std::fopen(target.c_str(), "wb");
    std::fwrite(old.data(), 1, old.size(), f);
    std::fclose(f);
  }
  auto only_old_file = [&] {
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "a temporary file stayed behind";
    EXPECT_EQ(fs::file_size(target), old.size());
  };

  auto wb = workbook::create();
  frame(*wb, 30000);
  stream_of_rows failing(30000, 50);
  failing.fail_at = 20000;
  streamed_save save;
  save.streams = {{1, &failing}};
  save.threads = testing::thread_budget(3);
  // make_rows throws a runtime_error, but the caller must see an xlsx_error.
  EXPECT_THROW(write_xlsx(*wb, target, save), xlsx_error);
  only_old_file();

  // A fresh stream, since the count in the failed one has moved on and rows_written would expect a
  // later row. The workbook itself is used again after the failure.
  stream_of_rows rows(30000, 50);
  std::atomic<int> asked = 0;
  streamed_save stopping;
  stopping.streams = {{1, &rows}};
  // True for the first 99 calls and false from the 100th on. The counter is atomic so that it
  // holds whichever thread asks.
  stopping.keep_going = [&] { return ++asked < 100; };
  EXPECT_THROW(write_xlsx(*wb, target, stopping), write_stopped);
  only_old_file();
}

}  // namespace
}  // namespace rowlark
