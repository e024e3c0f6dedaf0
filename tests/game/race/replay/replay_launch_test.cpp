// Replay files played the way the game plays them: the race launcher with a replay named in the
// race settings, the replay's configuration read, the real race routine and race step on the small
// stand-in circuit of the whole-race tests, the replay command reading the rest of the file at the
// first step. Damaged files written by the kit's replay writer are refused with one log line: the
// race then ends at its first step, and every buffer keeps the fence written after it. A sound
// file of the same race plays its snapshots.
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
  }
}

}  // namespace replay_test
