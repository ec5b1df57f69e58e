// A run that runs out of memory says at which pair and step, never a bare std::bad_alloc. The
// failure is made where it is wanted: this program's operator new fails once, on the first
// allocation after the run reaches the step, in whichever thread makes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include <zlib.h>

#include "engine/align/search/work_pool.h"
#include "run/comparison_run.h"
#include "tests/engine/engine_test_base.h"
#include "xlsx/model/workbook.h"
#include "xlsx/write/block_deflater.h"

namespace {

std::atomic<bool> fail_next_allocation{false};
// Counts allocations down while at or above zero; the one that takes it from zero fails.
std::atomic<long long> allocations_before_failure{-1};
// Allocations counted while allocations_before_failure was set.
std::atomic<long long> allocations_counted{0};

bool this_allocation_fails() {
  if (fail_next_allocation.exchange(false)) return true;
  if (allocations_before_failure.load(std::memory_order_relaxed) < 0) return false;
  allocations_counted.fetch_add(1, std::memory_order_relaxed);
  return allocations_before_failure.fetch_sub(1, std::memory_order_relaxed) == 0;
}

}  // namespace

// The replacement pair allocates with malloc and frees with free; the compiler, seeing both as
// new and delete, takes the free for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (this_allocation_fails()) throw std::bad_alloc();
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

class OutOfMemory : public testing::engine_test {
 protected:
  comparison_request request_for(const fs::path& report, int rows) {
    comparison_request request;
    request.report_path = report.string();
    request.left_path = "L.xlsx";
    request.right_path = "R.xlsx";
    request.pairs.push_back(prepare_pair({"Data", "Data", similarity_threshold(), ""}));
    request.load = [rows](const std::string& path, std::uint64_t) {
      return sheet_of(rows, path == "L.xlsx" ? 0 : 1);
    };
    return request;
  }
};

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
    // The failure made may fall on a post's own queue entry, which the executor absorbs by
    // running the task where it was posted: the run then saves its whole report, and is tried
    // again (the threads' timing moves the next allocation elsewhere).
    comparison_outcome out;
    for (int attempt = 0; attempt < 5; ++attempt) {
      comparison_request request = request_for(report, 60'000);
      bool armed = false;
      request.on_progress = [&](const progress& p) {
        bool under_way = p.fraction > 0.0 && p.fraction < 1.0;
        if (armed || p.step != c.step || under_way != c.rows_under_way) return;
        armed = true;
        fail_next_allocation = true;
      };
      table_names names;
      out = compare_workbooks(request, names);
      fail_next_allocation = false;
      EXPECT_TRUE(armed);
      if (!out.saved()) break;
      EXPECT_TRUE(fs::exists(report));
      fs::remove(report);
    }
    EXPECT_EQ(out.kind, outcome_kind::failed);
    EXPECT_EQ(out.reason, c.reason);
    EXPECT_EQ(out.failure, failure_kind::out_of_memory);
    EXPECT_EQ(out.failed_file, c.file.empty() ? "" : report.string());
    EXPECT_FALSE(fs::exists(report));
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path(), log_folder) << "left behind";
  }
}

// Whichever allocation of a run fails, on whichever of its threads (the loading, the keys, the
// search, the rows made for the writer, the deflating), the run ends failed with its reason and
// leaves nothing, or (a post's queue entry) goes on and saves: never a hang waiting for a task
// that could not be posted, never an abort.
TEST_F(OutOfMemory, AnyAllocationThatFailsEndsTheRunSayingSo) {
  const fs::path report = folder / "report.xlsx";
  comparison_request request = request_for(report, 12'000);
  request.threads = 4;
  table_names names;
  allocations_counted = 0;
  allocations_before_failure = std::numeric_limits<long long>::max();
  ASSERT_TRUE(compare_workbooks(request, names).saved());
  allocations_before_failure = -1;
  const long long total = allocations_counted.load();
  fs::remove(report);
  constexpr long long points = 30;
  for (long long i = 0; i < points; ++i) {
    const long long at = total * i / points + i % 7;  // spread over the run, off its strides
    SCOPED_TRACE("allocation " + std::to_string(at) + " of " + std::to_string(total));
    allocations_before_failure = at;
    comparison_outcome out = compare_workbooks(request, names);
    allocations_before_failure = -1;
    if (out.saved()) {  // a post's queue entry, absorbed: the task ran where it was posted
      EXPECT_TRUE(fs::exists(report));
      fs::remove(report);
      continue;
    }
    EXPECT_EQ(out.kind, outcome_kind::failed);
    EXPECT_TRUE(out.reason.starts_with("not enough memory")) << out.reason;
    EXPECT_FALSE(fs::exists(report));
  }
}

// A raw deflate stream inflated.
std::string inflated(const std::string& deflated) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  char buf[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// The stages that share out work count what they post and wait, when they end, for what they
// counted. A post whose queue entry cannot be allocated runs its task on the posting thread, and
// a task that cannot even be made gives its count back: either way ending after the failure does
// not wait forever for a task that was never queued, and what was asked is done or refused.
TEST(OutOfMemoryWhilePosting, TheDeflaterAndTheWorkPoolStillEnd) {
  executor threads(3);
  {
    std::string deflated, fed;
    block_deflater deflater({.level = 1, .threads = &threads, .block_size = 64 << 10});
    deflater.begin([&](std::string_view bytes) { deflated.append(bytes); });
    std::string chunk(64 << 10, 'x');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i * 7 % 26);
    // Blocks and their buffers are reused from here on: with GCC's library on Linux the next
    // allocation is mostly the post's; it may be another (a worker's, say), and then the failure
    // comes out of a later call.
    for (int i = 0; i < 8; ++i, fed += chunk) deflater.feed(chunk);
    fail_next_allocation = true;
    try {
      for (int i = 0; i < 5; ++i, fed += chunk) deflater.feed(chunk);
      deflater.end();
      EXPECT_TRUE(inflated(deflated) == fed) << "the stream lost or garbled a block";
    } catch (const std::bad_alloc&) {
      // refused: what matters then is that ending does not wait for a block never queued
    }
    fail_next_allocation = false;
  }  // ending, after a refusal too, waits for the blocks in flight and only for those
  {
    work_pool pool(threads);
    std::atomic<int> ran{0};
    allocations_before_failure = 1;  // the round goes; the helpers' task does not
    EXPECT_THROW(pool.run(8, [&](std::size_t) { ++ran; }), std::bad_alloc);
    allocations_before_failure = -1;
    EXPECT_EQ(ran, 0);
  }
}

}  // namespace
}  // namespace rowlark
