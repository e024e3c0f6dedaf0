// The car records of a race: built for a table of race configurations, with the neighbours the
// set-up calls faked, and released again to the last block.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/game/race/race_cars_fixture.h"
#include "tests/kit/contracts/car_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"

using namespace race_cars_test;

namespace {

// Runs the real set-up and release of car records among faked neighbours. The fakes write into a
// record what the set-up reads back later, and note in `events`, `flags_at_model`, `ahead_at_sort`
// and `body_calls` what a record held when they were called, because later steps overwrite some of
// it.
class RaceCarsSetupTest : public RaceCarsFixture {
 protected:
  void SetUp() override {
    RaceCarsFixture::SetUp();
    text_at(race_car::kBlockName, "carrec");
    reset = &fake_routine(kRaceResetState);
    reset->body = [this](GuestCpuState&) { events.push_back("reset"); };
    sort = &fake_routine(kRaceSortCarOrder);
    sort->body = [this](GuestCpuState&) {
      events.push_back("sort");
      // kWithinNode is read at the moment of the sort, since it holds another value earlier in the
      // set-up.
      for (uint32_t i = 0; i < guest_r32(kCarsInRace); ++i) ahead_at_sort.push_back(guest_rs32(car(i) + car::kWithinNode));
    };
    picture = &fake_routine(kRaceShowLoadingPicture);
    picture->body = [this](GuestCpuState& c) {
      // The text carries eax and the number of records that exist at that moment, so one string
      // comparison checks both the argument and the timing.
      events.push_back("picture eax=" + std::to_string(c.eax) + " after " + std::to_string(live_records()) + " cars");
    };
    // The player cars' car data: the start values the car data gives, a car data block.
    spec = &fake_routine(kLoadCarSpec);
    spec->body = [this](GuestCpuState& c) {
      events.push_back("spec " + std::to_string(guest_r32(c.eax + car::kCarNumber)));
      // These start values differ from those of a car without car data (position 0x10000, node 0,
      // input kind 2, motion kind 3), so the tests can tell which way a car was built.
      guest_w32(c.eax + car::kPositionZ, 0x600000);
      guest_w32(c.eax + car::kNode, 16);
      guest_w32(c.eax + car::kTrackPosition, 16);
      guest_w32(c.eax + car::kInputKind, 1);
      guest_w32(c.eax + car::kMotionKind, 2);
      // The car data is a real block, so a release that forgets it leaves `live` one too large.
      guest_w32(c.eax + car::kSpec, block(car_data::kBytes));
    };
    model = &fake_routine(kCarLoadModel);
    model->body = [this](GuestCpuState& c) {
      const uint32_t carp = c.eax;
      // The flags are taken now, because the set-up must have written them before it asks for the
      // model.
      flags_at_model.push_back(guest_r8(carp + car::kFlags372));
      guest_w32(carp + car::kContainer, block(64));
      guest_w32(carp + car::kDetailedObject, 0x100 + guest_r32(carp + car::kCarNumber));
      guest_w32(carp + car::kLowObject, 0x200 + guest_r32(carp + car::kCarNumber));
      // Sizes are in 1/65536 of a metre: 4.5 long, 1.75 wide and 1.125 high. They become the
      // body's size when the body data has a zero half size.
      guest_w32(carp + car::kMeasuredLength, 0x48000);
      guest_w32(carp + car::kMeasuredWidth, 0x1C000);
      guest_w32(carp + car::kMeasuredHeight, 0x12000);
    };
    // The loaded body data hold the test's half sizes.
    body = &contract_fake(kCarInitBodyContract, [this](GuestCpuState& c) {
      body_calls.push_back({c.eax, c.edx});
      const auto& h = body_half_sizes;
      // Written anew on each call, so changing `body_half_sizes` between two set-ups is enough to
      // give the next cars another body. They start at zero, which selects the measured size.
      for (uint32_t a = 0; a < 3; ++a) guest_w32(c.eax + body_data::kHalfExtents + 4 * a, h[a]);
      car_init_body_answer(c);
    });
    length = &contract_fake(kVecLengthContract, vec_length_answer);
    // (Beyond its contract: the objects are marks, not blocks; their release is only recorded.)
    destroy = &contract_fake(kObj3dDestroyContract);
    // One address for each of nine cars, 0x100 apart, so the address passed on names the car. They
    // are not taken with block() and do not count in `live`.
    for (uint32_t i = 0; i < 9; ++i) guest_w32(kCarBodyDataTable + 4 * i, 0x5500000 + 0x100 * i);
  }

  // Read from the table each time, so after another set-up it gives the new record.
  uint32_t car(uint32_t i) const { return guest_r32(kCarTable + 4 * i); }
  int live_records() const {
    int n = 0;
    // A name can outlast its block, so a record counts only while its address is still live.
    for (const auto& [at, name] : names) n += live.count(at) != 0 && name == "carrec" ? 1 : 0;
    return n;
  }

  FakeRoutine *reset = nullptr, *sort = nullptr, *picture = nullptr, *spec = nullptr, *model = nullptr;
  FakeRoutine *body = nullptr, *length = nullptr, *destroy = nullptr;
  std::vector<std::string> events;
  std::vector<int32_t> ahead_at_sort;
  std::vector<uint8_t> flags_at_model;
  std::vector<std::pair<uint32_t, uint32_t>> body_calls;
  uint32_t body_half_sizes[3] = {0, 0, 0};
};

TEST_F(RaceCarsSetupTest, EveryCarOfATableOfRacesIsBuiltInOrder) {
  // The first four numbers are cars, players, racing and further. In {9, 2, 6, 1} cars 0 and 1 are
  // players, 2 to 5 opponents, 6 is further, and 7 and 8 are none of these and have no flags.
  const Race races[] = {
      {1, 1, 1, 0}, {2, 2, 2, 0}, {2, 1, 2, 0}, {3, 1, 2, 1},
      {8, 1, 8, 0}, {9, 2, 6, 1}, {7, 1, 1, 1, 0, 0}, {9, 1, 3, 2, 0, 1},
  };
  for (const Race& r : races) {
    SCOPED_TRACE("cars " + std::to_string(r.cars) + " players " + std::to_string(r.players) + " racing " +
                 std::to_string(r.racing) + " further " + std::to_string(r.further));
    // All races run in one fixture, so the records of the race before must go, or the indices
    // below would read its cars.
    events.clear();
    ahead_at_sort.clear();
    flags_at_model.clear();
    body_calls.clear();
    set_race(r);
    // Car 8 reads its model where a ninth player record would stand.
    for (uint32_t p = 0; p < 9; ++p) guest_w32(player_setup(p) + kPsCar, 20 + p);
    // Taken after set_race(), so that what the set-up itself allocates is all that the release is
    // measured against.
    const size_t blocks_before = live.size();
    call_routine(kRaceSetupCars);

    // The reset comes first, the sort last; the second picture comes just before car 2.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "reset");
    EXPECT_EQ(events.back(), "sort");
    const auto pictures = std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("picture", 0) == 0; });
    EXPECT_EQ(pictures, r.cars >= 3 ? 1 : 0);
    // With one or two cars there is no car 2 and so no second picture.
    if (r.cars >= 3) {
      EXPECT_NE(std::find(events.begin(), events.end(), "picture eax=0 after 2 cars"), events.end());
    }
    EXPECT_EQ(guest_r32(rstate(kRsRivalCar)), r.cars >= 2 ? car(1) : 0u);
    ASSERT_EQ(ahead_at_sort.size(), static_cast<size_t>(r.cars));
    for (int32_t i = 0; i < r.cars; ++i) {
      SCOPED_TRACE("car " + std::to_string(i));
      const uint32_t carp = car(static_cast<uint32_t>(i));
      const bool player = i < r.players;
      const bool opponent = i >= r.players && i < r.racing;
      const bool further = i >= r.racing && i < r.racing + r.further;
      EXPECT_EQ(ahead_at_sort[static_cast<size_t>(i)], 0);
      EXPECT_EQ(guest_r32(carp + car::kCarNumber), static_cast<uint32_t>(i));
      EXPECT_EQ(guest_r32(carp + car::kCarIndex), static_cast<uint32_t>(i));
      EXPECT_EQ(guest_r32(kRoadOrder + 4 * i), static_cast<uint32_t>(i));
      EXPECT_EQ(guest_r32(rstate(kRsPositionOrder) + 4 * i), static_cast<uint32_t>(i));
      // The flags stand before the model is loaded.
      const uint8_t flags = (opponent ? 0x04 : 0) | (further ? 0x08 : 0);
      EXPECT_EQ(flags_at_model[static_cast<size_t>(i)], flags);
      // This reads four bytes where the model check read one, so the three bytes above the flags
      // must be zero as well.
      EXPECT_EQ(guest_r32(carp + car::kFlags372), flags);
      EXPECT_EQ(guest_r32(carp + car::kActiveFlags), 7u);
      EXPECT_EQ(guest_r32(carp + car::kInputKind), player ? 1u : 2u);
      EXPECT_EQ(guest_r32(carp + car::kMotionKind), player ? 2u : 3u);
      EXPECT_EQ(guest_r32(carp + car::kPositionZ), player ? 0x600000u : 0x10000u);
      EXPECT_EQ(guest_r32(carp + car::kNode), player ? 16u : 0u);
      EXPECT_EQ(guest_r32(carp + car::kDrawNode), player ? 16u : 0u);
      // The cleared state puts ten times the car number in kWithinNode and the start mark copies
      // it here, so car 3 keeps 30, although kWithinNode itself is back at 0 by the time of the
      // sort.
      EXPECT_EQ(guest_r32(carp + car::kDrawOffset), static_cast<uint32_t>(10 * i));
      // A car without car data takes its player record's model while the local player is 0.
      if (!player) {
        // 0xCDCDCDCD is what a new block holds before it is written: with another local player the
        // model field is left alone.
        EXPECT_EQ(guest_r32(carp + car::kCarModel), r.local == 0 ? 20u + static_cast<uint32_t>(i) : 0xCDCDCDCDu);
      }
      EXPECT_EQ(body_calls[static_cast<size_t>(i)].first, 0x5500000u + 0x100u * static_cast<uint32_t>(i));
      EXPECT_EQ(body_calls[static_cast<size_t>(i)].second, carp);
    }
    EXPECT_EQ(spec->calls.size(), static_cast<size_t>(r.players));

    call_routine(kRaceReleaseCars);
    EXPECT_EQ(live.size(), blocks_before) << "every block of the set-up is released";
    // Two objects per car, the detailed one and the low one.
    EXPECT_EQ(destroy->calls.size(), 2u * static_cast<size_t>(r.cars));
    // The counts are compared per race, so the recorded calls must not add up over the table.
    destroy->calls.clear();
    spec->calls.clear();
  }
}

TEST_F(RaceCarsSetupTest, TheClearedStateHoldsItsSetUpValues) {
  // With no players the car data routine is not called for car 0, so none of its start values hide
  // those of the cleared state.
  set_race({1, 0, 1, 0});
  call_routine(kRaceSetupCars);
  const uint32_t carp = car(0);
  struct Field {
    uint32_t offset;
    uint32_t value;
  };
  // The list is built after the set-up because two fields point into the record itself: 136 holds
  // its own address and 192 the address 196 bytes in. 120 and 124 hold the measured length and
  // width, as the body's half sizes are zero here.
  const Field fields[] = {
      {0, 0x10000}, {4, 0}, {16, 0}, {24, 0}, {80, 1}, {104, 0}, {112, 0}, {136, carp}, {192, carp + 196},
      {344, 0}, {356, 0}, {828, 0}, {925, 0}, {945, 0}, {953, 0}, {957, 0xFFFFFFFF}, {961, 1}, {965, 1},
      {981, 0}, {1005, 0xFFFFFFFF}, {1013, 0}, {1021, 1}, {1049, 0}, {1057, 0}, {1073, 70123}, {1077, 70123},
      {1186, 0}, {1206, 0}, {1234, 64}, {1250, 0}, {1266, 0}, {1282, 0}, {120, 0x48000}, {124, 0x1C000},
  };
  for (const Field& f : fields) EXPECT_EQ(guest_r32(carp + f.offset), f.value) << "+" << f.offset;
  // These two are checked as single bytes; a four-byte read would take in their neighbours.
  EXPECT_EQ(guest_r8(carp + 832), 0u);
  EXPECT_EQ(guest_r8(carp + 1063), 0u);
}

TEST_F(RaceCarsSetupTest, TheBodyKeepsItsOwnSizeOrTakesTheMeasuredOne) {
  struct Case {
    uint32_t half[3];
    uint32_t length, width;
  };
  // The half sizes are across, up and along. The first case gives a length of 2 * 0x24000 =
  // 0x48000 and a width of 2 * 0x10000 = 0x20000. The length equals the measured one, so the width
  // is what tells the two sources apart.
  const Case cases[] = {
      {{0x10000, 0x8000, 0x24000}, 0x48000, 0x20000},   // the body data's size
      {{0, 0x8000, 0x24000}, 0x48000, 0x1C000},         // one zero: the measured size
      {{0x10000, 0x8000, 0}, 0x48000, 0x1C000},
  };
  for (const Case& k : cases) {
    for (int a = 0; a < 3; ++a) body_half_sizes[a] = k.half[a];
    set_race({1, 0, 1, 0});
    call_routine(kRaceSetupCars);
    const uint32_t carp = car(0);
    EXPECT_EQ(guest_r32(carp + car::kBodyLength), k.length);
    EXPECT_EQ(guest_r32(carp + car::kBodyWidth), k.width);
    const bool measured = k.half[0] == 0 || k.half[1] == 0 || k.half[2] == 0;
    if (measured) {
      // The measured width, height and length are stored halved and in that order: 0xE000, 0x9000
      // and 0x24000.
      EXPECT_EQ(guest_r32(carp + car::kBodyHalfSize), 0x1C000u / 2);
      EXPECT_EQ(guest_r32(carp + car::kBodyHalfSize + 4), 0x12000u / 2);
      EXPECT_EQ(guest_r32(carp + car::kBodyHalfSize + 8), 0x48000u / 2);
      EXPECT_EQ(guest_r32(carp + car::kBodyCentreHeight), 0x9000u);
      EXPECT_EQ(guest_r32(carp + car::kHalfAcross), 0xE000u);
      EXPECT_EQ(guest_r32(carp + car::kBodyRadius), 0x27A93u);  // |(0.875, 0.5625, 2.25)| m, rounded down
      ASSERT_FALSE(length->calls.empty());
      // The radius is the length of the half-size vector, so the last call must point at the
      // stored half sizes of this car.
      EXPECT_EQ(length->calls.back().regs.eax, carp + car::kBodyHalfSize);
    } else {
      EXPECT_EQ(guest_r32(carp + car::kBodyHalfSize), k.half[0]);
    }
    call_routine(kRaceReleaseCars);
  }
}

TEST_F(RaceCarsSetupTest, ACarCountPastTheTableStops) {
  // Nine cars are the most that the table of races builds; ten is the first count that must stop.
  set_race({10, 1, 1, 0});
  const std::string message = fatal_message_of([&] { call_routine(kRaceSetupCars); });
  EXPECT_NE(message.find("car count 10"), std::string::npos) << message;
  // The count is checked before the first record is allocated, so nothing is left to free.
  EXPECT_EQ(live_records(), 0);
}

TEST_F(RaceCarsSetupTest, RegistersButEaxAreKept) {
  set_race({3, 1, 3, 0});
  // Each register gets a different value, so an exchange of two would show as well as a loss.
  cpu.ebx = 0x11;
  cpu.ecx = 0x22;
  cpu.edx = 0x33;
  cpu.esi = 0x44;
  cpu.edi = 0x55;
  cpu.ebp = 0x66;
  call_routine(kRaceSetupCars);
  EXPECT_EQ(cpu.ebx, 0x11u);
  EXPECT_EQ(cpu.ecx, 0x22u);
  EXPECT_EQ(cpu.edx, 0x33u);
  EXPECT_EQ(cpu.esi, 0x44u);
  EXPECT_EQ(cpu.edi, 0x55u);
  EXPECT_EQ(cpu.ebp, 0x66u);
}

TEST_F(RaceCarsSetupTest, TheOverrideModeFreesTheBlocksItHasAndNoOthers) {
  guest_w32(kSpecOverrideFlag, 1);
  set_race({3, 2, 3, 0});
  uint32_t spare = 0;
  spec->body = [&](GuestCpuState& c) {
    // The new record holds no car data of its own yet.
    EXPECT_EQ(guest_r32(c.eax + car::kSpec), 0u);
    EXPECT_EQ(guest_r32(c.eax + car::kSpareBlockA), 0u);
    EXPECT_EQ(guest_r32(c.eax + car::kSpareBlockB), 0u);
    guest_w32(c.eax + car::kSpec, block(car_data::kBytes));
    // Car 1 alone gets a spare block, and no car gets the second one, so the release meets both
    // filled and empty pointers.
    if (guest_r32(c.eax + car::kCarNumber) == 1) guest_w32(c.eax + car::kSpareBlockA, spare = block(32));
  };
  const size_t before = live.size();
  call_routine(kRaceSetupCars);
  EXPECT_EQ(live.count(spare), 1u);
  call_routine(kRaceReleaseCars);
  EXPECT_EQ(live.size(), before);
}

TEST_F(RaceCarsSetupTest, ACarWithoutBodyDataStops) {
  // Entry 1 belongs to car 1, so car 0 is still set up in full before the stop.
  guest_w32(kCarBodyDataTable + 4 * 1, 0);
  set_race({2, 1, 2, 0});
  const std::string message = fatal_message_of([&] { call_routine(kRaceSetupCars); });
  EXPECT_EQ(message.rfind("race: car number 1 has no body data", 0), 0u) << message;
  EXPECT_EQ(body_calls.size(), 1u) << "car 0's body was set up, car 1's not";
}

TEST_F(RaceCarsSetupTest, TheSmallEntriesWorkOnTheCarTheyAreGiven) {
  guest_w32(kLocalPlayerIndex, 0);
  // The given car has number 4 while the local player is 0. Model 6 can be found only through the
  // car's own number.
  guest_w32(player_setup(4) + kPsCar, 6);
  // This local hides the fixture's car(i) for the rest of the test. The record stands alone and is
  // not in the car table.
  const uint32_t car = block(race_car::kBytes);
  guest_w32(car + car::kCarNumber, 4);
  cpu.eax = car;
  call_routine(kRaceSetupOtherCar);
  EXPECT_EQ(guest_r32(car + car::kInputKind), 2u);
  EXPECT_EQ(guest_r32(car + car::kMotionKind), 3u);
  // 5 m by 2.5 m, the size a car has before its body is set up.
  EXPECT_EQ(guest_r32(car + car::kBodyLength), 0x50000u);
  EXPECT_EQ(guest_r32(car + car::kBodyWidth), 0x28000u);
  EXPECT_EQ(guest_r32(car + car::kCarModel), 6u);
  EXPECT_EQ(guest_r32(car + 929), 0u);

  // eax must be loaded again before each call, since the routines need not keep it.
  cpu.eax = car;
  call_routine(kRaceClearCarState);
  // Ten times the car number, 4. The start mark further down copies this value, so the clearing
  // has to run before it.
  EXPECT_EQ(guest_r32(car + car::kWithinNode), 40u);
  EXPECT_EQ(guest_r32(car + car::kSelf), car);
  EXPECT_EQ(guest_rs32(car + car::kGear), race_car::kGearNeutral);
  EXPECT_EQ(guest_r32(car + car::kBodyLength), 0x50000u) << "the size is the per-car set-up's";

  guest_w32(car + car::kNode, 33);
  // Twelve different bytes, so a copy that is short or shifted shows.
  for (uint32_t k = 0; k < 12; ++k) guest_w8(car + car::kAngles + k, static_cast<uint8_t>(0x90 + k));
  cpu.eax = car;
  call_routine(kRaceMarkCarStart);
  EXPECT_EQ(guest_r32(car + car::kDrawNode), 33u);
  EXPECT_EQ(guest_r32(car + car::kDrawNode2), 33u);
  EXPECT_EQ(guest_r32(car + car::kDrawOffset), 40u);
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(guest_r8(car + car::kDrawAngles + k), 0x90u + k);

  // Freeing the records frees them and nothing else.
  set_race({2, 1, 2, 0});
  call_routine(kRaceSetupCars);
  const size_t before = live.size();
  call_routine(kRaceFreeCarRecords);
  // Only the two records go. The car data and model blocks made by the fakes stay live, unlike
  // after kRaceReleaseCars.
  EXPECT_EQ(live.size(), before - 2);
  EXPECT_EQ(live_records(), 0);
}

}  // namespace
