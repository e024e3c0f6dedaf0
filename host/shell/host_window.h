#pragma once
// The program window as the shell runs it: created from the settings, the program's system menu
// items and their toggles, full screen, pausing, and the window's events turned into the game's
// key and mouse input.
#include <cstdint>

#include "platform/window.h"

enum : uint32_t {
  kMenuAbout = 4224,
  kMenuEnhanced = 4240,
  kMenuFullScreen = 4256,
  kMenuScanlines = 4272,
  kMenuWidescreen = 4288,
  kMenuForceFeedback = 4304,
  kMenuKmh = 4320,
  kMenuStickWidescreen = 4336,
  kMenuUnlockAll = 4352,
  kMenuArcade = 4368,
};

// What the window asks of the presenter, the GPU renderer and the input devices; each may be
// missing (nullptr), as when the presenter did not start.
struct HostWindowServices {
  bool (*presenter_works)();
  void (*present_resize)(int32_t w, int32_t h);
  void (*present_frame)();
  void (*present_scanlines_set)(bool on);
  void (*notice)(const char* text, uint32_t ms);
  void (*redraw)();
  void (*devices_rescan)();
  // Frames, primitives and textures the GPU renderer has drawn so far.
  void (*gpu_counts)(unsigned long* frames, unsigned long* primitives, unsigned long* textures);
};
void host_window_set_services(const HostWindowServices& services);

// Creates the window (class, title, size, theme, menu, placement, full screen as the settings
// say); false when it cannot be made.
bool host_window_create();
PlatformWindow* host_window();

// The toggles of the menu, the function keys, the pads and the key script.
void host_toggle_enhanced();
void host_toggle_widescreen();
void host_set_fullscreen(bool on);
void host_toggle_scanlines();
void host_toggle_kmh();
void host_toggle_force_feedback();
void host_toggle_stick_widescreen();
void host_toggle_unlock_all();
void host_toggle_arcade();

// Sets every check mark from the current options.
void host_menu_checks_update();

// The window procedure's handling of one event; true when handled.
bool host_window_proc(const PlatformWindowEvent& event);

// The player closed the window (the pump then ends the program).
bool host_window_close_requested();

void host_window_reset();  // tests
