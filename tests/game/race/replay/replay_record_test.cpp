// The recorder: the step phase mask, the control planes, the car snapshots against a reference
// encoder written from the snapshot layout, the highlight scores, the recorder run and its
// snapshot, the per-step routine's paths, and the buffer's set-up and release.
#include <array>

#include "tests/game/race/replay/replay_fixture.h"

namespace replay_test {
namespace {

// The snapshot of a car as the layout gives it: the common part, then the player or other part.
std::vector<uint8_t> reference_snapshot(uint32_t car, uint32_t body, bool player) {
  // Both kinds share bytes 0 to 359. A player's part adds 60 bytes and another car's adds 10,
  // which gives 420 and 370.
  std::vector<uint8_t> s(player ? 420 : 370, 0);
  auto put32 = [&](uint32_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  auto field = [&](uint32_t off) { return guest_r32(car + off); };
  put32(0, field(1294));
  put32(4, field(1298));
  s[8] = 0;
  s[9] = static_cast<uint8_t>(field(1306));
  s[10] = static_cast<uint8_t>(field(1306) >> 8);
  s[11] = static_cast<uint8_t>(field(1302));
  // The copied runs leave gaps: the words at 76, 108 and 136 are skipped. The one at 108 returns
  // in a player's part at 380, while another car's snapshot does not hold it.
  for (uint32_t i = 0; i < 72; ++i) s[12 + i] = guest_r8(car + i);
  put32(84, field(72));
  for (uint32_t i = 0; i < 28; ++i) s[88 + i] = guest_r8(car + 80 + i);
  for (uint32_t i = 0; i < 24; ++i) s[116 + i] = guest_r8(car + 112 + i);
  for (uint32_t i = 0; i < 48; ++i) s[140 + i] = guest_r8(car + 140 + i);
  put32(188, field(372));
  put32(192, field(188));
  for (uint32_t i = 0; i < 148; ++i) s[196 + i] = guest_r8(body + i);
  put32(344, field(348));
  put32(348, field(344));
  put32(352, field(828));
  put32(356, field(1266));
  if (player) {
    s[360] = static_cast<uint8_t>(field(945));
    s[361] = static_cast<uint8_t>(field(949));
    s[362] = static_cast<uint8_t>(field(953));
    // Adding 100 lets a small negative number fit the unsigned byte: -100 is stored as 0, 0 as 100
    // and 155 as 255. The 2 added at byte 389 works the same way.
    s[363] = static_cast<uint8_t>(field(957) + 100);
    // Two words share one, each cut to 16 bits, so whoever reads them back has to extend the sign
    // again. The snapshot run test checks this on the word at 965.
    put32(364, (field(961) & 0xFFFF) | (field(965) << 16));
    put32(368, field(969));
    put32(372, field(973));
    put32(376, field(977));
    put32(380, field(108));
    put32(384, field(1037));
    s[388] = static_cast<uint8_t>(field(1001));
    s[389] = static_cast<uint8_t>(field(1005) + 2);
    // The flags are shifted without a mask, so each has to be 0 or 1 or it would spill into its
    // neighbour; pattern_car sets them so. With 1009, 1017 and bit 1 of byte 1062 set, the result
    // is 8 + 2 + 32 = 42.
    s[390] = static_cast<uint8_t>((field(1009) << 3) | (field(1013) << 2) | (field(1017) << 1) | field(1021) |
                                  ((guest_r8(car + 1062) & 2) ? 0x20 : 0));
    s[391] = 0xEE;  // not written: the fill of the tests' buffers stays
    put32(392, field(1025));
    put32(396, field(981));
    put32(400, field(985));
    put32(404, field(989));
    put32(408, field(993));
    put32(412, field(997));
    put32(416, field(1186));
  } else {
    put32(360, field(352));
    put32(364, field(356));
    s[368] = static_cast<uint8_t>(field(1021));
    s[369] = guest_r8(car + 832);
  }
  return s;
}

}  // namespace

// Gives each test a recording block filled with 0xEE. Most checks compare the whole block, so a
// byte written in the wrong place shows up as well as a missing one.
class ReplayRecordTest : public ReplayFixture {
 protected:
  void SetUp() override {
    ReplayFixture::SetUp();
    guest_w32(kReplayBufferPointer, kBlock);
    for (uint32_t i = 0; i < kReplayBufferBytes; i += 4) guest_w32(kBlock + i, 0xEEEEEEEE);
  }
  // A car record with every byte patterned and the flag words 0 or 1 as the car keeps them.
  void pattern_car(uint32_t i, uint32_t number) {
    // The pattern covers the whole record, so it has to come before the pointer, number and flags,
    // which it would otherwise overwrite.
    pattern(car(i), kCarBytes, i + 1);
    pattern(body(i), kBodyBytes, i + 50);
    guest_w32(car(i) + car::kBodyPointer, body(i));
    guest_w32(car(i) + car::kCarNumber, number);
    for (uint32_t f : {1009u, 1013u, 1017u, 1021u}) guest_w32(car(i) + f, (f + i) % 3 == 0 ? 1 : 0);
  }
};

// The clock moves by two a step, so multiples of 4 are every second step and multiples of 8 every
// fourth. 30004 leaves 4 when divided by 8 and gives 1 + 4 = 5.
TEST_F(ReplayRecordTest, StepMaskFollowsTheRaceClock) {
  struct Case {
    uint32_t clock, mask;
  } cases[] = {{0, 0x15}, {2, 1}, {4, 5}, {6, 1}, {8, 0x15}, {12, 5}, {30004, 5}, {30000, 0x15}, {1802, 1}};
  for (const Case& k : cases) {
    guest_w32(kRaceClock, k.clock);
    // Starting from all ones shows that the routine replaces the word, so that no bit of an
    // earlier step stays set.
    guest_w32(kStepPhaseMask, 0xFFFFFFFF);
    run(kReplaySetStepMask);
    // Bit 0 on every step, bit 2 on every second, bit 4 on every fourth.
    const uint32_t expect = 1u | (k.clock % 4 == 0 ? 4u : 0u) | (k.clock % 8 == 0 ? 16u : 0u);
    EXPECT_EQ(guest_r32(kStepPhaseMask), expect) << k.clock;
    EXPECT_EQ(guest_r32(kStepPhaseMask), k.mask) << k.clock;
  }
}

// The block begins with four planes of 7200 bytes: the low bytes of player 0 and player 1, then
// their high bytes. One byte stands for four clock units, so a plane covers 28800 units and then
// starts again. Clock 30004 becomes position 1204 and byte 301; 28796 is byte 7199, the last of a
// plane.
TEST_F(ReplayRecordTest, ControlWordsLandInTheirPlanesForAtMostTwoPlayers) {
  struct Case {
    uint32_t clock;
    int32_t players;
  } cases[] = {{30004, 2}, {0, 1}, {28796, 2}, {4, 3}, {1204, 8}, {400, 0}};
  for (const Case& k : cases) {
    for (uint32_t i = 0; i < kReplayBufferBytes; i += 4) guest_w32(kBlock + i, 0xEEEEEEEE);
    guest_w32(kPlayerCount, static_cast<uint32_t>(k.players));
    guest_w32(kReplayPosition, k.clock % 28800);
    // The 0xAB in the upper half has to be dropped, as a control is recorded in 16 bits: 0xAB1111
    // leaves 0x11 in both planes of player 0.
    for (uint32_t q = 0; q < 8; ++q) guest_w32(kStepControlWords + 4 * q, 0xAB0000 + 0x1111 * (q + 1));
    const std::vector<uint8_t> before = bytes(kBlock, kReplayBufferBytes);
    run(kReplayRecordControls);
    const std::vector<uint8_t> after = bytes(kBlock, kReplayBufferBytes);
    std::vector<uint8_t> expect = before;
    const uint32_t kidx = (k.clock % 28800) / 4;
    for (int32_t q = 0; q < k.players && q < 2; ++q) {
      const uint32_t w = 0x1111 * static_cast<uint32_t>(q + 1);
      expect[7200 * q + kidx] = static_cast<uint8_t>(w);
      expect[14400 + 7200 * q + kidx] = static_cast<uint8_t>(w >> 8);
    }
    EXPECT_EQ(after, expect) << k.clock << " " << k.players;
  }
  // The worked case: race clock 30004, player 1 at 7501 and 21901.
  EXPECT_EQ(guest_r8(kBlock + 7501), 0xEEu);
  guest_w32(kPlayerCount, 2);
  guest_w32(kReplayPosition, 30004 % 28800);
  run(kReplayRecordControls);
  EXPECT_EQ(guest_r8(kBlock + 7501), 0x22u);
  EXPECT_EQ(guest_r8(kBlock + 21901), 0x22u);
}

// Both writers are called directly, without the recorder run around them, so they have to honour
// the switch themselves. A link word of 2 does not help when hosting is off.
TEST_F(ReplayRecordTest, NothingIsRecordedWithRecordingOff) {
  struct Case {
    uint32_t host;
    uint16_t link;
  } cases[] = {{0, 0}, {1, 1}, {0, 2}};
  for (const Case& k : cases) {
    guest_w32(kRaceHosting, k.host);
    guest_w16(kLinkModeWord, k.link);
    guest_w32(kPlayerCount, 2);
    pattern_car(0, 0);
    const std::vector<uint8_t> before = bytes(kBlock, kReplayBufferBytes);
    run(kReplayRecordControls);
    run(kReplaySaveCar, car(0), 0);
    EXPECT_EQ(bytes(kBlock, kReplayBufferBytes), before) << k.host << " " << k.link;
  }
}

// The car number against the player count decides the kind, not the record's place, which is car 3
// throughout. Player snapshots start at 28800, with 16 slots of 420 bytes for each player. The
// other cars start at 42240, eight of 370 bytes to a slot. Position 9000 is slot 9000 / 1800 = 5,
// so its fourth car lies at 42240 + 5 * 2960 + 3 * 370 = 58150.
TEST_F(ReplayRecordTest, CarSnapshotsMatchTheLayout) {
  struct Case {
    uint32_t clock, number, other_index;
    int32_t players;
    uint32_t offset;  // where the snapshot starts in the buffer
    bool player;
  } cases[] = {
      {30004, 1, 0, 2, 35520, true},    // player 1, slot 0
      {5 * 1800 + 28800, 4, 3, 1, 58150, false},  // the fourth other car of slot 5
      {0, 0, 0, 1, 28800, true},
      {15 * 1800, 8, 7, 2, 42240 + 2960 * 15 + 370 * 7, false},
      {1800, 2, 1, 3, 42240 + 2960 + 370, false},  // a third player's car is kept as another car
  };
  for (const Case& k : cases) {
    for (uint32_t i = 0; i < kReplayBufferBytes; i += 4) guest_w32(kBlock + i, 0xEEEEEEEE);
    guest_w32(kPlayerCount, static_cast<uint32_t>(k.players));
    guest_w32(kReplayPosition, k.clock % 28800);
    pattern_car(3, k.number);
    std::vector<uint8_t> expect = bytes(kBlock, kReplayBufferBytes);
    const std::vector<uint8_t> snap = reference_snapshot(car(3), body(3), k.player);
    std::copy(snap.begin(), snap.end(), expect.begin() + k.offset);
    run(kReplaySaveCar, car(3), k.other_index);
    EXPECT_EQ(first_diff(bytes(kBlock, kReplayBufferBytes), expect), -1) << k.clock << " car " << k.number;
  }
  // A ninth other car has no room: nothing is written.
  pattern_car(3, 5);
  const std::vector<uint8_t> before = bytes(kBlock, kReplayBufferBytes);
  // Index 7 is the last place of a slot. Index 8 would land on the first car of the next slot,
  // since 8 * 370 is the full 2960.
  run(kReplaySaveCar, car(3), 8);
  EXPECT_EQ(bytes(kBlock, kReplayBufferBytes), before);
}

TEST_F(ReplayRecordTest, HighlightScoresKeepTheBestOfEachSecond) {
  guest_w32(kRacePhase, kReplayLive);
  auto score = [&](uint32_t clock, int32_t a) {
    guest_w32(kRaceClock, clock);
    guest_w32(kReplayPosition, clock % 28800);
    run(kReplayAddHighlightScore, static_cast<uint32_t>(a));
  };
  score(30000, 87);
  // Clock 30000 is second 500 and ring position 1200, which is entry 20. The second sits above the
  // low byte and the score is raised by 128: 500 * 256 + 215 = 0x1F4D7.
  EXPECT_EQ(guest_r32(kReplayHighlights + 4 * 20), 0x1F4D7u);
  EXPECT_EQ(guest_r32(kReplayLastHighlight), 20u);
  EXPECT_EQ(guest_r32(kReplayLastScore), 87u);
  EXPECT_EQ(guest_r32(kReplayLastScoreClock), 30000u);
  // The cases share one table, so their order matters. Entry 10 holds 215 when clock 29400
  // arrives, and the lower 158 still gets in because the entry belongs to second 10 and not 490.
  // Entry 20 holds 215 from the call above, so the last case wins by its score of 255.
  struct Case {
    uint32_t clock;
    int32_t score;
    uint32_t entry, value;
  } cases[] = {
      {600, 40, 10, (10u << 8) | 168},   // an empty second takes the score
      {630, 87, 10, (10u << 8) | 215},   // a higher one in the same second replaces it
      {650, 50, 10, (10u << 8) | 215},   // a lower one does not
      {29400, 30, 10, (490u << 8) | 158},  // the next pass over that second starts from 0
      {29410, -300, 10, (490u << 8) | 158},  // a score below the byte's range stores nothing
      {1200, 300, 20, (20u << 8) | 255},   // one above it is held at the byte's end
  };
  for (const Case& k : cases) {
    score(k.clock, k.score);
    EXPECT_EQ(guest_r32(kReplayHighlights + 4 * k.entry), k.value) << k.clock << " " << k.score;
  }
  // Outside the live race nothing is scored.
  guest_w32(kRacePhase, kReplayPlaying);
  score(3000, 100);
  EXPECT_EQ(guest_r32(kReplayHighlights + 4 * 50), 0u);
}

TEST_F(ReplayRecordTest, ObjectFlagsAreBackedUp) {
  // The live flags are the low byte of each word and the backup is the high byte. The 0x55 is an
  // old backup to be replaced: 0x5503 becomes 0x0303.
  for (uint32_t i = 0; i < kHitObjects + 1; ++i) guest_w16(kHitFlags + 2 * i, static_cast<uint16_t>(0x5500 + i + 1));
  run(kReplaySaveObjectFlags);
  for (uint32_t i = 0; i < kHitObjects; ++i) EXPECT_EQ(guest_r16(kHitFlags + 2 * i), (i + 1) * 0x101) << i;
  EXPECT_EQ(guest_r16(kHitFlags + 2 * kHitObjects), 0x5500 + kHitObjects + 1);  // past the count: untouched
}

// Sets up a live race of two players and two other cars for whole recorder runs. The faked link
// wait answers with 0x0FA0 and 0x1234, the words the tests then look for in the planes, and
// waited_ keeps the eax of each call.
class ReplayRecordRunTest : public ReplayRecordTest {
 protected:
  void SetUp() override {
    ReplayRecordTest::SetUp();
    guest_w32(kRacePhase, kReplayLive);
    guest_w32(kPlayerCount, 2);
    guest_w32(rc(race_nb::kRcCarCount), 4);
    for (uint32_t i = 0; i < 4; ++i) {
      pattern_car(i, i);
      guest_w32(car(i) + car::kInputKind, 1 + i % 2);
      guest_w32(car(i) + car::kMotionKind, 2 + i);
      guest_w32(car(i) + car::kNode, 10 + i);
      guest_w32(car(i) + car::kLap, 1);
    }
    contract_answer(*fakes_[kLinkWaitTickControls], kLinkWaitTickControlsContract, [this](GuestCpuState& c) {
      waited_.push_back(c.eax);
      const uint32_t words[2] = {0x0FA0, 0x1234};
      link_wait_tick_controls_answer(c, words, 2);
    });
  }
  std::vector<uint32_t> waited_;
};

// The abort word counts at link words 2 and 3 and is ignored at 0. A recording run shows in two
// places: the countdown falls from 5 to 4, and byte 2000 / 4 = 500 takes 0xA0, the low byte of
// 0x0FA0.
TEST_F(ReplayRecordRunTest, RecorderRunsOnTheRecordingSwitch) {
  struct Case {
    uint32_t host;
    uint16_t link, abort;
    bool records;
  } cases[] = {{1, 0, 0, true}, {1, 2, 0, true}, {1, 2, 1, false}, {1, 3, 1, false},
               {1, 1, 0, false}, {0, 0, 0, false}, {1, 0, 1, true}};
  for (const Case& k : cases) {
    guest_w32(kRaceHosting, k.host);
    guest_w16(kLinkModeWord, k.link);
    guest_w16(kLinkAbort, k.abort);
    guest_w32(kSimulatedTick, 77);
    guest_w32(kRaceClock, 2000);
    guest_w32(kReplayPosition, 2000);
    guest_w32(kSnapshotCountdown, 5);
    guest_w8(kBlock + 500, 0);
    waited_.clear();
    run(kReplayRecordStep);
    EXPECT_EQ(waited_, std::vector<uint32_t>{77}) << k.link;  // the link wait on every run
    EXPECT_EQ(guest_r32(kSnapshotCountdown), k.records ? 4u : 5u) << k.host << " " << k.link << " " << k.abort;
    EXPECT_EQ(guest_r8(kBlock + 500), k.records ? 0xA0u : 0u) << k.host << " " << k.link << " " << k.abort;
  }
}

// A second is 60 clock units, so the neutral word 1952 (0x07A0) holds below 120. Its low byte
// equals that of player 0's real word, so the high plane tells them apart: 0x07 against 0x0F. The
// race and the recording have to get the same word.
TEST_F(ReplayRecordRunTest, FirstTwoSecondsAreNeutral) {
  for (uint32_t clock : {0u, 4u, 116u, 120u}) {
    guest_w32(kRaceClock, clock);
    guest_w32(kReplayPosition, clock);
    // Set again for each clock, so that the countdown stays above zero and no snapshot is taken
    // here.
    guest_w32(kSnapshotCountdown, 3);
    run(kReplayRecordStep);
    const uint32_t w0 = clock < 120 ? 1952 : 0x0FA0, w1 = clock < 120 ? 1952 : 0x1234;
    EXPECT_EQ(guest_r32(kStepControlWords), w0) << clock;
    EXPECT_EQ(guest_r32(kStepControlWords + 4), w1) << clock;
    EXPECT_EQ(guest_r8(kBlock + clock / 4) | (guest_r8(kBlock + 14400 + clock / 4) << 8), w0) << clock;
    EXPECT_EQ(guest_r8(kBlock + 7200 + clock / 4) | (guest_r8(kBlock + 21600 + clock / 4) << 8), w1) << clock;
  }
}

TEST_F(ReplayRecordRunTest, SnapshotRunTakesTheSlotAndPutsItBack) {
  const uint32_t clock = 28800 + 3 * 1800;  // slot 3 in the second pass of the ring
  guest_w32(kRaceClock, clock);
  guest_w32(kReplayPosition, clock % 28800);
  guest_w32(kSnapshotCountdown, 0);
  for (uint32_t i = 0; i < 4; ++i) {
    guest_w32(kRoadOrder + 4 * i, 3 - i);
    guest_w32(rstate(kRsPositionOrder) + 4 * i, (i + 1) % 4);
  }
  guest_w32(kRoadOrder + 16, 0x77);  // beyond the cars: not taken
  guest_w32(kAiPlanCountdown, 123);
  guest_w32(kRandomState, 0xCAFEF00D);
  guest_w32(kSplitCounterA, 7);
  guest_w32(kSplitCounterB, 6);
  guest_w8(kSnapByte152, 1);
  guest_w8(kAiPursuitsReached, 0x42);
  pattern(kTrafficZones, 24, 9);
  for (uint32_t i = 0; i < kHitObjects; ++i) guest_w16(kHitFlags + 2 * i, static_cast<uint16_t>(i == 2 ? 4 : 0));
  // The references have to be built before the run, which puts the snapshot back into the live
  // cars and so changes their records.
  std::vector<std::vector<uint8_t>> refs;
  for (uint32_t i = 0; i < 4; ++i) refs.push_back(reference_snapshot(car(i), body(i), i < 2));
  const uint32_t r = replay_snapshot(3);
  run(kReplayRecordStep);
  // The countdown is reloaded with 450 and the same run counts one off.
  EXPECT_EQ(guest_r32(kSnapshotCountdown), 449u);
  EXPECT_EQ(guest_r32(r + kSnOtherCars), 2u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(guest_r32(r + kSnNodeOrder + 4 * i), 3 - i);
    EXPECT_EQ(guest_r32(r + kSnPositionOrder + 4 * i), (i + 1) % 4);
  }
  // The block was filled with 0xEE, so a zero means that the unused places of the order are
  // cleared.
  EXPECT_EQ(guest_r32(r + kSnNodeOrder + 16), 0u);
  EXPECT_EQ(guest_r32(r + kSnAiPlan), 123u);
  EXPECT_EQ(guest_r32(r + kSnWord124), 0xCAFEF00Du);
  EXPECT_EQ(guest_r32(r + kSnSplitsA), 7u);
  EXPECT_EQ(guest_r32(r + kSnSplitsB), 6u);
  EXPECT_EQ(guest_r8(r + kSnByte153), 0x42u);
  EXPECT_EQ(bytes(r + kSnRecords92, 24), bytes(kTrafficZones, 24));
  EXPECT_EQ(guest_r16(kHitFlags + 4), 0x0404u);  // backed up
  EXPECT_EQ(first_diff(bytes(kBlock + replay_player_car(0, 3), 420), refs[0]), -1);
  EXPECT_EQ(first_diff(bytes(kBlock + replay_player_car(1, 3), 420), refs[1]), -1);
  EXPECT_EQ(first_diff(bytes(kBlock + replay_other_car(3, 0), 370), refs[2]), -1);
  EXPECT_EQ(first_diff(bytes(kBlock + replay_other_car(3, 1), 370), refs[3]), -1);
  // The re-synchronisation put the snapshot back at once: the words narrowed as a playback
  // narrows them, the position recomputed, the byte words widened.
  EXPECT_EQ(guest_rs32(car(0) + 965), static_cast<int16_t>(guest_r32(car(0) + 965)));
  EXPECT_EQ(guest_r32(car(2) + car::kTrackPosition), 12u);
  EXPECT_EQ(guest_r32(kAiPursuitsReached), 0x42u);
  EXPECT_EQ(guest_r32(kSnapByte152), 1u);
  EXPECT_EQ(guest_r32(kSfxTyreKindOverride), 0xFFFFFFFFu);
  // The live race keeps its camera and sounds.
  EXPECT_EQ(calls(kCamSetPlacement), 0u);
  // The controls of this run are recorded too.
  EXPECT_EQ(guest_r8(kBlock + (clock % 28800) / 4), 0xA0u);
}

TEST_F(ReplayRecordRunTest, SnapshotsFollowTheCountdown) {
  // Recorder runs every second step from race clock 0: snapshots at 0, 1800, 3600.
  std::vector<uint32_t> taken;
  // From 0 the first run takes a snapshot, and the next follows 450 runs later. 450 runs of 4
  // units are 1800, the length of a slot, so snapshots fall on slot starts.
  guest_w32(kSnapshotCountdown, 0);
  for (uint32_t clock = 0; clock <= 3604; clock += 4) {
    guest_w32(kRaceClock, clock);
    guest_w32(kReplayPosition, clock % 28800);
    // Read before the run, because a run that takes a snapshot has already reloaded the countdown
    // when it returns.
    const uint32_t before = guest_r32(kSnapshotCountdown);
    run(kReplayRecordStep);
    if (before == 0) taken.push_back(clock);
  }
  EXPECT_EQ(taken, (std::vector<uint32_t>{0, 1800, 3600}));
}

// State 1 records on steps with mask bit 2 set, state 2 goes to the view step, and states 0 and 4
// do neither. The command routine runs in each case, and the position follows the clock on
// multiples of 4 even where nothing is recorded.
TEST_F(ReplayRecordRunTest, StepRoutesByTheReplayState) {
  keep_fake(kReplayViewStep);
  struct Case {
    uint32_t state, clock;
    bool records, views;
  } cases[] = {{1, 1204, true, false}, {1, 1206, false, false}, {2, 1204, false, true}, {4, 1204, false, false},
               {0, 1204, false, false}};
  for (const Case& k : cases) {
    guest_w32(kRacePhase, k.state);
    guest_w32(kRaceClock, k.clock);
    guest_w32(kStepPhaseMask, 0xDEAD0000u | (k.clock % 4 == 0 ? 5u : 1u));
    guest_w32(kReplayRecordingEnd, 99);
    guest_w32(kReplayRunCounter, 10);
    guest_w32(kReplayPosition, 7);
    guest_w32(kSnapshotCountdown, 5);
    const size_t views = calls(kReplayViewStep);
    const size_t commands = calls(kReplayCommand);
    run(kReplayStep);
    EXPECT_EQ(calls(kReplayCommand), commands + 1) << k.state;
    EXPECT_EQ(guest_r32(kReplayPosition), k.clock % 4 == 0 ? k.clock : 7u) << k.state;
    EXPECT_EQ(guest_r32(kReplayRecordingEnd), k.records ? k.clock : 99u) << k.state;
    EXPECT_EQ(guest_r32(kSnapshotCountdown), k.records ? 4u : 5u) << k.state;
    EXPECT_EQ(calls(kReplayViewStep), views + (k.views ? 1 : 0)) << k.state;
    EXPECT_EQ(guest_r32(kReplayRunCounter), k.views ? 11u : 10u) << k.state;
    if (k.state == 4) {
      EXPECT_EQ(guest_r32(kStepPhaseMask), 5u);
    }
  }
}

// The key word has to match exactly: 0x1000001 does not end the race. It also takes a nonzero
// outcome, state 1 or 2 and a run counter above 0. The outcome then becomes the race state word,
// so 16 gives 16, and the step leaves before the command routine runs.
TEST_F(ReplayRecordRunTest, EndKeyAfterTheFinishEndsTheRace) {
  struct Case {
    uint32_t keys, outcome, state;
    int32_t runs;
    bool ends;
  } cases[] = {{0x1000000, 1, 2, 1, true},  {0x1000001, 1, 2, 1, false}, {0x1000000, 0, 2, 1, false},
               {0x1000000, 1, 3, 1, false}, {0x1000000, 16, 1, 1, true}, {0x1000000, 1, 2, 0, false}};
  for (const Case& k : cases) {
    guest_w32(kCommandKeys, k.keys);
    guest_w32(kRaceEndWord, k.outcome);
    guest_w32(kRaceStateWord, 0);
    guest_w32(kRacePhase, k.state);
    guest_w32(kReplayRunCounter, static_cast<uint32_t>(k.runs));
    guest_w32(kReplayRollAdjust, 9);
    guest_w32(kStepPhaseMask, 0);
    const size_t commands = calls(kReplayCommand);
    run(kReplayStep);
    EXPECT_EQ(guest_r32(kRaceStateWord), k.ends ? k.outcome : 0u) << k.keys << " " << k.state;
    EXPECT_EQ(guest_r32(kReplayRollAdjust), k.ends ? 0u : 9u);
    EXPECT_EQ(calls(kReplayCommand), commands + (k.ends ? 0 : 1));
  }
}

TEST_F(ReplayRecordTest, BufferSetUpAndRelease) {
  guest_w32(kReplayBufferPointer, 0);
  for (uint32_t i = 0; i < kReplayHighlightCount; ++i) guest_w32(kReplayHighlights + 4 * i, 0x1234);
  guest_w32(kReplayRecordingEnd, 500);
  run(kReplayBufferAlloc);
  EXPECT_EQ(allocated_, std::vector<uint32_t>{kReplayBufferBytes});
  EXPECT_EQ(guest_r32(kReplayBufferPointer), kBlock);
  EXPECT_EQ(guest_r32(kSnapshotCountdown), 450u);
  EXPECT_EQ(guest_rs32(kReplayCurrentClip), -2);
  EXPECT_EQ(guest_r32(kReplayRunCounter), 1u);
  EXPECT_EQ(guest_r32(kReplayRecordingEnd), 0u);
  EXPECT_EQ(guest_r32(kReplayLitButton), 6u);
  EXPECT_EQ(guest_r32(kOverlayPressed), 3u);
  EXPECT_EQ(guest_r32(kOverlaySpareB), 4u);
  for (uint32_t i = 0; i < kReplayHighlightCount; ++i) ASSERT_EQ(guest_r32(kReplayHighlights + 4 * i), 0u) << i;

  // Release: the file is written unless the race was a viewing, and the block is freed once.
  struct Case {
    uint32_t mode;
    bool writes;
  } cases[] = {{0, true}, {1, true}, {32, false}, {64, false}};
  // 32 and 64 are the race state words the replay commands set when a viewing ends. The pointer is
  // set again for each case because a release empties it.
  for (const Case& k : cases) {
    files_.clear();
    freed_.clear();
    guest_w32(kReplayBufferPointer, kBlock);
    guest_w32(kRaceStateWord, k.mode);
    run(kReplayBufferRelease);
    EXPECT_EQ(files_.count("replays/last.rpl"), k.writes ? 1u : 0u) << k.mode;
    EXPECT_EQ(freed_, std::vector<uint32_t>{kBlock}) << k.mode;
    EXPECT_EQ(guest_r32(kReplayBufferPointer), 0u);
  }
  // With recording off: no block, no file, nothing freed.
  guest_w16(kLinkModeWord, 1);
  allocated_.clear();
  freed_.clear();
  files_.clear();
  run(kReplayBufferAlloc);
  run(kReplayBufferRelease);
  EXPECT_TRUE(allocated_.empty());
  EXPECT_TRUE(freed_.empty());
  EXPECT_TRUE(files_.empty());
  EXPECT_EQ(guest_r32(kOverlayRedraw), 1u);  // the overlay panel words are reset all the same
}

}  // namespace replay_test
