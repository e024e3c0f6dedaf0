// The race routine: the race's set-up in its fixed order, the start block, the fixed-step loop
// that chases the timer tick, and the tear-down.
#include "game/call_sites.h"
#include "game/race/race_main.h"
#include "game/race/race_main_calls.h"
#include "host/runtime/log.h"

namespace race_routine_detail {
using namespace race_nb;

// The routine's own address, passed as the caller in each call below; main_teardown also pushes it
// by hand before it dispatches through a pointer slot.
constexpr uint32_t kMainSelf = kRaceMain;
// Race steps one seek may take; the replay holds far fewer steps than this.
constexpr uint32_t kMainSeekStepLimit = 1u << 20;

// Read as signed because the tick arithmetic here can go below zero, for example timer minus link
// delay early in a race.
int32_t main_i32(uint32_t a) { return guest_rs32(a); }
// Read afresh at each use, since a step can change the phase: 2 sends main_pass to playback, 3 to
// seeking, and other values to the live loop.
uint32_t main_state() { return guest_r32(kRacePhase); }
// Needs all three at once: a linked race, a link not yet marked lost, and no replay mode. Once a
// barrier fails, kRaceLinkLost makes this false, so the later barrier is skipped.
bool main_linked_barrier() {
  return guest_r32(rc(kRcLinked)) == 1 && guest_r32(kRaceLinkLost) == 0 && guest_r16(rs(kRsReplayMode)) == 0;
}
// A zero result from the wait marks the link lost but does not end the race here. Set-up carries
// on, and main_pass ends the race once the simulated tick has reached 5.
void main_barrier(GuestCpuState& c, uint32_t number) {
  race_call_eax(c, kLinkStartWait, 0xFFFFFFFFu, kMainSelf);
  if (race_call_eax(c, kLinkWaitAllPlayers, number, kMainSelf) == 0) guest_w32(kRaceLinkLost, 1);
}
void main_draw(GuestCpuState& c, uint32_t tick) { race_call_eax(c, kSceneDrawFrameEntry, tick, kMainSelf); }
uint32_t main_step(GuestCpuState& c, uint32_t tick) { return race_call_eax(c, kRaceStep, tick, kMainSelf); }

// Words are reset before the first call, so the set-up routines start from phase 0 with the race
// not started. kRaceRunning is already 1 here, which is what lets the loop in race_main begin
// after set-up.
void main_setup(GuestCpuState& c, uint32_t forget_pictures) {
  for (uint32_t k = 0; k < 6; ++k) guest_w16(kStartLightSounds + 2 * k, 1);
  guest_w32(kArtContainerSlot, 0);
  guest_w32(kRaceClock, 0);
  guest_w32(kCrashViewTimer, 0);
  guest_w32(kRacePhase, 0);
  guest_w32(kSimulatedTick, 0);
  guest_w32(kStepTarget, 0);
  guest_w32(kWorldUpdateHold, 0);
  guest_w32(kRaceStarted, 0);
  guest_w32(kRaceRunning, 1);
  guest_w32(kViewMovedWord, 0);

  race_call_tick(c, kMainSelf);
  call_args(c, kDispSetMode, kMainSelf, {640, 480, 8});
  race_call_eax(c, kRaceShowLoadingPicture, forget_pictures, kMainSelf);
  race_call_tick(c, kMainSelf);
  call(c, kFfEnableForces, kMainSelf);
  call(c, kFfClearForces, kMainSelf);
  race_call_tick(c, kMainSelf);
  call(c, kSfxInitChannels, kMainSelf);
  call(c, kSfxLoadRaceBanks, kMainSelf);
  call(c, kSfxStartLoops, kMainSelf);
  call(c, kSfxResumeLoops, kMainSelf);
  race_call_tick(c, kMainSelf);
  // The screen size takes one stack argument and removes it itself, and keeps ecx, edx and ebx in
  // its words (ecx as the camera mode request): all four are 0.
  c.eax = guest_r32(kRaceHighResolution);
  c.ecx = 0;
  c.edx = 0;
  c.ebx = 0;
  call_stdcall(c, kViewSetScreenSize, kMainSelf, {0});
  race_call_eax(c, kSceneLoadBackdropSettings, rc(kRcTrackName), kMainSelf);
  race_call_tick(c, kMainSelf);
  call(c, kSceneRaceObjectsInit, kMainSelf);
  race_call_tick(c, kMainSelf);
  call(c, kReplayBufferAlloc, kMainSelf);
  call(c, kRaceSetupCars, kMainSelf);
  race_call_eax(c, kFxpLoadArt, kParticlePool, kMainSelf);
  call(c, kCollInitRace, kMainSelf);
  if (main_linked_barrier()) main_barrier(c, 6);
  race_call_tick(c, kMainSelf);
  call(c, kViewSetupRace, kMainSelf);
  race_call_tick(c, kMainSelf);
  call(c, kAiSetupCars, kMainSelf);
  // Only race type 0 on track 3 gets this placement. The node and the track position are both set
  // to 5 so that they agree, and it comes after the car and AI set-up calls.
  if (guest_r32(kRaceType) == 0 && guest_r32(rc(kRcTrack)) == 3) {
    const uint32_t first = guest_r32(kCarTable);
    guest_w32(first + car::kNode, 5);
    guest_w32(first + car::kTrackPosition, 5);
    guest_w32(first + car::kPositionZ, 0x1E0000);
  }
  race_call_tick(c, kMainSelf);
  call(c, kRaceBuildCarPalette, kMainSelf);
  call(c, kFePointerLoadRace, kMainSelf);
  race_call_eax(c, kFeCursorLoad, 1, kMainSelf);
  race_call_tick(c, kMainSelf);
  call(c, kHudAddPalettePiece, kMainSelf);
  race_call_tick(c, kMainSelf);
  call(c, kRaceLoadMiscArt, kMainSelf);
  call_args(c, kGfxClearScreens, kMainSelf, {0});
  call(c, kGfxVblankSync, kMainSelf);
  call(c, kFePaletteListApply, kMainSelf);
  race_call_tick(c, kMainSelf);
  call(c, kHudRaceStartSetup, kMainSelf);
  call(c, kRaceRemapCarArt, kMainSelf);
  call(c, kFeRaceColoursBuild, kMainSelf);
  call(c, kFeRemapListApply, kMainSelf);
  race_call_tick(c, kMainSelf);
  call(c, kFePaletteSetGrey255, kMainSelf);
  call(c, kFeMouseConfineRace, kMainSelf);
  if (guest_r16(rs(kRsMusicOn)) != 0) {
    guest_w16(kMusicSmallBuffers, 1);
    call(c, kSndPlayRaceMusic, kMainSelf);
    call(c, kFeMusicPrebuffer, kMainSelf);
  }
  race_call_tick(c, kMainSelf);
  if (guest_r32(kRaceLowResolution) != 0) {
    call(c, kGfxBeginBack, kMainSelf);
    call_args(c, kGfxSetClip, kMainSelf, {0, guest_r32(kDrawContext), 0, guest_r32(kDrawContext + 4)});
    call_args(c, kGfxClearScreens, kMainSelf, {0});
  }
}

// The timer hold stays up while counters, input rings and race state are prepared, and drops only
// after the phase and started words are set. The barrier comes before kRaceInitState and the first
// world passes, so linked machines wait before any of that runs.
void main_start_block(GuestCpuState& c) {
  guest_w32(kTimerHold, 1);
  // With all bits set, the direct race_update_world calls below run both the input part (bit 4)
  // and the motion part (bit 1). race_step later replaces the mask with one taken from the clock.
  guest_w32(kStepPhaseMask, 0xFFFFFFFFu);
  for (uint32_t a : {kRaceTimerTick, kLinkPacingTarget, kRaceClock, kSimulatedTick, kStepTarget, kTimerCallbackCount,
                     kLinkWaitingShown}) {
    guest_w32(a, 0);
  }
  const uint32_t players = guest_r32(kPlayerCount);
  for (uint32_t p = 0; p < players && p < kMaxPlayers; ++p) {
    race_call_eax(c, kCtlResetInputRing, kInputRings + kInputRingBytes * p, kMainSelf);
    race_call_eax(c, kCtlPrimeInputRing, kInputRings + kInputRingBytes * p, kMainSelf);
    guest_loop_tick();
  }
  // Written after the reset and prime calls, and for all kMaxPlayers rings, so slots without a
  // player get the same first word.
  for (uint32_t p = 0; p < kMaxPlayers; ++p) guest_w32(kInputRings + kInputRingBytes * p, 1);
  if (main_linked_barrier()) {
    if (guest_r32(kRaceLowResolution) != 0) {
      call_args(c, kShapeDrawPlaced, kMainSelf, {guest_r32(kMiscWaitPicture)});
      call(c, kGfxPresent, kMainSelf);
    } else {
      call(c, kHudDrawWaitPicture, kMainSelf);
    }
    main_barrier(c, 7);
  }
  // A circuit passes four times its chunk count and the chosen laps. Otherwise the length comes
  // from the signed upper half of a header word, with one lap: an upper half of 100 gives 4 * 100
  // - 181 = 219.
  if (guest_r32(kTsCircuit) != 0) {
    race_call_eax_edx(c, kRaceInitState, 4 * guest_r32(kTsChunkCount), guest_r32(rc(kRcLaps)), kMainSelf);
  } else {
    const int32_t high = static_cast<int16_t>(guest_r32(guest_r32(kTsHeader) + 4) >> 16);
    race_call_eax_edx(c, kRaceInitState, static_cast<uint32_t>(4 * high - 181), 1, kMainSelf);
  }
  // Called directly and not through race_step, so the race clock does not advance. While the phase
  // is 0, the update makes no replay step and applies no finish rules.
  for (int k = 0; k < 3; ++k) call(c, kRaceUpdateWorld, kMainSelf);
  guest_w32(kWorldUpdateHold, 0);
  guest_w32(kRaceStarted, 1);
  guest_w32(kRacePhase, 1);
  guest_w32(kTimerHold, 0);
  guest_w32(kPacingStop, 0);
  // Zeroed again after the hold is released, which drops any count gathered while this block ran.
  guest_w32(kTimerCallbackCount, 0);
  guest_w32(kSnapshotCountdown, 0);
}

// Picks the tick that the step loops must reach. Modes 0 and 2, and the hosting side of mode 1,
// may give a target at or below the simulated tick, and then no step runs. The other side of mode
// 1 and mode 3 force at least two ticks: timer 100, delay 6 and simulated tick 95 give 94, which
// is raised to 97. An unknown mode keeps the previous target.
void main_set_target() {
  const uint32_t mode = guest_r16(kLinkModeWord);
  const int32_t timer = main_i32(kRaceTimerTick);
  const int32_t sim = main_i32(kSimulatedTick);
  const int32_t delay = main_i32(rc(kRcLinkDelay));
  int32_t target = main_i32(kStepTarget);
  switch (mode) {
    case 0:
      target = timer;
      break;
    case 1:
      if (guest_r32(kRaceHosting) != 0) {
        target = timer;
      } else {
        target = main_i32(kLinkPacingTarget);
        if (target <= sim) target = sim + 2;
      }
      break;
    case 2:
      target = timer - delay;
      break;
    case 3:
      target = timer - delay;
      if (target <= sim) target = sim + 2;
      break;
    default:
      break;
  }
  guest_w32(kStepTarget, static_cast<uint32_t>(target));
}

// Runs steps back to back until one moves the phase off 3. The simulated tick stays put and no
// frame is drawn. At the limit it sets the state word, and main_pass then stops the loop.
void main_seek(GuestCpuState& c) {
  uint32_t steps = 0;
  while (main_state() == 3) {
    if (++steps > kMainSeekStepLimit) {
      host_log("race: seeking went on for %u race steps without reaching its place; the race is left",
               kMainSeekStepLimit);
      guest_w32(kRaceStateWord, kRaceLeft);
      return;
    }
    main_step(c, 0);
    guest_loop_tick();
  }
}

// Rate and target are read once, so a change made during a step takes effect on the next pass. A
// step that leaves phase 2 ends the loop at once, without advancing the tick or drawing.
void main_playback(GuestCpuState& c) {
  const int32_t rate = main_i32(kReplayPlayRate);
  const int32_t target = main_i32(kStepTarget);
  bool ran = false;
  // Rate 0 shares the full-speed loop. race_step then holds the race clock unless single steps are
  // pending, but the simulated tick still follows the timer, so no backlog builds up while
  // playback stands still.
  if (rate == 4 || rate == 0) {
    bool left = false;
    while (main_i32(kSimulatedTick) < target) {
      main_step(c, guest_r32(kSimulatedTick));
      ran = true;
      if (main_state() != 2) {
        left = true;
        break;
      }
      guest_w32(kSimulatedTick, guest_r32(kSimulatedTick) + 1);
      guest_loop_tick();
    }
    if (ran && !left) main_draw(c, guest_r32(kSimulatedTick));
    guest_w32(kSlowMotionCountdown, 0);
  } else if ((rate >= 1 && rate <= 3) || rate < 0) {
    bool left = false;
    while (main_i32(kSimulatedTick) < target) {
      // A step runs only when the countdown is used up, while the tick advances each time round.
      // With a slow factor of 4 starting from 0, steps fall on ticks 0, 4 and 8.
      if (main_i32(kSlowMotionCountdown) <= 0) {
        guest_w32(kSlowMotionCountdown, guest_r32(kReplaySlowFactor));
        main_step(c, guest_r32(kSimulatedTick));
        ran = true;
        if (main_state() != 2) {
          left = true;
          break;
        }
      }
      guest_w32(kSlowMotionCountdown, guest_r32(kSlowMotionCountdown) - 1);
      guest_w32(kSimulatedTick, guest_r32(kSimulatedTick) + 1);
      guest_loop_tick();
    }
    if (ran && !left && main_state() != 3) main_draw(c, guest_r32(kSimulatedTick));
  } else {
    // No step and no frame: nothing that could change the rate again would run.
    host_log("race: play rate %d is not one the playback knows; the race is left", rate);
    guest_w32(kRaceStateWord, kRaceLeft);
  }
}

// Catches the simulated tick up to the target and draws at most one frame afterwards. A step that
// starts a seek, ends the race or aborts the link leaves the tick where it is and suppresses the
// frame.
void main_live(GuestCpuState& c) {
  const int32_t target = main_i32(kStepTarget);
  const bool single = guest_r16(kLinkModeWord) == 0;
  bool ran = false, seeking = false;
  uint32_t frame_tick = guest_r32(kSimulatedTick);
  while (main_i32(kSimulatedTick) < target) {
    // In link mode 0 the timer is held while the race is 15 or more ticks behind: target 40 at
    // tick 25 holds it, and tick 26 releases it. Without the hold, a slow machine could fall
    // further behind while catching up.
    if (single) guest_w32(kTimerHold, target - main_i32(kSimulatedTick) >= 15 ? 1 : 0);
    race_call_tick(c, kMainSelf);
    const uint32_t left_in_eax = main_step(c, guest_r32(kSimulatedTick));
    ran = true;
    const uint32_t state = main_state();
    if (state == 2) {
      // The tick is not advanced on this path, so the frame uses the value the step left in eax.
      frame_tick = left_in_eax;
      break;
    }
    if (state == 3) {
      seeking = true;
      break;
    }
    if (guest_r32(kRaceEndWord) != 0 || guest_r16(kLinkAbort) != 0) break;
    guest_w32(kSimulatedTick, guest_r32(kSimulatedTick) + 1);
    frame_tick = guest_r32(kSimulatedTick);
    guest_loop_tick();
  }
  if (ran && !seeking && guest_r16(kLinkAbort) == 0 && guest_r32(kRaceEndWord) == 0) main_draw(c, frame_tick);
}

// The target must be set after the tick service and before the phase is chosen, because the loops
// read it from kStepTarget. The end conditions are tested after the steps, so a race that ends
// inside one stops after this pass.
void main_pass(GuestCpuState& c) {
  call_args(c, kTickService, kSiteRaceLoopTick, {0});  // the frame pacing hook acts on this call only
  main_set_target();
  const int32_t lag = main_i32(kRaceTimerTick) - main_i32(kSimulatedTick);
  switch (main_state()) {
    case 3:
      // main_live may have raised the hold before the phase changed. It is released here at the
      // same threshold, since the seek and playback loops do not touch it.
      if (lag <= 14) guest_w32(kTimerHold, 0);
      main_seek(c);
      break;
    case 2:
      if (lag <= 14) guest_w32(kTimerHold, 0);
      main_playback(c);
      break;
    default:
      main_live(c);
      break;
  }
  if (guest_r16(kLinkAbort) != 0) {
    guest_w32(kRaceStateWord, kRaceLeft);
    guest_w32(kRaceRunning, 0);
  } else if (guest_r32(kRaceStateWord) != 0) {
    guest_w32(kRaceRunning, 0);
  }
  if (guest_r32(kRaceLinkLost) != 0 && main_i32(kSimulatedTick) >= 5) {
    guest_w16(kLinkAbort, 1);
    guest_w32(kRaceRunning, 0);
  }
}

// Timer and pacing are stopped first, before the art, replay buffer and car data they run
// alongside are released.
void main_teardown(GuestCpuState& c) {
  guest_w32(kTimerHold, 1);
  guest_w32(kPacingStop, 1);
  call(c, kFfClearForces, kMainSelf);
  call(c, kFfDisableForces, kMainSelf);
  push(c, kMainSelf);
  guest_dispatch(c, guest_r32(kMouseSlotHide2));
  race_call_eax(c, kFeCursorLoad, 0, kMainSelf);
  call(c, kFePointerFreeRace, kMainSelf);
  call(c, kViewTeardownRace, kMainSelf);
  call(c, kRaceFreeMiscArt, kMainSelf);
  call(c, kHudFreeRaceBlocks, kMainSelf);
  call(c, kTrackFreeArtBuffer, kMainSelf);
  call(c, kCollFreeObjectFlags, kMainSelf);
  call(c, kReplayBufferRelease, kMainSelf);
  call(c, kRaceReleaseCars, kMainSelf);
  race_call_eax(c, kFxpFreeArt, kParticlePool, kMainSelf);
  call(c, kSceneRaceObjectsFree, kMainSelf);
  call(c, kSfxFreeRaceBanks, kMainSelf);
}

}  // namespace race_routine_detail

// The caller's ebx chooses how the loading picture is handled. The start block runs only if set-up
// left kRaceStarted at 0, and tear-down follows however the loop ended.
void race_main(GuestCpuState& c) {
  using namespace race_routine_detail;
  KeepAllRegisters keep(c);
  main_setup(c, c.ebx);
  if (guest_r32(kRaceStarted) == 0) main_start_block(c);
  call(c, kFeMemoryMovableTotal, kMainSelf);
  call(c, kLinkMarkAbsentPlayers, kMainSelf);
  while (guest_r32(kRaceRunning) != 0) {
    main_pass(c);
    guest_loop_tick();
  }
  main_teardown(c);
  ret(c);
}
