// The sheet pairs on which the alignment walk at a threshold below 1.00 costs the most, shared by
// the walk benchmark (as row keys) and by the workbook generator (as cells):
//   unmatched  no row of L is identical or similar to a row of R: every step searches to the end
//   replaced   R is L with 1% of its rows replaced by new ones, each a step that searches to the
//   end wide       200 columns, 1% of the rows edited in one cell, 0.5% inserted, 0.5% deleted
// Rows look like a product list (code, names, quantities, prices, dates, flags), as in
// gen_workbooks, so that unrelated rows share their characters and their layout. Under a header
// row that both sides share. The same shape and size always give the same rows.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/value_text.h"
#include "xlsx/model/cell_value.h"

namespace rowlark::walk_shapes {

using row = std::vector<cell_value>;

struct sheet_pair {
  std::vector<row> l, r;
};

struct shape {
  const char* name;
  int rows, cols;
};

inline const shape shapes[] = {
    {"unmatched", 20000, 20},
    {"replaced", 100000, 20},
    {"wide", 20000, 200},
};

inline cell_value make_value(std::mt19937_64& rng, int id, int c) {
  static const char* const words[] = {"alpha",   "bravo",  "charlie", "delta",    "echo",
                                      "foxtrot", "golf",   "hotel",   "india",    "juliett",
                                      "kilo",    "lima",   "mike",    "november", "東京",
                                      "大阪",    "名古屋", "札幌",    "福岡",     "仙台"};
  std::uniform_int_distribution<int> pick(0, 19);
  switch (c % 6) {
    case 0:
      return std::string(words[pick(rng)]) + "-" + std::to_string(id % 997);
    case 1:
      return std::int64_t{static_cast<std::int64_t>(rng() % 100000)};
    case 2:
      // never a whole number, which would read back from a workbook as an integer
      return static_cast<double>(rng() % 10000) + static_cast<double>(1 + rng() % 99) / 100.0;
    case 3:
      // a time of day at midnight, as a date cell reads back from a workbook
      return make_date_time(2000 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 12),
                            1 + static_cast<int>(rng() % 28));
    case 4:
      return std::string(words[pick(rng)]) + " " + words[pick(rng)];
    default:
      return (rng() % 2) == 0;
  }
}

inline row make_row(std::mt19937_64& rng, int id, int cols) {
  row r;
  r.push_back(std::string("ID") + std::to_string(100000 + id));
  for (int c = 1; c < cols; ++c) r.push_back(make_value(rng, id, c));
  return r;
}

inline row header(int cols) {
  row h;
  for (int c = 1; c <= cols; ++c) h.push_back("column " + std::to_string(c));
  return h;
}

inline sheet_pair generate(const shape& s) {
  std::mt19937_64 rng(20240531);
  sheet_pair out;
  out.l.push_back(header(s.cols));
  out.r.push_back(header(s.cols));
  for (int i = 0; i < s.rows; ++i) out.l.push_back(make_row(rng, i, s.cols));
  const std::string_view name = s.name;
  if (name == "unmatched") {
    for (int i = 0; i < s.rows; ++i) out.r.push_back(make_row(rng, s.rows + i, s.cols));
    return out;
  }
  std::uniform_int_distribution<int> per_mille(0, 999), column(1, s.cols - 1);
  int next_id = s.rows;
  for (std::size_t k = 1; k < out.l.size(); ++k) {
    const int roll = per_mille(rng);
    if (name == "replaced") {
      out.r.push_back(roll < 10 ? make_row(rng, next_id++, s.cols) : out.l[k]);
      continue;
    }
    if (roll < 5) continue;  // deleted
    out.r.push_back(out.l[k]);
    if (roll < 15) {  // edited: one cell gets a new value of its kind
      const int c = column(rng);
      out.r.back()[c] = make_value(rng, -1 - c, c);
    }
    if (roll >= 995) out.r.push_back(make_row(rng, next_id++, s.cols));  // inserted
  }
  return out;
}

// Row keys as the detail sheet builds them: the cells' texts joined, an empty cell a space.
inline std::vector<std::string> keys_of(const std::vector<row>& rows) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const row& r : rows) {
    std::string key;
    for (const cell_value& v : r) {
      if (is_empty(v))
        key += ' ';
      else if (const auto* text = std::get_if<cell_text>(&v))
        key += text->view();
      else
        key += value_text(v);
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace rowlark::walk_shapes
