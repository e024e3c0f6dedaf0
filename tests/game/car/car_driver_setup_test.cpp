// The computer drivers' set-up at race start: profile rows and letters, the profile pointers,
// the lane width table, globals and parameter defaults, grid places, and the parameter file.
#include <cstdint>
#include <string>
#include <vector>

#include "game/flow/flow_text.h"
#include "game/lib/crt/crt_text.h"
#include "tests/game/car/car_driver_fixture.h"
#include "tests/kit/contracts/race_replay_contracts.h"
#include "tests/kit/contracts/flow_text_contracts.h"
#include "tests/kit/contracts/race_contracts.h"

namespace {

// Checks how the computer drivers are prepared at race start and how the two traffic zones follow
// the leading cars. Race type, flags and car models choose a row of this letter table, the grid
// slot chooses a letter in it, and the letter chooses a profile record of 141 bytes. The same
// set-up call also fills the lane widths, globals and parameter defaults, which a parameter file
// may then overwrite field by field. Later tests cover the grid places, the word reader and the
// zones, which are compared with a reference written out here. Fixtures seed guest memory first,
// since the routines read their whole input from it.
constexpr uint32_t kSetupLetters[8][8] = {
    {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, {'H', 'G', 'F', 'E', 'D', 'C', 'B', 'A'},
    {'B', 'B', 'C', 'C', 'D', 'D', 'E', 'E'}, {'A', 'C', 'E', 'G', 'B', 'D', 'F', 'H'},
    {'D', 'A', 'D', 'A', 'D', 'A', 'D', 'A'}, {'F', 'E', 'D', 'C', 'B', 'A', 'H', 'G'},
    {'C', 'H', 'B', 'G', 'A', 'F', 'E', 'D'}, {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'},
};

// Gives the set-up tests nine cars of model 0, the letter rows, a first race segment and track 1.
// Sorting and highlight scoring are replaced by contract fakes, so a test controls the race order
// itself.
class DriverSetupTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // Seven letter rows lie before the profile table; row 7 is never read for opponents.
    for (uint32_t r = 0; r < 7; ++r)
      for (uint32_t col = 0; col < 8; ++col) guest_w8(kAiProfileLetters + 8 * r + col, static_cast<uint8_t>(kSetupLetters[r][col]));
    sort_ = &contract_fake(kRaceSortCarOrderContract, race_sort_car_order_answer);
    contract_fake(kReplayAddHighlightScoreContract, replay_add_highlight_score_answer);
    // The order runs from last place to first: entry 0 holds car 8 and entry 8 holds car 0.
    for (uint32_t e = 0; e < 9; ++e) guest_w32(rstate(kRsPositionOrder) + 4 * e, 8 - e);  // car 0 leads
    for (uint32_t i = 0; i < 9; ++i) {
      const uint32_t carp = make_car(i);
      guest_w32(carp + car::kCarModel, 0);
    }
    guest_w32(rc(kRcSegment), 0);
    guest_w32(kRaceTrack, 1);
  }
  FakeRoutine* sort_ = nullptr;
};

// The profile row by the rules: race type, race flags bit 2, car models.
struct SetupRowCase {
  int32_t type;
  uint8_t flags;
  uint32_t model2, model3, model0;
  // The row returned when no rule matches. Just its low byte counts, so 0x102 gives row 2.
  uint32_t fallback;
  uint32_t row;
};

TEST_F(DriverSetupTest, ProfileRowFollowsTheRulesOfTheRaceType) {
  // Type 1 looks at flag bit 2 alone: 0x04 gives row 6, and 0xFB, with the other bits set, gives
  // row 5. Type 2 gives row 4 when cars 2 and 3 share a model and row 3 otherwise. Type 3 goes by
  // car 0's model, and models above 3 use the fallback.
  const SetupRowCase cases[] = {
      {0, 0, 0, 0, 0, 9, 7},      {1, 0x04, 0, 0, 0, 9, 6},   {1, 0x00, 0, 0, 0, 9, 5},
      {1, 0xFB, 0, 0, 0, 9, 5},   {2, 0, 3, 3, 0, 9, 4},      {2, 0, 3, 4, 0, 9, 3},
      {3, 0, 0, 0, 0, 9, 2},      {3, 0, 0, 0, 1, 9, 0},      {3, 0, 0, 0, 2, 9, 1},
      {3, 0, 0, 0, 3, 9, 1},      {3, 0, 0, 0, 8, 5, 5},      {3, 0, 0, 0, 0xFFFFFFFF, 6, 6},
      {4, 0, 0, 0, 0, 3, 3},      {-1, 0, 0, 0, 0, 0x102, 2},
  };
  for (const SetupRowCase& k : cases) {
    guest_w32(kRaceType, x86_u32(k.type));
    guest_w8(kRaceFlags, k.flags);
    guest_w32(drv_car(2) + car::kCarModel, k.model2);
    guest_w32(drv_car(3) + car::kCarModel, k.model3);
    guest_w32(drv_car(0) + car::kCarModel, k.model0);
    EXPECT_EQ(reg_call(kAiChooseProfileRow, k.fallback), k.row) << "type " << k.type << " model " << k.model0;
  }
}

// A race's opponents get the letters of their row by grid slot, and the profile addresses.
struct SetupProfileCase {
  int32_t humans, racing, type;
  uint32_t model0;
  std::vector<int32_t> slots;  // grid slot by car
  uint32_t row;
};

TEST_F(DriverSetupTest, OpponentsTakeTheProfileOfTheirGridSlotsLetter) {
  // In the second case car 1 has grid slot 7, and row 2 holds 'E' there. That is profile 4, whose
  // record starts 564 bytes into the table. The last case has row 7 but no opponents, so the row
  // that was not written to memory is not needed.
  const SetupProfileCase cases[] = {
      {1, 8, 3, 1, {0, 1, 2, 3, 4, 5, 6, 7}, 0},
      {1, 8, 3, 0, {3, 7, 6, 5, 4, 0, 1, 2}, 2},
      {2, 8, 1, 0, {0, 1, 2, 3, 4, 5, 6, 7}, 5},
      {1, 2, 2, 0, {1, 0, 2, 3, 4, 5, 6, 7}, 4},
      {1, 1, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}, 7},
  };
  for (const SetupProfileCase& k : cases) {
    SCOPED_TRACE("racing " + std::to_string(k.racing) + " row " + std::to_string(k.row));
    guest_w32(kPlayerCount, x86_u32(k.humans));
    guest_w32(kRacingCars, x86_u32(k.racing));
    guest_w32(kRaceType, x86_u32(k.type));
    guest_w8(kRaceFlags, 0);
    guest_w32(drv_car(0) + car::kCarModel, k.model0);
    // 0xDEAD and 99 are markers. Cars that are not opponents must have their pointer cleared to 0
    // while their stored profile index stays at 99.
    for (uint32_t i = 0; i < 9; ++i) guest_w32(kAiCarProfiles + 4 * i, 0xDEAD);
    for (uint32_t i = 0; i < 8; ++i) guest_w32(rc(kRcRanks) + 4 * i, x86_u32(k.slots[i]));
    for (uint32_t i = 0; i < 9; ++i) guest_w32(rc(kRcProfiles) + 4 * i, 99);
    reg_call(kAiSetupCars, 0);
    EXPECT_EQ(guest_r32(kAiCurrentProfileTable), kAiProfileTable);
    for (int32_t i = 0; i < 9; ++i) {
      const uint32_t slot = kAiCarProfiles + 4 * static_cast<uint32_t>(i);
      // Opponents are the cars from the human count up to the racing count. Humans lie below that
      // range and cars that do not race lie above it.
      if (i >= k.humans && i < k.racing) {
        const int32_t letter = static_cast<int32_t>(kSetupLetters[k.row][k.slots[static_cast<size_t>(i)]]) - 'A';
        EXPECT_EQ(guest_rs32(rc(kRcProfiles) + 4 * static_cast<uint32_t>(i)), letter) << "car " << i;
        EXPECT_EQ(guest_r32(slot), kAiProfileTable + 141 * static_cast<uint32_t>(letter)) << "car " << i;
      } else {
        EXPECT_EQ(guest_r32(slot), 0u) << "car " << i;
        EXPECT_EQ(guest_rs32(rc(kRcProfiles) + 4 * static_cast<uint32_t>(i)), 99) << "car " << i;
      }
    }
    // One set-up sorts the cars exactly once. The record is cleared so that the next case counts
    // from zero.
    EXPECT_EQ(sort_->calls.size(), 1u);
    sort_->calls.clear();
  }
}

TEST_F(DriverSetupTest, LaterSegmentsKeepTheirProfilesAndDamagedIndicesTakeTheFirst) {
  guest_w32(kRacingCars, 8);
  guest_w32(kRaceType, 3);
  // With a segment other than 0 the stored indices are used again instead of being chosen from the
  // letter rows.
  guest_w32(rc(kRcSegment), 2);
  const int32_t kept[9] = {0, 4, 25, 26, -1, 1000000, 7, 0, 3};
  for (uint32_t i = 0; i < 9; ++i) guest_w32(rc(kRcProfiles) + 4 * i, x86_u32(kept[i]));
  reg_call(kAiSetupCars, 0);
  for (uint32_t i = 1; i < 8; ++i) {
    EXPECT_EQ(guest_rs32(rc(kRcProfiles) + 4 * i), kept[i]) << "car " << i;
    // Valid indices are 0 to 25. With 26, -1 or 1000000 the pointer goes to profile 0, but the
    // stored index is left as it was.
    const int32_t used = kept[i] >= 0 && kept[i] < 26 ? kept[i] : 0;
    EXPECT_EQ(guest_r32(kAiCarProfiles + 4 * i), kAiProfileTable + 141 * static_cast<uint32_t>(used)) << "car " << i;
  }
}

TEST_F(DriverSetupTest, LaneWidthsGlobalsAndDefaultParameters) {
  // The table is 4 rows of 40 words of 2 bytes, 320 bytes in all. Filling it first means that an
  // entry the set-up skipped would show up as 0x7777.
  for (uint32_t a = kLaneWidthTable; a < kLaneWidthTable + 320; a += 2) guest_w16(a, 0x7777);
  for (uint32_t a = kAiParams; a < kAiParams + kAiParamsBytes; a += 4) guest_w32(a, 0x5A5A5A5A);
  guest_w32(rc(kRcOpenRoadSix), 6);
  // These globals start at 77 because most of them must end at 0, and memory that was already 0
  // would hide a missing reset.
  for (uint32_t a : {kAiTrafficAgainst, kAiPursuitsReached, kAiLeadingHumanIndex, kAiReserveCount, kAiPursuitEngaged,
                     kAiPlanningSuspended, kAiLastPoliceScanNode})
    guest_w32(a, 77);
  guest_w32(kRaceType, 2);
  reg_call(kAiSetupCars, 0);
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t j = 0; j < 40; ++j)
      EXPECT_EQ(guest_rs16(kLaneWidthTable + 2 * (40 * r + j)), ref_lane_entry(r, j)) << r << "," << j;
  // Fixed values that do not rely on the reference function: 85 is 256 / 3 rounded down, and 9984
  // is 39 * 256.
  EXPECT_EQ(guest_rs16(kLaneWidthTable + 2 * (40 * 3 + 1)), 85);
  EXPECT_EQ(guest_rs16(kLaneWidthTable + 2 * (40 * 1 + 39)), 9984);
  struct Word {
    uint32_t address;
    uint32_t value;
  };
  for (const Word& w : {Word{kAiTrafficAgainst, 0}, Word{kAiTrafficWith, 6}, Word{kAiPursuitsReached, 0},
                        Word{kAiOpponentSlowdown, 0x5999}, Word{kAiLeadingHumanIndex, 0}, Word{kAiReserveCount, 0},
                        Word{kAiLaneChangeCap, 1}, Word{kAiLeadingHumanCar, drv_car(0)}, Word{kAiPursuitEngaged, 0},
                        Word{kAiPlanningSuspended, 0}, Word{kAiLastPoliceScanNode, 0}})
    EXPECT_EQ(guest_r32(w.address), w.value) << std::hex << w.address;
  // The defaults as the table of parameters gives them.
  const uint32_t scalars[] = {20, 0x48000, 12, 0, 20, 0x2B0000, 0x140000, 400, 2, 60, 60, 4, 500, 4,
                              0x10000, 0xE666, 0xB333, 0xCCCC, 0x29AA68, 0, 0, 0, 0};
  // The 23 words fill bytes 0 to 91, so the first ladder starts at offset 92.
  for (uint32_t i = 0; i < 23; ++i) EXPECT_EQ(guest_r32(kAiParams + 4 * i), scalars[i]) << "field +" << 4 * i;
  const uint32_t ladders[4][21] = {
      {0x20000, 0x20000, 0x20000, 0x20000, 0x1CCCC, 0x1CCCC, 0x19999, 0x16666, 0x13333, 0x11999, 0x10000,
       0xF851, 0xEB85, 0xE666, 0xD999, 0xCCCC, 0xC000, 0xB333, 0xA666, 0xA666, 0x9999},
      {0x20000, 0x20000, 0x20000, 0x20000, 0x1CCCC, 0x16666, 0x14CCC, 0x13333, 0x11999, 0x10000, 0x10000,
       0x10000, 0xF333, 0xE666, 0xD999, 0xCCCC, 0xC000, 0xC000, 0xB333, 0xB333, 0x9999},
      {0x90000, 0x30000, 0x20000, 0x20000, 0x18000, 0x18000, 0x18000, 0x18000, 0x13333, 0x10000, 0x10000,
       0xCCCC, 0xCCCC, 0x10000, 0x20000, 0x60000, 0x90000, 0x90000, 0x90000, 0x90000, 0x90000},
      {0x90000, 0x30000, 0x20000, 0x20000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000,
       0x10000, 0x50000, 0x90000, 0x90000, 0x90000, 0x90000, 0x90000, 0x90000, 0x90000, 0x90000},
  };
  // A ladder is 21 words, or 84 bytes, so the four lie end to end from 92 to 427.
  const uint32_t starts[4] = {92, 176, 260, 344};
  for (uint32_t l = 0; l < 4; ++l)
    for (uint32_t k = 0; k < 21; ++k) EXPECT_EQ(guest_r32(kAiParams + starts[l] + 4 * k), ladders[l][k]) << l << "," << k;
  // The traffic slots and the zones were set up from car 0.
  EXPECT_EQ(guest_r32(drv_car(1) + car::kZoneSlot), 1u);
  EXPECT_EQ(guest_r32(drv_car(5) + car::kZoneSlot), 0u);
}

TEST_F(DriverSetupTest, TrafficIsOffInTimeTrialsAndHeadToHeadCircuits) {
  struct Case {
    int32_t type;
    uint32_t circuit;
    uint32_t traffic;
  };
  // Type 0 has no traffic whatever the circuit flag says. Type 1 loses it only on a circuit, and
  // types 2 and 3 keep the default of 4.
  for (const Case& k : {Case{0, 0, 0}, Case{0, 1, 0}, Case{1, 1, 0}, Case{1, 0, 4}, Case{2, 1, 4}, Case{3, 0, 4}}) {
    guest_w32(kRaceType, x86_u32(k.type));
    guest_w32(kTsCircuit, k.circuit);
    reg_call(kAiSetupCars, 0);
    EXPECT_EQ(guest_r32(kAiParams + ai_params::kTrafficOnRoad), k.traffic) << "type " << k.type << " circuit " << k.circuit;
  }
}

TEST_F(DriverSetupTest, HumanPlayersTakeTheirGridPlaces) {
  // Grid slots 0..7 in an 8-car race: nodes 32, 30, .., 18, half a lane left and right in turn.
  const int32_t w = 0x30000;
  guest_w32(kRacingCars, 8);
  for (int32_t g = 0; g < 8; ++g) {
    // The second word of the ranks is car 1's grid slot, and car 1 is the car placed throughout
    // this test.
    guest_w32(rc(kRcRanks) + 4, x86_u32(g));
    const uint32_t carp = drv_car(1);
    // A leftover offset within the node would put the car off its grid line, so placing it must
    // reset this to 0.
    guest_w32(carp + car::kWithinNode, 5);
    const uint32_t z = reg_call(kAiPlaceCarOnGrid, carp);
    EXPECT_EQ(r32(carp, car::kNode), 32 - 2 * g);
    EXPECT_EQ(r32(carp, car::kPosition), g % 2 == 0 ? -w / 2 : w / 2) << g;
    // The routine also returns the z it stored: the node number times the node spacing.
    EXPECT_EQ(z, x86_u32(kDrvNodeSpacing * (32 - 2 * g)));
    EXPECT_EQ(guest_r32(carp + car::kPosition + 8), z);
    EXPECT_EQ(r32(carp, car::kWithinNode), 0);
  }
  // Two racing cars: slots 0 and 1 share node 32; damaged slots count as the nearest one.
  guest_w32(kRacingCars, 2);
  struct Case {
    int32_t slot;
    int32_t node;
    int32_t x;
  };
  // With two racing cars a pair of slots shares a node and the pairs stand 4 nodes apart, so slot
  // 2 is at 28. Slot 90 counts as 7, which gives 32 - 3 * 4 = 20 on the right, and -5 counts as 0.
  for (const Case& k : {Case{0, 32, -w / 2}, Case{1, 32, w / 2}, Case{2, 28, -w / 2}, Case{-5, 32, -w / 2}, Case{90, 20, w / 2}}) {
    guest_w32(rc(kRcRanks) + 4, x86_u32(k.slot));
    reg_call(kAiPlaceCarOnGrid, drv_car(1));
    EXPECT_EQ(r32(drv_car(1), car::kNode), k.node) << k.slot;
    EXPECT_EQ(r32(drv_car(1), car::kPosition), k.x) << k.slot;
  }
  // Tracks above 2 add the node's x and take its heading; a 2 + 1 lane road moves the even slots
  // a lane further left.
  guest_w32(kRaceTrack, 3);
  guest_w32(drv_node(32) + 8, 0x123456);
  guest_w16(drv_node(32) + 24, 0x1234);
  // The lane byte is set on node 20 although the car is placed at node 32, so a change to where
  // the lanes are read has to change this line too.
  guest_w8(drv_node(20) + 4, 0x21);
  guest_w32(rc(kRcRanks) + 4, 0);
  reg_call(kAiPlaceCarOnGrid, drv_car(1));
  // Half a lane and a whole lane come off the node's x: 0x123456 - 0x18000 - 0x30000 = 0xDB456.
  // Slot 1, checked further down, gets no extra lane and stands at 0x13B456.
  EXPECT_EQ(r32(drv_car(1), car::kPosition), -w / 2 + 0x123456 - w);
  // The node's 16-bit heading is scaled up by 1024 for the car's angle, so 0x1234 becomes
  // 0x48D000.
  EXPECT_EQ(guest_r32(drv_car(1) + car::kAngles + 4), 0x1234u << 10);
  guest_w32(rc(kRcRanks) + 4, 1);
  reg_call(kAiPlaceCarOnGrid, drv_car(1));
  EXPECT_EQ(r32(drv_car(1), car::kPosition), w / 2 + 0x123456);
}

// The parameter file: lines from a script through the text readers.
class DriverSetupParamsTest : public DriverSetupTest {
 protected:
  void SetUp() override {
    DriverSetupTest::SetUp();
    install_routines(flow_routines, flow_routine_count);
    install_routines(crt_text_routines, crt_text_routine_count);
    uint32_t p = 1;
    // The divisors are the powers of ten from 1 to 1000000000, which the number reader needs to
    // turn digits after the point into a fraction.
    for (uint32_t d = 0; d < 10; ++d, p *= 10) guest_w32(kCfgFractionDivisors + 4 * d, p);
    guest_string_write(0x3B00000, "params.txt");
    open_ = &contract_fake_eax(kCfgOpenDataFileContract, 0x777);
    // The script's lines are the lines the reader gives after the comments it skips.
    contract_fake(kCfgReadDataLineContract, [this](GuestCpuState& c) {
      // Each read must pass a limit of 127 and the handle that the open fake returned, so a lost
      // handle fails at once.
      EXPECT_EQ(c.edx, 127u);
      EXPECT_EQ(c.ebx, 0x777u);
      // Past the end of the script the answer carries no line, which is how the loader sees a file
      // that is too short.
      if (next_ >= lines_.size()) {
        cfg_read_data_line_answer(c, nullptr);
        return;
      }
      const std::string line = lines_[next_++] + "\n";
      cfg_read_data_line_answer(c, line.c_str());
    });
    close_ = &contract_fake(kCfgCloseDataFileContract,
                            [](GuestCpuState& c) { cfg_close_data_file_answer(c, true); });
    guest_w32(rc(kRcOpenRoadSix), 6);
  }
  void load() {
    // Defaults are written before each load, so a field the file does not reach has a known value
    // and nothing is carried over from an earlier load.
    cpu.eax = kAiParams;
    call(cpu, kAiSetDefaultParams, kKitEntryAddress);
    next_ = 0;
    reg_call(kLoadAiParameters, 0x3B00000);
  }
  std::vector<std::string> lines_;
  size_t next_ = 0;
  FakeRoutine* open_ = nullptr;
  FakeRoutine* close_ = nullptr;
};

TEST_F(DriverSetupParamsTest, AWholeFileSetsEveryField) {
  // The first line sets none of the checked fields; the second line goes to offset 0. Fractions
  // become 16.16, so 4.25 is 0x44000, while the 2 and 3 after them are multiplied by 60 to give
  // 120 and 180. The 9 is cut to 6, and 150 is stored as 150 * 18204 = 0x29AA68.
  lines_ = {"1", "21", "4.25", "13", "1", "22", "44.5", "19.5", "401", "3", "2", "3", "5", "250", "9",
            "0.5", "0.25", "0.75", "1.5", "150", "0.5", "-0.5", "1.25", "-1.25"};
  // These lines hold two numbers, for the ladders at 92 and 260. Leading blanks and the trailing
  // word must be ignored, and "-0.25" must keep its sign although its whole part is 0.
  for (int k = 0; k < 21; ++k) lines_.push_back(" \t" + std::to_string(k) + ".5 \t-" + std::to_string(k) + ".25  rest");
  // The second block of 21 lines fills the ladders at 176 and 344, so the file's order is not the
  // order in memory. Whole numbers without a point are still stored as 16.16.
  for (int k = 0; k < 21; ++k) lines_.push_back(std::to_string(k + 1) + " " + std::to_string(30 - k));
  load();
  ASSERT_EQ(open_->calls.size(), 1u);
  EXPECT_EQ(open_->calls[0].regs.eax, 0x3B00000u);
  EXPECT_EQ(open_->calls[0].regs.edx, kAiParamsOpenMode);
  const uint32_t scalars[] = {21, 0x44000, 13, 1, 22, 0x2C8000, 0x138000, 401, 3, 120, 180, 5, 250, 6,
                              0x8000, 0x4000, 0xC000, 0x18000, 0x29AA68, 0x8000, 0xFFFF8000, 0x14000, 0xFFFEC000};
  for (uint32_t i = 0; i < 23; ++i) EXPECT_EQ(guest_r32(kAiParams + 4 * i), scalars[i]) << "field +" << 4 * i;
  for (uint32_t k = 0; k < 21; ++k) {
    EXPECT_EQ(guest_rs32(kAiParams + 92 + 4 * k), static_cast<int32_t>(k * 0x10000 + 0x8000)) << k;
    EXPECT_EQ(guest_rs32(kAiParams + 260 + 4 * k), -static_cast<int32_t>(k * 0x10000 + 0x4000)) << k;
    EXPECT_EQ(guest_rs32(kAiParams + 176 + 4 * k), static_cast<int32_t>((k + 1) << 16)) << k;
    EXPECT_EQ(guest_rs32(kAiParams + 344 + 4 * k), static_cast<int32_t>((30 - k) << 16)) << k;
  }
  ASSERT_EQ(close_->calls.size(), 1u);
  EXPECT_EQ(close_->calls[0].regs.eax, 0x777u);
}

TEST_F(DriverSetupParamsTest, TheTrafficCountIsHeldToTheRacesTraffic) {
  struct Case {
    const char* line;
    uint32_t stored;
  };
  for (const Case& k : {Case{"9", 6}, Case{"-3", 0}, Case{"6", 6}, Case{"2", 2}}) {
    // Fourteen filler lines come first because the traffic count is read from the fifteenth. The
    // fixture's race traffic is 6, so 9 is lowered to 6 and -3 is raised to 0.
    lines_ = {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", k.line};
    load();
    EXPECT_EQ(guest_r32(kAiParams + ai_params::kTrafficOnRoad), k.stored) << k.line;
  }
}

TEST_F(DriverSetupParamsTest, AShortOrMissingFileKeepsTheOtherValues) {
  lines_ = {"1", "33", "1.0", "7"};
  load();
  EXPECT_EQ(guest_r32(kAiParams + 0), 33u);
  EXPECT_EQ(guest_r32(kAiParams + 4), 0x10000u);
  EXPECT_EQ(guest_r32(kAiParams + 8), 7u);
  EXPECT_EQ(guest_r32(kAiParams + 12), 0u);      // the default
  EXPECT_EQ(guest_r32(kAiParams + 72), 0x29AA68u);
  // Entry 10 of the first ladder still has its default of 1.0, so running out of lines did not
  // clear the later fields.
  EXPECT_EQ(guest_r32(kAiParams + 92 + 40), 0x10000u);
  // Running out of lines is no reason to leave the file open: it is closed once here too.
  EXPECT_EQ(close_->calls.size(), 1u);
  // A file that cannot be opened: nothing read, nothing closed.
  open_->eax = 0;
  close_->calls.clear();
  lines_ = {"1", "99"};
  load();
  EXPECT_EQ(guest_r32(kAiParams + 0), 20u);
  EXPECT_EQ(next_, 0u);
  EXPECT_TRUE(close_->calls.empty());
}

// The word ends at a space, TAB, LF or a lower-case 'r' of the text as given (0x72, not CR).
TEST_F(DriverSetupTest, LowercaseWordEndsAtABlankALineFeedOrALowerCaseR) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The end is looked for before the letters are lowered, so "RACER" survives whole while "racer"
  // is cut to nothing at its first letter. "Car Two" stops at the 'r' and gives "ca". In
  // "LINE\r\n" the CR is kept, and the line feed ends the word.
  for (const Case& k : {Case{"RACER", "racer"}, Case{"racer", ""}, Case{"Car Two", "ca"}, Case{"TAB\tX", "tab"},
                        Case{"LINE\r\n", "line\r"}, Case{"end\n", "end"}, Case{"mIxEd-09[@]", "mixed-09[@]"},
                        Case{"DOOR stop", "door"}, Case{"Door", "doo"}, Case{"", ""}}) {
    guest_string_write(0x3B10000, k.in);
    reg_call(kAiLowercaseWord, 0x3B10000);
    char out[32] = {};
    guest_string_read(0x3B10000, out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(k.out)) << k.in;
  }
}

}  // namespace

namespace {

// The zones by the rules: owner positions p, ends 43 ahead and 12 behind, an overlap shared out,
// outer ends 11 and 8 further, fields raised to 0 and masked.
struct TrafficZoneRef {
  int32_t pos, end, start, outer_end, outer_start;
};
// Expects the leader's position as p0 and the second car's as p1. It returns both zones as they
// should stand in memory, with index 0 for the leader.
void traffic_zone_reference(int32_t p0, int32_t p1, uint32_t mask, TrafficZoneRef out[2]) {
  int32_t end[2] = {p0 + 43, p1 + 43}, start[2] = {p0 - 12, p1 - 12};
  // The overlap runs from the leader's start to the second car's end. Half of it, rounded down, is
  // added in front of the leader and behind the second car, while the two inner ends stay put. At
  // 100 and 70 the overlap is 113 - 88 = 25, so 12 moves the ends to 155 and 46.
  if (start[0] < end[1]) {
    const int32_t f = end[1] - start[0];
    start[1] -= f / 2;
    end[0] += f / 2;
  }
  const int32_t pos[2] = {p0, p1};
  // Raising to 0 comes before the mask, so a start behind node 0 becomes 0 instead of wrapping to
  // the end of the track. Going past the other end does wrap: 1053 becomes 29.
  auto fix = [mask](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(std::max(v, 0)) & mask); };
  for (int k = 0; k < 2; ++k)
    out[k] = {fix(pos[k]), fix(end[k]), fix(start[k]), fix(end[k] + 11), fix(start[k] - 8)};
}

// Sets up a two-car race with eight cars on the road and a track of 1024 nodes, the setting in
// which the zones move.
class TrafficZoneTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    guest_w32(kTsNodeMask, 0x3FF);
    guest_w32(kTsChunkCount, 256);
    guest_w32(kRacingCars, 2);
    guest_w32(kCarsInRace, 8);
    highlight_ = &contract_fake(kReplayAddHighlightScoreContract, replay_add_highlight_score_answer);
    for (uint32_t i = 0; i < 8; ++i) make_car(i);
  }
  // Race order by track position, the leader last.
  void order(std::initializer_list<uint32_t> by_position) {
    uint32_t e = 0;
    for (uint32_t i : by_position) guest_w32(rstate(kRsPositionOrder) + 4 * e++, i);
  }
  // A zone is a record of 12 bytes made of signed 16-bit fields, and f is the byte offset of one
  // of them.
  int32_t field(uint32_t k, uint32_t f) const { return guest_rs16(kTrafficZones + 12 * k + f); }
  FakeRoutine* highlight_ = nullptr;
};

TEST_F(TrafficZoneTest, ZonesFollowTheRacingCarsAndShareTheirOverlap) {
  struct Case {
    int32_t leader, second;
  };
  // At 156 and 100 the zones are one node apart, and at 155 they just touch at 143 without
  // overlapping. 20 and 5 push a start below 0, and 1010 and 1000 run past the last node.
  for (const Case& k : {Case{100, 70}, Case{300, 200}, Case{156, 100}, Case{155, 100}, Case{20, 5}, Case{1010, 1000}, Case{40, 40}}) {
    SCOPED_TRACE(std::to_string(k.leader) + " / " + std::to_string(k.second));
    w32(drv_car(0), car::kTrackPosition, k.leader);
    w32(drv_car(1), car::kTrackPosition, k.second);
    order({5, 4, 3, 7, 6, 2, 1, 0});
    reg_call(kAiInitTrafficZones, drv_car(0));
    TrafficZoneRef ref[2];
    traffic_zone_reference(k.leader, k.second, 0x3FF, ref);
    for (uint32_t s = 0; s < 2; ++s) {
      EXPECT_EQ(field(s, zone::kCar), static_cast<int32_t>(s));
      EXPECT_EQ(field(s, zone::kPosition), ref[s].pos) << s;
      EXPECT_EQ(field(s, zone::kEnd), ref[s].end) << s;
      EXPECT_EQ(field(s, zone::kStart), ref[s].start) << s;
      EXPECT_EQ(field(s, zone::kOuterEnd), ref[s].outer_end) << s;
      EXPECT_EQ(field(s, zone::kOuterStart), ref[s].outer_start) << s;
    }
    // The two racing cars get the slots of their own zones, and the other six start in slot 0.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_r32(drv_car(i) + car::kZoneSlot), i < 2 ? i : 0u) << i;
  }
  // The worked case: 30 apart, the two zones together run from p0 - 54 to p0 + 55.
  w32(drv_car(0), car::kTrackPosition, 100);
  w32(drv_car(1), car::kTrackPosition, 70);
  reg_call(kAiUpdateTrafficZones, 0);
  EXPECT_EQ(field(1, zone::kStart), 46);
  EXPECT_EQ(field(0, zone::kEnd), 155);
  // Neither setting up the zones nor updating them in an unchanged order may score a highlight.
  EXPECT_TRUE(highlight_->calls.empty());
}

TEST_F(TrafficZoneTest, AnOvertakeSwapsTheSlotsAndTheTrafficWithThem) {
  order({5, 4, 3, 7, 6, 2, 1, 0});
  reg_call(kAiInitTrafficZones, drv_car(0));
  // A mix of both slots among the other cars shows that the swap flips each one and does not set
  // them all to the same value.
  const uint32_t slots[8] = {0, 1, 0, 1, 1, 0, 0, 1};
  for (uint32_t i = 2; i < 8; ++i) guest_w32(drv_car(i) + car::kZoneSlot, slots[i]);
  // Car 1 now leads.
  w32(drv_car(0), car::kTrackPosition, 90);
  w32(drv_car(1), car::kTrackPosition, 95);
  // The swap is triggered by the race order, so it is written to match the new positions before
  // the update runs.
  order({5, 4, 3, 7, 6, 2, 0, 1});
  reg_call(kAiUpdateTrafficZones, 0);
  EXPECT_EQ(field(0, zone::kCar), 1);
  EXPECT_EQ(field(1, zone::kCar), 0);
  EXPECT_EQ(guest_r32(drv_car(1) + car::kZoneSlot), 0u);
  EXPECT_EQ(guest_r32(drv_car(0) + car::kZoneSlot), 1u);
  // Traffic stays with the stretch of road it was on: as the zones trade owners, slot 0 becomes 1
  // and slot 1 becomes 0.
  for (uint32_t i = 2; i < 8; ++i) EXPECT_EQ(guest_r32(drv_car(i) + car::kZoneSlot), 1 - slots[i]) << i;
  // The overtake is scored once, with 80 passed in eax.
  ASSERT_EQ(highlight_->calls.size(), 1u);
  EXPECT_EQ(highlight_->calls[0].regs.eax, 80u);
  EXPECT_EQ(field(0, zone::kPosition), 95);
  EXPECT_EQ(field(1, zone::kPosition), 90);
  // In the same order again nothing changes and nothing is scored.
  reg_call(kAiUpdateTrafficZones, 0);
  EXPECT_EQ(highlight_->calls.size(), 1u);
  EXPECT_EQ(field(0, zone::kCar), 1);
}

TEST_F(TrafficZoneTest, OnlyHeadToHeadRacesMoveTheZones) {
  order({5, 4, 3, 7, 6, 2, 1, 0});
  for (int32_t racing : {1, 3, 8}) {
    guest_w32(kRacingCars, x86_u32(racing));
    // A pattern over both 12-byte records shows that the update writes nothing at all unless
    // exactly two cars are racing.
    for (uint32_t a = kTrafficZones; a < kTrafficZones + 24; a += 2) guest_w16(a, 0x1111);
    reg_call(kAiUpdateTrafficZones, 0);
    for (uint32_t a = kTrafficZones; a < kTrafficZones + 24; a += 2) EXPECT_EQ(guest_r16(a), 0x1111) << racing;
  }
}

TEST_F(TrafficZoneTest, NodesInsideAZoneExcludeItsEnds) {
  auto set_zone = [](uint32_t k, int16_t start, int16_t end) {
    guest_w16(kTrafficZones + 12 * k + zone::kStart, static_cast<uint16_t>(start));
    guest_w16(kTrafficZones + 12 * k + zone::kEnd, static_cast<uint16_t>(end));
  };
  set_zone(0, 100, 150);
  // A start greater than the end marks a zone that wraps, so nodes 1001 to 1023 and 0 to 29 are
  // inside while 1000 and 30 are not.
  set_zone(1, 1000, 30);  // around the end of the 1024-node circuit
  struct Case {
    uint32_t node;
    uint32_t slot0, slot1, zone;
  };
  const Case cases[] = {{100, 0, 0, 0}, {101, 1, 0, 1}, {149, 1, 0, 1}, {150, 0, 0, 0}, {1000, 0, 0, 0},
                        {1001, 0, 1, 2}, {1023, 0, 1, 2}, {0, 0, 1, 2},  {29, 0, 1, 2},    {30, 0, 0, 0},
                        {500, 0, 0, 0}, {1024 + 120, 1, 0, 1}};
  for (const Case& k : cases) {
    // The single-zone check is given a node already within the track, while the zone lookup gets
    // the raw number and must mask it itself: 1144 is treated as 120. The lookup answers 0 for no
    // zone, otherwise the slot plus one.
    EXPECT_EQ(reg_call(kAiNodeInZone, k.node & 0x3FF, 0), k.slot0) << k.node;
    EXPECT_EQ(reg_call(kAiNodeInZone, k.node & 0x3FF, 1), k.slot1) << k.node;
    EXPECT_EQ(reg_call(kAiTrafficZoneOfNode, k.node), k.zone) << k.node;
  }
  guest_w32(kRacingCars, 8);
  // Node 500 lies in neither zone, yet the answer is 1 as soon as the race does not have two cars.
  EXPECT_EQ(reg_call(kAiTrafficZoneOfNode, 500), 1u);
}

}  // namespace
