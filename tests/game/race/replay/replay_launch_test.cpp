// Replay files played the way the game plays them: the race launcher with a replay named in the
// race settings, the replay's configuration read, the real race routine and race step on the small
// stand-in circuit of the whole-race tests, the replay command reading the rest of the file at the
// first step. Damaged files written by the kit's replay writer are refused with one log line: the
// race then ends at its first step, every buffer keeps the fence written after it, and what follows
// each block at a fixed address is left as a file refused at the same point for being short
// leaves it. A sound file of the same race plays its snapshots.
#include "tests/game/race/replay/replay_launch_fixture.h"

namespace replay_test {

TEST_F(ReplayLaunchTest, ASoundReplayPlaysThroughTheLauncherAndTheRaceStep) {
  ReplayFileSpec spec;
  CapturedLog log;
  launch(replay_file_bytes(spec));
  EXPECT_EQ(log.count_containing("is not played"), 0u);
  EXPECT_EQ(guest_r32(kRaceStateWord), kRaceModeViewingOver);
  EXPECT_EQ(guest_r32(kRacePhase), kReplayPlaying);
  EXPECT_GE(guest_r32(kRaceClock), 1200u) << "the viewing ran its steps";
  EXPECT_EQ(kit_.files_.size(), 1u) << "a viewing writes no replay";
  EXPECT_EQ(guest_r32(kReplayBufferPointer), 0u) << "the race gave its replay buffer back";
  expect_fences();
}

TEST_F(ReplayLaunchTest, DamagedReplaysAreRefusedAtTheFirstStep) {
  struct Case {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* why;
  };
  auto order_entry = [](uint32_t table, uint32_t slot, uint32_t i, uint32_t v) {
    return [=](std::vector<uint8_t>& f) { replay_file_put32(f, replay_file_slot_snapshot(slot) + table + 4 * i, v); };
  };
  const Case cases[] = {
      {"road order repeats a car", order_entry(kReplayFileNodeOrder, 0, 1, 0), "road order is not an order"},
      {"road order names a car outside the race", order_entry(kReplayFileNodeOrder, 2, 0, 2),
       "road order is not an order"},
      {"road order holds an address", order_entry(kReplayFileNodeOrder, 1, 1, 0x4A0000), "road order is not an order"},
      {"race order repeats a car", order_entry(kReplayFilePositionOrder, 1, 0, 1), "race order is not an order"},
      {"race order of the last recorded slot", order_entry(kReplayFilePositionOrder, 4000 / kReplaySlotClock, 1, 7),
       "race order is not an order"},
      {"highlight second past the recording end",
       [](std::vector<uint8_t>& f) { replay_file_put32(f, kReplayFileHighlights + 4 * 2, (4000u / 60 + 1) << 8); },
       "highlight entry is after the recording"},
      {"highlight second far past the recording end",
       [](std::vector<uint8_t>& f) { replay_file_put32(f, kReplayFileHighlights, 0x7FFFFF00u); },
       "highlight entry is after the recording"},
      {"planning countdown 0", [](std::vector<uint8_t>& f) {
         replay_file_put32(f, replay_file_slot_snapshot(1) + kReplayFileAiPlan, 0);
       }, "planning countdown is out of range"},
      {"planning countdown below 0", [](std::vector<uint8_t>& f) {
         replay_file_put32(f, replay_file_slot_snapshot(0) + kReplayFileAiPlan, 0x80000000u);
       }, "planning countdown is out of range"},
      {"police scan node near INT_MIN", [](std::vector<uint8_t>& f) {
         replay_file_put32(f, replay_file_slot_snapshot(2) + kReplayFilePoliceScanNode, 0x80000001u);
       }, "police scan node is before the road"},
      {"gear above the top gear", [](std::vector<uint8_t>& f) {
         f[replay_file_player_car(0, 1) + kReplayFileGearByte] = 255;
       }, "gear out of range"},
      {"gear just above the gear tables", [](std::vector<uint8_t>& f) {
         f[replay_file_player_car(0, 0) + kReplayFileGearByte] = 2 + spec::kGearCountLimit - 2;
       }, "gear out of range"},
  };
  const std::vector<uint8_t> sound = replay_file_bytes(ReplayFileSpec{});
  launch_from_here();
  // What follows the fixed blocks after a file refused at the same step for being short.
  launch(std::vector<uint8_t>(sound.begin(), sound.begin() + kReplayFileState + 100));
  const std::vector<uint8_t> reference = fixed_block_neighbours();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    std::vector<uint8_t> file = sound;
    k.damage(file);
    CapturedLog log;
    launch(file);
    EXPECT_EQ(log.count_containing("\"gamedata/replay/test.rpl\" is not played"), 1u);
    EXPECT_EQ(log.count_containing(k.why), 1u);
    EXPECT_EQ(guest_r32(kRaceStateWord), kRaceModeViewingOver);
    EXPECT_EQ(guest_r32(kRaceClock), 0u) << "the race stood still";
    EXPECT_EQ(kit_.files_.size(), 1u) << "no replay is written";
    EXPECT_EQ(kit_.files_["gamedata/replay/test.rpl"], file);
    EXPECT_EQ(guest_r32(kReplayBufferPointer), 0u) << "the race gave its replay buffer back";
    expect_fences();
    expect_fixed_block_neighbours(reference);
  }
}

// Counts and indexes of a file that would carry the replay path's writes past the blocks at fixed
// addresses (the race configuration, the player words, the orders, the snapshot area, the state
// block, the timing records) are refused where they are first read: the race configuration when
// the launcher reads it, the rest at the first step. What follows each fixed block is left as a
// file refused at the same point for being short leaves it, and every allocated buffer keeps its
// fence.
TEST_F(ReplayLaunchTest, CountsAndIndexesReachingPastTheFixedBlocksAreRefused) {
  enum Stage { kAtLaunch, kAtFirstStep };
  struct Case {
    const char* label;
    Stage stage;
    uint32_t at;
    uint32_t value;
    const char* why;
  };
  const Case cases[] = {
      {"ten cars", kAtLaunch, kReplayFileCars, 10, "its car count is out of range"},
      {"cars INT_MAX", kAtLaunch, kReplayFileCars, 0x7FFFFFFFu, "its car count is out of range"},
      {"cars -1", kAtLaunch, kReplayFileCars, 0xFFFFFFFFu, "its car count is out of range"},
      {"nine players", kAtLaunch, kReplayFilePlayers, 9, "its player count is out of range"},
      {"no player", kAtLaunch, kReplayFilePlayers, 0, "its player count is out of range"},
      {"local player past the players", kAtLaunch, kReplayFileLocal, 1, "its local player is not one of its players"},
      {"local player -1", kAtLaunch, kReplayFileLocal, 0xFFFFFFFFu, "its local player is not one of its players"},
      {"track 9", kAtLaunch, kReplayFileTrack, 9, "its track number is out of range"},
      {"segment 3", kAtLaunch, kReplayFileSegment, 3, "its segment number is out of range"},
      {"segment -1", kAtLaunch, kReplayFileSegment, 0xFFFFFFFFu, "its segment number is out of range"},
      {"segment choice 3", kAtLaunch, kReplayFileSegmentChoice, 3, "its segment choice is out of range"},
      {"a car model below 0", kAtLaunch, kReplayFileCarModels + 4, 0x80000000u, "a car model value is out of range"},
      {"the player's car past the car choice words", kAtLaunch, kReplayFilePlayerSetups + 11, 0x10000u,
       "a player's car is out of range"},
      {"the player's car of filler bytes", kAtLaunch, kReplayFilePlayerSetups + 11, 0xA5A5A5A5u,
       "a player's car is out of range"},
      {"31 clips", kAtFirstStep, kReplayFileClipCount, 31, "its clip count is out of range"},
      {"clips -1", kAtFirstStep, kReplayFileClipCount, 0xFFFFFFFFu, "its clip count is out of range"},
      {"current clip 30", kAtFirstStep, kReplayFileCurrentClip, 30, "its current clip is out of range"},
      {"current clip -3", kAtFirstStep, kReplayFileCurrentClip, 0xFFFFFFFDu, "its current clip is out of range"},
      {"last highlight 480", kAtFirstStep, kReplayFileLastHighlight, 480, "its last highlight index is out of range"},
      {"lit button 11", kAtFirstStep, kReplayFileLitButton, 11, "its lit VCR button is out of range"},
      {"snapshot countdown 451", kAtFirstStep, kReplayFileCountdown, 451, "its snapshot countdown is out of range"},
      {"a slot counting nine other cars", kAtFirstStep, replay_file_slot_other_count(0), 9,
       "a snapshot counts more cars than the race has"},
      {"a slot counting more other cars than the race", kAtFirstStep, replay_file_slot_other_count(1), 3,
       "a snapshot counts more cars than the race has"},
      {"a chosen second before the race", kAtFirstStep, kReplayFileChosen + 4 * 29, 0xFFFFFFFFu,
       "a chosen second is before the race"},
      {"a race position of ten", kAtFirstStep, replay_file_position(8), 10, "a race position is out of range"},
      {"a lap past the car's timing record", kAtFirstStep, replay_file_player_car(0, 0) + 88, 117,
       "a car snapshot's lap is past the car's timing record"},
      {"a lap of filler bytes", kAtFirstStep, replay_file_player_car(0, 1) + 88, 0x5A5A5A5Au,
       "a car snapshot's lap is past the car's timing record"},
  };
  const std::vector<uint8_t> sound = replay_file_bytes(ReplayFileSpec{});
  launch_from_here();
  // The references: a file that ends inside its race configuration, and one that ends after it.
  // A refusal at the launch sets up no race; one at the first step leaves the race standing still.
  struct Reference {
    std::vector<uint8_t> neighbours;
    uint32_t clock;
    std::map<std::string, std::vector<uint8_t>> files;
  } reference[2];
  for (Stage stage : {kAtLaunch, kAtFirstStep}) {
    CapturedLog log;
    const uint32_t keep = stage == kAtLaunch ? 100 : kReplayFileState + 100;
    launch(std::vector<uint8_t>(sound.begin(), sound.begin() + keep));
    ASSERT_EQ(log.count_containing(stage == kAtLaunch ? "it ends inside its race configuration"
                                                      : "it is shorter than a replay"),
              1u);
    reference[stage] = {fixed_block_neighbours(), guest_r32(kRaceClock), kit_.files_};
    reference[stage].files.erase("gamedata/replay/test.rpl");
  }
  EXPECT_EQ(reference[kAtFirstStep].clock, 0u) << "the race stood still";
  EXPECT_TRUE(reference[kAtFirstStep].files.empty()) << "no replay is written";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    std::vector<uint8_t> file = sound;
    replay_file_put32(file, k.at, k.value);
    CapturedLog log;
    launch(file);
    EXPECT_EQ(log.count_containing("\"gamedata/replay/test.rpl\" is not played"), 1u);
    EXPECT_EQ(log.count_containing(k.why), 1u);
    const Reference& r = reference[k.stage];
    EXPECT_EQ(guest_r32(kRaceClock), r.clock);
    EXPECT_EQ(kit_.files_["gamedata/replay/test.rpl"], file) << "the replay is left as it is";
    kit_.files_.erase("gamedata/replay/test.rpl");
    EXPECT_TRUE(kit_.files_ == r.files) << "the race writes what the reference race writes";
    EXPECT_EQ(guest_r32(kReplayBufferPointer), 0u) << "the race gave its replay buffer back";
    expect_fences();
    expect_fixed_block_neighbours(r.neighbours);
  }
}

}  // namespace replay_test
