// The in-race menu and pause keys: Esc and P become timed link events so that every machine of a
// linked race opens the menu or pauses on the same tick; the pause itself; the menu's time stamp.
#include "game/race/race_main.h"
#include "game/race/race_main_calls.h"

namespace race_menu_detail {
using namespace race_nb;

constexpr uint32_t kPauseScanEsc = 0x01, kPauseScanP = 0x19, kPauseScanLeftShift = 0x2A, kPauseScanRightShift = 0x36;
constexpr int32_t kMenuEscRepeat = 180, kMenuPauseRepeat = 120;

bool menu_held(uint32_t scan) { return guest_r8(kKeyStateTable + scan) != 0; }

void menu_post(GuestCpuState& c, uint32_t tick, uint32_t slot) {
  // The event is set for the next tick, cut to 16 bits and sign-extended: tick 0x7FFF gives
  // 0xFFFF8000 in eax.
  c.eax = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(tick + 1)));
  c.edx = slot;
  c.ebx = 1;
  call(c, kLinkPostTimedEvent, kRaceMenuKeys);
}

// Waits for as long as P stays in the given state: true waits for the key to be released, false
// for it to be pressed.
void menu_wait_p(GuestCpuState& c, bool held) {
  while (menu_held(kPauseScanP) == held) {
    race_call_wait_pass(c, kRacePause);
    guest_loop_tick();
  }
}

}  // namespace race_menu_detail

void race_menu_keys(GuestCpuState& c) {
  using namespace race_menu_detail;
  KeepAllRegisters keep(c);
  const uint32_t tick = c.eax;
  const int32_t clock = guest_rs32(kRaceClock);
  if (clock < 60) {
    guest_w32(kMenuRequest, 0);
    guest_w32(kMenuKeyTime, 0);
  }
  const bool free = guest_r32(kMenuRequest) == 0;
  if (menu_held(kPauseScanEsc) && guest_r32(kRacePhase) == 1 && clock > 120 && free) {
    // Shift with Esc in a linked race leaves at once, with no timed event and no repeat gap.
    if (guest_r16(kLinkModeWord) != 0 && (menu_held(kPauseScanLeftShift) || menu_held(kPauseScanRightShift))) {
      guest_w16(kLinkAbort, 1);
      guest_w32(kRaceStateWord, kRaceLeft);
    } else if (clock >= guest_rs32(kMenuKeyTime) + kMenuEscRepeat) {
      // After the reset to 0 early in the race, Esc first works at clock 180 and P at 121, unless
      // another stamp is made. The stamp is taken even when a watch-only machine posts nothing.
      guest_w32(kMenuKeyTime, static_cast<uint32_t>(clock));
      if (guest_r16(kLinkWatchOnly) == 0) {
        menu_post(c, tick, 0);
        guest_w32(kMenuRequest, 1);
        static constexpr uint32_t kDepths[3] = {28, 14, 9};
        const uint8_t depth_mode = guest_r8(kRaceDetailByte);
        if (depth_mode <= 2) race_call_eax(c, kTrackClampDrawDepth, kDepths[depth_mode], kRaceMenuKeys);
      }
    }
  } else if (guest_r16(kLinkModeWord) == 0 && menu_held(kPauseScanP) && clock > 120 && free) {
    // A pending stop notice, answered as non-zero in eax, keeps P from pausing.
    call(c, kHudStopNoticePending, kRaceMenuKeys);
    if (c.eax == 0 && clock >= guest_rs32(kMenuKeyTime) + kMenuPauseRepeat) {
      guest_w32(kMenuKeyTime, static_cast<uint32_t>(clock));
      menu_post(c, tick, 1);
      guest_w32(kMenuRequest, 1);
    }
  }
  ret(c);
}

void race_stamp_menu_time(GuestCpuState& c) {
  using namespace race_menu_detail;
  KeepAllRegisters keep(c, false);
  guest_w32(kMenuKeyTime, guest_r32(kRaceClock));
  c.eax = guest_r32(kRaceClock);
  ret(c);
}

void race_pause(GuestCpuState& c) {
  using namespace race_menu_detail;
  KeepAllRegisters keep(c);
  // While this is set, race_pacing_tick does not advance the race's timer tick. It is cleared
  // last, after any linked wait, so the race does not run on before then.
  guest_w32(kTimerHold, 1);
  call(c, kHudDrawPausePicture, kRacePause);
  call(c, kSfxSilenceAll, kRacePause);
  call(c, kFfDisableForces, kRacePause);
  // Waits for the P press that began the pause to end, then for a new press. The later wait for
  // its release keeps that same press from asking for another pause.
  menu_wait_p(c, true);
  menu_wait_p(c, false);
  call(c, kHudRequestFullRedraw, kRacePause);
  race_call_eax_edx(c, kCamSetMode, kMainCamera, guest_r32(kMainCamera), kRacePause);
  menu_wait_p(c, true);
  if (guest_r32(rc(kRcLinked)) == 1 && guest_r16(rs(kRsReplayMode)) == 0) {
    call(c, kHudDrawWaitPicture, kRacePause);
    race_call_eax(c, kLinkStartWait, 0xFFFFFFFFu, kRacePause);
    race_call_eax(c, kLinkWaitAllPlayers, 5, kRacePause);
  }
  call(c, kSfxRestoreMusic, kRacePause);
  // Clearing the request lets race_menu_keys act again, and the fresh stamp makes P wait 120 and
  // Esc 180 from here.
  guest_w32(kMenuRequest, 0);
  guest_w32(kMenuKeyTime, guest_r32(kRaceClock));
  call(c, kFfEnableForces, kRacePause);
  guest_w32(kTimerHold, 0);
  ret(c);
}
