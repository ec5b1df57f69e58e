// What the Windows sources of this layer share: the Windows headers, UTF-8 and UTF-16, paths in
// the form the API takes, handles that close themselves, and errors as std::error_code.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace rowlark::os::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The path as the API takes it: as given, or, when its full form is too long for the old limit
// of 260 characters (248 for a folder), that full form behind "\\?\" ("\\?\UNC\" for a share),
// which every Windows takes whatever its long-path setting.
std::wstring api_path(const std::filesystem::path& path);

// Whether the path names a device rather than a file: a "\\.\" or "\\?\GLOBALROOT" path, or a
// last part that is one of the reserved DOS names (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to
// LPT9, CONIN$, CONOUT$) in any letter case, with or without an extension, trailing spaces or a
// folder before it. Such a path is told as a device without being opened (COM1 may never
// answer).
bool names_device(const std::filesystem::path& path);

// GetLastError() as an error code; a sharing or lock violation is file_error::in_use.
std::error_code last_error();
std::error_code error_of(DWORD code);

class handle {
 public:
  handle() = default;
  explicit handle(HANDLE h) : h_(h) {}
  ~handle() { reset(); }
  handle(handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  handle& operator=(handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;

  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void reset() {
    if (*this) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Sharing that lets every other opener read, write, rename and delete.
inline constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` for `access` only to look at it (a folder too), following its links or not.
handle open_to_look(const std::filesystem::path& path, DWORD access, bool follow_link);

// Puts back the console settings prepare_console() changed (console.cpp), for a program that
// ends without running its exit handlers.
void restore_console() noexcept;

// A HANDLE kept in an integer, as the interfaces of this layer hold it.
inline HANDLE as_handle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
inline std::intptr_t as_integer(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}

}  // namespace rowlark::os::win32
