// libFuzzer target that checks results, not just survival: worksheet and shared-string XML read
// by the streaming parser, in reads of a size the input chooses, must give exactly what a whole
// read gives and what pugixml's reading of the same XML gives, cell for cell.
//
// Input: one byte choosing the mode and the read size, then the XML of one part. A document both
// readings refuse is no finding, whatever each says of it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/package_reference.h"
#include "tests/support/sheet_reference.h"
#include "tests/support/string_source.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/shared_strings.h"
#include "xlsx/read/sheet.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/xml_pull.h"

namespace {

using namespace rowlark;

const cell_formats& formats() {
  static const cell_formats f = [] {
    return testing::reference_formats(
        "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"[h]:mm:ss\"/></numFmts>"
        "<fonts><font/></fonts><fills><fill/></fills><borders><border/></borders>"
        "<cellXfs><xf/><xf numFmtId=\"14\"/><xf numFmtId=\"21\"/><xf numFmtId=\"164\"/>"
        "<xf numFmtId=\"46\"/></cellXfs></styleSheet>");
  }();
  return f;
}

const std::vector<std::string> strings = {"a", "", "_x0041_", "日本"};

// The cell lines, or "failed: " and the reader's message.
std::vector<std::string> streamed_cells(const std::string& xml, std::size_t chunk) {
  workbook wb;
  worksheet& ws = wb.add_sheet("S");
  xml_pull x(testing::string_source(xml), "f.xlsx: sheet.xml", {}, chunk);
  try {
    read_worksheet_xml(x, xml.size(), sheet_context{strings, formats()}, ws);
  } catch (const xlsx_error& e) {
    return {std::string("failed: ") + e.what()};
  }
  return testing::cell_lines(ws);
}

std::vector<std::string> streamed_strings(const std::string& xml, std::size_t chunk) {
  xml_pull x(testing::string_source(xml), "f.xlsx: sst.xml", {}, chunk);
  try {
    return read_shared_strings_xml(x, xml.size());
  } catch (const xlsx_error& e) {
    return {std::string("failed: ") + e.what()};
  }
}

[[noreturn]] void differ(const char* what, const std::vector<std::string>& a,
                         const std::vector<std::string>& b) {
  std::fprintf(stderr, "%s differ:\n", what);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const char* x = i < a.size() ? a[i].c_str() : "(none)";
    const char* y = i < b.size() ? b[i].c_str() : "(none)";
    if (a.size() <= i || b.size() <= i || a[i] != b[i]) std::fprintf(stderr, "  %s\n  %s\n", x, y);
  }
  std::abort();
}

bool failed(const std::vector<std::string>& lines) {
  return lines.size() == 1 && lines[0].rfind("failed: ", 0) == 0;
}

// Both read the same, or both fail: a whole read checks bytes as they arrive, so it may meet
// another fault of a broken document first.
bool agree(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a == b || (failed(a) && failed(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  bool shared_strings = data[0] & 0x80;
  std::size_t chunk = 1 + (data[0] & 0x3F);
  std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (shared_strings) {
    auto whole = streamed_strings(xml, 1 << 20);
    auto split = streamed_strings(xml, chunk);
    if (!agree(whole, split)) differ("whole and split reads", whole, split);
    if (failed(whole)) return 0;
    std::vector<std::string> reference;
    try {
      reference = testing::reference_strings(xml);
    } catch (const std::runtime_error& e) {
      differ("pugixml refused what the reader took", whole, {e.what()});
    }
    if (reference != whole) differ("reference and reader", reference, whole);
    return 0;
  }
  auto whole = streamed_cells(xml, 1 << 20);
  auto split = streamed_cells(xml, chunk);
  if (!agree(whole, split)) differ("whole and split reads", whole, split);
  if (failed(whole)) return 0;
  std::vector<std::string> reference;
  try {
    reference = testing::reference_cells(xml, strings, formats());
  } catch (const std::runtime_error& e) {
    differ("pugixml refused what the reader took", whole, {e.what()});
  }
  if (reference != whole) differ("reference and reader", reference, whole);
  return 0;
}
