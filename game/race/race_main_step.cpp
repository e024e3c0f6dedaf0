// The race step and the per-step world update, with the camera rule for chase cameras.
#include "game/race/race_main.h"
#include "game/race/race_main_calls.h"
#include "host/runtime/log.h"
#include "game/race/race_cars.h"

namespace race_step_detail {
using namespace race_nb;

constexpr uint32_t kStepSelf = kRaceStep;
constexpr uint32_t kWorldSelf = kRaceUpdateWorld;
// Tick-service passes the finish wait may make without the timer tick moving.
constexpr uint32_t kWorldFinishWaitIdleTicks = 1000;

// Capped because the count drives walks over order tables with kRaceOrderSlots entries; a larger
// value would read past them.
uint32_t world_car_count() {
  const uint32_t n = guest_r32(rc(kRcCarCount));
  return n > kRaceOrderSlots ? kRaceOrderSlots : n;
}
uint32_t world_capped(uint32_t n) { return n > kRaceOrderSlots ? kRaceOrderSlots : n; }
bool world_active(uint32_t car) { return (guest_r8(car + car::kActiveFlags) & 4) != 0; }
// The order table holds car indices, which are turned into car addresses here.
uint32_t world_in_node_order(uint32_t i) { return race_car_at(guest_r32(rstate(kRsNodeOrder) + 4 * i)); }
// Signed on purpose: zero means no result yet, while the finish rules treat positive and negative
// times differently.
int32_t world_race_time(uint32_t i) { return guest_rs32(car_timing(i) + kCtRaceTime); }

// Copies node, offset and the three angle words into the draw fields, so drawing has its own set
// that changes only at this point of the step.
void world_end_copy(uint32_t car) {
  const uint32_t node = guest_r32(car + car::kNode);
  guest_w32(car + car::kDrawNode, node);
  guest_w32(car + car::kDrawNode2, node);
  guest_w32(car + car::kDrawOffset, guest_r32(car + car::kWithinNode));
  for (uint32_t k = 0; k < 12; k += 4) guest_w32(car + car::kDrawAngles + k, guest_r32(car + car::kAngles + k));
}

// The input kind indexes a table of routine addresses, and kind 0 means no routine. Each routine
// gets the car in eax and its place in node order in edx.
void world_inputs(GuestCpuState& c, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t car = world_in_node_order(i);
    const uint32_t kind = guest_r32(car + car::kInputKind);
    if (world_active(car) && kind != 0) {
      c.eax = car;
      c.edx = i;
      push(c, kWorldSelf);
      guest_dispatch(c, guest_r32(rstate(kRsInputRoutines) + 4 * kind));
    }
    guest_loop_tick();
  }
}

// Only modes 4 and 5 follow the local car's speed. Mode 5 gives set 1 above 0x140000 and, in high
// resolution only, set 2 from 0x2D0001; mode 4 gives set 1 above 0x230000. The view's current set
// is read first, so a new one is selected only on a change.
void world_auto_view_set(GuestCpuState& c) {
  const uint8_t mode = guest_r8(kRaceViewSetByte);
  if (mode != 4 && mode != 5) return;
  const int32_t v = guest_rs32(race_car_at(guest_r32(kLocalPlayerIndex)) + car::kSpeedShown);
  uint32_t wanted;
  if (mode == 5) {
    wanted = v > 0x140000 ? 1 : 0;
    if (guest_r32(kRaceHighResolution) != 0 && v >= 0x2D0001) wanted = 2;
  } else {
    wanted = v > 0x230000 ? 1 : 0;
  }
  GuestFrame frame(c, 8);
  race_call_eax_edx(c, kViewGetState, frame.at(0), frame.at(4), kWorldSelf);
  if (guest_r32(frame.at(4)) != wanted) race_call_eax(c, kViewSelectSet, wanted, kWorldSelf);
}

// Lets the timer run past the link delay before the host ends the race: tick 500 with delay 6
// waits for 508. The idle limit is measured on kTimerCallbackCount and restarts whenever the tick
// moves; the unsigned difference survives a wrap of that count.
void world_finish_wait(GuestCpuState& c) {
  const int32_t until = guest_rs32(kRaceTimerTick) + guest_rs32(rc(kRcLinkDelay)) + 2;
  int32_t last_tick = guest_rs32(kRaceTimerTick);
  uint32_t idle_since = guest_r32(kTimerCallbackCount);
  while (guest_rs32(kRaceTimerTick) < until) {
    race_call_wait_pass(c, kWorldSelf);
    const int32_t now = guest_rs32(kRaceTimerTick);
    if (now != last_tick) {
      last_tick = now;
      idle_since = guest_r32(kTimerCallbackCount);
    } else if (guest_r32(kTimerCallbackCount) - idle_since > kWorldFinishWaitIdleTicks) {
      host_log("race: finish wait: the timer tick stayed at %d for %u ticks short of %d; waiting no longer", now,
               kWorldFinishWaitIdleTicks, until);
      break;
    }
    guest_loop_tick();
  }
}

// Finish checks run over the cars first, so the second loop judges times that are up to date. The
// race ends only when each timed player has a nonzero time and has slowed to 0x8000 or less.
void world_finish_rules(GuestCpuState& c) {
  const uint32_t records = world_capped(guest_r32(rstate(kRsTimingRecords)));
  for (uint32_t i = 0; i < records; ++i) {
    const uint32_t car = race_car_at(i);
    if (world_active(car)) race_call_eax(c, kRaceCheckCarFinish, car, kWorldSelf);
    guest_loop_tick();
  }
  const uint32_t timed = world_capped(guest_r32(rstate(kRsTimedPlayers)));
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  const uint32_t players = guest_r32(kPlayerCount);
  bool all_done = true, any_positive = false;
  for (uint32_t i = 0; i < timed; ++i) {
    const uint32_t car = race_car_at(i);
    const bool done = world_race_time(i) != 0 && guest_rs32(car + car::kSpeedShown) < 0x8001;
    if (world_race_time(i) > 0) any_positive = true;
    if (!done) all_done = false;
    if (done && i == local && players > 1) {
      guest_w32(kViewMovedWord, 1);
      // Done once per switch: the view goes to the first player whose time is still 0, and the
      // local player is passed over because its own time is set. Player 1, for example, selects
      // overlay button 4. If nobody is left racing, kViewSwitched stays as it was.
      if (guest_r32(kViewSwitched) == 0) {
        for (uint32_t p = 0; p < players && p < kRaceOrderSlots; ++p) {
          if (world_race_time(p) != 0) continue;
          guest_w32(kWatchedCarIndex, p);
          c.eax = kMainCamera;
          c.edx = race_car_at(p);
          c.ebx = 3;
          call(c, kCamSetPlacement, kWorldSelf);
          guest_w32(kViewSwitched, 1);
          guest_w32(kOverlayPressed, p + 3);
          guest_w32(kOverlaySelectedButton, p + 3);
          call(c, kSfxResumeLoops, kWorldSelf);
          break;
        }
      }
    }
    guest_loop_tick();
  }
  if (!all_done) return;
  // The wait must come before the end words are written, because main_live stops stepping as soon
  // as it sees kRaceEndWord.
  if (guest_r16(kLinkModeWord) == 1 && guest_r32(kRaceHosting) != 0) world_finish_wait(c);
  const uint32_t end = any_positive ? kRaceOverTimed : kRaceOverUntimed;
  guest_w32(kRaceEndWord, end);
  guest_w32(kRaceStateWord, end);
}

// The motion routine takes the car in both eax and edx and the order index in ebx. The node offset
// is worked out again straight after, since the car may have moved.
void world_motions(GuestCpuState& c, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t car = world_in_node_order(i);
    const uint32_t m = guest_r32(car + car::kMotionKind);
    if (world_active(car) && m != 0) {
      c.eax = car;
      c.edx = car;
      c.ebx = i;
      push(c, kWorldSelf);
      guest_dispatch(c, guest_r32(rstate(kRsMotionRoutines) + 4 * m));
      race_call_eax(c, kRaceCarNodeOffset, car, kWorldSelf);
    }
    guest_loop_tick();
  }
}

// Chooses whose track position is compared with the local car's. With several players or a single
// opponent it is car 1 for player 0 and car 0 otherwise. With more opponents it is the last entry
// of the position order, or the one before if that is the local car: of four cars, entry 3 or else
// entry 2. With no one to compare, 0 is passed.
void world_splits(GuestCpuState& c, uint32_t count) {
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  const uint32_t own = guest_r32(race_car_at(local) + car::kTrackPosition);
  const int32_t players = guest_rs32(kPlayerCount);
  const int32_t opponents = guest_rs32(rc(kRcRacingCars)) - players;
  uint32_t other = 0;
  if (players > 1 || opponents == 1) {
    other = guest_r32(race_car_at(local == 0 ? 1 : 0) + car::kTrackPosition);
  } else if (opponents >= 2 && count >= 2) {
    uint32_t entry = count - 1;
    if (guest_r32(rstate(kRsPositionOrder) + 4 * entry) == local) entry -= 1;
    other = guest_r32(race_car_at(guest_r32(rstate(kRsPositionOrder) + 4 * entry)) + car::kTrackPosition);
  }
  race_call_eax_edx(c, kRaceCaptureSplits, own, other, kWorldSelf);
  call(c, kRaceUpdateSplitDifference, kWorldSelf);
}

void world_sounds_and_forces(GuestCpuState& c) {
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  const uint32_t car = race_car_at(local);
  if (guest_r16(kFfFlag) != 0) {
    race_call_eax(c, kFfUpdateVibrations, car, kWorldSelf);
    race_call_eax(c, kFfSetTyreForces, car, kWorldSelf);
  }
  if (guest_r32(player_setup(local) + kPsVolume31) != 0) {
    call(c, kSfxUpdateHeardCar, kWorldSelf);
    call(c, kSfxUpdatePlayerEngine, kWorldSelf);
    call(c, kSfxUpdateTyreSounds, kWorldSelf);
    if (guest_rs32(kPlayerCount) > 1) call(c, kSfxPickHeardOpponent, kWorldSelf);
    call(c, kSfxUpdateNearbyCarSounds, kWorldSelf);
  }
}

// Entries are packed: if the second of four cars is inactive, three are written and the draw count
// is 3. Only listed cars get their draw fields refreshed.
void world_draw_list(uint32_t count) {
  uint32_t listed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t car = world_in_node_order(i);
    if (world_active(car) && guest_r32(car + car::kInputKind) != 0) {
      guest_w32(kRaceDrawList + 4 * listed, car);
      ++listed;
      world_end_copy(car);
    }
    guest_loop_tick();
  }
  guest_w32(rstate(kRsDrawCount), listed);
}

}  // namespace race_step_detail

// Keys and link events are handled on each step, even while the world is held, but the world and
// clock move only once the race has started. ecx and edx are put back by hand because the calls
// use them.
void race_step(GuestCpuState& c) {
  using namespace race_step_detail;
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx, edx = c.edx;
  const uint32_t tick = c.eax;
  race_call_wait_pass(c, kStepSelf);
  // Only the low 16 bits count here, sign-extended: tick 0x8000 is passed as 0xFFFF8000. The menu
  // keys get the full tick.
  race_call_eax(c, kLinkRunTimedEvents, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(tick))),
                kStepSelf);
  race_call_eax(c, kRaceMenuKeys, tick, kStepSelf);
  call(c, kCtlRaceCommandKeys, kStepSelf);
  if (guest_r32(kRaceStarted) == 1 && guest_r32(kWorldUpdateHold) == 0) {
    const uint32_t clock_byte = guest_r32(kRaceClock) & 0xFF;
    uint32_t mask = ~clock_byte & 1;
    // The clock rises by 2 per step, so from 0 the masks run 21, 1, 5, 1 and then 21 again. Bit 1
    // is set on each even clock, bit 4 on every second step, so inputs run at half the rate of
    // motion.
    if (clock_byte % 4 == 0) mask = (mask & ~0xFFu) | ((clock_byte & 4) != 0 ? 5u : 21u);
    guest_w32(kStepPhaseMask, mask);
    call(c, kRaceUpdateWorld, kStepSelf);
    const uint32_t state = guest_r32(kRacePhase);
    const int32_t singles = guest_rs32(kReplaySingleSteps);
    // The phase is read after the update, which may have changed it. The clock stands still under
    // the same conditions that make race_update_world return early, and a pending single step is
    // used up only after the world has seen it.
    if (state != 4 && (state != 2 || guest_r32(kReplayPlayRate) != 0 || singles > 0)) {
      if (singles > 0) guest_w32(kReplaySingleSteps, static_cast<uint32_t>(singles - 1));
      guest_w32(kRaceClock, guest_r32(kRaceClock) + 2);
    }
  }
  c.ecx = ecx;
  c.edx = edx;
  ret(c);
}

// Runs one world pass in a fixed order: replay, inputs, finish rules, motion, contacts, camera,
// sound and draw list. Early returns cut it short for an aborted link, a halted phase or a mask
// without bit 1.
void race_update_world(GuestCpuState& c) {
  using namespace race_step_detail;
  KeepAllRegisters keep(c);
  const uint32_t state = guest_r32(kRacePhase);
  if (state != 0) call(c, kReplayStep, kWorldSelf);
  if (guest_r16(kLinkModeWord) != 0 && guest_r16(kLinkAbort) != 0) {
    ret(c);
    return;
  }
  // Overwrites the control words after the replay step, so up to kStartControlClock the players'
  // controls stay neutral whatever was put there before.
  if (guest_rs32(kRaceClock) <= static_cast<int32_t>(kStartControlClock)) {
    const uint32_t players = guest_r32(kPlayerCount);
    for (uint32_t p = 0; p < players && p < kMaxPlayers; ++p) guest_w32(kStepControlWords + 4 * p, kNeutralControlWord);
  }
  const uint32_t count = world_car_count();
  // Read again because the replay step above can change the phase.
  const uint32_t s = guest_r32(kRacePhase);
  if (s == 4 || (s == 2 && guest_r32(kReplayPlayRate) == 0 && guest_rs32(kReplaySingleSteps) <= 0)) {
    // A halted race still refreshes the draw fields of each car, though the draw list itself is
    // left alone.
    for (uint32_t i = 0; i < count; ++i) world_end_copy(race_car_at(i));
    ret(c);
    return;
  }
  const uint32_t mask = guest_r32(kStepPhaseMask);
  if ((mask & 4) != 0) {
    world_inputs(c, count);
    world_auto_view_set(c);
  }
  if ((mask & 1) == 0) {
    ret(c);
    return;
  }
  if (s == 1) world_finish_rules(c);
  world_motions(c, count);
  call(c, kRaceSortCarOrder, kWorldSelf);
  call(c, kCollContactsStep, kWorldSelf);
  // Sorted a second time because contacts can shift cars, and the splits read the order next.
  call(c, kRaceSortCarOrder, kWorldSelf);
  world_splits(c, count);
  race_call_eax(c, kRaceCheckCameraTarget, race_car_at(guest_r32(kWatchedCarIndex)), kWorldSelf);
  race_call_eax(c, kCamUpdate, guest_r32(kCurrentCamera), kWorldSelf);
  call(c, kKeyGet, kWorldSelf);
  // While seeking, steps run back to back, so sounds and forces are left out.
  if (guest_r32(kRacePhase) != 3) world_sounds_and_forces(c);
  world_draw_list(count);
  ret(c);
}

// Switches the camera away from a target it cannot use and back when it can. Modes 0 to 3 and 10
// need a target; a settled camera in another mode returns early, after the hold timer has still
// counted down.
void race_check_camera_target(GuestCpuState& c) {
  using namespace race_step_detail;
  KeepAllRegisters keep(c, false);
  const uint32_t target = c.eax;
  const uint32_t hold = guest_r32(kCrashViewTimer);
  if (hold != 0) guest_w32(kCrashViewTimer, hold - 1);
  const uint32_t camera = guest_r32(kCurrentCamera);
  const uint32_t mode = guest_r32(camera), wanted = guest_r32(camera + 4);
  auto needs_target = [](uint32_t m) { return m <= 3 || m == 10; };
  if (mode == wanted && !needs_target(mode)) {
    ret(c);
    return;
  }
  c.eax = target;
  c.edx = target;
  c.ebx = mode;
  call(c, kCamTargetUsable, kRaceCheckCameraTarget);
  if (c.eax != 0) {
    if (wanted != mode && guest_r32(kCrashViewTimer) == 0) {
      // The way back waits until the hold has run out, and wanted modes 0 and 1 are entered
      // through 10 and 11.
      race_call_eax_edx(c, kCamSetMode, camera, wanted == 0 ? 10 : wanted == 1 ? 11 : wanted, kRaceCheckCameraTarget);
    }
  } else {
    // Reloaded on each call with an unusable target, so the hold counts from the last bad step and
    // the camera does not flick back and forth.
    guest_w32(kCrashViewTimer, kCameraHoldSteps);
    if (needs_target(mode) || mode == 11) race_call_eax_edx(c, kCamSetMode, camera, 13, kRaceCheckCameraTarget);
  }
  ret(c);
}
