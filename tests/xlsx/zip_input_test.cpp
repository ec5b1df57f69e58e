// The reader's own zip reading: the forms writers use, parts far larger than its buffers against
// libzip's reading of them, hostile and damaged archives, and every cut of a real report. Built
// twice, once for each inflater, where the build has both; on Windows (no libzip) the large parts
// are checked against what was written.
#include "xlsx/read/zip_input.h"

#include <gtest/gtest.h>
#if ROWLARK_HAVE_LIBZIP
#include <zip.h>
#endif

#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "tests/support/raw_zip.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/reader.h"

namespace rowlark {
namespace {

// The zlib build of this file (see tests/CMakeLists.txt) names its suites apart, so that the two
// programs' scratch folders differ when they run at once.
#ifdef ROWLARK_ZLIB_INFLATER
#define SUITE(name) name##Zlib
#else
#define SUITE(name) name
#endif

namespace fs = std::filesystem;
using testing::build_raw_zip;
using testing::poke;
using testing::raw_entry;
using testing::raw_zip;
using descriptor = raw_entry::descriptor;

// Turns the expected exception into its message, so tests can compare texts. The fallback matches
// no expected message, so a missing refusal shows up as a plain mismatch. Exceptions of other
// types pass through and fail the test.
template <class F>
std::string failure_of(F act) {
  try {
    act();
  } catch (const xlsx_error& e) {
    return e.what();
  }
  return "(no failure)";
}

// Rows of XML with numbers that vary, so that deflate packs them about fourfold.
std::string xml_like(std::size_t bytes, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so the content is the same on each
  // platform and in each run.
  std::mt19937 rng(seed);
  std::string s = "<sheetData>";
  s.reserve(bytes + 100);
  for (int r = 1; s.size() < bytes; ++r)
    s += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
         std::to_string(rng() % 1000000) + "</v></c><c t=\"s\"><v>" + std::to_string(rng() % 500) +
         "</v></c></row>";
  // The loop stops within a row past the goal. Cutting back makes the size exact, at the price of
  // XML that ends in mid-element, which does not matter where only bytes are compared.
  s.resize(bytes);
  return s;
}

// Bytes that deflate cannot shrink, used for the stored entries.
std::string random_bytes(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(bytes, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Reads a part in reads of changing sizes, from one byte to over a MiB. Each read but the last
// fills its buffer (the sheet reader cuts its pieces by what the reads bring).
std::string read_in_steps(zip_input& zip, const std::string& part) {
  zip_part_reader in = zip.open(part);
  // The sizes are mixed so that reads do not stay in step with buffers of a round size. One round
  // takes 1,418,216 bytes, so a part of 32 MiB goes through the list more than twenty times. The
  // largest step is also the size of buf, which has to hold it.
  static const std::size_t steps[] = {1, 4093, 65536, (1 << 20) + 7, 3, 300000};
  std::vector<char> buf((1 << 20) + 7);
  std::string out;
  bool short_read = false;
  for (std::size_t i = 0;; ++i) {
    std::size_t step = steps[i % std::size(steps)];
    std::size_t n = in.read(buf.data(), step);
    if (n == 0) break;
    // Checked at the next read that brings data: a short read is fine as the last one, but not
    // with more bytes behind it.
    EXPECT_FALSE(short_read) << part << ": a short read before " << out.size();
    short_read = n < step;
    out.append(buf.data(), n);
  }
  return out;
}

#if ROWLARK_HAVE_LIBZIP
// libzip's reading of every entry, by name: the independent one.
std::map<std::string, std::string> libzip_reading(const fs::path& file) {
  int err = 0;
  // ZIP_CHECKCONS makes libzip apply stricter consistency checks, so an archive the tests build
  // wrongly is noticed here.
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(z, nullptr) << "libzip error " << err;
  std::map<std::string, std::string> out;
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded above and
  // the early return is written out.
  if (!z) return out;
  std::vector<char> buf(1 << 16);
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    EXPECT_NE(f, nullptr) << zip_strerror(z);
    if (!f) continue;
    // Indexing creates the map entry even when no bytes follow, so an empty part is still listed.
    // The raw flag gives the name as it is stored, without conversion.
    std::string& bytes = out[zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)];
    // Ends on 0 at the end of the entry and on a negative count after an error; the caller then
    // sees content that is too short.
    for (zip_int64_t got; (got = zip_fread(f, buf.data(), buf.size())) > 0;)
      bytes.append(buf.data(), static_cast<std::size_t>(got));
    zip_fclose(f);
  }
  zip_discard(z);
  return out;
}
#endif

// The stream is a temporary, closed at the end of the statement, so the file is complete before
// anyone opens it. Binary mode keeps Windows from changing line feeds.
void save(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---- the forms writers use

std::vector<raw_entry> sample_entries() {
  // A true third field makes an entry stored instead of deflated. There is an empty entry of
  // either kind, since an empty deflated entry still has compressed bytes while an empty stored
  // one has none.
  return {{"[Content_Types].xml", "<Types/>"},
          {"xl/media/image1.bin", random_bytes(5000, 1), true},
          {"xl/worksheets/sheet1.xml", xml_like(300000, 2)},
          {"empty/stored.txt", "", true},
          {"empty/deflated.txt", ""}};
}

struct form {
  form(const char* label_, std::function<void(raw_entry&)> entry_, bool zip64_end_ = false,
       std::string comment_ = "")
      : label(label_), entry(std::move(entry_)), zip64_end(zip64_end_), comment(comment_) {}
  const char* label;
  // Applied to each entry of a copy of the sample before the archive is built.
  std::function<void(raw_entry&)> entry;
  // Chosen apart from the entries' own Zip64 fields, so that either can occur without the other.
  bool zip64_end;
  std::string comment;
};

// Each form read from memory and from a file: every entry whole and by its declared size.
TEST(SUITE(ZipForms), WritersFormsReadBack) {
  // The signature of an end record, placed inside a comment. A search from the end of the file
  // meets it before the real record and must not take it for one.
  std::string fake_end("PK\5\6", 4);
  // 65535 is the longest comment its 16-bit length can express, which puts the end record as far
  // from the end of the file as it can be. The extra field present only in the local header shifts
  // the data, so its start must be worked out from the local header, not the directory.
  const std::vector<form> forms = {
      {"plain", [](raw_entry&) {}},
      {"zip64", [](raw_entry& e) { e.zip64 = true; }, true},
      {"zip64 entries only", [](raw_entry& e) { e.zip64 = true; }},
      {"descriptor with signature", [](raw_entry& e) { e.after = descriptor::signed32; }},
      {"descriptor without signature", [](raw_entry& e) { e.after = descriptor::plain32; }},
      {"zip64 descriptor with signature",
       [](raw_entry& e) { e.zip64 = true, e.after = descriptor::signed64; }, true},
      {"zip64 descriptor without signature",
       [](raw_entry& e) { e.zip64 = true, e.after = descriptor::plain64; }, true},
      {"comment", [](raw_entry&) {}, false, "written by a test " + fake_end + " of ours"},
      {"longest comment", [](raw_entry&) {}, true, std::string(65535, 'c')},
      {"local extra of its own",
       [](raw_entry& e) { e.local_extra = std::string("\x20\xA2\x08\0\x28\xA0\0\0\0\0\0\0", 12); }},
      {"backslashes and capitals",
       [](raw_entry& e) {
         // Turns xl/media/image1.bin into XL\MEDIA\IMAGE1.BIN. The checks below still ask for the
         // names in sample, so the lookup has to ignore case and treat both separators alike.
         for (char& c : e.name) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
       }},
  };
  const std::vector<raw_entry> sample = sample_entries();
  fs::path file = testing::scratch_dir() / "form.zip";
  for (const form& f : forms) {
    SCOPED_TRACE(f.label);
    // A new copy for each form keeps the changes from adding up, and leaves sample with the names
    // and contents to compare with.
    std::vector<raw_entry> entries = sample;
    for (raw_entry& e : entries) f.entry(e);
    raw_zip z = build_raw_zip(entries, f.zip64_end, f.comment);
    save(file, z.bytes);
    zip_input from_memory(zip_input::in_memory{}, z.bytes, "form.zip");
    zip_input from_file(file, "form.zip");
    for (zip_input* zip : {&from_memory, &from_file})
      for (const raw_entry& e : sample) {
        ASSERT_TRUE(zip->has(e.name)) << e.name;
        EXPECT_EQ(zip->declared_size(e.name), e.content.size()) << e.name;
        // Compared inside EXPECT_TRUE so that a failure does not print hundreds of thousands of
        // bytes.
        EXPECT_TRUE(zip->read_all(e.name) == e.content) << e.name;
      }
  }
}

// Without the UTF-8 flag a name is code page 437, unless it reads as UTF-8 anyway.
TEST(SUITE(ZipForms), NamesWithoutTheUtf8Flag) {
  // Byte 82 is "é" in code page 437 and cannot start a character in UTF-8, so this name falls back
  // to the code page. C3 A9 in the next one is valid UTF-8 for "é" and is taken as such.
  raw_entry cp437{"caf\x82.xml", "<a/>"};
  raw_entry utf8{"b\xC3\xA9.xml", "<b/>"};
  cp437.utf8_flag = utf8.utf8_flag = false;
  raw_zip z = build_raw_zip({cp437, utf8});
  zip_input in(zip_input::in_memory{}, z.bytes, "names.zip");
  EXPECT_EQ(in.read_all("café.xml"), "<a/>");
  EXPECT_EQ(in.read_all("bé.xml"), "<b/>");
}

// ---- parts far larger than every buffer

// A stored and a deflated part of tens of MB, as libzip writes them and as a streaming writer
// does (Zip64 fields and data descriptors), read in steps from a file and from memory and
// compared byte for byte with libzip's reading.
TEST(SUITE(ZipLargeParts), ReadAsLibzipReadsThem) {
  const std::string stored = random_bytes(32 << 20, 3);
  const std::string deflated = xml_like(40 << 20, 4);
  testing::zip_fixture libzip_made;
  libzip_made.level(1).add("data.bin", stored, true).add("xl/worksheets/sheet1.xml", deflated);
  raw_entry streamed_stored{"data.bin", stored, true},
      streamed{"xl/worksheets/sheet1.xml", deflated};
  // The streamed archive mixes two descriptor forms: the stored entry's has a signature and 64-bit
  // sizes, the deflated one's has no signature and 32-bit sizes, although both entries carry Zip64
  // fields.
  streamed_stored.zip64 = streamed.zip64 = true;
  streamed.level = 1;
  streamed_stored.after = descriptor::signed64;
  streamed.after = descriptor::plain32;
  const std::pair<const char*, std::string> archives[] = {
      {"libzip", libzip_made.bytes()},
      {"streamed", build_raw_zip({streamed_stored, streamed}, true).bytes}};
  fs::path file = testing::scratch_dir() / "large.zip";
  for (const auto& [label, bytes] : archives) {
    SCOPED_TRACE(label);
    save(file, bytes);
#if ROWLARK_HAVE_LIBZIP
    std::map<std::string, std::string> independent = libzip_reading(file);
    // libzip's result is first held against the source data. A later mismatch then lies with
    // zip_input and not with the archive.
    ASSERT_EQ(independent.size(), 2u);
    ASSERT_TRUE(independent["data.bin"] == stored);
    ASSERT_TRUE(independent["xl/worksheets/sheet1.xml"] == deflated);
#else
    std::map<std::string, std::string> independent = {{"data.bin", stored},
                                                      {"xl/worksheets/sheet1.xml", deflated}};
#endif
    zip_input from_file(file, "large.zip");
    zip_input from_memory(zip_input::in_memory{}, bytes, "large.zip");
    // Both readers are open at once on the same bytes and must give the same parts.
    for (zip_input* zip : {&from_file, &from_memory})
      for (const auto& [name, content] : independent) {
        std::string got = read_in_steps(*zip, name);
        EXPECT_EQ(got.size(), content.size()) << name;
        EXPECT_TRUE(got == content) << name << " reads back different bytes";
      }
  }
}

// ---- hostile and damaged archives

// Three entries: a.xml deflated, b.bin stored, c.xml deflated.
struct sample {
  std::vector<raw_entry> entries;
  raw_zip z;
  // The tweak has to run before the archive is built, because it changes the layout. It is applied
  // to all three entries, which is why the first one can decide whether the end record is Zip64 as
  // well.
  explicit sample(std::function<void(raw_entry&)> tweak = {}) {
    entries = {{"a.xml", xml_like(20000, 5)},
               {"b.bin", random_bytes(1000, 6), true},
               {"c.xml", xml_like(30000, 7)}};
    if (tweak)
      for (raw_entry& e : entries) tweak(e);
    z = build_raw_zip(entries, entries[0].zip64);
  }
  // Position in the archive of a field of one central directory record, for poke to overwrite.
  std::size_t central(std::size_t entry, std::size_t field) const {
    return z.central_at[entry] + field;
  }
  // Deflates the content again to learn its size. The cases that add or take away one byte rely on
  // this matching what is in the archive.
  std::uint64_t compressed(std::size_t entry) const {
    return testing::raw_deflate(entries[entry].content).size();
  }
};

// Offsets within a central directory record. The width given to poke must fit the field: 2 bytes
// for flags and method, 4 for the others.
constexpr std::size_t flags = 8, method = 10, crc = 16, compressed = 20, size = 24, offset = 42;
// The values of a central Zip64 field (size, compressed size, offset), after the 5-byte names and
// the field's id and length.
constexpr std::size_t zip64_values = 46 + 5 + 4;

struct refusal {
  const char* label;
  std::function<std::string(sample&)> damage;  // the archive's bytes
  const char* part;                            // read after opening; none: refused at opening
  // Takes the sample because some messages quote sizes or positions known only once the archive is
  // built.
  std::function<std::string(const sample&)> message;
};

std::function<std::string(const sample&)> says(std::string m) {
  return [m](const sample&) { return m; };
}

TEST(SUITE(ZipRefusals), EachNamesTheFileThePartAndTheReason) {
  const std::vector<refusal> cases = {
      {"encrypted", [](sample& s) { return poke(s.z.bytes, s.central(0, flags), 1, 2), s.z.bytes; },
       "a.xml", says("a.xml: the zip entry is encrypted")},
      {"unsupported method",
       [](sample& s) { return poke(s.z.bytes, s.central(2, method), 12, 2), s.z.bytes; }, "c.xml",
       says("c.xml: the zip entry is compressed by method 12 (bzip2), which is not supported "
            "(only stored and deflated entries are)")},
      {"data past the end of the file",
       [](sample& s) {
         // 2147483647 bytes, far more than the file holds.
         return poke(s.z.bytes, s.central(2, compressed), 0x7FFFFFFF, 4), s.z.bytes;
       },
       "c.xml", says("c.xml: its data (2147483647 bytes) would run past the end of the file")},
      {"data into the directory",
       [](sample& s) {
         // c.xml is the last entry, so its data ends where the directory begins and one more byte
         // reaches into it.
         return poke(s.z.bytes, s.central(2, compressed), s.compressed(2) + 1, 4), s.z.bytes;
       },
       "c.xml", says("c.xml: its data runs into the central directory")},
      {"data into the next entry",
       [](sample& s) {
         // The data of a.xml ends at the local header of b.bin, so a single extra byte makes the
         // two overlap.
         return poke(s.z.bytes, s.central(0, compressed), s.compressed(0) + 1, 4), s.z.bytes;
       },
       "a.xml", says("a.xml: its data overlaps the zip entry \"b.bin\" (a zip bomb?)")},
      {"two entries on one local header",
       [](sample& s) { return poke(s.z.bytes, s.central(2, offset), 0, 4), s.z.bytes; }, "a.xml",
       says("a.xml: its data overlaps the zip entry \"c.xml\" (a zip bomb?)")},
      {"local header missing",
       [](sample& s) { return poke(s.z.bytes, s.central(2, offset), 5, 4), s.z.bytes; }, "c.xml",
       says("c.xml: its local header at byte 5 is missing (a damaged file?)")},
      {"declared size too large",
       [](sample& s) {
         // The data still inflates to 20,000 bytes, one short of the size now declared.
         return poke(s.z.bytes, s.central(0, size), s.entries[0].content.size() + 1, 4), s.z.bytes;
       },
       "a.xml", says("a.xml: inflates to 20000 bytes, fewer than the 20001 bytes it declares")},
      {"declared size too small",
       [](sample& s) {
         return poke(s.z.bytes, s.central(0, size), s.entries[0].content.size() - 1, 4), s.z.bytes;
       },
       "a.xml", says("a.xml: inflates beyond its declared size")},
      {"stored sizes differ",
       [](sample& s) { return poke(s.z.bytes, s.central(1, size), 1001, 4), s.z.bytes; }, "b.bin",
       says("b.bin: the zip entry is stored, but its directory entry gives it 1000 bytes of data "
            "for 1001 bytes")},
      {"stored CRC wrong", [](sample& s) { return s.z.bytes[s.central(1, crc)] ^= 1, s.z.bytes; },
       "b.bin", says("b.bin: cannot read the zip entry (its data does not match its CRC)")},
      {"deflated CRC wrong", [](sample& s) { return s.z.bytes[s.central(2, crc)] ^= 1, s.z.bytes; },
       "c.xml", says("c.xml: cannot inflate the zip entry (its data does not match its CRC)")},
      {"corrupt deflated data",  // the first block of a type that does not exist
       [](sample& s) { return s.z.bytes[s.z.local_at[0] + 30 + 5] = 0x07, s.z.bytes; }, "a.xml",
       says("a.xml: cannot inflate the zip entry (its deflated data is corrupt)")},
      {"deflated data longer than its compressed size",
       [](sample& s) {
         return poke(s.z.bytes, s.central(2, compressed), s.compressed(2) - 1, 4), s.z.bytes;
       },
       "c.xml",
       [](const sample& s) {
         // Names the size after the damage, one less than the real one.
         return "c.xml: cannot inflate the zip entry (its deflated data runs past its compressed "
                "size of " +
                std::to_string(s.compressed(2) - 1) + " bytes)";
       }},
      {"deflated data shorter than its compressed size",  // a byte before the directory
       [](sample& s) {
         std::string& b = s.z.bytes;
         poke(b, s.central(2, compressed), s.compressed(2) + 1, 4);
         // The directory offset in the end record moves on by one to match the byte inserted
         // below. Both pokes come before the insertion, because central(), end_at and directory_at
         // describe the archive as built and would be off by one after it.
         poke(b, s.z.end_at + 16, s.z.directory_at + 1, 4);
         return b.insert(s.z.directory_at, 1, '\0');
       },
       "c.xml",
       says("c.xml: cannot inflate the zip entry (its deflated data ends 1 byte before its "
            "compressed size)")},
      {"descriptor disagrees",
       [](sample& s) {
         s = sample([](raw_entry& e) { e.after = descriptor::signed32; });
         // The descriptor of a.xml ends where the local header of b.bin begins. It is 16 bytes
         // long: signature, CRC, compressed size and size, 4 each. Stepping back 12 lands on the
         // CRC.
         return s.z.bytes[s.z.local_at[1] - 12] ^= 1, s.z.bytes;
       },
       "a.xml", says("a.xml: its data descriptor disagrees with its central directory entry")},
      {"Zip64 sentinel without a Zip64 field",
       [](sample& s) { return poke(s.z.bytes, s.central(0, size), 0xFFFFFFFF, 4), s.z.bytes; },
       nullptr, says("a.xml: its sizes are left to a Zip64 field it does not have")},
      {"Zip64 field too short",
       [](sample& s) {
         s = sample([](raw_entry& e) { e.zip64 = true; });
         // Overwrites the field's length: 16 bytes have room for two of the three 8-byte values.
         return poke(s.z.bytes, s.central(0, zip64_values - 2), 16, 2), s.z.bytes;
       },
       nullptr, says("a.xml: its Zip64 field is too short for the sizes it should hold")},
      {"Zip64 offset that overflows",
       [](sample& s) {
         s = sample([](raw_entry& e) { e.zip64 = true; });
         // Gives 18446744073709551606. Adding the 30 bytes of a local header to it would wrap
         // round to 20, which looks like a position inside the file, so the check must not rest on
         // such a sum.
         return poke(s.z.bytes, s.central(1, zip64_values + 16), ~std::uint64_t{0} - 9, 8),
                s.z.bytes;
       },
       "b.bin",
       says("b.bin: its local header at byte 18446744073709551606 lies past the end of "
            "the file")},
      {"Zip64 size that overflows",
       [](sample& s) {
         s = sample([](raw_entry& e) { e.zip64 = true; });
         // The start of the data plus this size wraps round to just before the start, so a plain
         // sum would appear to fit.
         return poke(s.z.bytes, s.central(0, zip64_values + 8), ~std::uint64_t{0}, 8), s.z.bytes;
       },
       "a.xml",
       says("a.xml: its data (18446744073709551615 bytes) would run past the end of the "
            "file")},
      {"Zip64 directory that overflows",
       [](sample& s) {
         s = sample([](raw_entry& e) { e.zip64 = true; });
         // The three records take more than 101 bytes, so this offset plus the directory's size
         // wraps round to a small number.
         return poke(s.z.bytes, s.z.zip64_end_at + 48, ~std::uint64_t{0} - 100, 8), s.z.bytes;
       },
       nullptr, says("its central directory lies outside the file (a truncated or damaged file?)")},
      {"Zip64 end record missing",
       [](sample& s) {
         s = sample([](raw_entry& e) { e.zip64 = true; });
         // The Zip64 locator is the 20 bytes before the end record, and the offset it holds starts
         // 8 bytes in, hence 12 back. It now points 8 bytes ahead of the Zip64 end record, where
         // there is no signature.
         return poke(s.z.bytes, s.z.end_at - 12, s.z.zip64_end_at - 8, 8), s.z.bytes;
       },
       nullptr, says("its Zip64 end record is missing (a damaged file?)")},
      {"directory outside the file",
       [](sample& s) {
         // With its size unchanged, a directory that starts 9 bytes later would reach 9 bytes into
         // the end record.
         return poke(s.z.bytes, s.z.end_at + 16, s.z.directory_at + 9, 4), s.z.bytes;
       },
       nullptr, says("its central directory lies outside the file (a truncated or damaged file?)")},
      {"directory damaged", [](sample& s) { return s.z.bytes[s.z.central_at[1]] = 'X', s.z.bytes; },
       nullptr,
       [](const sample& s) {
         // The message counts from the start of the directory, not of the file.
         return "its central directory is damaged (no entry at byte " +
                std::to_string(s.z.central_at[1] - s.z.directory_at) + " of it)";
       }},
      {"count that disagrees",
       [](sample& s) {
         // The end record counts the entries twice, for this disk and in total. Both are changed,
         // so they agree with each other and only the directory contradicts them.
         poke(s.z.bytes, s.z.end_at + 8, 2, 2);
         return poke(s.z.bytes, s.z.end_at + 10, 2, 2), s.z.bytes;
       },
       nullptr, says("its central directory holds 3 entries where its end record says 2")},
      {"disks", [](sample& s) { return poke(s.z.bytes, s.z.end_at + 4, 1, 2), s.z.bytes; }, nullptr,
       says("a zip package split across several disks, which is not supported")},
      {"end record cut off", [](sample& s) { return s.z.bytes.substr(0, s.z.bytes.size() - 5); },
       nullptr,
       says("an incomplete zip package: the end record of its central directory is missing (a "
            "truncated file?)")},
      {"empty file", [](sample&) { return std::string(); }, nullptr,
       says("an empty file, not a zip package")},
  };
  for (const refusal& r : cases) {
    SCOPED_TRACE(r.label);
    sample s;
    // The damage runs first because some cases replace the whole sample, and the message must be
    // worked out from the archive that was really read.
    const std::string bytes = r.damage(s);
    std::string why = failure_of([&] {
      // Opening and reading share one lambda. A case without a part must fail in this constructor;
      // if it opens, the result is "(no failure)".
      zip_input in(zip_input::in_memory{}, bytes, "test.zip");
      if (r.part) in.read_all(r.part);
    });
    EXPECT_EQ(why, "test.zip: " + r.message(s));
  }
}

// ---- every cut of a real report

// rowlark-cli's report on the examples: every prefix of it is refused as truncated, and every cut
// with the directory put back after it is refused before a byte of the directory is inflated as
// a part's data.
TEST(SUITE(ZipTruncation), EveryCutOfARealReportIsRefusedClearly) {
  fs::path dir = testing::scratch_dir(), report = dir / "report.xlsx";
  fs::path examples = testing::source_dir() / "examples";
  // The log goes beside the report, through the shell of the platform (cmd.exe on Windows).
#ifdef _WIN32
  const std::string q = "\"", log_folder = "set \"TMP=" + dir.string() + "\" && ";
  fs::path cli = fs::path(ROWLARK_BINARY_DIR) / "bin" / "rowlark-cli.exe";
#else
  const std::string q = "'", log_folder = "TMPDIR='" + dir.string() + "' ";
  fs::path cli = fs::path(ROWLARK_BINARY_DIR) / "bin" / "rowlark-cli";
#endif
  std::string out;
  int rc = testing::run_command(log_folder + q + cli.string() + q + " " + q +
                                    (examples / "left.xlsx").string() + q + " " + q +
                                    (examples / "right.xlsx").string() + q + " -o " + q +
                                    report.string() + q + " --quiet",
                                out);
  // Either exit code counts as a finished run; what matters here is the report, which must then
  // read without an error.
  ASSERT_TRUE(rc == 0 || rc == 1) << out;
  const std::string bytes = testing::file_bytes(report);
  ASSERT_NO_THROW(read_xlsx_bytes(bytes, "report.xlsx"));
  // An end record without a comment is 22 bytes long. The signature check confirms that the report
  // has none, which the loops below depend on.
  const std::size_t end_at = bytes.size() - 22;
  ASSERT_EQ(bytes.compare(end_at, 4, "PK\5\6"), 0);
  const std::size_t directory_at = little_endian(bytes, end_at + 16, 4);

  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    std::string why = failure_of([&] { read_xlsx_bytes(bytes.substr(0, cut), "report.xlsx"); });
    // Cuts of fewer than 4 bytes may give another reason, as cut 0 does with its message about an
    // empty file, but they still have to name the file.
    ASSERT_TRUE(why.find("truncated") != std::string::npos || cut < 4) << cut << ": " << why;
    ASSERT_EQ(why.rfind("report.xlsx: ", 0), 0u) << cut << ": " << why;
  }
  // Steps of 3 keep the number of archives down. The loop stops before directory_at, since a cut
  // there would rebuild the intact report.
  for (std::size_t cut = 0; cut < directory_at; cut += 3) {
    std::string cut_short = bytes.substr(0, cut) + bytes.substr(directory_at);
    // Points the end record at the directory's new place: after a cut at 300 it starts at byte
    // 300. With the old offset the archive would be refused for a misplaced directory, and the
    // check of the entries' data would not be reached.
    poke(cut_short, cut_short.size() - 22 + 16, cut, 4);
    std::string why = failure_of([&] { read_xlsx_bytes(cut_short, "report.xlsx"); });
    ASSERT_EQ(why.rfind("report.xlsx: ", 0), 0u) << cut << ": " << why;
    // Messages from the inflater contain this word, so its absence shows that the refusal came
    // before any inflating.
    ASSERT_EQ(why.find("inflate"), std::string::npos) << cut << ": " << why;
  }
}

}  // namespace
}  // namespace rowlark
