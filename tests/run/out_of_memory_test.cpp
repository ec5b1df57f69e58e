// A run that runs out of memory says at which pair and step, never a bare std::bad_alloc. The
// failure is made where it is wanted: this program's operator new fails once, on the first
// allocation after the run reaches the step, in whichever thread makes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "run/comparison_run.h"
#include "tests/engine/engine_test_base.h"
#include "xlsx/model/workbook.h"

namespace {

std::atomic<bool> fail_next_allocation{false};

}  // namespace

// The replacement pair allocates with malloc and frees with free; the compiler, seeing both as
// new and delete, takes the free for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (fail_next_allocation.exchange(false)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace rowlark {
namespace {

namespace fs = std::filesystem;

// Rows enough that aligning and writing each cross many of their blocks; every tenth row differs.
std::unique_ptr<workbook> sheet_of(int rows, int variant) {
  auto wb = workbook::create();
  worksheet& ws = wb->sheet(0);
  ws.set_title("Data");
  for (int r = 1; r <= rows; ++r) {
    ws.set_value(r, 1, std::string("item ") + std::to_string(r));
    ws.set_value(r, 2, static_cast<double>(r % 10 == 0 ? r + variant : r));
  }
  return wb;
}

class OutOfMemory : public testing::engine_test {};

TEST_F(OutOfMemory, NamesThePairAndTheStep) {
  struct {
    run_step step;
    bool rows_under_way;  // armed once the step has made rows, not as it starts
    std::string reason;
    std::string file;
  } cases[] = {
      {run_step::comparing, false,
       "not enough memory to compare pair 1 (Data/Data) while aligning rows", ""},
      {run_step::comparing, true,
       "not enough memory to finish the comparison while writing the report", "report.xlsx"},
      {run_step::writing, false,
       "not enough memory to finish the comparison while writing the report", "report.xlsx"},
  };
  const fs::path report = folder / "report.xlsx";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason + (c.rows_under_way ? " (rows under way)" : ""));
    comparison_request request;
    request.report_path = report.string();
    request.left_path = "L.xlsx";
    request.right_path = "R.xlsx";
    request.pairs.push_back(prepare_pair({"Data", "Data", similarity_threshold(), ""}));
    request.load = [](const std::string& path, std::uint64_t) {
      return sheet_of(60'000, path == "L.xlsx" ? 0 : 1);
    };
    bool armed = false;
    request.on_progress = [&](const progress& p) {
      bool under_way = p.fraction > 0.0 && p.fraction < 1.0;
      if (armed || p.step != c.step || under_way != c.rows_under_way) return;
      armed = true;
      fail_next_allocation = true;
    };
    table_names names;
    comparison_outcome out = compare_workbooks(request, names);
    fail_next_allocation = false;
    EXPECT_TRUE(armed);
    EXPECT_EQ(out.kind, outcome_kind::failed);
    EXPECT_EQ(out.reason, c.reason);
    EXPECT_EQ(out.message, "e: " + c.reason);
    EXPECT_EQ(out.failed_file, c.file.empty() ? "" : report.string());
    EXPECT_FALSE(fs::exists(report));
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path(), log_folder) << "left behind";
  }
}

}  // namespace
}  // namespace rowlark
