// How the window program starts: without a display it says so in one line and exits with 2,
// and the files on its command line are chosen while Qt's own options are left to Qt.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "gui/main_window.h"
#include "tests/gui/gui_fixture.h"
#include "toolkit/qt/qt_startup.h"
#include "toolkit/qt/qt_toolkit.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;

const char* const display_variables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                         "XDG_RUNTIME_DIR"};

// The environment without any display variable, and with `more` ("NAME=value").
std::vector<std::string> environment_with(const std::vector<std::string>& more) {
  std::vector<std::string> out = more;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool display = false;
    for (const char* name : display_variables)
      display = display || entry.rfind(std::string(name) + "=", 0) == 0;
    if (!display) out.push_back(entry);
  }
  return out;
}

struct ended {
  bool exited = false;
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs the built window program in `dir` and waits for it, a minute at most.
ended run_program(const fs::path& dir, std::vector<std::string> env) {
  fs::path program = fs::path(ROWLARK_BINARY_DIR) / "bin" / "rowlark";
  fs::path out = dir / "output.txt";
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Only system calls from here: the child of a fork must not take the allocator's locks.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(fd, 1);
    dup2(fd, 2);
    execle(program.c_str(), program.c_str(), static_cast<char*>(nullptr), envp.data());
    _exit(127);
  }
  ended e;
  int status = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      e.output = "still running after a minute";
      return e;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  e.exited = WIFEXITED(status);
  e.status = e.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  e.output = slurp(out);
  return e;
}

TEST(program_start, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWithTwo) {
  fs::path dir = scratch_dir();
  const std::string tmp = "TMPDIR=" + dir.string();
  struct {
    const char* name;
    std::vector<std::string> env;
    const char* reason;  // what the line must name
  } cases[] = {
      {"no display variable", {tmp}, "DISPLAY and WAYLAND_DISPLAY are unset"},
      // Known only once Qt has tried: no server answers on :999.
      {"a display without a server", {tmp, "QT_QPA_PLATFORM=xcb", "DISPLAY=:999"}, ":999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ended e = run_program(dir, environment_with(c.env));
    EXPECT_TRUE(e.exited) << "ended by signal " << e.status << ":\n" << e.output;
    EXPECT_EQ(e.status, 2) << e.output;
    EXPECT_EQ(e.output.rfind("rowlark: no display: ", 0), 0u) << e.output;
    EXPECT_NE(e.output.find(c.reason), std::string::npos) << e.output;
    EXPECT_EQ(std::count(e.output.begin(), e.output.end(), '\n'), 1) << e.output;
    EXPECT_EQ(e.output.find("Reinstalling"), std::string::npos) << e.output;
  }
  for (const std::string& name : folder_entries(dir))
    EXPECT_EQ(name.find("core"), std::string::npos) << name;
}

// Where no display can be known to be missing, the start is left to Qt.
TEST(program_start, ADisplayIsMissingOnlyWhenEveryPlatformQtWillTryNeedsAnUnsetOne) {
  fs::path runtime = scratch_dir();
  std::vector<std::unique_ptr<scoped_env>> kept;
  for (const char* name : display_variables) kept.push_back(std::make_unique<scoped_env>(name, ""));
  struct {
    std::vector<const char*> env;  // NAME=value
    std::vector<const char*> args;
    const char* missing;  // nullptr: not known to be missing
  } cases[] = {
      {{}, {}, "DISPLAY and WAYLAND_DISPLAY are unset"},
      {{"DISPLAY=:0"}, {}, nullptr},
      {{"WAYLAND_DISPLAY=wayland-1"}, {}, nullptr},
      {{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-1"},
       {},
       "QT_QPA_PLATFORM=xcb and DISPLAY is unset"},
      {{"QT_QPA_PLATFORM=wayland;xcb"},
       {},
       "QT_QPA_PLATFORM=wayland;xcb and WAYLAND_DISPLAY and DISPLAY are unset"},
      {{"QT_QPA_PLATFORM=xcb:nograb", "DISPLAY=:0"}, {}, nullptr},
      {{"QT_QPA_PLATFORM=offscreen"}, {}, nullptr},
      {{"QT_QPA_PLATFORM=xcb"}, {"-platform", "offscreen"}, nullptr},
      {{"QT_QPA_PLATFORM=offscreen"}, {"--platform", "xcb"}, "-platform xcb and DISPLAY is unset"},
      {{"QT_QPA_PLATFORM=xcb"}, {"-display", ":0"}, nullptr},
      {{"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=@"}, {}, nullptr},  // its wayland-0 socket
  };
  std::ofstream(runtime / "wayland-0") << "";
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<scoped_env>> set;
    std::string shown;
    for (std::string e : c.env) {
      std::size_t eq = e.find('=');
      std::string value = e.substr(eq + 1) == "@" ? runtime.string() : e.substr(eq + 1);
      set.push_back(std::make_unique<scoped_env>(e.substr(0, eq).c_str(), value));
      shown += e + " ";
    }
    std::vector<char*> argv = {const_cast<char*>("rowlark")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    std::optional<std::string> missing =
        tk::display_missing(static_cast<int>(argv.size() - 1), argv.data());
    EXPECT_EQ(missing, c.missing ? std::optional<std::string>(c.missing) : std::nullopt) << shown;
  }
}

// The one test of this program that makes the application object, as the program does.
TEST(program_start, QtOptionsGoToQtAndTheFilesLeftAreChosenAsIfBrowsed) {
  fs::path dir = scratch_dir();
  scoped_env tmp("TMPDIR", dir.string());
  fs::path left = dir / "left.xlsx", right = dir / "right.xlsx";
  write_book(left, {{"一覧", {}}, {"Sheet2", {}}});
  write_book(right, {{"Sheet1", {}}});
  std::string args[] = {"rowlark", "-platform",   "offscreen",    "-style",
                        "Fusion",  left.string(), right.string(), "/third.xlsx"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size() - 1);

  std::unique_ptr<tk::toolkit> kit = tk::make_qt_toolkit(&argc, argv.data());
  EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
  ASSERT_EQ(argc, 4);
  main_window window(*kit);
  window.choose_files(std::vector<std::string>(argv.data() + 1, argv.data() + argc));

  QWidget* root = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->findChild<QLineEdit*>("left_path")) root = top;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->findChild<QLineEdit*>("left_path")->text().toStdString(), left.string());
  EXPECT_EQ(root->findChild<QLineEdit*>("right_path")->text().toStdString(), right.string());
  EXPECT_FALSE(root->findChild<QLineEdit*>("left_path")->isEnabled());
  EXPECT_EQ(root->findChild<QComboBox*>("left_sheets")->count(), 2);
  EXPECT_EQ(root->findChild<QComboBox*>("left_sheets")->currentText(), "一覧");
  EXPECT_EQ(root->findChild<QComboBox*>("right_sheets")->currentText(), "Sheet1");
  EXPECT_EQ(root->findChild<QLabel*>("status_text")->text(),
            "残りの 1 ファイルは開いていません（L と R は最初の 2 つ）");
  window.controls().root->destroy();
}

}  // namespace
}  // namespace rowlark::testing
