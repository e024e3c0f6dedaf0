#pragma once
// The KVR_* environment switches of the shell: diagnostics and test aids read at start-up, and the
// three that force an option on for one run without changing kvrpv.ini. A flag is on when its
// variable is defined at all, even empty.
#include <cstdint>
#include <string>

#include "host/config/host_settings.h"

struct HostSwitches {
  bool diag = false;          // KVR_DIAG: verbose log lines and the statistics lines
  bool no_pause = false;      // KVR_NOPAUSE: losing the focus does not pause the game
  bool autopilot = false;     // KVR_AUTOPILOT
  int32_t dump_ms = 0;        // KVR_WIN_DUMP: milliseconds between frame dumps; 0: none
  double run_seconds = -1.0;  // KVR_RUN_S: seconds until the program exits; negative: no limit
  std::string keys_path;      // KVR_KEYS: scripted key file; empty: none
  bool force_kmh = false;     // KVR_KMH
  bool force_unlock = false;  // KVR_UNLOCK
  bool force_arcade = false;  // KVR_ARCADE
};

// The switches of this run.
HostSwitches& host_switches();

// Where the switches come from: the process environment, or a test's table.
using HostEnvironmentFn = const char* (*)(const char* name);  // nullptr: not defined
void host_switches_set_environment(HostEnvironmentFn fn);      // nullptr: the process environment
// A variable of that environment; nullptr when it is not defined.
const char* host_environment(const char* name);

// Reads KVR_DIAG, KVR_NOPAUSE, KVR_AUTOPILOT, KVR_WIN_DUMP, KVR_RUN_S and KVR_KEYS, in this order.
void host_switches_read_start();
// Reads KVR_KMH, KVR_UNLOCK and KVR_ARCADE.
void host_switches_read_forced();

// What the settings and the forcing switches turn on for the run.
struct HostRunOptions {
  bool enhanced;
  bool gpu_capture;  // the race is captured for the GPU renderer: Enhanced 3D with a working presenter
  bool widescreen;
  bool kmh;
  bool unlock_all;
  bool arcade_mode;
  bool force_feedback;
  double ff_gain;  // ff_strength / 100
};
HostRunOptions host_run_options(const HostSettings& settings, const HostSwitches& switches);

// The options in force this run: set at start-up from the settings and switches, changed by the
// menu toggles, read by the parts that follow them.
HostRunOptions& host_options();
