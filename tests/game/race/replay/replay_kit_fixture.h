#pragma once
// Whole races recorded and viewed through the race kit: the program's routine table and start-up,
// the kit's circuit, cars and art in a temporary game folder, the real memory manager, files and
// views; only the keys (through the host's key path) and the driven clock are scripted. A live race
// writes its replay into the user folder as every race does; the next race of the same program
// views it through the launcher, as the replay screen starts a viewing.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/car/car_record.h"
#include "game/race/race_cars.h"
#include "game/race/race_state.h"
#include "game/race/replay/replay.h"
#include "game/race/replay/vcr.h"
#include "host/runtime/guest_memory.h"
#include "host/win32/message_queue.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"

namespace replay_kit_test {

constexpr uint32_t kVkLeftArrow = 0x25, kVkRightArrow = 0x27, kVkEnter = 0x0D, kVkUpArrow = 0x26;
// The folder and name every race writes its replay to (the paths file's replay folder and the
// game's fixed replay name).
constexpr const char* kRecordedReplay = "gamedata/replay/replay";

// What the replay carries of the race at one race clock: every car's record up to its drawing
// fields (its own address and its body's, which differ from race to race, left out; the body lies
// inside the record) and the race and road orders.
inline uint64_t replay_kit_state_hash() {
  uint64_t h = 0xCBF29CE484222325ull;
  auto fold = [&h](uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; ++a) {
      h ^= guest_r8(a);
      h *= 0x100000001B3ull;
    }
  };
  for (uint32_t i = 0; i < 9; ++i) {
    const uint32_t car = guest_r32(kCarTable + 4 * i);
    if (car == 0) continue;
    fold(car, car + car::kSelf);
    fold(car + car::kSelf + 4, car + car::kBodyPointer);
    fold(car + car::kBodyPointer + 4, car + car::kDrawNode);
  }
  fold(rstate(kRsPositionOrder), rstate(kRsPositionOrder) + 2 * 4 * 9);
  return h;
}

// One race clock seen after a race step.
struct ReplayKitSeen {
  uint32_t step;   // the race's step, from 1
  uint32_t clock;
  uint32_t phase;  // the replay state word
  uint64_t hash;
};

class ReplayKitFixture : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
  }
  void TearDown() override {
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    GuestTest::TearDown();
  }

  // The accelerator held from the start lights to step 1100, first gear, and a turn to the left on
  // the way (no key is held at the race's end, so the next race starts with none).
  static std::vector<RaceKitKey> driving_keys() {
    return {{70, kVkUpArrow, true}, {75, 'A', true},           {80, 'A', false},
            {400, kVkLeftArrow, true}, {430, kVkLeftArrow, false}, {1100, kVkUpArrow, false}};
  }

  // Runs `race` inside a guest thread on a fresh kit after its start-up, the state taken after every
  // step into `seen` (cleared at each run_race through `run`).
  void with_kit(const std::function<void(RaceKit&, GuestCpuState&)>& race) {
    RaceKit kit;
    kit.install();
    kit.set_step_watch([this] {
      seen_.push_back({++step_, guest_r32(kRaceClock), guest_r32(kRacePhase), replay_kit_state_hash()});
    });
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      race(kit, c);
    });
    user_folder_ = kit.user_folder();
  }
  // One race of the kit: a live race with `keys`, or the viewing of `replay`.
  std::vector<ReplayKitSeen> run(RaceKit& kit, GuestCpuState& c, uint32_t steps, const std::vector<RaceKitKey>& keys,
                                 const std::string& replay = "") {
    seen_.clear();
    step_ = 0;
    kit.set_keys(keys);
    kit.set_replay(replay);
    kit.run_race(c, steps);
    return seen_;
  }
  static std::map<uint32_t, uint64_t> by_clock(const std::vector<ReplayKitSeen>& seen) {
    std::map<uint32_t, uint64_t> m;
    for (const ReplayKitSeen& s : seen) m[s.clock] = s.hash;
    return m;
  }
  static std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<ReplayKitSeen> seen_;
  uint32_t step_ = 0;
  std::string user_folder_;
  CapturedLog log_;
};

}  // namespace replay_kit_test
