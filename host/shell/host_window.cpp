/*
 * Creates the program window from the saved settings and turns its events into pause reasons, key
 * and mouse input, or changes of an option. Nearly everything works on one window pointer and one
 * table of optional services, so each use of a service first checks that it is there. Menu
 * commands and function keys lead to the same toggle functions, which change the setting, write it
 * out and refresh the check marks. A close request only sets a flag, which is read through a
 * getter. The services may be set before or after the window is created, since they are looked up
 * at each use.
 */
#include "host/shell/host_window.h"

#include "devices/input/host_keys.h"
#include "host/runtime/log.h"
#include "host/shell/dialogs.h"
#include "host/shell/host_pause.h"
#include "host/config/host_settings.h"
#include "host/config/host_switches.h"
#include "host/shell/window_geometry.h"
#include "host/win32/guest_window.h"

namespace {

// Null until host_window_create succeeds and again after host_window_reset; the event handler, the
// check marks and full screen do nothing while it is null.
PlatformWindow* g_host_window_window = nullptr;
HostWindowServices g_host_window_services{};
bool g_close_requested = false;
// The last mouse position seen, in client coordinates; -1 stands for none yet.
int32_t g_last_mouse_x = -1, g_last_mouse_y = -1;

constexpr int32_t kMinTrackW = 336, kMinTrackH = 279;
constexpr int32_t kKeyEnter = 0x0D, kKeyF8 = 0x77, kKeyF9 = 0x78, kKeyF10 = 0x79, kKeyF11 = 0x7A;
constexpr int32_t kSystemKeyMenu = 0xF100;
constexpr uint32_t kNoticeMs = 3000;

// One row of the system menu; separators carry a null text along with id 0.
struct MenuItem {
  uint32_t id;  // 0: separator
  const char* text;
};
// Rows are inserted in this order. The part of a text after the tab names the shortcut, which is
// handled separately in host_window_proc, so a changed key has to be changed in both places.
constexpr MenuItem kMenuItems[] = {
    {kMenuEnhanced, "&Enhanced 3D\tF9"},
    {kMenuWidescreen, "&Widescreen race\tF8"},
    {kMenuFullScreen, "&Full screen\tAlt+Enter"},
    {kMenuScanlines, "&CRT scanlines"},
    {kMenuKmh, "Speed in &km/h"},
    {kMenuForceFeedback, "Force &feedback and rumble"},
    {kMenuStickWidescreen, "Left &stick held switches widescreen"},
    {0, nullptr},
    {kMenuUnlockAll, "&Open all tracks, modes and cars"},
    {kMenuArcade, "&Arcade Mode (faster races)"},
    {0, nullptr},
    {kMenuAbout, "&About\xE2\x80\xA6"},
    {0, nullptr},
};

const char* on_off(bool on) { return on ? "on" : "off"; }

// False both when the service is missing and when the presenter says it did not start.
bool host_window_presenter_works() { return g_host_window_services.presenter_works && g_host_window_services.presenter_works(); }
void notice(const char* text) {
  if (g_host_window_services.notice) g_host_window_services.notice(text, kNoticeMs);
}
void redraw() {
  if (g_host_window_services.redraw) g_host_window_services.redraw();
}

// Common ending of the toggles. The widescreen and Enhanced 3D toggles make the same two calls
// themselves, with their notice and redraw in between.
void settings_changed() {
  host_settings_write();
  host_menu_checks_update();
}

// Asks for the client size on each call, so a resize needs no bookkeeping here. Callers must look
// at `mapped` before they use `packed`.
void map_mouse(int32_t x, int32_t y, uint32_t* packed, bool* mapped) {
  int32_t w = 0, h = 0;
  platform_window_client(g_host_window_window, &w, &h);
  *mapped = host_map_to_game(x, y, w, h, packed);
}

// The pointer is hidden only over the picture and only while the game runs; in a pause it shows
// everywhere. The right and bottom edges are exclusive: a picture with x 100 and width 640 hides
// it from 100 to 739.
bool cursor_hidden(int32_t x, int32_t y) {
  if (host_pause_active()) return false;
  int32_t w = 0, h = 0;
  platform_window_client(g_host_window_window, &w, &h);
  HostRect r = host_picture_rect(w, h);
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Returns true for a command dealt with here, so host_window_proc reports it as handled; other
// commands, such as moving or closing the window, return false.
bool system_command(int32_t command, int32_t key) {
  switch (static_cast<uint32_t>(command)) {
    case kMenuEnhanced: host_toggle_enhanced(); return true;
    case kMenuWidescreen: host_toggle_widescreen(); return true;
    case kMenuFullScreen: host_set_fullscreen(!platform_window_is_fullscreen(g_host_window_window)); return true;
    case kMenuScanlines: host_toggle_scanlines(); return true;
    case kMenuKmh: host_toggle_kmh(); return true;
    case kMenuForceFeedback: host_toggle_force_feedback(); return true;
    case kMenuStickWidescreen: host_toggle_stick_widescreen(); return true;
    case kMenuUnlockAll: host_toggle_unlock_all(); return true;
    case kMenuArcade: host_toggle_arcade(); return true;
    case kMenuAbout: host_about_dialog(); return true;
    default: break;
  }
  // The keyboard opens the system menu only with Alt+Space, so F10 and Alt stay the game's keys.
  return command == kSystemKeyMenu && key != ' ';
}

}  // namespace

void host_window_set_services(const HostWindowServices& services) { g_host_window_services = services; }

PlatformWindow* host_window() { return g_host_window_window; }

// The window pointer is set only once platform_window_create returns, so events sent during
// creation are turned away by host_window_proc. Menu, placement, title and dialogs follow, and
// full screen comes last because host_set_fullscreen needs the pointer.
bool host_window_create() {
  PlatformRect area = platform_work_area();
  HostSize client = host_window_first_client(area.w, area.h);
  g_host_window_window = platform_window_create(kHostTitle, client.w, client.h, kMinTrackW, kMinTrackH, host_window_proc);
  if (!g_host_window_window) return false;
  for (const MenuItem& item : kMenuItems) platform_window_menu_insert(g_host_window_window, item.id, item.text);

  const HostSettings& s = host_settings();
  PlatformPlacement placement = platform_window_placement(g_host_window_window);
  PlatformRect remembered = {s.window_x, s.window_y, s.window_w, s.window_h};
  // A remembered rectangle that is unusable or lies on no monitor, for example after a screen was
  // unplugged, is ignored and the window keeps the place it was created with.
  if (host_window_rect_usable(s.window_x, s.window_w, s.window_h) && platform_rect_on_monitor(remembered)) {
    placement.normal = remembered;
  }
  placement.maximised = s.maximized != 0;
  platform_window_set_placement(g_host_window_window, placement);
  // The sink stays registered after host_window_reset has cleared the pointer, hence the check
  // inside it.
  host_pause_set_title_sink([](const char* title) {
    if (g_host_window_window) platform_window_set_title(g_host_window_window, title);
  });
  host_dialogs_set_window(platform_window_native(g_host_window_window));
  if (s.fullscreen) host_set_fullscreen(true);
  return true;
}

// Enhanced 3D and widescreen are read from the run's options, full screen from the window itself,
// and the others from the saved settings.
void host_menu_checks_update() {
  if (!g_host_window_window) return;
  const HostSettings& s = host_settings();
  const HostRunOptions& o = host_options();
  platform_window_menu_check(g_host_window_window, kMenuEnhanced, o.enhanced);
  platform_window_menu_check(g_host_window_window, kMenuWidescreen, o.widescreen);
  platform_window_menu_check(g_host_window_window, kMenuFullScreen, platform_window_is_fullscreen(g_host_window_window));
  platform_window_menu_check(g_host_window_window, kMenuScanlines, s.crt_scanlines != 0);
  platform_window_menu_check(g_host_window_window, kMenuKmh, s.kmh != 0);
  platform_window_menu_check(g_host_window_window, kMenuForceFeedback, s.force_feedback != 0);
  platform_window_menu_check(g_host_window_window, kMenuStickWidescreen, s.stick_widescreen != 0);
  platform_window_menu_check(g_host_window_window, kMenuUnlockAll, s.unlock_all != 0);
  platform_window_menu_check(g_host_window_window, kMenuArcade, s.arcade_mode != 0);
}

void host_toggle_enhanced() {
  HostRunOptions& o = host_options();
  o.enhanced = !o.enhanced;
  // Capture for the GPU needs a working presenter. Without one the choice is still saved and shown
  // as on, but capture stays off.
  o.gpu_capture = o.enhanced && host_window_presenter_works();
  host_settings().enhanced = o.enhanced ? 1 : 0;
  host_settings_write();
  notice(o.enhanced ? "Enhanced 3D" : "Original 3D");
  redraw();
  host_menu_checks_update();
  // The counts stay 0 in the log line when there is no GPU renderer to ask.
  unsigned long frames = 0, primitives = 0, textures = 0;
  if (g_host_window_services.gpu_counts) g_host_window_services.gpu_counts(&frames, &primitives, &textures);
  host_log("Enhanced %s (%lu frames, %lu primitives, %lu textures so far)", on_off(o.enhanced), frames, primitives,
           textures);
}

void host_toggle_widescreen() {
  HostRunOptions& o = host_options();
  o.widescreen = !o.widescreen;
  host_settings().widescreen = o.widescreen ? 1 : 0;
  host_settings_write();
  notice(o.widescreen ? "Widescreen on" : "Widescreen off");
  redraw();
  host_menu_checks_update();
  host_log("Widescreen %s", on_off(o.widescreen));
}

// The window changes first, because settings_changed reads the full screen check mark back from
// the window. Without a window the setting is not touched either.
void host_set_fullscreen(bool on) {
  if (!g_host_window_window) return;
  platform_window_fullscreen(g_host_window_window, on);
  host_settings().fullscreen = on ? 1 : 0;
  settings_changed();
}

void host_toggle_scanlines() {
  HostSettings& s = host_settings();
  s.crt_scanlines = s.crt_scanlines ? 0 : 1;
  // The presenter has to learn the new state before the redraw below, or the repeated picture
  // would still be drawn the old way.
  if (g_host_window_services.present_scanlines_set) g_host_window_services.present_scanlines_set(s.crt_scanlines != 0);
  settings_changed();
  redraw();
}

void host_toggle_kmh() {
  HostSettings& s = host_settings();
  s.kmh = s.kmh ? 0 : 1;
  // The setting is what gets written out; the run option is a second copy and must be kept equal
  // to it.
  host_options().kmh = s.kmh != 0;
  settings_changed();
  redraw();
  host_log("speed in %s", s.kmh ? "km/h" : "mph");
}

void host_toggle_force_feedback() {
  HostSettings& s = host_settings();
  s.force_feedback = s.force_feedback ? 0 : 1;
  host_options().force_feedback = s.force_feedback != 0;
  settings_changed();
  host_log("force feedback %s", on_off(s.force_feedback != 0));
}

// Unlike its neighbours this toggle has no copy in the run options; only the setting changes.
void host_toggle_stick_widescreen() {
  HostSettings& s = host_settings();
  s.stick_widescreen = s.stick_widescreen ? 0 : 1;
  settings_changed();
  host_log("left stick switches widescreen: %s", on_off(s.stick_widescreen != 0));
}

void host_toggle_unlock_all() {
  HostSettings& s = host_settings();
  s.unlock_all = s.unlock_all ? 0 : 1;
  host_options().unlock_all = s.unlock_all != 0;
  settings_changed();
  host_log("all tracks, modes and cars open: %s", on_off(s.unlock_all != 0));
}

void host_toggle_arcade() {
  HostSettings& s = host_settings();
  s.arcade_mode = s.arcade_mode ? 0 : 1;
  host_options().arcade_mode = s.arcade_mode != 0;
  settings_changed();
  host_log("Arcade Mode %s (from the next race)", on_off(s.arcade_mode != 0));
}

bool host_window_proc(const PlatformWindowEvent& e) {
  if (!g_host_window_window) return false;  // events that arrive before the window is ours (or after a reset)
  switch (e.kind) {
    case kWindowSize:
      // A minimised window pauses the game and its size is not passed on. Otherwise the presenter
      // gets the new size first and then shows the picture again, so that it fits the new client
      // area.
      if (e.a) {
        host_pause_add(kPauseMinimised);
      } else {
        host_pause_remove(kPauseMinimised);
        if (host_window_presenter_works()) {
          if (g_host_window_services.present_resize) g_host_window_services.present_resize(e.b, e.c);
          if (g_host_window_services.present_frame) g_host_window_services.present_frame();
        }
      }
      return true;
    case kWindowPaint:
      if (g_host_window_services.present_frame) g_host_window_services.present_frame();
      return true;
    case kWindowClose:
      // Reporting the event as handled leaves the window open; host_window_close_requested passes
      // the request on.
      g_close_requested = true;
      return true;
    case kWindowThemeChanged:
      return true;
    case kWindowActivate:
      if (e.a) {
        host_pause_remove(kPauseInactive);
      } else {
        host_pause_add(kPauseInactive);
        // Once the window is inactive, key releases go to another program. Without this, a key
        // held while switching away would stay down for the game.
        host_key_sources_release(kKeySourceKeyboard);
      }
      return true;
    case kWindowSetCursor:
      return cursor_hidden(e.b, e.c);
    case kWindowKey: {
      int32_t key = e.a;
      // These keys never reach the game. Their release is swallowed as well, so the game sees no
      // release without a press.
      bool toggle_key = key == kKeyF8 || key == kKeyF9 || key == kKeyF11;
      if (e.b) {
        // e.b is set for a press and e.c for a repeat. Holding F9 therefore toggles once instead
        // of flickering between the renderers.
        if (e.c) return true;  // repeats are ignored
        if (key == kKeyF8) {
          host_toggle_widescreen();
        } else if (key == kKeyF9) {
          host_toggle_enhanced();
        } else if (key == kKeyF11) {
          host_set_fullscreen(!platform_window_is_fullscreen(g_host_window_window));
        } else if (key < 256) {
          host_key_event_push(static_cast<uint32_t>(key), kKeySourceKeyboard, true);
        }
      } else if (key < 256 && !toggle_key) {
        host_key_event_push(static_cast<uint32_t>(key), kKeySourceKeyboard, false);
      }
      return true;
    }
    // Windows reports Alt combinations and F10 as system keys. Alt+Enter toggles on the first
    // press, and its repeats are consumed without effect. F10 is passed to the game as an ordinary
    // key, press and release but no repeats. Anything else returns false and is left to the
    // default handling.
    case kWindowSysKey:
      if (e.a == kKeyEnter && e.b) {
        if (!e.c) host_set_fullscreen(!platform_window_is_fullscreen(g_host_window_window));
        return true;
      }
      if (e.a == kKeyF10) {
        if (!(e.b && e.c)) host_key_event_push(static_cast<uint32_t>(kKeyF10), kKeySourceKeyboard, e.b != 0);
        return true;
      }
      return false;
    case kWindowSysCommand:
      return system_command(e.a, e.b);
    case kWindowMouseMove:
      // Windows may send a move although the pointer stayed where it was; such events are dropped.
      // The position is remembered even when it cannot be mapped to the game.
      if (e.b != g_last_mouse_x || e.c != g_last_mouse_y) {
        g_last_mouse_x = e.b;
        g_last_mouse_y = e.c;
        uint32_t packed = 0;
        bool mapped = false;
        map_mouse(e.b, e.c, &packed, &mapped);
        if (mapped) host_mouse_position_set(packed);
      }
      return true;
    case kWindowMouseButton: {
      auto message = static_cast<uint32_t>(e.a);
      // Capture keeps mouse events coming while the button is held, so the release is seen even if
      // the pointer has left the window.
      if (message == kWmLButtonDown) platform_window_capture_mouse(g_host_window_window, true);
      if (message == kWmLButtonUp) platform_window_capture_mouse(g_host_window_window, false);
      uint32_t packed = 0;
      bool mapped = false;
      map_mouse(e.b, e.c, &packed, &mapped);
      // Only the low five bits of the button state are passed on: 0x21 becomes 0x01.
      if (mapped) host_mouse_button_push(message, static_cast<uint32_t>(e.d) & 0x1F, packed);
      return true;
    }
    case kWindowMenuLoop:
      // The game pauses while a menu is open; false lets the default handling run the menu as
      // usual.
      if (e.a) {
        host_pause_add(kPauseMenuLoop);
      } else {
        host_pause_remove(kPauseMenuLoop);
      }
      return false;
    case kWindowDeviceChange:
      if (g_host_window_services.devices_rescan) g_host_window_services.devices_rescan();
      return false;
  }
  return false;
}

bool host_window_close_requested() { return g_close_requested; }

// Forgets the window without destroying it; later events for it are refused because the pointer is
// null.
void host_window_reset() {
  g_host_window_services = HostWindowServices{};
  g_close_requested = false;
  g_last_mouse_x = g_last_mouse_y = -1;
  g_host_window_window = nullptr;
}
