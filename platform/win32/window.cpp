// The program's window on Win32: class "KVRPV", the system menu items, full screen as a pop-up
// over the nearest monitor, the dark title bar, and the window messages turned into events.
#include "platform/window.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/dialog_common.h"
#include "platform/win32/system_function.h"
#include "platform/win32/text.h"
#include "platform/window_script.h"

struct PlatformWindow {
  HWND hwnd;
  PlatformWindowHandler handler;
  std::string title;
  int32_t min_w, min_h;
  bool fullscreen;
  // The windowed placement, taken on entering full screen and valid while fullscreen is true.
  WINDOWPLACEMENT saved;
};

namespace {

// The one window. window_proc reads it directly, because messages arrive during CreateWindowExW,
// before hwnd is stored.
PlatformWindow g_window{};
// Carries a pointer to a PlatformWindowEvent in lparam, for events that platform_window_send does
// not turn into a system message.
constexpr UINT kSendEvent = WM_APP + 10;

// The build number as the system tells it, without compatibility shims.
DWORD windows_build() {
  static DWORD build = [] {
    struct VersionInfo {
      ULONG size, major, minor, build, platform;
      WCHAR service_pack[128];
    } info{};
    // RtlGetVersion reads the size to know which structure it was given, so it is set before the
    // call.
    info.size = sizeof info;
    using RtlGetVersionFn = LONG(WINAPI*)(VersionInfo*);
    auto get_version = system_function<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
    // A failure gives build 0, which fails every minimum-build test below and so leaves the
    // dark-mode calls unused.
    return get_version && get_version(&info) == 0 ? info.build : 0UL;
  }();
  return build;
}

using SetPreferredAppModeFn = int(WINAPI*)(int);
using AllowDarkModeForWindowFn = BOOL(WINAPI*)(HWND, BOOL);
using RefreshPolicyFn = void(WINAPI*)();
using FlushMenuThemesFn = void(WINAPI*)();
using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

struct ThemeFunctions {
  SetPreferredAppModeFn set_mode;
  AllowDarkModeForWindowFn allow_dark;
  RefreshPolicyFn refresh;
  FlushMenuThemesFn flush_menus;
  bool all;
};

// uxtheme exports these by ordinal only, from build 18362; without all four none is used.
const ThemeFunctions& theme_functions() {
  // Filled once, on first use. uxtheme stays loaded, since the pointers kept here lead into it.
  static ThemeFunctions f = [] {
    ThemeFunctions t{};
    if (windows_build() < 18362) return t;
    HMODULE ux = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!ux) return t;
    auto ordinal = [ux](WORD n) { return reinterpret_cast<void*>(GetProcAddress(ux, MAKEINTRESOURCEA(n))); };
    t.set_mode = reinterpret_cast<SetPreferredAppModeFn>(ordinal(135));
    t.allow_dark = reinterpret_cast<AllowDarkModeForWindowFn>(ordinal(133));
    t.refresh = reinterpret_cast<RefreshPolicyFn>(ordinal(104));
    t.flush_menus = reinterpret_cast<FlushMenuThemesFn>(ordinal(136));
    t.all = t.set_mode && t.allow_dark && t.refresh && t.flush_menus;
    return t;
  }();
  return f;
}

// False without a handler, so the message falls to the default handling wherever the result is
// looked at.
bool send(const PlatformWindowEvent& e) { return g_window.handler && g_window.handler(e); }

bool key_event(PlatformWindowEventKind kind, WPARAM wparam, LPARAM lparam, bool down) {
  // Bit 30 tells that the key was already down before this message. It is set on each key-up as
  // well, so it counts as a repeat only when down.
  bool repeat = down && (lparam & (1 << 30)) != 0;
  return send({kind, static_cast<int32_t>(wparam), down ? 1 : 0, repeat ? 1 : 0, 0});
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      send({kWindowSize, wparam == SIZE_MINIMIZED ? 1 : 0, LOWORD(lparam), HIWORD(lparam), 0});
      return 0;
    case WM_PAINT:
      // Marks the window as painted. Without this, or a BeginPaint, the area stays invalid and
      // WM_PAINT comes again without end.
      ValidateRect(hwnd, nullptr);
      send({kWindowPaint, 0, 0, 0, 0});
      return 0;
    case WM_CLOSE:
      // The default handling would destroy the window; returning 0 leaves what happens to the
      // handler.
      send({kWindowClose, 0, 0, 0, 0});
      return 0;
    case WM_SETTINGCHANGE:
      // This message comes for many settings, and lparam, which may be null, names the one that
      // changed.
      if (lparam && lstrcmpW(reinterpret_cast<LPCWSTR>(lparam), L"ImmersiveColorSet") == 0) {
        platform_window_apply_theme(&g_window);
        // Moves and resizes nothing; it only has the frame worked out and drawn again in the new
        // theme.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
        send({kWindowThemeChanged, 0, 0, 0, 0});
      }
      break;
    case WM_ACTIVATEAPP:
      send({kWindowActivate, wparam ? 1 : 0, 0, 0, 0});
      return 0;
    case WM_SETCURSOR:
      // Over the borders and title bar the default handling picks the cursor, such as the sizing
      // arrows.
      if (LOWORD(lparam) == HTCLIENT) {
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(hwnd, &p);
        SetCursor(send({kWindowSetCursor, 0, p.x, p.y, 0}) ? nullptr : LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
        return TRUE;
      }
      break;
    case WM_ERASEBKGND:
      // Claims the background is erased, so the black class brush is not painted over the picture
      // before each repaint.
      return 1;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // These limits are for the whole window with its frame, not for the client area.
      info->ptMinTrackSize.x = g_window.min_w;
      info->ptMinTrackSize.y = g_window.min_h;
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
      key_event(kWindowKey, wparam, lparam, message == WM_KEYDOWN);
      return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // Unhandled keys go on to the default handling, which is what makes Alt+F4 and the Alt menu
      // keys work.
      if (key_event(kWindowSysKey, wparam, lparam, message == WM_SYSKEYDOWN)) return 0;
      break;
    case WM_SYSCOMMAND:
      // The system uses the low four bits for itself, so they are cleared before the comparison:
      // 0xF063 becomes 0xF060, which is SC_CLOSE.
      if (send({kWindowSysCommand, static_cast<int32_t>(wparam & 0xFFF0), static_cast<int32_t>(lparam), 0, 0})) return 0;
      break;
    case WM_MOUSEMOVE:
      // Client positions are signed: with the mouse captured, a point 5 pixels left of the client
      // area arrives as 0xFFFB and has to become -5, not 65531.
      send({kWindowMouseMove, 0, static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)), 0});
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      send({kWindowMouseButton, static_cast<int32_t>(message), static_cast<int16_t>(LOWORD(lparam)),
            static_cast<int16_t>(HIWORD(lparam)), static_cast<int32_t>(wparam)});
      return 0;
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      // While a menu is open or the window is dragged, the system runs a message loop of its own
      // inside the dispatch, so platform_window_pump does not return until that ends. This event
      // is how the handler learns of it.
      send({kWindowMenuLoop, 1, 0, 0, 0});
      break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
      send({kWindowMenuLoop, 0, 0, 0, 0});
      break;
    case WM_DEVICECHANGE:
      send({kWindowDeviceChange, 0, 0, 0, 0});
      break;
    case kSendEvent: {
      const auto* e = reinterpret_cast<const PlatformWindowEvent*>(lparam);
      return send(*e) ? 1 : 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Used for creation, for the frame size and for the return from full screen, so the window comes
// back with the frame it started with.
constexpr DWORD kWindowedStyle = WS_OVERLAPPEDWINDOW;

}  // namespace

PlatformRect platform_work_area() {
  RECT r{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

PlatformWindow* platform_window_create(const char* title, int32_t client_w, int32_t client_h, int32_t min_w,
                                       int32_t min_h, PlatformWindowHandler handler) {
  if (window_script::refuses()) return nullptr;
  // A second call gives the existing window and ignores its arguments, the handler included.
  if (g_window.hwnd) return &g_window;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = L"KVRPV";
  // A class left registered by an earlier attempt whose window failed is used again, so creation
  // can be retried.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    char why[96];
    std::snprintf(why, sizeof why, "RegisterClassExW failed, error %lu", GetLastError());
    window_script::set_failure(why);
    return nullptr;
  }

  // Grows the client size to the outer size. With a frame 8 pixels wide at each side, client_w 640
  // gives left -8, right 648 and w 656; in a work area 1920 wide the window then starts 632 pixels
  // from its left edge.
  RECT frame = {0, 0, client_w, client_h};
  AdjustWindowRectEx(&frame, kWindowedStyle, FALSE, 0);
  int w = frame.right - frame.left, h = frame.bottom - frame.top;
  PlatformRect area = platform_work_area();
  // Set before CreateWindowExW, which sends messages to window_proc before it returns;
  // WM_GETMINMAXINFO, for one, reads min_w and min_h.
  g_window.handler = handler;
  g_window.min_w = min_w;
  g_window.min_h = min_h;
  g_window.title = title ? title : "";
  std::wstring wide = win32_wide(title);
  g_window.hwnd = CreateWindowExW(0, L"KVRPV", wide.c_str(), kWindowedStyle, area.x + (area.w - w) / 2,
                                  area.y + (area.h - h) / 2, w, h, nullptr, nullptr, instance, nullptr);
  if (!g_window.hwnd) {
    char why[96];
    std::snprintf(why, sizeof why, "CreateWindowExW failed, error %lu", GetLastError());
    window_script::set_failure(why);
    return nullptr;
  }
  window_script::set_failure("");
  // The window is still hidden here, as its style has no WS_VISIBLE, so it first appears with the
  // right title bar.
  platform_window_apply_theme(&g_window);
  return &g_window;
}

void* platform_window_native(PlatformWindow* w) { return w->hwnd; }

void platform_window_set_title(PlatformWindow* w, const char* title) {
  w->title = title ? title : "";
  SetWindowTextW(w->hwnd, win32_wide(title).c_str());
}

const char* platform_window_failure() { return window_script::script().failure; }

// The pointer leads into the stored title and holds until the next platform_window_set_title.
const char* platform_window_title(PlatformWindow* w) { return w->title.c_str(); }

// Each item goes directly above Close, so items appear in the order of the calls. A chosen item
// comes back as kWindowSysCommand with its low four bits cleared: id 0x20 arrives whole, but 0x21
// would arrive as 0x20.
void platform_window_menu_insert(PlatformWindow* w, uint32_t id, const char* text) {
  HMENU menu = GetSystemMenu(w->hwnd, FALSE);
  if (!menu) return;
  if (id == 0) {
    InsertMenuW(menu, SC_CLOSE, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
  } else {
    InsertMenuW(menu, SC_CLOSE, MF_BYCOMMAND | MF_STRING, id, win32_wide(text).c_str());
  }
}

void platform_window_menu_check(PlatformWindow* w, uint32_t id, bool checked) {
  HMENU menu = GetSystemMenu(w->hwnd, FALSE);
  if (menu) CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

bool platform_window_menu_checked(PlatformWindow* w, uint32_t id) {
  HMENU menu = GetSystemMenu(w->hwnd, FALSE);
  if (!menu) return false;
  UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
  // -1 means that there is no such item. It is ruled out first because, with all bits set, it
  // would also pass the MF_CHECKED test.
  return state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
}

PlatformPlacement platform_window_placement(PlatformWindow* w) {
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  // In full screen the system would report the pop-up's rectangle, so the placement saved on entry
  // is given instead.
  if (w->fullscreen) {
    p = w->saved;
  } else {
    GetWindowPlacement(w->hwnd, &p);
  }
  const RECT& r = p.rcNormalPosition;
  return {{r.left, r.top, r.right - r.left, r.bottom - r.top}, p.showCmd == SW_SHOWMAXIMIZED};
}

void platform_window_set_placement(PlatformWindow* w, const PlatformPlacement& placement) {
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  // Fills the fields that are not set below, such as the minimised and maximised positions, so
  // they go back unchanged.
  GetWindowPlacement(w->hwnd, &p);
  const PlatformRect& r = placement.normal;
  p.rcNormalPosition = {r.x, r.y, r.x + r.w, r.y + r.h};
  // A hidden window stays hidden when given a normal placement, but a maximised one shows it at
  // once.
  p.showCmd = placement.maximised ? SW_SHOWMAXIMIZED : (IsWindowVisible(w->hwnd) ? SW_SHOWNORMAL : SW_HIDE);
  p.flags = 0;
  SetWindowPlacement(w->hwnd, &p);
}

bool platform_rect_on_monitor(const PlatformRect& r) {
  // The far edges in 64 bits, held to the 32-bit range: a rectangle from kvrpv.ini may reach
  // past it.
  auto edge = [](int32_t at, int32_t size) {
    // For example, at 2147483000 with size 1000 gives 2147484000, which is held to 2147483647
    // instead of wrapping to a negative edge.
    int64_t e = int64_t{at} + size;
    return static_cast<LONG>(e > INT32_MAX ? INT32_MAX : (e < INT32_MIN ? INT32_MIN : e));
  };
  RECT rect = {r.x, r.y, edge(r.x, r.w), edge(r.y, r.h)};
  // A partial overlap with a monitor is enough; null means that the rectangle touches none.
  return MonitorFromRect(&rect, MONITOR_DEFAULTTONULL) != nullptr;
}

void platform_window_fullscreen(PlatformWindow* w, bool on) {
  if (on) {
    // Saved on entry only. A repeated call fits the window to its nearest monitor again, and
    // saving then would replace the windowed placement with the pop-up's.
    if (!w->fullscreen) {
      w->saved.length = sizeof w->saved;
      GetWindowPlacement(w->hwnd, &w->saved);
    }
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(w->hwnd, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& m = info.rcMonitor;
    // Set before the style and size change, since those send messages at once and a handler that
    // asks platform_window_is_fullscreen should get the new state.
    w->fullscreen = true;
    SetWindowLongW(w->hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
    // SWP_FRAMECHANGED makes the new style take effect on the frame. The rectangle is the whole
    // monitor, not its work area, so the taskbar's part is covered too.
    SetWindowPos(w->hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  } else if (w->fullscreen) {
    w->fullscreen = false;
    // The framed style goes back first, so the saved placement is applied to a window of the kind
    // it was taken from.
    SetWindowLongW(w->hwnd, GWL_STYLE, static_cast<LONG>(kWindowedStyle | WS_VISIBLE));
    SetWindowPlacement(w->hwnd, &w->saved);
    SetWindowPos(w->hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    platform_window_apply_theme(w);
  }
}

bool platform_window_is_fullscreen(PlatformWindow* w) { return w->fullscreen; }

void platform_window_show(PlatformWindow* w, bool maximised) {
  ShowWindow(w->hwnd, maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  SetForegroundWindow(w->hwnd);
}

bool platform_window_visible(PlatformWindow* w) { return IsWindowVisible(w->hwnd) != 0; }

void platform_window_client(PlatformWindow* w, int32_t* cw, int32_t* ch) {
  RECT r{};
  GetClientRect(w->hwnd, &r);
  *cw = r.right - r.left;
  *ch = r.bottom - r.top;
}

void platform_window_capture_mouse(PlatformWindow* w, bool on) {
  if (on) {
    // Mouse events then keep coming during a drag that leaves the client area, with positions
    // outside it.
    SetCapture(w->hwnd);
  } else {
    ReleaseCapture();
  }
}

bool platform_window_apply_theme(PlatformWindow* w) {
  bool dark = win32_theme_dark();
  const ThemeFunctions& t = theme_functions();
  // The menu theme needs the whole set of functions. The title bar below depends on the build
  // alone, so it can turn dark where the menus cannot.
  if (t.all) {
    t.set_mode(dark ? 2 : 3);
    t.refresh();
    t.flush_menus();
    t.allow_dark(w->hwnd, dark ? TRUE : FALSE);
  }
  DWORD build = windows_build();
  if (build >= 17763) {
    static auto set_attribute = system_function<DwmSetWindowAttributeFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
    if (set_attribute) {
      BOOL on = dark ? TRUE : FALSE;
      // The attribute's number depends on the build: 18362 uses 19, and 19041 uses 20.
      set_attribute(w->hwnd, build < 18985 ? 19 : 20, &on, sizeof on);
    }
  }
  return dark;
}

bool platform_window_pump() {
  MSG msg;
  // Takes what is waiting and never blocks for more, so an empty queue gives true at once. The
  // null window covers all windows of this thread, and also WM_QUIT, which belongs to none.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

bool platform_window_send(PlatformWindow* w, const PlatformWindowEvent& event) {
  // Real messages where the system has them, so the default handling is the system's own.
  switch (event.kind) {
    case kWindowSysCommand:
      return SendMessageW(w->hwnd, WM_SYSCOMMAND, static_cast<WPARAM>(event.a), event.b) == 0;
    case kWindowKey:
      // Builds the bits that key_event reads back: a repeated key-down has bit 30 set and arrives
      // with c = 1. A key-up has bits 30 and 31 set, as real ones do.
      return SendMessageW(w->hwnd, event.b ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(event.a),
                          (event.c ? (1 << 30) : 0) | (event.b ? 0 : static_cast<LPARAM>(0xC0000000u))) == 0;
    default:
      // SendMessageW returns only after window_proc has run, so the pointer to the caller's event
      // stays valid throughout.
      return SendMessageW(w->hwnd, kSendEvent, 0, reinterpret_cast<LPARAM>(&event)) != 0;
  }
}
