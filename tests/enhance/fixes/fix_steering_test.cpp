// Proportional steering from a wheel while the player steers with the keys: the wheel's value
// comes through the host's input pass (a scripted DirectInput wheel), the game's own control
// reader builds the word, and the fix puts the proportional value into its steering bits; the
// steering step then goes to the game's proportional step for those values.
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "enhance/fixes/fix_game.h"
#include "enhance/tools/autopilot.h"
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_race_config.h"
#include "host/config/host_switches.h"
#include "host/shell/host_pads.h"
#include "host/shell/host_pause.h"
#include "platform/pad.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kSteerKeyBindings[9] = {0x4B, 0x4D, 0x48, 0x50, 0x1E, 0x2C, 0x39, 0x23, 0x2E};
constexpr uint32_t kSteerNeutralWord = 32 | 30 << 6;  // no key held: centre, no pedal

DinputInputRecord g_steer_wheel{};
void steer_wheel_poll(int32_t, int32_t, DinputInputRecord* record) { *record = g_steer_wheel; }

// The steering value the fix writes, worked out from the rule: the magnitude rounded to 29 steps
// (halves up) above the smallest offset 2, the offset 29 taken as 28, then either side of the
// centre; the mirrored track turns the side.
uint32_t steer_oracle(int32_t v, bool mirrored) {
  const double m = std::fmin(std::fabs(static_cast<double>(v)), 1000.0);
  int d = static_cast<int>(std::floor(29.0 * m / 1000.0 + 0.5)) + 2;
  if (d == 29) d = 28;
  const bool toward_left = (v < 0) != mirrored;
  return static_cast<uint32_t>(toward_left ? 32 - d : 31 + d);
}

class FixSteeringTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(controls_routines, controls_routine_count);
    install_routines(fixes_routines, fixes_routine_count);
    host_pads_reset();
    host_pause_reset();
    host_options() = HostRunOptions{};
    host_switches() = HostSwitches{};
    platform_pad_script_begin(PlatformPadLibrary{true, true});
    g_steer_wheel = DinputInputRecord{};
    g_steer_wheel.input = 1;
    host_pads_set_dinput_poll(steer_wheel_poll);
    GameFixSources sources{};
    sources.analog_steer = analog_steer;
    sources.autopilot_stick = autopilot_stick;
    game_fix_set_sources(sources);
    for (uint32_t i = 0; i < 9; ++i) guest_w32(kKeyBindings + 4 * i, kSteerKeyBindings[i]);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(kWatchedCarIndex, 0);
    guest_w32(kPlayerCount, 1);
    guest_w32(kPlayerDevices, 0);  // keys steer
  }
  void TearDown() override {
    platform_pad_script_end();
    host_pads_reset();
    host_pause_reset();
    host_switches() = HostSwitches{};
    GuestTest::TearDown();
  }

  // The wheel at `steering` during a race, read by one input pass.
  void wheel_at(int32_t steering) {
    g_steer_wheel.steering = steering;
    host_clock_advance(kHostInputPassMs);
    host_race_step_note(host_clock_ms());
    pump_ms_ += kHostInputPassMs;
    host_input_pass(pump_ms_);
  }
  uint32_t read_word() {
    cpu.esi = 0x51515151;
    const uint32_t esp = cpu.esp;
    const uint32_t word = call_routine(kCtlReadDrivingControls);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    return word;
  }

  double pump_ms_ = 0;
};

TEST_F(FixSteeringTest, EveryWheelValueOnPlainAndMirroredTracks) {
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    guest_w32(kMirroredTrack, mirrored ? 1 : 0);
    std::set<uint32_t> written;
    uint32_t previous = 0;
    for (int32_t v = -1000; v <= 1000; ++v) {
      wheel_at(v);
      const uint32_t word = read_word();
      const int32_t a = analog_steer();
      ASSERT_EQ(word & ~0x3Fu, kSteerNeutralWord & ~0x3Fu) << v;
      if (a == 0) {
        // A wheel at rest leaves the keys' steering as the game read it.
        ASSERT_EQ(word & 0x3F, 32u) << v;
        continue;
      }
      ASSERT_EQ(a, v);
      const uint32_t s = word & 0x3F;
      ASSERT_EQ(s, steer_oracle(v, mirrored)) << v;
      ASSERT_TRUE((s >= 1 && s <= 30) || (s >= 33 && s <= 62)) << v;
      ASSERT_NE(s, 3u);
      ASSERT_NE(s, 60u);
      // Moving the wheel one way moves the value one way.
      if (previous != 0) {
        ASSERT_TRUE(mirrored ? s <= previous : s >= previous) << v;
      }
      previous = s;
      written.insert(s);
    }
    EXPECT_EQ(written.size(), 58u) << "1..30 without 3 and 33..62 without 60";
  }
}

TEST_F(FixSteeringTest, EdgesOfTheRule) {
  const struct {
    int32_t v;
    uint32_t plain, mirrored;
  } rows[] = {{1000, 62, 1}, {-1000, 1, 62}, {17, 33, 30}, {-17, 30, 33}, {1, 33, 30},
              {931, 59, 4},  {-931, 4, 59},  {862, 58, 5},  {5000, 62, 1}, {-5000, 1, 62}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.v);
    EXPECT_EQ(fix_steer_value(r.v, false), r.plain);
    EXPECT_EQ(fix_steer_value(r.v, true), r.mirrored);
  }
}

TEST_F(FixSteeringTest, TheWordStaysAsReadWhereTheFixDoesNotApply) {
  wheel_at(700);
  ASSERT_EQ(analog_steer(), 700);
  const uint32_t fixed = read_word();
  EXPECT_EQ(fixed & 0x3F, steer_oracle(700, false));
  // A joystick steers: the host's value is not written.
  guest_w32(kPlayerDevices, 1);
  const uint32_t with_joystick = read_word();
  install_routines(controls_routines, controls_routine_count);
  const uint32_t game_joystick = read_word();
  EXPECT_EQ(with_joystick, game_joystick);
  install_routines(fixes_routines, fixes_routine_count);
  guest_w32(kPlayerDevices, 0);
  // A viewed car of 8 or more.
  guest_w32(kLocalPlayerIndex, 8);
  const uint32_t far_car = read_word();
  install_routines(controls_routines, controls_routine_count);
  EXPECT_EQ(far_car, read_word());
}

TEST_F(FixSteeringTest, TheAutopilotSteersInsteadOfTheWheelWithItsSwitch) {
  wheel_at(-700);
  host_switches().autopilot = true;
  // The autopilot has not driven: its value 0 leaves the keys' steering.
  EXPECT_EQ(read_word() & 0x3F, 32u);
  host_switches().autopilot = false;
  EXPECT_EQ(read_word() & 0x3F, steer_oracle(-700, false));
}

// The steering step: key values (0, 32, 60 and the values of their low five bits) go to the
// game's digital step, every other value to its proportional step, with the caller's registers.
TEST_F(FixSteeringTest, SteeringStepGoesToTheGamesStepForTheValue) {
  constexpr uint32_t kCar = 0x3100000, kSpec = 0x3101000;
  constexpr int32_t kOne = 0x10000;
  auto prepare = [&] {
    for (uint32_t k = 0; k < 0x800; k += 4) guest_w32(kCar + k, 0);
    guest_w32(kCar + car::kSpec, kSpec);
    guest_w32(kSpec + kSpecSteerRate, 3 * kOne);
    guest_w32(kSpec + kSpecRateBase, kOne);
    guest_w32(kCar + car::kForwardVelocity, static_cast<uint32_t>(20 * kOne));
    guest_w32(kCar + car::kSteering, static_cast<uint32_t>(5 * kOne));
  };
  auto run = [&](uint32_t word, void (*native)(GuestCpuState&)) {
    prepare();
    cpu.eax = kCar;
    cpu.edx = word;
    cpu.ebx = static_cast<uint32_t>(12 * kOne);
    cpu.ecx = 0xC0C0C0C0;
    if (native) {
      push(cpu, kKitEntryAddress);
      native(cpu);
    } else {
      call(cpu, kCtlSteerTowardInput, kKitEntryAddress);
    }
    return std::vector<uint32_t>{cpu.eax, cpu.edx, cpu.ebx, cpu.ecx, cpu.esp, guest_r32(kCar + car::kSteering)};
  };
  int differ = 0;
  for (uint32_t word = 0; word < 64; ++word) {
    SCOPED_TRACE(word);
    const bool digital = (word & 0x1F) == 0 || word == 60;
    const std::vector<uint32_t> hooked = run(word | (0x7A0 & ~0x3Fu), nullptr);
    const std::vector<uint32_t> expected =
        run(word | (0x7A0 & ~0x3Fu), digital ? ctl_steer_toward_input : ctl_steer_proportional);
    EXPECT_EQ(hooked, expected);
    const std::vector<uint32_t> other =
        run(word | (0x7A0 & ~0x3Fu), digital ? ctl_steer_proportional : ctl_steer_toward_input);
    if (other != expected) ++differ;
  }
  EXPECT_GT(differ, 30) << "the two steps must move this car differently for the test to tell them apart";
}

}  // namespace
