/*
 * Checks how the forces in the shared ff_state() turn into DirectInput effects and into rumble
 * levels for pads. A device case attaches a scripted device, polls it, changes the state or the
 * settings, polls again and compares what the script recorded. The first successful update makes
 * the tyre force as effect 0, so the effects under test usually start at index 1. The fixture
 * prepares each test only once, so loops over rows reset the device table and the script
 * themselves. The FfRumble cases need no device or clock: they hand an FfState, a time and a
 * strength to ff_rumble_levels and compare both motor levels.
 */
#include "devices/input/ff_effects.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/devices/input/dinput_script_kit.h"

namespace {

using dinput_kit::make_device;
using dinput_kit::make_state;

// attach() adds this to the clock instead of setting it, so in a loop that does not reset the
// clock later rows run at later times. Expected durations therefore rest on differences between
// times, not on absolute ones.
constexpr double kStart = 1000.0;  // host ms of the first poll

// Adds one-call device setup, a jolt trigger and a view of the newer effects to the scripted
// fixture. attach() already polls, so settings and any state that the first update must see have
// to be ready before it is called.
class FfEffectsTest : public dinput_kit::DinputScriptTest {
 protected:
  // A force-feedback wheel (actuator on x) or joystick (x and y), acquired and updated once.
  uint32_t attach(bool two_axes, const DinputSettings& settings = DinputSettings{}) {
    // The wheel has a y axis too, but without an actuator. The one-axis cases thereby also show
    // that effects go by actuators and not by the number of axes.
    PlatformDinputScriptDevice d =
        two_axes ? make_device("Stick", 1, 0x114, {{kDinputAxisX, true}, {kDinputAxisY, true}}, true)
                 : make_device("Wheel", 1, 0x116, {{kDinputAxisX, true}, {kDinputAxisY, false}}, true);
    // The device is in the script before init() runs, and the clock moves before the poll, so on a
    // fresh clock the first update happens at kStart and not at zero.
    uint32_t index = platform_dinput_script_attach(d);
    init(settings);
    host_clock_advance(kStart);
    // The third argument is needed: poll() by default reports force effects as not wanted, and
    // then none would play.
    poll(1, 0, true);
    return index;
  }

  // Writes a jolt that starts now, with start and end as absolute host times, so call it after
  // moving the clock to the wanted start. The raised jolt_count marks it as new; the device
  // remembers the count it has dealt with in ff_jolt_count. The jolt is played only by a later
  // poll.
  void jolt(int32_t strength, int32_t direction, int32_t duration) {
    FfState& f = ff_state();
    f.jolt_strength = strength;
    f.jolt_direction = direction;
    f.jolt_duration = duration;
    f.jolt_start = host_clock_ms();
    f.jolt_end = f.jolt_start + duration;
    ++f.jolt_count;
  }

  // The effects made after the tyre force (effect 0, made at the first update).
  std::vector<PlatformDinputScriptEffect> later() const {
    std::vector<PlatformDinputScriptEffect> all = effects();
    // Erasing from an empty vector is undefined, hence the check. Indices here are one lower than
    // in the script: later()[0] is platform_dinput_script_effect(1).
    if (!all.empty()) all.erase(all.begin());
    return all;
  }
};

// With no tyre force in the state the effect is still made and started, at magnitude 0. Later
// changes then only need new parameters.
TEST_F(FfEffectsTest, TheTyreForceIsMadeFirstAsAnEndlessConstantForce) {
  attach(false);
  ASSERT_EQ(platform_dinput_script_effect_count(), 1u);
  PlatformDinputScriptEffect e = platform_dinput_script_effect(0);
  EXPECT_EQ(e.created.type, kDinputEffectConstant);
  EXPECT_EQ(e.created.axis_count, 1u);
  EXPECT_EQ(e.created.axes[0], 0u);
  // 10000 is DirectInput's full scale. The effect stays at full gain because the strength setting
  // goes into the device gain, see GainFollowsTheStrength.
  EXPECT_EQ(e.created.gain, 10000u);
  // On one axis the direction stays 1 and the sign of the magnitude tells which way to push.
  EXPECT_EQ(e.created.directions[0], 1);
  EXPECT_EQ(e.last.duration_us, kDinputInfinite);
  EXPECT_EQ(e.last.constant_magnitude, 0);
  EXPECT_EQ(e.starts, 1u);
  EXPECT_TRUE(e.playing);
}

// One actuator cannot push along the car, so the angle chooses the kind of effect. Across the car
// it is a constant force whose sign gives the side; along the car it is a square wave.
TEST_F(FfEffectsTest, JoltOnAOneAxisDevice) {
  struct Row {
    const char* name;
    int32_t strength, direction;
    bool invert;
    double delay;  // ms between the jolt and the poll
    PlatformDinputEffectType type;
    int32_t constant;    // constant force magnitude
    uint32_t periodic;   // square wave magnitude
  };
  // The angle picks the effect and the side but does not scale the force: 21 degrees gives the
  // same -10000 as 90. Strength counts 100 units per percent for the constant force, so 50 gives
  // 5000, and 80 for the wave, so 100 gives 8000. The rows for 20 and 21 degrees hold the border
  // between the two.
  const Row rows[] = {
      {"90 degrees: full constant force", 100, 90, false, 0, kDinputEffectConstant, -10000, 0},
      {"270 degrees: the other way", 100, 270, false, 0, kDinputEffectConstant, 10000, 0},
      {"90 degrees inverted", 100, 90, true, 0, kDinputEffectConstant, 10000, 0},
      {"half strength", 50, 90, false, 0, kDinputEffectConstant, -5000, 0},
      {"21 degrees is across the car", 100, 21, false, 0, kDinputEffectConstant, -10000, 0},
      {"0 degrees: square wave", 100, 0, false, 0, kDinputEffectSquare, 0, 8000},
      {"180 degrees: square wave", 100, 180, false, 0, kDinputEffectSquare, 0, 8000},
      {"20 degrees is along the car", 100, 20, false, 0, kDinputEffectSquare, 0, 8000},
      {"seen late: the rest of it", 100, 90, false, 120, kDinputEffectConstant, -10000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    // The clock starts afresh for each row. Driven mode is set again after the reset, so that the
    // row does not depend on the mode the reset leaves behind.
    host_clock_reset();
    host_clock_set_driven(true);
    ff_state() = FfState{};
    DinputSettings s;
    s.ff_invert = r.invert ? 1 : 0;
    attach(false, s);
    jolt(r.strength, r.direction, 500);
    host_clock_advance(r.delay);
    poll(1, 0, true);
    std::vector<PlatformDinputScriptEffect> e = later();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].created.type, r.type);
    EXPECT_EQ(e[0].created.axis_count, 1u);
    EXPECT_EQ(e[0].created.axes[0], 0u);
    // Only the rest of the jolt is played, in microseconds: seen 120 ms late, a 500 ms jolt lasts
    // (500 - 120) * 1000 = 380000.
    EXPECT_EQ(e[0].last.duration_us, static_cast<uint32_t>((500 - r.delay) * 1000));
    EXPECT_EQ(e[0].starts, 1u);
    if (r.type == kDinputEffectConstant) {
      EXPECT_EQ(e[0].last.constant_magnitude, r.constant);
      EXPECT_EQ(e[0].last.directions[0], 1);
    } else {
      EXPECT_EQ(e[0].last.periodic_magnitude, r.periodic);
      EXPECT_EQ(e[0].last.periodic_period_us, 50000u);
      EXPECT_EQ(e[0].last.periodic_offset, 0);
    }
    // This poll falls inside the jolt's 500 ms, so a second start would show here if the jolt were
    // taken as new again.
    host_clock_advance(10);
    poll(1, 0, true);
    EXPECT_EQ(platform_dinput_script_effect(1).starts, 1u) << "a jolt plays once";
  }
}

// With two actuators the direction vector carries the angle, so even a jolt along the car is a
// constant force and the magnitude is never negative.
TEST_F(FfEffectsTest, JoltOnATwoAxisDevice) {
  struct Row {
    const char* name;
    int32_t strength, direction;
    bool invert;
    int32_t magnitude, dx, dy;
  };
  // The vector is the magnitude times (-sin, cos) of the angle. At 45 degrees that is 10000 *
  // 0.7071, so (-7071, 7071); at 180 degrees and half strength it is (0, -5000). Inverting turns
  // the x part round while the magnitude stays as it is.
  const Row rows[] = {
      {"90 degrees", 100, 90, false, 10000, -10000, 0},
      {"0 degrees", 100, 0, false, 10000, 0, 10000},
      {"45 degrees", 100, 45, false, 10000, -7071, 7071},
      {"180 degrees at half strength", 50, 180, false, 5000, 0, -5000},
      {"90 degrees inverted", 100, 90, true, 10000, 10000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    ff_state() = FfState{};
    DinputSettings s;
    s.ff_invert = r.invert ? 1 : 0;
    attach(true, s);
    jolt(r.strength, r.direction, 300);
    poll(1, 0, true);
    std::vector<PlatformDinputScriptEffect> e = later();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].created.type, kDinputEffectConstant);
    EXPECT_EQ(e[0].created.axis_count, 2u);
    EXPECT_EQ(e[0].created.axes[0], 0u);
    // The second axis is named by 4 and not by its index 1; the y vibration test expects the same
    // value.
    EXPECT_EQ(e[0].created.axes[1], 4u);
    EXPECT_EQ(e[0].last.constant_magnitude, r.magnitude);
    EXPECT_EQ(e[0].last.directions[0], r.dx);
    EXPECT_EQ(e[0].last.directions[1], r.dy);
    EXPECT_TRUE(e[0].last_directions);
    EXPECT_EQ(e[0].last.duration_us, 300000u);
  }
}

// On one axis the force is x times the share in percent, negated and carried by the sign of the
// magnitude. On two axes the magnitude is the length of the vector and the directions hold the
// signed parts.
TEST_F(FfEffectsTest, TyreForce) {
  struct Row {
    const char* name;
    bool two_axes;
    int32_t x, y, share;
    bool invert;
    int32_t magnitude, dx, dy;
  };
  // The share is taken in whole percent and cut towards zero: 33 * 60 / 100 is 19, giving -1900,
  // and -33 gives 1900. The enormous share must not overflow into a wrong sign. For two axes, 30
  // and 40 have the length 50, so 5000. With -100 and 100 the length passes full scale and is
  // limited to 10000, while the directions keep both parts. At rest the direction is (1, 0), as a
  // zero vector would point nowhere.
  const Row rows[] = {
      {"60 percent of 50", false, 50, 0, 60, false, -3000, 1, 0},
      {"inverted pushes the other way", false, 50, 0, 60, true, 3000, 1, 0},
      {"share 0 keeps it at 0", false, 80, 0, 0, false, 0, 1, 0},
      {"full left", false, -100, 0, 100, false, 10000, 1, 0},
      {"integer share of a positive force", false, 33, 0, 60, false, -1900, 1, 0},
      {"integer share of a negative force", false, -33, 0, 60, false, 1900, 1, 0},
      {"an enormous share stays full", false, 100, 0, 2147483647, false, -10000, 1, 0},
      {"two axes", true, 30, 40, 100, false, 5000, -3000, -4000},
      {"two axes inverted", true, 30, 40, 100, true, 5000, 3000, 4000},
      {"two axes above full", true, -100, 100, 100, false, 10000, 10000, -10000},
      {"two axes at rest point somewhere", true, 0, 0, 100, false, 0, 1, 0},
      {"y is ignored on one axis", false, 0, 100, 100, false, 0, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    ff_state() = FfState{};
    // The state is filled before attach() because the checks below look at the effect as its first
    // poll left it.
    ff_state().tyre_force_x = r.x;
    ff_state().tyre_force_y = r.y;
    DinputSettings s;
    s.ff_tyre_forces = r.share;
    s.ff_invert = r.invert ? 1 : 0;
    attach(r.two_axes, s);
    ASSERT_EQ(platform_dinput_script_effect_count(), 1u);
    PlatformDinputScriptEffect e = platform_dinput_script_effect(0);
    EXPECT_EQ(e.created.axis_count, r.two_axes ? 2u : 1u);
    EXPECT_EQ(e.last.constant_magnitude, r.magnitude);
    EXPECT_EQ(e.last.directions[0], r.dx);
    if (r.two_axes) {
      EXPECT_EQ(e.last.directions[1], r.dy);
    }
    EXPECT_EQ(e.last.duration_us, kDinputInfinite);
  }
}

TEST_F(FfEffectsTest, TheTyreForceIsSentOnlyWhenItChanges) {
  ff_state().tyre_force_x = 50;
  attach(false);
  poll(1, 0, true);
  poll(1, 0, true);
  // Three polls with an unchanged force have sent the parameters just once.
  EXPECT_EQ(platform_dinput_script_effect(0).sets, 1u);
  ff_state().tyre_force_x = 51;  // 30.6 -> 30 at 60 percent: the same force
  poll(1, 0, true);
  EXPECT_EQ(platform_dinput_script_effect(0).sets, 1u);
  // 60 * 60 / 100 is 36, so the force moves from -3000 to -3600 and is sent again. What is
  // compared is the resulting force, not the raw x.
  ff_state().tyre_force_x = 60;
  poll(1, 0, true);
  PlatformDinputScriptEffect e = platform_dinput_script_effect(0);
  EXPECT_EQ(e.sets, 2u);
  EXPECT_EQ(e.starts, 1u) << "a running force takes new values without a restart";
  EXPECT_EQ(e.last.constant_magnitude, -3600);
}

TEST_F(FfEffectsTest, ATyreShareOfZeroKeepsTheForceAtZeroWhileJoltsAndVibrationsPlay) {
  DinputSettings s;
  s.ff_tyre_forces = 0;
  ff_state().tyre_force_x = 90;
  attach(false, s);
  jolt(100, 90, 400);
  ff_state().x_vibration_on = 1;
  ff_state().x_vibration_positive = 40;
  ff_state().x_vibration_frequency = 5;
  poll(1, 0, true);
  std::vector<PlatformDinputScriptEffect> all = effects();
  // A share of 0 does not remove the tyre effect, so it keeps index 0, with the jolt at 1 and the
  // vibration at 2.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].last.constant_magnitude, 0);
  EXPECT_EQ(all[1].last.constant_magnitude, -10000);
  EXPECT_TRUE(all[1].playing);
  EXPECT_EQ(all[2].created.type, kDinputEffectSine);
  EXPECT_TRUE(all[2].playing);
}

// The two sides of a vibration become one sine wave: the larger side gives the magnitude, and half
// the difference between them shifts the wave as its offset.
TEST_F(FfEffectsTest, Vibration) {
  struct Row {
    const char* name;
    int32_t positive, negative, frequency;
    bool invert;
    uint32_t magnitude;
    int32_t offset;
    uint32_t period_us;
  };
  // For 20/80 at 10 Hz the magnitude is 80 * 100 = 8000, the offset (20 - 80) * 50 = -3000 and the
  // period 1000000 / 10 = 100000 us. At 3 Hz the period is cut to 333333. Counting 0 Hz as 1
  // avoids a division by zero. Inverting changes only the sign of the offset.
  const Row rows[] = {
      {"50/0 at 2 Hz", 50, 0, 2, false, 5000, 2500, 500000},
      {"20/80 at 10 Hz", 20, 80, 10, false, 8000, -3000, 100000},
      {"0 Hz counts as 1", 30, 30, 0, false, 3000, 0, 1000000},
      {"3 Hz", 100, 0, 3, false, 10000, 5000, 333333},
      {"inverted offset", 50, 0, 2, true, 5000, -2500, 500000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    ff_state() = FfState{};
    DinputSettings s;
    s.ff_invert = r.invert ? 1 : 0;
    attach(false, s);
    // The vibration is switched on after attach(), so the poll below is the one that makes its
    // effect.
    ff_state().x_vibration_on = 1;
    ff_state().x_vibration_positive = r.positive;
    ff_state().x_vibration_negative = r.negative;
    ff_state().x_vibration_frequency = r.frequency;
    poll(1, 0, true);
    std::vector<PlatformDinputScriptEffect> e = later();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].created.type, kDinputEffectSine);
    EXPECT_EQ(e[0].created.axes[0], 0u);
    EXPECT_EQ(e[0].created.periodic_period_us, r.period_us) << "made with its wave";
    EXPECT_EQ(e[0].created.duration_us, kDinputInfinite);
    EXPECT_EQ(e[0].last.periodic_magnitude, r.magnitude);
    EXPECT_EQ(e[0].last.periodic_offset, r.offset);
    EXPECT_EQ(e[0].last.periodic_phase, 0u);
    EXPECT_EQ(e[0].last.periodic_period_us, r.period_us);
    EXPECT_EQ(e[0].last.duration_us, kDinputInfinite);
    // A vibration sends no directions with its parameters, unlike the jolt on two axes.
    EXPECT_FALSE(e[0].last_directions);
    EXPECT_TRUE(e[0].playing);
  }
}

TEST_F(FfEffectsTest, AVibrationFollowsItsValuesAndStopsWhenOff) {
  attach(false);
  FfState& f = ff_state();
  f.x_vibration_on = 1;
  f.x_vibration_positive = 50;
  f.x_vibration_frequency = 2;
  poll(1, 0, true);
  poll(1, 0, true);
  PlatformDinputScriptEffect e = platform_dinput_script_effect(1);
  // The second poll found the same values and sent nothing.
  EXPECT_EQ(e.sets, 1u);
  f.x_vibration_frequency = 4;
  poll(1, 0, true);
  e = platform_dinput_script_effect(1);
  // A new frequency is sent to the running effect: one more set, but no restart.
  EXPECT_EQ(e.sets, 2u);
  EXPECT_EQ(e.starts, 1u);
  EXPECT_EQ(e.last.periodic_period_us, 250000u);
  f.x_vibration_on = 0;
  poll(1, 0, true);
  e = platform_dinput_script_effect(1);
  EXPECT_EQ(e.stops, 1u);
  EXPECT_FALSE(e.playing);
  poll(1, 0, true);
  // The stop is sent only when the vibration goes off, not again at each poll while it stays off.
  EXPECT_EQ(platform_dinput_script_effect(1).stops, 1u);
  f.x_vibration_on = 1;
  poll(1, 0, true);
  e = platform_dinput_script_effect(1);
  EXPECT_EQ(e.starts, 2u);
  EXPECT_TRUE(e.playing);
  EXPECT_EQ(platform_dinput_script_effect_count(), 2u) << "the effect object is kept";
}

// A y vibration drives a single axis even on a device with two. With only one actuator it is
// played on that one instead of being dropped.
TEST_F(FfEffectsTest, TheYVibrationUsesTheSecondAxisWhereThereIsOne) {
  struct Row {
    const char* name;
    bool two_axes;
    uint32_t axis;
  };
  const Row rows[] = {{"one axis: the first", false, 0}, {"two axes: the second", true, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    ff_state() = FfState{};
    attach(r.two_axes);
    ff_state().y_vibration_on = 1;
    ff_state().y_vibration_positive = 10;
    ff_state().y_vibration_negative = 60;
    ff_state().y_vibration_frequency = 20;
    poll(1, 0, true);
    std::vector<PlatformDinputScriptEffect> e = later();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].created.axis_count, 1u);
    EXPECT_EQ(e[0].created.axes[0], r.axis);
    // The wave is worked out as for x: 10/60 at 20 Hz gives 60 * 100, (10 - 60) * 50 and 1000000 /
    // 20.
    EXPECT_EQ(e[0].last.periodic_magnitude, 6000u);
    EXPECT_EQ(e[0].last.periodic_offset, -2500);
    EXPECT_EQ(e[0].last.periodic_period_us, 50000u);
  }
}

TEST_F(FfEffectsTest, BuffetingPlaysForFourSecondsFromItsStart) {
  attach(true);
  FfState& f = ff_state();
  f.buffeting_on = 1;
  f.buffeting_strength = 80;
  // Moving the start back by 1000 ms leaves 3000 of the 4000 ms, which is the duration expected
  // below.
  f.buffeting_start = host_clock_ms() - 1000;
  poll(1, 0, true);
  std::vector<PlatformDinputScriptEffect> e = later();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].created.type, kDinputEffectSine);
  EXPECT_EQ(e[0].created.axis_count, 2u);
  EXPECT_EQ(e[0].last.periodic_magnitude, 8000u);
  // A wave of 9 Hz: 1000000 / 9, cut to whole microseconds.
  EXPECT_EQ(e[0].last.periodic_period_us, 111111u);
  EXPECT_EQ(e[0].last.duration_us, 3000000u);
  poll(1, 0, true);
  EXPECT_EQ(platform_dinput_script_effect(1).sets, 1u) << "started once while on";
  // Buffeting has to be seen as off once before it can start anew. Without this poll the unchanged
  // set count at the end would prove nothing about the short rest.
  f.buffeting_on = 0;
  poll(1, 0, true);
  EXPECT_FALSE(platform_dinput_script_effect(1).playing);
  f.buffeting_on = 1;
  f.buffeting_start = host_clock_ms() - 3960;  // 40 ms left: too short to play
  poll(1, 0, true);
  EXPECT_EQ(platform_dinput_script_effect(1).sets, 1u);
  EXPECT_FALSE(platform_dinput_script_effect(1).playing);
}

TEST_F(FfEffectsTest, BuffetingOnOneAxisUsesTheFirst) {
  attach(false);
  ff_state().buffeting_on = 1;
  ff_state().buffeting_strength = 100;
  ff_state().buffeting_start = host_clock_ms();
  poll(1, 0, true);
  std::vector<PlatformDinputScriptEffect> e = later();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].created.axis_count, 1u);
  EXPECT_EQ(e[0].created.axes[0], 0u);
  EXPECT_EQ(e[0].last.duration_us, 4000000u);
}

// Pausing, or force effects not being wanted, stops every effect at the next poll.
TEST_F(FfEffectsTest, PausingStopsEveryEffect) {
  struct Row {
    const char* name;
    int32_t paused;
    bool ff_on;
  };
  // Both ways of silencing the forces must have the same effect on the device; only the reported
  // input differs.
  const Row rows[] = {{"paused", 1, true}, {"not wanted", 0, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    ff_state() = FfState{};
    ff_state().tyre_force_x = 40;
    attach(true);
    FfState& f = ff_state();
    // At 2000 ms the jolt would still be running when play resumes 100 ms later. That it stays
    // silent then is due to having been seen, not to having ended.
    jolt(100, 90, 2000);
    f.x_vibration_on = 1;
    f.x_vibration_positive = 30;
    f.x_vibration_frequency = 6;
    f.buffeting_on = 1;
    f.buffeting_strength = 50;
    f.buffeting_start = host_clock_ms();
    poll(1, 0, true);
    // The order is tyre force, jolt, x vibration, buffeting; the indices used after the pause
    // depend on it.
    ASSERT_EQ(platform_dinput_script_effect_count(), 4u);
    for (const PlatformDinputScriptEffect& e : effects()) EXPECT_TRUE(e.playing);
    DinputInputRecord rec = poll(1, r.paused, r.ff_on);
    for (const PlatformDinputScriptEffect& e : effects()) {
      EXPECT_FALSE(e.playing);
      EXPECT_EQ(e.stops, 1u);
      EXPECT_FALSE(e.released) << "kept for the next race";
    }
    // A paused poll reports no input, while unwanted force effects leave the input alone. poll()
    // fills in 77 beforehand, so a 0 here was really written.
    EXPECT_EQ(rec.input, r.paused ? 0 : 1);
    // A second silent poll must not stop the effects again.
    poll(1, r.paused, r.ff_on);
    for (const PlatformDinputScriptEffect& e : effects()) EXPECT_EQ(e.stops, 1u);
    host_clock_advance(100);
    poll(1, 0, true);
    std::vector<PlatformDinputScriptEffect> all = effects();
    EXPECT_TRUE(all[0].playing) << "tyre force";
    EXPECT_FALSE(all[1].playing) << "the jolt seen before is not played again";
    EXPECT_TRUE(all[2].playing) << "vibration";
    EXPECT_TRUE(all[3].playing) << "buffeting";
    // Buffeting goes on by the clock during the pause: 100 ms have passed, so 3900 of the 4000 ms
    // are left.
    EXPECT_EQ(all[3].last.duration_us, 3900000u);
  }
}

// The device gain follows the strength up to full scale (above it the rumble still grows).
TEST_F(FfEffectsTest, GainFollowsTheStrength) {
  struct Row {
    int32_t strength;
    uint32_t gain;
  };
  // The gain is 100 units per percent and stops at DirectInput's maximum of 10000, so 150 and 200
  // give the same gain as 100.
  const Row rows[] = {{0, 0}, {1, 100}, {100, 10000}, {150, 10000}, {200, 10000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.strength);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    DinputSettings s;
    s.ff_strength = r.strength;
    uint32_t i = attach(false, s);
    EXPECT_EQ(platform_dinput_script_record(i).gain, r.gain);
    // Start-up and the first poll together set the gain just once.
    EXPECT_EQ(platform_dinput_script_record(i).gains, 1u);
  }
}

TEST_F(FfEffectsTest, AFailedCreationIsTriedAgainAtTheNextUpdate) {
  // attach() is not used here because the failure has to be in place before the first poll.
  PlatformDinputScriptDevice d = make_device("Wheel", 1, 0x116, {{kDinputAxisX, true}}, true);
  uint32_t i = platform_dinput_script_attach(d);
  PlatformDinputScriptFailures f{};
  f.effect_create = true;
  platform_dinput_script_set_failures(i, f);
  init();
  poll(1, 0, true);
  poll(1, 0, true);
  EXPECT_EQ(platform_dinput_script_effect_count(), 0u);
  // The slot stays empty after a failure, so the next update tries again. Note that 0 is the place
  // in the device table, while i is the script's own index.
  EXPECT_EQ(input_dinput_device(0)->ff_slots[kFfSlotTyre].effect, nullptr);
  platform_dinput_script_set_failures(i, PlatformDinputScriptFailures{});
  poll(1, 0, true);
  ASSERT_EQ(platform_dinput_script_effect_count(), 1u);
  EXPECT_TRUE(platform_dinput_script_effect(0).playing);
}

// Here creation works and only sending the parameters fails. The effect must not be started with
// values that never arrived, and the next update has to try again.
TEST_F(FfEffectsTest, AFailedParameterSetLeavesTheEffectNotStarted) {
  PlatformDinputScriptDevice d = make_device("Wheel", 1, 0x116, {{kDinputAxisX, true}}, true);
  uint32_t i = platform_dinput_script_attach(d);
  PlatformDinputScriptFailures f{};
  f.effect_set = true;
  platform_dinput_script_set_failures(i, f);
  init();
  poll(1, 0, true);
  EXPECT_EQ(input_dinput_device(0)->ff_slots[kFfSlotTyre].started, 0);
  platform_dinput_script_set_failures(i, PlatformDinputScriptFailures{});
  poll(1, 0, true);
  EXPECT_EQ(input_dinput_device(0)->ff_slots[kFfSlotTyre].started, 1);
  // One effect and one start in all: the retry neither made a second effect nor had the failed
  // attempt started the first.
  EXPECT_EQ(platform_dinput_script_effect_count(), 1u);
  EXPECT_EQ(platform_dinput_script_effect(0).starts, 1u);
}

TEST_F(FfEffectsTest, ReleasingEffectsForgetsWhatWasSent) {
  attach(false);
  ff_state().x_vibration_on = 1;
  ff_state().x_vibration_positive = 10;
  poll(1, 0, true);
  DinputDevice* d = input_dinput_device(0);
  // No poll follows before the release, so this jolt is still unseen when the effects go.
  jolt(100, 90, 500);
  ff_device_effects_release(*d);
  for (const FfSlot& s : d->ff_slots) {
    EXPECT_EQ(s.effect, nullptr);
    EXPECT_EQ(s.started, 0);
  }
  // The release takes over the current jolt count, which marks the waiting jolt as dealt with.
  // Otherwise it would play as soon as effects are made again.
  EXPECT_EQ(d->ff_jolt_count, ff_state().jolt_count);
  for (const PlatformDinputScriptEffect& e : effects()) {
    EXPECT_TRUE(e.released);
    EXPECT_EQ(e.stops, 1u);
  }
  poll(1, 0, true);
  // Tyre force and vibration are made anew; the jolt given before the release is not played.
  EXPECT_EQ(platform_dinput_script_effect_count(), 4u);
}

// Rumble levels for the pads.
struct RumbleRow {
  const char* name;
  // In ms on the same scale as the start times in the FfState; no clock is read.
  double now;
  // Expected levels of the two motors, from 0 to 1.
  double low, high;
};

// Checks n rows against one state, with effects wanted. n is passed separately because the array
// arrives as a pointer; strength is in percent.
void expect_levels(const FfState& f, const RumbleRow* rows, size_t n, int32_t strength = 100) {
  for (size_t i = 0; i < n; ++i) {
    const RumbleRow& r = rows[i];
    FfRumbleLevels l = ff_rumble_levels(f, true, r.now, strength);
    EXPECT_NEAR(l.low, r.low, 1e-9) << r.name;
    EXPECT_NEAR(l.high, r.high, 1e-9) << r.name;
  }
}

// Builds a state with a single jolt at a given time instead of the host clock's. The end is kept
// equal to start plus duration, as in FfEffectsTest::jolt.
FfState jolt_state(int32_t strength, double start, int32_t duration) {
  FfState f{};
  f.jolt_strength = strength;
  f.jolt_start = start;
  f.jolt_duration = duration;
  f.jolt_end = start + duration;
  f.jolt_count = 1;
  return f;
}

TEST(FfRumble, JoltOfFullStrengthFor500Ms) {
  FfState f = jolt_state(100, 1000, 500);
  // With k as the part of the duration that has passed, the low motor gets 1 - 0.5 * k. The high
  // motor is still full at 50 ms, and from 100 ms on gets 0.6 * (1 - k). At 250 of 500 ms k is
  // 0.5, which gives 0.75 and 0.3. The end itself no longer belongs to the jolt.
  const RumbleRow rows[] = {
      {"at the start", 1000, 1.0, 1.0},       {"50 ms in", 1050, 0.95, 1.0},
      {"at 100 ms", 1100, 0.9, 0.48},         {"half way", 1250, 0.75, 0.3},
      {"1 ms before the end", 1499, 0.501, 0.0012}, {"at the end", 1500, 0.0, 0.0},
      {"after the end", 2000, 0.0, 0.0},
  };
  expect_levels(f, rows, sizeof(rows) / sizeof(rows[0]));
}

TEST(FfRumble, JoltOfHalfStrengthAndWithoutStrength) {
  FfState f = jolt_state(50, 0, 200);
  // Strength scales both curves: half way through, 0.5 * 0.75 = 0.375 and 0.5 * 0.6 * 0.5 = 0.15.
  const RumbleRow half[] = {{"start", 0, 0.5, 0.5}, {"half way", 100, 0.375, 0.15}};
  expect_levels(f, half, 2);
  f = jolt_state(0, 0, 200);
  const RumbleRow none[] = {{"no strength", 10, 0.0, 0.0}};
  expect_levels(f, none, 1);
  f = jolt_state(100, 0, 0);  // no duration: k divides by 1, and the jolt is already over
  const RumbleRow zero[] = {{"no duration", 0, 0.0, 0.0}};
  expect_levels(f, zero, 1);
}

TEST(FfRumble, SlowVibrationPulses) {
  FfState f{};
  f.x_vibration_on = 1;
  f.x_vibration_positive = 50;
  f.x_vibration_frequency = 2;
  // At 2 Hz a period lasts 500 ms: the low motor is at its level for the first 250 ms and at 0.15
  // of it for the rest. An amplitude of 50 already gives the full level.
  const RumbleRow rows[] = {
      {"0 ms", 0, 1.0, 0.0},      {"249 ms", 249, 1.0, 0.0},  {"250 ms", 250, 0.15, 0.0},
      {"499 ms", 499, 0.15, 0.0}, {"500 ms", 500, 1.0, 0.0},  {"750 ms", 750, 0.15, 0.0},
  };
  expect_levels(f, rows, sizeof(rows) / sizeof(rows[0]));
  f.x_vibration_frequency = 0;  // counts as 1 Hz
  f.x_vibration_positive = 20;  // 0.44 of full
  // The period is 1000 ms, so 400 lies in the strong half and 600 in the weak one, where 0.44 *
  // 0.15 = 0.066.
  const RumbleRow slow[] = {{"0 Hz, 400 ms", 400, 0.44, 0.0}, {"0 Hz, 600 ms", 600, 0.066, 0.0}};
  expect_levels(f, slow, 2);
}

TEST(FfRumble, FastVibrationBlendsTheMotors) {
  struct Row {
    int32_t positive, negative, frequency;
    double low, high;
  };
  // Between 4 and 12 Hz the low motor falls evenly from 0.6 to 0.2 and the high one rises from 0.3
  // to 1; at 8 Hz that is 0.4 and 0.65. Above 12 Hz the blend stays as it is. The larger side sets
  // the level: 10/20 counts as 20, a level of 0.44, so at 12 Hz it gives 0.088 and 0.44.
  const Row rows[] = {{100, 0, 4, 0.6, 0.3},   {0, 100, 8, 0.4, 0.65}, {100, 0, 12, 0.2, 1.0},
                      {100, 0, 50, 0.2, 1.0},  {20, 0, 4, 0.264, 0.132}, {10, 20, 12, 0.088, 0.44}};
  for (const Row& r : rows) {
    // Either axis must give the same levels, as the motors have no direction.
    for (int axis = 0; axis < 2; ++axis) {
      FfState f{};
      if (axis == 0) {
        f.x_vibration_on = 1;
        f.x_vibration_positive = r.positive;
        f.x_vibration_negative = r.negative;
        f.x_vibration_frequency = r.frequency;
      } else {
        f.y_vibration_on = 1;
        f.y_vibration_positive = r.positive;
        f.y_vibration_negative = r.negative;
        f.y_vibration_frequency = r.frequency;
      }
      FfRumbleLevels l = ff_rumble_levels(f, true, 123, 100);
      EXPECT_NEAR(l.low, r.low, 1e-9) << (axis ? "y " : "x ") << r.positive << "/" << r.negative << " " << r.frequency;
      EXPECT_NEAR(l.high, r.high, 1e-9) << (axis ? "y " : "x ") << r.positive << "/" << r.negative << " "
                                        << r.frequency;
    }
  }
}

TEST(FfRumble, BuffetingPicksANewLevelEvery60Ms) {
  FfState f{};
  f.buffeting_on = 1;
  f.buffeting_strength = 100;
  f.buffeting_start = 0;
  const double r10 = 42 / 255.0;  // level of the tenth 60 ms step
  const double r11 = 98 / 255.0;
  // The step is the time divided by 60 and cut: 600 and 659.9 are both step 10, and 660 is step
  // 11. The step's level r moves the low motor between 0.45 and 1 and the high one between 0 and
  // 0.35.
  const RumbleRow rows[] = {
      {"step 10", 600, 0.55 * r10 + 0.45, 0.35 * r10},
      {"still step 10", 659.9, 0.55 * r10 + 0.45, 0.35 * r10},
      {"step 11", 660, 0.55 * r11 + 0.45, 0.35 * r11},
      {"over after 4 s", 4000, 0.0, 0.0},
  };
  expect_levels(f, rows, sizeof(rows) / sizeof(rows[0]));
  // Late in a long run the step's product wraps at 32 bits.
  f.buffeting_start = 6000000.0 - 100;
  const double r = 15 / 255.0;
  // The step comes from the time itself, 6000000 / 60 = 100000, not from the 100 ms since the
  // start. The late start only keeps the buffeting within its four seconds.
  const RumbleRow late[] = {{"step 100000", 6000000.0, 0.55 * r + 0.45, 0.35 * r}};
  expect_levels(f, late, 1);
  f.buffeting_start = 0;
  f.buffeting_strength = 50;
  const RumbleRow half[] = {{"half strength", 600, (0.55 * r10 + 0.45) * 0.5, 0.35 * r10 * 0.5}};
  expect_levels(f, half, 1);
}

TEST(FfRumble, TheStrongestEffectWinsAndTheStrengthScales) {
  FfState f = jolt_state(40, 0, 1000);
  f.x_vibration_on = 1;
  f.x_vibration_positive = 100;
  f.x_vibration_frequency = 12;  // L 0.2, H 1
  // Each motor takes the larger value, not the sum. Half way through, the jolt gives 0.4 * 0.75 =
  // 0.3 and 0.4 * 0.3 = 0.12, the vibration 0.2 and 1, so the result is 0.3 and 1.
  const RumbleRow rows[] = {{"jolt low, vibration high", 500, 0.3, 1.0}};
  expect_levels(f, rows, 1);
  const RumbleRow half[] = {{"50 percent", 500, 0.15, 0.5}};
  expect_levels(f, half, 1, 50);
  // The limit applies after scaling, motor by motor: 0.3 doubles to 0.6, while 1 would become 2
  // and is held at 1.
  const RumbleRow twice[] = {{"200 percent, limited to 1", 500, 0.6, 1.0}};
  expect_levels(f, twice, 1, 200);
  const RumbleRow off[] = {{"strength 0", 500, 0.0, 0.0}};
  expect_levels(f, off, 1, 0);
}

TEST(FfRumble, NothingWhileEffectsAreNotWanted) {
  FfState f = jolt_state(100, 0, 1000);
  f.x_vibration_on = 1;
  f.x_vibration_positive = 100;
  f.buffeting_on = 1;
  f.buffeting_strength = 100;
  // At 10 ms the jolt, the vibration and the buffeting are all active, so the zeros can come only
  // from the second argument.
  FfRumbleLevels l = ff_rumble_levels(f, false, 10, 100);
  EXPECT_EQ(l.low, 0.0);
  EXPECT_EQ(l.high, 0.0);
}

}  // namespace
