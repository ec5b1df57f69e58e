/*
 * Lists the similarity thresholds and converts them to and from text.
 */
#include "engine/threshold.h"

#include <cstdio>

namespace rowlark {

std::vector<similarity_threshold> threshold_choices() {
  std::vector<similarity_threshold> out;
  for (int i = 2; i <= 20; ++i) out.push_back(similarity_threshold(5 * i));
  return out;
}

std::string similarity_threshold::text() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%02d", hundredths_ / 100, hundredths_ % 100);
  return buf;
}

// Compares with the exact text of each choice, so "0.85" is found but "0.850" and ".85" give none.
std::optional<similarity_threshold> similarity_threshold::parse(std::string_view text) {
  for (const similarity_threshold& t : threshold_choices())
    if (t.text() == text) return t;
  return std::nullopt;
}

}  // namespace rowlark
