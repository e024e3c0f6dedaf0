#pragma once
// Why the game is paused: a set of reasons, of which some are ignored in a network game or with
// KVR_NOPAUSE. While any reason that counts is set, the host clock stands still and the window's
// title says so.
#include <cstdint>

enum : uint32_t {
  kPauseInactive = 1,   // the program is not the active one
  kPauseMenuLoop = 2,   // a menu loop or a move/size loop is open
  kPauseDialog = 4,     // a dialog is open
  kPauseMinimised = 8,  // the window is minimised
};

extern const char kHostTitle[];        // "Torvo: Pelvar"
extern const char kHostTitlePaused[];  // "Torvo: Pelvar (paused)"

// Where the title goes (the window); nullptr: nowhere.
using HostTitleFn = void (*)(const char* title);
void host_pause_set_title_sink(HostTitleFn fn);
// Whether a network game is on; nullptr: never.
using HostFlagFn = bool (*)();
void host_pause_set_network_test(HostFlagFn fn);

uint32_t host_pause_reasons();
bool host_pause_active();

// Sets or clears reasons and recomputes the pause.
void host_pause_add(uint32_t reasons);
void host_pause_remove(uint32_t reasons);
// Recomputes the pause from the reasons: pauses or resumes the clock and sets the title on a change.
void host_pause_recompute();

void host_pause_reset();  // tests
