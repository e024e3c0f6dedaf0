// Playback and seek: the car restore against a reference decoder written from the snapshot
// layout, the object hit flags, the start of a playback, the seek forward, the playback run with
// its camera reset, and the viewing run with the end of the recording.
#include "tests/game/race/replay/replay_fixture.h"

namespace replay_test {

// Each test writes guest memory, starts one routine through run, and then reads memory back or
// counts the calls its fakes recorded. Several tests loop over cases on the same memory, so a case
// has to set again every word that an earlier one may have changed.
class ReplayPlayTest : public ReplayFixture {
 protected:
  void SetUp() override {
    ReplayFixture::SetUp();
    // The playback routines reach the recording through this pointer, and a zero in it means there
    // is no buffer. Clearing the block afterwards gives each test a recording of zeros, so a
    // non-zero byte was put there by the test or by a routine it ran.
    guest_w32(kReplayBufferPointer, kBlock);
    for (uint32_t i = 0; i < kReplayBufferBytes; i += 4) guest_w32(kBlock + i, 0);
    guest_w32(kRacePhase, kReplayPlaying);
    // Keeps eax and ecx of each camera pick in call order, so a test can check what the step
    // passed as well as how often it called.
    keep_fake(kReplayPickCamera).body = [this](GuestCpuState& c) { picked_.push_back({c.eax, c.ecx}); };
    fakes_[kSfxResumeLoops] = &contract_fake(kSfxResumeLoopsContract, sfx_resume_loops_answer);
    fakes_[kSfxStopLoops] = &contract_fake(kSfxStopLoopsContract, sfx_stop_loops_answer);
    fakes_[kSfxStartLoops] = &contract_fake(kSfxStartLoopsContract, sfx_start_loops_answer);
    fakes_[kSfxStopAllChannels] = &contract_fake(kSfxStopAllChannelsContract, sfx_stop_all_channels_answer);
    keep_fake(kReplayNextClip);
  }
  // The pattern covers the whole record, pointer and number included, so those two are written
  // after it; without the pointer the body could not be found. The four words at 1009 to 1021 are
  // then cut to 0 or 1 by the seed.
  void pattern_car(uint32_t i, uint32_t number, uint32_t seed) {
    pattern(car(i), kCarBytes, seed);
    pattern(body(i), kBodyBytes, seed + 50);
    guest_w32(car(i) + car::kBodyPointer, body(i));
    guest_w32(car(i) + car::kCarNumber, number);
    for (uint32_t f : {1009u, 1013u, 1017u, 1021u}) guest_w32(car(i) + f, (f + seed) % 3 == 0 ? 1 : 0);
  }
  std::vector<std::pair<uint32_t, uint32_t>> picked_;
};

// The car record a restore leaves: `now` with the snapshot's fields put back from `was` as the
// snapshot narrows them.
std::vector<uint8_t> reference_restore(std::vector<uint8_t> now, const std::vector<uint8_t>& was, bool player,
                                       uint32_t chunks) {
  // Values are assembled low byte first, as the guest stores them, and always come from the old
  // record. A later put can therefore never feed on a field that is already restored.
  auto get = [&](uint32_t off) {
    return static_cast<uint32_t>(was[off] | (was[off + 1] << 8) | (was[off + 2] << 16) | (was[off + 3] << 24));
  };
  auto put = [&](uint32_t off, uint32_t v) {
    for (int k = 0; k < 4; ++k) now[off + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  for (uint32_t off : {1294u, 1298u, 72u, 372u, 188u, 344u, 348u, 828u, 1266u}) put(off, get(off));
  // One signed byte is kept for this word, so a stored 0x80 comes back as 0xFFFFFF80. The word at
  // 1306 keeps its low 16 bits without a sign.
  put(1302, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(was[1302]))));
  put(1306, get(1306) & 0xFFFF);
  // The four copied ranges leave gaps at 72, 76, 108 and 136. The word at 72 is already back, 76
  // is computed below, 108 returns only for a player, and 136 keeps its present value.
  for (uint32_t off = 0; off < 72; ++off) now[off] = was[off];
  for (uint32_t off = 80; off < 108; ++off) now[off] = was[off];
  for (uint32_t off = 112; off < 136; ++off) now[off] = was[off];
  for (uint32_t off = 140; off < 188; ++off) now[off] = was[off];
  put(1029, 0);
  put(1033, 0);
  // The word at 76 is not copied but rebuilt from two others: a value of 1 at 80 gives the word at
  // 72 itself, and each further one adds chunks times 4 bytes.
  put(76, get(72) + (get(80) - 1) * chunks * 4);
  if (player) {
    for (uint32_t off : {945u, 949u, 953u, 1001u}) put(off, get(off) & 0xFF);
    // The value is kept as one byte with a bias of 100, so it holds -100 to 155. An old value of
    // 200 becomes 300, keeps 44 and returns as -56.
    put(957, static_cast<uint32_t>(static_cast<int32_t>((get(957) + 100) & 0xFF) - 100));
    put(961, get(961) & 0xFFFF);
    put(965, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(get(965)))));
    for (uint32_t off : {969u, 973u, 977u, 981u, 985u, 989u, 993u, 997u, 1037u, 108u, 1025u, 1186u}) put(off, get(off));
    // Same scheme with a bias of 2, giving a range of -2 to 253: -1 is kept as 1 and returns as
    // -1, while 254 wraps to -2.
    put(1005, static_cast<uint32_t>(static_cast<int32_t>((get(1005) + 2) & 0xFF) - 2));
    for (uint32_t off : {1009u, 1013u, 1017u, 1021u}) put(off, get(off));
    // Only bit 1 of this byte survives, so 3 comes back as 2 and 1 comes back as 0.
    now[1062] = (was[1062] & 2) ? 2 : 0;
    now[1061] = 0;
  } else {
    put(352, get(352));
    put(356, get(356));
    // For a car without a player this word keeps only its low byte, where a player's record gets
    // it back in full. Of the word at 828, restored above, the byte after it at 832 comes back
    // here as well.
    put(1021, get(1021) & 0xFF);
    now[832] = was[832];
  }
  return now;
}

// Saves a car at slot 7, scrambles it, restores it and compares the whole record with the
// reference, so a field that should have stayed alone shows up as well as one that was not
// restored.
TEST_F(ReplayPlayTest, CarsComeBackAsTheSnapshotNarrowsThem) {
  guest_w32(kPlayerCount, 2);
  guest_w32(rc(race_nb::kRcCarCount), 5);
  // One slot covers 1800 of the position, so this position makes the save write slot 7, the slot
  // the restore below names.
  guest_w32(kReplayPosition, 7 * 1800);
  struct Case {
    uint32_t index, number;
    bool player;
  } cases[] = {{1, 1, true}, {0, 0, true}, {4, 4, false}, {3, 3, false}};
  for (const Case& k : cases) {
    pattern_car(k.index, k.number, 3 + k.index);
    const std::vector<uint8_t> was = bytes(car(k.index), kCarBytes);
    const std::vector<uint8_t> body_was = bytes(body(k.index), kRigidBodySnapshotBytes);
    run(kReplaySaveCar, car(k.index), 2);
    pattern_car(k.index, 0x55, 90 + k.index);  // the car moved on
    guest_w32(car(k.index) + car::kBodyPointer, body(k.index));
    // The reference needs the scrambled record as its base, so it must be built after the second
    // pattern and before the restore runs.
    const std::vector<uint8_t> expect = reference_restore(bytes(car(k.index), kCarBytes), was, k.player, kChunks);
    // A player's snapshot is named by the player's index. Another car's is named by its entry, 2
    // as in the save, and the restore must still reach car 4 or car 3, although the entry is the
    // same.
    run(kReplayRestoreCar, k.player ? 1 : 0, 7, k.player ? k.index : 2);
    EXPECT_EQ(first_diff(bytes(car(k.index), kCarBytes), expect), -1) << "car " << k.index;
    EXPECT_EQ(bytes(body(k.index), kRigidBodySnapshotBytes), body_was) << "car " << k.index;
  }
  EXPECT_EQ(guest_r32(kSfxTyreKindOverride), 0xFFFFFFFFu);
  EXPECT_EQ(guest_r32(kSfxTyreKindOverride2), 0xFFFFFFFFu);
}

// Every case must leave all cars untouched: a third player, slot 16 when the slots run from 0 to
// 15, entry 8, and stored car numbers 5 and -1 in a race of three cars.
TEST_F(ReplayPlayTest, RestoreReadsOnlyWhatTheBufferHolds) {
  guest_w32(rc(race_nb::kRcCarCount), 3);
  pattern_car(2, 2, 7);
  const std::vector<uint8_t> before = bytes(kCars, kReplayCars * kCarBytes);
  struct Case {
    uint32_t player, slot, index;
    int8_t stored_number;
  } cases[] = {{1, 0, 2, 0}, {0, 16, 0, 0}, {0, 3, 8, 0}, {0, 3, 0, 5}, {0, 3, 0, -1}};
  for (const Case& k : cases) {
    // Slot 16 lies past the last slot, so no number is planted for it; the write would land
    // outside the snapshots.
    if (k.slot < 16) guest_w8(kBlock + replay_other_car(k.slot, 0) + kCarSnapshotNumber, static_cast<uint8_t>(k.stored_number));
    run(kReplayRestoreCar, k.player, k.slot, k.index);
    EXPECT_EQ(bytes(kCars, kReplayCars * kCarBytes), before) << k.player << " " << k.slot << " " << k.index;
  }
  guest_w32(kReplayBufferPointer, 0);  // no buffer: nothing to put back
  run(kReplayRestoreCar, 1, 0, 0);
  run(kReplayPlayControls);
  EXPECT_EQ(bytes(kCars, kReplayCars * kCarBytes), before);
}

TEST_F(ReplayPlayTest, ObjectFlagsComeBackAndLaterHitsStandAgain) {
  // Flags lie in pairs, the live byte first and its backup after it. A restore copies the backup
  // over the live byte, even over a non-zero one. The clear then zeroes a live value above the
  // limit: with limit 3, 4 goes to 0 and 3 stays. The backup does not change.
  struct Case {
    uint8_t live, backup;
    uint32_t limit;
    uint8_t after_restore, after_clear;
  } cases[] = {{0, 0, 3, 0, 0}, {5, 2, 3, 2, 2}, {0, 4, 3, 4, 0}, {7, 3, 3, 3, 3}, {9, 9, 8, 9, 0}, {1, 1, 0, 1, 0}};
  for (const Case& k : cases) {
    guest_w8(kHitFlags, k.live);
    guest_w8(kHitFlags + 1, k.backup);
    run(kReplayRestoreObjectFlags);
    EXPECT_EQ(guest_r8(kHitFlags), k.after_restore);
    run(kReplayClearLaterObjectFlags, k.limit);
    EXPECT_EQ(guest_r8(kHitFlags), k.after_clear) << int(k.live) << " " << int(k.backup) << " " << k.limit;
    EXPECT_EQ(guest_r8(kHitFlags + 1), k.backup);
  }
  guest_w8(kHitFlags + 2 * kHitObjects, 9);  // past the count
  run(kReplayClearLaterObjectFlags, 0);
  EXPECT_EQ(guest_r8(kHitFlags + 2 * kHitObjects), 9u);
}

TEST_F(ReplayPlayTest, StartOfPlaybackOnABoundaryOrByASeek) {
  // A start on a multiple of 1800 plays at once. Any other start goes back to its slot's beginning
  // and seeks from there: 30004 / 1800 is 16, so the clock is set to 28800 and the target to
  // 30004.
  struct Case {
    int32_t start, end;
    uint32_t state;
    uint32_t clock, new_state, target, camera, v;
  } cases[] = {
      {1800, 99999, 1, 1800, 2, 0, 1, 1},
      {1804, 99999, 1, 1800, 3, 1804, 0, 3},
      {30004, 31000, 2, 28800, 3, 30004, 0, 3},
      {0, 100, 1, 0, 2, 0, 1, 1},
      {-8, 100, 2, 0, 2, 0, 1, 1},  // before the race's start: from the start
  };
  for (const Case& k : cases) {
    guest_w32(kRacePhase, k.state);
    guest_w32(kReplayRecordingEnd, 40000);
    guest_w32(kReplaySeekTarget, 0);
    guest_w32(kRaceTimerTick, 1234);
    guest_w32(kSimulatedTick, 1230);
    guest_w32(kSimulatedTick + 4, 1231);
    // The 7 is a marker: it must survive a start made from an earlier playback, since overwriting
    // it would lose the live race's counters.
    guest_w32(kReplaySavedTimerTick, 7);
    guest_w32(kTimerHold, 1);
    guest_w8(kHitFlags, 3);
    guest_w8(kHitFlags + 1, 0);
    const size_t stops = calls(kSfxStopAllChannels);
    run(kReplayStartPlayback, static_cast<uint32_t>(k.start), static_cast<uint32_t>(k.end));
    EXPECT_EQ(guest_r32(kRaceClock), k.clock) << k.start;
    EXPECT_EQ(guest_r32(kRacePhase), k.new_state) << k.start;
    EXPECT_EQ(guest_r32(kReplaySeekTarget), k.target) << k.start;
    EXPECT_EQ(guest_r32(kReplayCameraReset), k.camera) << k.start;
    // The requested end is capped by the recording's end, so 99999 becomes 40000 while 31000
    // stands.
    EXPECT_EQ(guest_rs32(kReplayPlaybackEnd), std::min(k.end, 40000)) << k.start;
    // The buffer is a ring of 16 slots, 28800 in all, so a clock of 28800 falls on position 0
    // again.
    EXPECT_EQ(guest_r32(kReplayPosition), k.clock % 28800) << k.start;
    EXPECT_EQ(guest_r32(kStepPhaseMask), replay_step_mask_for(k.clock));
    EXPECT_EQ(guest_r32(kHudImageWordsA), k.v);
    EXPECT_EQ(guest_r32(kSplitCountdown), k.v);
    EXPECT_EQ(guest_rs32(kHudStopNoticeTime), -1000);
    EXPECT_EQ(guest_r32(kTimerHold), 0u);
    EXPECT_EQ(guest_r32(kReplayRestartSounds), 1u);
    EXPECT_EQ(guest_r32(kReplayRestoreFlag), 1u);
    EXPECT_EQ(calls(kSfxStopAllChannels), stops + 1);
    // Entering from the live race keeps the pacing counters and the hit flags for the way back.
    EXPECT_EQ(guest_r32(kReplaySavedTimerTick), k.state == 1 ? 1234u : 7u) << k.start;
    if (k.state == 1) {
      EXPECT_EQ(guest_r32(kReplaySavedSimTick), 1230u);
      EXPECT_EQ(guest_r32(kReplaySavedSimTick + 4), 1231u);
      EXPECT_EQ(guest_r8(kHitFlags + 1), 3u);
    }
  }
}

TEST_F(ReplayPlayTest, SeekForwardReachesItsTarget) {
  keep_fake(kReplayPlayStep);
  // Below the target the run plays one step and keeps seeking. At or past it the phase turns to
  // playing in the same run, and a step is still played only if the playback end is not reached:
  // 1804 of 5000 plays, 1804 of 1804 does not.
  struct Case {
    int32_t clock, target, end;
    uint32_t state;
    size_t plays;
  } cases[] = {{1800, 1804, 5000, 3, 1}, {1804, 1804, 5000, 2, 1}, {1804, 1804, 1804, 2, 0}, {1900, 1804, 1850, 2, 0}};
  for (const Case& k : cases) {
    guest_w32(kRacePhase, kReplaySeeking);
    guest_w32(kRaceClock, static_cast<uint32_t>(k.clock));
    guest_w32(kReplaySeekTarget, static_cast<uint32_t>(k.target));
    guest_w32(kReplayPlaybackEnd, static_cast<uint32_t>(k.end));
    guest_w32(kStepPhaseMask, 5);
    guest_w32(kReplayCameraReset, 0);
    guest_w32(kReplayRunCounter, 3);
    const size_t plays = calls(kReplayPlayStep), loops = calls(kSfxStartLoops);
    run(kReplayStep);
    EXPECT_EQ(guest_r32(kRacePhase), k.state) << k.clock;
    EXPECT_EQ(calls(kReplayPlayStep), plays + k.plays) << k.clock;
    EXPECT_EQ(guest_r32(kReplayCameraReset), k.state == 2 ? 1u : 0u);
    EXPECT_EQ(guest_r32(kReplayRunCounter), k.state == 2 ? 4u : 3u);
    EXPECT_EQ(calls(kSfxStartLoops), loops + (k.state == 2 ? 1 : 0));
  }
}

TEST_F(ReplayPlayTest, PlaybackRunFeedsTheRecordedWordsAndResetsTheCamera) {
  guest_w32(kPlayerCount, 3);
  guest_w32(kReplayPosition, 1204);
  // One byte serves four units of position, so 1204 reads byte 301 of each 7200-byte plane. The
  // planes at 0 and 14400 hold the low and high bytes of the first player, giving 0x0FA0; those at
  // 7200 and 21600 give 0x1234 for the second.
  guest_w8(kBlock + 301, 0xA0);
  guest_w8(kBlock + 14400 + 301, 0x0F);
  guest_w8(kBlock + 7200 + 301, 0x34);
  guest_w8(kBlock + 21600 + 301, 0x12);
  // Filled with ones so that a word the step fails to write cannot pass for a recorded or neutral
  // one.
  for (uint32_t q = 0; q < 3; ++q) guest_w32(kStepControlWords + 4 * q, 0xFFFFFFFF);
  guest_w32(kReplayCameraReset, 1);
  guest_w32(kReplayCrashFlag, 1);
  guest_w32(kReplayCurrentClip, 2);
  // Clip entries are 12 bytes long, and the word at offset 8 of the current clip is what the
  // camera pick must receive in place of the position.
  guest_w32(kReplayClips + 2 * 12 + 8, 215);
  guest_w32(kReplayLoopPointRequest, 1);
  guest_w32(kRaceClock, 29404);
  guest_w32(car(0) + car::kMotionKind, 2);
  run(kReplayPlayStep);
  EXPECT_EQ(guest_r32(kStepControlWords), 0x0FA0u);
  EXPECT_EQ(guest_r32(kStepControlWords + 4), 0x1234u);
  EXPECT_EQ(guest_r32(kStepControlWords + 8), 1952u);  // no room for a third player: neutral
  EXPECT_EQ(guest_r32(kReplayCrashFlag), 0u);
  EXPECT_EQ(guest_r32(kReplayCameraReset), 0u);
  ASSERT_EQ(picked_.size(), 1u);
  EXPECT_EQ(picked_[0], std::make_pair(215u, 2u));
  EXPECT_EQ(guest_r32(kReplayLoopPointRequest), 0u);
  EXPECT_EQ(guest_r32(kReplayLoopStart), 29404u);
  EXPECT_EQ(calls(kSfxResumeLoops), 1u);
  EXPECT_EQ(calls(kSfxStopLoops), 0u);
  EXPECT_EQ(fakes_.at(kCamSetPlacement)->calls.at(0).regs.edx, car(0));
  // A plain replay passes the recording position; the followed car changes at low byte 252.
  guest_w32(kReplayCameraReset, 1);
  guest_w32(kReplayCurrentClip, static_cast<uint32_t>(-1));
  guest_w32(kReplayModeWord, 1);
  // The low byte of 0x1FC is 252, so this step picks a new followed car; 0x1FE below ends in 254
  // and must not.
  guest_w32(kRaceClock, 0x1FC);
  guest_w32(car(0) + car::kMotionKind, 4);
  run(kReplayPlayStep);
  ASSERT_EQ(picked_.size(), 2u);
  EXPECT_EQ(picked_[1], std::make_pair(1204u, 0xFFFFFFFFu));
  EXPECT_EQ(calls(kCamPickTarget), 1u);
  EXPECT_EQ(calls(kSfxStopLoops), 1u);
  guest_w32(kRaceClock, 0x1FE);
  run(kReplayPlayStep);
  EXPECT_EQ(calls(kCamPickTarget), 1u);
}

TEST_F(ReplayPlayTest, ViewingRunPausesEndsOrLoops) {
  keep_fake(kReplayPlayStep);
  // Reaching the end leads to different places: with a clip current the next clip is asked for, at
  // the recording's end the phase returns to the live race with its saved counters, and a stretch
  // ending at 900 of 1200 just stays in playback. A crash cuts a clip short but is ignored when
  // the clip is -1.
  struct Case {
    const char* name;
    uint32_t rate;
    int32_t singles, clock, end, recorded, clip;
    uint32_t crash, ret_state;
    uint32_t state_after;
    size_t plays, next_clips;
    bool back_live;
  } cases[] = {
      {"paused", 0, 0, 500, 900, 900, -1, 0, 1, 2, 0, 0, false},
      {"single step", 0, 1, 500, 900, 900, -1, 0, 1, 2, 1, 0, false},
      {"playing", 4, 0, 500, 900, 900, -1, 0, 1, 2, 1, 0, false},
      {"end, back to the race", 4, 0, 900, 900, 900, -1, 0, 1, 1, 0, 0, true},
      {"end of a stretch", 4, 0, 900, 900, 1200, -1, 0, 1, 2, 0, 0, false},
      {"end of a clip", 4, 0, 900, 900, 900, 3, 0, 1, 2, 0, 1, false},
      {"crash in a clip", 4, 0, 500, 900, 900, 0, 1, 1, 2, 0, 1, false},
      {"crash in a plain replay", 4, 0, 500, 900, 900, -1, 1, 1, 2, 1, 0, false},
  };
  for (const Case& k : cases) {
    guest_w32(kRacePhase, kReplayPlaying);
    guest_w32(kReplayPlayRate, k.rate);
    guest_w32(kReplaySingleSteps, static_cast<uint32_t>(k.singles));
    guest_w32(kRaceClock, static_cast<uint32_t>(k.clock));
    guest_w32(kReplayPlaybackEnd, static_cast<uint32_t>(k.end));
    guest_w32(kReplayRecordingEnd, static_cast<uint32_t>(k.recorded));
    guest_w32(kReplayCurrentClip, static_cast<uint32_t>(k.clip));
    guest_w32(kReplayCrashFlag, k.crash);
    guest_w32(kReplayReturnState, k.ret_state);
    guest_w32(kReplayLitButton, 6);
    guest_w32(kReplaySavedTimerTick, 4321);
    guest_w32(kReplaySavedSimTick, 4320);
    guest_w32(kRaceTimerTick, 9999);
    guest_w32(kSimulatedTick, 9998);
    const size_t plays = calls(kReplayPlayStep), clips = calls(kReplayNextClip);
    run(kReplayViewStep);
    EXPECT_EQ(guest_r32(kRacePhase), k.state_after) << k.name;
    EXPECT_EQ(calls(kReplayPlayStep), plays + k.plays) << k.name;
    EXPECT_EQ(calls(kReplayNextClip), clips + k.next_clips) << k.name;
    EXPECT_EQ(guest_r32(kRaceTimerTick), k.back_live ? 4321u : 9999u) << k.name;
    EXPECT_EQ(guest_r32(kSimulatedTick), k.back_live ? 4320u : 9998u) << k.name;
    EXPECT_EQ(guest_r32(kReplayLitButton), k.rate == 0 && k.singles == 0 ? 5u : 6u) << k.name;
  }
  // The end of a looping replay starts again at the loop start.
  guest_w32(kReplayPlayRate, 4);
  guest_w32(kRaceClock, 900);
  guest_w32(kReplayPlaybackEnd, 900);
  guest_w32(kReplayRecordingEnd, 900);
  guest_w32(kReplayCurrentClip, static_cast<uint32_t>(-1));
  // The phase is still playing from the last case above, which this run relies on. With return
  // state 4 the end does not hand back the live race but starts a playback at the loop start.
  guest_w32(kReplayReturnState, 4);
  guest_w32(kReplayLoopStart, 360);
  const size_t plays = calls(kReplayPlayStep);
  run(kReplayViewStep);
  EXPECT_EQ(guest_r32(kRaceClock), 0u);  // 360 is inside slot 0: a forward run from its start
  EXPECT_EQ(guest_r32(kReplaySeekTarget), 360u);
  EXPECT_EQ(guest_r32(kRacePhase), kReplaySeeking);
  EXPECT_EQ(calls(kReplayPlayStep), plays + 1);
}

}  // namespace replay_test
