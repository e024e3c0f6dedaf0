// The replay recorder: the per-step replay routine, the control words of the players on every
// second race step, the car and race-wide snapshots every 1800 race clock units, the highlight
// scores, the object hit-flag backup, and the buffer's set-up and release.
//
// The buffer has room for the control words and car snapshots of two players and for eight other
// cars a slot; in races with more players, the cars of players 2 and above are kept as other cars
// (when a slot has room) and their control words are not recorded.
#include "game/car/car_record.h"
#include "game/race/replay/replay_calls.h"

namespace replay_record_detail {
using namespace replay_nb;

constexpr uint32_t kRecordSelf = kReplayRecordStep;
constexpr uint32_t kEndCommandWord = 0x1000000;  // only the key of bit 24 held
constexpr int32_t kNeutralUntilClock = 120;

// The two order lists are filled only up to the car count, so later entries keep what the slot
// held before.
void record_snapshot_words(uint32_t s) {
  const uint32_t r = replay_snapshot(s);
  const uint32_t n = replay_car_count();
  for (uint32_t i = 0; i < n; ++i) {
    guest_w32(r + kSnNodeOrder + 4 * i, guest_r32(kRoadOrder + 4 * i));
    guest_w32(r + kSnPositionOrder + 4 * i, guest_r32(rstate(kRsPositionOrder) + 4 * i));
  }
  guest_w32(r + kSnAiPlan, guest_r32(kAiPlanCountdown));
  guest_w32(r + kSnWord88, guest_r32(kAiPursuitEngaged));
  for (uint32_t k = 0; k < 24; ++k) guest_w8(r + kSnRecords92 + k, guest_r8(kTrafficZones + k));
  guest_w32(r + kSnWord116, guest_r32(kAiPursuitCounter));
  guest_w32(r + kSnWord120, guest_r32(kSfxEffect100Flag));
  guest_w32(r + kSnWord124, guest_r32(kRandomState));
  guest_w32(r + kSnWord128, guest_r32(kAiLastPoliceScanNode));
  guest_w32(r + kSnWord132, guest_r32(kAiTrafficAgainst));
  guest_w32(r + kSnWord136, guest_r32(kAiTrafficWith));
  guest_w32(r + kSnWord140, guest_r32(kAiReserveCount));
  guest_w32(r + kSnWord144, guest_r32(kSnapWord144));
  guest_w8(r + kSnByte152, guest_r8(kSnapByte152));
  guest_w8(r + kSnByte153, guest_r8(kAiPursuitsReached));
  guest_w32(r + kSnSplitsA, guest_r32(kSplitCounterA));
  guest_w32(r + kSnSplitsB, guest_r32(kSplitCounterB));
}

// Hands out the other-car places in race order. With two player slots, cars numbered 0, 1, 2 and 3
// are passed others = 0, 0, 0 and 1, and the stored count is 2.
void record_cars(GuestCpuState& c, uint32_t s) {
  const uint32_t n = replay_car_count();
  const int32_t player_slots = static_cast<int32_t>(replay_player_slots());
  uint32_t others = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t car = race_car_at(i);
    c.eax = car;
    c.edx = others;
    call(c, kReplaySaveCar, kRecordSelf);
    const int32_t number = guest_rs32(car + car::kCarNumber);
    // Must match the number test in replay_save_car, or two cars would share a place.
    if ((number < 0 || number >= player_slots) && others < kReplayOtherCars) ++others;
    guest_loop_tick();
  }
  guest_w32(replay_snapshot(s) + kSnOtherCars, others);
}

}  // namespace replay_record_detail

// ---------------------------------------------------------------------------------------------
bool replay_recording_on() { return guest_r32(kRaceHosting) != 0 && guest_r16(kLinkModeWord) != 1; }

// Odd clocks give 0, clock 2 gives 1, clock 4 gives 5 and clock 8 gives 0x15. Bit 2 thus comes on
// every fourth clock unit, and replay_step waits for it.
uint32_t replay_step_mask_for(uint32_t clock) {
  uint32_t mask = ~clock & 1;
  if (clock % 4 == 0) mask = (mask & ~0xFFu) | (clock % 8 == 0 ? 0x15u : 5u);
  return mask;
}

uint32_t replay_player_slots() {
  const int32_t players = guest_rs32(kPlayerCount);
  if (players <= 0) return 0;
  return players > static_cast<int32_t>(kReplayPlayers) ? kReplayPlayers : static_cast<uint32_t>(players);
}

uint32_t replay_car_count() {
  const uint32_t n = guest_r32(rc(race_nb::kRcCarCount));
  return n > kReplayCars ? kReplayCars : n;
}

// Takes the end key first, then the replay command, and, when bit 2 of the phase mask is set, the
// work of the current phase.
void replay_step(GuestCpuState& c) {
  using namespace replay_record_detail;
  KeepAllRegisters keep(c);
  const uint32_t state = guest_r32(kRacePhase);
  // The command word must equal the key exactly, so another key held with it blocks this exit.
  if (guest_r32(kCommandKeys) == kEndCommandWord && guest_r32(kRaceEndWord) != 0 && state != kReplaySeeking &&
      guest_rs32(kReplayRunCounter) > 0) {
    guest_w32(kRaceStateWord, guest_r32(kRaceEndWord));
    guest_w32(kReplayRollAdjust, 0);
    ret(c);
    return;
  }
  call(c, kReplayCommand, kReplayStep);
  if ((guest_r32(kStepPhaseMask) & 4) == 0) {
    ret(c);
    return;
  }
  // Set before the phase work, because the control, car and highlight indexes are all derived from
  // it.
  guest_w32(kReplayPosition, replay_clock() % kReplayRing);
  // Read afresh, so that a phase changed by the command counts in this same step.
  switch (guest_r32(kRacePhase)) {
    case kReplayLive:
      call(c, kReplayRecordStep, kReplayStep);
      guest_w32(kReplayRecordingEnd, guest_r32(kRaceClock));
      break;
    case kReplayPlaying:
      call(c, kReplayViewStep, kReplayStep);
      guest_w32(kReplayRunCounter, guest_r32(kReplayRunCounter) + 1);
      break;
    case kReplaySeeking:
      replay_seek_forward(c);
      break;
    case kReplayPositioning:
      guest_w32(kStepPhaseMask, replay_step_mask_for(guest_r32(kRaceClock)));
      break;
    default:
      break;
  }
  ret(c);
}

// Records one live step, with a snapshot when the countdown is zero. Both paths end by lowering
// it, so snapshots come every kReplaySnapshotRuns recorded steps.
void replay_record_step(GuestCpuState& c) {
  using namespace replay_record_detail;
  KeepAllRegisters keep(c);
  // This wait comes before the recording test, so it also runs in races that are not recorded.
  c.eax = guest_r32(kSimulatedTick);
  call(c, kLinkWaitTickControls, kRecordSelf);
  const uint16_t link = guest_r16(kLinkModeWord);
  if (!replay_recording_on() || ((link == 2 || link == 3) && guest_r16(kLinkAbort) != 0)) {
    ret(c);
    return;
  }
  if (guest_rs32(kRaceClock) < kNeutralUntilClock) {
    const int32_t players = guest_rs32(kPlayerCount);
    for (int32_t p = 0; p < players && p < static_cast<int32_t>(kMaxPlayers); ++p)
      guest_w32(kStepControlWords + 4 * static_cast<uint32_t>(p), kNeutralControlWord);
  }
  if (guest_r32(kSnapshotCountdown) != 0) {
    call(c, kReplayRecordControls, kRecordSelf);
  } else {
    // The slot is worked out again from kReplayPosition in replay_save_car, so that word must not
    // change before record_cars is done.
    const uint32_t position = guest_r32(kReplayPosition) % kReplayRing;
    const uint32_t s = position / kReplaySlotClock;
    call(c, kReplaySaveObjectFlags, kRecordSelf);
    guest_w32(kSnapshotCountdown, kReplaySnapshotRuns);
    record_snapshot_words(s);
    call(c, kReplayRecordControls, kRecordSelf);
    record_cars(c, s);
    // The seek comes last, when every part of the slot has been written.
    c.eax = position;
    c.edx = 0xFFFFFFFFu;
    call(c, kReplaySeek, kRecordSelf);
  }
  guest_w32(kSnapshotCountdown, guest_r32(kSnapshotCountdown) - 1);
  ret(c);
}

// Keeps the low 16 bits of each recorded player's word, split into a low-byte and a high-byte
// array; the upper bits are dropped.
void replay_record_controls(GuestCpuState& c) {
  const uint32_t buffer = guest_r32(kReplayBufferPointer);
  if (replay_recording_on() && buffer != 0) {
    // One entry per four clock units: position 7204 gives entry 1801. Player 1's entries begin
    // kReplayControlSteps after player 0's.
    const uint32_t k = (guest_r32(kReplayPosition) % kReplayRing) / 4;
    const uint32_t players = replay_player_slots();
    for (uint32_t q = 0; q < players; ++q) {
      const uint32_t word = guest_r32(kStepControlWords + 4 * q);
      guest_w8(buffer + kRbControlLow + kReplayControlSteps * q + k, static_cast<uint8_t>(word));
      guest_w8(buffer + kRbControlHigh + kReplayControlSteps * q + k, static_cast<uint8_t>(word >> 8));
    }
  }
  ret(c);
}

// Takes the car in eax and its place among the other cars in edx. A number inside the player slots
// decides the place by itself; otherwise edx does, and a car with no place left is not stored.
void replay_save_car(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t car = c.eax, other = c.edx;
  const uint32_t buffer = guest_r32(kReplayBufferPointer);
  if (!replay_recording_on() || buffer == 0) {
    ret(c);
    return;
  }
  const uint32_t s = (guest_r32(kReplayPosition) % kReplayRing) / kReplaySlotClock;
  const int32_t number = guest_rs32(car + car::kCarNumber);
  if (number >= 0 && number < static_cast<int32_t>(replay_player_slots())) {
    const uint32_t d = buffer + replay_player_car(static_cast<uint32_t>(number), s);
    c.eax = car;
    c.edx = d;
    call(c, kReplaySaveCarState, kReplaySaveCar);
    guest_w8(d + 360, guest_r8(car + car::kThrottle));
    guest_w8(d + 361, guest_r8(car + car::kSavedThrottle));
    guest_w8(d + 362, guest_r8(car + car::kBrake));
    // The bias of 100 lets -100 to 155 fit an unsigned byte, so -3 is kept as 97; the gear is
    // biased by 2 below in the same way.
    guest_w8(d + 363, static_cast<uint8_t>(guest_r32(car + car::kGearTimer) + 100));
    guest_w32(d + 364, (guest_r32(car + car::kEngineSpeed) & 0xFFFFu) | (guest_r32(car + car::kWheelEngineSpeed) << 16));
    guest_w32(d + 368, guest_r32(car + car::kExtraLoad));
    guest_w32(d + 372, guest_r32(car + car::kRearGripLimit));
    guest_w32(d + 376, guest_r32(car + car::kFrontGripLimit));
    guest_w32(d + 380, guest_r32(car + car::kDrivenWheelSpeed));
    guest_w32(d + 384, guest_r32(car + car::kRearWheelspinExcess));
    guest_w8(d + 388, guest_r8(car + car::kGearSelector));
    guest_w8(d + 389, static_cast<uint8_t>(guest_r32(car + car::kGear) + 2));
    // Bits 0 to 3 are ground contact, throttle cut, rear lock and clutch; bit 5 copies bit 1 of
    // kRearSliding and bit 4 stays clear. Clutch, ground contact and sliding together give 0x08 +
    // 0x01 + 0x20 = 0x29.
    uint8_t bits = static_cast<uint8_t>(((guest_r32(car + car::kClutch) & 1) << 3) | ((guest_r32(car + car::kRearLock) & 1) << 2) |
                                        ((guest_r32(car + car::kThrottleCut) & 1) << 1) | (guest_r32(car + car::kOnGround) & 1));
    if ((guest_r8(car + car::kRearSliding) & 2) != 0) bits |= 0x20;
    guest_w8(d + 390, bits);
    guest_w32(d + 392, guest_r32(car + car::kAirTime));
    guest_w32(d + 396, guest_r32(car + car::kPrevGearCommand));
    guest_w32(d + 400, guest_r32(car + car::kExtraLateral));
    guest_w32(d + 404, guest_r32(car + car::kExtraLateral2));
    guest_w32(d + 408, guest_r32(car + car::kSlopeForce));
    guest_w32(d + 412, guest_r32(car + car::kDriveForce));
    guest_w32(d + 416, guest_r32(car + car::kSurface));
  } else if (other < kReplayOtherCars) {
    const uint32_t d = buffer + replay_other_car(s, other);
    c.eax = car;
    c.edx = d;
    call(c, kReplaySaveCarState, kReplaySaveCar);
    guest_w32(d + 360, guest_r32(car + car::kTargetSpeed));
    guest_w32(d + 364, guest_r32(car + car::kTargetLateral));
    guest_w8(d + 368, guest_r8(car + car::kOnGround));
    guest_w8(d + 369, guest_r8(car + car::kByte832));
  }
  ret(c);
}

// Writes the first 360 bytes of a record, laid out alike for player and other cars, which is why
// both add their own fields from offset 360.
void replay_save_car_state(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t car = c.eax, d = c.edx;
  guest_w32(d + 0, guest_r32(car + car::kInputKind));
  guest_w32(d + 4, guest_r32(car + car::kMotionKind));
  guest_w8(d + 8, 0);
  guest_w16(d + 9, guest_r16(car + car::kActiveFlags));
  guest_w8(d + 11, guest_r8(car + car::kCarNumber));
  replay_copy(d + 12, car + 0, 72);
  guest_w32(d + 84, guest_r32(car + car::kNode));
  replay_copy(d + 88, car + car::kLap, 28);
  replay_copy(d + 116, car + car::kSpeedShown, 24);
  replay_copy(d + 140, car + car::kRoadLateral, 48);
  guest_w32(d + 188, guest_r32(car + car::kFlags372));
  guest_w32(d + 192, guest_r32(car + car::kBodyCentreHeight));
  // Source comes first and destination second, unlike C's memmove. The body's contents are copied,
  // not its pointer, and must fit the 148 bytes between offsets 196 and 344.
  call_args(c, kMemMove, kReplaySaveCarState,
            {guest_r32(car + car::kBodyPointer), d + 196, kRigidBodySnapshotBytes});
  guest_w32(d + 344, guest_r32(car + car::kRoadSpeed));
  guest_w32(d + 348, guest_r32(car + car::kZoneSlot));
  guest_w32(d + 352, guest_r32(car + car::kLateralBias));
  guest_w32(d + 356, guest_r32(car + car::kCrashed));
  ret(c);
}

// Each object has its current flag and one backup beside it, so a new snapshot overwrites the
// backup of the one before.
void replay_save_object_flags(GuestCpuState& c) {
  if (replay_recording_on()) {
    const uint32_t flags = guest_r32(kObjectHitFlags);
    const uint32_t count = replay_hit_flag_count();
    for (uint32_t i = 0; i < count; ++i) guest_w8(flags + 2 * i + 1, guest_r8(flags + 2 * i));
  }
  ret(c);
}

void replay_set_step_mask(GuestCpuState& c) {
  guest_w32(kStepPhaseMask, replay_step_mask_for(guest_r32(kRaceClock)));
  ret(c);
}

// Keeps the best score of each second of the live race. An entry holds the second above bit 7 and
// the score plus 128 in the low byte: score 20 in second 490 is (490 << 8) | 148. An equal score
// changes nothing.
void replay_add_highlight_score(GuestCpuState& c) {
  if (guest_r32(kRacePhase) == kReplayLive) {
    const int32_t score = static_cast<int32_t>(c.eax);
    guest_w32(kReplayLastScore, c.eax);
    guest_w32(kReplayLastScoreClock, guest_r32(kRaceClock));
    const uint32_t i = (guest_r32(kReplayPosition) % kReplayRing) / 60;
    guest_w32(kReplayLastHighlight, i);
    const int32_t second = replay_clock() / 60;
    const uint32_t at = kReplayHighlights + 4 * i;
    uint32_t entry = guest_r32(at);
    // The ring reuses its entries, so one from an earlier lap carries an older second. With 480
    // entries, second 490 falls on entry 10 and clears what second 10 left there.
    if ((static_cast<int32_t>(entry) >> 8) < second) {
      entry = 0;
      guest_w32(at, 0);
    }
    // The biased score is kept to its byte: a score outside -128..127 is held at the byte's end
    // so that it never spills into the second above it.
    const int32_t biased = score < -128 ? 0 : score > 127 ? 255 : score + 128;
    if (static_cast<uint32_t>(biased) > (entry & 0xFF))
      guest_w32(at, (static_cast<uint32_t>(second) << 8) | static_cast<uint32_t>(biased));
  }
  ret(c);
}

// The overlay panel words are reset for any race, the buffer and the replay state only when the
// race is recorded.
void replay_buffer_alloc(GuestCpuState& c) {
  using namespace replay_nb;
  KeepAllRegisters keep(c);
  guest_w32(kOverlayPressed, 3);
  guest_w32(kOverlaySelectedButton, 3);
  guest_w32(kOverlayNameShown, 0);
  guest_w32(kOverlaySpareA, 1);
  guest_w32(kOverlayActed, 3);
  guest_w32(kOverlayHighlighted, 1);
  guest_w32(kOverlaySpareB, 4);
  guest_w32(kOverlayRedraw, 1);
  if (replay_recording_on()) {
    const uint32_t block = call_args(c, kMemAlloc, kReplayBufferAlloc, {kReplayBufferName, kReplayBufferBytes, 0});
    guest_w32(kReplayBufferPointer, block);
    guest_w32(kSnapshotCountdown, kReplaySnapshotRuns);
    guest_w32(kReplayCurrentClip, static_cast<uint32_t>(-2));
    guest_w32(kVcrRedrawRequest, 1);
    // Starts above zero because replay_step lets the end key work only while this counter is
    // positive.
    guest_w32(kReplayRunCounter, 1);
    guest_w32(kReplaySnapshotArea, 0);
    guest_w32(kReplayRecordingEnd, 0);
    guest_w32(kReplayLoopPointRequest, 0);
    guest_w32(kReplayCameraReset, 0);
    guest_w32(kReplayRestoreFlag, 0);
    guest_w32(kReplayModeWord, 0);
    guest_w32(kVcrSpeedFace, 0);
    guest_w32(kReplayLastHighlight, 0);
    guest_w32(kReplayLitButton, 6);
    guest_w32(kVcrPressedButton, 6);
    // An entry left from a longer earlier race would carry a later second, and the age test in
    // replay_add_highlight_score would not clear it.
    for (uint32_t i = 0; i < kReplayHighlightCount; ++i) guest_w32(kReplayHighlights + 4 * i, 0);
    guest_w32(kReplayRollAdjust, 0);
    guest_w8(kReplayEndAfterHighlights, 0);
  }
  ret(c);
}

// The file is written first, while the block still exists, and not after a replay viewing.
// Recording must be on here as it was in replay_buffer_alloc, since the block is freed only then.
void replay_buffer_release(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  if (replay_recording_on()) {
    const uint32_t mode = guest_r32(kRaceStateWord);
    if (mode != kReplayViewingMode && mode != kReplayViewingMode2) call(c, kReplayWriteFile, kReplayBufferRelease);
    const uint32_t block = guest_r32(kReplayBufferPointer);
    if (block != 0) {
      call_args(c, kMemFree, kReplayBufferRelease, {block});
      // The pointer is cleared, so that nothing of the next race reads the freed block.
      guest_w32(kReplayBufferPointer, 0);
    }
  }
  ret(c);
}
