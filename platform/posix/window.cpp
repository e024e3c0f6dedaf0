// The headless window: it keeps the title, menu, placement and full-screen state that the host
// sets, so the shell runs the same way without a display.
#include "platform/window.h"

#include "platform/window_script.h"

#include <string>
#include <vector>

// All the state of the window. The client size is kept apart from the placement because full
// screen changes the one and not the other.
struct PlatformWindow {
  std::string title;
  PlatformWindowHandler handler;
  struct Item {
    uint32_t id;
    std::string text;
    bool checked;
  };
  std::vector<Item> menu;
  PlatformPlacement placement;
  // The placement from before full screen, put back on leaving it.
  PlatformPlacement saved;
  bool fullscreen;
  bool visible;
  int32_t client_w, client_h;
};

namespace {
constexpr int32_t kSystemClose = 0xF060;
constexpr int32_t kKeyF4 = 0x73;
// The one window, allocated at the first creation and then used again, so a second creation
// returns the same pointer.
PlatformWindow* g_window = nullptr;
}  // namespace

PlatformRect platform_work_area() { return {0, 0, 1920, 1040}; }

PlatformWindow* platform_window_create(const char* title, int32_t client_w, int32_t client_h, int32_t, int32_t,
                                       PlatformWindowHandler handler) {
  // Leaves before anything is touched, so an existing window keeps its state and the script's
  // failure text stays readable.
  if (window_script::refuses()) return nullptr;
  window_script::set_failure("");
  if (!g_window) g_window = new PlatformWindow{};
  PlatformWindow* w = g_window;
  *w = PlatformWindow{};
  w->title = title ? title : "";
  w->handler = handler;
  PlatformRect area = platform_work_area();
  // Centres the window in the work area: 640 by 480 lands at x = (1920 - 640) / 2 = 640 and y =
  // (1040 - 480) / 2 = 280.
  w->placement.normal = {area.x + (area.w - client_w) / 2, area.y + (area.h - client_h) / 2, client_w, client_h};
  w->client_w = client_w;
  w->client_h = client_h;
  return w;
}

const char* platform_window_failure() { return window_script::script().failure; }

// The native window is this object itself, which is what the headless gpu_start casts its argument
// back to.
void* platform_window_native(PlatformWindow* w) { return w; }
void platform_window_set_title(PlatformWindow* w, const char* title) { w->title = title ? title : ""; }
const char* platform_window_title(PlatformWindow* w) { return w->title.c_str(); }

void platform_window_menu_insert(PlatformWindow* w, uint32_t id, const char* text) {
  w->menu.push_back({id, text ? text : "", false});
}

void platform_window_menu_check(PlatformWindow* w, uint32_t id, bool checked) {
  for (auto& item : w->menu) {
    // Id 0 cannot be checked. If several items share an id, all of them change here, while
    // platform_window_menu_checked answers from the first.
    if (item.id == id && id != 0) item.checked = checked;
  }
}

bool platform_window_menu_checked(PlatformWindow* w, uint32_t id) {
  for (const auto& item : w->menu) {
    if (item.id == id && id != 0) return item.checked;
  }
  return false;
}

PlatformPlacement platform_window_placement(PlatformWindow* w) { return w->placement; }

void platform_window_set_placement(PlatformWindow* w, const PlatformPlacement& p) {
  w->placement = p;
  // In full screen the client keeps the full-screen size, and only the stored placement changes.
  if (!w->fullscreen) {
    w->client_w = p.normal.w;
    w->client_h = p.normal.h;
  }
}

bool platform_rect_on_monitor(const PlatformRect& r) {
  PlatformRect a = platform_work_area();
  // In 64 bits: a rectangle from kvrpv.ini may reach past the 32-bit range.
  auto right = [](const PlatformRect& q) { return int64_t{q.x} + q.w; };
  auto bottom = [](const PlatformRect& q) { return int64_t{q.y} + q.h; };
  // Both comparisons are strict, so merely touching an edge does not count: with the work area
  // 1920 wide, x = 1919 can still be on it and x = 1920 is not.
  return r.x < right(a) && right(r) > a.x && r.y < bottom(a) && bottom(r) > a.y;
}

void platform_window_fullscreen(PlatformWindow* w, bool on) {
  // Acts only on a change, so asking for full screen twice does not save the placement again.
  if (on && !w->fullscreen) {
    w->saved = w->placement;
    w->fullscreen = true;
    w->client_w = 1920;
    w->client_h = 1080;
  } else if (!on && w->fullscreen) {
    // Must be cleared before the placement goes back, because platform_window_set_placement
    // updates the client size only outside full screen.
    w->fullscreen = false;
    platform_window_set_placement(w, w->saved);
  }
}

bool platform_window_is_fullscreen(PlatformWindow* w) { return w->fullscreen; }

void platform_window_show(PlatformWindow* w, bool maximised) {
  w->visible = true;
  w->placement.maximised = maximised;
}

bool platform_window_visible(PlatformWindow* w) { return w->visible; }

void platform_window_client(PlatformWindow* w, int32_t* cw, int32_t* ch) {
  *cw = w->client_w;
  *ch = w->client_h;
}

void platform_window_capture_mouse(PlatformWindow*, bool) {}
bool platform_window_apply_theme(PlatformWindow*) { return false; }
bool platform_window_pump() { return true; }

// Offers the event to the handler first, and a true answer ends it there. Otherwise a close
// request comes back to the same handler as a second event, kWindowClose.
bool platform_window_send(PlatformWindow* w, const PlatformWindowEvent& event) {
  if (w->handler && w->handler(event)) return true;
  // The default handling that matters to the program: closing from the menu or with Alt+F4.
  bool close = (event.kind == kWindowSysCommand && event.a == kSystemClose) ||
               (event.kind == kWindowSysKey && event.a == kKeyF4 && event.b == 1);
  // The handler's answer to the close is not used, so the caller gets false for the first event
  // either way.
  if (close && w->handler) w->handler(PlatformWindowEvent{kWindowClose, 0, 0, 0, 0});
  return false;
}
