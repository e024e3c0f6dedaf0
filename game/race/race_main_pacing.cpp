// Step pacing: the race timer callback counts ticks and signals the pacing event in a cycle of
// short, short, long intervals; the pacing thread advances the timer tick the race loop chases.
#include "game/race/race_main.h"
#include "game/race/race_main_calls.h"
#include "game/pending/race.h"  // kTimerTickCounter

namespace race_pacing_detail {
using namespace race_nb;

// Intervals and results by speed level.
constexpr uint32_t kPacingShortByLevel[6] = {3, 3, 3, 2, 2, 2};
constexpr uint32_t kPacingLongByLevel[6] = {4, 3, 2, 3, 2, 1};
constexpr uint32_t kPacingResultByLevel[6] = {0, 1, 2, 3, 2, 5};

uint32_t pacing_apply_level() {
  const uint32_t level = guest_r32(kRaceSpeedLevel);
  if (level <= 5) {
    guest_w32(kPacingShort, kPacingShortByLevel[level]);
    guest_w32(kPacingLong, kPacingLongByLevel[level]);
    return kPacingResultByLevel[level];
  }
  return level;
}

}  // namespace race_pacing_detail

void race_timer_callback(GuestCpuState& c) {
  using namespace race_pacing_detail;
  KeepAllRegisters keep(c, false);
  guest_w32(kTimerCallbackCount, guest_r32(kTimerCallbackCount) + 1);
  // Two separate 32-bit counts: the screens' tick count, and the timer tick counter the link
  // waits, the drivetrain and the force jolts measure time on (a 64-bit count would move the
  // latter only once every 2^32 ticks, and a link wait's deadline would never pass).
  guest_w32(kMusicNumberCounter, guest_r32(kMusicNumberCounter) + 1);
  guest_w32(kTimerTickCounter, guest_r32(kTimerTickCounter) + 1);
  if (guest_r32(kPacingOn) != 0) {
    const uint32_t before = guest_r32(kPacingCountdown);
    guest_w32(kPacingCountdown, before - 1);
    if (before == 1) {
      const uint32_t phase = guest_r32(kPacingPhase);
      guest_w32(kPacingPhase, phase == 1 ? 3 : phase - 1);
      guest_w32(kPacingCountdown, guest_r32(phase == 1 ? kPacingLong : kPacingShort));
      call_args(c, kThreadSetEvent, kRaceTimerCallback, {kRacePacingThreadRecord, guest_r32(kPacingEvent)});
    }
  }
  ret(c);
}

void race_pacing_thread(GuestCpuState& c) {
  using namespace race_pacing_detail;
  call(c, kThreadCreateEvent, kRacePacingThread);
  guest_w32(kPacingEvent, c.eax);
  for (;;) {
    call_args(c, kThreadWaitEvent, kRacePacingThread, {guest_r32(kPacingEvent)});
    call(c, kRacePacingTick, kRacePacingThread);
    guest_loop_tick();
  }
}

void race_pacing_tick(GuestCpuState& c) {
  using namespace race_pacing_detail;
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx, edx = c.edx;
  if (guest_r32(kTimerHold) == 0 && guest_r32(kPacingStop) == 0) {
    const uint32_t mutex = guest_r32(kLinkControlMutex);
    call_args(c, kThreadLockMutex, kRacePacingTick, {mutex});
    const uint32_t tick = guest_r32(kRaceTimerTick);
    if (guest_r32(kRacePhase) == 1) {
      if ((tick & 1) != 0) {
        guest_w32(kRaceTimerTick, tick + 1);
      } else {
        c.eax = static_cast<uint32_t>(static_cast<int32_t>(tick) / 2);
        c.edx = 0;
        c.ebx = 2;
        c.esi = 1;
        call(c, kLinkTickControls, kRacePacingTick);
        if (guest_r32(kRacePhase) != 3) guest_w32(kRaceTimerTick, guest_r32(kRaceTimerTick) + 1);
      }
    } else if (guest_r32(kRacePhase) != 3) {
      guest_w32(kRaceTimerTick, tick + 1);
    }
    call_args(c, kThreadUnlockMutex, kRacePacingTick, {mutex});
  }
  c.ecx = ecx;
  c.edx = edx;
  ret(c);
}

void race_start_pacing(GuestCpuState& c) {
  using namespace race_pacing_detail;
  KeepAllRegisters keep(c, false);
  guest_w32(kPacingCountdown, 3);
  guest_w32(kPacingPhase, 3);
  guest_w32(kPacingLong, 4);
  guest_w32(kPacingShort, 3);
  pacing_apply_level();
  guest_w32(kRaceTimerTick, 0);
  guest_w32(kPacingOn, 1);
  c.eax = guest_r32(kRaceSpeedLevel);
  ret(c);
}

void race_set_step_pacing(GuestCpuState& c) {
  using namespace race_pacing_detail;
  KeepAllRegisters keep(c, false);
  c.eax = pacing_apply_level();
  ret(c);
}

void race_stop_pacing(GuestCpuState& c) {
  using namespace race_pacing_detail;
  KeepAllRegisters keep(c);
  guest_w32(kPacingOn, 0);
  ret(c);
}

void race_free_scene_block(GuestCpuState& c) {
  using namespace race_pacing_detail;
  KeepAllRegisters keep(c);
  call_args(c, kMemFree, kRaceFreeSceneBlock, {guest_r32(kBackdropRing)});
  ret(c);
}

void race_free_block(GuestCpuState& c) {
  using namespace race_pacing_detail;
  KeepAllRegisters keep(c);
  call_args(c, kMemFree, kRaceFreeBlock, {c.eax});
  ret(c);
}
