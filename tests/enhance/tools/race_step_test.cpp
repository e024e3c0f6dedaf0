// The race step hook around the game's race step (its neighbours stood in by their contracts): timing and counts,
// the diagnostic lines, the network check against zlib's crc32, the Enhanced 3D step
// interval, and the notes start-up wires.
#include <gtest/gtest.h>

#include <string>

#if defined(KVRPV_WITH_ZLIB)
#include <zlib.h>
#endif

#include "devices/input/input_guest_pump.h"
#include "enhance/render3d/extra_frames.h"
#include "enhance/tools/race_step.h"
#include "game/flow/flow_race_config.h"
#include "game/controls/controls_drive.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_session.h"
#include "game/race/race_main.h"
#include "game/race/race_state.h"
#include "host/config/host_switches.h"
#include "host/shell/guest_wiring.h"
#include "host/shell/host_pads.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/race_step_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

// Runs the race step by its guest address and compares what it leaves in its state, its log and
// the guest's memory with values worked out by hand. The fixture builds two car records, fakes the
// neighbouring routines and drives the clock, so time passes only where a test or the faked tick
// service advances it. Tests therefore set clock, switches and hooks first, step next and read the
// state last. The state outlives a test, so the fixture resets it on both sides.
constexpr uint32_t kCarTable = 0x509E1C;
constexpr uint32_t kCarCount = 0x4FB7E8;
constexpr uint32_t kDashGear = 0x4F9A7C;
constexpr uint32_t kCars = 0x4100000;  // car records in the guest heap

// The standard CRC-32: zlib's crc32 where the build has zlib, else bit by bit.
uint32_t crc32_oracle(const uint8_t* p, size_t n) {
#if defined(KVRPV_WITH_ZLIB)
  return static_cast<uint32_t>(::crc32(0L, p, static_cast<uInt>(n)));
#else
  // Same convention as zlib's crc32 started from 0: the register starts as all ones and is
  // inverted at the end, so both branches give the same value.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The subtraction turns the low bit into a mask, all ones for 1 and zero for 0, so the
    // polynomial goes in only when a 1 is shifted out.
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
#endif
}

class RaceStepTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    race_step_reset();
    extra_frames_reset();
    // Saved before the defaults replace the options, since TearDown puts back what was found here.
    options_ = host_options();
    switches_ = host_switches();
    host_options() = HostRunOptions{};
    install_routines(race_tools_routines, race_tools_routine_count);
    // The race step's neighbours; the race is not started, so the world is not updated.
    for (const RoutineContract* k : {&kLinkRunTimedEventsContract, &kRaceMenuKeysContract, &kCtlRaceCommandKeysContract,
                                     &kFeMusicPumpRaceContract}) {
      contract_fake(*k);
    }
    // The service tick moves the driven clock by the step's time.
    contract_fake(kTickServiceContract, [this](GuestCpuState& c) {
      // The step time is read at each call, so a test may set it after SetUp.
      host_clock_advance(step_ms_);
      tick_service_answer(c);
    });
    guest_w32(kCarCount, 2);
    for (uint32_t i = 0; i < 2; ++i) {
      guest_w32(kCarTable + 4 * i, kCars + 0x800 * i);
      // The car's index is added to every word, so the two records differ throughout: the word at
      // offset 4 is 52 in car 0 and 53 in car 1.
      for (uint32_t w = 0; w < 0x400; w += 4) guest_w32(kCars + 0x800 * i + w, w * 13 + i);
    }
  }
  void TearDown() override {
    host_options() = options_;
    host_switches() = switches_;
    race_step_reset();
    GuestTest::TearDown();
  }
  void step() { call_routine(kRaceStep); }

  double step_ms_ = 0;
  HostRunOptions options_{};
  HostSwitches switches_{};
};

TEST_F(RaceStepTest, TimesAndCountsEveryStep) {
  step_ms_ = 3;
  step();
  step();
  const RaceStepState& s = race_step_state();
  EXPECT_EQ(s.race_step_count, 2u);
  EXPECT_EQ(s.step_time_count, 2u);
  EXPECT_DOUBLE_EQ(s.step_time_sum_ms, 6.0);
  EXPECT_FALSE(s.step_ran) << "the Enhanced 3D setting is off";
}

TEST_F(RaceStepTest, DiagnosticLines) {
  host_switches().diag = true;
  guest_w32(kLocalPlayerIndex, 1);
  guest_w32(kDashGear, static_cast<uint32_t>(-1));
  CapturedLog log;
  host_clock_advance(2000);
  step();
  EXPECT_NE(log.text().find("race step 1: gear -1"), std::string::npos) << log.text();
  // Player index 1 selects the second record, whose first word was 1 from SetUp.
  guest_w32(kCars + 0x800, 12345);  // the player's car moves
  step();
  EXPECT_NE(log.text().find("race step 2: the player's car moves"), std::string::npos);
  step();
  EXPECT_EQ(log.text().find("race step 3: the player's car moves"), std::string::npos) << "once per race";
  // Three steps have run, so these end on step 300; with a step time of 0 the clock still reads
  // 2000 ms.
  for (int i = 0; i < 297; ++i) step();
  EXPECT_NE(log.text().find("race step 300 at 2000 ms"), std::string::npos) << log.text();
  host_clock_advance(1500);  // a pause: a new diagnostic race
  step();
  EXPECT_NE(log.text().find("race step 301: gear -1"), std::string::npos);
}

TEST_F(RaceStepTest, TheNetworkCheckChainsACrcOverTheCars) {
  RaceStepHooks hooks{};
  hooks.net_game_active = [] { return true; };
  race_step_set_hooks(hooks);
  guest_w32(kCarCount, 20);  // only the usable cars are hashed; the line reports the count
  CapturedLog log;
  host_clock_advance(5000);
  uint32_t want = 0;
  for (int i = 0; i < 100; ++i) {
    step();
    for (uint32_t car = 0; car < 2; ++car) {
      uint8_t record[52];
      // Thirteen words make the 52 bytes hashed for a car; the first is read from an odd offset.
      const uint32_t offsets[13] = {833, 0, 4, 8, 36, 40, 44, 48, 52, 56, 60, 64, 68};
      for (int k = 0; k < 13; ++k) {
        uint32_t w = guest_r32(kCars + 0x800 * car + offsets[k]);
        // Bytes are laid out lowest first, as the guest's memory holds them, whatever the host's
        // byte order.
        for (int b = 0; b < 4; ++b) record[4 * k + b] = static_cast<uint8_t>(w >> (8 * b));
      }
      // The previous value, times 31 modulo 2^32, is mixed into each new CRC, and `want` carries
      // over from car to car and step to step. The result thus depends on their order and number,
      // though the records never change here.
      want = crc32_oracle(record, 52) ^ (want * 31u);
    }
    host_clock_advance(10);
  }
  char line[64];
  std::snprintf(line, sizeof line, "net: race step 100 cars 20 check %08x", want);
  EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
  EXPECT_EQ(race_step_state().net_step, 100u);
  host_clock_advance(3500);  // a new run of the check
  step();
  EXPECT_EQ(race_step_state().net_step, 1u);
}

TEST_F(RaceStepTest, TheStepIntervalFollowsStepsBetween5And100Ms) {
  host_options().enhanced = true;
  host_clock_advance(100);
  struct Row {
    double gap;
    double want;
  } rows[] = {{0, 30.0}, {40, 31.0}, {5, 31.0}, {100, 31.0}, {20, 29.9}};
  // With a step time of 0, the gap between two steps is exactly the row's. An accepted gap moves
  // the interval a tenth of the way: 30 + (40 - 30) / 10 = 31, later 31 + (20 - 31) / 10 = 29.9.
  // Gaps of exactly 5 and 100 leave it at 31, so both limits are excluded.
  for (const Row& row : rows) {
    host_clock_advance(row.gap);
    step();
    EXPECT_NEAR(race_step_state().step_interval_ms, row.want, 1e-9) << row.gap;
    EXPECT_TRUE(race_step_state().step_ran);
  }
  // Planted as non-zero so that the 0 expected below can only come from the step.
  extra_frame_state().enhanced_frame_count = 2;
  host_options().enhanced = false;
  step();
  EXPECT_EQ(extra_frame_state().enhanced_frame_count, 0) << "steps with the setting off forget the snapshots";
}

TEST_F(RaceStepTest, StartUpWiresTheStepTimeForThePads) {
  host_pads_reset();
  host_clock_advance(10000);
  EXPECT_FALSE(host_race_running());
  host_race_hooks_install();
  step();
  EXPECT_TRUE(host_race_running()) << "a step just ran";
  host_clock_advance(600);
  EXPECT_FALSE(host_race_running());
  step();
  EXPECT_TRUE(host_race_running());
  // The fixture's TearDown does not reset the pads or the input pump, so the test does it itself.
  host_pads_reset();
  input_guest_pump_reset();
}

}  // namespace
