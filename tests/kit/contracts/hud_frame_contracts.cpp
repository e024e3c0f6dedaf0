#include "tests/kit/contracts/hud_frame_contracts.h"

#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_release.h"
#include "game/race/hud/hud_state.h"
#include "game/race/race_main.h"
#include "game/race/race_state.h"
#include "host/runtime/guest_memory.h"

namespace {
constexpr uint32_t kHfCtCalls = 0x216A000;  // the calls of the routines the drawers start with
constexpr uint32_t kHfCtCar = 0x216B000;    // a stand-in car record

// The race state word given; a stop notice waiting, the in-car shake triggered and the HUD's
// reload and notice counted, so that a drawer that went on would write or call.
void hf_idle_state(GuestCpuState& c, uint32_t state) {
  guest_w32(kRaceStateWord, state);
  guest_w32(kHfCtCalls, 0);
  for (const uint32_t a : {kHudShowStopNotice, kHudReload}) {
    fake_routine(a).body = [](GuestCpuState&) { guest_w32(kHfCtCalls, guest_r32(kHfCtCalls) + 1); };
  }
  guest_w32(kHudStopNoticeA, 1);
  guest_w32(kHudDashShakeTrigger, 2);
  guest_w32(kHudDashShakeOffset, 0x1234);
  guest_w32(kTimerHold, 0);
  guest_w32(kHudNoticeRepaintPending, 0);
  guest_w32(kHudStopNoticeTime, 0x55);
  c.eax = kHfCtCar;
  c.ebx = 0x81;
  c.ecx = 0x82;
  c.edx = 1;
  c.esi = 0x84;
  c.edi = 1;
}
#define HF_IDLE_CT(what, state)                                             \
  {what, [](GuestCpuState& c) { hf_idle_state(c, state); }, nullptr,        \
   {{kHfCtCalls}, {kHudDashShakeOffset}, {kTimerHold}, {kHudNoticeRepaintPending}, {kHudStopNoticeTime}}}
const ContractCase kHudFrameIdleCases[] = {
    HF_IDLE_CT("the race state word 1: nothing drawn", 1),
    HF_IDLE_CT("the race stopped (state word 4): nothing drawn", 4),
};
#undef HF_IDLE_CT
}  // namespace

const RoutineContract kHudDrawOverlayContract = {kHudDrawOverlay, "hud_draw_overlay", kCtAll, 0, 0,
                                                 kHudFrameIdleCases,
                                                 sizeof kHudFrameIdleCases / sizeof kHudFrameIdleCases[0]};
const RoutineContract kHudDrawDashboardContract = {kHudDrawDashboard, "hud_draw_dashboard", kCtAll, 0, 0,
                                                   kHudFrameIdleCases,
                                                   sizeof kHudFrameIdleCases / sizeof kHudFrameIdleCases[0]};
