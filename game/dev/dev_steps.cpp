/*
 * Saves the drawing context into a guest frame, does one step, and restores it from the same frame
 * before returning, so a caller can go on drawing after showing a frame or reading a key.
 */
#include "game/dev/dev_steps.h"

#include "game/controls/controls_keys.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {
constexpr uint32_t kStepsContextBytes = 112;  // a saved DrawContext
}  // namespace

void dev_steps_show_frame(GuestCpuState& c, uint32_t return_address) {
  GuestFrame frame(c, kStepsContextBytes);
  call_args(c, kGfxSaveContext, return_address, {frame.at(0)});
  call(c, kSysPrePresentNop, return_address);
  call_args(c, kGfxRestoreContext, return_address, {frame.at(0)});
}

uint32_t dev_steps_read_key(GuestCpuState& c, uint32_t return_address, bool wait) {
  GuestFrame frame(c, kStepsContextBytes);
  call_args(c, kGfxSaveContext, return_address, {frame.at(0)});
  call(c, kGfxEnd, return_address);
  uint32_t key = 0;
  for (;;) {
    key = call_args(c, kKeyGetAfterHotkeys, return_address, {});
    // Without `wait` the first answer ends the loop, even 0; with it, a 0 yields and asks again.
    if (key != 0 || !wait) break;
    guest_yield_now();
    guest_loop_tick();
  }
  call_args(c, kGfxRestoreContext, return_address, {frame.at(0)});
  return key;
}
