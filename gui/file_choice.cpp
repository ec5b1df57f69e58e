// Choosing the workbooks, by a side's open dialog, by a drop or on the command line: the path goes
// into the side's field, the workbook's sheets into its list, and the status line says what came
// of it.
#include <exception>
#include <optional>
#include <system_error>

#include "gui/main_window.h"
#include "gui/status_texts.h"
#include "run/comparison_run.h"
#include "xlsx/model/file_path.h"
#include "xlsx/read/reader.h"

namespace rowlark {

namespace {

namespace fs = std::filesystem;

// A Browse and a drop give absolute paths; a command line may not, and its current folder is the
// program's.
std::string absolute_text(const std::string& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path_from_utf8(path), ec);
  if (ec) return path;
  std::u8string text = full.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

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
  if (!path.empty()) say(take_file(s, path).said);
}

// A drop stands for the open dialog, so it is taken only when the Browse it stands for could be
// clicked: while pairs name sheets of the chosen files, the files stay. Two files are L and R in
// the order given, wherever they land, as other tools that compare two files take them.
void main_window::drop(const side& s, const tk::dropped& d) {
  if (d.other || d.files.empty() || d.files.size() > 2) return say(status::drop_refused());
  if (d.files.size() == 1) {
    if (s.browse->get_state() == tk::state::disabled)
      return say(status::file_kept_for_pairs(s.name));
    return say(take_file(s, d.files.front()).said);
  }
  for (const side& each : {left(), right()})
    if (each.browse->get_state() == tk::state::disabled) return say(status::files_kept_for_pairs());
  take_both(d.files[0], d.files[1], 0);
}

void main_window::choose_files(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (paths.size() == 1) return say(take_file(left(), absolute_text(paths[0])).said);
  take_both(absolute_text(paths[0]), absolute_text(paths[1]), paths.size() - 2);
}

// A side that could not be read says so first; the files left out come next.
void main_window::take_both(const std::string& l, const std::string& r, std::size_t left_out) {
  file_taken a = take_file(left(), l), b = take_file(right(), r);
  if (!a.read) return say(a.said);
  if (!b.read) return say(b.said);
  if (left_out > 0) return say(status::files_left_out(left_out));
  say(status::both_sheets_found(a.sheets, b.sheets));
}

// Only the titles are read here, on the user-interface thread: the sheets themselves are the
// run's to read, and a sheet broken inside is reported by it.
main_window::file_taken main_window::take_file(const side& s, const std::string& path) {
  s.path->set_state(tk::state::normal);
  s.path->clear();
  s.path->insert_front(path);
  s.path->set_state(tk::state::disabled);

  std::vector<std::string> titles;
  std::optional<std::string> failure;
  try {
    titles = list_sheet_titles(path_from_utf8(path));
  } catch (const std::exception& e) {  // whatever the file holds, the window stays up
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (failure) {
    log_unreadable(path, *failure);
    s.sheets->set_values({});
    s.sheets->set_text("");
    return {false, 0, status::unreadable(s.name, *failure)};
  }
  s.sheets->set_values(titles);
  if (titles.empty())
    s.sheets->set_text("");
  else
    s.sheets->select(0);
  const std::string found = status::sheets_found(s.name, titles.size());
  return {true, titles.size(), {found, found}};
}

}  // namespace rowlark
