/*
 * Writes UTF-8 text to a console as UTF-16 and to anything else as bytes. prepare_console()
 * changes the console's settings once and notes in `saved` what it changed; put_back() undoes just
 * that, at exit or through restore_console(). ansi_terminal() reads `saved` too, so it answers
 * false until prepare_console() has run.
 */
#include "os/console.h"

#include <cstdlib>
#include <mutex>

#include "os/win32/win32.h"

namespace rowlark::os {

using namespace win32;

namespace {

// What prepare_console() changed, for putting it back: the console's settings outlive the
// program and would be left to the shell that started it.
struct console_state {
  // 0 while the code page is unchanged, so put_back() leaves it alone.
  UINT output_code_page = 0;
  DWORD mode[2] = {};
  bool mode_changed[2] = {};
  bool ansi[2] = {};
};

console_state saved;

HANDLE handle_of(stream s) {
  return GetStdHandle(s == stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::size_t index_of(stream s) {
  return s == stream::out ? 0 : 1;
}

void put_back() noexcept {
  if (saved.output_code_page != 0) SetConsoleOutputCP(saved.output_code_page);
  for (stream s : {stream::out, stream::err})
    if (saved.mode_changed[index_of(s)]) SetConsoleMode(handle_of(s), saved.mode[index_of(s)]);
}

std::error_code write_console(HANDLE h, std::string_view text) {
  std::wstring wide = widen(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    // Pieces the console takes at once, never between the two halves of a surrogate pair.
    std::size_t n = std::min<std::size_t>(rest.size(), 8192);
    // With a high surrogate as unit 8192 of a longer text, this piece ends after 8191 units and
    // the pair opens the next one.
    if (n < rest.size() && rest[n - 1] >= 0xD800 && rest[n - 1] <= 0xDBFF) --n;
    DWORD put = 0;
    if (!WriteConsoleW(h, rest.data(), static_cast<DWORD>(n), &put, nullptr)) return last_error();
    if (put == 0) return error_of(ERROR_WRITE_FAULT);
    rest.remove_prefix(put);
  }
  return {};
}

std::error_code write_bytes(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    DWORD put = 0;
    // WriteFile counts in a DWORD, so a larger size_t must be cut down first; pieces end at 1 GiB.
    DWORD n = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!WriteFile(h, text.data(), n, &put, nullptr)) return last_error();
    if (put == 0) return error_of(ERROR_DISK_FULL);
    text.remove_prefix(put);
  }
  return {};
}

}  // namespace

void win32::restore_console() noexcept {
  put_back();
}

void prepare_console() {
  static std::once_flag once;
  std::call_once(once, [] {
    const UINT cp = GetConsoleOutputCP();
    if (cp != 0 && cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) saved.output_code_page = cp;
    for (stream s : {stream::out, stream::err}) {
      const std::size_t i = index_of(s);
      DWORD mode = 0;
      // Fails for a file or a pipe, whose `ansi` entry then stays false.
      if (!GetConsoleMode(handle_of(s), &mode)) continue;
      saved.ansi[i] = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
      // When both streams lead to one console, the second finds the mode already switched on by
      // the first. Saving it here would make put_back() end on the changed mode instead of the
      // original.
      if (saved.ansi[i]) continue;
      const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
      if (!SetConsoleMode(handle_of(s), wanted)) continue;  // a console older than Windows 10
      saved.mode[i] = mode;
      saved.mode_changed[i] = saved.ansi[i] = true;
    }
    std::atexit(put_back);
  });
}

bool ansi_terminal(stream s) {
  DWORD mode = 0;
  return GetConsoleMode(handle_of(s), &mode) && saved.ansi[index_of(s)];
}

std::error_code write_text(stream s, std::string_view text) {
  HANDLE h = handle_of(s);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return error_of(ERROR_INVALID_HANDLE);
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) ? write_console(h, text) : write_bytes(h, text);
}

}  // namespace rowlark::os
