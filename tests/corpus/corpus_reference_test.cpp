// Every file of the shared corpus: the sheet list, the date system and every cell format the reader
// finds in the small parts equal what pugixml's reading of the same parts (the reference) finds,
// and a file the reference refuses is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/package_reference.h"
#include "tests/support/test_support.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/package.h"
#include "xlsx/read/reader.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/zip_input.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;

const fs::path corpus = ROWLARK_CORPUS_DIR;

std::vector<std::string> corpus_files() {
  return testing::workbooks_in(corpus);
}

struct reading {
  std::optional<workbook_part> part;
  std::string error;           // when there is no part
  bool package_fault = false;  // refused for what the package lacks, not for its XML
};

template <class Read>
reading read_with(const fs::path& path, Read read) {
  reading r;
  try {
    zip_input zip(path, path.string());
    r.part = read(zip);
  } catch (const xlsx_error& e) {
    r.error = e.what();
    r.package_fault = true;
  } catch (const std::runtime_error& e) {
    r.error = e.what();
  }
  return r;
}

class CorpusReference : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusReference, SmallPartsReadAsTheReferenceReadsThem) {
  const fs::path path = corpus / GetParam();
  reading want = read_with(path, [](zip_input& z) { return testing::reference_workbook_part(z); });
  reading got = read_with(path, [](zip_input& z) { return read_workbook_part(z); });
  if (!want.part) {
    ASSERT_FALSE(got.part) << "the reference refused it: " << want.error;
    // The reader's own refusals are worded as they were; pugixml's are the parser's.
    if (want.package_fault)
      EXPECT_EQ(got.error, want.error);
    else
      EXPECT_NE(got.error.find(": malformed XML at offset "), std::string::npos) << got.error;
    return;
  }
  ASSERT_TRUE(got.part) << got.error;
  EXPECT_EQ(got.part->part, want.part->part);
  EXPECT_EQ(got.part->date1904, want.part->date1904);
  EXPECT_EQ(got.part->styles, want.part->styles);
  EXPECT_EQ(got.part->shared_strings, want.part->shared_strings);
  ASSERT_EQ(got.part->sheets.size(), want.part->sheets.size());
  for (std::size_t i = 0; i < want.part->sheets.size(); ++i) {
    EXPECT_EQ(got.part->sheets[i].title, want.part->sheets[i].title);
    EXPECT_EQ(got.part->sheets[i].part, want.part->sheets[i].part);
  }

  zip_input zip(path, path.string());
  const std::string& styles = want.part->styles;
  if (styles.empty() || !zip.has(styles)) return;
  const cell_formats reference = testing::reference_formats(zip.read_all(styles));
  cell_formats formats;
  read_part(zip, styles, [&](xml_pull& x) { formats = read_cell_formats(x); });
  EXPECT_TRUE(formats.dates == reference.dates);
  ASSERT_EQ(formats.styles.size(), reference.styles.size());
  for (std::size_t i = 0; i < reference.styles.size(); ++i)
    EXPECT_TRUE(formats.styles[i] == reference.styles[i]) << "cell format " << i;

  // And every cell's style, as the whole reading gives it: cell format s of the file is style s.
  std::unique_ptr<workbook> wb;
  try {
    wb = read_xlsx(path);
  } catch (const xlsx_error&) {
    return;  // a broken sheet, which corpus_test expects
  }
  std::size_t cells = 0, differ = 0;
  for (std::size_t i = 0; i < wb->sheet_count(); ++i)
    for (const row_data& r : wb->sheet(i).rows())
      for (const cell& c : r.cells) {
        ++cells;
        const cell_style& want_style =
            c.style < reference.styles.size() ? reference.styles[c.style] : cell_style{};
        differ += !(wb->styles.get(c.style) == want_style);
      }
  EXPECT_EQ(differ, 0u) << "of " << cells << " cells";
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Shared, CorpusReference, ::testing::ValuesIn(corpus_files()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusReference);

}  // namespace
}  // namespace rowlark
