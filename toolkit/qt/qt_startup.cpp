#include "toolkit/qt/qt_startup.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace rowlark::tk {

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Qt takes "--platform" for "-platform", and so on.
bool is_option(const char* arg, const char* name) {
  if (!arg || arg[0] != '-') return false;
  if (arg[1] == '-') ++arg;
  return std::strcmp(arg, name) == 0;
}

const char* option_value(int argc, char** argv, const char* name) {
  const char* value = nullptr;
  for (int i = 1; i + 1 < argc; ++i)
    if (is_option(argv[i], name)) value = argv[i + 1];
  return value;
}

std::vector<std::string> names_in(const std::string& list) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= list.size()) {
    std::size_t end = list.find(';', from);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(from, end - from);
    name = name.substr(0, name.find(':'));
    if (!name.empty()) out.push_back(name);
    from = end + 1;
  }
  return out;
}

bool x11_named(int argc, char** argv) {
  return env("DISPLAY") || option_value(argc, argv, "-display");
}

// Without WAYLAND_DISPLAY a Wayland client tries wayland-0 in the runtime folder.
bool wayland_named() {
  if (env("WAYLAND_DISPLAY")) return true;
  const char* runtime = env("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && std::filesystem::exists(std::filesystem::path(runtime) / "wayland-0", ec);
}

std::string unset(const std::vector<std::string>& variables) {
  std::string out;
  for (const std::string& v : variables) out += (out.empty() ? "" : " and ") + v;
  return out + (variables.size() == 1 ? " is unset" : " are unset");
}

}  // namespace

platform_choice chosen_platform(int argc, char** argv) {
  if (const char* named = option_value(argc, argv, "-platform"))
    return {names_in(named), std::string("-platform ") + named};
  if (const char* named = env("QT_QPA_PLATFORM"))
    return {names_in(named), std::string("QT_QPA_PLATFORM=") + named};
  return {};
}

std::string platform_tried(int argc, char** argv) {
  platform_choice choice = chosen_platform(argc, argv);
  if (!choice.source.empty()) return choice.source;
  std::string out;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = env(variable))
      out += (out.empty() ? "" : ", ") + std::string(variable) + "=" + v;
  return out;
}

std::optional<std::string> display_missing(int argc, char** argv) {
  const bool x11 = x11_named(argc, argv), wayland = wayland_named();
  platform_choice choice = chosen_platform(argc, argv);
  if (choice.names.empty()) {  // Qt's default: Wayland in a Wayland session, else X11
    if (x11 || wayland) return std::nullopt;
    return unset({"DISPLAY", "WAYLAND_DISPLAY"});
  }
  std::vector<std::string> missing;
  auto note = [&](const char* variable) {
    for (const std::string& m : missing)
      if (m == variable) return;
    missing.push_back(variable);
  };
  for (const std::string& name : choice.names) {
    if (name == "xcb") {
      if (x11) return std::nullopt;
      note("DISPLAY");
    } else if (name.rfind("wayland", 0) == 0) {
      if (wayland) return std::nullopt;
      note("WAYLAND_DISPLAY");
    } else {
      return std::nullopt;  // offscreen, eglfs, vnc ...: Qt's to tell
    }
  }
  return choice.source + " and " + unset(missing);
}

namespace {

struct held_message {
  QtMsgType type;
  std::string category;
  QString text;
};

struct startup_state {
  std::string program, tried;
  std::mutex mu;  // a thread Qt starts meanwhile may have something to say too
  std::vector<held_message> held;
  QtMessageHandler previous = nullptr;
};
// Static, so that a message in flight on another thread as the guard ends finds it still there.
startup_state state_of_start;
startup_state* const state = &state_of_start;

// What Qt said of the platform before it gave up: its plugin's words first ("could not connect
// to display :999"), then the plugin loader's; its closing words would only suggest reinstalling.
std::string reason() {
  std::lock_guard lock(state->mu);
  for (bool loader : {false, true})
    for (const held_message& m : state->held)
      if (m.category.rfind("qt.qpa.", 0) == 0 && (m.category == "qt.qpa.plugin") == loader)
        return m.text.toStdString();
  return "no Qt platform plugin could be started";
}

[[noreturn]] void give_up(const QString& fatal) {
  std::string line = state->program + ": ";
  if (fatal.contains("platform plugin")) {
    line += "no display: " + reason();
    if (!state->tried.empty()) line += " (" + state->tried + ")";
  } else {
    line += fatal.section('\n', 0, 0).toStdString();
  }
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(2);
}

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) give_up(text);
  std::lock_guard lock(state->mu);
  state->held.push_back({type, context.category ? context.category : "", text});
}

}  // namespace

startup_messages::startup_messages(std::string program, std::string tried) {
  state->program = std::move(program);
  state->tried = std::move(tried);
  state->previous = qInstallMessageHandler(hold);
}

startup_messages::~startup_messages() {
  qInstallMessageHandler(state->previous);
  std::vector<held_message> held;
  {
    std::lock_guard lock(state->mu);
    held.swap(state->held);
  }
  for (const held_message& m : held) {
    const char* category = m.category.empty() ? nullptr : m.category.c_str();
    qt_message_output(m.type, QMessageLogContext(nullptr, 0, nullptr, category), m.text);
  }
}

}  // namespace rowlark::tk
