// `cmake --install` of this build into a DESTDIR, as a packager runs it, and the two programs as a
// user starts them from the installed tree. One install serves every test of the program (CTest
// runs it as one test), so the tests only read the tree.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"
#include "xlsx/read/reader.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Width and height from a PNG's IHDR chunk; {0, 0} when the file is no PNG.
std::pair<unsigned, unsigned> png_size(const fs::path& path) {
  std::string head = file_text(path).substr(0, 24);
  if (head.size() < 24 || head.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      head.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto be32 = [&](std::size_t at) {
    unsigned v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(head[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// A program started in the background with a few more environment variables, its output in
// output.txt of its working directory; killed and reaped when the object goes.
class background_program {
 public:
  background_program(const fs::path& program, const fs::path& cwd,
                     const std::vector<std::string>& more_env)
      : env_(more_env) {
    for (char** e = environ; *e; ++e) env_.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string out = (cwd / "output.txt").string();
    pid_ = fork();
    if (pid_ != 0) return;
    // Only system calls from here: the child of a fork must not take the allocator's locks.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(fd, 1);
    dup2(fd, 2);
    execle(program.c_str(), program.c_str(), static_cast<char*>(nullptr), envp.data());
    _exit(127);
  }
  ~background_program() {
    if (!running()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  background_program(const background_program&) = delete;
  background_program& operator=(const background_program&) = delete;

  bool running() {
    if (pid_ > 0 && !ended_) ended_ = waitpid(pid_, nullptr, WNOHANG) != 0;
    return pid_ > 0 && !ended_;
  }
  pid_t pid() const { return pid_; }

 private:
  std::vector<std::string> env_;  // the first of two equal names wins
  pid_t pid_ = -1;
  bool ended_ = false;
};

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Whether the process's main thread is blocked in poll, as an idle event loop waits; a thread
// that runs or waits for anything else is not.
bool waits_in_poll(pid_t pid) {
  std::istringstream call(file_text("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  if (!(call >> number)) return false;  // "running", or the process is gone
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    destdir_ = fs::path(ROWLARK_BINARY_DIR) / "test-scratch" / "install" / "destdir";
    fs::remove_all(destdir_);
    fs::create_directories(destdir_);
    install_status_ = testing::run_command("DESTDIR=" + quoted(destdir_.string()) + " " +
                                               quoted(ROWLARK_CMAKE_COMMAND) + " --install " +
                                               quoted(ROWLARK_BINARY_DIR) + " --prefix /usr",
                                           install_output_);
  }

  void SetUp() override {
    ASSERT_EQ(install_status_, 0) << install_output_;
    dir_ = testing::scratch_dir();
    fs::create_directories(dir_ / "tmp");
  }

  static fs::path usr() { return destdir_ / "usr"; }

  // Runs an installed program in the test's folder, its log in tmp/; returns the exit status.
  int run(const fs::path& program, const std::vector<std::string>& args, std::string& output) {
    std::string cmd = "cd " + quoted(dir_.string()) +
                      " && TMPDIR=" + quoted((dir_ / "tmp").string()) + " " +
                      quoted(program.string());
    for (const auto& a : args) cmd += " " + quoted(a);
    return testing::run_command(cmd, output);
  }

  // The log of the window started in `cwd` from `program`, once the window waits in its event
  // loop (every record of its start is written by then: the icon is chosen before any control
  // exists) and the log holds `expected`. Records are read as they come, never after a fixed
  // time: on a loaded machine the window may take many seconds to get there.
  std::string window_log(const fs::path& program, const fs::path& cwd,
                         const std::string& expected) {
    fs::create_directories(cwd / "tmp");
    background_program window(program, cwd,
                              {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + (cwd / "tmp").string()});
    fs::path log = cwd / "tmp" / "rowlark.log";
    bool idle = wait_for([&] { return !window.running() || waits_in_poll(window.pid()); },
                         std::chrono::seconds(60));
    EXPECT_TRUE(idle && window.running()) << program << " did not come to wait in its event loop:\n"
                                          << file_text(cwd / "output.txt");
    bool logged = wait_for([&] { return file_text(log).find(expected) != std::string::npos; },
                           std::chrono::seconds(30));
    std::string text = file_text(log);
    EXPECT_TRUE(logged) << "the log of " << program << " lacks \"" << expected << "\":\n" << text;
    return text;
  }

  static fs::path destdir_;
  static int install_status_;
  static std::string install_output_;
  fs::path dir_;
};

fs::path Installed::destdir_;
int Installed::install_status_ = -1;
std::string Installed::install_output_;

TEST_F(Installed, TreeHoldsTheProgramsResourcesDesktopEntryIconsAndDocuments) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(destdir_))
    if (!e.is_directory()) files.insert(fs::relative(e.path(), destdir_).string());
  std::set<std::string> expected = {
      "usr/bin/rowlark",
      "usr/bin/rowlark-cli",
      "usr/share/rowlark/icon.ico",
      "usr/share/applications/rowlark.desktop",
      "usr/share/doc/rowlark/README.md",
      "usr/share/doc/rowlark/examples/left.xlsx",
      "usr/share/doc/rowlark/examples/right.xlsx",
  };
  const unsigned sizes[] = {16, 32, 48, 64, 128, 256};
  for (unsigned s : sizes) {
    std::string dir = std::to_string(s) + "x" + std::to_string(s);
    expected.insert("usr/share/icons/hicolor/" + dir + "/apps/rowlark.png");
  }
  EXPECT_EQ(files, expected);

  for (const char* program : {"rowlark", "rowlark-cli"})
    EXPECT_EQ(access((usr() / "bin" / program).c_str(), X_OK), 0) << program;
  for (unsigned s : sizes) {
    std::string dir = std::to_string(s) + "x" + std::to_string(s);
    EXPECT_EQ(png_size(usr() / "share/icons/hicolor" / dir / "apps/rowlark.png"),
              std::make_pair(s, s))
        << dir;
  }
}

TEST_F(Installed, DesktopEntryIsValidAndNamesTheInstalledProgramAndIcon) {
  fs::path entry = usr() / "share/applications/rowlark.desktop";
  std::string output;
  int rc = testing::run_command("desktop-file-validate " + quoted(entry.string()), output);
  ASSERT_NE(rc, 127) << "desktop-file-validate is missing: scripts/install-deps installs it";
  EXPECT_EQ(rc, 0) << output;
  EXPECT_EQ(output, "");  // not even a hint

  std::string text = file_text(entry);
  std::smatch exec, icon;
  ASSERT_TRUE(std::regex_search(text, exec, std::regex(R"(\nExec=([^ \n]+))")));
  ASSERT_TRUE(std::regex_search(text, icon, std::regex(R"(\nIcon=([^\n]+))")));
  EXPECT_TRUE(fs::exists(usr() / "bin" / exec[1].str())) << exec[1];
  // "Open with rowlark" hands over the chosen files, the first as L and the second as R.
  EXPECT_NE(text.find("\nExec=rowlark %F\n"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(usr() / "share/icons/hicolor/48x48/apps" / (icon[1].str() + ".png")))
      << icon[1];
}

TEST_F(Installed, BatchToolTellsTheProjectVersionAndComparesTheInstalledExamples) {
  fs::path cli = usr() / "bin" / "rowlark-cli";
  std::string output;
  EXPECT_EQ(run(cli, {"--version"}, output), 0);
  EXPECT_EQ(output, std::string("rowlark-cli ") + ROWLARK_PROJECT_VERSION + "\n");

  fs::path examples = usr() / "share/doc/rowlark/examples";
  fs::path report = dir_ / "report.xlsx";
  // The examples differ: saved, with rows flagged.
  ASSERT_EQ(run(cli,
                {(examples / "left.xlsx").string(), (examples / "right.xlsx").string(), "-o",
                 report.string()},
                output),
            1)
      << output;
  EXPECT_NE(output.find("\nreport=" + report.string() + "\n"), std::string::npos) << output;
  ASSERT_TRUE(testing::xlsx_valid(report));
  auto book = read_xlsx(report);
  ASSERT_EQ(book->sheet_count(), 3u);
  EXPECT_EQ(book->sheet(2).value(3, 15), cell_value(std::string("在庫")));
  auto* origin = std::get_if<cell_text>(&book->sheet(2).value(1, 18));
  ASSERT_TRUE(origin);
  EXPECT_NE(origin->view().find(std::string("rowlark v.") + ROWLARK_PROJECT_VERSION + ". "),
            std::string::npos)
      << origin->view();
}

TEST_F(Installed, WindowFindsItsIconInTheTreeAndLogsWhenNoneIsThere) {
  // Started from elsewhere: only share/rowlark/ beside bin/ has the icon.
  std::string log = window_log(usr() / "bin" / "rowlark", dir_ / "installed", ", -, --- start\n");
  EXPECT_EQ(log.find("icon could not be used"), std::string::npos) << log;

  // The same program in a tree without share/: the lookup ends in the working directory.
  fs::path bare = dir_ / "bare";
  fs::create_directories(bare / "bin");
  fs::copy_file(usr() / "bin" / "rowlark", bare / "bin" / "rowlark");
  window_log(bare / "bin" / "rowlark", dir_ / "elsewhere",
             ", e, icon could not be used, " + (dir_ / "elsewhere" / "icon.ico").string() + "\n");
}

}  // namespace
}  // namespace rowlark
