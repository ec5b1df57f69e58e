// Where the file dialogs open: beside the workbooks and the report chosen before, for as long as
// the program runs. Nothing of it is kept on disk.
#include <initializer_list>

#include "gui/main_window.h"
#include "xlsx/model/file_path.h"

namespace rowlark {

namespace {

std::string folder_of(const std::string& path) {
  if (path.empty()) return {};
  std::u8string folder = path_from_utf8(path).parent_path().u8string();
  return std::string(folder.begin(), folder.end());
}

}  // namespace

// The two workbooks mostly lie side by side: a side's dialog opens where the other side's is,
// and where its own is while the other has none.
std::string main_window::open_folder(const side& s) const {
  const side other = s.path == ui_.left_path ? right() : left();
  for (const side* from : {&other, &s})
    if (std::string folder = folder_of(from->path->text()); !folder.empty()) return folder;
  return {};
}

// Reports go where the last one went, the first one beside L.
std::string main_window::report_folder(const std::string& left_path) const {
  return folder_of(last_report_.empty() ? left_path : last_report_);
}

}  // namespace rowlark
