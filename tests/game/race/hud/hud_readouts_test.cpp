// The HUD's number drawers and readouts: which digit pictures each draws where, for tables of
// values, and that a readout draws only what changed since it last drew.
#include <string>
#include <vector>

#include "game/race/hud/hud_neighbours.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/hud/hud_state.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace {

constexpr uint32_t kReadoutCaller = 0x401234;
constexpr uint32_t kReadoutCar = 0x05000000;
// Stand-in shape addresses: set s, entry e at kReadoutShapes + 0x100 s + 4 e.
constexpr uint32_t kReadoutShapes = 0x06000000;
// These lie far above the four shape sets, so name_of can tell a label from a digit picture by its
// address alone.
constexpr uint32_t kLabelDistance = 0x06100000, kLabelLap = 0x06100010, kLabelGap = 0x06100020;

// One picture drawn: the set and entry it came from (or a label), and where.
struct Drawn {
  // Short name built by name_of, such as "r14", "light2" or "lap label".
  std::string what;
  int32_t x, y;
  bool operator==(const Drawn&) const = default;
};
// GoogleTest prints values through this operator, so a failed comparison lists pictures like
// r2@392,10 instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Drawn& d) { return o << d.what << "@" << d.x << "," << d.y; }

// Runs the HUD routines with fakes in place of the routines they call for shapes, fills, sounds,
// the status strip and the car's stage. Both shape-drawing fakes append to one log, drawn, so a
// test makes a call, compares take() with an ordered list of pictures, and often repeats the call
// to show that an unchanged value draws nothing.
class HudReadoutTest : public GuestTest {
 protected:
  // Leaves a one-player race in the high-resolution layout, with car 0 at kReadoutCar. The reset
  // comes last, so each test starts with no readout remembered as drawn.
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(race_hud_routines, race_hud_routine_count);
    const uint32_t sets[] = {kMiscReadoutDigits, kMiscClockDigits, kMiscSpeedDigits, kMiscStartLights};
    const uint32_t entries[] = {15, 11, 11, 5};
    for (uint32_t s = 0; s < 4; ++s) {
      // Fills the guest's picture tables with made-up addresses that encode set and entry. A set
      // has room for 64 entries before it would run into the next one, and the largest here has
      // 15.
      for (uint32_t e = 0; e < entries[s]; ++e) guest_w32(sets[s] + 4 * e, kReadoutShapes + 0x100 * s + 4 * e);
    }
    listed_fake(kShapeDrawCopy, [this](GuestCpuState& c) {
      drawn.push_back({name_of(arg<0>(c)), static_cast<int32_t>(arg<1>(c)), static_cast<int32_t>(arg<2>(c))});
    });
    // This routine is recorded by its shape alone, so -1,-1 marks a picture drawn without a
    // position being checked.
    listed_fake(kShapeDrawPlacedCopy, [this](GuestCpuState& c) { drawn.push_back({name_of(arg<0>(c)), -1, -1}); });
    // Looks only at the requested name: the distance and lap names get their own labels, and any
    // other name answers the gap label.
    listed_fake(kShapeFindOrNull, [](GuestCpuState& c) {
      c.eax = arg<1>(c) == kHudDistanceLabelName ? kLabelDistance : arg<1>(c) == kHudLapLabelName ? kLabelLap : kLabelGap;
    });
    fill = &contract_fake(kRasterFillRectContract);
    // Five stack words are recorded per fill, which the start lights test compares as x, y, width,
    // height and colour.
    fill->stack_words = 5;
    sound = &contract_fake(kSfxEmptyContract);
    strip = &fake_routine(kHudDrawStatusStrip);
    // The car counts as racing unless a test changes the fake's eax, as the position test does.
    stage = &contract_fake_eax(kCarStageSimpleContract, kStageRacing);
    guest_w32(kRaceHighResolution, 1);
    guest_w32(kCarTable, kReadoutCar);
    guest_w32(kPlayerCount, 1);
    reg_call(kHudReset);
  }
  static std::string name_of(uint32_t shape) {
    if (shape == kLabelDistance) return "distance label";
    if (shape == kLabelLap) return "lap label";
    if (shape == kLabelGap) return "gap label";
    // Undoes the address scheme: 0x06000104 is 0x104 past the base, giving set 1, entry 1, so
    // "c1". Labels must be matched first, because their offset would index far past the four set
    // names.
    const uint32_t s = (shape - kReadoutShapes) / 0x100, e = (shape - kReadoutShapes) % 0x100 / 4;
    const char* sets[] = {"r", "c", "s", "light"};
    return std::string(sets[s]) + std::to_string(e);
  }
  // Calls a guest routine with its arguments in eax, edx, ebx, ecx and then on the stack, and
  // returns eax. Each call also checks that the stack pointer comes back where it was and that
  // edx, ebx, ecx and the marker in esi are unchanged, so a register clobbered by a routine fails
  // whichever test called it.
  uint32_t reg_call(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0,
                    std::initializer_list<uint32_t> stack = {}) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = ebx;
    c.ecx = ecx;
    c.esi = 0x51515151;
    const uint32_t esp = c.esp;
    call_args(c, address, kReadoutCaller, stack);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edx, edx);
    EXPECT_EQ(c.ebx, ebx);
    EXPECT_EQ(c.ecx, ecx);
    return c.eax;
  }
  // What a call drew, and nothing kept from earlier calls.
  std::vector<Drawn> take() { return std::exchange(drawn, {}); }
  // Expected pictures for a run of digits, moving right by step after each: set "r" with entries 0
  // and 1 from x 346 at step 20 gives r0 at 346 and r1 at 366.
  static std::vector<Drawn> digits(const std::string& set, std::initializer_list<int> entries, int32_t x, int32_t y,
                                   int32_t step) {
    std::vector<Drawn> v;
    for (int e : entries) {
      v.push_back({set + std::to_string(e), x, y});
      x += step;
    }
    return v;
  }
  // Keeps the order of its parts, which matters because the comparisons are of ordered lists.
  static std::vector<Drawn> join(std::initializer_list<std::vector<Drawn>> parts) {
    std::vector<Drawn> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  }
  // Grows across calls until take() empties it, so a test that skips take() would see older
  // pictures in its next comparison.
  std::vector<Drawn> drawn;
  FakeRoutine *fill = nullptr, *sound = nullptr, *strip = nullptr, *stage = nullptr;
};

// Entry 14 is the blank place. The plain form keeps the low digits, so 123 in two places shows 23.
// The blanked form hides only zeros before the first other digit: 105 keeps its inner zero, and 0
// in three places still shows its last 0.
TEST_F(HudReadoutTest, NumbersShowTheirLastDigitsAndTheBlankedFormHidesLeadingZeros) {
  struct Case {
    uint32_t drawer, value, n;
    std::initializer_list<int> entries;
  };
  const Case cases[] = {
      {kHudDrawNumber, 123, 2, {2, 3}},         {kHudDrawNumber, 7, 2, {0, 7}},
      {kHudDrawNumber, 0, 1, {0}},              {kHudDrawNumberBlanked, 7, 2, {14, 7}},
      {kHudDrawNumberBlanked, 0, 3, {14, 14, 0}}, {kHudDrawNumberBlanked, 105, 3, {1, 0, 5}},
      {kHudDrawNumberBlanked, 40, 3, {14, 4, 0}},
  };
  for (const Case& k : cases) {
    // The value, x, y and step go in registers; the number of places and the digit table go on the
    // stack.
    reg_call(k.drawer, k.value, 100, 20, 12, {k.n, kMiscReadoutDigits});
    EXPECT_EQ(take(), digits("r", k.entries, 100, 20, 12)) << k.value << " in " << k.n;
  }
}

// Times are in ticks, 60 to a second and 6 to a tenth, and the countdown is 300 ticks. For 3960,
// taking off 300 leaves 3660, which is 1 minute, 1 second, 0 tenths. A time inside the countdown,
// such as 100, splits to zeros instead of going negative. Fractions are cut, not rounded: 59
// leftover ticks give 9 tenths.
TEST_F(HudReadoutTest, TimeSplitsTakeOffTheCountdownOrNot) {
  struct Case {
    uint32_t routine;
    int32_t t;
    int32_t minutes, seconds, tenths;
  };
  const Case cases[] = {{kHudSplitTimeAfterStart, 100, 0, 0, 0},   {kHudSplitTimeAfterStart, 3960, 1, 1, 0},
                        {kHudSplitTimeAfterStart, 300 + 3599, 0, 59, 9}, {kHudSplitTime, 3660 + 59, 1, 1, 9},
                        {kHudSplitTime, 7 * 3600 + 30, 7, 0, 5}};
  for (const Case& k : cases) {
    // The tenths come back in eax as well as in their global.
    EXPECT_EQ(static_cast<int32_t>(reg_call(k.routine, static_cast<uint32_t>(k.t))), k.tenths);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kHudSplitMinutes)), k.minutes) << k.t;
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kHudSplitSeconds)), k.seconds) << k.t;
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kHudSplitTenths)), k.tenths) << k.t;
  }
}

TEST_F(HudReadoutTest, RaceTimeDrawsOnlyTheChangedPartsAfterTheLightsAndAnswersANewBest) {
  // At clock 389 the readout stays silent, and at 400 it draws, whatever time is passed in.
  guest_w32(kRaceClock, 389);
  reg_call(kHudDrawRaceTime, 5000, 300, 10, 20, {6});
  EXPECT_TRUE(take().empty());
  guest_w32(kRaceClock, 400);
  // With step 20 and a gap of 6, the minutes start at 300, the seconds at 300 + 2 x 20 + 6 = 346
  // and the tenths at 392.
  reg_call(kHudDrawRaceTime, 250, 300, 10, 20, {6});
  EXPECT_EQ(take(), join({digits("r", {0, 0}, 300, 10, 20), digits("r", {0, 0}, 346, 10, 20), digits("r", {0}, 392, 10, 20)}));
  // This is 1:01.0 once the countdown is off. The tenths were already 0, so only the minutes and
  // seconds are drawn again.
  reg_call(kHudDrawRaceTime, 3660 + 300, 300, 10, 20, {6});
  EXPECT_EQ(take(), join({digits("r", {0, 1}, 300, 10, 20), digits("r", {0, 1}, 346, 10, 20)}));
  // Twelve more ticks are two tenths, so a single digit changes.
  reg_call(kHudDrawRaceTime, 3660 + 300 + 12, 300, 10, 20, {6});
  EXPECT_EQ(take(), digits("r", {2}, 392, 10, 20));
  EXPECT_TRUE(strip->calls.empty());
  // The time is the same as in the previous call, which shows that the new-best request is handled
  // even when no digit needs drawing: the strip is drawn once, the request is cleared and the
  // strip is marked as shown.
  guest_w32(rstate(kRsNewBestLap), 1);
  guest_w32(kHudStatusStripShown, 0);
  reg_call(kHudDrawRaceTime, 3660 + 300 + 12, 300, 10, 20, {6});
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(strip->calls.size(), 1u);
  EXPECT_EQ(guest_r32(rstate(kRsNewBestLap)), 0u);
  EXPECT_EQ(guest_r32(kHudStatusStripShown), 1u);
}

TEST_F(HudReadoutTest, ThePlainTimeDrawsEveryPartFromTheClockDigits) {
  // The second pass expects the same pictures, since this form remembers nothing between calls.
  // 7842 less the 300 of the countdown is 2 minutes, 5 seconds and 42 ticks, which is 7 tenths.
  for (int pass = 0; pass < 2; ++pass) {
    reg_call(kHudDrawTime, 2 * 3600 + 5 * 60 + 42 + 300, 50, 5, 10, {3});
    EXPECT_EQ(take(), join({digits("c", {0, 2}, 50, 5, 10), digits("c", {0, 5}, 73, 5, 10), digits("c", {7}, 96, 5, 10)}));
  }
}

TEST_F(HudReadoutTest, TestTimesAndTheTestPageInBothLayouts) {
  // 1201 ticks is just over 20 seconds, yet it shows as 0.0. No countdown is taken off test times:
  // 95 ticks below reads 1.5.
  reg_call(kHudDrawTestTime, 1201, 37, 6, 19);
  EXPECT_EQ(take(), join({digits("r", {14, 0}, 37, 6, 19), digits("r", {0}, 83, 6, 19)}));
  reg_call(kHudDrawTestTime, 95, 37, 6, 19);
  EXPECT_EQ(take(), join({digits("r", {14, 1}, 37, 6, 19), digits("r", {5}, 83, 6, 19)}));
  guest_w32(kRaceHighResolution, 0);
  // In the low-resolution layout the place and step come from the stack, so the zeros in the
  // registers have no effect on where the digits land.
  reg_call(kHudDrawTestTime, 95, 0, 0, 0, {20, 1, 8});
  EXPECT_EQ(take(), join({digits("r", {14, 1}, 20, 1, 8), digits("r", {5}, 38, 1, 8)}));

  guest_w32(kRaceHighResolution, 1);
  // 700 ticks are 11 seconds and 40 ticks, shown as 11.6. The two values after it are plain
  // numbers in three places with leading zeros blanked.
  guest_w32(kHudTestTime100, 700);
  guest_w32(kHudTestEndSpeed, 61);
  guest_w32(kHudTestBrake80, 123);
  reg_call(kHudDrawTestReadouts);
  EXPECT_EQ(take(), join({digits("r", {1, 1}, 141, 6, 19), digits("r", {6}, 187, 6, 19),
                          digits("r", {14, 6, 1}, 335, 6, 19), digits("r", {1, 2, 3}, 460, 6, 19)}));
  reg_call(kHudDrawTestReadouts);
  EXPECT_TRUE(take().empty());
}

TEST_F(HudReadoutTest, StartLightsCountDownWithTheirSoundsOnceThenGo) {
  // Halfwords that let the light sounds play. With all six set, the steps below play six sounds in
  // total, and repeating the last step adds none.
  const uint32_t flags[] = {0x513E7E, 0x513E7C, 0x513E82, 0x513E7A, 0x513E80, 0x513E78};
  for (uint32_t f : flags) guest_w16(f, 1);
  // The strip's fill colour is read from here, as the 0x42 in the recorded fill shows.
  guest_w32(kFeRaceColours + 36, 0x42);
  guest_w32(kHudStripClearRequest, 1);
  // At 120 three lights have changed and two have not, so three sounds are due in one call. The
  // hold ends at 130, ten ticks after this clock.
  guest_w32(kRaceClock, 120);
  reg_call(kHudDrawStartLights);
  EXPECT_EQ(take(), (std::vector<Drawn>{{"light1", 0, 1}, {"light1", 130, 1}, {"light1", 260, 1}, {"light2", 390, 1},
                                        {"light2", 520, 1}}));
  ASSERT_EQ(fill->calls.size(), 1u);
  EXPECT_EQ(fill->calls[0].stack, (std::vector<uint32_t>{0, 0, 640, 32, 0x42}));
  EXPECT_EQ(guest_r32(kHudStripClearRequest), 0u);
  ASSERT_EQ(sound->calls.size(), 3u);
  for (const FakeCall& call : sound->calls) EXPECT_EQ(call.regs.eax, 0u);
  EXPECT_EQ(guest_r32(kHudStripHoldUntil), 130u);
  guest_w32(kRaceClock, 240);
  reg_call(kHudDrawStartLights);
  // Discards the pictures, since only the sounds matter at this step.
  take();
  ASSERT_EQ(sound->calls.size(), 5u);
  EXPECT_EQ(sound->calls[3].regs.eax, 1u);
  EXPECT_EQ(sound->calls[4].regs.eax, 1u);
  // The low-resolution layout puts the lights 65 apart at y 0, where the high one has them 130
  // apart at y 1.
  guest_w32(kRaceHighResolution, 0);
  guest_w32(kRaceClock, 300);
  reg_call(kHudDrawStartLights);
  EXPECT_EQ(take(), (std::vector<Drawn>{{"light4", 0, 0}, {"light4", 65, 0}, {"light4", 130, 0}, {"light4", 195, 0},
                                        {"light4", 260, 0}}));
  ASSERT_EQ(sound->calls.size(), 6u);
  EXPECT_EQ(sound->calls[5].regs.eax, 2u);
  reg_call(kHudDrawStartLights);
  EXPECT_EQ(sound->calls.size(), 6u);
  // The clear request was used up by the first call, so later calls do not fill the strip again.
  EXPECT_EQ(fill->calls.size(), 1u);
}

// Entry 10 is this set's blank place. 1755447 is 60 mph or 96 km/h with the fraction cut, and a
// negative velocity shows its size without a sign. With a player count of 0 the same car is
// treated as a computer car, whose speed comes from a different field.
TEST_F(HudReadoutTest, SpeedShowsWholeMphOrKmhWithBlankLeadingPlacesEachCached) {
  struct Case {
    bool player;
    uint16_t kmh;
    int32_t speed;
    std::initializer_list<int> entries;
  };
  const Case cases[] = {{true, 0, 1755447, {10, 6, 0}},  {true, 1, 1755447, {10, 9, 6}}, {true, 0, -1755447, {10, 6, 0}},
                        {false, 0, 4000000, {1, 3, 6}}, {true, 0, 0, {10, 10, 0}}};
  for (const Case& k : cases) {
    // Forgets the places drawn for the previous case; otherwise digits that two cases share would
    // be missing from the output.
    reg_call(kHudReset);
    guest_w32(kPlayerCount, k.player ? 1 : 0);
    guest_w16(kSpeedUnitKmh, k.kmh);
    guest_w32(kReadoutCar + (k.player ? car::kForwardVelocity : car::kRoadSpeed), static_cast<uint32_t>(k.speed));
    reg_call(kHudDrawSpeed, kReadoutCar, 400, 30, 14);
    EXPECT_EQ(take(), digits("s", k.entries, 400, 30, 14)) << k.speed;
    reg_call(kHudDrawSpeed, kReadoutCar, 400, 30, 14);
    EXPECT_TRUE(take().empty());
  }
  // One place changes: only it is drawn.
  guest_w32(kPlayerCount, 1);
  guest_w16(kSpeedUnitKmh, 0);
  guest_w32(kReadoutCar + car::kForwardVelocity, 1755447);
  reg_call(kHudDrawSpeed, kReadoutCar, 400, 30, 14);
  take();
  // Adding 30000 is enough to go from 60 to 61 mph, so only the last place changes, at 400 + 2 x
  // 14 = 428.
  guest_w32(kReadoutCar + car::kForwardVelocity, 1755447 + 30000);
  reg_call(kHudDrawSpeed, kReadoutCar, 400, 30, 14);
  EXPECT_EQ(take(), (std::vector<Drawn>{{"s1", 428, 30}}));
}

// A player's gear g from 0 up uses entry g + 1, while -1 and -2 have entries 11 and 10. A computer
// car's entry is one more than the number of thresholds its speed exceeds; a speed equal to a
// threshold does not exceed it, so 100 gives r1 and 101 gives r2.
TEST_F(HudReadoutTest, GearOfAPlayersCarOrFromAComputerCarsSpeed) {
  struct Case {
    bool player;
    int32_t gear_or_speed;
    const char* entry;
  };
  const int32_t thresholds[] = {100, 200, 300, 400, 500, 600};
  for (uint32_t k = 0; k < 6; ++k) guest_w32(kReadoutCar + car::kGearSpeeds + 4 * k, thresholds[k]);
  const Case cases[] = {{true, -1, "r11"}, {true, 0, "r1"},   {true, -2, "r10"}, {true, 5, "r6"},
                        {false, 100, "r1"}, {false, 101, "r2"}, {false, 600, "r6"}, {false, 601, "r7"}};
  for (const Case& k : cases) {
    reg_call(kHudReset);
    guest_w32(kPlayerCount, k.player ? 1 : 0);
    guest_w32(kReadoutCar + (k.player ? car::kGear : car::kRoadSpeed), static_cast<uint32_t>(k.gear_or_speed));
    reg_call(kHudDrawGear, kReadoutCar, 500, 40);
    EXPECT_EQ(take(), (std::vector<Drawn>{{k.entry, 500, 40}})) << k.gear_or_speed;
    reg_call(kHudDrawGear, kReadoutCar, 500, 40);
    EXPECT_TRUE(take().empty());
  }
}

// Miles have one whole digit, with the tenth at 200 + 10 + 4 = 214; kilometres have two, which
// moves the tenth to 224. For 800 nodes in miles, 800 x 48 / 1600 + 1 = 25, shown as 2.5. One node
// left still shows 0.1, but at the finish itself nothing is added and it reads 0.0.
TEST_F(HudReadoutTest, DistanceToGoInTenthsWithItsLabelOnce) {
  struct Case {
    uint16_t kmh;
    int32_t to_go;  // nodes
    std::vector<Drawn> want;
  };
  // (finish - node) x 48 / 1000 (km) or / 1600 (miles), plus 1, in tenths.
  const Case cases[] = {
      {1, 2542, {{"r1", 200, 8}, {"r0", 210, 8}, {"r3", 224, 8}}},  // d = 123
      {1, 1, {{"r14", 200, 8}, {"r0", 210, 8}, {"r1", 224, 8}}},
      {1, 0, {{"r14", 200, 8}, {"r0", 210, 8}, {"r0", 224, 8}}},
      {0, 800, {{"r2", 200, 8}, {"r5", 214, 8}}},                     // d = 25
      {0, 40000, {{"r9", 200, 8}, {"r1", 214, 8}}},                   // d = 1201: ten miles or more show 9
  };
  guest_w32(rstate(kRsLapNodes), 30000);
  for (const Case& k : cases) {
    reg_call(kHudReset);
    guest_w16(kSpeedUnitKmh, k.kmh);
    guest_w32(rstate(kRsLapNodes), 50000);
    // Places the car so that the finish at 50000 is exactly to_go nodes ahead.
    guest_w32(kReadoutCar + car::kNode, static_cast<uint32_t>(50000 - k.to_go));
    reg_call(kHudDrawDistanceToGo, kReadoutCar, 200, 8, 10, {4});
    std::vector<Drawn> want = {{"distance label", -1, -1}};
    want.insert(want.end(), k.want.begin(), k.want.end());
    EXPECT_EQ(take(), want) << k.to_go;
    // Drawing the distance marks the gap readout for a full redraw; the gap test checks the same
    // effect on the lap readout.
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kHudDrawnGap)), kHudRedraw);
    reg_call(kHudDrawDistanceToGo, kReadoutCar, 200, 8, 10, {4});
    EXPECT_TRUE(take().empty());
  }
}

// A lap below ten is drawn in the second place first, and then the first place is blanked. The
// total has no blank place: it starts at 150 and takes one digit or two. Lap 7 with a setting of 5
// shows as 5.
TEST_F(HudReadoutTest, LapNumberIsCutToTheLapSettingAndShowsTheTotal) {
  struct Case {
    int32_t lap, setting, total;
    std::vector<Drawn> want;
  };
  const Case cases[] = {
      {3, 5, 5, {{"r3", 112, 9}, {"r14", 100, 9}, {"r5", 150, 9}}},
      {7, 5, 5, {{"r5", 112, 9}, {"r14", 100, 9}, {"r5", 150, 9}}},
      {12, 20, 20, {{"r1", 100, 9}, {"r2", 112, 9}, {"r2", 150, 9}, {"r0", 162, 9}}},
  };
  for (const Case& k : cases) {
    reg_call(kHudReset);
    guest_w32(kReadoutCar + car::kLap, static_cast<uint32_t>(k.lap));
    guest_w32(rc(kRcLaps), static_cast<uint32_t>(k.setting));
    guest_w32(rstate(kRsLapTotal), static_cast<uint32_t>(k.total));
    reg_call(kHudDrawLap, kReadoutCar, 100, 9, 12, {150, 9});
    std::vector<Drawn> want = {{"lap label", -1, -1}};
    want.insert(want.end(), k.want.begin(), k.want.end());
    EXPECT_EQ(take(), want) << k.lap;
    reg_call(kHudDrawLap, kReadoutCar, 100, 9, 12, {150, 9});
    EXPECT_TRUE(take().empty());
  }
}

TEST_F(HudReadoutTest, GapRedrawsItsSignWhenItChangesSide) {
  // 120 ticks is 0:02.0, with one minute digit at 300, seconds at 314 and tenths at 338. On this
  // first draw the label comes first and the r13 sign is drawn twice.
  guest_w32(kSplitDifference, 120);
  reg_call(kHudDrawGap, 300, 12, 10, 4);
  EXPECT_EQ(take(), join({{{"gap label", -1, -1}, {"r13", -1, -1}, {"r13", -1, -1}}, digits("r", {0}, 300, 12, 10),
                          digits("r", {0, 2}, 314, 12, 10), digits("r", {0}, 338, 12, 10)}));
  EXPECT_EQ(static_cast<int32_t>(guest_r32(kHudDrawnLap)), kHudRedraw);
  // The sign changes to r12 and the size, 90 ticks, reads 0:01.5. The minute digit is drawn again
  // although it is still 0, because a change of side redraws the whole number.
  guest_w32(kSplitDifference, static_cast<uint32_t>(-90));
  reg_call(kHudDrawGap, 300, 12, 10, 4);
  EXPECT_EQ(take(), join({{{"r12", -1, -1}}, digits("r", {0}, 300, 12, 10), digits("r", {0, 1}, 314, 12, 10),
                          digits("r", {5}, 338, 12, 10)}));
  reg_call(kHudDrawGap, 300, 12, 10, 4);
  EXPECT_TRUE(take().empty());
}

TEST_F(HudReadoutTest, PositionByFinishTimeGapOrRaceOrder) {
  struct Case {
    uint32_t stage, race_type;
    int32_t gap;
    int32_t want;
  };
  guest_w32(rc(kRcRacingCars), 4);
  guest_w32(kCarsInRace, 4);
  // Car 1's zero means no finish time. Counting it as faster than car 0's 900 would put car 0
  // third instead of second.
  const int32_t finish_times[] = {900, 0, 800, 1000};
  for (uint32_t k = 0; k < 4; ++k) guest_w32(car_timing(k) + kCtRaceTime, static_cast<uint32_t>(finish_times[k]));
  // Race order, the leader last: car 2, 0, 3, 1.
  const uint32_t order[] = {1, 3, 0, 2};
  for (uint32_t k = 0; k < 4; ++k) guest_w32(rstate(kRsPositionOrder) + 4 * k, order[k]);
  const Case cases[] = {
      {2, 2, 0, 2},   // finished: one non-zero faster time (800)
      {0, 0, 0, 2},   // time trial behind on the gap
      {0, 0, 5, 1},
      {0, 1, 0, 1},   // two players: car 0 later in the order (k 2) than the other, car 1 (k 0)
      {0, 2, 0, 2},   // count - k of car 0 = 4 - 2
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.stage << " " << k.race_type);
    reg_call(kHudReset);
    stage->eax = k.stage;
    guest_w32(rc(kRcRaceType), k.race_type);
    guest_w32(kSplitDifference, static_cast<uint32_t>(k.gap));
    // No car is passed in; the stage check below shows that the routine uses the first car in the
    // car table.
    reg_call(kHudDrawPosition, 600, 2, 10);
    const int32_t want = k.want;
    EXPECT_EQ(take(), (std::vector<Drawn>{{"r" + std::to_string(want), 600, 2}}));
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kHudPosition)), want);
    EXPECT_EQ(stage->calls.back().regs.eax, kReadoutCar);
    // The race order is written out only for a race with other cars that is still running;
    // finished and time trial cases skip these checks.
    if (k.race_type != 0 && k.stage != 2) {
      for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(guest_r8(kHudCarPositionBytes + order[j]), 4 - j);
      // In the two-player case the byte for car 0 holds 2, its place among all four cars, while
      // this field holds 1, its place against the other player alone. Car 2, the leader, keeps 1
      // in both.
      EXPECT_EQ(static_cast<int32_t>(guest_r32(car_timing(0) + kCtPosition)), want);
      EXPECT_EQ(guest_r32(car_timing(2) + kCtPosition), 1u);
    }
    reg_call(kHudDrawPosition, 600, 2, 10);
    EXPECT_TRUE(take().empty());
  }
}

}  // namespace
