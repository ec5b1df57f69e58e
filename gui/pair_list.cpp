#include "gui/pair_list.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "gui/controls.h"
#include "gui/display_width.h"

namespace rowlark {

std::string display_line(int key, const shdataclass& pair) {
  char head[16];
  std::snprintf(head, sizeof head, "[%02d]::", key);
  return head + shrink_text(pair.sh1, 18) + "::" + shrink_text(pair.sh2, 18) + "::" + pair.thr +
         "::" + shrink_text(pair.col, 4);
}

void on_button_add() {
  shdataclass pair{ui.dp1->text(), ui.dp2->text(), ui.dropdown->text(), ui.entry3->text()};
  if (pair.sh1.empty() || pair.sh2.empty() || pair.thr.empty()) return;
  if (shdata.size() >= static_cast<std::size_t>(max_pairs)) return;
  // The pairs name sheets of these two files, so the files stay as they are while pairs exist.
  ui.button1->set_state(tk::state::disabled);
  ui.button2->set_state(tk::state::disabled);
  shdata[static_cast<int>(shdata.size())] = std::move(pair);
  dp3up();
}

void on_button_del() {
  shdata.erase(ui.dp3->current());
  std::map<int, shdataclass> renumbered;
  for (auto& [key, pair] : shdata) renumbered.emplace(static_cast<int>(renumbered.size()), pair);
  shdata = std::move(renumbered);
  if (shdata.empty()) {
    ui.button1->set_state(tk::state::normal);
    ui.button2->set_state(tk::state::normal);
  }
  dp3up();
}

void dp3up() {
  std::vector<std::string> lines;
  for (const auto& [key, pair] : shdata) lines.push_back(display_line(key, pair));
  ui.dp3->set_values(lines);
  if (lines.empty())
    ui.dp3->set_text("");
  else
    ui.dp3->select(0);
}

}  // namespace rowlark
