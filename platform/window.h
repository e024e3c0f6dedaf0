#pragma once
// The program's one window: created once and never destroyed, with the program's items in its
// system menu, full screen or windowed, and its events handed to the host as PlatformWindowEvent.
// The headless backend keeps the same state without showing anything; tests drive both backends
// through platform_window_send.
#include <cstdint>

struct PlatformWindow;  // opaque

enum PlatformWindowEventKind : int32_t {
  kWindowSize,          // a = 1 when minimised; b, c = client width, height
  kWindowPaint,
  kWindowClose,
  kWindowThemeChanged,  // the light/dark theme changed (the title bar already follows it)
  kWindowActivate,      // a = 1 active, 0 inactive
  kWindowSetCursor,     // the cursor is over the client area at (b, c); handled: no cursor
  kWindowKey,           // a = virtual key, b = 1 down / 0 up, c = 1 when a repeat
  kWindowSysKey,        // as kWindowKey, for keys with Alt held and F10; not handled: default
  kWindowSysCommand,    // a = command (low 4 bits cleared), b = the key of a keyboard menu (0 if none)
  kWindowMouseMove,     // b, c = client position
  kWindowMouseButton,   // a = button message (0x201..0x205), d = its flags, b, c = client position
  kWindowMenuLoop,      // a = 1 entered (menu, move or size loop), 0 left
  kWindowDeviceChange,
};

struct PlatformWindowEvent {
  PlatformWindowEventKind kind;
  int32_t a, b, c, d;
};

// Returns true when the event was handled (the default handling is then skipped).
using PlatformWindowHandler = bool (*)(const PlatformWindowEvent& event);

struct PlatformRect {
  int32_t x, y, w, h;
};

// The desktop work area of the primary monitor (the headless one is 1920 x 1040).
PlatformRect platform_work_area();

// Creates the window of class "KVRPV" with a client area of w x h centred in the work area, and
// a minimum tracking size. Null when it cannot be made.
PlatformWindow* platform_window_create(const char* title, int32_t client_w, int32_t client_h, int32_t min_w,
                                       int32_t min_h, PlatformWindowHandler handler);
// Why the last platform_window_create gave null, in words for the log ("" after one that worked).
const char* platform_window_failure();
void* platform_window_native(PlatformWindow* w);

void platform_window_set_title(PlatformWindow* w, const char* title);
const char* platform_window_title(PlatformWindow* w);

// System menu items are inserted before Close; id 0 inserts a separator.
void platform_window_menu_insert(PlatformWindow* w, uint32_t id, const char* text);
void platform_window_menu_check(PlatformWindow* w, uint32_t id, bool checked);
bool platform_window_menu_checked(PlatformWindow* w, uint32_t id);

// The window's normal (restored) rectangle, and whether it is maximised.
struct PlatformPlacement {
  PlatformRect normal;
  bool maximised;
};
PlatformPlacement platform_window_placement(PlatformWindow* w);
void platform_window_set_placement(PlatformWindow* w, const PlatformPlacement& p);
// Whether a rectangle lies on an attached monitor.
bool platform_rect_on_monitor(const PlatformRect& r);

// Full screen covers the monitor nearest the window as a pop-up; off restores the placement given.
void platform_window_fullscreen(PlatformWindow* w, bool on);
bool platform_window_is_fullscreen(PlatformWindow* w);

void platform_window_show(PlatformWindow* w, bool maximised);
bool platform_window_visible(PlatformWindow* w);
// The client area's size.
void platform_window_client(PlatformWindow* w, int32_t* cw, int32_t* ch);

void platform_window_capture_mouse(PlatformWindow* w, bool on);
// Follows the light or dark theme in the title bar; true when the theme is dark.
bool platform_window_apply_theme(PlatformWindow* w);

// Handles the messages waiting for the calling thread's windows; false once the program is asked
// to quit.
bool platform_window_pump();

// Hands an event to the window as the system would (tests, scripts): the handler runs, and an
// unhandled event gets the default handling (a system command: the backend's own, e.g. close).
bool platform_window_send(PlatformWindow* w, const PlatformWindowEvent& event);
