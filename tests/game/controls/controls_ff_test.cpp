// The force-feedback effects reaching the emulated force-feedback library at the game's import
// slots (its record read back): opening on the first port that answers, jolts by speed, impact,
// road edge and gear change, the tyre force, the vibration bands by ground kind, buffeting, and
// the switch that gates the calls.
#include <cstdint>
#include <string>
#include <vector>

#include "devices/input/ff_library.h"
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_neighbours.h"
#include "host/win32/api_binding.h"
#include "tests/game/controls/controls_fixture.h"

namespace {

// Runs the force-feedback routines in emulated guest memory and checks what arrives at the library
// behind the import slots. The base fixture binds those slots and sets the switch to 1, so a test
// of opening first writes 0. A test then fills car fields or guest flags, calls a routine by
// address with register arguments, and compares the library's state with what the routine recorded
// in guest memory. The library's counters tell a sent call from a skipped one, which the last
// values alone cannot show. A derived fixture adds the ground table that the vibration update goes
// through.
constexpr uint32_t kCar = 0x3100000;

// Pairs an import slot's address with the export name that SetUp looks up to build the stub bound
// there.
struct SlotName {
  uint32_t slot;
  const char* name;
};
constexpr SlotName kSlots[] = {
    {kSlotFfBuffeting, "_Buffeting"},       {kSlotFfClearForces, "_ClearForces"},
    {kSlotFfCloseStick, "_CloseStick"},     {kSlotFfDisableForces, "_DisableForces"},
    {kSlotFfEcho, "_Echo"},                 {kSlotFfEnableForces, "_EnableForces"},
    {kSlotFfInitStick, "_InitStick"},       {kSlotFfJolt, "_Jolt"},
    {kSlotFfSetJoystickPort, "_SetJoystickPort"}, {kSlotFfXVibrationClear, "_XVibrationClear"},
    {kSlotFfXVibration, "_XVibration"},     {kSlotFfXYVectorForce, "_XYVectorForce"},
    {kSlotFfYVibrationClear, "_YVibrationClear"}, {kSlotFfYVibration, "_YVibration"},
};

// The lowest speed (16.16) that reads as `mph` miles per hour.
int32_t speed_for_mph(int64_t mph) { return static_cast<int32_t>((mph * (int64_t{1} << 32) + 146799) / 146800); }

// Gives each test a zeroed car at kCar, one player and a library state reset before and after. The
// car index field is 0 after the zeroing, so whether kCar is the watched car depends on
// kWatchedCarIndex alone.
class FfTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    ff_library_reset();
    emu_api_binding_reset();
    // Must come before the loop below, which finds its export rows through this lookup.
    emu_api_set_ff_lookup(ff_api_lookup);
    for (const SlotName& s : kSlots) {
      const EmuExport* row = emu_api_lookup("IFORCE.DLL", s.name);
      // A missing export ends SetUp here and names itself, before the null row would be read for
      // the stub.
      ASSERT_NE(row, nullptr) << s.name;
      import_slot_bind(s.slot, guest_stub_create(row->name, row->arg_count, row->function));
    }
    for (uint32_t i = 0; i < 1300; i += 4) guest_w32(kCar + i, 0);
    guest_w32(kPlayerCount, 1);
    // This is the value a successful open leaves, so tests can call the effects without running
    // kFfOpen first.
    guest_w16(kFfSwitch, 1);
    host_clock_advance(1000);
  }
  void TearDown() override {
    emu_api_binding_reset();
    ff_library_reset();
    ControlsTest::TearDown();
  }
  // Takes a signed value because speeds, forces and gears can be negative; the cast keeps the bit
  // pattern, so -1 is stored as 0xFFFFFFFF.
  static void set(uint32_t offset, int32_t v) { guest_w32(kCar + offset, static_cast<uint32_t>(v)); }
  // The reference is to the live state, so a test that needs the value from before a call copies
  // it into a variable first.
  const FfState& ff() { return ff_state(); }
};

// Opens once through the bound library, then swaps in fakes that fail in a different way on each
// port, so the order of tries and the calls made per port can be counted.
TEST_F(FfTest, OpeningTriesThePortsUntilAStickAnswers) {
  guest_w16(kFfSwitch, 0);
  run(kFfOpen, 0, 1, 2, 3);
  EXPECT_EQ(guest_r16(kFfSwitch), 1u);
  // A library whose stick answers on port 4 only.
  std::vector<uint32_t> ports;
  FakeStub& port = fake_stub("_SetJoystickPort", -1);
  FakeStub& init = fake_stub("_InitStick", -1);
  FakeStub& echo = fake_stub("_Echo", -1);
  FakeStub& close = fake_stub("_CloseStick", -1);
  // args is the guest address of the arguments, and its first word is the port. The last entry of
  // ports then tells the other fakes which port is being tried.
  port.fn = [&](uint32_t args) {
    ports.push_back(guest_r32(args));
    return 1u;
  };
  // 0x100 is non-zero as a whole, so port 2 counts as failed only if the routine looks at the low
  // byte alone.
  init.fn = [&](uint32_t) { return ports.back() == 2 ? 0x100u : 0x101u; };  // port 2: low byte 0
  // The upper byte is set in both answers, so again only the low byte separates port 4 from the
  // ports where no stick answers.
  echo.fn = [&](uint32_t) { return ports.back() == 4 ? 0xFF01u : 0xFF00u; };
  import_slot_bind(kSlotFfSetJoystickPort, port.address);
  import_slot_bind(kSlotFfInitStick, init.address);
  import_slot_bind(kSlotFfEcho, echo.address);
  import_slot_bind(kSlotFfCloseStick, close.address);
  run(kFfOpen, 0, 1, 2, 3);
  EXPECT_TRUE(ports.empty()) << "already open";
  // With the switch at 1 the call above returned without touching a port; 0 makes the next one
  // search again.
  guest_w16(kFfSwitch, 0);
  run(kFfOpen, 0, 1, 2, 3);
  EXPECT_EQ(ports, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(init.calls[0][0], kJoyStickRecord);
  EXPECT_EQ(echo.calls.size(), 3u);   // not asked on port 2
  // One close for each of the failed ports 1, 2 and 3, while port 4 stays open.
  EXPECT_EQ(close.calls.size(), 3u);
  EXPECT_EQ(guest_r16(kFfSwitch), 1u);
  // No port answers: the switch stays 0.
  echo.fn = [](uint32_t) { return 0u; };
  ports.clear();
  guest_w16(kFfSwitch, 0);
  run(kFfOpen, 0, 1, 2, 3);
  EXPECT_EQ(ports.size(), 4u);
  EXPECT_EQ(guest_r16(kFfSwitch), 0u);
}

// Runs the calls first with the switch at 1, where they act, then at 0, where neither the library
// nor the guest flags may change.
TEST_F(FfTest, TheSwitchGatesCloseEnableDisableAndClear) {
  run(kFfDisableForces, 0, 1, 2, 3);
  EXPECT_EQ(ff().forces_enabled, 0);
  run(kFfEnableForces, 0, 1, 2, 3);
  EXPECT_EQ(ff().forces_enabled, 1);
  guest_w32(kJoyBuffetingOn, 1);
  guest_w32(kFfXVibrationOn, 1);
  run(kFfClearForces, 0, 1, 2, 3);
  EXPECT_EQ(guest_r32(kJoyBuffetingOn), 0u);
  EXPECT_EQ(guest_r32(kFfXVibrationOn), 1u);  // the vibration flags stay
  guest_w16(kFfSwitch, 0);
  // Taken after the switch went to 0, so a single call getting through would move the counter.
  uint32_t before = ff().change_counter;
  guest_w32(kJoyBuffetingOn, 1);
  run(kFfDisableForces, 0, 1, 2, 3);
  run(kFfClearForces, 0, 1, 2, 3);
  run(kFfClose, 0, 1, 2, 3);
  EXPECT_EQ(ff().change_counter, before);
  EXPECT_EQ(guest_r32(kJoyBuffetingOn), 1u);
  guest_w16(kFfSwitch, 1);
  run(kFfClose, 0, 1, 2, 3);
  EXPECT_EQ(guest_r16(kFfSwitch), 0u);
}

// The rows fit a strength of 70 plus half the speed, capped at 100, and a duration of 200 less the
// speed, never under 80. At 59 mph that gives 70 + 29 = 99 and 200 - 59 = 141. A side above 0
// gives direction 45, otherwise 315.
TEST_F(FfTest, CollisionJoltsGrowWithSpeed) {
  struct Row {
    int64_t mph;
    int32_t side;
    int32_t strength, direction, duration;
  };
  const Row rows[] = {{0, 0, 70, 315, 200},   {20, 1, 80, 45, 180},   {59, -1, 99, 315, 141},
                      {60, 5, 100, 45, 140},   {130, 0, 100, 315, 80}, {250, 0, 100, 315, 80}};
  for (const Row& r : rows) {
    set(car::kForwardVelocity, -speed_for_mph(r.mph));  // the size of the speed counts
    uint32_t jolts = ff().jolt_count;
    run(kFfJoltCollision, kCar, static_cast<uint32_t>(r.side), 2, 3);
    EXPECT_EQ(ff().jolt_count, jolts + 1) << r.mph;
    EXPECT_EQ(ff().jolt_strength, r.strength) << r.mph;
    EXPECT_EQ(ff().jolt_direction, r.direction) << r.mph;
    EXPECT_EQ(ff().jolt_duration, r.duration) << r.mph;
    // Reading the speed back confirms that the value from speed_for_mph lands on the whole mile
    // per hour despite its negative sign.
    EXPECT_EQ(run(kCarSpeedMph, kCar, 1, 2, 3), static_cast<uint32_t>(r.mph));
  }
  // A car that no player drives has its speed elsewhere.
  guest_w32(kWatchedCarIndex, 1);
  set(car::kRoadSpeed, speed_for_mph(60));
  set(car::kForwardVelocity, 0);
  // The car's index is 0 and the watched index is 1, so the 60 can only come from kRoadSpeed; the
  // forward velocity would give 0.
  EXPECT_EQ(run(kCarSpeedMph, kCar, 1, 2, 3), 60u);
}

// Each sent impact restarts a wait of 25 ticks, and the strength picks one of five pairs of jolt
// strength and duration.
TEST_F(FfTest, ImpactsJoltAtMostOnceInTwentyFiveTicks) {
  // The last push lies nearest the return address, so side is the first stack argument and
  // strength the fourth. The two markers fill the places between, and the car goes in eax.
  auto impact = [&](int32_t side, int32_t strength) {
    uint32_t esp = cpu.esp;
    push(cpu, static_cast<uint32_t>(strength));
    push(cpu, 0xAAAA);
    push(cpu, 0xBBBB);
    push(cpu, static_cast<uint32_t>(side));
    cpu.eax = kCar;
    call(cpu, kFfJoltImpact, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp) << "the routine removes its four arguments";
  };
  struct Row {
    int32_t tick;
    int32_t strength;
    bool sends;
    int32_t want_strength, want_ms;
  };
  // Tick 110 is 10 after the first jolt and is dropped without restarting the wait, or 125 would
  // be dropped too. Strengths sit on both sides of the steps, such as 8191 and 8192, and -5 falls
  // in the lowest band. Tick 274 follows 275, and a clock that has gone back does not block the
  // jolt.
  const Row rows[] = {
      {100, 8191, true, 80, 100},     {110, 8192, false, 0, 0},      {125, 8192, true, 85, 150},
      {150, 20480, true, 90, 200},    {175, 65535, true, 90, 200},   {200, 65536, true, 95, 240},
      {225, 1048575, true, 95, 240},  {250, 1048576, true, 100, 280}, {275, -5, true, 80, 100},
      {274, 9, true, 80, 100},
  };
  // An index other than the car's own makes side 1 jolt from 45 in all the rows.
  guest_w32(kWatchedCarIndex, 5);
  set(car::kCarIndex, 0);
  for (const Row& r : rows) {
    guest_w32(kTimerTickCounter, static_cast<uint32_t>(r.tick));
    uint32_t jolts = ff().jolt_count;
    impact(1, r.strength);
    EXPECT_EQ(ff().jolt_count, jolts + (r.sends ? 1 : 0)) << r.tick;
    if (r.sends) {
      EXPECT_EQ(ff().jolt_strength, r.want_strength) << r.tick;
      EXPECT_EQ(ff().jolt_duration, r.want_ms) << r.tick;
      EXPECT_EQ(ff().jolt_direction, 45) << r.tick;
      EXPECT_EQ(static_cast<int32_t>(guest_r32(kFfLastImpactTick)), r.tick);
    }
  }
  // The watched car, or a side of 0 or less, jolts from the other side.
  guest_w32(kTimerTickCounter, 1000);
  // The tick was moved far past the last impact, so the wait cannot hide this jolt.
  impact(0, 1);
  EXPECT_EQ(ff().jolt_direction, 315);
  guest_w32(kTimerTickCounter, 2000);
  guest_w32(kWatchedCarIndex, 0);
  impact(1, 1);
  EXPECT_EQ(ff().jolt_direction, 315);
}

// The road-edge side is passed in edx: 1 gives direction 90 and 0 gives 270.
TEST_F(FfTest, RoadEdgeShakeAndGearChangeJolts) {
  run(kFfJoltRoadEdge, 0, 1, 2, 3);
  EXPECT_EQ(ff().jolt_strength, 70);
  EXPECT_EQ(ff().jolt_direction, 90);
  EXPECT_EQ(ff().jolt_duration, 180);
  run(kFfJoltRoadEdge, 0, 0, 2, 3);
  EXPECT_EQ(ff().jolt_direction, 270);
  uint32_t jolts = ff().jolt_count;
  run(kFfJoltShake, 0, 1, 2, 3);
  // The shake sends two jolts, and the strength, direction and duration checked next are those of
  // the second.
  EXPECT_EQ(ff().jolt_count, jolts + 2);
  EXPECT_EQ(ff().jolt_strength, 60);
  EXPECT_EQ(ff().jolt_direction, 270);
  EXPECT_EQ(ff().jolt_duration, 110);
  struct Row {
    int32_t rpm, gear, before;
    int32_t strength, direction;
  };
  // Strength steps up at 4096, 4864 and 5888. A gear equal to or above the one before gives
  // direction 0, a lower one 180, and gear -1 sends nothing.
  const Row rows[] = {{4095, 2, 1, 12, 0}, {4096, 2, 3, 22, 180}, {4864, 0, 0, 32, 0}, {5888, 1, 2, 42, 180}, {9000, -1, 0, 0, 0}};
  for (const Row& r : rows) {
    set(car::kEngineSpeed, r.rpm);
    set(car::kGear, r.gear);
    set(car::kGearBefore, r.before);
    jolts = ff().jolt_count;
    run(kFfJoltGearChange, kCar, 1, 2, 3);
    if (r.gear == -1) {
      EXPECT_EQ(ff().jolt_count, jolts) << "neutral";
      continue;
    }
    EXPECT_EQ(ff().jolt_strength, r.strength) << r.rpm;
    EXPECT_EQ(ff().jolt_direction, r.direction) << r.rpm;
    EXPECT_EQ(ff().jolt_duration, 80) << r.rpm;
  }
}

// Forces carry 13 fraction bits and are limited to 100 either way before they are compared with
// the last pair sent.
TEST_F(FfTest, TyreForcesAreLimitedAndSentOnlyWhenTheyChange) {
  struct Row {
    int32_t fx, fy;
    bool sends;
    int32_t x, y;
  };
  // The second row differs from the first only beyond the limit, so it is not sent. Fractions
  // round down: 7 and 8191/8192 gives 7, while -8191 and -1 both give -1, where a division would
  // give 0.
  const Row rows[] = {
      {150 << 13, -150 << 13, true, 100, -100}, {120 << 13, -101 << 13, false, 100, -100},
      {5 << 13, (7 << 13) + 8191, true, 5, 7},  {-(1 << 13) + 1, -1, true, -1, -1},
  };
  for (const Row& r : rows) {
    set(car::kLateralForce, r.fx);
    set(car::kLongitudinalForce, r.fy);
    uint32_t changes = ff().change_counter;
    run(kFfSetTyreForces, kCar, 1, 2, 3);
    EXPECT_EQ(ff().change_counter != changes, r.sends) << r.fx;
    EXPECT_EQ(ff().tyre_force_x, r.x) << r.fx;
    EXPECT_EQ(ff().tyre_force_y, r.y) << r.fx;
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kFfLastTyreX)), r.x);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kFfLastTyreY)), r.y);
  }
  // While buffeting is on the tyre force is held back, so x stays at -1 from the last row instead
  // of becoming 40.
  guest_w32(kJoyBuffetingOn, 1);
  set(car::kLateralForce, 40 << 13);
  run(kFfSetTyreForces, kCar, 1, 2, 3);
  EXPECT_EQ(ff().tyre_force_x, -1);
}

// Adds the table of routine addresses that the car's surface kind indexes, in the order none, X,
// weak X, and X with Y.
class VibrationTest : public FfTest {
 protected:
  void SetUp() override {
    FfTest::SetUp();
    const uint32_t table[4] = {kFfGroundNone, kFfGroundX, kFfGroundWeakX, kFfGroundXY};
    for (uint32_t k = 0; k < 4; ++k) guest_w32(kFfGroundTable + 4 * k, table[k]);
  }
  void step(int64_t mph, uint32_t ground) {
    set(car::kForwardVelocity, speed_for_mph(mph));
    set(car::kSurface, static_cast<int32_t>(ground));
    run(kFfUpdateVibrations, kCar, 1, 2, 3);
  }
};

TEST_F(VibrationTest, BandsBySpeedAndBehavioursByGroundKind) {
  struct Row {
    int64_t mph;
    int32_t frequency, strength;
  };
  // The speeds sit at or near band edges. Strength is the frequency plus 10, except in the top
  // band from 150 mph, where it is 24 for 13.
  const Row bands[] = {{1, 5, 15},   {4, 5, 15},   {5, 6, 16},   {14, 7, 17},    {19, 8, 18},   {29, 9, 19},
                       {39, 10, 20}, {79, 11, 21}, {80, 12, 22}, {149, 12, 22},  {150, 13, 24}, {300, 13, 24}};
  for (const Row& b : bands) {
    // Clears the flag so that no row is judged against a vibration left on by the row before; 1
    // and 4 mph, for one, share a band.
    guest_w32(kFfXVibrationOn, 0);
    step(b.mph, 1);
    EXPECT_EQ(ff().x_vibration_on, 1) << b.mph;
    EXPECT_EQ(ff().x_vibration_positive, b.strength) << b.mph;
    EXPECT_EQ(ff().x_vibration_negative, b.strength) << b.mph;
    EXPECT_EQ(ff().x_vibration_frequency, b.frequency) << b.mph;
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kFfLastBandFrequency)), b.frequency);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kFfLastBandStrength)), b.strength);
  }
  // Weak X: two less of each; X and Y: an X vibration at 1 Hz and a one-sided Y vibration.
  guest_w32(kFfXVibrationOn, 0);
  step(50, 2);
  // 50 mph lies in the band of frequency 11 and strength 21, hence 9 and 19 here.
  EXPECT_EQ(ff().x_vibration_positive, 19);
  EXPECT_EQ(ff().x_vibration_frequency, 9);
  EXPECT_EQ(ff().y_vibration_on, 0);
  guest_w32(kFfXVibrationOn, 0);
  step(50, 3);
  EXPECT_EQ(ff().x_vibration_positive, 21);
  EXPECT_EQ(ff().x_vibration_frequency, 1);
  EXPECT_EQ(ff().y_vibration_on, 1);
  EXPECT_EQ(ff().y_vibration_positive, 0);
  EXPECT_EQ(ff().y_vibration_negative, 17);
  EXPECT_EQ(ff().y_vibration_frequency, 11);
  EXPECT_EQ(guest_r32(kFfYVibrationOn), 1u);
  // Ground 0 and kinds above 3 clear both.
  for (uint32_t ground : {0u, 4u, 0xFFFFFFFFu}) {
    guest_w32(kFfXVibrationOn, 1);
    guest_w32(kFfYVibrationOn, 1);
    // The library's state is switched on along with the guest flags, so the zeros below prove that
    // both sides were cleared. The speed of 50 rules out standing still as the cause.
    ff_state().x_vibration_on = ff_state().y_vibration_on = 1;
    step(50, ground);
    EXPECT_EQ(guest_r32(kFfXVibrationOn), 0u) << ground;
    EXPECT_EQ(guest_r32(kFfYVibrationOn), 0u) << ground;
    EXPECT_EQ(ff().x_vibration_on, 0) << ground;
    EXPECT_EQ(ff().y_vibration_on, 0) << ground;
  }
}

// The update compares bands, not speeds: 50, 51 and 60 mph share one, and 90 moves to the next
// with frequency 12.
TEST_F(VibrationTest, AnUnchangedBandIsSentOnceAndStandingStillClears) {
  step(50, 1);
  uint32_t changes = ff().change_counter;
  step(51, 1);
  step(60, 1);
  EXPECT_EQ(ff().change_counter, changes) << "same band, same ground";
  step(90, 1);
  EXPECT_NE(ff().change_counter, changes);
  changes = ff().change_counter;
  step(0, 1);
  EXPECT_EQ(ff().x_vibration_on, 0);
  EXPECT_EQ(guest_r32(kFfXVibrationOn), 0u);
  EXPECT_EQ(guest_r32(kFfLastBandFrequency), 12u) << "the last band stays recorded";
  changes = ff().change_counter;
  step(0, 1);
  EXPECT_EQ(ff().change_counter, changes) << "nothing on to clear";
}

TEST_F(VibrationTest, AnotherCodeInTheTableIsTheGamesOwnAndRunsThere) {
  constexpr uint32_t kOtherCode = 0x43D0A0;
  FakeRoutine& other = fake_routine(kOtherCode);
  // Replaces entry 1, the one surface kind 1 selects, so the update must follow the address in the
  // table and pass the car in eax.
  guest_w32(kFfGroundTable + 4, kOtherCode);
  step(50, 1);
  ASSERT_EQ(other.calls.size(), 1u);
  EXPECT_EQ(other.calls[0].regs.eax, kCar);
}

// The guest flag decides whether a call is needed, so repeating a start or a stop sends nothing
// more.
TEST_F(FfTest, BuffetingStartsOnceAndStopsWithAClear) {
  uint32_t changes = ff().change_counter;
  run(kFfSetBuffeting, 0, 1, 2, 3);  // stop while off: nothing
  EXPECT_EQ(ff().change_counter, changes);
  run(kFfSetBuffeting, 1, 1, 2, 3);
  EXPECT_EQ(ff().buffeting_on, 1);
  EXPECT_EQ(ff().buffeting_strength, 80);
  EXPECT_EQ(guest_r32(kJoyBuffetingOn), 1u);
  changes = ff().change_counter;
  run(kFfSetBuffeting, 1, 1, 2, 3);
  EXPECT_EQ(ff().change_counter, changes);
  run(kFfSetBuffeting, 0, 1, 2, 3);
  EXPECT_EQ(ff().buffeting_on, 0);
  EXPECT_EQ(guest_r32(kJoyBuffetingOn), 0u);
}

}  // namespace
