// Generated worksheets for reader tests at size: every kind of value, attributes in varied order
// and quoting, namespace prefixes, implicit references, comments, CDATA, character references,
// "_xHHHH_" escapes and multi-byte characters, together with what each cell must read as.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rowlark::testing {

struct generated_sheet {
  std::string sheet_xml;   // the worksheet part
  std::string sst_xml;     // the shared-string part its t="s" cells use
  std::string styles_xml;  // cell formats: 0 General, 1 a date, 2 a time, 3 elapsed hours, 4 bold
  // Every stored cell as testing::cell_lines() shows it, then the extent line.
  std::vector<std::string> expected;
  std::size_t cells = 0;
};

struct sheet_shape {
  std::size_t cells = 2000;
  unsigned seed = 1;
  int columns = 9;                // cells per row, at most
  bool zero_length_texts = true;  // "<si><t/></si>", "<is><t/></is>", t="str" with "<v></v>"
};

generated_sheet generate_sheet(const sheet_shape& shape);

}  // namespace rowlark::testing
