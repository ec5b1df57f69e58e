// Row keys, the similarity ratio and the alignment walk that pairs the rows of two sheets.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xlsx/model/workbook.h"

namespace rowlark {

// (last row, last column) of a sheet, (0, 0) for an absent one.
std::pair<int, int> gmax(const worksheet* ws);
// The key of one row over columns 1 ... cmax, honouring the match half (diffstr, diffcols).
std::string gt(const worksheet* ws, int row, int cmax);
// Keys of rows 1 ... last row, each over the sheet's own last column.
std::vector<std::string> row_keys(const worksheet* ws);

// Ratcliff/Obershelp ratio of a against b over code points (not symmetric).
double similarity_ratio(std::string_view a, std::string_view b);
bool is_similar(std::string_view str1, std::string_view str2, double threshold);

struct alg_result {
  int left;   // position in L, or -1
  int right;  // position in R, or -1
  int flg;    // the direction flag for the next step
};
// One step of the walk over the trimmed keys (positions are 0-based).
alg_result alg(const std::vector<std::string>& l1, const std::vector<std::string>& l2, int idx1,
               int idx2, int max1, int max2, int flg, double threshold);

// One output row: 1-based sheet rows, 0 where the side has no row.
struct output_row {
  int left = 0;
  int right = 0;
};
// The whole walk over two key lists (untrimmed keys as row_keys gives them).
std::vector<output_row> alignment_walk(const std::vector<std::string>& l_keys,
                                       const std::vector<std::string>& r_keys, double threshold);

}  // namespace rowlark
