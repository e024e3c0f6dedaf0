// The car data of a player car, read from stand-in car data files through the game's file layer
// and loaders: the start values, the check sum, the rally changes against a reference written
// from the rules, the gearbox choice, the hand-over to the HUD, and the stops for files that
// cannot be used.
#include <string>
#include <vector>

#include "game/car/car_spec.h"
#include "game/race/race_cars.h"
#include "game/race/race_cars_neighbours.h"
#include "tests/game/lib/file/load/file_load_fixture.h"
#include "tests/kit/contracts/car_contracts.h"
#include "tests/kit/data/car_data_file.h"

using namespace file_load_test;

namespace {

constexpr uint32_t kCarDataTexts = 0x05600000;
constexpr uint32_t kCarDataRecords = 0x05700000;  // car records, 0x1000 apart
constexpr const char* kCarDataFolder = "simdata/carspecs/";

// The file as the rules change it once it is loaded.
std::vector<uint8_t> car_data_reference(std::vector<uint8_t> d, bool rally, int32_t track) {
  using namespace car_data_file;
  // The check comes before the rally changes. A wrong sum leaves the word at 60 at 0, and the
  // rally factor further down keeps it 0.
  if (sum(d) != static_cast<uint32_t>(get32(d, kCheckSum))) set32(d, 60, 0);
  if (!rally) return d;
  // The 512 bytes at 884 replace those at 1396, which end at 1907, just before the check sum word.
  for (uint32_t k = 0; k < 512; ++k) d[1396 + k] = d[884 + k];
  set32(d, 800, get32(d, 800) / 2);
  // This divides by the value already halved, so the order of the two lines matters. With 0x30000
  // at 800, the half is 98304 and 65536 / 98304 gives 0. A half of 0 has no quotient, so such a
  // file must not reach this function in rally mode.
  set32(d, 804, 65536 / get32(d, 800));
  set32(d, 808, get32(d, 808) / 2);
  set32(d, 812, 65536 / get32(d, 808));
  for (uint32_t at : {732u, 736u, 40u, 44u}) set32(d, at, get32(d, at) / 2);
  // The product is formed unsigned, so that an overflow wraps to 32 bits instead of being
  // undefined. The division that follows is signed again and rounds towards zero.
  const auto times = [](int32_t v, int32_t k) { return static_cast<int32_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(k)); };
  set32(d, 36, times(get32(d, 36), 3) / 2);
  // Worked for a scale of 0x12345 (74565): track 3 gives 74565 * 332 / 256 = 96701, another track
  // 74565 * 307 / 256 = 89419.
  set32(d, 60, times(get32(d, 60), track == 3 ? 332 : 307) / 256);
  return d;
}

// Runs the real set-up routine on files the test writes, with the curve preparation, the constants
// and the HUD shapes replaced by fakes. The curve fake copies the car data at the moment of its
// call, and the tests compare that copy.
class CarDataTest : public FileLoadTest {
 protected:
  void SetUp() override {
    FileLoadTest::SetUp();
    install_routines(race_cars_routines, race_cars_routine_count);
    guest_string_write(path_entry(car_data::kFolderEntry), kCarDataFolder);
    guest_string_write(car_data::kExtension, ".pbs");
    const char* names[3] = {"alpha", "bravo", "charlie"};
    for (uint32_t m = 0; m < 3; ++m) {
      guest_string_write(kCarDataTexts + 16 * m, names[m]);
      // The name table holds addresses of texts, indexed by model number. The texts stand 16 bytes
      // apart, which leaves room for 15 characters and the NUL.
      guest_w32(car_data::kCarNames + 4 * m, kCarDataTexts + 16 * m);
    }
    // The car data as the curve preparation finds them, before it scales the engine and the curve.
    curve = &contract_fake(kCarPrepareSpecCurveContract, [this](GuestCpuState& c) {
      scale_at_curve = guest_rs32(c.eax + car_data::kEngineScale);
      spec_at_curve.assign(car_data::kBytes, 0);
      for (uint32_t k = 0; k < car_data::kBytes; ++k) spec_at_curve[k] = static_cast<uint8_t>(guest_r8(c.eax + k));
      // The answer runs after the copy is taken, so nothing it writes to the car data can reach
      // the comparison.
      car_prepare_spec_curve_answer(c);
    });
    derive = &contract_fake(kCarDeriveSpecConstantsContract, car_derive_spec_constants_answer);
    hud = &fake_routine(kLoadCarHudShapes);
    hud->body = [this](GuestCpuState& c) { hud_names.push_back(guest_string(c.eax)); };
    guest_w32(kPlayerCount, 2);
  }

  // Car p of the race, its player record naming model m.
  uint32_t player_car(uint32_t p, uint32_t m, const std::string& player_name = "Pilot") {
    const uint32_t car = kCarDataRecords + 0x1000 * p;
    // The whole record is filled with 0xCD first, so a field later expected to be 0 or 1 must have
    // been written by the set-up. Anything a test puts into the record itself has to come after
    // this call.
    for (uint32_t k = 0; k < race_car::kBytes; ++k) guest_w8(car + k, 0xCD);
    guest_w32(car + car::kCarNumber, p);
    guest_w32(kCarTable + 4 * p, car);
    guest_w32(player_setup(p) + kPsCar, m);
    guest_string_write(player_setup(p) + kPsName, player_name.c_str());
    return car;
  }
  // Writes the packed file for model m. The names must stand in the same order as in SetUp,
  // because the set-up finds the file through the name table.
  void file_of(uint32_t m, const std::vector<uint8_t>& d) {
    const char* names[3] = {"alpha", "bravo", "charlie"};
    file(std::string(kCarDataFolder) + names[m] + ".pbs", pack(std::string(d.begin(), d.end())));
  }
  // Gives sealed car data that differ with the seed. A test that changes a word afterwards must
  // seal again, unless it wants the check sum to be wrong.
  static std::vector<uint8_t> image(uint32_t seed) {
    std::vector<uint8_t> d = car_data_file::image(seed);
    car_data_file::set32(d, 800, 0x30000);
    // Negative and odd, so the rounding of the halving shows: -327681 / 2 is -163840, where an
    // arithmetic shift would give -163841.
    car_data_file::set32(d, 808, -0x50001);
    car_data_file::set32(d, spec::kCurvePointCount, 8);  // a curve that ends before the size fields
    // Not a packed file's mark in byte 1 (0xFB or 0x32): the loader would take it for one.
    if (d[1] == 0xFB || d[1] == 0x32) d[1] = 0;
    car_data_file::seal(d);
    return d;
  }

  FakeRoutine *curve = nullptr, *derive = nullptr, *hud = nullptr;
  // The engine scale as the curve fake last saw it, after the check sum and rally steps.
  int32_t scale_at_curve = 0;
  std::vector<uint8_t> spec_at_curve;
  // The names handed to the HUD shape loader, in call order. They pile up until a test clears
  // them.
  std::vector<std::string> hud_names;
};

TEST_F(CarDataTest, ATableOfFilesAndRacesLoadsAsTheRulesSay) {
  struct Case {
    const char* what;
    int32_t scale;
    bool rally;
    int32_t track;
    bool break_sum;
    uint32_t automatic;
  };
  const Case cases[] = {
      {"as shipped", 0x12345, false, 1, false, 0},
      {"a wrong check sum", 0x12345, false, 1, true, 0},
      {"rally on track 3", 0x12345, true, 3, false, 0},
      {"rally on track 5", 0x12345, true, 5, false, 1},
      {"rally with a negative scale", -0x12347, true, 4, false, 0},
      {"rally after a wrong check sum", 0x12345, true, 3, true, 7},
  };
  // Each case takes its own seed, so car data left over from the case before would not match.
  uint32_t seed = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> d = image(seed++);
    car_data_file::set32(d, 60, k.scale);
    car_data_file::seal(d);
    // Changed after sealing, so the stored check sum no longer fits the bytes.
    if (k.break_sum) d[100] = static_cast<uint8_t>(d[100] + 1);
    file_of(1, d);
    guest_w32(kRaceRallyFlag, k.rally ? 1 : 0);
    guest_w32(kRaceTrack, static_cast<uint32_t>(k.track));
    const uint32_t car = player_car(0, 1);
    guest_w32(player_setup(0) + kPsSetting132, k.automatic);
    const int before = live_blocks();
    run_regs(kLoadCarSpec, car);
    // Exactly one block may remain, so any buffer used while reading and unpacking must be freed
    // by then.
    EXPECT_EQ(live_blocks(), before + 1) << "the car data block";
    const std::vector<uint8_t> want = car_data_reference(d, k.rally, k.track);
    EXPECT_TRUE(spec_at_curve == want);
    EXPECT_EQ(scale_at_curve, car_data_file::get32(want, 60));
    // A stop here, not just a failed expectation, because back() on an empty list is undefined.
    ASSERT_FALSE(curve->calls.empty());
    EXPECT_EQ(curve->calls.back().regs.eax, guest_r32(car + car::kSpec));
    // The setting is passed on as it stands, while the gear selector below only tells zero from
    // non-zero: 7 arrives here as 7 but gives selector 2.
    EXPECT_EQ(curve->calls.back().regs.edx, k.automatic);
    EXPECT_EQ(guest_r32(car + car::kGearSelector), k.automatic != 0 ? 2u : 0u);
    EXPECT_EQ(guest_rs32(car + car::kBodyLength), car_data_file::get32(want, 740));
    EXPECT_EQ(guest_rs32(car + car::kBodyWidth), car_data_file::get32(want, 744));
    EXPECT_EQ(guest_r32(car + car::kPositionZ), 0x600000u);
    EXPECT_EQ(guest_r32(car + car::kNode), 16u);
    EXPECT_EQ(guest_r32(car + car::kTrackPosition), 16u);
    EXPECT_EQ(guest_r32(car + car::kLap), 1u);
    EXPECT_EQ(guest_r32(car + car::kInputKind), 1u);
    EXPECT_EQ(guest_r32(car + car::kMotionKind), 2u);
    EXPECT_EQ(guest_r32(car + car::kCarModel), 1u);
    EXPECT_EQ(guest_r32(rstate(kRsPlayerCar)), car);
    ASSERT_FALSE(derive->calls.empty());
    EXPECT_EQ(derive->calls.back().regs.eax, car);
  }
}

TEST_F(CarDataTest, OnlyTheSummedBytesCountInTheCheckSum) {
  struct Case {
    uint32_t offset;
    bool passes;
  };
  // The sum covers bytes 0 to 1879, so 1879 is the last byte that counts and 1880 the first that
  // does not. Flipping the lowest bit moves a byte by one, which is enough to break the sum.
  const Case cases[] = {{1880, true}, {1900, true}, {1907, true}, {0, false}, {1879, false}, {60, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.offset);
    std::vector<uint8_t> d = image(40 + k.offset);
    car_data_file::set32(d, 60, 0x10000);
    car_data_file::seal(d);
    d[k.offset] = static_cast<uint8_t>(d[k.offset] ^ 0x01);
    file_of(2, d);
    const uint32_t car = player_car(1, 2);
    run_regs(kLoadCarSpec, car);
    // A failed check does not stop the set-up; it carries on with an engine scale of 0.
    EXPECT_EQ(scale_at_curve, k.passes ? car_data_file::get32(d, 60) : 0);
  }
}

TEST_F(CarDataTest, TheOptionsNameAndHudShapesOfTheLocalPlayersCar) {
  struct Case {
    uint32_t local;
    int32_t option_a, capability_a, option_b, capability_b;
    uint32_t want_a, want_b;
  };
  // An aid is fitted when both the player's option and the car's capability are above zero. Option
  // 3 with capability 1 gives 1, not 3; option -1 with 5, or option 2 with -3, gives 0.
  const Case cases[] = {
      {0, 1, 5, 1, 5, 1, 1}, {1, 1, 0, 0, 5, 0, 0}, {0, -1, 5, 2, -3, 0, 0}, {1, 3, 1, 1, 1, 1, 1},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> d = image(77);
    car_data_file::set32(d, 820, k.capability_a);
    car_data_file::set32(d, 824, k.capability_b);
    car_data_file::seal(d);
    file_of(0, d);
    hud_names.clear();
    guest_w32(kLocalPlayerIndex, k.local);
    // Player 1 needs a record too, since some cases make it the local player. Its car is never set
    // up here, so model 2 has no file.
    player_car(1, 2);
    const uint32_t car = player_car(0, 0);
    // Nine characters fill the player record's name field without a NUL.
    guest_write(player_setup(0) + kPsName, "Longernam", 9);
    guest_w32(player_setup(0) + kPsSetting144Zero, static_cast<uint32_t>(k.option_a));
    guest_w32(player_setup(0) + kPsSetting134Zero, static_cast<uint32_t>(k.option_b));
    run_regs(kLoadCarSpec, car);
    EXPECT_EQ(guest_r32(car + car::kAntiLockFitted), k.want_a);
    EXPECT_EQ(guest_r32(car + car::kTractionControlFitted), k.want_b);
    // With player 1 local, car 0 is not the local player's car and no HUD shapes are asked for.
    EXPECT_EQ(hud_names, k.local == 0 ? std::vector<std::string>{"alpha"} : std::vector<std::string>{});
    EXPECT_EQ(guest_r16(car + car::kDownforceFront), 0u);
    EXPECT_EQ(guest_r16(car + car::kDownforceRear), 0u);
    // The name field holds eight characters and its NUL; the model word after it stays whole.
    EXPECT_EQ(guest_string(car + car::kPlayerName), "Longerna");
    EXPECT_EQ(guest_r32(car + car::kCarModel), 0u);
  }
}

TEST_F(CarDataTest, FilesThatCannotBeUsedStopNamingTheFile) {
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file
    bool rally;
    const char* message;
  };
  // Sealed and of full length, so the zero divisor is all that is left to stop it.
  std::vector<uint8_t> flat = image(5);
  car_data_file::set32(flat, 800, 1);  // halves to 0 in rally mode
  car_data_file::seal(flat);
  const std::vector<uint8_t> good = image(6);
  const Case cases[] = {
      {"no file", "", false, "race: car data file \"simdata/carspecs/alpha.pbs\" is missing"},
      {"a short file", pack(std::string(good.begin(), good.begin() + 1000)), false,
       "race: car data file \"simdata/carspecs/bravo.pbs\" is damaged: 1000 bytes, 1912 expected"},
      {"no divisor in rally mode", pack(std::string(flat.begin(), flat.end())), true,
       "race: car data file \"simdata/carspecs/charlie.pbs\" cannot be raced in rally mode"},
  };
  // The files stand before the first look-up, as in a copy of the game.
  const char* names[3] = {"alpha", "bravo", "charlie"};
  // Case m belongs to model m, which ties each message to its own file name.
  for (uint32_t m = 0; m < 3; ++m)
    if (!cases[m].bytes.empty()) file(std::string(kCarDataFolder) + names[m] + ".pbs", cases[m].bytes);
  for (uint32_t m = 0; m < 3; ++m) {
    const Case& k = cases[m];
    SCOPED_TRACE(k.what);
    guest_w32(kRaceRallyFlag, k.rally ? 1 : 0);
    const uint32_t car = player_car(0, m);
    const std::string message = fatal_message_of([&] { run_regs(kLoadCarSpec, car); });
    // Finding the text at position 0 is a prefix test; the message may go on after it.
    EXPECT_EQ(message.rfind(k.message, 0), 0u) << message;
    EXPECT_TRUE(curve->calls.empty()) << "nothing reads the car data of a stopped set-up";
  }
}

TEST_F(CarDataTest, AGearCountOutsideTheGearTablesStops) {
  struct Case {
    int32_t gears;
    bool taken;
  };
  // Both ends of the range, 3 and 8, are taken, and their neighbours 2 and 9 are not. The negative
  // and the largest count check that the comparison holds for the full signed range.
  const Case cases[] = {{3, true}, {8, true}, {2, false}, {0, false}, {9, false}, {-1, false}, {0x7FFFFFFF, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.gears);
    std::vector<uint8_t> d = image(7);
    car_data_file::set32(d, car_data_file::kGearCount, k.gears);
    car_data_file::seal(d);
    file_of(0, d);
    const uint32_t car = player_car(0, 0);
    // Cleared for each case, so the count of one call below, or of none, belongs to this case
    // alone.
    curve->calls.clear();
    if (k.taken) {
      run_regs(kLoadCarSpec, car);
      EXPECT_EQ(guest_rs32(guest_r32(car + car::kSpec) + spec::kGearCount), k.gears);
      EXPECT_EQ(curve->calls.size(), 1u);
    } else {
      const std::string message = fatal_message_of([&] { run_regs(kLoadCarSpec, car); });
      const std::string want = "race: car data file \"simdata/carspecs/alpha.pbs\" is damaged: a gear count of " +
                               std::to_string(k.gears) + ", 3 to 8 expected";
      EXPECT_EQ(message.rfind(want, 0), 0u) << message;
      EXPECT_TRUE(curve->calls.empty());
    }
  }
}

TEST_F(CarDataTest, TheOverrideModeUsesTheCarDataAlreadyThere) {
  guest_w32(kSpecOverrideFlag, 1);
  std::vector<uint8_t> d = image(9);
  car_data_file::set32(d, 60, 0x777);
  car_data_file::set32(d, car_data_file::kCheckSum, 0);  // not checked
  const uint32_t car = player_car(0, 1);
  // Lies well above the records of cars 0 and 1, so filling those cannot touch it.
  const uint32_t spec = kCarDataRecords + 0x8000;
  guest_write(spec, d.data(), car_data::kBytes);
  // Must follow player_car, whose fill would overwrite the address.
  guest_w32(car + car::kSpec, spec);
  guest_w32(kRaceRallyFlag, 1);
  run_regs(kLoadCarSpec, car);
  EXPECT_EQ(count_calls("CreateFileA"), 0) << "no file is read";
  // Shows that both the check and the rally changes are skipped: the zeroed check sum would have
  // turned the scale into 0, and a rally factor of 307 would have made 1911 into 2291.
  EXPECT_EQ(scale_at_curve, 0x777);
  EXPECT_EQ(guest_r32(car + car::kSpec), spec);

  const uint32_t other = player_car(1, 2);
  // With no car data in the record, the override mode has nothing to use and stops, still naming
  // the file of the car's model.
  guest_w32(other + car::kSpec, 0);
  const std::string message = fatal_message_of([&] { run_regs(kLoadCarSpec, other); });
  EXPECT_EQ(message.rfind("race: car data file \"simdata/carspecs/charlie.pbs\" was not read", 0), 0u) << message;
}

}  // namespace
