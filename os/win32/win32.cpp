#include "os/win32/win32.h"

#include <array>
#include <climits>
#include <cwctype>

#include "os/files.h"

namespace rowlark::os::win32 {

namespace fs = std::filesystem;

namespace {

// The longest full path the API takes without "\\?\": a folder must leave room for an 8.3 name.
constexpr std::size_t short_enough = MAX_PATH - 12;

bool starts_with_ci(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::towupper(text[i]) != std::towupper(prefix[i])) return false;
  return true;
}

std::wstring full_path(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return {};
  full.resize(n);
  return full;
}

// The last part of a path with what Windows ignores when it matches a reserved name: a drive
// ("C:NUL"), the extension from the first dot, a stream name or a colon, and spaces before them.
std::wstring_view device_stem(std::wstring_view path) {
  std::size_t slash = path.find_last_of(L"\\/");
  std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  if (name.size() >= 2 && name[1] == L':') name.remove_prefix(2);
  name = name.substr(0, std::min(name.find_first_of(L".:"), name.size()));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  return name;
}

bool is_reserved_name(std::wstring_view stem) {
  static constexpr std::array<std::wstring_view, 6> plain = {L"CON", L"PRN",    L"AUX",
                                                             L"NUL", L"CONIN$", L"CONOUT$"};
  for (std::wstring_view name : plain)
    if (stem.size() == name.size() && starts_with_ci(stem, name)) return true;
  // COM0 to COM9 and LPT0 to LPT9, and with the superscript digits 1, 2 and 3.
  if (stem.size() != 4 || !(starts_with_ci(stem, L"COM") || starts_with_ci(stem, L"LPT")))
    return false;
  wchar_t digit = stem[3];
  return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
         digit == L'\u00B3';
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  if (utf8.size() > INT_MAX) return {};
  const int in = static_cast<int>(utf8.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  if (utf16.size() > INT_MAX) return {};
  const int in = static_cast<int>(utf16.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring api_path(const fs::path& path) {
  const std::wstring& given = path.native();
  if (given.empty() || given.starts_with(LR"(\\?\)") || given.starts_with(LR"(\\.\)")) return given;
  if (given.size() < short_enough && path.is_absolute()) return given;
  std::wstring full = full_path(given);
  if (full.size() < short_enough || full.starts_with(LR"(\\.\)") || full.starts_with(LR"(\\?\)"))
    return full.empty() ? given : full;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

bool names_device(const fs::path& path) {
  const std::wstring& p = path.native();
  if (p.starts_with(LR"(\\.\)") || p.starts_with(L"//./") ||
      starts_with_ci(p, LR"(\\?\GLOBALROOT)"))
    return true;
  // Behind "\\?\" a name is taken as it is: a file may be called NUL there.
  if (p.starts_with(LR"(\\?\)")) return false;
  return is_reserved_name(device_stem(p));
}

std::error_code error_of(DWORD code) {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
    return make_error_code(file_error::in_use);
  return {static_cast<int>(code), std::system_category()};
}

std::error_code last_error() {
  return error_of(GetLastError());
}

handle open_to_look(const fs::path& path, DWORD access, bool follow_link) {
  // Backup semantics open folders too; without following, a link is opened itself.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return handle(CreateFileW(api_path(path).c_str(), access, share_all, nullptr, OPEN_EXISTING,
                            flags, nullptr));
}

}  // namespace rowlark::os::win32
