/*
 * Asks Windows for the program's UTF-8 arguments, executable path and process id, keeping no
 * state.
 */
#include "os/process.h"

#include "os/win32/win32.h"

#include <shellapi.h>

namespace rowlark::os {

using namespace win32;

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  // Only when the split fails does argv serve, in whatever encoding it came.
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

std::filesystem::path executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A path cut short returns the full buffer size, so the buffer doubles, from 260 up to 33280.
    if (n < buf.size()) return std::filesystem::path(buf.substr(0, n));
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::uint64_t process_id() {
  return GetCurrentProcessId();
}

}  // namespace rowlark::os
