// The fixed names, texts and colours of the program and its report.
#pragma once

#include "engine/version.h"  // version, from the project's version in CMake

namespace rowlark {

inline constexpr const char* toolname = "rowlark";
inline constexpr const char* homepage = "https://rowlark.example.org/";

// Headings of the reviewer columns: the two reviewers' marks and the summary's review box.
inline constexpr const char* reviewer1_label = "check1";
inline constexpr const char* reviewer2_label = "check2";
inline constexpr const char* review_label = "review";

inline constexpr const char* change_colour = "B09EB9";  // the fill of a changed cell, light purple
inline constexpr const char* border_colour = "696969";  // the summary's sign-off boxes and table
inline constexpr const char* separator_grey = "C0C0C0";
// Between the left and the right value of a changed cell: a line break, " ⇒ ", a line break.
inline constexpr const char* change_mark = "\n \u21D2 \n";

// The pair list holds at most this many sheet pairs.
inline constexpr int max_pairs = 32;

}  // namespace rowlark
