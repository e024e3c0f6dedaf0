// Replay files played the way the game plays them, through the race kit with no game routine
// faked: a kit race records its replay; the next program views it (or a damaged copy of it) through
// the launcher with the replay named in the race settings, the launcher reading its configuration,
// the replay command the rest at the first step. Damaged files are refused with one log line: the
// race then ends at its first step, and what follows every block the replay path writes (the blocks
// at fixed addresses, the replay buffer and the car records the memory manager handed out) is left
// as a file refused at the same point for being short leaves it. The recorded file plays.
#include <algorithm>
#include <functional>

#include "game/car/car_driver.h"
#include "game/car/car_spec.h"
#include "game/controls/controls_car_fields.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/race/race_timing.h"
#include "tests/game/race/replay/replay_kit_fixture.h"
#include "tests/kit/data/replay_file_writer.h"

namespace replay_kit_test {
namespace {

constexpr uint32_t kLaunchWatchedBytes = 64;
constexpr uint32_t kVkEscape = 0x1B;
constexpr const char* kViewedReplay = "gamedata/replay/test.rpl";

// A block the replay path writes and how many bytes after it are watched (up to the next such
// block).
struct LaunchBlock {
  const char* name;
  uint32_t address, bytes, watched;
};

// The blocks at fixed addresses: the file's blocks and the race words a playback puts back.
std::vector<LaunchBlock> launch_fixed_blocks() {
  return {{"race configuration", kRaceConfig, kRaceConfigBytes, kLaunchWatchedBytes},
          {"player control words", kStepControlWords, 4 * kMaxPlayers, kLaunchWatchedBytes},
          {"race and road orders", rstate(kRsPositionOrder), 2 * 4 * kReplayCars, kLaunchWatchedBytes},
          {"snapshot area", kReplaySnapshotArea, kReplaySnapshotAreaBytes,
           kReplayStateBlock - (kReplaySnapshotArea + kReplaySnapshotAreaBytes)},
          {"replay state block", kReplayStateBlock, kReplayStateBlockBytes, kLaunchWatchedBytes},
          {"timing records", kCarTimingRecords, kCarTimingCount * kCarTimingBytes, kLaunchWatchedBytes},
          {"traffic zones", kTrafficZones, 24, kLaunchWatchedBytes}};
}
// The blocks the memory manager handed out for the race, while it holds them.
std::vector<LaunchBlock> launch_heap_blocks() {
  std::vector<LaunchBlock> blocks;
  const uint32_t buffer = guest_r32(kReplayBufferPointer);
  if (buffer != 0) blocks.push_back({"replay buffer", buffer, kReplayBufferBytes, kLaunchWatchedBytes});
  for (uint32_t i = 0; i < kReplayCars; ++i) {
    const uint32_t car = guest_r32(kCarTable + 4 * i);
    if (car != 0) blocks.push_back({"car record", car, car::kDrawNode, kLaunchWatchedBytes});
  }
  return blocks;
}
std::vector<uint8_t> launch_watched(const std::vector<LaunchBlock>& blocks) {
  std::vector<uint8_t> bytes;
  for (const LaunchBlock& b : blocks)
    for (uint32_t i = 0; i < b.watched; ++i) bytes.push_back(guest_r8(b.address + b.bytes + i));
  return bytes;
}

}  // namespace

class ReplayLaunchTest : public ReplayKitFixture {
 protected:
  static constexpr uint32_t kLiveSteps = 1200;

  // What one viewing left.
  struct Viewing {
    uint32_t state = 0, clock = 0, buffer = 0, steps = 0;
    uint32_t replay_kind = 0;
    std::vector<uint8_t> fixed, heap;  // the watched bytes after the fixed and the heap blocks
    size_t heap_blocks = 0;
    std::vector<uint8_t> viewed, recorded;  // the viewed file and the live race's, after the viewing
    std::vector<std::string> replay_folder;  // the replay folder's files
    std::string log;
  };

  // A kit race of kLiveSteps steps: the replay it wrote.
  std::vector<uint8_t> recorded() {
    std::vector<uint8_t> file;
    with_kit([&](RaceKit& kit, GuestCpuState& c) {
      run(kit, c, kLiveSteps, driving_keys());
      file = read_file(kit.user_folder() + "/" + kRecordedReplay);
      recorded_end_ = guest_r32(kReplayRecordingEnd);
    });
    EXPECT_EQ(file.size(), kReplayFileBytes);
    return file;
  }

  // A fresh program that views `file` as test.rpl (none: no such file) for at most `steps` steps
  // with `keys`.
  Viewing view(const std::vector<uint8_t>& file, uint32_t steps, const std::vector<RaceKitKey>& keys = {},
               bool present = true) {
    TearDown();
    SetUp();
    Viewing v;
    CapturedLog log;
    with_kit([&](RaceKit& kit, GuestCpuState& c) {
      if (present)
        write_file(kit.user_folder() + "/" + kViewedReplay, file);
      else
        std::filesystem::create_directories(kit.user_folder() + "/gamedata/replay");
      kit.set_step_watch([&] {
        if (v.steps++ != 0) return;
        const std::vector<LaunchBlock> heap = launch_heap_blocks();
        v.heap_blocks = heap.size();
        v.heap = launch_watched(heap);
      });
      run(kit, c, steps, keys, "test.rpl");
      v.state = guest_r32(kRaceStateWord);
      v.clock = guest_r32(kRaceClock);
      v.buffer = guest_r32(kReplayBufferPointer);
      v.replay_kind = guest_r16(rs(kRsReplayMode));
      v.fixed = launch_watched(launch_fixed_blocks());
      v.viewed = read_file(kit.user_folder() + "/" + kViewedReplay);
      v.recorded = read_file(kit.user_folder() + "/" + kRecordedReplay);
      for (const auto& e : std::filesystem::directory_iterator(kit.user_folder() + "/gamedata/replay"))
        v.replay_folder.push_back(e.path().filename().string());
      std::sort(v.replay_folder.begin(), v.replay_folder.end());
    });
    v.log = log.text();
    return v;
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Fails naming the first block whose watched bytes differ from the reference's.
  static void expect_same_neighbours(const std::vector<LaunchBlock>& blocks, const std::vector<uint8_t>& now,
                                     const std::vector<uint8_t>& reference) {
    ASSERT_EQ(now.size(), reference.size());
    size_t at = 0;
    for (const LaunchBlock& b : blocks)
      for (uint32_t i = 0; i < b.watched && at < now.size(); ++i, ++at)
        ASSERT_EQ(now[at], reference[at]) << "after the " << b.name << ", byte " << i;
  }
  static void expect_same_heap_neighbours(const Viewing& v, const Viewing& reference) {
    ASSERT_EQ(v.heap_blocks, reference.heap_blocks);
    ASSERT_EQ(v.heap.size(), reference.heap.size());
    for (size_t i = 0; i < v.heap.size(); ++i)
      ASSERT_EQ(v.heap[i], reference.heap[i]) << "after heap block " << i / kLaunchWatchedBytes << ", byte "
                                               << i % kLaunchWatchedBytes;
  }

  uint32_t recorded_end_ = 0;
};

TEST_F(ReplayLaunchTest, ARecordedReplayPlaysThroughTheLauncherAndTheRaceStep) {
  const std::vector<uint8_t> file = recorded();
  ASSERT_GT(recorded_end_, kReplaySlotClock) << "the race spans more than one snapshot";
  // Esc leaves the viewing once it ran a while, as the VCR's leave button does.
  const Viewing v = view(file, 1000, {{700, kVkEscape, true}, {702, kVkEscape, false}});
  EXPECT_EQ(count(v.log, "is not played"), 0u) << v.log;
  EXPECT_EQ(v.state, kRaceModeViewingOver);
  EXPECT_GE(v.clock, 1200u) << "the viewing ran its steps";
  EXPECT_LT(v.steps, 1000u) << "the leave key ended it";
  EXPECT_EQ(v.replay_folder, std::vector<std::string>{"test.rpl"}) << "a viewing writes no replay";
  EXPECT_EQ(v.viewed, file);
  EXPECT_EQ(v.buffer, 0u) << "the race gave its replay buffer back";
}

TEST_F(ReplayLaunchTest, DamagedReplaysAreRefusedAtTheFirstStep) {
  const std::vector<uint8_t> sound = recorded();
  const uint32_t last_slot = recorded_end_ / kReplaySlotClock;
  struct Case {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* why;
  };
  auto order_entry = [](uint32_t table, uint32_t slot, uint32_t i, uint32_t v) {
    return [=](std::vector<uint8_t>& f) { replay_file_put32(f, replay_file_slot_snapshot(slot) + table + 4 * i, v); };
  };
  const uint32_t past_end_second = recorded_end_ / 60 + 1;
  const Case cases[] = {
      {"road order repeats a car", order_entry(kReplayFileNodeOrder, 0, 1, 0), "road order is not an order"},
      {"road order names a car outside the race", order_entry(kReplayFileNodeOrder, last_slot, 0, 2),
       "road order is not an order"},
      {"road order holds an address", order_entry(kReplayFileNodeOrder, 1, 1, 0x4A0000), "road order is not an order"},
      {"race order repeats a car", order_entry(kReplayFilePositionOrder, 1, 0, 1), "race order is not an order"},
      {"race order of the last recorded slot", order_entry(kReplayFilePositionOrder, last_slot, 1, 7),
       "race order is not an order"},
      {"highlight second past the recording end",
       [=](std::vector<uint8_t>& f) { replay_file_put32(f, kReplayFileHighlights + 4 * 2, past_end_second << 8); },
       "highlight entry is after the recording"},
      {"highlight second far past the recording end",
       [](std::vector<uint8_t>& f) { replay_file_put32(f, kReplayFileHighlights, 0x7FFFFF00u); },
       "highlight entry is after the recording"},
      {"planning countdown 0",
       [](std::vector<uint8_t>& f) { replay_file_put32(f, replay_file_slot_snapshot(1) + kReplayFileAiPlan, 0); },
       "planning countdown is out of range"},
      {"planning countdown below 0",
       [](std::vector<uint8_t>& f) {
         replay_file_put32(f, replay_file_slot_snapshot(0) + kReplayFileAiPlan, 0x80000000u);
       },
       "planning countdown is out of range"},
      {"police scan node near INT_MIN",
       [](std::vector<uint8_t>& f) {
         replay_file_put32(f, replay_file_slot_snapshot(1) + kReplayFilePoliceScanNode, 0x80000001u);
       },
       "police scan node is before the road"},
      {"gear above the top gear", [](std::vector<uint8_t>& f) { f[replay_file_player_car(0, 1) + kReplayFileGearByte] = 255; },
       "gear out of range"},
      {"gear just above the gear tables",
       [](std::vector<uint8_t>& f) { f[replay_file_player_car(0, 0) + kReplayFileGearByte] = 2 + spec::kGearCountLimit - 2; },
       "gear out of range"},
  };
  // What follows the blocks after a file refused at the same step for being short.
  const Viewing reference = view(std::vector<uint8_t>(sound.begin(), sound.begin() + kReplayFileState + 100), 50);
  ASSERT_EQ(count(reference.log, "it is shorter than a replay"), 1u) << reference.log;
  ASSERT_EQ(reference.clock, 0u);
  ASSERT_GT(reference.heap_blocks, 1u) << "the heap blocks were seen at the first step";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    std::vector<uint8_t> file = sound;
    k.damage(file);
    ASSERT_NE(file, sound);
    const Viewing v = view(file, 50);
    EXPECT_EQ(count(v.log, "\"gamedata/replay/test.rpl\" is not played"), 1u) << v.log;
    EXPECT_EQ(count(v.log, k.why), 1u) << v.log;
    EXPECT_EQ(v.state, kRaceModeViewingOver);
    EXPECT_EQ(v.clock, 0u) << "the race stood still";
    EXPECT_EQ(v.replay_folder, std::vector<std::string>{"test.rpl"}) << "no replay is written";
    EXPECT_EQ(v.viewed, file);
    EXPECT_EQ(v.buffer, 0u) << "the race gave its replay buffer back";
    expect_same_neighbours(launch_fixed_blocks(), v.fixed, reference.fixed);
    expect_same_heap_neighbours(v, reference);
  }
}

// A replay that is not there, asked for at the program's first race (the configuration before it is
// not one a race runs on), is refused with one line that names it and says why.
TEST_F(ReplayLaunchTest, AReplayThatIsNotThereIsRefusedWithOneLineNamingIt) {
  const Viewing v = view({}, 50, {}, false);
  EXPECT_EQ(count(v.log, "is not played"), 1u) << v.log;
  EXPECT_EQ(count(v.log, "\"gamedata/replay/test.rpl\" is not played: it cannot be opened"), 1u) << v.log;
  EXPECT_TRUE(v.viewed.empty()) << "no file appears in its place";
  EXPECT_EQ(v.buffer, 0u);
}

// Counts and indexes of a file that would carry the replay path's writes past the blocks it writes
// are refused where they are first read: the race configuration when the launcher reads it, the
// rest at the first step. What follows each block is left as a file refused at the same point for
// being short leaves it.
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
      {"a car model below 0", kAtLaunch, kReplayFileCarModels + 4, 0x80000000u, "a car model value is out of range"},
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
  };
  const std::vector<uint8_t> sound = recorded();
  // The references: a file that ends inside its race configuration, and one that ends after it.
  // A refusal at the launch leaves the race set up from the configuration before it, which runs
  // to its first step; one at the first step leaves the race standing still.
  Viewing reference[2];
  for (Stage stage : {kAtLaunch, kAtFirstStep}) {
    const uint32_t keep = stage == kAtLaunch ? 100 : kReplayFileState + 100;
    reference[stage] = view(std::vector<uint8_t>(sound.begin(), sound.begin() + keep), 50);
    ASSERT_EQ(count(reference[stage].log, stage == kAtLaunch ? "it ends inside its race configuration"
                                                             : "it is shorter than a replay"),
              1u)
        << reference[stage].log;
  }
  EXPECT_EQ(reference[kAtFirstStep].clock, 0u) << "the race stood still";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    std::vector<uint8_t> file = sound;
    replay_file_put32(file, k.at, k.value);
    ASSERT_NE(file, sound);
    const Viewing v = view(file, 50);
    EXPECT_EQ(count(v.log, "\"gamedata/replay/test.rpl\" is not played"), 1u) << v.log;
    EXPECT_EQ(count(v.log, k.why), 1u) << v.log;
    const Viewing& r = reference[k.stage];
    EXPECT_EQ(v.state, r.state);
    EXPECT_EQ(v.clock, r.clock);
    EXPECT_EQ(v.viewed, file) << "the replay is left as it is";
    EXPECT_EQ(v.recorded, r.recorded) << "the race writes what the reference race writes";
    EXPECT_EQ(v.replay_folder, r.replay_folder);
    EXPECT_EQ(v.buffer, 0u) << "the race gave its replay buffer back";
    expect_same_neighbours(launch_fixed_blocks(), v.fixed, r.fixed);
    expect_same_heap_neighbours(v, r);
  }
}

}  // namespace replay_kit_test
