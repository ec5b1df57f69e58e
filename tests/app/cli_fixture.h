// rowlark-cli as a user runs it: the real executable in a scratch folder of its own, with its log
// there too, on small workbooks the tests write.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "xlsx/model/workbook.h"
#include "xlsx/read/reader.h"
#include "xlsx/write/writer.h"

namespace rowlark::testing {

namespace fs = std::filesystem;

#ifdef _WIN32
inline const fs::path cli = fs::path(ROWLARK_BINARY_DIR) / "bin" / "rowlark-cli.exe";
#else
inline const fs::path cli = fs::path(ROWLARK_BINARY_DIR) / "bin" / "rowlark-cli";
#endif

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The stock list of L and R: at 0.50, R edits "banana" (a similar pair), adds "fig" (right
// only) and drops "damson" (left only); the heading, "apple" and "cherry" are identical.
inline const sheet_rows stock_left = {{"id", "name", "qty"},
                                      {"1", "apple", "10"},
                                      {"2", "banana", "20"},
                                      {"3", "cherry", "30"},
                                      {"4", "damson plum", "40"}};
inline const sheet_rows stock_right = {{"id", "name", "qty"},
                                       {"1", "apple", "10"},
                                       {"2", "banana", "25"},
                                       {"9", "fig", "1"},
                                       {"3", "cherry", "30"}};

#ifndef _WIN32
// bench/tools/gen_workbooks's pair of this size, made once for every test program that asks: the
// generator always gives the same files.
inline fs::path generated_pair(int rows, int cols) {
  const fs::path dir = fs::path(ROWLARK_BINARY_DIR) / "test-scratch" /
                       ("generated-" + std::to_string(rows) + "x" + std::to_string(cols));
  if (fs::exists(dir / "R.xlsx")) return dir;
  // Made beside and renamed, so that test programs running at once never see half a pair.
  const fs::path making = dir.string() + ".making-" + std::to_string(::getpid());
  fs::create_directories(making);
  const fs::path gen = fs::path(ROWLARK_BINARY_DIR) / "bin" / "gen_workbooks";
  std::string out;
  EXPECT_EQ(run_command(shell_quoted(gen.string()) + " " + std::to_string(rows) + " " +
                            std::to_string(cols) + " " + shell_quoted(making.string()),
                        out),
            0)
      << out;
  std::error_code ec;
  fs::rename(making, dir, ec);
  if (ec) fs::remove_all(making);  // another program was first
  return dir;
}

#endif

struct cli_result {
  int status = -1;  // the exit status, -1 when the tool did not exit
  std::string out, err;
};

#ifdef _WIN32
inline std::wstring widened(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  out.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                          static_cast<int>(utf8.size()), out.data(),
                                                          static_cast<int>(out.size()))));
  return out;
}

// An argument as CommandLineToArgvW, and so rowlark-cli.exe, splits it back out.
inline std::wstring windows_quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, L'\\');
  return out + L"\"";
}

// Runs `program` in `dir` with TMP (where the log goes) set to `temp`, its input NUL and its
// output into the two files: its exit status, -1 when it could not start.
inline int run_windows_program(const fs::path& program, const std::vector<std::string>& args,
                               const fs::path& dir, const fs::path& temp, const fs::path& out,
                               const fs::path& err) {
  std::wstring line = windows_quoted(program.native());
  for (const std::string& a : args) line += L" " + windows_quoted(widened(a));
  std::wstring env = L"TMP=" + temp.native() + L'\0';
  wchar_t* inherited = GetEnvironmentStringsW();
  for (const wchar_t* e = inherited; *e; e += std::wcslen(e) + 1)
    if (std::wstring_view(e).substr(0, 4) != L"TMP=") env += std::wstring(e) + L'\0';
  FreeEnvironmentStringsW(inherited);
  env += L'\0';
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto open = [&](const wchar_t* name, DWORD access, DWORD how) {
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, how,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = open(L"NUL", GENERIC_READ, OPEN_EXISTING);
  si.hStdOutput = open(out.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  si.hStdError = open(err.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION pi{};
  DWORD status = static_cast<DWORD>(-1);
  if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT, env.data(), dir.c_str(), &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return static_cast<int>(status);
}
#else
// In a child about to run the tool: the stop signals at their defaults and none blocked, as
// an interactive shell starts a program, whatever the test runner was started with (a
// background job of a script ignores SIGINT, and the tool keeps a signal ignored).
inline void as_a_shell_starts_it() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Waits for a child that start() began; its exit status, or 1000 + the signal that ended it.
inline int wait_for(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}
#endif

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(cli)) << "build rowlark-cli first: " << cli;
    dir = scratch_dir();
    tmp = dir / "tmp";
    fs::create_directories(tmp);
    left = (dir / "L.xlsx").string();
    right = (dir / "R.xlsx").string();
    write_book(left, {{"Stock", stock_left}, {"Notes", {{"only in L"}}}});
    write_book(right, {{"Drafts", {{"only in R"}}}, {"Stock", stock_right}});
  }

  // Runs the tool in `dir` with its log in `tmp`.
  cli_result run(const std::vector<std::string>& args) const {
    cli_result r;
    const fs::path err = tmp / "stderr.txt";
#ifdef _WIN32
    const fs::path out = tmp / "stdout.txt";
    r.status = run_windows_program(cli, args, dir, tmp, out, err);
    r.out = slurp(out);
#else
    std::string cmd = "(cd " + shell_quoted(dir.string()) +
                      " && TMPDIR=" + shell_quoted(tmp.string()) + " " + shell_quoted(cli.string());
    for (const auto& a : args) cmd += " " + shell_quoted(a);
    r.status = run_command(cmd + " 2>" + shell_quoted(err.string()) + ")", r.out);
#endif
    r.err = slurp(err);
    return r;
  }

#ifndef _WIN32
  // Starts the tool in `dir` without waiting, its output into files under `tmp`, its address
  // space limited to `address_space` bytes when not 0. Everything the child needs is made before
  // the fork: the writer's threads may hold the allocator's locks.
  pid_t start(const std::vector<std::string>& args, const std::string& name,
              rlim_t address_space = 0) const {
    std::vector<std::string> argv = {cli.string()}, env = {"TMPDIR=" + tmp.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    for (char** e = environ; *e; ++e)
      if (!std::string(*e).starts_with("TMPDIR=")) env.emplace_back(*e);
    std::vector<char*> raw_argv, raw_env;
    for (std::string& a : argv) raw_argv.push_back(a.data());
    for (std::string& e : env) raw_env.push_back(e.data());
    raw_argv.push_back(nullptr);
    raw_env.push_back(nullptr);
    const std::string out = (tmp / (name + ".out")).string(),
                      err = (tmp / (name + ".err")).string();
    pid_t pid = fork();
    if (pid != 0) return pid;
    as_a_shell_starts_it();
    const rlimit limit{address_space, address_space};
    if (address_space != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) _exit(122);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(dir.c_str()) != 0 || o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
      _exit(120);
    ::execve(raw_argv[0], raw_argv.data(), raw_env.data());
    _exit(121);
  }
#endif

  // The messages of the log, without the time and the source line.
  std::vector<std::string> log_messages() const {
    std::ifstream in(tmp / "rowlark.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line.substr(line.find(", ", line.find(", ") + 2) + 2));
    return out;
  }

  // The .xlsx files in `dir` other than L and R, and any file a save left beside them.
  std::vector<std::string> made_files() const {
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (e.is_regular_file() && name != "L.xlsx" && name != "R.xlsx") made.push_back(name);
    }
    std::sort(made.begin(), made.end());
    return made;
  }

  fs::path dir, tmp;
  std::string left, right;
};

// Rows of column F that hold "x" on a detail sheet.
inline int flagged_rows(const worksheet& ws) {
  int n = 0;
  for (const row_data& row : ws.rows())
    if (ws.value(row.number, 6) == cell_value(std::string("x"))) ++n;
  return n;
}

}  // namespace rowlark::testing
