// The car input step's parts: the heading error toward the track, the two steering models, the
// analogue pedal, the gearboxes and the turning manoeuvre of a car that is not racing.
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_neighbours.h"
#include "tests/game/controls/controls_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/flow_fixed_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"

namespace {

// Runs the car input routines on a car record, a spec record and a track node table built in guest
// memory, then reads the changed fields back. The step's own test replaces its parts with fakes to
// check which are chosen and what they are passed; the other tests call one part directly.
// Positions, speeds and steering angles are 16.16 fixed point, and headings have 2^24 units to a
// turn. Rows share one car, so each loop must set the fields that an earlier row may have changed.
constexpr uint32_t kCar = 0x3100000;
constexpr uint32_t kSpecRecord = 0x3101000;
constexpr uint32_t kNodes = 0x3200000;
constexpr int32_t kOne = 0x10000;
constexpr double kPi = 3.14159265358979323846;

// Gives each test a zeroed car linked to its spec record, so a field that a test does not mention
// is 0. The spec fields are not cleared here; a test sets those it depends on.
class CarInputTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    for (uint32_t i = 0; i < 1300; i += 4) guest_w32(kCar + i, 0);
    guest_w32(kCar + car::kSpec, kSpecRecord);
    guest_w32(kTrackNodeTable, kNodes);
    // Node numbers wrap at 64: six nodes beyond 61 is 67, which masks to 3.
    guest_w32(kTsNodeMask, 63);
    // Entry k holds k.0, so expected angles can be read straight from the control word: steering
    // value 42 is 10 right of the centre 32 and aims at 10.0.
    for (uint32_t k = 0; k <= 32; ++k) guest_w32(kSteerTable + 4 * k, k * kOne);
  }
  static void set(uint32_t offset, int32_t v) { guest_w32(kCar + offset, static_cast<uint32_t>(v)); }
  static int32_t get(uint32_t offset) { return static_cast<int32_t>(guest_r32(kCar + offset)); }
  static void spec(uint32_t offset, int32_t v) { guest_w32(kSpecRecord + offset, static_cast<uint32_t>(v)); }
  // The heading has 14 bits to a turn, so 0x1000 is a quarter turn; it is stored as a 16-bit word
  // and must be sign-extended when read.
  static void node(uint32_t index, int32_t x, int32_t z, int16_t heading14, uint8_t room_left = 0, uint8_t room_right = 0) {
    uint32_t n = kNodes + kTrackNodeBytes * index;
    guest_w32(n + kTrackNodeX, static_cast<uint32_t>(x));
    guest_w32(n + kTrackNodeZ, static_cast<uint32_t>(z));
    guest_w16(n + kTrackNodeHeading, static_cast<uint16_t>(heading14));
    guest_w8(n + kTrackNodeRoomLeft, room_left);
    guest_w8(n + kTrackNodeRoomRight, room_right);
  }
  // The steering value v of a control word with neutral pedal.
  static uint32_t steering_word(uint32_t v) { return v | 30u << 6; }
};

TEST_F(CarInputTest, HeadingErrorAimsAtAPointSixNodesAheadBesideTheLine) {
  std::vector<int32_t> angles;
  // Takes 16-bit angles, where 32768 is half a turn, and keeps them in call order for the heading
  // check at the end.
  listed_fake(kFxSin, [&](GuestCpuState& c) {
    angles.push_back(arg<0, int32_t>(c));
    c.eax = static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::sin(arg<0, int32_t>(c) * kPi / 32768) * 65536)));
  });
  listed_fake(kFxCos, [&](GuestCpuState& c) {
    c.eax = static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::cos(arg<0, int32_t>(c) * kPi / 32768) * 65536)));
  });
  FakeRoutine& atan = contract_fake(kFxAtan2_24bitContract, fx_atan2_24bit_answer);
  // Road along z with heading 0: the lateral offset is the car's x.
  node(61, 0, 0, 0);
  node(61 + 6 - 64, 0, 100 * kOne, 0);
  struct Row {
    int32_t car_x;
    int32_t side;  // the point's offset from the line ahead
  };
  // Within about 0.7 of the line (45875 units) the car aims at the line itself; one unit further
  // out it aims 2.0 beside the line, on its own side. A car at 5.0 therefore passes atan2 a
  // sideways difference of 2.0 - 5.0 = -3.0 and a forward one of 100.0 - 10.0 = 90.0.
  const Row rows[] = {{0, 0}, {-45875, 0}, {-45876, -2 * kOne}, {45875, 0}, {45876, 2 * kOne}, {5 * kOne, 2 * kOne}};
  for (const Row& r : rows) {
    atan.calls.clear();
    set(car::kNode, 61 + 64);  // masked
    set(car::kPosition, r.car_x);
    set(car::kPositionZ, 10 * kOne);
    set(car::kHeading, 0x10);
    EXPECT_EQ(static_cast<int32_t>(run(kSteerAlongTrack, kCar, 1, 2, 3)),
              fx_true_atan2_24(90 * kOne, r.side - r.car_x) - 0x10)
        << r.car_x;
    ASSERT_EQ(atan.calls.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(atan.calls[0].regs.eax), 90 * kOne) << r.car_x;
    EXPECT_EQ(static_cast<int32_t>(atan.calls[0].regs.edx), r.side - r.car_x) << r.car_x;
  }
  // The differences fold into half a turn either way: the car on the line, so the point ahead
  // lies at angle 0.
  struct Fold {
    int32_t heading, error;
  };
  // The error is 0 minus the heading, moved by a whole turn only when it lies beyond half a turn.
  // Heading -0x900000 gives 0x900000 - 0x1000000 = -0x700000, while exactly 0x800000 of either
  // sign stays as it is.
  const Fold folds[] = {{-0x900000, -0x700000}, {0x900000, 0x700000}, {-0x800000, 0x800000},
                        {0x800000, -0x800000}, {-0xFFFFFE, -0x2}};
  set(car::kPosition, 0);
  for (const Fold& f : folds) {
    set(car::kHeading, f.heading);
    EXPECT_EQ(static_cast<int32_t>(run(kSteerAlongTrack, kCar, 1, 2, 3)), f.error) << std::hex << f.heading;
  }
  // The 14-bit node headings become 16-bit angles, sign kept.
  angles.clear();
  // Multiplying by 4 turns -0x1000 into -0x4000. The second recorded angle, 0, is the heading of
  // the node ahead.
  node(61, 0, 0, -0x1000);
  run(kSteerAlongTrack, kCar, 1, 2, 3);
  ASSERT_EQ(angles.size(), 2u);
  EXPECT_EQ(angles[0], -0x4000);
  EXPECT_EQ(angles[1], 0);
}

TEST_F(CarInputTest, TheStepPicksTheModelsByTheDevicesAndTurnsACarThatIsNotRacing) {
  FakeRoutine& along = fake_routine(kSteerAlongTrack);
  FakeRoutine& keys = fake_routine(kCtlSteerTowardInput);
  FakeRoutine& proportional = fake_routine(kCtlSteerProportional);
  FakeRoutine& digital = fake_routine(kCtlPedalsDigital);
  FakeRoutine& analogue = fake_routine(kCtlPedalsAnalogue);
  FakeRoutine& stage = contract_fake(kCarStageContract);
  FakeRoutine& turn = fake_routine(kTurnCarAround);
  struct Row {
    int32_t error;
    uint32_t steer_dev, pedal_dev, stage;
    int32_t t;
    bool proportional, analogue, turns;
  };
  // A heading error reaches the steering model only within 64 units either way; 65 becomes 0.
  // Steering devices 1 and 2 select the proportional model, but only pedal device 1 selects the
  // analogue one. A stage other than 0 calls the turning manoeuvre.
  const Row rows[] = {
      {64, 0, 0, 0, 64, false, false, false},   {65, 0, 0, 0, 0, false, false, false},
      {-64, 2, 1, 0, -64, true, true, false},   {-65, 1, 3, 1, 0, true, false, true},
      {0x100000, 0, 2, 2, 0, false, false, true},
  };
  for (const Row& r : rows) {
    for (FakeRoutine* f : {&keys, &proportional, &digital, &analogue, &turn}) f->calls.clear();
    set(car::kCarIndex, 2);
    set(car::kTurnPhase, 7);
    // Car 2 finds its control word at 2 x 4 bytes and its devices at 2 x 12. The high bits are set
    // to show that the word is passed on whole.
    guest_w32(kStepControlWords + 8, 0xFFFF87A0);
    guest_w32(kPlayerDevices + 24, r.steer_dev);
    guest_w32(kPlayerDevices + 28, r.pedal_dev);
    along.eax = static_cast<uint32_t>(r.error);
    contract_answer(stage, kCarStageContract, [s = r.stage](GuestCpuState& c) { car_stage_answer(c, s); });
    run(kCarInputStep, kCar, 0x11, 0x22, 0x33);
    FakeRoutine& steer = r.proportional ? proportional : keys;
    ASSERT_EQ(steer.calls.size(), 1u) << r.error;
    EXPECT_EQ(steer.calls[0].regs.eax, kCar);
    EXPECT_EQ(steer.calls[0].regs.edx, 0xFFFF87A0u);
    EXPECT_EQ(static_cast<int32_t>(steer.calls[0].regs.ebx), r.t) << r.error;
    FakeRoutine& pedals = r.analogue ? analogue : digital;
    ASSERT_EQ(pedals.calls.size(), 1u) << r.error;
    EXPECT_EQ(pedals.calls[0].regs.edx, 0xFFFF87A0u);
    EXPECT_EQ(turn.calls.size(), r.turns ? 1u : 0u) << r.error;
    // The fake manoeuvre leaves the 7 alone, so a 0 comes from the step itself. That reset makes
    // the next manoeuvre start afresh.
    EXPECT_EQ(get(car::kTurnPhase), r.turns ? 7 : 0) << r.error;
    EXPECT_EQ(stage.calls.back().regs.eax, kCar);
  }
}

TEST_F(CarInputTest, KeySteeringMovesTowardTheLockOrTheCentreAtTheSpeedsRate) {
  spec(kSpecSteerRate, 2);
  spec(kSpecRateBase, kOne);
  spec(kSpecRateSpeed, 0x4000);
  spec(kSpecCentreHold, 2);
  // With shifts of 1, the faster rate is double and the slower one half.
  spec(kSpecShiftFaster, 1);
  spec(kSpecShiftSlower, 1);
  struct Row {
    const char* what;
    int32_t speed;
    uint32_t v;
    int32_t t, angle, want;
  };
  // At speed 2.0 the rate is 2 x (1.0 - 2 x 0.25) = 1.0; standing or reversing it is 2.0.
  const Row rows[] = {
      {"lock right, no reference: slower", 2 * kOne, 60, 0, 0, 0x8000},
      {"lock right, reference on the same side: faster", 2 * kOne, 60, 5, 0, 2 * kOne},
      {"lock left, faster", 2 * kOne, 0, -1, 0, -2 * kOne},
      {"centre holds a small reference", 2 * kOne, 32, 3, 0, 3},
      {"centre toward 0: faster and doubled", 2 * kOne, 32, 0, 5 * kOne, kOne},
      {"centre toward 0 against the reference: slower and halved", 2 * kOne, 32, 0x50000, 0x30000, 0x2C000},
      {"centre toward the reference from the other side", 2 * kOne, 32, 1, -3 * kOne, -kOne},
      {"standing: plain rate", 0, 32, 0, 5 * kOne, 3 * kOne},
      {"reversing: centre is 0, plain rate", -2 * kOne, 32, 1, 5 * kOne, 4 * kOne},
      {"a reference of 64.0 or more: plain rate", 2 * kOne, 60, 0x400000, 0, kOne},
      {"landing on the lock", 2 * kOne, 60, 0x1C0000, 26 * kOne, 27 * kOne},
      {"at the lock stays", 2 * kOne, 60, 0x1C0000, 27 * kOne, 27 * kOne},
      {"steering value 33 is not a lock", 2 * kOne, 33, 0x50000, 3 * kOne, 3 * kOne - 0x4000},
  };
  // Speed counts by magnitude, so the row at -2.0 also moves 1.0, from 5.0 to 4.0. Centring
  // applies its shift twice when the reference is 0 or on the car's side: 5.0 drops by 4.0, and
  // 3.0 by only 0.25. The lock is at 27.0, so a step of 2.0 from 26.0 is cut short.
  for (const Row& r : rows) {
    set(car::kForwardVelocity, r.speed);
    set(car::kSteering, r.angle);
    run(kCtlSteerTowardInput, kCar, steering_word(r.v), static_cast<uint32_t>(r.t));
    EXPECT_EQ(get(car::kSteering), r.want) << r.what;
  }
  // The rate's speed term is cut at 1.5 and the factor at 1.6.
  spec(kSpecRateBase, 0x30000);
  set(car::kForwardVelocity, 0);
  set(car::kSteering, 0);
  run(kCtlSteerTowardInput, kCar, steering_word(60), 0);
  // The factor 3.0 is cut to 0x19999, about 1.6, before the steer rate of 2 multiplies it.
  EXPECT_EQ(get(car::kSteering), 2 * 0x19999);
  spec(kSpecRateBase, 0x20000);
  set(car::kForwardVelocity, -100 * kOne);
  set(car::kSteering, 0);
  run(kCtlSteerTowardInput, kCar, steering_word(60), 0);
  // 100.0 x 0.25 = 25.0 is cut to 1.5, leaving 2 x (2.0 - 1.5) = 1.0.
  EXPECT_EQ(get(car::kSteering), 2 * (0x20000 - 0x18000));
}

TEST_F(CarInputTest, ProportionalSteeringStepsTowardTheTableAngle) {
  struct Row {
    const char* what;
    int32_t speed;
    uint32_t v;
    int32_t t, angle, step;
  };
  // The step is 4.0 when the target is more than 12.0 away, otherwise 1.5, and it never passes the
  // target. A reference lying between the angle and the target is reached in one go: from -10.0
  // toward 10.0 with reference 0, the step is 10.0. Value 63 takes the last table entry, 32.0, so
  // from 31.0 the step is 1.0.
  const Row rows[] = {
      {"jump to the reference", 0, 42, 0, -10 * kOne, 10 * kOne},
      {"near the target: 1.5", 0, 42, 0, 0, 0x18000},
      {"far from the target: 4.0", 0, 52, 0, 0, 4 * kOne},
      {"exactly 12.0 away: 1.5", 0, 43, 0, 0, 0x18000},
      {"fast: less the speed term", 0x220000, 52, 0, 0, 4 * kOne - 0x2000},
      {"landing on the target", 0, 33, 0, kOne, kOne},
      {"left, far: -4.0", 0, 12, 0, 0, -4 * kOne},
      {"left, near: -1.5", 0, 27, 0, 0, -0x18000},
      {"left, within the step", 0, 31, 0, 0, -kOne},
      {"both ahead to the left: the nearer", 0, 12, -0x8000, 0, -0x8000},
      {"both ahead to the right: the nearer", 0, 63, 0x30000, 0, 0x30000},
      {"reversing drops the reference", -kOne, 42, 5 * kOne, 0, 0x18000},
      {"full right", 0, 63, 0, 31 * kOne, kOne},
  };
  for (const Row& r : rows) {
    set(car::kForwardVelocity, r.speed);
    set(car::kSteering, r.angle);
    EXPECT_EQ(static_cast<int32_t>(run(kCtlSteerProportional, kCar, steering_word(r.v), static_cast<uint32_t>(r.t))), r.step)
        << r.what;
    EXPECT_EQ(get(car::kSteering), r.angle + r.step) << r.what;
  }
}

TEST_F(CarInputTest, AnaloguePedalSetsTheBrakeOrMovesTheThrottle) {
  spec(kSpecBrakeRiseLow, 16);
  // Keeps gear commands out of the pedal results.
  fake_routine(kCtlGearChange);
  struct Row {
    const char* what;
    uint32_t pedal, direct, clutch;
    int32_t throttle, brake;
    int32_t want_throttle, want_brake;
  };
  // Pedal 30 is neutral, lower values are throttle and higher ones brake. Throttle rises by at
  // most 76 a call: from 60 it could reach 136 but stops at the 128 that pedal 15 asks for.
  // Lifting takes off 51 with the clutch engaged and 12 with it open, stopping at 0. A fitted
  // anti-lock sets the brake at once; otherwise it builds up, 20 instead of 93.
  const Row rows[] = {
      {"full brake, direct", 60, 1, 1, 100, 0, 0, 255},
      {"part brake, direct", 40, 1, 1, 100, 0, 0, 93},
      {"part brake through the rise", 40, 0, 1, 100, 0, 0, 20},
      {"full throttle from 0", 0, 0, 1, 0, 50, 76, 0},
      {"full throttle near the top", 0, 0, 1, 200, 0, 255, 0},
      {"half throttle within 76", 15, 0, 1, 60, 0, 128, 0},
      {"lift, clutch engaged", 30, 0, 1, 200, 0, 149, 0},
      {"lift, clutch open", 30, 0, 0, 200, 0, 188, 0},
      {"lift within the step", 30, 0, 0, 10, 0, 0, 0},
      {"pedal 31 is a light brake", 31, 1, 1, 0, 0, 0, 17},
  };
  for (const Row& r : rows) {
    set(car::kAntiLockFitted, static_cast<int32_t>(r.direct));
    set(car::kClutch, static_cast<int32_t>(r.clutch));
    set(car::kThrottle, r.throttle);
    set(car::kBrake, r.brake);
    run(kCtlPedalsAnalogue, kCar, 32u | r.pedal << 6 | 0xC000u);
    EXPECT_EQ(get(car::kThrottle), r.want_throttle) << r.what;
    EXPECT_EQ(get(car::kBrake), r.want_brake) << r.what;
    EXPECT_EQ(get(car::kRearLock), 1) << r.what;
    EXPECT_EQ(get(car::kControlFlag), 1) << r.what;
  }
}

TEST_F(CarInputTest, GearboxesFollowNewCommandsOnly) {
  // Eight entries cover gears -2 to 5, which are the limits in the manual rows.
  spec(kSpecGearEntries, 8);
  spec(kSpecShiftTime, 4);
  guest_w32(kRaceClock, 400);
  struct Row {
    const char* what;
    int32_t selector, gear, prev;
    uint32_t command;
    int32_t want_selector, want_gear, want_clutch, want_shifting, want_countdown;
  };
  // Command 2 shifts up and 1 down. Selector 0 is the manual box; 1 to 3 are the automatic's
  // positions, with neutral (gear -1) at 2. A command equal to the previous one does nothing, so
  // holding the control shifts once. The preset timer of -1 shows when no shift was started.
  const Row rows[] = {
      {"automatic 1 up to 2: neutral", 1, 0, 0, 2, 2, -1, 0, 0, -1},
      {"automatic 2 up to 3: drive", 2, -1, 0, 2, 3, 0, 0, 1, 5},
      {"automatic 3 up: nothing", 3, 0, 0, 2, 3, 0, 1, 0, -1},
      {"automatic 3 down to 2: neutral", 3, 0, 0, 1, 2, -1, 0, 0, -1},
      {"automatic 2 down to 1", 2, -1, 0, 1, 1, 0, 1, 0, -1},
      {"automatic 1 down: nothing", 1, 0, 0, 1, 1, 0, 1, 0, -1},
      {"automatic held command", 2, -1, 2, 2, 2, -1, 1, 0, -1},
      {"manual up", 0, 2, 0, 2, 0, 3, 0, 1, 3},
      {"manual top gear", 0, 5, 0, 2, 0, 5, 1, 0, -1},
      {"manual down", 0, 2, 0, 1, 0, 1, 0, 1, 1},
      {"manual lowest", 0, -2, 0, 1, 0, -2, 1, 0, -1},
      {"manual held command", 0, 2, 1, 1, 0, 2, 1, 0, -1},
  };
  for (const Row& r : rows) {
    set(car::kGearSelector, r.selector);
    set(car::kGear, r.gear);
    set(car::kPrevGearCommand, r.prev);
    set(car::kClutch, 1);
    set(car::kThrottleCut, 0);
    set(car::kGearTimer, -1);
    set(car::kThrottle, 77);
    set(car::kSavedThrottle, 0);
    run(kCtlGearChange, kCar, r.command, 0, 45);
    EXPECT_EQ(get(car::kGearSelector), r.want_selector) << r.what;
    EXPECT_EQ(get(car::kGear), r.want_gear) << r.what;
    EXPECT_EQ(get(car::kClutch), r.want_clutch) << r.what;
    EXPECT_EQ(get(car::kThrottleCut), r.want_shifting) << r.what;
    EXPECT_EQ(get(car::kGearTimer), r.want_countdown) << r.what;
    EXPECT_EQ(get(car::kPrevGearCommand), static_cast<int32_t>(r.command)) << r.what;
    // A shift saves the throttle as it begins; when none starts, the preset 0 must survive.
    EXPECT_EQ(get(car::kSavedThrottle), r.want_shifting ? 77 : 0) << r.what;
  }
  // Car model 4 takes 3 steps more on some race clocks.
  set(car::kCarModel, 4);
  for (int32_t clock : {0x190, 0x191}) {
    guest_w32(kRaceClock, static_cast<uint32_t>(clock));
    set(car::kGearSelector, 0);
    set(car::kGear, 0);
    set(car::kPrevGearCommand, 0);
    run(kCtlGearChange, kCar, 2, 0, 0);
    // 0x190 & 0x31 is 0x10, so 3 becomes 6; 0x191 gives 0x11 and adds nothing. The manual-up row
    // ran at 0x190 too, but with model 0.
    EXPECT_EQ(get(car::kGearTimer), (clock & 0x31) == 0x10 ? 6 : 3) << clock;
  }
  // A word with both shift flags asks for the lower gear.
  set(car::kCarModel, 0);
  set(car::kGearSelector, 0);
  set(car::kGear, 2);
  set(car::kPrevGearCommand, 0);
  run(kCtlPedalsDigital, kCar, kControlNeutral | 0x3000u);
  EXPECT_EQ(get(car::kGear), 1);
}

TEST_F(CarInputTest, ACarThatIsNotRacingIsTurnedSquareToTheRoadThenStopped) {
  // Fixed answers make the offset depend on the z difference alone: the car is at 0 and the node
  // at 32.0, which gives 0x200000.
  contract_fake_eax(kFxSinContract, kOne);
  contract_fake_eax(kFxCosContract, 0);
  node(5, 0, 32 * kOne, 0x100, 4, 2);  // R = 0x40000
  set(car::kNode, 5);
  set(car::kHeading, 0x40000);  // along the road: turn
  set(car::kForwardVelocity, 0x80000);
  set(car::kLateralVelocity, 0x8000);
  set(car::kThrottle, 200);
  // Turning: the offset from the road at the start, the side by the room, flipped after 6 steps.
  for (int32_t i = 0; i < 8; ++i) {
    run(kTurnCarAround, kCar, 1, 2, 3);
    EXPECT_EQ(get(car::kTurnPhase), 1) << i;
    EXPECT_EQ(get(car::kTurnOffset), 0x100 * 0x2000) << i;
    // The first six calls steer 30.0 one way and the later ones the other way, while the offset
    // taken at the start must not change.
    EXPECT_EQ(get(car::kSteering), i < 6 ? 30 * kOne : -30 * kOne) << i;
    EXPECT_EQ(get(car::kRearLock), 1) << i;
    EXPECT_EQ(get(car::kThrottle), 0) << i;
    EXPECT_EQ(get(car::kTurnCounter), i + 1) << i;
  }
  int32_t speed = 0x80000;
  // An eighth goes on each call, 0x80000 to 0x70000 first. Repeating the integer division keeps
  // its truncation.
  for (int32_t i = 0; i < 8; ++i) speed -= speed / 8;
  EXPECT_EQ(get(car::kForwardVelocity), speed);
  // Square to the road (a quarter turn off): stopping, and it stays stopping.
  set(car::kHeading, 0x40000 + 0x400000 - 0x7FFFF);
  set(car::kYawRate, -0x800);
  set(car::kTurnSteer, 0);
  // The car is 0x7FFFF short of a quarter turn from the road, which still counts as square.
  run(kTurnCarAround, kCar, 1, 2, 3);
  EXPECT_EQ(get(car::kTurnPhase), 2);
  EXPECT_EQ(get(car::kRearLock), 0);
  EXPECT_EQ(get(car::kBrake), 250);
  EXPECT_EQ(get(car::kForwardVelocity), 0);
  // An eighth of the yaw rate is removed, 0x800 / 8 = 0x100, toward 0.
  EXPECT_EQ(get(car::kYawRate), -0x800 + 0x100);
  EXPECT_EQ(get(car::kTurnSteer), -3 * kOne);  // +96 > 0
  EXPECT_EQ(get(car::kSteering), -3 * kOne);
  set(car::kHeading, 0x40000);
  set(car::kLateralVelocity, 0);
  set(car::kTurnSteer, 0x180000);
  run(kTurnCarAround, kCar, 1, 2, 3);
  // The car points along the road again, but phase 2 does not go back to turning.
  EXPECT_EQ(get(car::kTurnPhase), 2);
  // 24.0 is still below the limit, so another 3.0 is added and takes it to 27.0.
  EXPECT_EQ(get(car::kTurnSteer), 0x1B0000);
  run(kTurnCarAround, kCar, 1, 2, 3);
  EXPECT_EQ(get(car::kTurnSteer), 0x1B0000);  // beyond about 25.0 it stays
  // A new manoeuvre starts from phase 0.
  set(car::kTurnPhase, 0);
  set(car::kTurnCounter, 9);
  run(kTurnCarAround, kCar, 1, 2, 3);
  // Phase 0 clears the counter before counting this call. Had the 9 been kept, the steering would
  // already have flipped to -30.0.
  EXPECT_EQ(get(car::kTurnCounter), 1);
  EXPECT_EQ(get(car::kSteering), 30 * kOne);
}

}  // namespace
