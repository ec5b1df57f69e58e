// What a save leaves beside its target when a run is killed during it, and what the next save
// to the same target removes of that.
#include "xlsx/write/replacing_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "os/files.h"
#include "tests/support/test_support.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;

// Temporaries of killed saves (old, of our naming for this target, held by nobody) are removed
// by the next save to the target; nothing else is: not a recent one, not one another save holds
// open, not one of another target, not a name that merely looks alike.
TEST(ReplacingFile, ANewSaveRemovesOnlyAbandonedTemporariesOfItsTarget) {
  const fs::path dir = testing::scratch_dir();
  const fs::path target = dir / "report.xlsx";
  const auto long_ago =
      fs::file_time_type::clock::now() - abandoned_after - std::chrono::minutes(1);
  struct {
    const char* name;
    bool old;
    bool removed;
  } files[] = {
      {"report.xlsx.tmpAb3dE9", true, true},   {"report.xlsx.tmpZZZZZZ", true, true},
      {"report.xlsx.tmpAb3dE9x", true, false}, {"report.xlsx.tmpAb3d", true, false},
      {"report.xlsx.tmpAb-dE9", true, false},  {"other.xlsx.tmpAb3dE9", true, false},
      {"report.xlsx.tmpNew123", false, false},
  };
  for (const auto& f : files) {
    std::ofstream(dir / f.name) << "part of a report";
    if (f.old) fs::last_write_time(dir / f.name, long_ago);
  }
  // A save of another run, still under way, whose file was last written long ago.
  os::output_file held;
  std::error_code ec;
  held.create_new(dir / "report.xlsx.tmpHe1d00", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(os::remove_if_abandoned(dir / "report.xlsx.tmpHe1d00"));
#ifndef _WIN32
  // Windows lets no other handle touch a file that a save holds open, not even its time.
  fs::last_write_time(dir / "report.xlsx.tmpHe1d00", long_ago);
#endif

  {
    replacing_file save(target);
    save.write("the new report");
    save.commit();
  }
  std::ifstream in(target);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "the new report");
  for (const auto& f : files) EXPECT_EQ(fs::exists(dir / f.name), !f.removed) << f.name;
  EXPECT_TRUE(fs::exists(dir / "report.xlsx.tmpHe1d00")) << "a save under way lost its file";
  held.close(ec);
}

}  // namespace
}  // namespace rowlark
