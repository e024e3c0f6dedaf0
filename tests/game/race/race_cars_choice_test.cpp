// The choice of a race's cars over seeded races, against a reference written from the rules and
// an independent check of the rules the choice must keep (every traffic model once, the players'
// and opponents' classes), with the flow's own choice map and the fill routine at their addresses.
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/lib/sys/sys_fill.h"
#include "tests/game/flow/flow_script_fixture.h"
#include "tests/game/race/race_cars_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/control_contracts.h"
#include "tests/kit/contracts/controls_ring_contracts.h"
#include "tests/kit/contracts/crt_text_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/key_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/race_replay_command_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

using namespace race_cars_test;

namespace {

// Outside every value the choice can write in these tests, so a slot that was left alone stands
// out.
constexpr int32_t kChoiceUnset = -77777;  // what a slot holds before the choice

// The inputs of one choice. The same record is laid into guest memory for the routine and handed
// to the reference, so the two cannot start from different races.
struct ChoiceRace {
  int32_t type, players, racing, further, traffic;
  uint32_t local;
  uint8_t variant;
  int32_t models[8];
  int16_t opponent_choice;
  uint32_t multiplier, state;
};

// What is compared afterwards. The generator's state belongs to it because it shows whether the
// same draws were made, even where the cars agree.
struct ChoiceResult {
  int32_t slots[9];
  int32_t pursuit;
  uint32_t state;
};

// The map of choice numbers the tests lay into the flow's table, and the opponent table.
int16_t choice_map_entry(int32_t n) { return static_cast<int16_t>((n * 5 + 3) % 9); }
// Differs from slot to slot (slot 2 gives 16), so a lookup with the wrong index gives a wrong car.
uint8_t choice_opponent_byte(uint32_t slot) { return static_cast<uint8_t>(10 + slot * 3); }

// Works the cars out from the inputs alone, without guest memory. Players come first, then by race
// type the single opponent, police car and traffic, or the opponents. Slots that no rule reaches
// keep kChoiceUnset, so the comparison also catches a routine that writes too much.
ChoiceResult choice_reference(const ChoiceRace& r) {
  ChoiceResult out{};
  for (int32_t& s : out.slots) s = kChoiceUnset;
  // The base added to a model: 200 for variant 0, 100 for any other.
  const int32_t b = r.variant == 0 ? 200 : 100;
  out.pursuit = 0;
  uint32_t state = r.state;
  // The first player slot that is not the local one: slot 1 for player 0, otherwise slot 0.
  const uint32_t other = r.local == 0 ? 1 : 0;
  // In race types 2 and 3 the other players get 2 x b - 200 instead of b. For model 4 that is 204
  // with a base of 200, but plain 4 with a base of 100.
  for (int32_t p = 0; p < r.players; ++p)
    out.slots[p] = r.type >= 2 && static_cast<uint32_t>(p) != r.local ? r.models[p] + 2 * b - 200 : r.models[p] + b;
  if (r.type == 0 || r.type == 1) {
    if (r.players == 1) {
      // The police car takes slot 2 and so moves the traffic up by one slot.
      if (r.type == 1 && r.further != 0) {
        out.pursuit = 1;
        out.slots[2] = 400;
      }
      // The lone player's opponent has the base 200 whatever the variant.
      out.slots[other] = 200 + r.models[other];
    }
    bool taken[12] = {};
    for (int32_t s = r.racing + out.pursuit; s < r.racing + out.pursuit + r.traffic; ++s) {
      // A model already taken is drawn again, and the refused draw still moves the state on. The
      // loop ends only if the generator reaches a free model, so this function must not be given a
      // generator that repeats itself.
      for (;;) {
        // The product wraps at 32 bits. Its low 16 bits become the next state and bits 8 to 23 are
        // scaled to 0..11. With multiplier 0x1235 and state 0x5679 the product is 103180557, the
        // middle bits are 9833, and 9833 x 12 >> 16 picks model 1; the next state is 26893.
        const uint32_t product = r.multiplier * state;
        state = product & 0xFFFF;
        const uint32_t pick = (((product >> 8) & 0xFFFF) * 12) >> 16;
        if (!taken[pick]) {
          taken[pick] = true;
          out.slots[s] = static_cast<int32_t>(pick);
          break;
        }
      }
    }
  } else if (r.type == 2) {
    // A lone player's race uses the model of the other player slot directly; with more players the
    // number comes from the choice map.
    const int32_t c = r.players == 1 ? r.models[other] : choice_map_entry(r.opponent_choice);
    if (c == 8) {
      // The number 8 stands for no single model: each slot takes its own byte from the opponent
      // table, so slot 2 gets 16 plus the base.
      for (int32_t i = r.players; i < r.racing; ++i) out.slots[i] = choice_opponent_byte(static_cast<uint32_t>(i)) + b;
    } else if (r.models[other] <= 7) {
      // All opponents drive the same model here. The guard looks at the other player slot's model
      // even when the number came from the map, and above 7 it leaves the slots unset.
      for (int32_t i = r.players; i < r.racing; ++i) out.slots[i] = c + b;
    }
  } else if (r.type == 3) {
    const int32_t m = r.models[r.local];
    // One row for each model of the local player, 0 to 7. There are three different groups,
    // matching the three jump targets that the fixture lays out.
    static const int32_t groups[8][3] = {{5, 3, 2}, {0, 7, 6}, {4, 1, 4}, {5, 3, 2},
                                         {0, 7, 6}, {4, 1, 4}, {4, 1, 4}, {5, 3, 2}};
    // This type fills up to slot 7 without regard to the number of racing cars and never touches
    // slot 8. A model outside 0..7 has no row, so nothing is written.
    if (m >= 0 && m <= 7 && r.players <= 7)
      for (int32_t i = r.players; i <= 7; ++i) out.slots[i] = groups[m][i % 3] + b;
  }
  // Race types 2 and 3 draw nothing, so their state comes back as it went in.
  out.state = state;
  return out;
}

// Lays the tables the choice reads into guest memory once for each test; run_choice then sets up a
// single race, calls the routine and reads the result back for comparison with choice_reference.
class CarChoiceTest : public RaceCarsFixture {
 protected:
  void SetUp() override {
    RaceCarsFixture::SetUp();
    dispatch_table_set(kGameMapCarChoice, game_map_car_choice);
    install_routines(sys_fill_routines, sys_fill_routine_count);
    // Sixteen entries, as many as random_race can ask for. Entries 1 and 10 come out as 8, so
    // seeded races can also reach the opponent table.
    for (int32_t n = 0; n < 16; ++n) guest_w16(kCarChoiceTable + 2 * static_cast<uint32_t>(n), static_cast<uint16_t>(choice_map_entry(n)));
    for (uint32_t s = 0; s < 9; ++s) guest_w8(kOpponentModels + s, choice_opponent_byte(s));
    // The jump table's groups, by model: the layout reference's table gives the same groups.
    const uint32_t targets[8] = {kCarGroupA, kCarGroupB, kCarGroupC, kCarGroupA,
                                 kCarGroupB, kCarGroupC, kCarGroupC, kCarGroupA};
    for (uint32_t m = 0; m < 8; ++m) guest_w32(kCarGroupJumpTable + 4 * m, targets[m]);
  }

  // Writes each input afresh, so a race does not depend on the one run before it.
  ChoiceResult run_choice(const ChoiceRace& r) {
    guest_w32(kRaceType, static_cast<uint32_t>(r.type));
    guest_w32(kPlayerCount, static_cast<uint32_t>(r.players));
    guest_w32(kRacingCars, static_cast<uint32_t>(r.racing));
    guest_w32(rc(kRcOpenRoadSolo), static_cast<uint32_t>(r.further));
    guest_w32(rc(kRcOpenRoadSix), static_cast<uint32_t>(r.traffic));
    guest_w32(kLocalPlayerIndex, r.local);
    guest_w8(kRaceOptionByte787, r.variant);
    for (uint32_t p = 0; p < 8; ++p) guest_w32(player_setup(p) + kPsCar, static_cast<uint32_t>(r.models[p]));
    guest_w16(rc(kRcSetting164), static_cast<uint16_t>(r.opponent_choice));
    guest_w32(kRandomMultiplier, r.multiplier);
    guest_w32(kRandomState, r.state);
    // Neither 0 nor 1, so the routine has to write the switch itself, also when there is no police
    // car.
    guest_w32(kPursuitSwitch, 0x55);
    // All nine slots are marked, including those the race will not use.
    for (uint32_t s = 0; s < 9; ++s) guest_w32(kRaceCarModels + 4 * s, static_cast<uint32_t>(kChoiceUnset));
    call_routine(kRaceChooseCars);
    ChoiceResult out{};
    for (uint32_t s = 0; s < 9; ++s) out.slots[s] = guest_rs32(kRaceCarModels + 4 * s);
    out.pursuit = guest_rs32(kPursuitSwitch);
    out.state = guest_r32(kRandomState);
    return out;
  }

  // Draws a race that the rules can carry out. The order of the draws is part of the result: one
  // more or one fewer changes all the races that follow.
  static ChoiceRace random_race(std::mt19937& rng) {
    ChoiceRace r{};
    r.type = static_cast<int32_t>(rng() % 4);
    // One to four players in race types 2 and 3, one or two in the others.
    r.players = r.type >= 2 ? 1 + static_cast<int32_t>(rng() % 4) : 1 + static_cast<int32_t>(rng() % 2);
    r.racing = r.type == 0 ? r.players : std::min(8, r.players + static_cast<int32_t>(rng() % 6));
    // A lone player in these types has an opponent in slot 1, so two cars are racing.
    if (r.type <= 1 && r.players == 1) r.racing = 2;
    r.further = static_cast<int32_t>(rng() % 2);
    // The slots left after the racing cars and a possible police car. With two racing cars and the
    // police car that is 6, so traffic ends at slot 8 at the latest and never needs more than the
    // 12 models.
    const int32_t room = 9 - r.racing - (r.type == 1 && r.players == 1 && r.further != 0 ? 1 : 0);
    r.traffic = r.type <= 1 ? static_cast<int32_t>(rng() % static_cast<uint32_t>(room + 1)) : 0;
    r.local = static_cast<uint32_t>(rng() % static_cast<uint32_t>(r.players));
    r.variant = static_cast<uint8_t>(rng() % 2);
    // Models 8 and 9 are included on purpose of range: they have no opponent group and reach the
    // branches that leave slots alone.
    for (int32_t& m : r.models) m = static_cast<int32_t>(rng() % 10);
    r.opponent_choice = static_cast<int16_t>(rng() % 16);
    const uint32_t t = rng();
    // With multiplier and state both odd, each product is odd too, so the state cannot fall to 0
    // and stay there.
    r.multiplier = t | 1u;  // as the race session launcher seeds it
    r.state = (3u * t) | 1u;
    return r;
  }
};

TEST_F(CarChoiceTest, SeededRacesKeepTheRulesAndMatchTheReference) {
  // The standard fixes the numbers this generator gives for a seed, and random_race reduces them
  // with plain remainders, so the 400 races are the same on each platform.
  std::mt19937 rng(20260515);
  for (int n = 0; n < 400; ++n) {
    const ChoiceRace r = random_race(rng);
    SCOPED_TRACE("race " + std::to_string(n) + ": type " + std::to_string(r.type) + " players " + std::to_string(r.players) +
                 " racing " + std::to_string(r.racing) + " traffic " + std::to_string(r.traffic));
    const ChoiceResult got = run_choice(r);
    const ChoiceResult want = choice_reference(r);
    for (uint32_t s = 0; s < 9; ++s) EXPECT_EQ(got.slots[s], want.slots[s]) << "slot " << s;
    EXPECT_EQ(got.pursuit, want.pursuit);
    // Equal states mean that the routine also made its refused draws as the reference did.
    EXPECT_EQ(got.state, want.state);

    // The rules, checked on their own: the local player's car carries the base of its variant,
    // the traffic models are all different and plain, the police car stands in slot 2.
    const int32_t b = r.variant == 0 ? 200 : 100;
    EXPECT_EQ(got.slots[r.local], r.models[r.local] + b);
    if (r.type <= 1) {
      std::set<int32_t> traffic;
      // Traffic starts behind the racing cars, one slot later when the police car is there.
      const int32_t first = r.racing + got.pursuit;
      for (int32_t s = first; s < first + r.traffic; ++s) {
        EXPECT_GE(got.slots[s], 0);
        EXPECT_LT(got.slots[s], 12);
        // The insertion fails for a model already in the set, which is how a repeat is found.
        EXPECT_TRUE(traffic.insert(got.slots[s]).second) << "traffic model " << got.slots[s] << " twice";
      }
      EXPECT_EQ(got.pursuit, r.type == 1 && r.players == 1 && r.further != 0 ? 1 : 0);
      if (got.pursuit != 0) {
        EXPECT_EQ(got.slots[2], 400);
      }
    } else {
      for (int32_t p = 0; p < r.players; ++p) {
        if (static_cast<uint32_t>(p) != r.local) {
          // The same rule as in the reference, 2 x b - 200, which gives a base of 200 or of 0.
          EXPECT_EQ(got.slots[p], r.models[p] + 2 * b - 200);
        }
      }
    }
  }
}

TEST_F(CarChoiceTest, RaceTypeThreeCyclesItsGroupAndAnUnknownModelLeavesTheSlots) {
  // Stands before the first run so that the message of the second one is captured.
  CapturedLog log;
  ChoiceRace r{3, 1, 8, 0, 0, 0, 0, {6, 0, 0, 0, 0, 0, 0, 0}, 0, 1, 1};
  ChoiceResult got = run_choice(r);
  const int32_t group[3] = {4, 1, 4};  // model 6
  // The slot number itself picks the place in the group, not the count of opponents so far: slot 1
  // takes 1, slot 2 takes 4 and slot 3 starts again at 4, each plus 200.
  for (int32_t i = 1; i <= 7; ++i) EXPECT_EQ(got.slots[i], group[i % 3] + 200) << i;
  EXPECT_EQ(got.slots[8], kChoiceUnset);

  r.models[0] = 8;
  got = run_choice(r);
  // The player's own car is still placed, 8 + 200, although no opponents can be found for it.
  EXPECT_EQ(got.slots[0], 208);
  for (int32_t i = 1; i < 9; ++i) EXPECT_EQ(got.slots[i], kChoiceUnset) << i;
  EXPECT_NE(log.text().find("race: no opponent group for the local player's car model 8"), std::string::npos);
}

TEST_F(CarChoiceTest, TrafficThatCannotBePlacedStops) {
  struct Case {
    const char* what;
    ChoiceRace race;
    const char* message;
  };
  // In the first case eight traffic cars start at slot 2, so the last would need slot 9 while the
  // slots end at 8. In the second, multiplier and state 1 give the product 1 each time: slot 2
  // gets model 0 and slot 3 finds nothing else.
  const Case cases[] = {
      {"past the car slots", {0, 1, 2, 0, 8, 0, 0, {}, 0, 0x1235, 0x5679}, "race: traffic car for slot 9, past the race's nine car slots"},
      // A generator that always answers the same model finds no second one.
      {"a generator stuck on one model", {0, 1, 2, 0, 2, 0, 0, {}, 0, 1, 1}, "race: no traffic model left for slot 3"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string message = fatal_message_of([&] { run_choice(k.race); });
    // Compares only the start of the message, so further text after it is allowed.
    EXPECT_EQ(message.rfind(k.message, 0), 0u) << message;
  }
}

TEST_F(CarChoiceTest, TheProgramsRoutineTableCarriesTheCars) {
  // The rows are laid over the entries that SetUp made, so the choice and what it calls are
  // reached through this table.
  const RoutineTableView table = routine_table();
  // Through the program's own table, as the race session launcher reaches it.
  for (size_t j = 0; j < table.count; ++j) dispatch_table_set(table.rows[j].address, table.rows[j].routine);
  // One player of type 1 with variant 1. The player's model 2 becomes 102, the opponent's 4
  // becomes 204 despite the variant, the police car takes slot 2 and three traffic cars follow in
  // slots 3 to 5.
  ChoiceRace r{1, 1, 2, 1, 3, 0, 1, {2, 4, 0, 0, 0, 0, 0, 0}, 0, 0x9E3779B1u, 0x2545F491u};
  const ChoiceResult got = run_choice(r);
  const ChoiceResult want = choice_reference(r);
  for (uint32_t s = 0; s < 9; ++s) EXPECT_EQ(got.slots[s], want.slots[s]) << "slot " << s;
  EXPECT_EQ(got.slots[2], 400);
  EXPECT_EQ(got.slots[1], 204);
}

// The race session launcher seeds the race's generator and calls the choice through the dispatch
// table: the cars chosen there are the reference's for the race the launcher configured.
class CarChoiceLaunchTest : public FlowScriptTest {
 protected:
  // Replaces what the launcher calls around the choice with recorded fakes, while the choice
  // itself runs for real inside a wrapper. The fixed time stamp makes the seeding repeatable.
  void SetUp() override {
    FlowScriptTest::SetUp();
    install_routines(sys_fill_routines, sys_fill_routine_count);
    // The time stamp: answered and stored alike, as rt_time does.
    record(kRtTimeContract, "time", [](GuestCpuState& c) {
      constexpr uint32_t kStamp = 0x2468ACE1;
      // The pointer may be null; then the stamp is only returned.
      if (c.eax != 0) guest_w32(c.eax, kStamp);
      c.eax = kStamp;
    });
    record(kRtSrandContract, "srand");
    // Held by shared pointers, so copies of the fake's body go on with one common sequence instead
    // of each starting over.
    auto draws = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41});
    auto next = std::make_shared<size_t>(0);
    record(kRtRandContract, "rand", [draws, next](GuestCpuState& c) {
      rt_rand_answer(c, (*draws)[*next]);
      // Stops at the last number and repeats it, so more calls than numbers do not run past the
      // end.
      if (*next + 1 < draws->size()) ++*next;
    });
    // The music held off: its routines do nothing.
    guest_w16(kRemoteFlag, 1);
    for (const RoutineContract* contract : {&kMouseSetAreaContract, &kFeMusicFadeOutContract, &kFeMusicCloseContract,
                                            &kFeMusicPumpContract, &kReplayReadRaceConfigContract})
      record(*contract, "neighbour");
    record(kTickServiceContract, "neighbour", tick_service_answer);
    record(kKeyCodeToScanContract, "neighbour", key_code_to_scan_answer);
    record(kCtlResetAllInputRingsContract, "neighbour", ctl_reset_all_input_rings_answer);
    record(kCtlResetInputRingContract, "neighbour", ctl_reset_input_ring_answer);
    record(kKeyNumLockOffContract, "neighbour", key_num_lock_off_answer);
    record(kKeySetLockContract, "neighbour");
    record(kReplayClearLoadedFlagContract, "neighbour", replay_clear_loaded_flag_answer);
    record(kReplaySetCommandContract, "neighbour", replay_set_command_answer);
    record(kTrackSetNameContract, "neighbour", track_set_name_answer);
    record(kTrackAllocArtBufferContract, "neighbour", track_alloc_art_buffer_answer);
    // Any request gets the same block, whatever its size.
    record(kMemAllocContract, "neighbour", [](GuestCpuState& c) { c.eax = kArtBuffer; });
    for (uint32_t a : {kRaceStartPacing, kRaceSetStepPacing, kRaceStopPacing, kRaceFinaliseResults, kRaceMain})
      record(a, "neighbour");
    // The link code's race-start routines through their contracts (the start wait's own tick and
    // deadline left out).
    record(kLinkClearTimedEventsContract, "neighbour", link_clear_timed_events_answer);
    record(kLinkStartWaitContract, "neighbour");
    record(kLinkSyncRaceStartContract, "neighbour", [](GuestCpuState& c) { c.eax = 1; });
    record(kLinkMarkAbsentPlayersContract, "neighbour", link_mark_absent_players_answer);
    record(kLinkCopyPlayerSetupContract, "neighbour", link_copy_player_setup_answer);
    record(kLinkSendPlayerSetupContract, "neighbour");
    record(kLinkReceiveRaceSetupContract, "neighbour");
    record(kLinkCollectPlayerSetupsContract, "neighbour", link_collect_player_setups_answer);
    record(kLinkSendRaceSetupContract, "neighbour");
    record(kLinkWaitAllPlayersContract, "wait_all", [](GuestCpuState& c) { c.eax = 1; });
    // The screen's view two layouts past its default, in view set 1.
    guest_w32(kViewDescriptorScreen + kVdLayout, 2);
    guest_w32(kViewDescriptorScreen + kVdDefaultLayout, 0);
    guest_w32(kViewSet, 1);
    record(kViewGetStateContract, "view_get_state", view_get_state_answer);
    // The choice itself, with what it was given and what it chose noted around it.
    FakeRoutine& choose = fake_routine(kRaceChooseCars);
    choose.body = [this](GuestCpuState& c) {
      // The inputs are read before the call because the choice moves the random state on; read
      // afterwards they would give the reference a different race.
      given.type = guest_rs32(kRaceType);
      given.players = guest_rs32(kPlayerCount);
      given.racing = guest_rs32(kRacingCars);
      given.further = guest_rs32(rc(kRcOpenRoadSolo));
      given.traffic = guest_rs32(rc(kRcOpenRoadSix));
      given.local = guest_r32(kLocalPlayerIndex);
      given.variant = static_cast<uint8_t>(guest_r8(kRaceOptionByte787));
      for (uint32_t p = 0; p < 8; ++p) given.models[p] = guest_rs32(player_setup(p) + kPsCar);
      given.opponent_choice = guest_rs16(rc(kRcSetting164));
      given.multiplier = guest_r32(kRandomMultiplier);
      given.state = guest_r32(kRandomState);
      for (uint32_t slot = 0; slot < 9; ++slot) guest_w32(kRaceCarModels + 4 * slot, static_cast<uint32_t>(kChoiceUnset));
      c.esp -= 4;  // the routine's own return address, as a call through the table would leave it
      guest_w32(c.esp, kRaceChooseCars);
      race_choose_cars(c);
      for (uint32_t slot = 0; slot < 9; ++slot) chosen.slots[slot] = guest_rs32(kRaceCarModels + 4 * slot);
      chosen.pursuit = guest_rs32(kPursuitSwitch);
      chosen.state = guest_r32(kRandomState);
      // Lets the test tell a race in which the choice ran once from one in which it was skipped or
      // repeated.
      ++calls;
    };
    // A vector of two string pointers, the slot name and the track name, which the test passes to
    // the launcher together with the count 2.
    guest_w32(kVector, kName0);
    guest_w32(kVector + 4, kName1);
    guest_string_write(kName0, "slot0");
    guest_string_write(kName1, "track07");
    guest_w32(kMemFigureFirst, 8000000);
    guest_w32(kMemFigureSecond, 8000000);
    guest_string_write(kReplayPathPattern, "%s%s");
    guest_string_write(path_entry(8), "gamedata/replay/");
  }
  static constexpr uint32_t kVector = 0x05000000, kName0 = 0x05000100, kName1 = 0x05000120;
  static constexpr uint32_t kArtBuffer = 0x05100000;  // the block mem_alloc hands the track art
  // Filled by the wrapper during the launch and read by the test afterwards; they keep the last
  // race's values until the next call.
  ChoiceRace given{};
  ChoiceResult chosen{};
  int calls = 0;
};

TEST_F(CarChoiceLaunchTest, TheLaunchersRaceGetsTheReferenceCars) {
  const std::pair<int16_t, int16_t> races[] = {{1, 0}, {1, 1}, {4, 0}, {4, 1}};  // track, race type
  for (const auto& [track, type] : races) {
    SCOPED_TRACE(std::to_string(type) + " on track " + std::to_string(track));
    calls = 0;
    guest_w16(rs(kRsRaceType), static_cast<uint16_t>(type));
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(track));
    run_reg(kGameRunRace, 2, kVector);
    // Without exactly one call, the records below would be empty or left over from the race
    // before, so the test stops here.
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(given.multiplier, 0x2468ACE1u | 1u) << "seeded from the race's time stamp";
    // The reference gets what the launcher really configured, so this compares the cars and not
    // the launcher's settings, of which the seed and the traffic count are checked separately.
    const ChoiceResult want = choice_reference(given);
    for (uint32_t slot = 0; slot < 9; ++slot) EXPECT_EQ(chosen.slots[slot], want.slots[slot]) << "slot " << slot;
    EXPECT_EQ(chosen.pursuit, want.pursuit);
    EXPECT_EQ(chosen.state, want.state);
    // The one-player race of type 1 on the open road has the police car and six traffic cars.
    if (type == 1 && track == 1) {
      // Read from the launcher's own configuration: the test sets only the race type and the
      // track.
      EXPECT_EQ(given.traffic, 6);
      EXPECT_EQ(chosen.slots[2], 400);
      EXPECT_EQ(chosen.pursuit, 1);
    }
  }
}

}  // namespace
