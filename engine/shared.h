// The record, process-wide state and constants that the comparison engine and the window share.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/model/cell_value.h"

namespace rowlark {

// ---- constants

inline constexpr const char* toolname = "rowlark";
inline constexpr const char* version = "1.03";
inline constexpr const char* homepage = "https://rowlark.example.org/";
inline constexpr const char* check1 = "check1";
inline constexpr const char* check2 = "check2";
inline constexpr const char* check3 = "review";
inline constexpr const char* ccolor = "B09EB9";  // change fill, light purple
inline constexpr const char* bcolor = "696969";  // sign-off borders
inline constexpr const char* grey = "C0C0C0";
inline constexpr const char* chgmk = "\n \u21D2 \n";  // line break, " ⇒ ", line break

// ---- the pair list

struct shdataclass {
  std::string sh1;  // left sheet name
  std::string sh2;  // right sheet name
  std::string thr;  // threshold text, "0.10" ... "1.00"
  std::string col;  // target-column text, possibly empty
};

// Keys are always 0 ... n-1; at most 32 entries. Changed on the user-interface thread only while
// no comparison runs.
inline std::map<int, shdataclass> shdata;
inline constexpr int max_pairs = 32;

// ---- column-selection state, set by the run for each compared pair

inline std::string diffstr;          // match half of the target-column text
inline std::vector<long> diffcols;   // its sorted column numbers
inline std::string diffstr3;         // difference half
inline std::vector<long> diffcols2;  // its sorted column numbers
inline std::string diffstr2;         // the label written into the detail sheet

// ---- table-name counter

inline int tno = 0;
// Ignores its argument; returns "table1", "table2", ... advancing tno.
std::string repchar(std::string_view text);

// ---- values

// The text form of a non-empty value, as row keys, joined texts and change texts use it.
std::string value_text(const cell_value& v);
// Empty equals empty; numbers and booleans compare numerically; never a number with a text.
bool values_equal(const cell_value& a, const cell_value& b);

// The 29 whitespace characters (the ideographic space included).
bool is_whitespace(char32_t c);
// The text without trailing whitespace (UTF-8 in, UTF-8 out).
std::string_view trim_trailing_whitespace(std::string_view text);

}  // namespace rowlark
