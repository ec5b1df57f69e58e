#include "toolkit/win32/win32_dialogs.h"

#include "toolkit/win32/win32_api.h"

#include <commdlg.h>

#include <stdexcept>

namespace rowlark::tk::win32 {

namespace {

// Room for a path of the longest kind (\\?\ and 32,767 characters).
constexpr std::size_t path_room = 32768;

// Nothing of a dialog outlives the program: no recent documents, no current folder changed.
constexpr DWORD common_flags =
    OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR | OFN_DONTADDTORECENT | OFN_PATHMUSTEXIST;

// "Label (pattern)", the pattern, ... and a second NUL at the end.
std::wstring filter_of(const std::vector<file_type>& types) {
  std::wstring f;
  for (const file_type& t : types) {
    f += widen(t.label + " (" + t.pattern + ")");
    f += L'\0';
    f += widen(t.pattern);
    f += L'\0';
  }
  f += L'\0';
  return f;
}

// A folder gone since is no place to open in; the dialog's own choice is.
std::wstring folder_or_none(const std::string& dir) {
  std::wstring w = widen(dir);
  DWORD a = w.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(w.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? w : std::wstring();
}

// The chosen path, or empty when cancelled; a dialog that failed says why.
std::string chosen(BOOL ok, const std::wstring& buffer) {
  if (ok) return narrow(buffer.c_str());
  if (DWORD e = CommDlgExtendedError())
    throw std::runtime_error("the file dialog failed (common dialog error " + std::to_string(e) +
                             ")");
  return {};
}

}  // namespace

std::string open_file(HWND owner, const std::string& initial_dir) {
  std::wstring file(path_room, L'\0');
  std::wstring dir = folder_or_none(initial_dir);
  std::wstring filter = filter_of({{"All files", "*.*"}});
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  ofn.Flags = common_flags | OFN_FILEMUSTEXIST;
  return chosen(GetOpenFileNameW(&ofn), file);
}

std::string save_file(HWND owner, const std::string& default_extension,
                      const std::vector<file_type>& types, const std::string& initial_name,
                      const std::string& initial_dir) {
  std::wstring file = widen(initial_name);
  file.resize(path_room, L'\0');
  std::wstring dir = folder_or_none(initial_dir);
  std::wstring filter = filter_of(types);
  std::wstring extension = widen(default_extension);
  if (!extension.empty() && extension.front() == L'.') extension.erase(0, 1);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = types.empty() ? nullptr : filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  ofn.Flags = common_flags | OFN_OVERWRITEPROMPT;
  return chosen(GetSaveFileNameW(&ofn), file);
}

}  // namespace rowlark::tk::win32
