// The multimedia timer calls. The joystick calls answer from the shared fixed functions: the game's
// own joystick path finds no device (pads reach it as keys of the host input).
#include "host/runtime/guest_memory.h"
#include "host/runtime/guest_timers.h"
#include "host/win32/exports.h"
#include "host/win32/window_calls.h"

namespace {
uint32_t g_timer_id = 0;

constexpr uint32_t kTimeCapsBytes = 8;  // TIMECAPS: minimum and maximum period
constexpr uint32_t kTimerNoCanDo = 97;  // TIMERR_NOCANDO
}  // namespace

uint32_t timeGetDevCaps(uint32_t args) {
  uint32_t caps = emu_arg(args, 0);
  uint32_t size = emu_arg(args, 1);
  // Written only within the size the caller gives.
  if (caps == 0 || size < kTimeCapsBytes) return kTimerNoCanDo;
  guest_w32(caps, 1);
  guest_w32(caps + 4, 1000000);
  return 0;
}

uint32_t timeSetEvent(uint32_t args) {
  uint32_t delay = emu_arg(args, 0);
  uint32_t callback = emu_arg(args, 2);
  uint32_t user = emu_arg(args, 3);
  if (callback == 0) return 0;  // nothing to call: refused, as Windows refuses it
  // Every timer fires once (resolution and flags are not looked at); the game arms the next one
  // from its callback, and the timer base keeps such a chain on its exact cadence.
  uint32_t id = ++g_timer_id;
  guest_timer_add(guest_timer_base(callback) + static_cast<double>(delay), id, callback, user);
  return id;
}

void emu_winmm_reset() { g_timer_id = 0; }
