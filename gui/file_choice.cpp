// Choosing a side's workbook, by its open dialog or by a drop: the path goes into the side's
// field, the workbook's sheets into its list, and the status line says what came of it.
#include <exception>
#include <optional>

#include "engine/comparison_run.h"
#include "gui/main_window.h"
#include "gui/status_texts.h"
#include "xlsx/model/file_path.h"
#include "xlsx/read/reader.h"

namespace rowlark {

void main_window::on_browse_left() {
  browse(left());
}

void main_window::on_browse_right() {
  browse(right());
}

void main_window::on_drop_left(const tk::dropped& d) {
  drop(left(), d);
}

void main_window::on_drop_right(const tk::dropped& d) {
  drop(right(), d);
}

void main_window::browse(const side& s) {
  std::string path = kit_.open_file_dialog(open_folder(s));
  if (!path.empty()) take_file(s, path);
}

// A drop stands for the open dialog, so it is taken only when that side's Browse could be
// clicked: while pairs name sheets of the chosen files, the files stay.
void main_window::drop(const side& s, const tk::dropped& d) {
  if (d.other || d.files.size() != 1) return say(status::drop_one_file());
  if (s.browse->get_state() == tk::state::disabled) return say(status::file_kept_for_pairs(s.name));
  take_file(s, d.files.front());
}

void main_window::take_file(const side& s, const std::string& path) {
  s.path->set_state(tk::state::normal);
  s.path->clear();
  s.path->insert_front(path);
  s.path->set_state(tk::state::disabled);

  std::vector<std::string> titles;
  std::optional<std::string> failure;
  try {
    auto wb = read_xlsx(path_from_utf8(path));
    for (std::size_t i = 0; i < wb->sheet_count(); ++i) titles.push_back(wb->sheet(i).title());
  } catch (const std::exception& e) {  // whatever the file holds, the window stays up
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (failure) {
    log_unreadable(path, *failure);
    s.sheets->set_values({});
    s.sheets->set_text("");
    return say(status::unreadable(s.name, *failure));
  }
  s.sheets->set_values(titles);
  if (titles.empty())
    s.sheets->set_text("");
  else
    s.sheets->select(0);
  say(status::sheets_found(s.name, titles.size()));
}

}  // namespace rowlark
