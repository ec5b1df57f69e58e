// Similarity thresholds: the 19 choices 0.10, 0.15, ... 1.00, kept in hundredths so that a
// threshold's text never rounds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rowlark {

class similarity_threshold {
 public:
  // 1.00: only identical rows pair.
  similarity_threshold() = default;
  // One of the choices, as its text ("0.85"); none for any other text.
  static std::optional<similarity_threshold> parse(std::string_view text);

  double value() const { return hundredths_ / 100.0; }
  // "0.85", "1.00".
  std::string text() const;
  // Target columns can only be given for 1.00.
  bool enables_target_columns() const { return hundredths_ == 100; }

  bool operator==(const similarity_threshold&) const = default;

 private:
  explicit similarity_threshold(int hundredths) : hundredths_(hundredths) {}
  friend std::vector<similarity_threshold> threshold_choices();
  int hundredths_ = 100;
};

// 0.05 * i for i = 2 ... 20, in order.
std::vector<similarity_threshold> threshold_choices();

}  // namespace rowlark
