// The pair list behind Add and Del, shown as display lines in the pair-list drop-down.
#include <cstdio>

#include "engine/constants.h"
#include "engine/threshold.h"
#include "gui/display_width.h"
#include "gui/main_window.h"
#include "gui/status_texts.h"

namespace rowlark {

std::string display_line(int key, const sheet_pair& pair) {
  char head[16];
  std::snprintf(head, sizeof head, "[%02d]::", key);
  return head + shrink_text(pair.left_sheet, 18) + "::" + shrink_text(pair.right_sheet, 18) +
         "::" + pair.threshold.text() + "::" + shrink_text(pair.target_columns, 4);
}

// The texts are stored as they are: the target columns are parsed, and logged when they do not
// parse, only when the run reaches the pair.
void main_window::on_add_pair() {
  std::string left = ui_.left_sheets->text(), right = ui_.right_sheets->text();
  auto threshold = similarity_threshold::parse(ui_.threshold->text());
  if (left.empty() || right.empty() || !threshold) return say(status::choose_both_sheets());
  if (pairs_.size() >= static_cast<std::size_t>(max_pairs))
    return say(status::pair_limit_reached());
  // The pairs name sheets of these two files, so the files stay as they are while pairs exist.
  ui_.browse_left->set_state(tk::state::disabled);
  ui_.browse_right->set_state(tk::state::disabled);
  pairs_.push_back({.left_sheet = left,
                    .right_sheet = right,
                    .threshold = *threshold,
                    .target_columns = ui_.target_columns->text()});
  show_pairs();
  say(status::pairs_listed(pairs_.size()));
}

void main_window::on_delete_pair() {
  int chosen = ui_.pair_list->current();
  if (chosen >= 0 && static_cast<std::size_t>(chosen) < pairs_.size()) {
    pairs_.erase(pairs_.begin() + chosen);
    say(status::pairs_listed(pairs_.size()));
  }
  if (pairs_.empty()) {
    ui_.browse_left->set_state(tk::state::normal);
    ui_.browse_right->set_state(tk::state::normal);
  }
  show_pairs();
}

// After any change the selection returns to the first pair.
void main_window::show_pairs() {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < pairs_.size(); ++k)
    lines.push_back(display_line(static_cast<int>(k), pairs_[k]));
  ui_.pair_list->set_values(lines);
  if (lines.empty())
    ui_.pair_list->set_text("");
  else
    ui_.pair_list->select(0);
}

}  // namespace rowlark
