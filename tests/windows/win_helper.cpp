// What the Windows tests do to rowlark-cli.exe that a shell cannot: hold a file open as Excel
// holds a workbook it shows, and press Ctrl+C in the console of a run while it saves.
//
//   win_helper hold FILE
//       opens FILE for reading, shared for reading only, says "held" on stdout and keeps it open
//       until stdin ends
//   win_helper ctrl-c FOLDER COMMAND-LINE
//       starts COMMAND-LINE in a console of its own, sends it Ctrl+C as soon as a file named
//       "*.tmp*" shows in FOLDER (the save's temporary file), and says "exit=0x........" with
//       the run's exit status; "no save" when the run ended before any showed
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void say(HANDLE out, const std::string& text) {
  DWORD put = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

int hold(const wchar_t* file) {
  HANDLE h = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    say(GetStdHandle(STD_OUTPUT_HANDLE), "cannot open: " + std::to_string(GetLastError()) + "\n");
    return 1;
  }
  say(GetStdHandle(STD_OUTPUT_HANDLE), "held\n");
  char c;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got > 0) {
  }
  CloseHandle(h);
  return 0;
}

bool holds_temporary(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*.tmp*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

int ctrl_c(const std::wstring& folder, std::wstring command) {
  // The run shares a new console with this program, so that Ctrl+C reaches it and nothing else
  // (GenerateConsoleCtrlEvent sends to the console's processes); its output goes where ours does.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  AllocConsole();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(err, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                      &pi)) {
    say(out, "cannot start: " + std::to_string(GetLastError()) + "\n");
    return 1;
  }
  // Ignored here only after the start: a child inherits the setting.
  SetConsoleCtrlHandler(nullptr, TRUE);
  bool saving = false;
  while (!(saving = holds_temporary(folder)) &&
         WaitForSingleObject(pi.hProcess, 1) == WAIT_TIMEOUT) {
  }
  if (saving) GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  char text[32];
  std::snprintf(text, sizeof text, "exit=0x%08lx\n", static_cast<unsigned long>(status));
  say(out, saving ? std::string(text) : "no save\n" + std::string(text));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"hold" && argc == 3) return hold(argv[2]);
  if (mode == L"ctrl-c" && argc == 4) return ctrl_c(argv[2], argv[3]);
  say(GetStdHandle(STD_ERROR_HANDLE), "usage: win_helper hold FILE | ctrl-c FOLDER COMMAND-LINE\n");
  return 2;
}
