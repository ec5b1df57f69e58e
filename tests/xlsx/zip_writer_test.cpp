#include "xlsx/write/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "tests/support/test_support.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/zip_input.h"
#include "xlsx/write/replacing_file.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::folder_entries;

// ---- contents

// Rows of a worksheet part as the writer makes them: numbers, repeated and distinct texts.
std::string sheet_like_xml(std::size_t bytes) {
  std::string s = "<worksheet><sheetData>";
  for (int r = 1; s.size() < bytes; ++r) {
    std::string n = std::to_string(r);
    s += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r * 37 % 100003) +
         ".25</v></c><c r=\"B" + n + "\" s=\"" + std::to_string(r % 20) +
         "\" t=\"inlineStr\"><is><t>category " + std::to_string(r * 7 % 500) +
         "</t></is></c><c r=\"C" + n + "\" t=\"inlineStr\"><is><t>item " + n + "-" +
         std::to_string(r % 13) + "</t></is></c><c r=\"D" + n + "\" t=\"b\"><v>" +
         std::to_string(r % 3 == 0) + "</v></c></row>";
  }
  s.resize(bytes);
  return s;
}

std::string random_bytes(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(bytes, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Hands out a content in pieces of 0 to 200,000 bytes, so that pieces straddle every block
// boundary; throws once `break_at` bytes are out.
class piece_source : public part_source {
 public:
  piece_source(const std::string& content, int& restarts, std::size_t break_at = std::string::npos)
      : content_(content), restarts_(restarts), break_at_(break_at) {}

  void restart() override {
    at_ = 0;
    rng_.seed(7);
    ++restarts_;
  }
  bool next(std::string& out) override {
    if (at_ >= break_at_) throw std::runtime_error("source broke");
    std::size_t n = std::min<std::size_t>(rng_() % 200001, content_.size() - at_);
    out.append(content_, at_, n);
    at_ += n;
    return at_ < content_.size();
  }

 private:
  const std::string& content_;
  int& restarts_;
  std::size_t break_at_;
  std::size_t at_ = 0;
  std::mt19937 rng_{7};
};

struct part {
  std::string name, content;
  bool streamed = true;
};

// Writes the parts; returns how often each streamed source was started.
std::vector<int> write_parts(const fs::path& file, const zip_writer::options& opt,
                             const std::vector<part>& parts) {
  std::vector<int> restarts(parts.size());
  zip_writer zip(file, opt);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const part& p = parts[i];
    if (p.streamed)
      zip.add(p.name, std::make_unique<piece_source>(p.content, restarts[i]));
    else
      zip.add(p.name, p.content);
  }
  zip.finish();
  return restarts;
}

zip_writer::options settings(int level, unsigned threads, std::size_t block) {
  zip_writer::options opt;
  opt.deflate = {.level = level, .threads = testing::thread_budget(threads), .block_size = block};
  opt.mtime = 1709214330;  // 2024-02-29 13:45:30 UTC
  return opt;
}

std::uint32_t crc_of(const std::string& s) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

// ---- readers

// libzip, with its check that every local header agrees with the central directory, and our
// reader on top of it for the bytes.
void expect_libzip_reads(const fs::path& file, const std::vector<part>& parts) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(z, nullptr) << "libzip error " << err;
  ASSERT_EQ(zip_get_num_entries(z, 0), static_cast<zip_int64_t>(parts.size()));
  for (std::size_t i = 0; i < parts.size(); ++i)
    EXPECT_STREQ(zip_get_name(z, i, ZIP_FL_ENC_RAW), parts[i].name.c_str());
  zip_discard(z);
  zip_input in(file, file.string());
  for (const part& p : parts) {
    std::string back = in.read_all(p.name);
    EXPECT_EQ(back.size(), p.content.size()) << p.name;
    EXPECT_TRUE(back == p.content) << p.name << " reads back different bytes";
  }
}

std::uint64_t little_endian(const std::string& s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The entries as a streaming reader finds them, from the local headers alone: each must hold
// the final sizes and CRC, in its Zip64 field when the sizes need one.
void expect_local_headers_read(const fs::path& file, const std::vector<part>& parts) {
  const std::string bytes = file_bytes(file);
  std::size_t at = 0;
  for (const part& p : parts) {
    ASSERT_EQ(little_endian(bytes, at, 4), 0x04034b50u) << "no local header for " << p.name;
    std::uint64_t crc = little_endian(bytes, at + 14, 4);
    std::uint64_t compressed = little_endian(bytes, at + 18, 4);
    std::uint64_t size = little_endian(bytes, at + 22, 4);
    std::size_t name_length = little_endian(bytes, at + 26, 2);
    std::size_t extra = at + 30 + name_length;
    std::size_t data = extra + little_endian(bytes, at + 28, 2);
    EXPECT_EQ(bytes.substr(at + 30, name_length), p.name);
    for (std::size_t x = extra; x < data; x += 4 + little_endian(bytes, x + 2, 2))
      if (little_endian(bytes, x, 2) == 1) {
        size = little_endian(bytes, x + 4, 8);
        compressed = little_endian(bytes, x + 12, 8);
      }
    EXPECT_EQ(size, p.content.size()) << p.name;
    EXPECT_EQ(crc, crc_of(p.content)) << p.name;
    at = data + compressed;
  }
  EXPECT_EQ(little_endian(bytes, at, 4), 0x02014b50u) << "no central directory after the data";
}

bool have(const std::string& command) {
  std::string out;
  return testing::run_command(command, out) == 0;
}

bool have_python() {
  return have("python3 -c 'import zipfile, zlib'");
}
bool have_unzip() {
  return have("unzip -v");
}

struct listed {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::string when;
  bool zip64 = false;
};

// Python's zipfile over the archive, by entry name in order.
std::vector<std::pair<std::string, listed>> python_listing(const fs::path& file) {
  fs::path script = testing::source_dir() / "tests" / "xlsx" / "zip_listing.py";
  std::string out;
  int rc = testing::run_command("python3 '" + script.string() + "' '" + file.string() + "'", out);
  EXPECT_EQ(rc, 0) << out;
  std::vector<std::pair<std::string, listed>> entries;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string name, crc, day, time;
    listed l;
    std::getline(f, name, '\t');
    f >> l.size >> crc >> day >> time >> l.zip64;
    l.crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
    l.when = day + " " + time;
    entries.emplace_back(name, l);
  }
  return entries;
}

void expect_python_reads(const fs::path& file, const std::vector<part>& parts) {
  auto entries = python_listing(file);
  ASSERT_EQ(entries.size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(entries[i].first, parts[i].name);
    EXPECT_EQ(entries[i].second.size, parts[i].content.size()) << parts[i].name;
    EXPECT_EQ(entries[i].second.crc, crc_of(parts[i].content)) << parts[i].name;
  }
}

void expect_unzip_tests(const fs::path& file) {
  std::string out;
  EXPECT_EQ(testing::run_command("unzip -tq '" + file.string() + "'", out), 0) << out;
}

// What an external reader could not check, as the reason the test is reported skipped.
std::string missing_readers() {
  std::string missing;
  if (!have_python()) missing += " python3 (zipfile)";
  if (!have_unzip()) missing += " unzip";
  return missing;
}

// Every reader that is installed agrees on every byte.
void expect_all_read(const fs::path& file, const std::vector<part>& parts) {
  expect_libzip_reads(file, parts);
  expect_local_headers_read(file, parts);
  if (have_python()) expect_python_reads(file, parts);
  if (have_unzip()) expect_unzip_tests(file);
}

// ---- round trips

struct round_trip_case {
  const char* name;
  int level;
  unsigned threads;
  std::size_t block;
};

void PrintTo(const round_trip_case& c, std::ostream* os) {
  *os << c.name;
}

class ZipWriterRoundTrip : public ::testing::TestWithParam<round_trip_case> {};

// Tens of megabytes, far past every block and every limit on blocks in flight, in parts that end
// within a block, on a block boundary and anywhere between.
TEST_P(ZipWriterRoundTrip, LargePartsReadBackByteForByte) {
  const round_trip_case& c = GetParam();
  const std::vector<part> parts = {
      {"[Content_Types].xml", "<Types/>", false},
      {"xl/worksheets/sheet1.xml", sheet_like_xml(40'000'000)},
      {"xl/media/noise.bin", random_bytes(16'000'000, 1)},
      {"xl/sharedStrings.xml", sheet_like_xml(5'000'000), false},
      {"xl/worksheets/sheet2.xml", sheet_like_xml(3 * 65536)},
      {"xl/worksheets/sheet3.xml", ""},
      {"docProps/empty.xml", "", false},
  };
  fs::path file = testing::scratch_dir() / "big.zip";
  std::vector<int> restarts = write_parts(file, settings(c.level, c.threads, c.block), parts);
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i].streamed) {
      EXPECT_EQ(restarts[i], 1) << parts[i].name << " ran more than once";
    }
  expect_all_read(file, parts);
  if (c.level > 0) {
    EXPECT_LT(fs::file_size(file), 30'000'000u);  // the XML was deflated
  }
  std::string missing = missing_readers();
  if (!missing.empty()) GTEST_SKIP() << "read back by libzip only; not installed:" << missing;
}

INSTANTIATE_TEST_SUITE_P(Settings, ZipWriterRoundTrip,
                         ::testing::Values(round_trip_case{"OneThread", 1, 1, 64 << 10},
                                           round_trip_case{"FourThreads", 1, 4, 64 << 10},
                                           round_trip_case{"Defaults", 1, 0,
                                                           block_deflater::settings{}.block_size},
                                           round_trip_case{"Level6OddBlocks", 6, 3, 100'000},
                                           round_trip_case{"Stored", 0, 0, 64 << 10}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(ZipWriter, ManySmallEntriesWithUtf8NamesAndOneTime) {
  std::vector<part> parts;
  for (int i = 0; i < 5000; ++i)
    parts.push_back({"xl/parts/part" + std::to_string(i) + ".xml",
                     "<p n=\"" + std::to_string(i) + "\">" + std::string(i % 300, 'x') + "</p>",
                     i % 2 == 0});
  parts.push_back({"xl/名前/シート①.xml", "<日本語/>"});
  fs::path file = testing::scratch_dir() / "many.zip";
  write_parts(file, settings(1, 2, 64 << 10), parts);
  expect_all_read(file, parts);
  // No entry and no end record needs Zip64 here, so none has it.
  EXPECT_EQ(file_bytes(file).find("PK\x06\x06"), std::string::npos);
  if (!have_python()) GTEST_SKIP() << "python3 missing: names and times not read by zipfile";

  std::time_t t = *settings(1, 1, 0).mtime;
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_sec = tm.tm_sec / 2 * 2;  // DOS times count in steps of two seconds
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  for (const auto& [name, entry] : python_listing(file)) {
    EXPECT_EQ(entry.when, when) << name;
    EXPECT_FALSE(entry.zip64) << name;
  }
}

// Limits lowered to 100,000 bytes and 20 entries: sizes, offsets and the entry count past them
// go in Zip64 fields, the rest stay plain, and every reader takes both.
TEST(ZipWriter, Zip64RecordsWhereTheValuesNeedThem) {
  const std::vector<part> parts = {
      {"first.xml", "<small/>", false},                         // nothing past the limits
      {"xl/worksheets/sheet1.xml", sheet_like_xml(2'000'000)},  // both sizes past
      {"xl/media/noise.bin", random_bytes(300'000, 2), false},  // both sizes, and its offset
      {"xl/worksheets/sheet2.xml", sheet_like_xml(50'000)},     // its offset only
  };
  std::vector<part> all = parts;
  for (int i = 0; i < 30; ++i)
    all.push_back({"xl/tail" + std::to_string(i) + ".xml", "<t/>", i % 2 == 0});
  zip_writer::options opt = settings(1, 2, 64 << 10);
  opt.limits = {100'000, 20};
  fs::path file = testing::scratch_dir() / "zip64.zip";
  write_parts(file, opt, all);
  expect_all_read(file, all);
  std::string bytes = file_bytes(file);
  EXPECT_NE(bytes.find("PK\x06\x06"), std::string::npos) << "no Zip64 end record";
  EXPECT_NE(bytes.find("PK\x06\x07"), std::string::npos) << "no Zip64 end locator";
  if (!have_python()) GTEST_SKIP() << "python3 missing: Zip64 fields not listed by zipfile";

  auto entries = python_listing(file);
  ASSERT_EQ(entries.size(), all.size());
  const bool zip64[] = {false, true, true, true};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(entries[i].second.zip64, zip64[i]) << all[i].name;
}

// ---- failures

// What visit_replacing_temporaries() listed, and whether each file existed then.
std::vector<std::pair<std::string, bool>> temporaries_seen;

void look_at_temporaries() {
  temporaries_seen.clear();
  visit_replacing_temporaries(
      [](const char* path) { temporaries_seen.emplace_back(path, fs::exists(path)); });
}

class ZipWriterFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::scratch_dir();
    file_ = dir_ / "report.xlsx";
    write_parts(file_, settings(1, 1, 64 << 10), {{"old.xml", "<old/>", false}});
    old_ = file_bytes(file_);
  }
  // The old file as it was, nothing beside it, nothing listed for a signal handler.
  void expect_untouched() {
    EXPECT_EQ(file_bytes(file_), old_);
    EXPECT_EQ(folder_entries(dir_), std::vector<std::string>{"report.xlsx"});
    look_at_temporaries();
    EXPECT_TRUE(temporaries_seen.empty());
  }

  fs::path dir_, file_;
  std::string old_;
};

// Before any block and with megabytes of blocks queued and in flight on four threads.
TEST_F(ZipWriterFailure, SourceThatThrowsLeavesTheOldFile) {
  const std::string xml = sheet_like_xml(40'000'000);
  for (std::size_t break_at : {std::size_t{0}, std::size_t{30'000'000}}) {
    int restarts = 0;
    zip_writer zip(file_, settings(1, 4, 64 << 10));
    zip.add("a.xml", "<a/>");
    zip.add("xl/worksheets/sheet1.xml", std::make_unique<piece_source>(xml, restarts, break_at));
    zip.add("z.xml", "<z/>");
    try {
      zip.finish();
      ADD_FAILURE() << "no failure at " << break_at;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "source broke");
      EXPECT_EQ(dynamic_cast<const xlsx_error*>(&e), nullptr) << "not the source's own exception";
    }
    expect_untouched();
  }
}

// As the window's close ends the process during a save: the save's file goes, and a save that
// starts after cannot leave one either. In a child, since the refusal lasts as long as the process.
TEST_F(ZipWriterFailure, EndingTheTemporariesRemovesThemAndRefusesNewOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        replacing_file open(file_);
        open.write("half a report");
        end_replacing_temporaries();
        bool refused = false;
        try {
          replacing_file later(dir_ / "later.xlsx");
        } catch (const xlsx_error&) {
          refused = true;
        }
        bool alone = folder_entries(dir_) == std::vector<std::string>{"report.xlsx"};
        std::_Exit(refused && alone ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  expect_untouched();
}

// The file size limit makes a write fail half-way as a full disk does.
TEST_F(ZipWriterFailure, WriteErrorNamesTheFileAndLeavesTheOldOne) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 4 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string noise = random_bytes(16'000'000, 3);
  std::string what;
  try {
    write_parts(file_, settings(1, 4, 64 << 10), {{"noise.bin", noise}});
  } catch (const xlsx_error& e) {
    what = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_EQ(what, "cannot write " + file_.string() + ": " + std::strerror(EFBIG));
  expect_untouched();
}

// A folder that refuses new files even to root: sysfs, when a folder without write permission
// does not stop the user the tests run as.
fs::path unwritable_folder(const fs::path& scratch) {
  fs::path locked = scratch / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (!std::ofstream(locked / "probe")) return locked;
  fs::remove(locked / "probe");
  return "/sys";
}

TEST(ZipWriterFolder, FailureNamesThePathAndTheReason) {
  fs::path dir = testing::scratch_dir();
  std::ofstream(dir / "plain.txt") << "a file, not a folder";
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "missing" / "report.xlsx", std::strerror(ENOENT)},
      {dir / "plain.txt" / "report.xlsx", std::strerror(ENOTDIR)},
      {unwritable_folder(dir) / "report.xlsx", std::strerror(EACCES)},
      {dir, "it is a folder, not a regular file"},
  };
  for (const auto& [target, reason] : cases) {
    zip_writer zip(target, 1);
    zip.add("a.xml", "<a/>");
    try {
      zip.finish();
      ADD_FAILURE() << "no failure for " << target;
    } catch (const xlsx_error& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(target.string() + ": " + reason), std::string::npos) << what;
    }
  }
  fs::permissions(dir / "locked", fs::perms::owner_all);
  EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"locked", "plain.txt"}));
  EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

// What sits at the target but is no regular file is refused before anything is written, and
// left as it was: a FIFO is never opened (no save hangs on it), a device never becomes a file.
TEST(ZipWriterFolder, RefusesWhatIsNotAFileAndWritesThroughLinks) {
  fs::path dir = testing::scratch_dir();
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(sock);
  std::vector<std::pair<fs::path, std::string>> refused = {
      {dir / "fifo", "it is a FIFO"},
      {dir / "sock", "it is a socket"},
  };
  // The numbers of /dev/null, on a node of our own: root only.
  if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    refused.push_back({dir / "null", "it is a character device"});
  fs::create_symlink("fifo", dir / "to-fifo");
  refused.push_back({dir / "to-fifo", "its link leads to " + (dir / "fifo").string() + ", a FIFO"});
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  refused.push_back({dir / "loop-a", std::strerror(ELOOP)});
  for (const auto& [target, reason] : refused) {
    zip_writer zip(target, 1);
    zip.add("a.xml", "<a/>");
    try {
      zip.finish();
      ADD_FAILURE() << "no failure for " << target;
    } catch (const xlsx_error& e) {
      EXPECT_EQ(std::string(e.what()).find("cannot replace " + target.string() + ": " + reason), 0u)
          << e.what();
    }
  }
  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::status(dir / "sock").type(), fs::file_type::socket);

  // Through a chain of links, relative and absolute, the file at its end is replaced and the links
  // stay; a link to no file yet makes that file.
  fs::create_directories(dir / "reports");
  std::ofstream(dir / "reports" / "old.xlsx") << "old report";
  fs::create_symlink(dir / "reports" / "old.xlsx", dir / "absolute");
  fs::create_symlink("absolute", dir / "relative");
  fs::create_symlink("reports/new.xlsx", dir / "dangling");
  for (const char* link : {"relative", "dangling"}) {
    zip_writer zip(dir / link, 1);
    zip.add("a.xml", "<a/>");
    zip.finish();
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "absolute"));
  for (const char* file : {"old.xlsx", "new.xlsx"}) {
    zip_input read(dir / "reports" / file, file);
    EXPECT_EQ(read.read_all("a.xml"), "<a/>") << file;
  }
  EXPECT_EQ(folder_entries(dir / "reports"), (std::vector<std::string>{"new.xlsx", "old.xlsx"}));
}

TEST(ZipWriterNames, TwiceOrEmptyIsRefused) {
  zip_writer zip(testing::scratch_dir() / "names.zip", 1);
  zip.add("a.xml", "<a/>");
  EXPECT_THROW(zip.add("a.xml", "<again/>"), xlsx_error);
  EXPECT_THROW(zip.add("", "<none/>"), xlsx_error);
}

// ---- the file itself

// The same input and time give the same bytes, on one thread or on four.
TEST(ZipWriterFile, SameInputSameBytesWhateverTheThreads) {
  const std::vector<part> parts = {
      {"xl/worksheets/sheet1.xml", sheet_like_xml(8'000'000)},
      {"xl/media/noise.bin", random_bytes(2'000'000, 4)},
      {"xl/styles.xml", "<styleSheet/>", false},
  };
  fs::path dir = testing::scratch_dir();
  write_parts(dir / "a.zip", settings(1, 1, 64 << 10), parts);
  write_parts(dir / "b.zip", settings(1, 4, 64 << 10), parts);
  write_parts(dir / "c.zip", settings(1, 4, 64 << 10), parts);
  std::string a = file_bytes(dir / "a.zip");
  EXPECT_TRUE(a == file_bytes(dir / "b.zip"));
  EXPECT_TRUE(a == file_bytes(dir / "c.zip"));
}

// A new file as any other the user makes: read-write for whom the umask allows.
TEST(ZipWriterFile, ModeFollowsTheUmask) {
  fs::path dir = testing::scratch_dir();
  for (mode_t mask : {mode_t{022}, mode_t{007}}) {
    mode_t old = umask(mask);
    write_parts(dir / "m.zip", settings(1, 1, 64 << 10), {{"a.xml", "<a/>", false}});
    umask(old);
    struct stat st;
    ASSERT_EQ(stat((dir / "m.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

// While the archive is written its temporary file is listed for a signal handler, beside the
// target; once it is renamed, nothing is.
TEST(ZipWriterFile, TemporaryFileIsListedWhileItExists) {
  class looking_source : public part_source {
   public:
    void restart() override {}
    bool next(std::string& out) override {
      look_at_temporaries();
      out = "<x/>";
      return false;
    }
  };
  fs::path file = testing::scratch_dir() / "report.xlsx";
  zip_writer zip(file, 1);
  zip.add("x.xml", std::make_unique<looking_source>());
  zip.finish();
  ASSERT_EQ(temporaries_seen.size(), 1u);
  fs::path temp = temporaries_seen[0].first;
  EXPECT_TRUE(temporaries_seen[0].second) << temp << " did not exist while listed";
  EXPECT_EQ(temp.parent_path(), file.parent_path());
  EXPECT_EQ(temp.filename().string().rfind("report.xlsx.tmp", 0), 0u) << temp;
  EXPECT_FALSE(fs::exists(temp));
  look_at_temporaries();
  EXPECT_TRUE(temporaries_seen.empty());
}

}  // namespace
}  // namespace rowlark
