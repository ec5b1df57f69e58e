#include "toolkit/win32/win32_controls.h"

#include "toolkit/win32/win32_api.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rowlark::tk::win32 {

namespace {

constexpr int bar_steps = 1000;
constexpr int status_gap = 3;  // between the text, the bar and Cancel, at 96 DPI

HMENU next_id() {
  static UINT_PTR id = 100;
  return reinterpret_cast<HMENU>(++id);
}

HINSTANCE instance() {
  return GetModuleHandleW(nullptr);
}

// The status line's window passes what its children tell it on to the main window.
LRESULT CALLBACK status_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
      return SendMessageW(GetParent(h), msg, w, l);
    default:
      return DefWindowProcW(h, msg, w, l);
  }
}

}  // namespace

const wchar_t* status_class() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = status_proc;
    wc.hInstance = instance();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = L"rowlark_status";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered)
    throw std::runtime_error("cannot register the status line's window class: " +
                             error_text(GetLastError()));
  return L"rowlark_status";
}

HWND create_child(frame& f, HWND parent, const wchar_t* window_class, const std::string& name,
                  DWORD style, DWORD ex_style, const std::wstring& text) {
  HWND h = CreateWindowExW(ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0,
                           0, 10, 10, parent, next_id(), instance(), nullptr);
  if (!h)
    throw std::runtime_error("cannot create the control " + name + ": " +
                             error_text(GetLastError()));
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(f.sizes().font()), FALSE);
  ATOM atom = GlobalAddAtomW(widen(name).c_str());
  SetPropW(h, L"rowlark.name", reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(atom)));
  return h;
}

void part::refont(HFONT font) {
  SendMessageW(top(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

template <class Base>
void basic_control<Base>::move_to(const RECT& r) {
  MoveWindow(hwnd_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// ---- text field

win32_text_field::win32_text_field(frame& f, const std::string& name, int width_chars)
    : basic_control(f, create_child(f, f.hwnd(), L"EDIT", name, WS_TABSTOP | ES_AUTOHSCROLL,
                                    WS_EX_CLIENTEDGE)),
      chars_(width_chars) {}

void win32_text_field::set_state(state s) {
  state_ = s;
  SendMessageW(hwnd_, EM_SETREADONLY, s != state::normal, 0);
  EnableWindow(hwnd_, s != state::disabled);
}

std::string win32_text_field::text() const {
  return narrow(window_text(hwnd_));
}

void win32_text_field::clear() {
  if (state_ == state::normal) SetWindowTextW(hwnd_, L"");
}

void win32_text_field::insert_front(const std::string& text) {
  if (state_ == state::normal) SetWindowTextW(hwnd_, (widen(text) + window_text(hwnd_)).c_str());
}

// ---- button

win32_button::win32_button(frame& f, HWND parent, const std::string& name, const std::string& text,
                           int width_chars)
    : basic_control(
          f, create_child(f, parent, L"BUTTON", name, WS_TABSTOP | BS_PUSHBUTTON, 0, widen(text))),
      chars_(width_chars) {}

SIZE win32_button::natural_size() const {
  return frame_.sizes().button_size(chars_, window_text(hwnd_));
}

bool win32_button::command(HWND from, WORD code) {
  if (from != hwnd_) return false;
  if (code == BN_CLICKED && click_) click_();
  return true;
}

void win32_button::set_state(state s) {
  state_ = s;
  EnableWindow(hwnd_, s != state::disabled);
}

// ---- drop-down

win32_dropdown::win32_dropdown(frame& f, const std::string& name, int width_chars, int rows_shown)
    : basic_control(f, create_child(f, f.hwnd(), L"COMBOBOX", name,
                                    WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST)),
      chars_(width_chars),
      rows_(rows_shown) {
  state_ = state::readonly;
  SendMessageW(hwnd_, CB_SETMINVISIBLE, static_cast<WPARAM>(rows_), 0);
}

SIZE win32_dropdown::natural_size() const {
  return frame_.sizes().dropdown_size(chars_, hwnd_);
}

// A drop-down list's window height is that of its open list: room for the rows shown.
void win32_dropdown::move_to(const RECT& r) {
  auto item = static_cast<int>(SendMessageW(hwnd_, CB_GETITEMHEIGHT, 0, 0));
  int list = rows_ * item + 2 * GetSystemMetricsForDpi(SM_CYEDGE, frame_.sizes().dpi());
  MoveWindow(hwnd_, r.left, r.top, r.right - r.left, r.bottom - r.top + list, TRUE);
}

bool win32_dropdown::command(HWND from, WORD code) {
  if (from != hwnd_) return false;
  if (code == CBN_SELCHANGE && select_) select_();
  return true;
}

void win32_dropdown::set_state(state s) {
  state_ = s;
  EnableWindow(hwnd_, s != state::disabled);
}

void win32_dropdown::set_values(const std::vector<std::string>& lines) {
  std::string keep = text();
  SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
  lines_ = lines;
  for (const std::string& l : lines_) {
    std::wstring w = widen(l);
    SendMessageW(hwnd_, CB_ADDSTRING, 0, to_lparam(w.c_str()));
  }
  set_text(keep);
}

// The box's own search ignores letter case; the lines are matched exactly here.
void win32_dropdown::set_text(const std::string& text) {
  auto at = std::find(lines_.begin(), lines_.end(), text);
  WPARAM index =
      at == lines_.end() ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(at - lines_.begin());
  SendMessageW(hwnd_, CB_SETCURSEL, index, 0);
}

std::string win32_dropdown::text() const {
  int i = current();
  return i >= 0 ? lines_[static_cast<std::size_t>(i)] : std::string();
}

void win32_dropdown::select(int position) {
  if (position >= 0 && position < static_cast<int>(lines_.size()))
    SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

int win32_dropdown::current() const {
  auto i = static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0));
  return i >= 0 && i < static_cast<int>(lines_.size()) ? i : -1;
}

// ---- status line

win32_status_line::win32_status_line(frame& f, const std::string& name,
                                     const std::string& cancel_name, const std::string& cancel_text)
    : basic_control(f, create_child(f, f.hwnd(), status_class(), name, 0, WS_EX_CONTROLPARENT)),
      text_box_(create_child(f, hwnd_, L"EDIT", name + "_text", ES_READONLY | ES_AUTOHSCROLL)),
      link_box_(create_child(f, hwnd_, WC_LINK, name + "_link", WS_TABSTOP)),
      bar_(create_child(f, hwnd_, PROGRESS_CLASSW, name + "_bar", 0)),
      cancel_(std::make_unique<win32_button>(f, hwnd_, cancel_name, cancel_text, 0)) {
  SendMessageW(bar_, PBM_SETRANGE32, 0, bar_steps);
  ShowWindow(link_box_, SW_HIDE);
  ShowWindow(bar_, SW_HIDE);
  ShowWindow(cancel_->top(), SW_HIDE);
}

SIZE win32_status_line::natural_size() const {
  const metrics& m = frame_.sizes();
  SIZE button = cancel_->natural_size(), edit = m.edit_size(1);
  return {0, std::max(button.cy, edit.cy)};
}

void win32_status_line::move_to(const RECT& r) {
  basic_control::move_to(r);
  arrange();
}

// The text takes what the bar and Cancel leave; a link follows the text, which gives way to it.
void win32_status_line::arrange() {
  const metrics& m = frame_.sizes();
  RECT all{};
  GetClientRect(hwnd_, &all);
  int gap = m.px(status_gap), height = all.bottom;
  int right = all.right;
  if (busy_) {
    SIZE cancel = cancel_->natural_size();
    right -= cancel.cx;
    cancel_->move_to(
        {right, (height - cancel.cy) / 2, right + cancel.cx, (height - cancel.cy) / 2 + cancel.cy});
    right -= gap + m.bar_width();
    int bar_height = m.edit_size(1).cy - m.px(6);
    MoveWindow(bar_, right, (height - bar_height) / 2, m.bar_width(), bar_height, TRUE);
    right -= gap;
  }
  int line = m.edit_size(1).cy - m.px(4);
  int top = (height - line) / 2;
  int link_width = link_.empty() ? 0 : std::min(m.text_width(widen(link_)) + m.px(4), right);
  int text_room = right - link_width;
  int text_width =
      link_.empty() ? text_room : std::min(text_room, m.text_width(widen(text_)) + m.px(6));
  MoveWindow(text_box_, 0, top, std::max(text_width, 0), line, TRUE);
  MoveWindow(link_box_, text_width, top, link_width, line, TRUE);
}

bool win32_status_line::notify(const NMHDR& n) {
  if (n.hwndFrom != link_box_) return false;
  if ((n.code == NM_CLICK || n.code == NM_RETURN) && on_link_) on_link_(target_);
  return true;
}

void win32_status_line::refont(HFONT font) {
  for (HWND h : {text_box_, link_box_})
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  cancel_->refont(font);
}

void win32_status_line::set_state(state s) {
  state_ = s;
  EnableWindow(text_box_, s != state::disabled);
}

void win32_status_line::set_tooltip(const std::string& text) {
  for (HWND h : {hwnd_, text_box_, link_box_}) frame_.set_tip(h, text);
}

void win32_status_line::set_text(const std::string& text) {
  text_ = text;
  link_.clear();
  target_.clear();
  show();
}

void win32_status_line::set_text_with_link(const std::string& text, const std::string& link,
                                           const std::string& target) {
  text_ = text;
  link_ = link;
  target_ = target;
  show();
}

// SysLink reads its text as markup: the link goes between <a> and </a>, and a path holds no "<".
void win32_status_line::show() {
  set_window_text(text_box_, text_);
  set_window_text(link_box_, link_.empty() ? std::string() : "<a>" + link_ + "</a>");
  ShowWindow(link_box_, link_.empty() ? SW_HIDE : SW_SHOWNA);
  arrange();
}

void win32_status_line::show_progress(std::optional<double> fraction) {
  LONG_PTR style = GetWindowLongPtrW(bar_, GWL_STYLE);
  if (fraction) {
    if (style & PBS_MARQUEE) {
      SendMessageW(bar_, PBM_SETMARQUEE, FALSE, 0);
      SetWindowLongPtrW(bar_, GWL_STYLE, style & ~PBS_MARQUEE);
    }
    auto pos = static_cast<WPARAM>(std::lround(std::clamp(*fraction, 0.0, 1.0) * bar_steps));
    SendMessageW(bar_, PBM_SETPOS, pos, 0);
  } else if (!(style & PBS_MARQUEE)) {
    SetWindowLongPtrW(bar_, GWL_STYLE, style | PBS_MARQUEE);
    SendMessageW(bar_, PBM_SETMARQUEE, TRUE, 30);
  }
  if (!busy_) {
    busy_ = true;
    arrange();
    ShowWindow(bar_, SW_SHOWNA);
    ShowWindow(cancel_->top(), SW_SHOWNA);
  }
}

void win32_status_line::hide_progress() {
  if (!busy_) return;
  busy_ = false;
  ShowWindow(bar_, SW_HIDE);
  ShowWindow(cancel_->top(), SW_HIDE);
  arrange();
}

template class basic_control<text_field>;
template class basic_control<button>;
template class basic_control<dropdown>;
template class basic_control<status_line>;

}  // namespace rowlark::tk::win32
