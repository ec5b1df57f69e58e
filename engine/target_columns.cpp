/*
 * Turns a target-column text such as "A:C/B" into the columns its two halves select.
 * select_columns splits at the slash and has parse_column_spec read each half: whitespace beside
 * separators goes first, then the items between commas mark their columns in a bitmap, which is
 * read out in ascending order. A bad character makes col_letter_to_number throw, and
 * select_columns turns that into a selection of every column plus an error text.
 */
#include "engine/target_columns.h"

#include <algorithm>
#include <climits>

#include "engine/text/utf8.h"
#include "engine/value_text.h"
#include "ucd/case_mapping.h"

namespace rowlark {

namespace {

// Column numbers are kept no larger than one past XFD: no sheet has a column beyond XFD, so all
// of them match nothing alike, and a range such as "A:ZZZZZZ" stays small.
constexpr long past_last_column = 16384 + 1;

// The text without the whitespace runs that touch `sep` on either side.
std::string strip_around(std::string_view text, char sep) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size()) {
      std::size_t k = end;
      if (!is_whitespace(next_code_point(text, k))) break;
      end = k;
    }
    if (end == i) {
      next_code_point(text, end);
      out.append(text.substr(i, end - i));
    } else if ((i == 0 || text[i - 1] != sep) && (end == text.size() || text[end] != sep)) {
      // A run stays when it touches no separator: "A , B" becomes "A,B", but "A B" keeps its space
      // and is refused later as a bad column.
      out.append(text.substr(i, end - i));
    }
    i = end;
  }
  return out;
}

long clamped(long column) {
  return column < past_last_column ? column : past_last_column;
}

void add_item(std::string_view item, std::vector<bool>& marked) {
  const std::size_t colon = item.find(':');
  if (colon == std::string_view::npos) {
    marked[clamped(col_letter_to_number(item))] = true;
    return;
  }
  // An empty side reads as column 0. Clamping keeps both ends inside `marked`, and the swap lets
  // "C:A" select 1 to 3.
  long lo = clamped(col_letter_to_number(item.substr(0, colon)));
  long hi = clamped(col_letter_to_number(item.substr(colon + 1)));
  if (lo > hi) std::swap(lo, hi);
  for (long c = lo; c <= hi; ++c) marked[c] = true;
}

}  // namespace

bool column_set::contains(long column) const {
  return all || std::binary_search(columns.begin(), columns.end(), column);
}

column_selection select_columns(const std::string& target_columns) {
  column_selection s;
  s.label = "target_columns=\"" + target_columns + "\"";
  auto [match, difference] = split_by_slash(target_columns);
  try {
    s.match = {match.empty(), parse_column_spec(match)};
    s.difference = {difference.empty(), parse_column_spec(difference)};
  } catch (const column_spec_error& e) {
    s.parsed = false;
    s.error = e.what();
    // The match half may already be filled when the difference half throws, so both are reset.
    s.match = s.difference = column_set{};
  }
  return s;
}

// Splits at the first slash only; a second one stays in the right half, where it is refused as a
// column letter.
std::pair<std::string, std::string> split_by_slash(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

std::vector<long> parse_column_spec(std::string_view spec) {
  const std::string text = strip_around(strip_around(spec, ','), ':');
  std::vector<bool> marked(past_last_column + 1);
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    // Empty items are skipped, so ",,A" gives column 1 alone.
    if (comma > start) add_item(std::string_view(text).substr(start, comma - start), marked);
    start = comma + 1;
  }
  std::vector<long> columns;
  for (long c = 0; c <= past_last_column; ++c)
    if (marked[c]) columns.push_back(c);
  return columns;
}

// Letters past what a long holds saturate; every character is still checked.
long col_letter_to_number(std::string_view col) {
  long number = 0;
  for (char32_t c : to_upper(to_u32(col))) {
    if (c < 'A' || c > 'Z') throw column_spec_error("不正な列指定: " + std::string(col));
    const long place = c - 'A' + 1;
    // Base 26 with digits 1 to 26: "AA" is 1 * 26 + 1 = 27. Dividing first detects the overflow
    // before it can happen.
    number = number > (LONG_MAX - place) / 26 ? LONG_MAX : number * 26 + place;
  }
  return number;
}

}  // namespace rowlark
