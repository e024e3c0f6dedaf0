// Replay playback and seek: a snapshot put back (cars, race-wide words, object hit flags), the
// start of a playback on a slot boundary or by a forward run from the slot's start, the playback
// run that feeds the recorded control words to the players' cars, the viewing run with its end
// of the recording, and the restart at the loop start.
#include "game/car/car_record.h"
#include "game/race/replay/replay_calls.h"

namespace replay_play_detail {
using namespace replay_nb;

// An index at or past kReplayCars falls back to car 0, so callers get an address inside the car
// table whatever the local player word holds.
uint32_t play_local_car() {
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  return race_car_at(local < kReplayCars ? local : 0);
}

// r is the guest address of the snapshot. Only the orders of the cars in the race are put back;
// table entries past that count keep what they had.
void play_restore_words(uint32_t r) {
  const uint32_t n = replay_car_count();
  for (uint32_t i = 0; i < n; ++i) {
    guest_w32(kRoadOrder + 4 * i, guest_r32(r + kSnNodeOrder + 4 * i));
    guest_w32(rstate(kRsPositionOrder) + 4 * i, guest_r32(r + kSnPositionOrder + 4 * i));
  }
  // The random state comes back with the race-wide words, so a run from this slot continues from
  // the state stored in the snapshot, not from the one the last run left.
  guest_w32(kRandomState, guest_r32(r + kSnWord124));
  guest_w32(kAiPursuitCounter, guest_r32(r + kSnWord116));
  guest_w32(kAiPursuitsReached, guest_r8(r + kSnByte153));
  guest_w32(kSfxEffect100Flag, guest_r32(r + kSnWord120));
  guest_w32(kAiPursuitEngaged, guest_r32(r + kSnWord88));
  guest_w32(kAiLastPoliceScanNode, guest_r32(r + kSnWord128));
  guest_w32(kAiTrafficAgainst, guest_r32(r + kSnWord132));
  guest_w32(kAiTrafficWith, guest_r32(r + kSnWord136));
  guest_w32(kAiReserveCount, guest_r32(r + kSnWord140));
  guest_w32(kSnapWord144, guest_r32(r + kSnWord144));
  // Only the lowest bit of the stored byte counts: 3 restores as 1, and 2 as 0.
  guest_w32(kSnapByte152, guest_r8(r + kSnByte152) & 1u);
  replay_copy(kTrafficZones, r + kSnRecords92, 24);
  // These two words of each car are set to zero and not taken from the snapshot, so nothing from
  // before the jump stays in them.
  for (uint32_t i = 0; i < n; ++i) {
    guest_w32(race_car_at(i) + 1262, 0);
    guest_w32(race_car_at(i) + 1258, 0);
  }
  guest_w32(kAiPlanCountdown, guest_r32(r + kSnAiPlan));
  guest_w32(kSplitCounterA, guest_r32(r + kSnSplitsA));
  guest_w32(kSplitCounterB, guest_r32(r + kSnSplitsB));
}

// Places the main camera after a seek. Modes 6 and 7 look at another car, but only while the
// matching range test answers 1; otherwise the requested mode itself is changed to 5 and the local
// car is the target.
void play_camera(GuestCpuState& c) {
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  uint32_t target = play_local_car();
  const uint32_t mode = guest_r32((kMainCamera + kCamRequestedMode));
  if (mode == 6 || mode == 7) {
    c.eax = 0;
    c.edx = 5;
    call(c, mode == 6 ? kRaceRivalInRange : kRacePursuerInRange, kReplaySeek);
    if (c.eax == 1) {
      // In mode 6 player 0 looks at car 1 and any other local player at car 0; mode 7 takes car 2.
      target = mode == 6 ? race_car_at(local == 0 ? 1 : 0) : race_car_at(2);
    } else {
      guest_w32((kMainCamera + kCamRequestedMode), 5);
    }
  }
  c.eax = kMainCamera;
  c.edx = target;
  c.ebx = 0;
  call(c, kCamSetPlacement, kReplaySeek);
}

// Saves what a replay entered from the live race must put back at its end.
void play_save_live(GuestCpuState& c) {
  // Only a replay entered from the live race saves anything. A new start from within a replay
  // would otherwise replace the saved live values with replay ones, so this has to run before
  // kRacePhase is changed.
  if (guest_r32(kRacePhase) != kReplayLive) return;
  call(c, kReplaySaveObjectFlags, kReplayStartPlayback);
  guest_w32(kReplaySavedTimerTick, guest_r32(kRaceTimerTick));
  // Eight bytes, the simulated tick and the word after it; replay_view_step copies the same eight
  // back on return to the live race.
  replay_copy(kReplaySavedSimTick, kSimulatedTick, 8);
}

}  // namespace replay_play_detail

void replay_restart_loops(GuestCpuState& c, uint32_t from) {
  call(c, kSfxStartLoops, from);
  const uint32_t motion = guest_r32(replay_play_detail::play_local_car() + car::kMotionKind);
  call(c, motion == 1 || motion == 2 ? kSfxResumeLoops : kSfxStopLoops, from);
}

// Takes a ring position in eax and puts back the snapshot of the slot it falls in: a position of 2
// * kReplaySlotClock + 5 gives slot 2. The race clock must already agree with that position,
// because the object flags are cut off by the clock and not by eax.
void replay_seek(GuestCpuState& c) {
  using namespace replay_play_detail;
  KeepAllRegisters keep(c);
  const uint32_t s = (c.eax % kReplayRing) / kReplaySlotClock;
  const uint32_t r = replay_snapshot(s);
  // All saved flags come back first, then those set in later slots are cleared. In the other order
  // the restore would bring the later hits back.
  call(c, kReplayRestoreObjectFlags, kReplaySeek);
  c.eax = replay_clock() / kReplaySlotClock;
  call(c, kReplayClearLaterObjectFlags, kReplaySeek);
  play_restore_words(r);
  const uint32_t players = replay_player_slots();
  for (uint32_t p = 0; p < players; ++p) {
    c.eax = 1;
    c.edx = s;
    c.ebx = p;
    call(c, kReplayRestoreCar, kReplaySeek);
  }
  const uint32_t others = guest_r32(r + kSnOtherCars);
  // The count comes from the snapshot, so it is also held to the number of other cars a slot has
  // room for.
  for (uint32_t n = 0; n < others && n < kReplayOtherCars; ++n) {
    c.eax = 0;
    c.edx = s;
    c.ebx = n;
    call(c, kReplayRestoreCar, kReplaySeek);
    guest_loop_tick();
  }
  // During the live phase the camera is left alone.
  if (guest_r32(kRacePhase) != kReplayLive) play_camera(c);
  // A one-time request, set by replay_start_playback. It is served after the cars are restored,
  // because the loops are resumed or stopped by the restored motion kind of the local car.
  if (guest_r32(kReplayRestartSounds) != 0) {
    guest_w32(kReplayRestartSounds, 0);
    replay_restart_loops(c, kReplaySeek);
  }
  ret(c);
}

// eax tells a player's car (nonzero) from another car, edx is the slot and ebx the index within
// that group. Both kinds share the layout replay_restore_car_state reads; from byte 360 on they
// differ, so that offset is the throttle for a player and the target speed for another car.
void replay_restore_car(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const bool player = c.eax != 0;
  const uint32_t s = c.edx, index = c.ebx;
  const uint32_t buffer = guest_r32(kReplayBufferPointer);
  // Only what the buffer holds is read: two players, eight other cars, sixteen slots.
  if (buffer == 0 || s >= kReplaySlots || index >= (player ? kReplayPlayers : kReplayOtherCars)) {
    ret(c);
    return;
  }
  if (player) {
    const uint32_t src = buffer + replay_player_car(index, s);
    // A player's index is also its place in the car table, while the other cars are found by the
    // number stored in their snapshot.
    const uint32_t car = race_car_at(index);
    c.eax = car;
    c.edx = src;
    call(c, kReplayRestoreCarState, kReplayRestoreCar);
    guest_w32(car + car::kThrottle, guest_r8(src + 360));
    guest_w32(car + car::kSavedThrottle, guest_r8(src + 361));
    guest_w32(car + car::kBrake, guest_r8(src + 362));
    // Stored as a byte with 100 added, which leaves room for negative values: 90 restores as -10.
    guest_w32(car + car::kGearTimer, static_cast<uint32_t>(static_cast<int32_t>(guest_r8(src + 363)) - 100));
    guest_w32(car + car::kEngineSpeed, guest_r16(src + 364));
    // Sign-extended, unlike the engine speed above, so a negative value survives the 16-bit
    // storage.
    guest_w32(car + car::kWheelEngineSpeed, static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(src + 366))));
    guest_w32(car + car::kExtraLoad, guest_r32(src + 368));
    guest_w32(car + car::kRearGripLimit, guest_r32(src + 372));
    guest_w32(car + car::kFrontGripLimit, guest_r32(src + 376));
    guest_w32(car + car::kExtraLateral, guest_r32(src + 400));
    guest_w32(car + car::kExtraLateral2, guest_r32(src + 404));
    guest_w32(car + car::kSlopeForce, guest_r32(src + 408));
    guest_w32(car + car::kDriveForce, guest_r32(src + 412));
    guest_w32(car + car::kPrevGearCommand, guest_r32(src + 396));
    guest_w32(car + car::kRearWheelspinExcess, guest_r32(src + 384));
    guest_w32(car + car::kDrivenWheelSpeed, guest_r32(src + 380));
    guest_w32(car + car::kGearSelector, guest_r8(src + 388));
    // Stored with 2 added: byte 0 is gear -2 and byte 5 is gear 3.
    guest_w32(car + car::kGear, static_cast<uint32_t>(static_cast<int32_t>(guest_r8(src + 389)) - 2));
    guest_w32(car + car::kAirTime, guest_r32(src + 392));
    // Six bits of this byte's range pack the car's flags. For 0x29, bits 5, 3 and 0 are set: rear
    // sliding becomes 2, clutch 1 and on ground 1, while rear lock and throttle cut become 0. Bit
    // 4 is not read.
    const uint8_t bits = guest_r8(src + 390);
    guest_w8(car + car::kRearSliding, (bits & 0x20) != 0 ? 2 : 0);
    guest_w32(car + car::kClutch, (bits >> 3) & 1u);
    guest_w32(car + car::kRearLock, (bits >> 2) & 1u);
    guest_w32(car + car::kThrottleCut, (bits >> 1) & 1u);
    guest_w32(car + car::kOnGround, bits & 1u);
    guest_w32(car + car::kSurface, guest_r32(src + 416));
    // These two are global words, not fields of the car, and are reset with each player's car
    // restored.
    guest_w32(kSfxTyreKindOverride, 0xFFFFFFFFu);
    guest_w32(kSfxTyreKindOverride2, 0xFFFFFFFFu);
    guest_w8(car + car::kFrontSliding, 0);
  } else {
    const uint32_t src = buffer + replay_other_car(s, index);
    const int32_t number = guest_rs8(src + kCarSnapshotNumber);
    // The stored car number picks the car: one outside the race's cars restores nothing.
    if (number < 0 || static_cast<uint32_t>(number) >= replay_car_count()) {
      ret(c);
      return;
    }
    const uint32_t car = race_car_at(static_cast<uint32_t>(number));
    c.eax = car;
    c.edx = src;
    call(c, kReplayRestoreCarState, kReplayRestoreCar);
    guest_w32(car + car::kTargetSpeed, guest_r32(src + 360));
    guest_w32(car + car::kTargetLateral, guest_r32(src + 364));
    guest_w32(car + car::kOnGround, guest_r8(src + 368));
    guest_w8(car + car::kByte832, guest_r8(src + 369));
  }
  ret(c);
}

// Restores the part common to all car snapshots: eax is the car, edx the snapshot. The caller
// checks both, since nothing is tested here.
void replay_restore_car_state(GuestCpuState& c) {
  using namespace replay_nb;
  KeepAllRegisters keep(c);
  const uint32_t car = c.eax, src = c.edx;
  guest_w32(car + car::kInputKind, guest_r32(src + 0));
  guest_w32(car + car::kMotionKind, guest_r32(src + 4));
  guest_w32(car + car::kCarNumber, static_cast<uint32_t>(static_cast<int32_t>(guest_rs8(src + 11))));
  guest_w32(car + car::kActiveFlags, guest_r16(src + 9));
  replay_copy(car + 0, src + 12, 72);
  guest_w32(car + car::kNode, guest_r32(src + 84));
  replay_copy(car + car::kLap, src + 88, 28);
  replay_copy(car + car::kSpeedShown, src + 116, 24);
  replay_copy(car + car::kRoadLateral, src + 140, 48);
  guest_w32(car + car::kFlags372, guest_r32(src + 188));
  guest_w32(car + car::kBodyCentreHeight, guest_r32(src + 192));
  // The body lies outside the copied fields and is reached through the car's own pointer, which is
  // kept as it is. The snapshot is the first argument here and the body the second.
  call_args(c, kMemMove, kReplayRestoreCarState, {src + 196, guest_r32(car + car::kBodyPointer), kRigidBodySnapshotBytes});
  guest_w32(car + car::kZoneSlot, guest_r32(src + 348));
  guest_w32(car + car::kRoadSpeed, guest_r32(src + 344));
  guest_w32(car + car::kLateralBias, guest_r32(src + 352));
  guest_w32(car + car::kCrashed, guest_r32(src + 356));
  guest_w32(car + car::kFrontSkid, 0);
  guest_w32(car + car::kRearSkid, 0);
  // The track position is not stored but worked out from the lap and node restored above, with
  // four nodes to a chunk. On a track of 100 chunks, lap 3 at node 10 gives 10 + 2 * 400 = 810.
  // Lap 0 wraps to -1, so node 390 gives -10 when read as signed.
  const uint32_t laps_in = guest_r32(car + car::kLap) - 1;
  guest_w32(car + car::kTrackPosition, guest_r32(car + car::kNode) + laps_in * guest_r32(kTsChunkCount) * 4);
  ret(c);
}

// Each object has two bytes: the flag in use and its saved copy. The copy is written over the
// flag. Without a track or a flag table the count is 0 and nothing is touched.
void replay_restore_object_flags(GuestCpuState& c) {
  if (replay_recording_on()) {
    const uint32_t flags = guest_r32(kObjectHitFlags);
    const uint32_t count = replay_hit_flag_count();
    for (uint32_t i = 0; i < count; ++i) guest_w8(flags + 2 * i, guest_r8(flags + 2 * i + 1));
  }
  ret(c);
}

// eax is the last slot number to keep, counted from the race start and not within the ring. With
// 3, a flag of 3 stays and one of 5 becomes 0. The saved copies are left as they are, so a later
// seek can bring the flag back.
void replay_clear_later_object_flags(GuestCpuState& c) {
  if (replay_recording_on()) {
    const uint32_t flags = guest_r32(kObjectHitFlags);
    const uint32_t count = replay_hit_flag_count();
    const int32_t limit = static_cast<int32_t>(c.eax);
    for (uint32_t i = 0; i < count; ++i)
      if (static_cast<int32_t>(guest_r8(flags + 2 * i)) > limit) guest_w8(flags + 2 * i, 0);
  }
  ret(c);
}

// Starts a playback from clock eax to clock edx. Snapshots exist only at slot boundaries, so a
// start on one plays at once, while a start between two goes back to the slot's beginning and runs
// forward to the wanted time in the seeking phase.
void replay_start_playback(GuestCpuState& c) {
  using namespace replay_play_detail;
  KeepAllRegisters keep(c);
  // A start before the race's start is taken as the race's start.
  const int32_t start = static_cast<int32_t>(c.eax) < 0 ? 0 : static_cast<int32_t>(c.eax);
  const int32_t end = static_cast<int32_t>(c.edx), recorded = guest_rs32(kReplayRecordingEnd);
  // The end cannot lie past what was recorded.
  guest_w32(kReplayPlaybackEnd, static_cast<uint32_t>(end < recorded ? end : recorded));
  const uint32_t a = static_cast<uint32_t>(start);
  guest_w32(kReplayPosition, a % kReplayRing);
  guest_w32(kRaceClock, a);
  // Goes into the HUD and split words below: 3 when a forward run comes first, 1 when playing
  // starts directly.
  uint32_t v;
  if (a % kReplayRing % kReplaySlotClock != 0) {
    // For a start halfway through the third slot, the target is 2.5 slot lengths and the clock is
    // set back to 2. replay_seek_forward ends the run when the clock reaches the target.
    guest_w32(kReplaySeekTarget, a);
    guest_w32(kRaceClock, a / kReplaySlotClock * kReplaySlotClock);
    play_save_live(c);
    guest_w32(kRacePhase, kReplaySeeking);
    call(c, kSfxStopAllChannels, kReplayStartPlayback);
    // The camera waits until the target is reached; replay_seek_forward then asks for the reset.
    guest_w32(kReplayCameraReset, 0);
    v = 3;
  } else {
    play_save_live(c);
    guest_w32(kRacePhase, kReplayPlaying);
    call(c, kSfxStopAllChannels, kReplayStartPlayback);
    guest_w32(kReplayRestartSounds, 1);
    guest_w32(kReplayCameraReset, 1);
    v = 1;
  }
  guest_w32(kTimerHold, 0);
  // Worked out again, because the clock may have moved back to the slot's start since the position
  // was first set. The step mask needs the final clock too.
  guest_w32(kReplayPosition, replay_clock() % kReplayRing);
  guest_w32(kStepPhaseMask, replay_step_mask_for(replay_clock()));
  guest_w32(kReplayRestoreFlag, 1);
  c.eax = kParticlePool;
  call(c, kFxpClearPool, kReplayStartPlayback);
  call(c, kHudAckStopNotice, kReplayStartPlayback);
  guest_w32(kHudImageWordsA, v);
  guest_w32(kHudImageWordsA + 4, v);
  guest_w32(kHudStopNoticeTime, static_cast<uint32_t>(kHudNoticeWaiting));
  call(c, kSceneResetSkidMarks, kReplayStartPlayback);
  // Left for the next replay_seek, which starts the loops once the cars stand as recorded.
  guest_w32(kReplayRestartSounds, 1);
  guest_w32(kSplitDifference, v);
  guest_w32(kSplitCountdown, v);
  call(c, kCamAlignToTrack, kReplayStartPlayback);
  ret(c);
}

void replay_seek_forward(GuestCpuState& c) {
  const int32_t clock = guest_rs32(kRaceClock);
  const bool before_end = clock < guest_rs32(kReplayPlaybackEnd);
  // On arrival the phase changes and the camera reset is set before the play step below, so that
  // same step already places the camera.
  if (clock >= guest_rs32(kReplaySeekTarget)) {
    guest_w32(kRacePhase, kReplayPlaying);
    replay_restart_loops(c, kReplayStep);
    guest_w32(kReplayCameraReset, 1);
    guest_w32(kReplayRunCounter, guest_r32(kReplayRunCounter) + 1);
  }
  // At or past the playback end no further step is run.
  if (before_end) call(c, kReplayPlayStep, kReplayStep);
}

void replay_play_controls(GuestCpuState& c) {
  const uint32_t buffer = guest_r32(kReplayBufferPointer);
  if (buffer != 0) {
    // One control word covers four clock units: positions 8 to 11 all read entry 2.
    const uint32_t k = (guest_r32(kReplayPosition) % kReplayRing) / 4;
    const int32_t players = guest_rs32(kPlayerCount);
    for (int32_t p = 0; p < players && p < static_cast<int32_t>(kMaxPlayers); ++p) {
      const uint32_t q = static_cast<uint32_t>(p);
      // Players the buffer has no room for are played with the neutral control word.
      uint32_t word = kNeutralControlWord;
      if (q < kReplayPlayers) {
        // The low and high bytes lie in separate tables, each with kReplayControlSteps entries per
        // player. A low byte 0x34 and a high byte 0x12 make 0x1234.
        word = guest_r8(buffer + kRbControlLow + kReplayControlSteps * q + k) |
               (static_cast<uint32_t>(guest_r8(buffer + kRbControlHigh + kReplayControlSteps * q + k)) << 8);
      }
      guest_w32(kStepControlWords + 4 * q, word);
    }
  }
  ret(c);
}

// One step of playback. At a slot boundary the snapshot is put back before the controls are fed,
// so any difference built up since the last slot is dropped.
void replay_play_step(GuestCpuState& c) {
  using namespace replay_play_detail;
  KeepAllRegisters keep(c);
  const uint32_t position = guest_r32(kReplayPosition) % kReplayRing;
  if (position % kReplaySlotClock == 0) {
    c.eax = position;
    c.edx = 0xFFFFFFFFu;
    call(c, kReplaySeek, kReplayPlayStep);
  }
  call(c, kReplayPlayControls, kReplayPlayStep);
  // A one-time request, set when playing starts or a seek arrives, and cleared below.
  if (guest_r32(kReplayCameraReset) != 0) {
    guest_w32(kReplayCrashFlag, 0);
    c.eax = kMainCamera;
    c.edx = play_local_car();
    c.ebx = 0;
    call(c, kCamSetPlacement, kReplayPlayStep);
    const int32_t clip = guest_rs32(kReplayCurrentClip);
    // A current clip of -2, or one past the table, picks no replay camera.
    if (clip >= -1 && clip < static_cast<int32_t>(kReplayClipCapacity)) {
      // A plain replay (-1) passes the word before the clip table, the recording position.
      c.eax = guest_r32(kReplayClips + static_cast<uint32_t>(clip * static_cast<int32_t>(kReplayClipBytes)) + 8);
      c.ecx = static_cast<uint32_t>(clip);
      call(c, kReplayPickCamera, kReplayPlayStep);
    }
    guest_w32(kReplayCameraReset, 0);
    // A waiting loop point request is taken up only here, with the camera reset, so the loop
    // starts at the clock where playing began.
    if (guest_r32(kReplayLoopPointRequest) != 0) {
      guest_w32(kReplayLoopPointRequest, 0);
      if (replay_recording_on()) guest_w32(kReplayLoopStart, replay_clock());
    }
    replay_restart_loops(c, kReplayPlayStep);
  }
  // True once every 256 clock units, at 252, 508, 764 and so on.
  if (guest_r32(kReplayModeWord) != 0 && (replay_clock() & 0xFF) == 252) {
    c.eax = kMainCamera;
    call(c, kCamPickTarget, kReplayPlayStep);
  }
  ret(c);
}

// Begins again at the loop start and plays to the recording's end. replay_start_playback leaves
// the clock on a slot boundary either way, so the play step after it puts a snapshot back at once.
void replay_restart_loop(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  guest_w32(kRaceClock, guest_r32(kReplayLoopStart));
  guest_w32(kStepPhaseMask, replay_step_mask_for(replay_clock()));
  guest_w32(kReplayPosition, replay_clock() % kReplayRing);
  c.eax = replay_clock();
  c.edx = guest_r32(kReplayRecordingEnd);
  call(c, kReplayStartPlayback, kReplayRestartLoop);
  call(c, kReplayPlayStep, kReplayRestartLoop);
  ret(c);
}

void replay_view_step(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // Paused: rate 0 and no single steps waiting. Only the lit button and the step mask are written;
  // no play step runs.
  if (guest_r32(kReplayPlayRate) == 0 && guest_rs32(kReplaySingleSteps) <= 0) {
    guest_w32(kReplayLitButton, 5);
    guest_w32(kStepPhaseMask, replay_step_mask_for(replay_clock()));
    ret(c);
    return;
  }
  const int32_t clip = guest_rs32(kReplayCurrentClip);
  const bool at_end = guest_rs32(kRaceClock) >= guest_rs32(kReplayPlaybackEnd);
  // A crash flag ends a clip early, but has no effect on a replay without clips.
  if (at_end || (guest_r32(kReplayCrashFlag) != 0 && clip >= 0)) {
    if (clip >= 0) {
      call(c, kReplayNextClip, kReplayViewStep);
    } else if (guest_r32(kReplayPlaybackEnd) == guest_r32(kReplayRecordingEnd)) {
      const uint32_t state = guest_r32(kReplayReturnState);
      // The phase is set before the loop restart below, so replay_start_playback sees a phase
      // other than live and leaves the saved live values alone.
      guest_w32(kRacePhase, state);
      call(c, kHudRequestStripRedraw, kReplayViewStep);
      call(c, kViewReapplyLayout, kReplayViewStep);
      // Back in the live race, the timer and simulated ticks kept by play_save_live return; any
      // other state begins the loop again.
      if (state == kReplayLive) {
        guest_w32(kRaceTimerTick, guest_r32(kReplaySavedTimerTick));
        replay_copy(kSimulatedTick, kReplaySavedSimTick, 8);
      } else {
        call(c, kReplayRestartLoop, kReplayViewStep);
      }
      replay_restart_loops(c, kReplayViewStep);
    }
  } else {
    call(c, kReplayPlayStep, kReplayViewStep);
  }
  ret(c);
}
