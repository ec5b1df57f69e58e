// The sheet pairs on which the alignment walk at a threshold below 1.00 costs the most, shared by
// the walk benchmark (as row keys) and by the workbook generator (as cells):
//   unmatched  no row of L is identical or similar to a row of R: every step searches to the end
//   replaced   R is L with 1% of its rows replaced by new ones, each a step that searches to the
//              end
//   wide       200 columns, 1% of the rows edited in one cell, 0.5% inserted, 0.5% deleted
//   reversed   R holds L's rows in reverse order (a sheet sorted the other way): past the middle
//              no row has its partner ahead, and the rest of both sides are unmatched
//   long       three texts of 10,000 characters a row (descriptions, comments), 1% of the rows
//              edited in one character, 0.5% inserted, 0.5% deleted; every character of a key
//              is popular in the ratio, so an edit early in a row leaves it unlike its old self
//              and its step searches to the end
//   logs       the same with the third text a pasted log, whose digits, capitals and signs are
//              the keys' rare characters
//   anagrams   five cells a row, each a shuffle of the same 20 letters: every key has the same
//              characters, so their counts reject nothing, and no two rows are similar; at
//              4,000, 10,000 and 20,000 rows, to show how the cost grows
//   alike      every row the same 19 cells and its id, and R's ids other than L's: nothing is
//              identical and each step pairs its first probe as similar
// Rows look like a product list (code, names, quantities, prices, dates, flags), as in
// gen_workbooks, so that unrelated rows share their characters and their layout. Under a header
// row that both sides share. The same shape and size always give the same rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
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
  const char* kind;  // how the rows are made; shapes of one kind differ in size
  int rows, cols;
};

inline const shape shapes[] = {
    {"unmatched", "unmatched", 20000, 20},
    {"replaced", "replaced", 100000, 20},
    {"wide", "edited", 20000, 200},
    {"reversed", "reversed", 100000, 20},
    {"long", "long", 2000, 3},
    {"logs", "logs", 2000, 3},
    {"anagrams4k", "anagrams", 4000, 5},
    {"anagrams10k", "anagrams", 10000, 5},
    {"anagrams", "anagrams", 20000, 5},
    {"alike", "alike", 20000, 20},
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

// A description or a comment: common words, commas and full stops. Every character of a key of
// three such texts occurs in it more than 1% of its length, so all are popular in the ratio of
// two such keys, and the matches of two keys are their common start.
inline std::string prose_text(std::mt19937_64& rng, std::size_t length) {
  static const char* const vocabulary[] = {
      "the",      "of",       "and",     "to",      "in",       "is",       "for",      "on",
      "with",     "as",       "was",     "at",      "by",       "from",     "pump",     "valve",
      "motor",    "sensor",   "reading", "order",   "invoice",  "customer", "shipment", "delayed",
      "returned", "approved", "pending", "checked", "replaced", "station",  "failed",   "restart",
      "manual",   "ticket",   "batch",   "line",    "shift",    "operator", "error",    "warning",
      "timeout",  "supplier", "belt",    "gauge",   "flow",     "power",    "check",    "week",
      "daily",    "yearly",   "key",     "bulk",    "block",    "vent"};
  std::uniform_int_distribution<std::size_t> word(0, std::size(vocabulary) - 1);
  std::string s;
  s.reserve(length + 16);
  while (s.size() < length) {
    const std::uint64_t roll = rng() % 12;
    s += vocabulary[word(rng)];
    s += roll == 0 ? ", " : roll == 1 ? ". " : " ";
  }
  s.resize(length);
  return s;
}

// A pasted log: lines with a time, a code and words, and numbers between, so that digits,
// capitals and signs are rare characters of the key.
inline std::string log_text(std::mt19937_64& rng, std::size_t length) {
  std::string s;
  s.reserve(length + 64);
  while (s.size() < length) {
    const std::uint64_t roll = rng() % 8;
    if (roll == 0) {  // one number at a time: the order of a sum's operands is the compiler's
      s += "\n2024-05-";
      s += std::to_string(10 + rng() % 20);
      s += " 12:";
      s += std::to_string(10 + rng() % 50);
      s += ':';
      s += std::to_string(10 + rng() % 50);
      s += " ERR";
      s += std::to_string(rng() % 1000);
      s += ' ';
    } else if (roll == 1) {
      s += "Tokyo#";
      s += std::to_string(rng() % 100000);
      s += ' ';
    } else {
      s += prose_text(rng, 6 + rng() % 10);
    }
  }
  s.resize(length);
  return s;
}

// A row of three long texts: two of prose, and a third that is prose too or a log.
inline row long_row(std::mt19937_64& rng, bool with_log) {
  row r = {prose_text(rng, 10000), prose_text(rng, 10000)};
  r.push_back(with_log ? log_text(rng, 10000) : prose_text(rng, 10000));
  return r;
}

// A row of five shuffles of the same 20 letters.
inline row anagram_row(std::mt19937_64& rng) {
  row r;
  for (int c = 0; c < 5; ++c) {
    std::string letters = "abcdefghijklmnopqrst";
    std::shuffle(letters.begin(), letters.end(), rng);
    r.push_back(letters);
  }
  return r;
}

// A new value of the cell's kind: one character of a text changed, another value of the
// column's kind otherwise.
inline void edit_cell(std::mt19937_64& rng, row& r, int cols) {
  std::uniform_int_distribution<int> column(cols > 3 ? 1 : 0, cols - 1);
  const int c = column(rng);
  if (auto* text = std::get_if<cell_text>(&r[c]); text && text->view().size() > 1000) {
    std::string s(text->view());
    char& changed = s[rng() % s.size()];
    changed = changed == 'e' ? 'a' : 'e';
    r[c] = s;
    return;
  }
  r[c] = make_value(rng, -1 - c, c);
}

// R made from L as a reviewer's sheets differ: 1% of the rows edited in one cell, 0.5% deleted
// and 0.5% inserted.
template <class Make>
void edited_copy(std::mt19937_64& rng, sheet_pair& out, int cols, Make make) {
  std::uniform_int_distribution<int> per_mille(0, 999);
  const std::size_t rows = out.l.size();
  for (std::size_t k = 1; k < rows; ++k) {
    const int roll = per_mille(rng);
    if (roll < 5) continue;  // deleted
    out.r.push_back(out.l[k]);
    if (roll < 15) edit_cell(rng, out.r.back(), cols);
    if (roll >= 995) out.r.push_back(make());  // inserted
  }
}

inline sheet_pair generate(const shape& s) {
  std::mt19937_64 rng(20240531);
  sheet_pair out;
  out.l.push_back(header(s.cols));
  out.r.push_back(header(s.cols));
  const std::string_view kind = s.kind;
  int next_id = s.rows;
  const auto product = [&] { return make_row(rng, next_id++, s.cols); };
  if (kind == "long" || kind == "logs") {
    const bool with_log = kind == "logs";
    for (int i = 0; i < s.rows; ++i) out.l.push_back(long_row(rng, with_log));
    edited_copy(rng, out, s.cols, [&] { return long_row(rng, with_log); });
    return out;
  }
  if (kind == "anagrams") {
    for (auto* side : {&out.l, &out.r})
      for (int i = 0; i < s.rows; ++i) side->push_back(anagram_row(rng));
    return out;
  }
  if (kind == "alike") {
    const row same = make_row(rng, 0, s.cols);
    for (auto* side : {&out.l, &out.r})
      for (int i = 0; i < s.rows; ++i) {
        side->push_back(same);
        side->back()[0] = std::string("ID") + std::to_string(100000 + next_id++);
      }
    return out;
  }
  for (int i = 0; i < s.rows; ++i) out.l.push_back(make_row(rng, i, s.cols));
  if (kind == "unmatched") {
    for (int i = 0; i < s.rows; ++i) out.r.push_back(product());
  } else if (kind == "reversed") {
    out.r.insert(out.r.end(), out.l.rbegin(), out.l.rend() - 1);
  } else if (kind == "replaced") {
    std::uniform_int_distribution<int> per_mille(0, 999);
    for (std::size_t k = 1; k < out.l.size(); ++k)
      out.r.push_back(per_mille(rng) < 10 ? product() : out.l[k]);
  } else {
    edited_copy(rng, out, s.cols, product);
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
