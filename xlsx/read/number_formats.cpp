/*
 * Gives the code of a built-in format id and decides whether a format shows a date. The decision
 * goes by id first and falls back to scanning the code's characters. The two halves do not call
 * each other: the caller passes the code in, and an empty one makes any id outside the fixed date
 * ranges a non-date.
 */
#include "xlsx/read/number_formats.h"

namespace rowlark {

std::string builtin_format_code(int id) {
  // The position is the id, so each nullptr holds a place and must stay. The \? escapes in entry
  // 13 keep its question marks and slash from forming a trigraph.
  static constexpr const char* codes[] = {
      "General",  // 0
      "0",
      "0.00",
      "#,##0",
      "#,##0.00",
      "\"$\"#,##0_);\\(\"$\"#,##0\\)",  // 5
      "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)",
      "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)",
      "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)",
      "0%",
      "0.00%",  // 10
      "0.00E+00",
      "# ?/?",
      "# ?\?/?\?",
      "mm-dd-yy",
      "d-mmm-yy",  // 15
      "d-mmm",
      "mmm-yy",
      "h:mm AM/PM",
      "h:mm:ss AM/PM",
      "h:mm",  // 20
      "h:mm:ss",
      "m/d/yy h:mm",
      nullptr,
      nullptr,
      nullptr,  // 25
      nullptr,
      "[$-411]ge.m.d",
      "[$-411]ggge\"年\"m\"月\"d\"日\"",
      "[$-411]ggge\"年\"m\"月\"d\"日\"",
      "m/d/yy",  // 30
      "yyyy\"年\"m\"月\"d\"日\"",
      "h\"時\"mm\"分\"",
      "h\"時\"mm\"分\"ss\"秒\"",
      "yyyy\"年\"m\"月\"",
      "m\"月\"d\"日\"",  // 35
      "[$-411]ge.m.d",
      "#,##0 ;(#,##0)",
      "#,##0 ;[Red](#,##0)",
      "#,##0.00;(#,##0.00)",
      "#,##0.00;[Red](#,##0.00)",  // 40
      "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)",
      "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)",
      "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)",
      "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)",
      "mm:ss",  // 45
      "[h]:mm:ss",
      "mmss.0",
      "##0.0E+0",
      "@",
      nullptr,  // 50
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,  // 55
      nullptr,
      nullptr,
      nullptr,
  };
  static constexpr const char* east_asian[] = {
      "[$-411]ge.m.d",                    // 50
      "[$-411]ggge\"年\"m\"月\"d\"日\"",  // 51
      "yyyy\"年\"m\"月\"",                // 52
      "m\"月\"d\"日\"",                   // 53
      "[$-411]ggge\"年\"m\"月\"d\"日\"",  // 54
      "yyyy\"年\"m\"月\"",                // 55
      "m\"月\"d\"日\"",                   // 56
      "[$-411]ge.m.d",                    // 57
      "[$-411]ggge\"年\"m\"月\"d\"日\"",  // 58
  };
  // This must come before the main table, whose entries 50 to 58 are null. Id 52 takes entry 2
  // here, the year and month code.
  if (id >= 50 && id <= 58) return east_asian[id - 50];
  // The range is tested before codes[id] is read. Ids 23 to 26 are inside the table but null, so
  // they give "" too.
  if (id < 0 || id >= static_cast<int>(std::size(codes)) || !codes[id]) return "";
  return codes[id];
}

bool is_date_format(int id, std::string_view code) {
  // 46 is "[h]:mm:ss": elapsed time, a number of days like every elapsed-time code.
  if ((id >= 14 && id <= 22) || id == 45 || id == 47 || (id >= 27 && id <= 36) ||
      (id >= 50 && id <= 58))
    return true;
  return is_date_code(code);
}

// Scans once, stepping over text that is shown literally. "[Red]m/d" is a date, while "0.00\d" is
// not, because its only date letter is escaped.
bool is_date_code(std::string_view code) {
  bool letters = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    switch (c) {
      case '"': {  // quoted text
        std::size_t close = code.find('"', i + 1);
        // An unclosed quote runs to the end of the code, and the scan stops there.
        i = close == std::string_view::npos ? code.size() : close;
        break;
      }
      case '\\':  // the next character is shown as it is
      case '_':   // a space as wide as the next character
      case '*':   // the next character fills the cell
        ++i;
        break;
      case '[': {
        std::size_t close = code.find(']', i + 1);
        std::string_view inside =
            code.substr(i + 1, close == std::string_view::npos ? code.npos : close - i - 1);
        // Elapsed time is one letter repeated: "[h]" and "[mm]" qualify, "[Red]" and "[$-411]" do
        // not.
        bool elapsed = !inside.empty() && inside.find_first_not_of(inside[0]) == inside.npos &&
                       (inside[0] == 'h' || inside[0] == 'H' || inside[0] == 'm' ||
                        inside[0] == 'M' || inside[0] == 's' || inside[0] == 'S');
        // Overrules date letters already seen, so "d [h]:mm" is no date.
        if (elapsed) return false;
        i = close == std::string_view::npos ? code.size() : close;
        break;
      }
      default:
        // Setting bit 0x20 folds capitals to small letters: 'Y' (0x59) becomes 'y' (0x79).
        switch (c | 0x20) {
          case 'y':
          case 'm':
          case 'd':
          case 'h':
          case 's':
            letters = true;
            break;
          default:
            break;
        }
    }
  }
  return letters;
}

}  // namespace rowlark
