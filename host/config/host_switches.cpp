/*
 * Turns environment variables into the run's switches and merges them with the saved settings.
 * Both readers fill one shared record through a replaceable lookup, so a substitute lookup must be
 * installed before they run. host_run_options only computes a value; storing it in the shared
 * options is left to the caller.
 */
#include "host/config/host_switches.h"

#include <cmath>
#include <cstdlib>

namespace {

HostSwitches g_switches;
HostRunOptions g_options{};
HostEnvironmentFn g_environment = nullptr;

const char* environment(const char* name) { return g_environment ? g_environment(name) : std::getenv(name); }

bool flag(const char* name) { return environment(name) != nullptr; }

}  // namespace

HostSwitches& host_switches() { return g_switches; }

void host_switches_set_environment(HostEnvironmentFn fn) { g_environment = fn; }

const char* host_environment(const char* name) { return environment(name); }

void host_switches_read_start() {
  g_switches.diag = flag("KVR_DIAG");
  g_switches.no_pause = flag("KVR_NOPAUSE");
  g_switches.autopilot = flag("KVR_AUTOPILOT");

  g_switches.dump_ms = 0;
  if (const char* v = environment("KVR_WIN_DUMP")) {
    long long ms = std::strtoll(v, nullptr, 10);
    // Capped to fit int32_t: 3000000000 becomes 2147483647. Zero, negative or non-numeric text
    // keeps 0.
    if (ms > 0) g_switches.dump_ms = ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(ms);
  }

  g_switches.run_seconds = -1.0;
  if (const char* v = environment("KVR_RUN_S")) {
    char* end = nullptr;
    double seconds = std::strtod(v, &end);
    // end == v means nothing was parsed. Zero is accepted, and trailing text is ignored, so "5x"
    // gives 5.
    if (end != v && std::isfinite(seconds) && seconds >= 0.0) g_switches.run_seconds = seconds;
  }

  const char* keys = environment("KVR_KEYS");
  // A std::string cannot be assigned from a null pointer.
  g_switches.keys_path = keys ? keys : "";
}

void host_switches_read_forced() {
  g_switches.force_kmh = flag("KVR_KMH");
  g_switches.force_unlock = flag("KVR_UNLOCK");
  g_switches.force_arcade = flag("KVR_ARCADE");
}

HostRunOptions host_run_options(const HostSettings& settings, const HostSwitches& switches) {
  // Zeroed because gpu_capture is not set below and so stays false.
  HostRunOptions o{};
  o.enhanced = settings.enhanced != 0;
  o.widescreen = settings.widescreen != 0;
  o.kmh = settings.kmh != 0 || switches.force_kmh;
  o.unlock_all = settings.unlock_all != 0 || switches.force_unlock;
  o.arcade_mode = settings.arcade_mode != 0 || switches.force_arcade;
  o.force_feedback = settings.force_feedback != 0;
  // Dividing by a double keeps the fraction: 150 gives 1.5.
  o.ff_gain = settings.ff_strength / 100.0;
  return o;
}

HostRunOptions& host_options() { return g_options; }
