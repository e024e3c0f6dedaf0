// The force-feedback library as the game calls it: imports of DLL "iforce" bound through the import
// binding to stubs, argument words pushed on the guest stack and left there for the caller to
// remove; what each call records, the option that follows the player's setting, and when effects
// may play.
#include "devices/input/ff_library.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "devices/input/input_guest_pump.h"
#include "host/config/host_switches.h"
#include "host/win32/api_binding.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"

namespace {

// Pushed last by ff_call, so a callee finds its first argument just above it on the guest stack.
// No test compares the value itself.
constexpr uint32_t kGameReturn = 0x43C000;

// Compares every byte, so a field that no test names is still covered. Expected records have to
// start from FfState{} or from a copy of the live record, otherwise leftover bytes could differ.
bool same_record(const FfState& a, const FfState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Gives each test a freshly reset library, input pump and import binding, with force feedback
// switched on and the log switches at their defaults. Tests reach the library through ff_call and
// read the result through ff().
class FfLibraryTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Switches and options are shared by the whole process, so they are copied before anything
    // below changes them; TearDown puts the copies back.
    saved_switches_ = host_switches();
    saved_options_ = host_options();
    host_switches() = HostSwitches{};
    host_options().force_feedback = true;
    ff_library_reset();
    input_guest_pump_reset();
    emu_api_binding_reset();
    // Installed after the binding reset, so nothing the reset does can undo it.
    emu_api_set_ff_lookup(ff_api_lookup);
    // A clock well past zero keeps real time stamps apart from the 0.0 that marks a cleared
    // jolt_end.
    at(1000);
  }
  void TearDown() override {
    // Lifts a pause that a test may have left behind, so the next test finds a running clock.
    host_clock_pause(0);
    emu_api_binding_reset();
    input_guest_pump_reset();
    ff_library_reset();
    host_switches() = saved_switches_;
    host_options() = saved_options_;
    GuestTest::TearDown();
  }

  // Moves the clock forwards only. With the clock at 1000, at(1250) advances it by 250 and at(900)
  // does nothing.
  void at(double ms) {
    double now = host_clock_ms();
    if (ms > now) host_clock_advance(ms - now);
  }
  // Writes the word in guest memory, which is where the library has to pick up the mirroring.
  void set_mirrored(bool on) { guest_w32(kRaceMirroredFlag, on ? 1 : 0); }

  // Binds the import as the loader does and calls it as the game's code does: arguments pushed
  // right to left, the call, the arguments still on the stack afterwards. Returns eax.
  uint32_t ff_call(const char* name, std::initializer_list<int32_t> args = {}) {
    // Upper case here and lower case in the binding test below: both spellings of the DLL name
    // have to resolve.
    const EmuExport* row = emu_api_lookup("IFORCE.DLL", name);
    EXPECT_NE(row, nullptr) << name;
    // EXPECT_NE does not stop the function, so this return prevents a null row from being used.
    // The value returned cannot pass for an answer of 0 or 1.
    if (!row) return 0xDEADBEEF;
    uint32_t stub = guest_stub_create(row->name, row->arg_count, row->function);
    GuestCpuState& c = *guest_running;
    uint32_t esp0 = c.esp;
    const int32_t* first = args.begin();
    // Counting down with i-- > 0 is correct for an unsigned index and for an empty list. {5, 6, 7}
    // is pushed as 7, 6, 5, which leaves 5 next to the return address.
    for (size_t i = args.size(); i-- > 0;) push(c, static_cast<uint32_t>(first[i]));
    push(c, kGameReturn);
    // Filled with a marker so that a function that never sets its result is noticed.
    c.eax = 0xDEADBEEF;
    guest_dispatch(c, stub);
    // The return address must be gone and the arguments still there: after three arguments esp
    // stands at esp0 - 12.
    EXPECT_EQ(c.esp, esp0 - 4 * static_cast<uint32_t>(args.size())) << name << ": the caller removes the arguments";
    // Plays the caller's part of the cleanup. Setting the saved value also rebalances the stack
    // after a failed check, so later calls are not disturbed.
    c.esp = esp0;
    return c.eax;
  }

  // Refers to the live record, which the next call changes. A test that needs the earlier state
  // has to copy it, as in FfState before = ff().
  const FfState& ff() { return ff_state(); }

 private:
  HostSwitches saved_switches_;
  HostRunOptions saved_options_{};
};

// Checks each import twice, once in the library's own lookup and once through the binding, because
// the two treat unknown names differently.
TEST_F(FfLibraryTest, TheFourteenImportsBindToTheLibraryAndOthersToTheCatchAll) {
  struct Row {
    const char* name;
    StubFunction fn;
  };
  const Row rows[] = {
      {"_InitStick", ff_lib_init_stick},
      {"_SetJoystickPort", ff_lib_set_joystick_port},
      {"_Echo", ff_lib_echo},
      {"_CloseStick", ff_lib_close_stick},
      {"_EnableForces", ff_lib_enable_forces},
      {"_DisableForces", ff_lib_disable_forces},
      {"_ClearForces", ff_lib_clear_forces},
      {"_Jolt", ff_lib_jolt},
      {"_XVibration", ff_lib_x_vibration},
      {"_YVibration", ff_lib_y_vibration},
      {"_XVibrationClear", ff_lib_x_vibration_clear},
      {"_YVibrationClear", ff_lib_y_vibration_clear},
      {"_XYVectorForce", ff_lib_xy_vector_force},
      {"_Buffeting", ff_lib_buffeting},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const EmuExport* direct = ff_api_lookup(r.name);
    ASSERT_NE(direct, nullptr);
    EXPECT_STREQ(direct->name, r.name);
    // The count of -1 goes with the stack check in ff_call: however many words were pushed, the
    // stub removes none of them.
    EXPECT_EQ(direct->arg_count, -1);
    EXPECT_EQ(direct->function, r.fn);
    const EmuExport* bound = emu_api_lookup("iforce.dll", r.name);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->function, r.fn);
  }
  // Near misses: an unknown name, wrong case, a missing underscore and an empty name. The
  // library's lookup answers null, while the binding still hands out ff_return_zero, so the import
  // remains callable.
  const char* others[] = {"_Rumble", "_jolt", "InitStick", ""};
  for (const char* name : others) {
    SCOPED_TRACE(std::string("other name '") + name + "'");
    EXPECT_EQ(ff_api_lookup(name), nullptr);
    const EmuExport* bound = emu_api_lookup("iforce.dll", name);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->function, ff_return_zero);
  }
  EXPECT_EQ(ff_api_lookup(nullptr), nullptr);
  // The table has one more row than kFfLibraryFunctions, with a null name, so a search can stop
  // there.
  EXPECT_EQ(ff_library_exports[kFfLibraryFunctions].name, nullptr);
}

// Each function is called with three words and with none. In the second call any argument it reads
// is whatever happens to lie above the return address, so only the answer and the stack are
// checked.
TEST_F(FfLibraryTest, EveryFunctionAnswersOneAndLeavesItsArgumentsToTheCaller) {
  for (uint32_t i = 0; i < kFfLibraryFunctions; ++i) {
    const char* name = ff_library_exports[i].name;
    SCOPED_TRACE(name);
    EXPECT_EQ(ff_call(name, {5, 6, 7}), 1u);
    EXPECT_EQ(ff_call(name), 1u);
  }
  // The catch-all answers 0 instead of 1, and it too must leave its two argument words on the
  // stack.
  EXPECT_EQ(ff_call("_Unknown", {1, 2}), 0u);
}

TEST_F(FfLibraryTest, StartAndCloseStickRecordsNoEffectWithForcesEnabled) {
  EXPECT_EQ(ff().forces_enabled, 1);
  EXPECT_EQ(ff().change_counter, 0u);
  FfState start{};
  start.forces_enabled = 1;
  // Zero everywhere except the enable flag. Comparing the whole record also catches a non-zero
  // value in a field not named here.
  EXPECT_TRUE(same_record(ff(), start));

  ff_call("_Jolt", {50, 90, 400});
  ff_call("_XVibration", {10, 20, 30});
  ff_call("_YVibration", {10, 20, 30});
  ff_call("_Buffeting", {40});
  ff_call("_XYVectorForce", {10, -10});
  ff_call("_DisableForces");
  // Six calls and six counts: disabling the forces counts as a change just as an effect does.
  EXPECT_EQ(ff().change_counter, 6u);

  ff_call("_CloseStick", {1});
  FfState closed{};
  closed.forces_enabled = 1;
  // Closing starts the record afresh and then counts itself, so the counter is 1, neither 7 nor 0.
  // The forces are enabled again although the call just before had disabled them.
  closed.change_counter = 1;
  EXPECT_TRUE(same_record(ff(), closed));
}

TEST_F(FfLibraryTest, CallsThatDoNothingLeaveTheRecordAlone) {
  // Puts non-zero values into the record first; on an empty one an unwanted reset would go
  // unnoticed.
  ff_call("_Jolt", {50, 90, 400});
  FfState before = ff();
  const char* names[] = {"_InitStick", "_SetJoystickPort", "_Echo"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ff_call(name, {1, 2, 3});
    EXPECT_TRUE(same_record(ff(), before));
  }
}

TEST_F(FfLibraryTest, EnableDisableAndTheClearingCalls) {
  ff_call("_Jolt", {60, 45, 2000});
  ff_call("_XVibration", {10, 20, 30});
  ff_call("_YVibration", {11, 21, 31});
  ff_call("_Buffeting", {70});
  ff_call("_XYVectorForce", {40, -50});
  // Copied by value so that the checks below can count changes from this point.
  uint32_t counter = ff().change_counter;

  ff_call("_DisableForces");
  EXPECT_EQ(ff().forces_enabled, 0);
  ff_call("_EnableForces");
  EXPECT_EQ(ff().forces_enabled, 1);
  EXPECT_EQ(ff().change_counter, counter + 2);

  ff_call("_XVibrationClear");
  EXPECT_EQ(ff().x_vibration_on, 0);
  EXPECT_EQ(ff().y_vibration_on, 1);
  EXPECT_EQ(ff().x_vibration_positive, 10) << "the values stay; only the flag goes";
  ff_call("_YVibrationClear");
  EXPECT_EQ(ff().y_vibration_on, 0);
  EXPECT_EQ(ff().change_counter, counter + 4);

  // Both vibrations are switched on again so that the full clear has something to stop. The
  // counter now stands at counter + 6.
  ff_call("_XVibration", {10, 20, 30});
  ff_call("_YVibration", {11, 21, 31});
  {
    // The braces end this capture before the second one starts further down.
    CapturedLog quiet;
    ff_call("_ClearForces");
    EXPECT_EQ(quiet.count_containing("ff: "), 0u) << "KVR_DIAG off";
  }
  EXPECT_EQ(ff().x_vibration_on, 0);
  EXPECT_EQ(ff().y_vibration_on, 0);
  EXPECT_EQ(ff().buffeting_on, 0);
  // An end time of 0 lies before any clock value used here, so the jolt is over even though its
  // 2000 ms have not passed.
  EXPECT_EQ(ff().jolt_end, 0.0);
  EXPECT_EQ(ff().tyre_force_x, 0);
  EXPECT_EQ(ff().tyre_force_y, 0);
  EXPECT_EQ(ff().forces_enabled, 1);
  // A clear stops what is playing but keeps the history: the number of jolts stays, and so does
  // the enable flag.
  EXPECT_EQ(ff().jolt_count, 1u);
  // One more than the six before: the clear counts once, although it stops several effects.
  EXPECT_EQ(ff().change_counter, counter + 7);

  host_switches().diag = true;
  CapturedLog log;
  ff_call("_ClearForces");
  EXPECT_TRUE(log.has("ff: clear"));
}

// Strength ends up in 0..100, duration in 0..2500 ms and direction in 0..359. The direction is
// reduced first and mirrored afterwards: -90 becomes 270, which on a mirrored track becomes 360 -
// 270 = 90.
TEST_F(FfLibraryTest, JoltClampsWrapsAndMirrorsItsDirection) {
  struct Row {
    const char* name;
    bool mirrored;
    int32_t strength, direction, duration;
    int32_t want_strength, want_direction, want_duration;
  };
  // The extreme words check the remainder: INT_MIN is 360 * -5965233 + 232 and INT_MAX is 360 *
  // 5965232 + 127. A plain % would give a negative result for negative directions.
  const Row rows[] = {
      {"-90 degrees is 270", false, 50, -90, 300, 50, 270, 300},
      {"mirrored -90 is 90", true, 50, -90, 300, 50, 90, 300},
      {"mirrored 0 stays 0", true, 50, 0, 300, 50, 0, 300},
      {"mirrored 360 is 0, stays 0", true, 50, 360, 300, 50, 0, 300},
      {"mirrored 90 is 270", true, 50, 90, 300, 50, 270, 300},
      {"mirrored 180 stays 180", true, 50, 180, 300, 50, 180, 300},
      {"720 is 0", false, 50, 720, 300, 50, 0, 300},
      {"-1 is 359", false, 50, -1, 300, 50, 359, 300},
      {"-360 is 0", false, 50, -360, 300, 50, 0, 300},
      {"the most negative word", false, 50, INT_MIN, 300, 50, 232, 300},
      {"the largest word", false, 50, INT_MAX, 300, 50, 127, 300},
      {"duration 10000 is 2500", false, 50, 10, 10000, 50, 10, 2500},
      {"negative duration is 0", false, 50, 10, -5, 50, 10, 0},
      {"strength above 100", false, 150, 10, 100, 100, 10, 100},
      {"negative strength", false, -20, 10, 100, 0, 10, 100},
      {"strength of the most negative word", false, INT_MIN, 10, INT_MAX, 0, 10, 2500},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The direction's remainder, worked out in 64 bits the long way.
    int64_t oracle = r.direction - 360 * static_cast<int64_t>(std::floor(r.direction / 360.0));
    // Zero is left alone because 360 - 0 would fall outside 0..359.
    if (r.mirrored && oracle != 0) oracle = 360 - oracle;
    EXPECT_EQ(oracle, r.want_direction) << "the row itself is wrong";

    set_mirrored(r.mirrored);
    // Each row gets a start time of its own, so a jolt_start left from the row before cannot pass.
    at(host_clock_ms() + 17);
    double now = host_clock_ms();
    uint32_t jolts = ff().jolt_count, counter = ff().change_counter;
    EXPECT_EQ(ff_call("_Jolt", {r.strength, r.direction, r.duration}), 1u);
    EXPECT_EQ(ff().jolt_strength, r.want_strength);
    EXPECT_EQ(ff().jolt_direction, r.want_direction);
    EXPECT_EQ(ff().jolt_duration, r.want_duration);
    EXPECT_EQ(ff().jolt_start, now);
    // The end follows the clamped duration: a request for 10000 ms ends 2500 ms after the start.
    EXPECT_EQ(ff().jolt_end, now + r.want_duration);
    EXPECT_EQ(ff().jolt_count, jolts + 1);
    EXPECT_EQ(ff().change_counter, counter + 1);
  }
}

// Strengths are limited to 0..100 and the frequency to 0..50. On a mirrored track the two X
// strengths change places: 120 and -5 clamp to 100 and 0 and are recorded as 0 and 100.
TEST_F(FfLibraryTest, VibrationsClampAndOnlyXFollowsAMirroredTrack) {
  struct Row {
    const char* name;
    const char* function;
    bool mirrored;
    int32_t positive, negative, frequency;
    int32_t want_positive, want_negative, want_frequency;
    const char* diag_line;
  };
  // The last column is the complete log line. It shows the values after clamping and swapping, not
  // the arguments.
  const Row rows[] = {
      {"x clamped", "_XVibration", false, 120, -5, 80, 100, 0, 50, "ff: x vibration +100 -0 50 Hz"},
      {"x within range", "_XVibration", false, 30, 70, 10, 30, 70, 10, "ff: x vibration +30 -70 10 Hz"},
      {"x mirrored swaps", "_XVibration", true, 30, 70, 10, 70, 30, 10, "ff: x vibration +70 -30 10 Hz"},
      {"x mirrored and clamped", "_XVibration", true, 120, -5, -1, 0, 100, 0, "ff: x vibration +0 -100 0 Hz"},
      {"y clamped", "_YVibration", false, 120, -5, 80, 100, 0, 50, "ff: y vibration +100 -0 50 Hz"},
      {"y ignores the mirror", "_YVibration", true, 30, 70, 10, 30, 70, 10, "ff: y vibration +30 -70 10 Hz"},
      {"y extremes", "_YVibration", false, INT_MIN, INT_MAX, INT_MAX, 0, 100, 50, "ff: y vibration +0 -100 50 Hz"},
  };
  host_switches().diag = true;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CapturedLog log;
    set_mirrored(r.mirrored);
    // A reset per row makes the other axis read 0 and the counter exactly 1. It runs inside the
    // capture, so a line written by the reset would fail the log check.
    ff_library_reset();
    EXPECT_EQ(ff_call(r.function, {r.positive, r.negative, r.frequency}), 1u);
    // Index 1 is the axis letter, because the names begin with an underscore.
    bool x = r.function[1] == 'X';
    EXPECT_EQ(x ? ff().x_vibration_on : ff().y_vibration_on, 1);
    EXPECT_EQ(x ? ff().y_vibration_on : ff().x_vibration_on, 0);
    EXPECT_EQ(x ? ff().x_vibration_positive : ff().y_vibration_positive, r.want_positive);
    EXPECT_EQ(x ? ff().x_vibration_negative : ff().y_vibration_negative, r.want_negative);
    EXPECT_EQ(x ? ff().x_vibration_frequency : ff().y_vibration_frequency, r.want_frequency);
    EXPECT_EQ(ff().change_counter, 1u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{r.diag_line});
  }
}

// Both parts are limited to -100..100 and a mirrored track turns the sign of x only. The INT_MIN
// row guards the order: in 32 bits its negative does not fit, so it has to become -100 before it
// can become 100.
TEST_F(FfLibraryTest, TyreForceClampsAndMirrorsX) {
  struct Row {
    const char* name;
    bool mirrored;
    int32_t x, y, want_x, want_y;
  };
  const Row rows[] = {
      {"(-150, 30)", false, -150, 30, -100, 30},
      {"(-150, 30) mirrored", true, -150, 30, 100, 30},
      {"(50, -200)", false, 50, -200, 50, -100},
      {"(50, -200) mirrored", true, 50, -200, -50, -100},
      {"the most negative word, mirrored", true, INT_MIN, INT_MIN, 100, -100},
      {"zero", true, 0, 0, 0, 0},
  };
  // One capture spans all rows with the diagnostic switch on, so the missing lines are due to the
  // call and not to the switch.
  CapturedLog log;
  host_switches().diag = true;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    set_mirrored(r.mirrored);
    uint32_t counter = ff().change_counter;
    EXPECT_EQ(ff_call("_XYVectorForce", {r.x, r.y}), 1u);
    EXPECT_EQ(ff().tyre_force_x, r.want_x);
    EXPECT_EQ(ff().tyre_force_y, r.want_y);
    EXPECT_EQ(ff().change_counter, counter + 1);
  }
  EXPECT_EQ(log.count_containing("ff: "), 0u) << "the tyre force writes no line";
}

TEST_F(FfLibraryTest, BuffetingClampsAndNotesItsStart) {
  struct Row {
    int32_t strength, want;
  };
  const Row rows[] = {{250, 100}, {-3, 0}, {64, 64}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.strength);
    host_switches().diag = false;
    // Moves the clock so that a start time kept from the previous row would differ.
    at(host_clock_ms() + 250);
    {
      CapturedLog quiet;
      EXPECT_EQ(ff_call("_Buffeting", {r.strength}), 1u);
      EXPECT_EQ(quiet.count_containing("ff: "), 0u);
    }
    EXPECT_EQ(ff().buffeting_on, 1);
    EXPECT_EQ(ff().buffeting_strength, r.want);
    EXPECT_EQ(ff().buffeting_start, host_clock_ms());
    host_switches().diag = true;
    CapturedLog log;
    ff_call("_Buffeting", {r.strength});
    // The line carries the clamped strength: a request for 250 logs 100.
    EXPECT_TRUE(log.has("ff: buffeting " + std::to_string(r.want)));
  }
}

TEST_F(FfLibraryTest, JoltLineOnlyWithDiag) {
  {
    CapturedLog quiet;
    ff_call("_Jolt", {150, -90, 10000});
    EXPECT_EQ(quiet.count_containing("ff: "), 0u);
  }
  host_switches().diag = true;
  CapturedLog log;
  ff_call("_Jolt", {150, -90, 10000});
  // Comparing the whole list proves that there is exactly one line, and that it shows the values
  // after clamping: 150 as 100, -90 as 270, 10000 as 2500.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ff: jolt 100 at 270 deg for 2500 ms"});
}

TEST_F(FfLibraryTest, SyncSettingBringsTheGameSwitchInLine) {
  struct Row {
    const char* name;
    bool setting;
    uint16_t switch_before;
    uint16_t switch_after;
    std::vector<std::string> log;  // with KVR_DIAG on
    bool clears;
  };
  // Any non-zero switch counts as on. If it already agrees with the setting it is not rewritten,
  // so 2 stays 2; on a mismatch it becomes exactly 0 or 1. Switching off clears the effects before
  // the switch line is logged.
  const Row rows[] = {
      {"setting on, switch off", true, 0, 1, {"ff: force effects on"}, false},
      {"setting off, switch on", false, 1, 0, {"ff: clear", "ff: force effects off"}, true},
      {"setting off, switch 7", false, 7, 0, {"ff: clear", "ff: force effects off"}, true},
      {"both on", true, 1, 1, {}, false},
      {"both on, switch 2 counts as on", true, 2, 2, {}, false},
      {"both off", false, 0, 0, {}, false},
  };
  host_switches().diag = true;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_library_reset();
    ff_call("_XVibration", {10, 20, 30});
    ff_call("_Buffeting", {40});
    ff_call("_Jolt", {50, 90, 400});
    FfState before = ff();
    host_options().force_feedback = r.setting;
    guest_w16(kFfFlag, r.switch_before);
    CapturedLog log;
    ff_sync_setting();
    EXPECT_EQ(guest_r16(kFfFlag), r.switch_after);
    EXPECT_EQ(log.lines(), r.log);
    if (r.clears) {
      EXPECT_EQ(ff().x_vibration_on, 0);
      EXPECT_EQ(ff().buffeting_on, 0);
      EXPECT_EQ(ff().jolt_end, 0.0);
      EXPECT_EQ(ff().change_counter, before.change_counter + 1);
    } else {
      // Without a clear the whole record stays as it was, change counter included, even when the
      // switch has just been turned on.
      EXPECT_TRUE(same_record(ff(), before));
    }
  }
}

TEST_F(FfLibraryTest, SwitchingTheSettingOffInARaceClearsOnceAtTheNextStep) {
  guest_w16(kFfFlag, 1);
  ff_call("_XVibration", {10, 20, 30});
  ff_call("_XYVectorForce", {-40, 20});
  CapturedLog log;
  ff_sync_setting();  // a race step with the setting still on
  EXPECT_EQ(ff().x_vibration_on, 1);
  host_options().force_feedback = false;
  // The first of the four calls finds the mismatch, clears the effects and writes 0 to the game's
  // switch. The other three find both sides in agreement and do nothing, which is why the log line
  // appears once.
  for (int step = 0; step < 4; ++step) ff_sync_setting();
  EXPECT_EQ(ff().x_vibration_on, 0);
  EXPECT_EQ(ff().tyre_force_x, 0);
  EXPECT_EQ(log.count_containing("ff: force effects off"), 1u);
  EXPECT_EQ(log.count_containing("ff: clear"), 0u) << "KVR_DIAG off";
  EXPECT_EQ(guest_r16(kFfFlag), 0);
}

// The defaults of Row describe a state in which effects play, and each row that expects silence
// breaks one condition only. A failing row therefore points at the condition that is not
// respected.
TEST_F(FfLibraryTest, EffectsPlayOnlyWhileEveryConditionHolds) {
  struct Row {
    const char* name;
    bool setting = true;
    bool enabled = true;
    uint16_t game_switch = 1;
    bool paused = false;
    double frame_age = 10;  // ms since the last race frame; < 0: no race frame yet
    bool want = true;
  };
  const Row rows[] = {
      {"everything on"},
      {"setting off", false, true, 1, false, 10, false},
      {"forces disabled", true, false, 1, false, 10, false},
      {"game switch off", true, true, 0, false, 10, false},
      {"game switch 2 is on", true, true, 2, false, 10, true},
      {"paused", true, true, 1, true, 10, false},
      {"no race frame yet", true, true, 1, false, -1, false},
      {"race frame 499 ms old", true, true, 1, false, 499, true},
      {"race frame 500 ms old", true, true, 1, false, 500, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Forgets the race frame of the row before; without this the row with no race frame would
    // still have one.
    input_guest_pump_reset();
    at(host_clock_ms() + 1000);
    // The frame is dated back instead of the clock being moved on. The limit is exclusive: a frame
    // 499 ms old still counts, one of 500 ms does not.
    if (r.frame_age >= 0) input_race_frame_note(host_clock_ms() - r.frame_age);
    host_options().force_feedback = r.setting;
    ff_call(r.enabled ? "_EnableForces" : "_DisableForces");
    guest_w16(kFfFlag, r.game_switch);
    host_clock_pause(r.paused ? 1 : 0);
    EXPECT_EQ(ff_active(), r.want);
    // Lifted at once so that the next row starts unpaused.
    host_clock_pause(0);
  }
}

}  // namespace
