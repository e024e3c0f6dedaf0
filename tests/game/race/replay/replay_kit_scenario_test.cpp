// Replays on the race kit's program with no game routine faked: a race recorded by the game's own
// recorder, its replay file viewed through the race launcher as the replay screen starts a
// viewing (the replay named in the race settings), left with Esc through the host's key path, and
// replay files the launcher refuses at the program's first race. Only the devices are scripted:
// the keys and the driven clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_saves.h"
#include "game/lib/crt/crt_format.h"
#include "game/car/car_record.h"
#include "game/race/race_cars.h"
#include "game/race/race_state.h"
#include "game/race/replay/replay.h"
#include "game/race/replay/vcr.h"
#include "host/runtime/guest_memory.h"
#include "host/win32/message_queue.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/data/replay_file_writer.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"
#include "tests/kit/race_kit_fixture.h"

namespace {

namespace fs = std::filesystem;

// Race steps of the recorded race: the start lights' 180 steps, then the cars drive, past the
// recorder's second snapshot (race clock 1800), which a playback puts back as it passes it.
constexpr uint32_t kRecordedSteps = 1100;
// The name the viewed replay is given in the replay folder.
constexpr const char* kWatchedName = "watched.rpl";
// The bytes of a car's body state that a snapshot carries.
constexpr uint32_t kBodyStateBytes = 148;
constexpr uint32_t kVkEscape = 0x1B, kVkReturn = 0x0D, kVkLeft = 0x25, kVkRight = 0x27;

// A key pressed at `step` and let go at the next step.
void tap(std::vector<RaceKitKey>& keys, uint32_t step, uint32_t key) {
  keys.push_back({step, key, true});
  keys.push_back({step + 1, key, false});
}

// Where the two cars were after a race step, and the replay state then.
struct StepNote {
  int32_t clock = 0;
  uint32_t phase = 0;  // the replay state word
  RaceKitCar player, rival;
  uint64_t cars = 0;  // both cars' records and bodies
};

bool same_places(const StepNote& a, const StepNote& b) {
  auto same = [](const RaceKitCar& x, const RaceKitCar& y) {
    return x.track_position == y.track_position && x.lap == y.lap && x.speed == y.speed && x.z == y.z;
  };
  return same(a.player, b.player) && same(a.rival, b.rival);
}
// The places and every byte of both cars' records and bodies.
bool same_cars(const StepNote& a, const StepNote& b) { return same_places(a, b) && a.cars == b.cars; }

uint64_t hash_bytes(uint64_t h, uint32_t address, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    h ^= guest_r8(address + i);
    h *= 0x100000001B3ull;
  }
  return h;
}

// The two cars' records and their bodies' state.
uint64_t cars_hash() {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t car = race_car_at(i);
    if (car == 0) continue;
    h = hash_bytes(h, car, race_car::kBytes);
    const uint32_t body = guest_r32(car + car::kBodyPointer);
    if (body != 0) h = hash_bytes(h, body, kBodyStateBytes);
  }
  return h;
}

StepNote note_now() {
  return {guest_rs32(kRaceClock), guest_r32(kRacePhase), RaceKit::car_now(0), RaceKit::car_now(1), cars_hash()};
}

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The race the kit records, shared by the viewings of one test program.
struct RecordedRace {
  std::vector<uint8_t> file;  // the replay file the race wrote
  std::vector<StepNote> steps;
  std::string fixed_name;  // the replay file's own name in the replay folder
  int32_t recording_end = 0;
};

// One viewing of a replay file.
struct Viewing {
  uint32_t launcher = 0;
  uint32_t state = 0;       // the race mode word after the race
  uint32_t steps = 0;       // race steps of the viewing
  uint32_t stop_steps = 0;  // steps when the kit ended it (0: it ended by itself)
  uint64_t stop_hash = 0;
  uint32_t buffer_after = 0;  // the replay buffer's address after the viewing
  std::vector<StepNote> notes;
  std::vector<uint8_t> fixed_file;  // the replay folder's own replay file after the viewing
};

class ReplayKitScenario : public RaceKitFixture {
 protected:
  void fresh() {
    TearDown();
    SetUp();
  }

  // The kit's race; `notes`, when given, takes a note after every race step in the race's own
  // thread (a seek runs its steps back to back, without waiting for the kit's watcher).
  static RaceKitOptions options(std::vector<StepNote>* notes = nullptr) {
    RaceKitOptions o;
    o.lateral_rows = true;
    o.wall_clock = 851904000;
    if (notes) o.each_step = [notes] { notes->push_back(note_now()); };
    return o;
  }
  static fs::path replay_folder(const RaceKit& kit) { return fs::path(kit.user_folder()) / "gamedata" / "replay"; }

  // The race recorded once per test program: the player accelerates from the start, and every
  // step notes where the cars were.
  const RecordedRace& recorded() {
    static RecordedRace r;
    if (!r.file.empty()) return r;
    fresh();
    RaceKit kit(options(&r.steps));
    kit.install();
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      r.fixed_name = crt_guest_text(kReplayFileName, 64);
      kit.set_keys({{170, kVkUp, true}, {175, 'A', true}, {180, 'A', false}});
      kit.run_race(c, kRecordedSteps);
      r.recording_end = guest_rs32(kReplayRecordingEnd);
    });
    r.file = read_file(replay_folder(kit) / r.fixed_name);
    fresh();
    return r;
  }

  // A fresh program views `file` (laid in the replay folder as kWatchedName) for `steps` steps
  // with the key script `keys`; the folder's own replay file holds `fixed` before it.
  Viewing view(const std::vector<uint8_t>& file, uint32_t steps, const std::vector<RaceKitKey>& keys = {},
               const std::vector<uint8_t>& fixed = {}) {
    const RecordedRace& r = recorded();
    Viewing v;
    RaceKit kit(options(&v.notes));
    kit.install();
    write_file(replay_folder(kit) / kWatchedName, file);
    if (!fixed.empty()) write_file(replay_folder(kit) / r.fixed_name, fixed);
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      kit.set_replay(kWatchedName);
      kit.set_keys(keys);
      v.launcher = kit.run_race(c, steps);
      v.state = guest_r32(kRaceStateWord);
      v.buffer_after = guest_r32(kReplayBufferPointer);
    });
    v.steps = kit.steps();
    v.stop_steps = kit.stop_steps();
    v.stop_hash = kit.stop_hash();
    if (!fixed.empty()) v.fixed_file = read_file(replay_folder(kit) / r.fixed_name);
    fresh();
    return v;
  }

  CapturedLog log_;
};

// The recorded race's replay file is the game's whole replay: 100,374 bytes, and its recording
// reaches the race clock of the race's last step.
TEST_F(ReplayKitScenario, ARecordedRaceWritesItsWholeReplay) {
  const RecordedRace& r = recorded();
  ASSERT_EQ(r.file.size(), kReplayFileSize);
  ASSERT_GE(r.steps.size(), kRecordedSteps);
  EXPECT_EQ(r.steps.back().clock, static_cast<int32_t>(2 * r.steps.size())) << "two clock units a step";
  // The recorder runs on every second step, at race clocks of multiples of 4: its end is the
  // clock of its last run.
  EXPECT_EQ(r.recording_end % 4, 0);
  EXPECT_GE(r.recording_end, r.steps.back().clock - 4);
  EXPECT_LE(r.recording_end, r.steps.back().clock);
  // The player drove off after the start lights.
  EXPECT_GT(r.steps.back().player.track_position, r.steps.front().player.track_position);
  EXPECT_GT(r.steps.back().player.speed, 0);
}

// Viewed through the launcher, the replay reads its file and plays the whole recording from its
// start (a recording shorter than 7.5 minutes): the cars stand where they stood at each race clock
// of the recorded race, and at the recording's end the replay starts again from its loop start.
TEST_F(ReplayKitScenario, AViewedReplayShowsTheCarsWhereTheRaceHadThem) {
  const RecordedRace& r = recorded();
  const uint32_t steps = kRecordedSteps + 60;
  const Viewing v = view(r.file, steps);
  EXPECT_EQ(log_.count_containing("is not played"), 0u) << log_.text();
  ASSERT_GE(v.notes.size(), steps);
  EXPECT_EQ(v.stop_steps, steps) << "the kit ended the viewing";
  size_t compared = 0, looped_at = 0;
  int32_t previous_clock = -1;
  for (size_t i = 0; i < v.notes.size(); ++i) {
    const StepNote& n = v.notes[i];
    EXPECT_EQ(n.phase, kReplayPlaying) << "step " << i;
    if (n.clock < previous_clock && looped_at == 0) looped_at = i;
    previous_clock = n.clock;
    // The recorded step of the same race clock.
    if (n.clock <= 0 || n.clock > r.steps.back().clock) continue;
    const StepNote& rec = r.steps[static_cast<size_t>(n.clock / 2) - 1];
    ASSERT_EQ(rec.clock, n.clock);
    ++compared;
    // In the first pass every byte of the cars is the race's; once the replay has started again,
    // the snapshot at its start puts back what a car's snapshot holds, and the places.
    EXPECT_TRUE(looped_at == 0 ? same_cars(n, rec) : same_places(n, rec))
        << "step " << i << " at clock " << n.clock << ": player at "
                                     << n.player.track_position << " z " << n.player.z << ", recorded "
                                     << rec.player.track_position << " z " << rec.player.z;
  }
  EXPECT_GE(compared, kRecordedSteps - 2);
  EXPECT_GT(looped_at, 0u) << "the replay starts again after its recording's end";
  if (looped_at != 0) {
    EXPECT_LE(v.notes[looped_at].clock, 2);
  }
  EXPECT_EQ(v.state, kRaceLeft);
  EXPECT_EQ(v.launcher, 0u);
  EXPECT_EQ(v.buffer_after, 0u) << "the race gave its replay buffer back";
}

// Two programs viewing the same replay show the same race, step for step.
TEST_F(ReplayKitScenario, TwoViewingsOfOneReplayAreAlike) {
  const RecordedRace& r = recorded();
  const Viewing a = view(r.file, 240);
  const Viewing b = view(r.file, 240);
  ASSERT_NE(a.stop_hash, 0u);
  EXPECT_EQ(a.stop_hash, b.stop_hash);
  ASSERT_EQ(a.notes.size(), b.notes.size());
  for (size_t i = 0; i < a.notes.size(); ++i) {
    EXPECT_EQ(a.notes[i].clock, b.notes[i].clock) << "step " << i;
    EXPECT_TRUE(same_cars(a.notes[i], b.notes[i])) << "step " << i;
  }
}

// The VCR panel through the keys: a viewing starts with the play button lit and selected, Left
// selects the to-end button beside it, Enter positions the replay 300 clock units before its
// recording's end (the race clock stands there), Right and Enter then press play, which seeks from
// the snapshot before that clock and plays on from it: from there the cars stand where the race
// had them at each clock again (the words of a car that no snapshot holds are the viewing's own
// from before the seek).
TEST_F(ReplayKitScenario, ThePanelsToEndAndPlayButtonsSeekAndPlayOnFromThere) {
  const RecordedRace& r = recorded();
  std::vector<RaceKitKey> keys;
  tap(keys, 40, kVkLeft);
  tap(keys, 70, kVkReturn);
  tap(keys, 90, kVkRight);
  tap(keys, 100, kVkReturn);
  const Viewing v = view(r.file, 360, keys);
  const int32_t target = (r.recording_end - 300) / 4 * 4;
  ASSERT_GT(target, static_cast<int32_t>(kReplaySlotClock));
  size_t positioned = 0, seeking = 0, compared = 0;
  bool played_on = false;
  for (size_t i = 0; i < v.notes.size(); ++i) {
    const StepNote& n = v.notes[i];
    if (n.phase == kReplayPositioning) {
      ++positioned;
      EXPECT_EQ(n.clock, target) << "step " << i;
      continue;
    }
    if (positioned == 0) continue;
    if (n.phase == kReplaySeeking) {
      // The seek starts at its slot's snapshot: the position lies past the second one.
      if (seeking == 0) {
        EXPECT_GE(n.clock, static_cast<int32_t>(kReplaySlotClock)) << "step " << i;
        EXPECT_LE(n.clock, static_cast<int32_t>(kReplaySlotClock) + 4) << "step " << i;
      }
      ++seeking;
      // The step that reaches the target ends the seek at the next step's replay test.
      EXPECT_LE(n.clock, target) << "step " << i;
      continue;
    }
    ASSERT_EQ(n.phase, kReplayPlaying) << "step " << i;
    if (!played_on) {
      EXPECT_GE(n.clock, target) << "the first step played after the seek";
      EXPECT_GT(seeking, 0u) << "the seek ran from the snapshot before the position";
    }
    played_on = true;
    if (n.clock <= 0 || n.clock > r.steps.back().clock) continue;
    const StepNote& rec = r.steps[static_cast<size_t>(n.clock / 2) - 1];
    ++compared;
    EXPECT_TRUE(same_places(n, rec)) << "step " << i << " at clock " << n.clock;
  }
  EXPECT_GE(positioned, 20u) << "the race clock stood at the position until play was pressed";
  EXPECT_GE(compared, 100u);
}

// A replay kept and watched in one program, as the replay save dialog keeps it and the load
// screen picks it: a race, then the game's own copy of the last replay under a name of the
// player's (`game_copy_file` into the replay folder), another race that writes a new last replay,
// and a viewing of the kept one through the launcher, which shows the first race.
TEST_F(ReplayKitScenario, AKeptReplayIsWatchedAfterAnotherRace) {
  const RecordedRace& r = recorded();
  std::vector<StepNote> notes;
  RaceKit kit(options(&notes));
  kit.install();
  std::string last_name;
  uint32_t copied = 0;
  size_t first_race_notes = 0, second_race_notes = 0;
  std::vector<uint8_t> last_after_first, kept_after_second, last_after_second;
  run_guest([&](GuestCpuState& c) {
    kit.start(c);
    last_name = crt_guest_text(kReplayLastFileName, 64);
    kit.set_keys({{170, kVkUp, true}, {175, 'A', true}, {180, 'A', false}});
    kit.run_race(c, kRecordedSteps);
    first_race_notes = notes.size();
    last_after_first = read_file(replay_folder(kit) / r.fixed_name);
    // The save: the replay folder's path and the name, as the dialog formats them.
    GuestFrame path(c, 96);
    guest_string_write(path.at(0), (crt_guest_text(path_entry(8), 64) + "kept.rpl").c_str());
    c.eax = path.at(0);
    call(c, kGameCopyFile, kKitEntryAddress);
    copied = c.eax;
    // Another race, driven otherwise: the player stays on the grid.
    kit.set_keys({});
    kit.run_race(c, 260);
    second_race_notes = notes.size();
    kept_after_second = read_file(replay_folder(kit) / "kept.rpl");
    last_after_second = read_file(replay_folder(kit) / r.fixed_name);
    kit.set_replay("kept.rpl");
    kit.run_race(c, kRecordedSteps);
  });
  fresh();
  EXPECT_EQ(log_.count_containing("is not played"), 0u) << log_.text();
  EXPECT_EQ(log_.count_containing("saves: "), 0u) << log_.text();
  EXPECT_FALSE(last_name.empty()) << "the image names the last replay the copy reads";
  ASSERT_EQ(copied, 1u);
  ASSERT_EQ(last_after_first.size(), kReplayFileSize);
  EXPECT_EQ(kept_after_second, last_after_first) << "the kept replay is the first race's";
  EXPECT_NE(last_after_second, last_after_first) << "the second race wrote its own last replay";
  // The first race in this program is the recorded race: the same start, keys and calendar time.
  ASSERT_GE(first_race_notes, kRecordedSteps);
  for (size_t i = 0; i < kRecordedSteps; ++i) ASSERT_TRUE(same_cars(notes[i], r.steps[i])) << "step " << i;
  // The viewing shows the first race at every race clock it recorded.
  // (After other races in the program, the cars' words that no snapshot holds come from those;
  // the places are the recorded race's.)
  size_t compared = 0;
  for (size_t i = second_race_notes; i < notes.size(); ++i) {
    const StepNote& n = notes[i];
    if (n.clock <= 0 || n.clock > r.steps.back().clock || n.phase != kReplayPlaying) continue;
    const StepNote& rec = r.steps[static_cast<size_t>(n.clock / 2) - 1];
    ++compared;
    EXPECT_TRUE(same_places(n, rec)) << "viewing step " << i - second_race_notes << " at clock " << n.clock;
  }
  EXPECT_GE(compared, kRecordedSteps - 2);
}

// Esc held in a viewing leaves it: the replay command ends the race as a replay viewing, before
// the kit would have ended it, and a race ended so writes no replay: the replay folder's own
// replay file is left as it was.
TEST_F(ReplayKitScenario, EscLeavesAViewingWhichWritesNoReplay) {
  const RecordedRace& r = recorded();
  const std::vector<uint8_t> sentinel(300, 0x5C);
  const Viewing v = view(r.file, 400, {{100, kVkEscape, true}, {140, kVkEscape, false}}, sentinel);
  EXPECT_EQ(v.stop_steps, 0u) << "the viewing ended by itself";
  EXPECT_GE(v.steps, 100u);
  EXPECT_LT(v.steps, 140u);
  EXPECT_EQ(v.state, kReplayViewingMode);
  EXPECT_EQ(v.launcher, 0u);
  EXPECT_EQ(v.fixed_file, sentinel) << "the viewing wrote no replay";
  EXPECT_EQ(v.buffer_after, 0u) << "the race gave its replay buffer back";
}

// A replay the launcher's read refuses at the program's first race, when the race configuration
// in place is still none of a race's: the read's own line says why, once, the launcher adds none
// of its own, and no race is set up.
TEST_F(ReplayKitScenario, ARefusedReplayAtTheFirstRaceSaysOnlyWhy) {
  ReplayFileSpec no_players;
  no_players.players = 0;
  ReplayFileSpec far_segment;
  far_segment.segment = 0x01000000;
  const struct Case {
    const char* label;
    bool present;
    std::vector<uint8_t> file;
    const char* why;
  } cases[] = {
      {"missing", false, {}, "it cannot be opened"},
      {"no players", true, replay_file_bytes(no_players), "its player count is out of range"},
      {"segment past the tables", true, replay_file_bytes(far_segment), "its segment number is out of range"},
      {"cut inside its configuration", true, std::vector<uint8_t>(400, 1), "it ends inside its race configuration"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    CapturedLog log;
    uint32_t launcher = 0xFFFFFFFFu, steps = 0;
    std::vector<fs::path> folder;
    {
      RaceKit kit(options());
      kit.install();
      if (k.present) write_file(replay_folder(kit) / kWatchedName, k.file);
      run_guest([&](GuestCpuState& c) {
        kit.start(c);
        kit.set_replay(kWatchedName);
        launcher = kit.run_race(c, 50);
      });
      steps = kit.steps();
      if (fs::exists(replay_folder(kit)))
        for (const auto& e : fs::directory_iterator(replay_folder(kit))) folder.push_back(e.path().filename());
    }
    fresh();
    EXPECT_EQ(log.count_containing("is not played"), 1u) << log.text();
    EXPECT_EQ(log.count_containing(std::string(kWatchedName) + "\" is not played: " + k.why), 1u) << log.text();
    EXPECT_EQ(log.count_containing("car count"), 0u) << "the file is not blamed for another configuration";
    EXPECT_EQ(launcher, 0u);
    EXPECT_EQ(steps, 0u) << "no race step ran";
    EXPECT_EQ(folder.size(), k.present ? 1u : 0u) << "no replay was written";
  }
}

}  // namespace
