/*
 * Creates a top-level window, keeps the controls added to it and routes its messages to them. The
 * message loop in run() passes each message to process_message, from where the system calls proc,
 * which finds the object through the window's user data and hands over to handle(). handle()
 * offers notifications to the parts in turn and sends timers, drops, activation and DPI changes to
 * their own methods. root_ doubles as the sign of life: it turns null when the window is
 * destroyed, by whatever route, which ends run() and turns later calls such as set_title or
 * relayout into no-ops.
 */
#include "toolkit/win32/win32_window.h"

#include "toolkit/win32/win32_api.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <stdexcept>

#include "toolkit/win32/grid_layout.h"
#include "toolkit/win32/win32_loop.h"

namespace rowlark::tk::win32 {

namespace {

constexpr UINT_PTR tick_timer = 1;
// The message's LPARAM carries a posted_drop that belongs to the message until deliver_drop takes
// it over.
constexpr UINT drop_message = WM_APP + 2;
constexpr DWORD fixed_style =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// The bits that set_resizable adds or removes; a new window starts without them.
constexpr DWORD sizing_style = WS_THICKFRAME | WS_MAXIMIZEBOX;
constexpr const wchar_t* window_class = L"rowlark_window";
// is_main_window tests just for the presence of this property, so it must be set on the main
// window and on no control.
constexpr const wchar_t* main_property = L"rowlark.window";

HINSTANCE instance() {
  return GetModuleHandleW(nullptr);
}

// The executable's own icon (resource 1 of the resource script), for the title bar and the task
// bar until set_icon gives another.
void register_class() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The default procedure handles the messages sent while CreateWindowExW runs, when no object
    // is attached yet; the constructor puts proc in its place afterwards.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance();
    wc.hIcon = LoadIconW(instance(), reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(1)));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = window_class;
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered)
    throw std::runtime_error("cannot register the window class: " + error_text(GetLastError()));
}

// What a drop hands over, posted to the window so that the handler runs once the drop is done.
struct posted_drop {
  // Compared with the live parts before use, since the part may be gone by the time the message
  // arrives.
  part* target;
  dropped what;
};

}  // namespace

bool is_main_window(HWND h) {
  return h && GetPropW(h, main_property) != nullptr;
}

win32_window::win32_window() {
  register_class();
  root_ = CreateWindowExW(WS_EX_ACCEPTFILES, window_class, L"", fixed_style, CW_USEDEFAULT,
                          CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance(), nullptr);
  if (!root_) throw std::runtime_error("cannot create the window: " + error_text(GetLastError()));
  SetPropW(root_, main_property, reinterpret_cast<HANDLE>(this));
  // The user data goes in before the procedure, so that proc finds its object from the first
  // message it gets.
  SetWindowLongPtrW(root_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(root_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&proc));
  // The DPI is that of the monitor the window landed on, so the window has to exist first.
  metrics_ = std::make_unique<metrics>(GetDpiForWindow(root_));
  DragAcceptFiles(root_, TRUE);

  // Owned by root_, so the system destroys it along with the window. Without it the window still
  // works and set_tip does nothing.
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, root_, nullptr, instance(), nullptr);
  // A width makes the tip keep the text's line breaks, and wrap within the screen.
  if (tips_)
    SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN) - metrics_->px(40));
}

win32_window::~win32_window() {
  destroy();
}

void win32_window::set_title(const std::string& title) {
  if (root_) set_window_text(root_, title);
}

// The frame's thickness depends on the style, so relayout has to work out the outer size again
// from the new one.
void win32_window::set_resizable(bool resizable) {
  if (!root_) return;
  LONG_PTR style = GetWindowLongPtrW(root_, GWL_STYLE);
  style = resizable ? style | sizing_style : style & ~static_cast<LONG_PTR>(sizing_style);
  SetWindowLongPtrW(root_, GWL_STYLE, style);
  relayout();
}

// Both sizes must load before either is put to use; on failure the window keeps the icons it had
// and the result is false.
bool win32_window::set_icon(const std::string& ico_path) {
  if (!root_) return false;
  std::wstring path = widen(ico_path);
  UINT dpi = metrics_->dpi();
  HICON icons[2] = {};
  const int which[2][2] = {{SM_CXICON, SM_CYICON}, {SM_CXSMICON, SM_CYSMICON}};
  for (int i = 0; i < 2; ++i)
    icons[i] = static_cast<HICON>(
        LoadImageW(nullptr, path.c_str(), IMAGE_ICON, GetSystemMetricsForDpi(which[i][0], dpi),
                   GetSystemMetricsForDpi(which[i][1], dpi), LR_LOADFROMFILE));
  if (!icons[0] || !icons[1]) {
    for (HICON h : icons)
      if (h) DestroyIcon(h);
    return false;
  }
  SendMessageW(root_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons[0]));
  SendMessageW(root_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons[1]));
  // The previous icons are freed only now that the window has been given the new ones; icons_ owns
  // the handles from here on.
  for (int i = 0; i < 2; ++i) {
    if (icons_[i]) DestroyIcon(icons_[i]);
    icons_[i] = icons[i];
  }
  return true;
}

// The reference stays good as parts_ grows, because the vector moves the pointers and not the
// parts; it ends when destroy() clears them.
template <class C>
C& win32_window::keep(std::unique_ptr<C> c) {
  C& ref = *c;
  parts_.push_back(std::move(c));
  return ref;
}

text_field& win32_window::add_text_field(const std::string& name, int width_chars) {
  return keep(std::make_unique<win32_text_field>(*this, name, width_chars));
}

button& win32_window::add_button(const std::string& name, const std::string& text,
                                 int width_chars) {
  return keep(std::make_unique<win32_button>(*this, root_, name, text, width_chars));
}

dropdown& win32_window::add_dropdown(const std::string& name, int width_chars, int rows_shown) {
  return keep(std::make_unique<win32_dropdown>(*this, name, width_chars, rows_shown));
}

status_line& win32_window::add_status_line(const std::string& name, const std::string& cancel_name,
                                           const std::string& cancel_text) {
  return keep(std::make_unique<win32_status_line>(*this, name, cancel_name, cancel_text));
}

void win32_window::start_ticks(std::chrono::milliseconds interval, std::function<void()> tick) {
  if (!root_) return;
  tick_ = std::move(tick);
  // Starting again under the same id replaces the running timer. An interval of 0 or less is
  // raised to 1 before the cast to unsigned.
  SetTimer(root_, tick_timer, static_cast<UINT>(std::max<long long>(interval.count(), 1)), nullptr);
}

void win32_window::stop_ticks() {
  if (root_) KillTimer(root_, tick_timer);
  // KillTimer leaves a WM_TIMER that is already queued; with tick_ empty, handle() ignores it.
  tick_ = nullptr;
}

// Places every gridded control, sizes the window to the grid, and puts the controls in the
// window's z-order by cell, row by row and left to right, which is the order Tab follows.
void win32_window::relayout() {
  if (!root_) return;
  std::vector<part*> placed;
  for (auto& p : parts_)
    if (p->placed) placed.push_back(p.get());
  // Stable, so parts that share a cell keep the order in which they were added.
  std::stable_sort(placed.begin(), placed.end(), [](part* a, part* b) {
    return std::pair(a->cell.row, a->cell.col) < std::pair(b->cell.row, b->cell.col);
  });
  std::vector<grid_item> items;
  for (part* p : placed) {
    SIZE s = p->natural_size();
    const grid_cell& c = p->cell;
    // Padding is given at 96 DPI and scaled here: 8 becomes 12 at 144 DPI.
    items.push_back({c.row, c.col, c.colspan, metrics_->px(c.padx), metrics_->px(c.pady),
                     static_cast<int>(s.cx), static_cast<int>(s.cy), p->fills()});
  }
  grid_placement at = lay_out(items);
  // The first control goes to the top and each next one directly behind the one before it.
  HWND previous = HWND_TOP;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const grid_rect& r = at.rects[i];
    placed[i]->move_to({r.x, r.y, r.x + r.width, r.y + r.height});
    SetWindowPos(placed[i]->top(), previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = placed[i]->top();
  }
  // The grid gives the client area, and the frame is added around it, so left and top can turn
  // negative: a width of 400 with 8 on each side runs from -8 to 408, which makes 416.
  RECT frame_rect{0, 0, at.width, at.height};
  AdjustWindowRectExForDpi(&frame_rect, static_cast<DWORD>(GetWindowLongPtrW(root_, GWL_STYLE)),
                           FALSE, static_cast<DWORD>(GetWindowLongPtrW(root_, GWL_EXSTYLE)),
                           metrics_->dpi());
  SetWindowPos(root_, nullptr, 0, 0, frame_rect.right - frame_rect.left,
               frame_rect.bottom - frame_rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void win32_window::set_tip(HWND control, const std::string& text) {
  if (!tips_) return;
  std::wstring wide = widen(text);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = root_;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  // Asked before lpszText is set, because the query would copy the old text into that buffer.
  bool known = SendMessageW(tips_, TTM_GETTOOLINFOW, 0, to_lparam(&ti)) != 0;
  ti.lpszText = wide.data();
  SendMessageW(tips_, known ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, to_lparam(&ti));
}

void win32_window::run() {
  if (!root_) return;
  ShowWindow(root_, SW_SHOWNORMAL);
  UpdateWindow(root_);
  SetForegroundWindow(root_);
  // Closing needs no WM_QUIT: proc clears root_ while a message is being dispatched, and the loop
  // sees it before waiting for the next. A result of 0 (WM_QUIT) or -1 (an error) ends it too.
  MSG msg;
  while (root_ && GetMessageW(&msg, nullptr, 0, 0) > 0) process_message(msg);
}

// The window goes first, as messages sent during its destruction still reach the parts, and the
// icons last, as the window uses them. A repeated call finds nothing left to free, so the
// destructor may follow an explicit destroy().
void win32_window::destroy() {
  if (root_) DestroyWindow(root_);
  root_ = nullptr;
  parts_.clear();
  for (HICON& h : icons_)
    if (h) DestroyIcon(std::exchange(h, nullptr));
}

LRESULT CALLBACK win32_window::proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<win32_window*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!self) return DefWindowProcW(h, msg, w, l);
  // The last message a window gets: the object is detached here, so that neither side holds on to
  // the other.
  if (msg == WM_NCDESTROY) {
    RemovePropW(h, main_property);
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    self->root_ = nullptr;
    self->tips_ = nullptr;
    return DefWindowProcW(h, msg, w, l);
  }
  return self->handle(msg, w, l);
}

LRESULT win32_window::handle(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_COMMAND:
      for (auto& p : parts_)
        if (p->command(from_lparam<HWND>(l), HIWORD(w))) return 0;
      break;
    case WM_NOTIFY:
      for (auto& p : parts_)
        if (p->notify(*from_lparam<NMHDR*>(l))) return 0;
      break;
    case WM_GETFONT:  // the controls' font, for tools that ask the window
      return reinterpret_cast<LRESULT>(metrics_->font());
    case WM_TIMER:
      if (w == tick_timer && tick_) tick_();
      return 0;
    // With a handler set, the window stays open unless the handler destroys it.
    case WM_CLOSE:
      if (close_)
        close_();
      else
        DestroyWindow(root_);
      return 0;
    case WM_DROPFILES:
      take_drop(reinterpret_cast<HDROP>(w));
      return 0;
    case drop_message:
      deliver_drop(l);
      return 0;
    // Not passed on, since the default handling would give the focus to the window itself.
    case WM_ACTIVATE:
      remember_focus(LOWORD(w) != WA_INACTIVE);
      return 0;
    case WM_DPICHANGED:
      change_dpi(HIWORD(w), *from_lparam<RECT*>(l));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(root_, msg, w, l);
}

// A control that is disabled gets no drops of its own: the window takes them all and hands
// each to the control under the point where it fell.
void win32_window::take_drop(HDROP drop) {
  POINT at{};
  DragQueryPoint(drop, &at);
  // Disabled children are deliberately not skipped. The point is in client coordinates, as
  // DragQueryPoint gives it.
  HWND under = ChildWindowFromPointEx(root_, at, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
  part* target = nullptr;
  for (auto& p : parts_)
    if (p->top() == under && p->drop) target = p.get();
  auto posted = std::make_unique<posted_drop>(posted_drop{target, {}});
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length comes without the closing NUL, so a path of 8 characters gets a buffer of 9 and
    // is cut back to 8.
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      posted->what.files.push_back(narrow(path));
    else
      posted->what.other = true;
  }
  // Frees the drop's memory, so the paths must have been copied by now.
  DragFinish(drop);
  // Ownership passes to the message only once it is posted; with no target, or a failed post, the
  // drop is freed here.
  if (target && PostMessageW(root_, drop_message, 0, to_lparam(posted.get()))) posted.release();
}

void win32_window::deliver_drop(LPARAM l) {
  std::unique_ptr<posted_drop> posted(from_lparam<posted_drop*>(l));
  for (auto& p : parts_)
    if (p.get() == posted->target && p->drop) return p->drop(posted->what);
}

void win32_window::change_dpi(UINT dpi, const RECT& suggested) {
  // Replacing the metrics deletes the old font, so every part must take the new one at once.
  metrics_ = std::make_unique<metrics>(dpi);
  for (auto& p : parts_) p->refont(metrics_->font());
  // Only the suggested position is used; relayout works out the size from the new metrics.
  SetWindowPos(root_, nullptr, suggested.left, suggested.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  relayout();
}

// The focus goes back where it was when the user returns to the window, and to the first
// control the first time.
void win32_window::remember_focus(bool active) {
  if (!active) {
    HWND f = GetFocus();
    if (f && IsChild(root_, f)) focus_ = f;
    return;
  }
  // The remembered control may have been destroyed since, or its handle reused by another window.
  if (focus_ && IsWindow(focus_) && IsChild(root_, focus_)) {
    SetFocus(focus_);
    return;
  }
  if (HWND first = GetNextDlgTabItem(root_, nullptr, FALSE)) SetFocus(first);
}

}  // namespace rowlark::tk::win32
