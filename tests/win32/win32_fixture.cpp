#include "tests/win32/win32_fixture.h"

#include <system_error>

namespace rowlark::testing {

namespace fs = std::filesystem;

namespace {

constexpr int file_name_combo = 0x47C;  // cmb13
constexpr int file_name_edit = 0x480;   // edt1
constexpr int type_combo = 0x470;       // cmb1
constexpr int box_text = 0xFFFF;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

dialog_answerer::dialog_answerer() {
  current_ = this;
  timer_ = SetTimer(nullptr, 0, 30, &tick);
}

dialog_answerer::~dialog_answerer() {
  KillTimer(nullptr, timer_);
  current_ = nullptr;
}

void CALLBACK dialog_answerer::tick(HWND, UINT, UINT_PTR, DWORD) {
  if (current_) EnumThreadWindows(GetCurrentThreadId(), &visit, reinterpret_cast<LPARAM>(current_));
}

BOOL CALLBACK dialog_answerer::visit(HWND h, LPARAM self) {
  if (IsWindowVisible(h) && class_of(h) == "#32770" && !GetPropW(h, L"answered"))
    reinterpret_cast<dialog_answerer*>(self)->answer(h);
  return TRUE;
}

void dialog_answerer::answer(HWND dialog) {
  HWND name_box = GetDlgItem(dialog, file_name_combo);
  if (!name_box) name_box = GetDlgItem(dialog, file_name_edit);
  if (name_box) return answer_file(dialog, name_box);
  HWND text = GetDlgItem(dialog, box_text);
  if (!text) return;
  SetPropW(dialog, L"answered", reinterpret_cast<HANDLE>(1));
  box_texts.push_back(text_of(text));
  int agree = GetDlgItem(dialog, IDYES) ? IDYES : IDOK;
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(agree, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, agree)));
}

void dialog_answerer::answer_file(HWND dialog, HWND name_box) {
  SetPropW(dialog, L"answered", reinterpret_cast<HANDLE>(1));
  file_dialog_seen seen;
  std::string title = text_of(dialog);
  seen.save = title.find("Save") != std::string::npos || title.find("save") != std::string::npos;
  seen.initial_name = text_of(name_box);
  if (HWND types = GetDlgItem(dialog, type_combo)) {
    auto n = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      std::wstring item(static_cast<std::size_t>(SendMessageW(types, CB_GETLBTEXTLEN, i, 0)) + 1,
                        L'\0');
      item.resize(static_cast<std::size_t>(
          SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
      seen.filters.push_back(narrow(item));
    }
  }
  file_dialogs.push_back(seen);
  int button = IDCANCEL;
  if (!paths.empty()) {
    SetWindowTextW(name_box, widen(paths.front()).c_str());
    paths.pop_front();
    button = IDOK;
  }
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

fs::path test_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
  std::string out = env("ROWLARK_WIN32_TEST_OUT");
  fs::path dir =
      (out.empty() ? fs::temp_directory_path() / "rowlark_win32_test" : fs::path(out)) / leaf;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

fs::path examples_dir() {
  std::string given = env("ROWLARK_EXAMPLES");
  if (!given.empty()) return given;
  std::string source = ROWLARK_SOURCE_DIR;
  for (char& c : source)
    if (c == '/') c = '\\';
  return fs::path("Z:" + source) / "examples";
}

void win32_test::SetUp() {
  dir_ = test_dir();
  window_ = std::make_unique<main_window>(
      *kit_, [this](const comparison_request& request, table_names& names) {
        return run_ ? run_(request, names) : compare_workbooks(request, names);
      });
  root_ = GetAncestor(find("left_path"), GA_ROOT);
  ShowWindow(root_, SW_SHOWNORMAL);
  SetForegroundWindow(root_);
  spin([&] { return IsWindowVisible(root_) != FALSE; });
}

void win32_test::TearDown() {
  if (!window_) return;  // SetUp failed
  spin([this] { return !window_->job_running(); });
  window_->controls().root->destroy();
  window_.reset();
}

HWND win32_test::find(const std::string& name) const {
  struct search {
    const std::string& name;
    HWND found = nullptr;
  } s{name};
  auto top = [](HWND h, LPARAM l) -> BOOL {
    auto* wanted = reinterpret_cast<search*>(l);
    wchar_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    if (lstrcmpW(cls, L"rowlark_window") != 0) return TRUE;
    EnumChildWindows(
        h,
        +[](HWND c, LPARAM p) -> BOOL {
          auto* inner = reinterpret_cast<search*>(p);
          if (name_of(c) != inner->name) return TRUE;
          inner->found = c;
          return FALSE;
        },
        l);
    return wanted->found ? FALSE : TRUE;
  };
  EnumThreadWindows(GetCurrentThreadId(), top, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

int win32_test::digit() const {
  auto font = reinterpret_cast<HFONT>(SendMessageW(find("left_path"), WM_GETFONT, 0, 0));
  HDC dc = GetDC(root_);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE s{};
  GetTextExtentPoint32W(dc, L"0", 1, &s);
  SelectObject(dc, old);
  ReleaseDC(root_, dc);
  return s.cx;
}

}  // namespace rowlark::testing
