/*
 * Keeps the set of pause reasons and derives from it whether the host clock stands still. Adding
 * or removing reasons leads to a recompute, which filters the set and acts only on a change. The
 * stored set is never filtered, so an ignored reason counts again once its exemption ends.
 */
#include "host/shell/host_pause.h"

#include "host/runtime/host_clock.h"
#include "host/config/host_switches.h"

const char kHostTitle[] = "Torvo: Pelvar";
const char kHostTitlePaused[] = "Torvo: Pelvar (paused)";

namespace {

uint32_t g_reasons = 0;
bool g_paused = false;
HostTitleFn g_title = nullptr;
HostFlagFn g_network = nullptr;

// In a network game, inactive (1) with dialog (4) leaves 4, so the dialog still pauses.
uint32_t counted(uint32_t reasons) {
  if (g_network && g_network()) reasons &= ~(kPauseInactive | kPauseMinimised);
  if (host_switches().no_pause) reasons &= ~kPauseInactive;
  return reasons;
}

void set_paused(bool paused) {
  // Keeps clock pauses and resumes strictly paired.
  if (paused == g_paused) return;
  g_paused = paused;
  host_clock_pause(paused ? 1 : 0);
  if (g_title) g_title(paused ? kHostTitlePaused : kHostTitle);
}

}  // namespace

void host_pause_set_title_sink(HostTitleFn fn) { g_title = fn; }
void host_pause_set_network_test(HostFlagFn fn) { g_network = fn; }

uint32_t host_pause_reasons() { return g_reasons; }
bool host_pause_active() { return g_paused; }

void host_pause_recompute() { set_paused(counted(g_reasons) != 0); }

void host_pause_add(uint32_t reasons) {
  g_reasons |= reasons;
  host_pause_recompute();
}

void host_pause_remove(uint32_t reasons) {
  g_reasons &= ~reasons;
  host_pause_recompute();
}

void host_pause_reset() {
  g_reasons = 0;
  if (g_paused) host_clock_pause(0);
  g_paused = false;
  g_title = nullptr;
  g_network = nullptr;
}
