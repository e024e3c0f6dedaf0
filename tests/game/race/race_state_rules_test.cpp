// The race rules against an independent model written from the rules: lap counting with its
// announcements, the stage of a car, the finish check and its finishing position, the race order.
#include <numbers>
#include <algorithm>
#include <random>

#include "tests/game/race/race_main_fixture.h"
#include "tests/kit/contracts/scene_contracts.h"

namespace race_main_test {

namespace {

// The model of one car's laps on a circuit.
struct RaceStateLapModel {
  // The starting values must equal what a test writes to guest memory before its first step.
  // marks[l] is the time at which lap l ended, and marks[0] stays zero unless lap 0 is completed,
  // so lap 1 is timed from zero.
  int32_t node = 0, lap = 1, position = 0;
  int32_t marks[17] = {};
  int32_t best = 0;
  int32_t new_best = 0;
  std::vector<std::string> spoken;

  // Moves the model to a new node. Going from a node above lap_nodes - 2 to node 0 or 1 completes
  // a lap, and the reverse move takes one back. With 40 nodes only node 39 counts as the end of
  // the lap, so a jump from 38 to 0 changes nothing.
  void step(int32_t new_node, int32_t lap_nodes, int32_t total, int32_t clock, bool announced) {
    const int32_t m = lap_nodes - 2;
    if (node > m && new_node <= 1) {
      const int32_t l = lap;
      // Both bounds matter. The lap can fall below zero when the car backs over the line
      // repeatedly, and it can run past the last of the 17 marks, but the count goes on either
      // way.
      if (l >= 0 && l < 17) marks[l] = clock - 300;
      lap = l + 1;
      if (announced) {
        // A mark outside the table counts as zero. The lap time is the difference of two marks, so
        // the 300 taken off both cancels out, except on lap 1, which is measured from mark 0.
        int32_t prev = (l - 1 >= 0 && l - 1 < 17) ? marks[l - 1] : 0;
        int32_t cur = (l >= 0 && l < 17) ? marks[l] : 0;
        int32_t t = cur - prev;
        // Strictly less, so equalling the best is not a new best. The lap count has already gone
        // up here: lap == total means the last lap is just beginning, and beyond it a best is
        // recorded without a clip.
        if (t < best) {
          best = t;
          new_best = 1;
          if (lap < total) spoken.push_back("best");
          else if (lap == total) spoken.push_back("bestlast");
        } else if (lap == total) {
          spoken.push_back("last");
        }
      }
    } else if (node <= 1 && new_node > m) {
      // Only the count goes back. The mark and any best lap stay, and the next forward crossing
      // writes the mark again.
      lap -= 1;
    }
    // This comes after the line tests, which compare the old node with the new one.
    node = new_node;
    // Laps are counted from 1, so node 5 on lap 2 of 40 nodes is position 45. It is worked out on
    // every step, also when the node did not change.
    position = (lap - 1) * lap_nodes + new_node;
  }
};

}  // namespace

// Lets a test choose the node the car is found on, so that crossings can be staged without track
// geometry. Clips are faked as well, and the tests compare them by name in spoken_.
class RaceStateLapTest : public RaceMainFixture {
 protected:
  void SetUp() override {
    RaceMainFixture::SetUp();
    write_clip_names();
    fake_speech();
    guest_w32(kTsNodeMask, 0xFF);  // a node table of 256 nodes: every node the cases use
    // The fake reads next_node_ at the time of the call, so setting it before each run is enough.
    // It also checks that the search is asked for car 0.
    contract_fake(kTrackFindNodeContract, [this](GuestCpuState& c) {
      EXPECT_EQ(c.eax, car(0));
      track_find_node_answer(c, static_cast<uint32_t>(next_node_));
    });
  }
  int32_t next_node_ = 0;
};

// Runs the routine and the model side by side over six rounds of 600 steps and compares them after
// each one. The fixed seed makes a failing round and step repeatable.
TEST_F(RaceStateLapTest, RandomLapsFollowTheModel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    // From 10 to 25 groups of four nodes, so a lap has 40 to 100 nodes. The group count and the
    // lap length go to guest memory separately and have to agree.
    const int32_t groups = 10 + round * 3;
    const int32_t lap_nodes = 4 * groups;
    const int32_t total = 2 + round % 3;
    const bool announced = round % 2 == 0;
    guest_w32(kTsCircuit, 1);
    guest_w32(kTsChunkCount, static_cast<uint32_t>(groups));
    guest_w32(rstate(kRsLapTotal), static_cast<uint32_t>(total));
    guest_w32(rstate(kRsLapNodes), static_cast<uint32_t>(lap_nodes));
    guest_w32(rstate(kRsBestLap), 5000);
    guest_w32(rstate(kRsNewBestLap), 0);
    // In odd rounds the local player is another car: laps and marks are still recorded, but no
    // best lap is compared and no clip is spoken.
    guest_w32(kLocalPlayerIndex, announced ? 0 : 1);
    guest_w16(kLinkWatchOnly, 0);
    for (uint32_t k = 0; k < 17; ++k) guest_w32(car_timing(0) + 4 * k, 0);
    set(0, car::kCarIndex, 0);
    set(0, car::kNode, 3);
    set(0, car::kLap, 1);
    spoken_.clear();
    RaceStateLapModel model;
    model.node = 3;
    model.best = 5000;
    int32_t clock = 0;
    for (int s = 0; s < 600; ++s) {
      // Mostly forward, sometimes back over the line.
      int32_t move = static_cast<int32_t>(rng() % 7) - 1;
      int32_t n = ((model.node + move) % lap_nodes + lap_nodes) % lap_nodes;
      next_node_ = n;
      clock += 2 + static_cast<int32_t>(rng() % 5);
      guest_w32(kRaceClock, static_cast<uint32_t>(clock));
      // Saved first, since the model's step replaces the node and the expected answer depends on
      // whether it changed.
      const int32_t was = model.node;
      const uint32_t entered = run(kRaceUpdateLapProgress, car(0), 0, true);
      model.step(n, lap_nodes, total, clock, announced);
      ASSERT_EQ(entered, n != was ? 1u : 0u) << "round " << round << " step " << s;
      ASSERT_EQ(get(0, car::kNode), model.node) << "round " << round << " step " << s;
      ASSERT_EQ(get(0, car::kLap), model.lap) << "round " << round << " step " << s;
      ASSERT_EQ(get(0, car::kTrackPosition), model.position) << "round " << round << " step " << s;
    }
    // These are compared once a round. Node, lap and position are asserted at each step, because
    // after the first difference the later steps would fail too.
    for (uint32_t k = 0; k < 17; ++k) EXPECT_EQ(guest_rs32(car_timing(0) + 4 * k), model.marks[k]) << k;
    EXPECT_EQ(guest_rs32(rstate(kRsBestLap)), model.best);
    EXPECT_EQ(guest_rs32(rstate(kRsNewBestLap)), model.new_best);
    EXPECT_EQ(spoken_, model.spoken) << "round " << round;
  }
}

TEST_F(RaceStateLapTest, LineCasesOnACircuit) {
  // One crossing or near miss per row. best_after is checked unless it is -999, which here means
  // leave unchecked, not a lap time.
  struct Case {
    const char* name;
    int32_t old_node, new_node, lap, best, clock, total;
    uint32_t announced_player;
    int32_t lap_after;
    const char* clip;  // "" none
    int32_t best_after;
  };
  // 40 nodes a lap; m = 38.
  const Case cases[] = {
      {"first crossing is its own lap time", 39, 0, 1, 9000, 1500, 3, 0, 2, "best", 1200},
      {"equal to the best is no new best", 39, 1, 1, 1200, 1500, 3, 0, 2, "", 1200},
      {"equal best on the last lap: last-lap clip", 39, 1, 1, 1200, 1500, 2, 0, 2, "last", 1200},
      {"best on the last lap", 39, 0, 1, 9000, 1500, 2, 0, 2, "bestlast", 1200},
      {"best after the last lap: no clip", 39, 0, 2, 99999, 1500, 1, 0, 3, "", -999},
      {"other car: recorded, not compared", 39, 0, 1, 9000, 1500, 3, 5, 2, "", 9000},
      {"node 38 to 0 is not over the line", 38, 0, 1, 9000, 1500, 3, 0, 1, "", 9000},
      {"back over the line", 0, 39, 2, 9000, 1500, 3, 0, 1, "", 9000},
      {"node 2 back to 39 is not over the line", 2, 39, 2, 9000, 1500, 3, 0, 2, "", 9000},
      {"staying on the last node", 39, 39, 1, 9000, 1500, 3, 0, 1, "", 9000},
      {"staying on the first node", 0, 0, 2, 9000, 1500, 3, 0, 2, "", 9000},
  };
  guest_w32(kTsCircuit, 1);
  guest_w32(kTsChunkCount, 10);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    guest_w32(rstate(kRsLapTotal), static_cast<uint32_t>(k.total));
    guest_w32(rstate(kRsLapNodes), 40);
    guest_w32(rstate(kRsBestLap), static_cast<uint32_t>(k.best));
    guest_w32(kLocalPlayerIndex, k.announced_player);
    for (uint32_t m = 0; m < 17; ++m) guest_w32(car_timing(0) + 4 * m, 0);
    guest_w32(car_timing(0) + 4, 300);  // lap 1 ended at 300 (used by the lap-2 case)
    // A lap 1 row starts with its mark empty, so the check at the end sees a value that this
    // crossing wrote.
    if (k.lap == 1) guest_w32(car_timing(0) + 4, 0);
    set(0, car::kCarIndex, 0);
    set(0, car::kNode, k.old_node);
    set(0, car::kLap, k.lap);
    next_node_ = k.new_node;
    guest_w32(kRaceClock, static_cast<uint32_t>(k.clock));
    spoken_.clear();
    // The answer tells the car routines whether the car entered a new node.
    EXPECT_EQ(run(kRaceUpdateLapProgress, car(0), 0, true), k.old_node != k.new_node ? 1u : 0u);
    EXPECT_EQ(get(0, car::kLap), k.lap_after);
    EXPECT_EQ(get(0, car::kTrackPosition), (k.lap_after - 1) * 40 + k.new_node);
    std::vector<std::string> want;
    if (*k.clip) want.push_back(k.clip);
    EXPECT_EQ(spoken_, want);
    if (k.best_after != -999) {
      EXPECT_EQ(guest_rs32(rstate(kRsBestLap)), k.best_after);
    }
    // The mark is stored under the lap just completed, the count before the crossing. Rows that do
    // not gain a lap have no mark to check.
    if (k.lap_after > k.lap) {
      EXPECT_EQ(guest_rs32(car_timing(0) + 4 * static_cast<uint32_t>(k.lap)), k.clock - 300);
    }
  }
}

// The crossing at clock 1000 stores 700 as mark 1. Backing over the line returns the count to lap
// 1 but must not erase that 700.
TEST_F(RaceStateLapTest, ForwardThenBackKeepsTheLapAndItsMark) {
  guest_w32(kTsCircuit, 1);
  guest_w32(kTsChunkCount, 10);
  guest_w32(rstate(kRsLapTotal), 3);
  guest_w32(rstate(kRsLapNodes), 40);
  // Another local player keeps best laps and clips out of this test.
  guest_w32(kLocalPlayerIndex, 4);
  set(0, car::kCarIndex, 0);
  set(0, car::kNode, 39);
  set(0, car::kLap, 1);
  guest_w32(kRaceClock, 1000);
  next_node_ = 0;
  run(kRaceUpdateLapProgress, car(0), 0, true);
  next_node_ = 39;
  run(kRaceUpdateLapProgress, car(0), 0, true);
  EXPECT_EQ(get(0, car::kLap), 1);
  EXPECT_EQ(guest_rs32(car_timing(0) + 4), 700);
}

// Without a circuit there is no line to cross: the position is simply the node, replacing the 999
// put there, and the lap stays 1. Going back from 57 to 50 also counts as entering a new node.
TEST_F(RaceStateLapTest, OpenRoadPositionIsTheNodeAndTheAnswerTellsANewNode) {
  struct Case {
    int32_t old_node, new_node;
    uint32_t entered;
  };
  const Case cases[] = {{50, 57, 1}, {50, 51, 1}, {57, 50, 1}, {50, 50, 0}, {0, 0, 0}};
  guest_w32(kTsCircuit, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.old_node << " -> " << k.new_node);
    set(0, car::kNode, k.old_node);
    set(0, car::kTrackPosition, 999);
    set(0, car::kLap, 1);
    next_node_ = k.new_node;
    EXPECT_EQ(run(kRaceUpdateLapProgress, car(0), 0, true), k.entered);
    EXPECT_EQ(get(0, car::kNode), k.new_node);
    EXPECT_EQ(get(0, car::kTrackPosition), k.new_node);
    EXPECT_EQ(get(0, car::kLap), 1);
  }
}

TEST_F(RaceStateLapTest, LapsPastTheSeventeenthMarkAreNotStored) {
  // A long race must not write past the seventeen lap marks into the split marks after them.
  guest_w32(kTsCircuit, 1);
  guest_w32(kTsChunkCount, 10);
  guest_w32(rstate(kRsLapTotal), 40);
  guest_w32(rstate(kRsLapNodes), 40);
  guest_w32(kLocalPlayerIndex, 0);
  guest_w32(rstate(kRsBestLap), 100000);
  set(0, car::kCarIndex, 0);
  set(0, car::kNode, 39);
  set(0, car::kLap, 17);
  // Seventeen marks of four bytes end at offset 68, which is where mark 17 would land. The marker
  // there must survive while the lap count still rises to 18.
  guest_w32(car_timing(0) + 68, 0xA5A5A5A5);
  next_node_ = 0;
  guest_w32(kRaceClock, 4000);
  run(kRaceUpdateLapProgress, car(0), 0, true);
  EXPECT_EQ(get(0, car::kLap), 18);
  EXPECT_EQ(guest_r32(car_timing(0) + 68), 0xA5A5A5A5u);
}

using RaceStateStageTest = RaceMainFixture;

// Stage 1 is before the start, 0 racing and 2 past the finish. A circuit goes by laps: under 1 is
// stage 1, above the total is stage 2. An open road goes by nodes: under 12 is stage 1, and node
// 200 itself still counts as racing, so stage 2 begins at 201.
TEST_F(RaceStateStageTest, StagesOnCircuitAndOpenRoad) {
  struct Case {
    uint32_t circuit;
    int32_t node, lap, z;
    int32_t stage, z_after, past;
  };
  // Circuit: 3 laps. Open road: finish node 200.
  const Case cases[] = {
      {1, 5, 0, 0, 1, 0, 0},          {1, 5, 1, 0, 0, 0, 0},          {1, 5, 3, 0, 0, 0, 0},
      {1, 7, 4, 0, 2, 0, 7},          {1, 0, -1, 0, 1, 0, 0},         {0, 0, 1, 0, 1, 0x120000, 0},
      {0, 11, 1, 0x11FFFF, 1, 0x120000, 0}, {0, 11, 1, 0x130000, 1, 0x130000, 0},
      {0, 12, 1, 0, 0, 0, 0},         {0, 200, 1, 0, 0, 0, 0},        {0, 201, 1, 0, 2, 0, 1},
      {0, 260, 1, 0, 2, 0, 60},
  };
  guest_w32(rstate(kRsLapTotal), 3);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "circuit " << k.circuit << " node " << k.node << " lap " << k.lap);
    guest_w32(kTsCircuit, k.circuit);
    guest_w32(rstate(kRsLapNodes), k.circuit ? 40 : 200);
    guest_w32(rstate(kRsLapTotal), k.circuit ? 3 : 1);
    set(0, car::kNode, k.node);
    set(0, car::kLap, k.lap);
    set(0, car::kPositionZ, k.z);
    // The simple form runs first, while the position is still as set. The full form may change it,
    // so it has to come last.
    EXPECT_EQ(static_cast<int32_t>(run(kRaceCarStageSimple, car(0), 0, true)), k.stage);
    EXPECT_EQ(get(0, car::kPositionZ), k.z);  // the simple form never holds the car
    EXPECT_EQ(static_cast<int32_t>(run(kRaceDistancePastFinish, car(0), 0, true)), k.past);
    EXPECT_EQ(static_cast<int32_t>(run(kRaceGetCarStage, car(0), 0, true)), k.stage);
    EXPECT_EQ(get(0, car::kPositionZ), k.z_after);
  }
}

TEST_F(RaceStateStageTest, LinkedPlayRetiresTheLocalPlayerStuckAtTheStart) {
  // (Beyond its contract: a linked race's retirement is only recorded here.)
  auto& retire = contract_fake(kLinkRetirePlayerContract);
  guest_w32(kTsCircuit, 1);
  guest_w32(rstate(kRsLapTotal), 3);
  guest_w32(kLocalPlayerIndex, 1);
  struct Case {
    uint16_t link, hold;
    int32_t node, lap, z;
    uint32_t index;
    bool retired;
  };
  // The first row meets every condition: linked, no hold, node 13 or less, lap 1, position under
  // 0x510000, and the local player's car. Each later row breaks one of them, with 14 and 0x510000
  // lying exactly on the limits.
  const Case cases[] = {
      {1, 0, 13, 1, 0x50FFFF, 1, true},  {0, 0, 13, 1, 0, 1, false}, {1, 1, 13, 1, 0, 1, false},
      {1, 0, 14, 1, 0, 1, false},        {1, 0, 3, 2, 0, 1, false},  {1, 0, 3, 1, 0x510000, 1, false},
      {1, 0, 3, 1, 0, 0, false},
  };
  for (const Case& k : cases) {
    // Calls pile up in the fake, so they are cleared for the count to belong to one row.
    retire.calls.clear();
    guest_w16(kLinkModeWord, k.link);
    guest_w16(kLinkWatchOnly, k.hold);
    set(0, car::kNode, k.node);
    set(0, car::kLap, k.lap);
    set(0, car::kPositionZ, k.z);
    set(0, car::kCarIndex, static_cast<int32_t>(k.index));
    run(kRaceGetCarStage, car(0), 0, true);
    ASSERT_EQ(retire.calls.size(), k.retired ? 1u : 0u) << k.node << " " << k.lap;
    if (k.retired) {
      // The car sits in record 0 but carries index 1, so the 1 passed on cannot come from its
      // place in the car table.
      EXPECT_EQ(retire.calls[0].regs.eax, 1u);
    }
  }
}

// A circuit of two laps of 40 nodes, so a car on lap 3 has finished. Cars 0 and 1 are timed
// players, and six cars count for the finishing position. Every car record gets its own index,
// which ties it to its timing record.
class RaceStateFinishTest : public RaceMainFixture {
 protected:
  void SetUp() override {
    RaceMainFixture::SetUp();
    write_clip_names();
    fake_speech();
    guest_w32(kTsCircuit, 1);
    guest_w32(rstate(kRsLapTotal), 2);
    guest_w32(rstate(kRsLapNodes), 40);
    guest_w32(rstate(kRsTimedPlayers), 2);
    guest_w32(rc(kRcRacingCars), 6);
    guest_w32(kRaceType, 2);
    for (uint32_t i = 0; i < 9; ++i) set(i, car::kCarIndex, static_cast<int32_t>(i));
  }
};

// The position is one more than the number of other cars whose time is not zero and is less than
// this car's. With -999, 1699 and 1701 against 1700, two are ahead and the car is third.
TEST_F(RaceStateFinishTest, FinishingPositionCountsFasterDecidedCars) {
  // Times of the others (0 undecided); T = 2000 - 300 = 1700 for car 0.
  struct Case {
    std::vector<int32_t> others;  // cars 1..5
    int32_t position;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, 1},
      {{1600, 0, 0, 0, 0}, 2},
      {{1700, 0, 0, 0, 0}, 1},             // a tie is not ahead
      {{-999, 1699, 1701, 0, 0}, 3},       // out of the race counts as ahead
      {{100, 200, 300, 400, 500}, 6},
  };
  for (const Case& k : cases) {
    // A decided time is never changed, so without this the second row would find car 0 already
    // finished.
    for (uint32_t i = 0; i < 9; ++i) guest_w32(car_timing(i) + kCtRaceTime, 0);
    for (uint32_t i = 0; i < k.others.size(); ++i) guest_w32(car_timing(i + 1) + kCtRaceTime, static_cast<uint32_t>(k.others[i]));
    guest_w32(car_timing(0) + kCtPosition, 0);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w16(kLinkWatchOnly, 0);
    set(0, car::kLap, 3);
    guest_w32(kRaceClock, 2000);
    spoken_.clear();
    run(kRaceCheckCarFinish, car(0));
    EXPECT_EQ(guest_rs32(car_timing(0) + kCtRaceTime), 1700);
    EXPECT_EQ(guest_rs32(car_timing(0) + 8), 1700);  // lap mark (lap count - 1)
    EXPECT_EQ(guest_rs32(car_timing(0) + kCtPosition), k.position);
    // The clip follows from the computed position, which also proves that exactly one clip was
    // spoken.
    EXPECT_EQ(spoken_, std::vector<std::string>{"pos" + std::to_string(k.position)});
  }
}

TEST_F(RaceStateFinishTest, WhoSpeaksAndWhatIsStored) {
  struct Case {
    const char* name;
    uint32_t race_type, hold, local, watched, car;
    int32_t stored_position;
    const char* clip;
  };
  // With hold set, the watched car's stored position is spoken as it stands instead of being
  // computed. The other rows take away one requirement each: a position, being the right car, a
  // race type that announces, and a position that has a clip.
  const Case cases[] = {
      {"watched car with hold speaks its stored position", 2, 1, 0, 1, 1, 4, "pos4"},
      {"watched car with hold and no position speaks nothing", 2, 1, 0, 1, 1, 0, ""},
      {"another car speaks nothing", 2, 0, 0, 0, 1, 0, ""},
      {"race type 0 speaks nothing", 0, 0, 1, 1, 1, 0, ""},
      {"a stored position past the table speaks nothing", 2, 1, 0, 1, 1, 9, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (uint32_t i = 0; i < 9; ++i) guest_w32(car_timing(i) + kCtRaceTime, 0);
    guest_w32(kRaceType, k.race_type);
    guest_w16(kLinkWatchOnly, static_cast<uint16_t>(k.hold));
    guest_w32(kLocalPlayerIndex, k.local);
    guest_w32(kWatchedCarIndex, k.watched);
    guest_w32(car_timing(k.car) + kCtPosition, static_cast<uint32_t>(k.stored_position));
    set(k.car, car::kLap, 3);
    guest_w32(kRaceClock, 900);
    spoken_.clear();
    run(kRaceCheckCarFinish, car(k.car));
    EXPECT_EQ(guest_rs32(car_timing(k.car) + kCtRaceTime), 600);
    // The time is recorded in every row, 900 - 300 = 600, but the stored position may not be
    // touched in these cases.
    EXPECT_EQ(guest_rs32(car_timing(k.car) + kCtPosition), k.stored_position);
    std::vector<std::string> want;
    if (*k.clip) want.push_back(k.clip);
    EXPECT_EQ(spoken_, want);
  }
}

TEST_F(RaceStateFinishTest, BehindTheStartOnlyTimedPlayersAreOut) {
  guest_w32(kTsCircuit, 0);
  guest_w32(rstate(kRsLapNodes), 300);
  guest_w32(kRaceClock, 5000);
  // Node 4 is before the start of an open road. Cars 0 and 1 are timed players and get -999, while
  // car 2 stays undecided at 0.
  for (uint32_t i = 0; i < 3; ++i) {
    set(i, car::kNode, 4);
    set(i, car::kLap, 1);
    set(i, car::kPositionZ, 0x200000);
    guest_w32(car_timing(i) + kCtRaceTime, 0);
    run(kRaceCheckCarFinish, car(i));
  }
  EXPECT_EQ(guest_rs32(car_timing(0) + kCtRaceTime), -999);
  EXPECT_EQ(guest_rs32(car_timing(0) + 8), -999);  // mark lap + 1
  EXPECT_EQ(guest_rs32(car_timing(1) + kCtRaceTime), -999);
  EXPECT_EQ(guest_rs32(car_timing(2) + kCtRaceTime), 0);  // not a timed player car
  // A decided time is never changed.
  set(0, car::kNode, 301);
  // The car is now past the finish at node 300. A fresh time would be 5000 - 300 = 4700, so the
  // -999 shows that the earlier decision holds.
  run(kRaceCheckCarFinish, car(0));
  EXPECT_EQ(guest_rs32(car_timing(0) + kCtRaceTime), -999);
  // Racing: nothing.
  set(2, car::kNode, 100);
  run(kRaceCheckCarFinish, car(2));
  EXPECT_EQ(guest_rs32(car_timing(2) + kCtRaceTime), 0);
}

using RaceStateOrderTest = RaceMainFixture;

// Both tables are sorted in ascending order, one by node and one by track position, with the
// offset within the node deciding between equal keys. Cars equal in both keep the order they had
// in the table.
TEST_F(RaceStateOrderTest, SortMatchesAStableSortByKeyThenOffset) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const uint32_t n = 1 + rng() % 9;
    guest_w32(rc(kRcCarCount), n);
    std::vector<uint32_t> node_order(n), pos_order(n);
    for (uint32_t i = 0; i < n; ++i) {
      set(i, car::kNode, static_cast<int32_t>(rng() % 6));       // many ties
      set(i, car::kTrackPosition, static_cast<int32_t>(rng() % 6) - 2);
      set(i, car::kWithinNode, static_cast<int32_t>(rng() % 3) - 1);
      node_order[i] = pos_order[i] = i;
    }
    std::shuffle(node_order.begin(), node_order.end(), rng);
    std::shuffle(pos_order.begin(), pos_order.end(), rng);
    for (uint32_t i = 0; i < n; ++i) {
      guest_w32(rstate(kRsNodeOrder) + 4 * i, node_order[i]);
      guest_w32(rstate(kRsPositionOrder) + 4 * i, pos_order[i]);
    }
    // With fewer than nine cars this is the first unused entry and must survive the sort. With
    // nine it lies past the table and is not checked.
    guest_w32(rstate(kRsNodeOrder) + 4 * n, 0x77);  // entries past the car count stay
    // Builds the comparison for one key. It reads the car fields from guest memory as signed
    // values, which matters because positions and offsets go below zero here.
    auto by = [&](uint32_t key) {
      return [key](uint32_t a, uint32_t b) {
        int32_t ka = get(a, key), kb = get(b, key);
        if (ka != kb) return ka < kb;
        return get(a, car::kWithinNode) < get(b, car::kWithinNode);
      };
    };
    std::stable_sort(node_order.begin(), node_order.end(), by(car::kNode));
    std::stable_sort(pos_order.begin(), pos_order.end(), by(car::kTrackPosition));
    // The expected orders were sorted in the test's own vectors, so the routine still starts from
    // the shuffled tables in guest memory.
    run(kRaceSortCarOrder);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(guest_r32(rstate(kRsNodeOrder) + 4 * i), node_order[i]) << "round " << round << " entry " << i;
      ASSERT_EQ(guest_r32(rstate(kRsPositionOrder) + 4 * i), pos_order[i]) << "round " << round << " entry " << i;
    }
    if (n < 9) {
      ASSERT_EQ(guest_r32(rstate(kRsNodeOrder) + 4 * n), 0x77u);
    }
  }
}

TEST_F(RaceStateOrderTest, TooManyCarsSortOnlyTheTables) {
  // A count of 14 exceeds the nine entries of each table, so the sort has to stop at nine. The
  // keys fall from 9 to 1, which means the result is the exact reverse, 8 to 0.
  guest_w32(rc(kRcCarCount), 14);
  for (uint32_t i = 0; i < 9; ++i) {
    set(i, car::kNode, static_cast<int32_t>(9 - i));
    set(i, car::kTrackPosition, static_cast<int32_t>(9 - i));
    guest_w32(rstate(kRsNodeOrder) + 4 * i, i);
    guest_w32(rstate(kRsPositionOrder) + 4 * i, i);
  }
  // Nine entries of four bytes end at offset 36, so a sort that followed the count of 14 would
  // disturb this word.
  guest_w32(rstate(kRsNodeOrder) + 36, 0xABCD);  // first word after the node order table: draw count area
  run(kRaceSortCarOrder);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(guest_r32(rstate(kRsNodeOrder) + 4 * i), 8 - i);
  EXPECT_EQ(guest_r32(rstate(kRsNodeOrder) + 36), 0xABCDu);
}

// Checks the offset against the same geometry in floating point. For heading 0 it comes down to
// the car's z less the node's, so a car 0x10000 further along is 1.0 ahead.
TEST_F(RaceStateOrderTest, NodeOffsetAgainstGeometry) {
  fake_trigonometry();
  const uint32_t nodes = 0x6100000;
  guest_w32(kTrackNodeTable, nodes);
  guest_w32(kTsNodeMask, 0xFF);
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    // Goes up to 511 with a node mask of 0xFF, so the routine has to wrap it: node 300 reads
    // record 44.
    uint32_t n = rng() % 512;
    uint32_t node = nodes + 36 * (n & 0xFF);
    uint16_t heading = static_cast<uint16_t>(rng() & 0x3FFF);
    guest_w16(node + 24, heading);
    // A random value in the neighbouring halfword shows that the offset does not depend on it.
    guest_w16(node + 22, static_cast<uint16_t>(rng()));
    int32_t nx = static_cast<int32_t>(rng() % 0x4000000) - 0x2000000;
    int32_t nz = static_cast<int32_t>(rng() % 0x4000000) - 0x2000000;
    guest_w32(node + 8, static_cast<uint32_t>(nx));
    guest_w32(node + 16, static_cast<uint32_t>(nz));
    // The car is placed within 16 units of the node on both axes, in 16.16 fixed point.
    int32_t cx = nx + static_cast<int32_t>(rng() % 0x200000) - 0x100000;
    int32_t cz = nz + static_cast<int32_t>(rng() % 0x200000) - 0x100000;
    set(0, car::kPosition, cx);
    set(0, car::kPositionZ, cz);
    set(0, car::kNode, static_cast<int32_t>(n));
    run(kRaceCarNodeOffset, car(0));
    // The car's distance ahead of the node centre along its heading (14-bit angle).
    double a = heading * 2.0 * std::numbers::pi / 16384.0;
    double ahead = -(std::sin(a) * (nx - cx) + std::cos(a) * (nz - cz)) / 65536.0;
    // The tolerance of 0.001 is about 65 steps of the fixed-point value, which leaves room for
    // rounding in the trigonometry and the products.
    EXPECT_NEAR(get(0, car::kWithinNode) / 65536.0, ahead, 0.001) << round;
  }
}

TEST_F(RaceStateOrderTest, InitAndResetState) {
  auto& timing = fake_routine(kRaceInitTiming);
  struct Case {
    uint32_t type;
    uint32_t records, timed;
  };
  guest_w32(kPlayerCount, 3);
  guest_w32(rc(kRcRacingCars), 7);
  // Type 0 has one record and one timed player, and type 1 two records with the player count of 3.
  // Types 2 and 3 take the 7 racing cars. Any other type leaves both words alone, so the 55 and 66
  // written beforehand come back.
  const Case cases[] = {{0, 1, 1}, {1, 2, 3}, {2, 7, 3}, {3, 7, 3}, {4, 55, 66}, {0xFFFFFFFF, 55, 66}};
  for (const Case& k : cases) {
    // Filler in the whole block, so that a word found at zero was written by the routine.
    for (uint32_t o = 0; o < kRaceStateBytes; o += 4) guest_w32(rstate(o), 0xEEEEEEEE);
    guest_w32(rstate(kRsTimingRecords), 55);
    guest_w32(rstate(kRsTimedPlayers), 66);
    guest_w32(kViewSwitched, 1);
    guest_w32(kRaceType, k.type);
    run(kRaceInitState, 160, 4);
    EXPECT_EQ(guest_r32(rstate(kRsLapNodes)), 160u);
    EXPECT_EQ(guest_r32(rstate(kRsLapTotal)), 4u);
    EXPECT_EQ(guest_r32(rstate(kRsRaceTypeWord)), 1u);
    for (uint32_t o = kRsWord12; o <= kRsWord40; o += 4) {
      if (o == kRsWord32 || o == kRsWord36) continue;  // left to the reset
      EXPECT_EQ(guest_r32(rstate(o)), 0u) << o;
    }
    EXPECT_EQ(guest_r32(rstate(kRsTimingRecords)), k.records) << k.type;
    EXPECT_EQ(guest_r32(rstate(kRsTimedPlayers)), k.timed) << k.type;
    for (uint32_t e = 0; e < 9; ++e) EXPECT_EQ(guest_r32(rstate(kRsResultOrder) + 4 * e), e);
    EXPECT_EQ(guest_r32(kViewSwitched), 0u);
  }
  // The timing set-up is faked and only counted: it runs once per initialisation, also for unknown
  // types.
  EXPECT_EQ(timing.calls.size(), std::size(cases));

  // The block is filled again, because the last initialisation left zeros that would hide a word
  // the reset fails to clear. The lap total must keep this filler.
  for (uint32_t o = 0; o < kRaceStateBytes; o += 4) guest_w32(rstate(o), 0xEEEEEEEE);
  run(kRaceResetState);
  EXPECT_EQ(guest_r32(rstate(kRsLapNodes)), 1000u);
  for (uint32_t o : {kRsRaceTypeWord, kRsWord12, kRsOutcome, kRsMode, kRsWord32, kRsWord36, kRsWord40})
    EXPECT_EQ(guest_r32(rstate(o)), 0u) << o;
  EXPECT_EQ(guest_r32(rstate(kRsLapTotal)), 0xEEEEEEEEu);
  const uint32_t inputs[] = {0, 0x401400, 0x46D5C4};
  const uint32_t motions[] = {0, 0x470E70, 0x4286A0, 0x46D79C, 0x40E050, 0x46FE34, 0x470518};
  // Entry 0 is zero in both tables and the index selects the routine, so the order of the
  // addresses matters as much as their values.
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(guest_r32(rstate(kRsInputRoutines) + 4 * k), inputs[k]);
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(guest_r32(rstate(kRsMotionRoutines) + 4 * k), motions[k]);
}

// A distance is in range when lo < d <= hi. With 0 and 5 a distance of 5 passes; with 4 and 5 a
// distance of 4 does not. Distances are signed, so car 0 at node 40 against node 50 gives -10,
// which is outside -10 to 0 but inside -11 to -10.
TEST_F(RaceStateOrderTest, DistanceTests) {
  struct Case {
    uint32_t pursuit;
    uint16_t police_flags;
    uint32_t model2;
    int32_t node0, node1, node2;
    int32_t lo, hi;
    uint32_t pursuer, rival;
  };
  // Local player 0: pursuer d = node0 - node2; rival d = node0 - node1.
  const Case cases[] = {
      {1, 0x004, 3, 50, 40, 45, 0, 5, 1, 0},  {1, 0x020, 3, 50, 45, 45, 4, 5, 1, 1},
      {1, 0x400, 3, 50, 46, 44, 4, 5, 0, 0},  {1, 0x001, 3, 50, 46, 45, 0, 5, 0, 1},
      {0, 0x424, 3, 50, 46, 45, 0, 5, 0, 1},  {1, 0x424, 9, 50, 46, 45, 0, 5, 1, 0},
      {1, 0x424, 3, 40, 50, 45, -10, 0, 1, 0},  {1, 0x424, 3, 40, 50, 45, -11, -10, 0, 1},
  };
  guest_w32(kLocalPlayerIndex, 0);
  for (const Case& k : cases) {
    guest_w32(kPursuitSwitch, k.pursuit);
    // One of the bits 0x004, 0x020 and 0x400 is enough for a pursuer, and 0x001 is not. The
    // pursuit switch must be on too, while the rival test ignores both but answers 0 when the
    // second player's model is 9.
    guest_w16(car(2) + car::kFlags373, k.police_flags);
    guest_w32(kSecondPlayerModel, k.model2);
    set(0, car::kNode, k.node0);
    set(1, car::kNode, k.node1);
    set(2, car::kNode, k.node2);
    EXPECT_EQ(run(kRacePursuerInRange, static_cast<uint32_t>(k.lo), static_cast<uint32_t>(k.hi), true), k.pursuer)
        << k.node0 << " " << k.node2;
    EXPECT_EQ(run(kRaceRivalInRange, static_cast<uint32_t>(k.lo), static_cast<uint32_t>(k.hi), true), k.rival)
        << k.node0 << " " << k.node1;
  }
}

// A player's car below node 12 is held: rear lock 1 and throttle 0. In phase 1 the race also ends
// with 16 as mode and outcome, at node 6 whatever the speed, and at node 9 while the speed is
// under 0x8000. In phase 2 the car is held but the race goes on.
TEST_F(RaceStateOrderTest, StartAreaHoldsPlayersAndEndsOnlyLiveRaces) {
  guest_w32(kPlayerCount, 2);
  struct Case {
    int32_t node;
    int32_t speed;
    uint32_t state;
    bool held;
    uint32_t mode;
  };
  const Case cases[] = {{6, 0x100000, 1, true, 16}, {9, 0x7FFF, 1, true, 16}, {9, 0x8000, 1, true, 0},
                        {12, 0, 1, false, 0},       {3, 0, 2, true, 0}};
  for (const Case& k : cases) {
    // Both words are cleared for each row, since an ending from the row before would otherwise
    // look like a new one.
    guest_w32(rstate(kRsMode), 0);
    guest_w32(rstate(kRsOutcome), 0);
    guest_w32(kRacePhase, k.state);
    set(0, car::kNode, 40);
    set(1, car::kNode, k.node);
    set(1, car::kSpeedShown, k.speed);
    set(1, car::kRearLock, 0);
    set(1, car::kThrottle, 200);
    run(kRaceCheckStartArea);
    EXPECT_EQ(get(1, car::kRearLock), k.held ? 1 : 0) << k.node;
    EXPECT_EQ(get(1, car::kThrottle), k.held ? 0 : 200);
    EXPECT_EQ(guest_r32(rstate(kRsMode)), k.mode) << k.node << " " << k.speed;
    EXPECT_EQ(guest_r32(rstate(kRsOutcome)), k.mode);
    // Car 0 is a player too, but at node 40 it is well clear of the start and must not be locked
    // along with car 1.
    EXPECT_EQ(get(0, car::kRearLock), 0);
  }
}

}  // namespace race_main_test
