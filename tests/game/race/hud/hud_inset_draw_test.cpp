// The road and position inset: the cars placed on the map by the transform of their nodes
// (checked against plain trigonometry of the heading), the edge arrows of cars out of reach, the
// road line with its clamps on open roads and wrap on circuits, the finish stroke, the police
// dot's blinking, and the dot drawer itself.
#include <numbers>
#include <cmath>

#include "tests/game/race/hud/hud_frame_fixture.h"

namespace {

using V = std::vector<std::string>;

// Node records are 36 bytes each. The fixture fills their fields at +8 (across), +16 (along) and
// +24 (heading).
constexpr uint32_t kInsetNodes = 0x06400000;
constexpr uint32_t kInsetCars = 0x05100000;  // car i at + 0x800 i
// The lap is shorter than the 1024-entry node table, so wrapping a node by the lap and masking it
// by 1023 give different nodes.
constexpr int32_t kInsetLap = 1000;

// SetUp builds a small world in guest memory: nodes, eight cars, colours and two tracks. The tests
// change a few words of it, call the road display and compare the recorded drawing calls with
// positions worked out here independently.
class HudInsetTest : public HudFrameFixture {
 protected:
  void SetUp() override {
    HudFrameFixture::SetUp();
    // Quarter wave in 16.16 with both ends included: entry 0 is 0 and entry 256 is 65536. A full
    // turn is therefore 1024 steps.
    for (uint32_t k = 0; k <= 256; ++k)
      guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(std::lround(std::sin(k * std::numbers::pi / 512) * 65536)));
    guest_w32(kTrackNodeTable, kInsetNodes);
    guest_w32(kTsNodeMask, 1023);
    guest_w32(kTrackNodeCount, kInsetLap);
    // The reach in nodes for tests that don't set their own: a car 100 nodes ahead is still a dot,
    // one 101 ahead is not.
    guest_w32(kHudTrackRoadWord, 100);
    guest_w32(kHudInsetShown, 1);
    guest_w32(kCurrentCamera, kMainCamera);
    guest_w32(kMainCamera, 4);  // an outside view
    guest_w32(kHudRaceColourGrey, 17);
    // These colours differ so that a recorded line shows its role: 17 for the outlines, 9 for the
    // finish stroke, 31 for the road line.
    guest_w32(kFeRaceColours, 9);
    guest_w32(kFeRaceColours + 32, 31);
    for (uint32_t i = 0; i < 8; ++i) {
      guest_w32(kCarTable + 4 * i, kInsetCars + 0x800 * i);
      // A separate colour for each entry lets a recorded marker be traced to its car: 201 is car
      // 1.
      guest_w8(kFeRoadColourList + i, static_cast<uint8_t>(200 + i));
      guest_w8(kInsetCars + 0x800 * i + car::kActiveFlags, 4);
    }
    guest_w32(kCarsInRace, 8);
    guest_w32(kWatchedCarIndex, 0);
    guest_w32(kRaceType, 1);
    // Tracks: 0 an open road (steps 0..3, segment 1 ends at node 40), 3 a circuit (steps -1..2).
    guest_w16(kHudInsetFirstStep, 0);
    guest_w32(kHudInsetLastStep, 3);
    guest_w16(kHudSegmentLastNode + 2, 40);
    // Step entries are four bytes apart per track, so +12 is track 3. The first step is written as
    // a signed 16-bit value, hence the cast of -1.
    guest_w16(kHudInsetFirstStep + 12, static_cast<uint16_t>(-1));
    guest_w32(kHudInsetLastStep + 12, 2);
    guest_w16(rc(kRcSegment), 1);
    set_track(3);
    lay_nodes(0);
    // Replaces the dot drawer with a recorder of its x, y and colour registers, so tests see one
    // "marker" line per dot instead of its drawing calls. The last test puts the real routine
    // back.
    rec(kHudDrawInsetMarker, "marker", [](GuestCpuState& c) {
      return hud_frame_test::num(c.eax) + "," + hud_frame_test::num(c.edx) + "," + hud_frame_test::num(c.ebx);
    });
  }
  static void set_track(int32_t t) { guest_w16(rc(kRcTrack), static_cast<uint16_t>(t)); }
  // Nodes along a road that comes back to its start after a lap, half a pixel a node in
  // 640x480, with a bend, every node with the given heading.
  static void lay_nodes(uint16_t heading) {
    for (int32_t k = 0; k < 1024; ++k) {
      const uint32_t p = kInsetNodes + 36 * static_cast<uint32_t>(k);
      // Signed distance from the start line: node 499 gives 499, node 500 gives -500, node 999
      // gives -1, and the spare node 1000 gives 0 again. Positions join up at the line, but jump
      // between nodes 499 and 500.
      const int32_t along = (k + 500) % kInsetLap - 500;
      guest_w32(p + 8, static_cast<uint32_t>((along * along / 400) << 18));
      guest_w32(p + 16, static_cast<uint32_t>(along << 18));
      guest_w16(p + 24, heading);
    }
  }
  static void place(uint32_t car, int32_t node) { guest_w32(kInsetCars + 0x800 * car + car::kNode, static_cast<uint32_t>(node)); }
  // The map point of a node from plain trigonometry: the offset from the watched car's node in
  // pixels, turned by the heading of that node (the road ahead up), mirrored when asked.
  static std::pair<int32_t, int32_t> oracle(int32_t node, int32_t origin, int32_t shift, bool mirrored = false) {
    auto at = [](int32_t n, uint32_t field) { return guest_rs32(kInsetNodes + 36 * (static_cast<uint32_t>(n) & 1023) + field); };
    // Each position is shifted before subtracting, and the order matters. With shift 19, nodes 1
    // and 2 lie at 0 and 1 along the road, one pixel apart; shifting their difference instead
    // would give 0.
    const int64_t d8 = (at(node, 8) >> shift) - (at(origin, 8) >> shift);
    const int64_t d16 = (at(node, 16) >> shift) - (at(origin, 16) >> shift);
    // The low four bits of the heading are dropped and the rest counts 1024ths of a turn: 0x0A38
    // becomes 163, about 57 degrees.
    const double turn = 2 * std::numbers::pi * (guest_r16(kInsetNodes + 36 * (static_cast<uint32_t>(origin) & 1023) + 24) >> 4) / 1024;
    const int64_t c = std::lround(std::cos(turn) * 65536), s = std::lround(std::sin(turn) * 65536);
    // Each 16.16 product is rounded on its own before the sum. Rounding the sum once could differ
    // by a pixel.
    auto prod = [](int64_t a, int64_t b) { return (a * b + 0x8000) >> 16; };
    int32_t rx = static_cast<int32_t>(prod(d8, c) - prod(d16, s));
    // Mirroring comes after the turn and flips only the sideways coordinate, so the road ahead
    // still points up.
    if (mirrored) rx = -rx;
    return {rx, static_cast<int32_t>(prod(d16, c) + prod(d8, s))};
  }
  V only(const std::string& prefix) {
    V v;
    for (const std::string& s : take())
      if (s.rfind(prefix, 0) == 0) v.push_back(s);
    return v;
  }
  // Works on an already taken record and keeps several kinds of call in the order they were made,
  // so the comparison also checks that order.
  static V only_of(const V& all, std::initializer_list<const char*> prefixes) {
    V v;
    for (const std::string& s : all)
      for (const char* p : prefixes)
        if (s.rfind(p, 0) == 0) v.push_back(s);
    return v;
  }
};

std::string pt(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

TEST_F(HudInsetTest, CarsOnTheMapOrAtItsEdges) {
  struct Case {
    const char* what;
    bool hires;
    int32_t track, type, watched_node, car_node, lateral_px;  // lateral_px: a sideways offset of the car's node
    uint16_t heading;
    uint32_t mirrored;
    int32_t hud_position, car_position;
    const char* kind;  // "dot", "up" or "down"
  };
  // Both limits are tested from each side: 100 against 101 nodes along the road, 27 against 28
  // pixels sideways in 320x200. In the arrow rows, a car with a lower position number than the
  // watched car gets "up", a higher one "down".
  const Case cases[] = {
      {"20 nodes ahead", true, 3, 1, 200, 220, 0, 0, 0, 1, 2, "dot"},
      {"turned road", true, 3, 1, 200, 230, 0, 0x0A38, 0, 1, 2, "dot"},
      {"turned and mirrored", true, 3, 1, 200, 170, 0, 0x2E00, 1, 2, 1, "dot"},
      {"exactly the road word ahead", true, 3, 1, 300, 400, 0, 0, 0, 1, 2, "dot"},
      {"one node further", true, 3, 1, 300, 401, 0, 0, 0, 2, 1, "up"},
      {"one behind the line on a circuit", true, 3, 1, 1, 999, 0, 0, 0, 1, 2, "dot"},
      {"far behind, leading", true, 3, 1, 500, 200, 0, 0, 0, 1, 2, "down"},
      {"320x200, 27 to the side", false, 3, 1, 100, 101, 27, 0, 0, 1, 2, "dot"},
      {"320x200, 28 to the side", false, 3, 1, 100, 101, 28, 0, 0, 2, 1, "up"},
      {"eight cars, behind in the order", true, 0, 2, 300, 10, 0, 0, 0, 1, 2, "down"},
      {"eight cars, ahead in the order", true, 0, 2, 300, 700, 0, 0, 0, 3, 2, "up"},
  };
  for (const Case& k : cases) {
    guest_w32(kRaceHighResolution, k.hires ? 1 : 0);
    set_track(k.track);
    guest_w32(kRaceType, static_cast<uint32_t>(k.type));
    guest_w32(kCarsInRace, 2);
    guest_w32(rc(kRcWord796), k.mirrored);
    // Laying the nodes again for every row also undoes the sideways shift that the previous row
    // gave to its car's node.
    lay_nodes(k.heading);
    // Nodes are laid 1 << 18 apart, so shift 19 makes half a pixel a node and shift 20 a quarter.
    const int32_t shift = k.hires ? 19 : 20;
    const uint32_t car_node = kInsetNodes + 36 * static_cast<uint32_t>(k.car_node & 1023);
    // Overwrites the bend at the car's node with the watched node's value plus the offset, so the
    // sideways distance before turning is exactly lateral_px.
    guest_w32(car_node + 8, guest_r32(kInsetNodes + 36 * static_cast<uint32_t>(k.watched_node) + 8) +
                                static_cast<uint32_t>(k.lateral_px << shift));
    place(0, k.watched_node);
    place(1, k.car_node);
    guest_w32(kHudPosition, static_cast<uint32_t>(k.hud_position));
    guest_w8(kHudCarPositionBytes + 1, static_cast<uint8_t>(k.car_position));
    reg_call(kHudDrawRoadDisplay);
    const V got = only_of(take(), {"marker", "poly", "keyed:uplabel", "keyed:downlabel"});
    const int32_t s = k.hires ? 2 : 1;
    const int32_t dot_x = k.hires ? 58 : 29, dot_y = k.hires ? 72 : 26;
    V expected;
    const auto [rx, ry] = oracle(k.car_node, k.watched_node, shift, k.mirrored != 0);
    const std::string colour = "201";
    if (std::string(k.kind) == "dot") {
      expected.push_back("marker:" + pt(dot_x + rx, dot_y - ry) + "," + colour);
    } else {
      // The arrow's left edge depends on the race type: in 640x480 it is 2 + 91 = 93 for type 1
      // and 2 + 96 - 13 = 85 otherwise.
      const int32_t x = k.type == 1 ? s + (k.hires ? 91 : 46) : (k.hires ? s + 96 - 13 : s + 49 - 7);
      if (std::string(k.kind) == "up") {
        // The tip is above the base. In 640x480 with x = 93 the triangle is 94,7 to 102,7 with its
        // tip at 98,3.
        const int32_t t = s + 1, b = s + (k.hires ? 5 : 3);
        expected.push_back("poly:" + colour + ",3," + pt(x + 1, b) + "," + pt(x + (k.hires ? 9 : 5), b) + "," +
                           pt(x + (k.hires ? 5 : 3), t));
        expected.push_back("keyed:uplabel@" + pt(x, k.hires ? s : s - 1));
      } else {
        // Here the base is on top and the tip below: in 640x480 y is 133, the base lies at 134 and
        // the tip at 138.
        const int32_t y = s + (k.hires ? 131 : 47);
        expected.push_back("poly:" + colour + ",3," + pt(x + 1, y + 1) + "," + pt(x + (k.hires ? 9 : 5), y + 1) + "," +
                           pt(x + (k.hires ? 5 : 3), y + (k.hires ? 5 : 3)));
        expected.push_back("keyed:downlabel@" + pt(x, y));
      }
    }
    // The watched car itself sits at the map's dot centre.
    expected.push_back("marker:" + pt(dot_x, dot_y) + ",200");
    EXPECT_EQ(hud_frame_join(got), hud_frame_join(expected)) << k.what;
  }
}

TEST_F(HudInsetTest, EntriesPastTheCarCountAndEmptyEntriesAreLeftOut) {
  guest_w32(kRaceType, 2);
  guest_w32(kCarsInRace, 3);
  guest_w32(kCarTable + 4, 0);
  // All eight cars stand within reach, so a missing dot can only come from the car count or the
  // empty entry, not from distance.
  for (uint32_t i = 0; i < 8; ++i) place(i, 200 + static_cast<int32_t>(i));
  place(0, 200);
  reg_call(kHudDrawRoadDisplay);
  // Car 2 is two nodes ahead, which gives an offset of 1,1 and a dot at 59,71.
  const auto [rx, ry] = oracle(202, 200, 19);
  EXPECT_EQ(hud_frame_join(only("marker")), hud_frame_join({"marker:" + pt(58 + rx, 72 - ry) + ",202", "marker:58,72,200"}));
}

TEST_F(HudInsetTest, BackgroundFrameRoadLineAndFinishStroke) {
  struct Case {
    const char* what;
    bool hires, in_car;
    uint32_t ready;
    int32_t track, watched, reach;
    std::vector<int32_t> road;  // nodes of the road line from its first point
    int32_t finish;
  };
  // The first point is the watched node minus the reach: 70 - 20 = 50, and 5 - 100 wraps to 905.
  // Open roads then go 16 nodes a step, so 102 and 118 both become 100, and the zero-length line
  // between them is still expected. On the circuit, 5 - 13.5 rounds down to -9, which wraps to
  // 991.
  const Case cases[] = {
      // Open road: held at node 0 behind, the steps limited to the segment's end + 60.
      {"open road near the start", true, false, 0, 0, 30, 100, {0, 30, 46, 62, 78}, 40},
      {"open road near the segment's end", false, true, 1, 0, 70, 20, {50, 70, 86, 100, 100}, 40},
      {"in the car before the background is ready", true, true, 0, 0, 70, 20, {50, 70, 86, 100, 100}, 40},
      // Circuit: 13.5 nodes a step, wrapped below node 0.
      {"circuit across the line", true, false, 0, 3, 5, 100, {905, 991, 5, 18, 32}, 0},
  };
  for (const Case& k : cases) {
    guest_w32(kRaceHighResolution, k.hires ? 1 : 0);
    guest_w32(kMainCamera, k.in_car ? 0 : 4);
    guest_w32(kHudInsetBackgroundReady, k.ready);
    set_track(k.track);
    guest_w32(kHudTrackRoadWord, static_cast<uint32_t>(k.reach));
    guest_w32(kCarsInRace, 1);
    place(0, k.watched);
    reg_call(kHudDrawRoadDisplay);
    const V all = take();
    const int32_t shift = k.hires ? 19 : 20, s = k.hires ? 2 : 1;
    // The road line has its own centre, 58,71 or 29,29, which differs in height from the dots'
    // centre at 58,72 or 29,26.
    const int32_t rx0 = k.hires ? 58 : 29, ry0 = k.hires ? 71 : 29;
    V expected = {"begin:inset"};
    // The outside view draws its background whatever the ready word says. In the car, the
    // dashboard image appears only once ready, and before that no background is drawn.
    if (!k.in_car) expected.push_back("keyed:insetbg@" + pt(s, s));
    else if (k.ready) expected.push_back("draw:dashinset.image@" + pt(s, s));
    if (k.hires) {
      expected.push_back("outline:1,1,114,140,17");
      expected.push_back("outline:0,0,115,141,17");
      expected.push_back("clip:2,114,2,140");
    } else {
      expected.push_back("outline:0,0,57,53,17");
      expected.push_back("clip:1,57,1,53");
    }
    auto road_point = [&](int32_t node) {
      const auto [rx, ry] = oracle(node, k.watched, shift);
      return pt(rx0 + rx, ry0 - ry);
    };
    for (size_t i = 1; i < k.road.size(); ++i)
      expected.push_back("line:" + road_point(k.road[i - 1]) + "," + road_point(k.road[i]) + ",31");
    // The finish stroke at the finish node, turned by the arc tangent's true angle.
    const auto [px, py] = oracle(k.finish, k.watched, shift);
    // The road's direction at the finish is taken over eight nodes, since neighbouring nodes are
    // at most about a pixel apart.
    const auto [qx, qy] = oracle(k.finish + 8, k.watched, shift);
    const int32_t dx = qx - px, dy = qy - py;
    expected.push_back("atan:" + std::to_string(dy + (dy >> 2)) + "," + std::to_string(dx));
    const double angle = fx_true_atan2_10(dy + (dy >> 2), dx);
    const int32_t c16 = static_cast<int32_t>(std::lround(std::cos(2 * std::numbers::pi * angle / 1024) * 65536));
    const int32_t s16 = static_cast<int32_t>(std::lround(std::sin(2 * std::numbers::pi * angle / 1024) * 65536));
    // Adding a half and flooring sends -2.5 to -2, where lround would give -3. The full stroke
    // length is 65536 / 16384 = 4 pixels.
    const int32_t fc = static_cast<int32_t>(std::floor(c16 / 16384.0 + 0.5));
    const int32_t fs0 = static_cast<int32_t>(std::floor(s16 / 16384.0 + 0.5));
    // Shortens the vertical part. The shifts round down, so the signs are not symmetric: 4 becomes
    // 4 - 1 + 0 = 3, but -4 becomes -4 + 1 - 1 = -4.
    const int32_t fs = fs0 - (fs0 >> 2) + (fs0 >> 4);
    const int32_t X = rx0 + px, Y = ry0 - py;
    // The halves are split so that an odd length is kept whole: fs = 3 runs from Y - 1 to Y + 2.
    expected.push_back("line:" + pt(X - (fc - (fc >> 1)), Y - (fs >> 1)) + "," + pt(X + (fc >> 1), Y + (fs - (fs >> 1))) + ",9");
    expected.push_back("marker:" + pt(k.hires ? 58 : 29, k.hires ? 72 : 26) + ",200");
    EXPECT_EQ(hud_frame_join(all), hud_frame_join(expected)) << k.what;
  }
}

TEST_F(HudInsetTest, PoliceDotBlinksInElevenFrames) {
  guest_w32(kPursuitSwitch, 1);
  guest_w32(kCarsInRace, 2);
  place(0, 300);
  place(1, 300);
  // Car 2 is the entry just past the two racers, and its dot is the third marker recorded, after
  // both of theirs.
  place(2, 330);
  const auto [rx, ry] = oracle(330, 300, 19);
  const std::string where = "marker:" + pt(58 + rx, 72 - ry) + ",";
  // The guest counter and the local count start together, and both advance before the colour is
  // chosen. Frame 0 thus shows count 1, frame 5 is the first with colour 200, and frame 10 returns
  // to count 0.
  guest_w32(kHudPoliceBlink, 0);
  int32_t count = 0;
  for (int frame = 0; frame < 24; ++frame) {
    reg_call(kHudDrawRoadDisplay);
    const V dots = only("marker");
    ASSERT_EQ(dots.size(), 3u) << frame;
    // The police colour for six frames (counts 0..5), the first car's colour for five (6..10).
    count = count >= 10 ? 0 : count + 1;
    EXPECT_EQ(dots[2], where + (count >= 6 ? "200" : "206")) << frame;
  }
  struct Case {
    const char* what;
    uint32_t pursuit, type, flags;
    int32_t node;
  };
  // Each row breaks one condition of the blinking setup above, leaving just the two racers'
  // markers.
  const Case none[] = {{"no pursuit", 0, 1, 4, 330},
                       {"not a two-car race", 1, 2, 4, 330},
                       {"inactive", 1, 1, 0, 330},
                       {"too far", 1, 1, 4, 300 + 320}};
  for (const Case& k : none) {
    guest_w32(kPursuitSwitch, k.pursuit);
    guest_w32(kRaceType, k.type);
    guest_w8(kInsetCars + 0x1000 + car::kActiveFlags, static_cast<uint8_t>(k.flags));
    place(2, k.node);
    reg_call(kHudDrawRoadDisplay);
    EXPECT_EQ(only("marker").size(), 2u) << k.what;
  }
}

TEST_F(HudInsetTest, NothingWhileTheInsetIsHidden) {
  guest_w32(kHudInsetShown, 0);
  reg_call(kHudDrawRoadDisplay);
  EXPECT_TRUE(take().empty());
}

TEST_F(HudInsetTest, DotDrawerInBothLayouts) {
  // SetUp left the recorder in place of the dot drawer, so without this the call would log only a
  // "marker" line.
  install_routines(race_hud_frame_routines, race_hud_frame_routine_count);  // the real dot drawer again
  // The clip is narrowed in height to 9..133 for the dot and then set back to the inset's 2..140
  // for whatever is drawn next. The body is a rectangle with a short line above and below it.
  reg_call(kHudDrawInsetMarker, 40, 50, 7);
  EXPECT_EQ(hud_frame_join(take()), hud_frame_join({"clip:2,114,9,133", "rect:37,47,7,5,7", "line:39,46,41,46,7",
                                                    "line:39,52,41,52,7", "keyed:dot@36,45", "clip:2,114,2,140"}));
  guest_w32(kRaceHighResolution, 0);
  // The small layout has no lines above and below the rectangle, but narrows and restores the clip
  // in the same way.
  reg_call(kHudDrawInsetMarker, 20, 30, 8);
  EXPECT_EQ(hud_frame_join(take()), hud_frame_join({"clip:1,57,6,48", "rect:18,31,4,4,8", "keyed:dot@17,30", "clip:1,57,1,53"}));
}

}  // namespace
