// What a save leaves beside its target when a run is killed during it, and what the next save
// to the same target removes of that.
#include "xlsx/write/replacing_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A save to the first free name replaces nothing: a file, a folder or a link (even one that
// leads nowhere) holds its name, and the save takes the next. Saves under way at once never get
// one name, and nothing is at the name before the file is whole.
TEST(ReplacingFile, AFirstFreeNameIsTakenOnlyWhenTheFileIsWhole) {
  const fs::path dir = testing::scratch_dir();
  std::ofstream(dir / "r.xlsx") << "taken";
  fs::create_directory(dir / "r-1.xlsx");
#ifndef _WIN32
  fs::create_symlink(dir / "nowhere", dir / "r-2.xlsx");
#else
  std::ofstream(dir / "r-2.xlsx") << "taken";
#endif
  replacing_file first(dir / "r.xlsx", save_naming::first_free);
  replacing_file second(dir / "r.xlsx", save_naming::first_free);
  first.write("first");
  second.write("second");
  EXPECT_FALSE(fs::exists(dir / "r-3.xlsx"));
  EXPECT_EQ(second.commit(), dir / "r-3.xlsx");
  EXPECT_EQ(first.commit(), dir / "r-4.xlsx");
  EXPECT_EQ(slurp(dir / "r-3.xlsx"), "second");
  EXPECT_EQ(slurp(dir / "r-4.xlsx"), "first");
  EXPECT_EQ(slurp(dir / "r.xlsx"), "taken");
  EXPECT_TRUE(fs::is_directory(dir / "r-1.xlsx"));
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(dir / "r-2.xlsx"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
#endif
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5)
      << "a temporary file stayed";
}

}  // namespace
}  // namespace rowlark
