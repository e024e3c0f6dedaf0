// The track map outline, seen where the menu puts the car markers: eight cars (race type 2) at
// chosen track nodes, one outline point per four nodes, each marker at the map origin of the
// track and segment plus its point.
#include "tests/game/screens/pause_menu/pause_menu_fixture.h"

namespace pause_menu_test {
namespace {

struct Point {
  int32_t x, y;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << "," << p.y << ")"; }

class PauseMenuOutlineTest : public PauseMenuTest {
 protected:
  void SetUp() override {
    PauseMenuTest::SetUp();
    guest_w32(kRaceType, 2);
    guest_w32(kLocalPlayerIndex, 0);
    for (uint32_t c = 0; c < 8; ++c) guest_w32(car(c) + car::kNode, 4 * c + (c % 4));
    enter_at(3);
  }
  void track(uint16_t t, uint16_t segment) {
    guest_w16(kEsRaceSettings + kRsTrack, t);
    guest_w16(kEsRaceSettings + kRsSegment, segment);
  }
  static void points(uint32_t table, const std::vector<Point>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      guest_w16(table + 4 * static_cast<uint32_t>(i), static_cast<uint16_t>(p[i].x));
      guest_w16(table + 4 * static_cast<uint32_t>(i) + 2, static_cast<uint16_t>(p[i].y));
    }
  }
  // Where the first full redraw put the eight cars' markers, less the map origin.
  std::vector<Point> cars_on_map(uint32_t origin) const {
    std::vector<Point> out;
    for (const Draw& d : draws) {
      if (d.what != "keyed" || out.size() == 8) continue;
      EXPECT_EQ(d.shape, kMarkerNames + 8 * out.size());
      out.push_back({d.x - origin_x(origin), d.y - origin_y(origin)});
    }
    return out;
  }
};

// The worked points of the open-road tracks (divisor 25) and the circuits (divisor 6), each
// quotient truncated toward zero and y turned over.
TEST_F(PauseMenuOutlineTest, PointsAreScaledAndTurned) {
  struct Row {
    const char* what;
    uint16_t track, segment;
    uint32_t table;
    uint32_t count_word;
    std::vector<Point> source, expected;
  };
  const std::vector<Point> open_road = {{49, 49}, {-49, -49}, {24, -24}, {0, 0},
                                        {250, -250}, {-26, 26}, {32767, -32768}, {-32768, 32767}};
  const std::vector<Point> open_road_map = {{1, -1}, {-1, 1}, {0, 0}, {0, 0},
                                            {10, 10}, {-1, -1}, {1310, 1310}, {-1310, -1310}};
  const std::vector<Point> circuit = {{-5, 13}, {12, -12}, {6, 6}, {-6, -6}, {5, 5}, {-7, 7}, {600, -600}, {1, 1}};
  const std::vector<Point> circuit_map = {{0, -2}, {2, 2}, {1, -1}, {-1, 1}, {0, 0}, {-1, -1}, {100, 100}, {0, 0}};
  const Row rows[] = {
      {"track 0 segment 0", 0, 0, 0x4BFB58, kPauseOutlineCountA + 0, open_road, open_road_map},
      {"track 1 segment 7: the third row", 1, 7, 0x4BF428, kPauseOutlineCountA + 2 * 5, open_road, open_road_map},
      {"track 2 segment 1", 2, 1, 0x4BD3F8, kPauseOutlineCountA + 2 * 7, open_road, open_road_map},
      {"track 3", 3, 0, 0x4C1250, kPauseOutlineCountB + 0, circuit, circuit_map},
      {"track 5: slot 5", 5, 0, 0x4C2050, kPauseOutlineCountB + 2 * 5, circuit, circuit_map},
      {"track 6: slot 2", 6, 0, 0x4C1850, kPauseOutlineCountB + 2 * 2, circuit, circuit_map},
      {"track 8: slot 3", 8, 0, 0x4C1C50, kPauseOutlineCountB + 2 * 3, circuit, circuit_map},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Every other table holds other points, every other count is 0.
    for (uint32_t a = 0x4BCBD8; a < 0x4C2650; a += 2) guest_w16(a, 0x1234);
    points(row.table, row.source);
    guest_w16(row.count_word, 8);
    track(row.track, row.segment);
    run();
    EXPECT_EQ(cars_on_map(3u * row.track + row.segment), row.expected);
    restart();
  }
}

TEST_F(PauseMenuOutlineTest, NoPointsPutEveryCarAtTheMapOrigin) {
  for (uint16_t count : {uint16_t{0}, uint16_t{0xFFFF}, uint16_t{0x8000}}) {
    SCOPED_TRACE(count);
    points(0x4C1250, {{60, 60}, {60, 60}, {60, 60}, {60, 60}, {60, 60}, {60, 60}, {60, 60}, {60, 60}});
    guest_w16(kPauseOutlineCountB, count);
    track(3, 0);
    run();
    EXPECT_EQ(cars_on_map(9), std::vector<Point>(8, Point{0, 0}));
    restart();
  }
}

// A car beyond the written outline, behind its start, or missing from the car table is at point 0.
TEST_F(PauseMenuOutlineTest, CarsOutsideTheOutlineAreAtItsFirstPoint) {
  points(0x4C1250, {{12, 18}, {24, 30}, {36, 42}});
  guest_w16(kPauseOutlineCountB, 3);
  track(3, 0);
  guest_w32(car(0) + car::kNode, 8);     // point 2
  guest_w32(car(1) + car::kNode, 12);    // point 3: not written
  guest_w32(car(2) + car::kNode, 0xFFFFFFFC);  // -4: point -1
  guest_w32(car(3) + car::kNode, 4 * 599);
  guest_w32(car(4) + car::kNode, 0x7FFFFFFF);
  guest_w32(kCarTable + 4 * 5, 0);
  guest_w32(kCarTable + 4 * 6, 0);
  guest_w32(kCarTable + 4 * 7, 0);
  run();
  EXPECT_EQ(cars_on_map(9), (std::vector<Point>{{6, -7}, {2, -3}, {2, -3}, {2, -3}, {2, -3}, {2, -3}, {2, -3}, {2, -3}}));
}

TEST_F(PauseMenuOutlineTest, ACountAbove600TakesTheFirst600Points) {
  for (uint32_t i = 0; i < 601; ++i) {
    guest_w16(0x4C1250 + 4 * i, static_cast<uint16_t>(6 * i));
    guest_w16(0x4C1250 + 4 * i + 2, 0);
  }
  guest_w16(kPauseOutlineCountB, 601);
  track(3, 0);
  guest_w32(car(0) + car::kNode, 4 * 599);
  guest_w32(car(1) + car::kNode, 4 * 600);
  guest_w32(car(2) + car::kNode, 4 * 1);
  run();
  const std::vector<Point> map = cars_on_map(9);
  ASSERT_EQ(map.size(), 8u);
  EXPECT_EQ(map[0], (Point{599, 0}));
  EXPECT_EQ(map[1], (Point{0, 0})) << "point 600 is not taken";
  EXPECT_EQ(map[2], (Point{1, 0}));
}

// A track word that names no track: no outline, no map file, no map or markers; the menu opens
// and closes all the same.
TEST_F(PauseMenuOutlineTest, ATrackWordAbove8OpensTheMenuWithoutItsMap) {
  for (uint16_t t : {uint16_t{9}, uint16_t{255}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(t);
    track(t, 0);
    run();
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(count("load shapes"), 1u) << "the menu art only";
    EXPECT_EQ(count("free"), 1u);
    for (const Draw& d : draws) {
      EXPECT_NE(d.what, "keyed") << d;
      EXPECT_NE(d.shape, kPauseMapShape) << d;
    }
    EXPECT_EQ(count("fade in"), 1u);
    EXPECT_EQ(count("forces on"), 1u);
    restart();
  }
}

// The map file's name: two values on the open-road tracks, one on the circuits, then the suffix.
TEST_F(PauseMenuOutlineTest, TheMapFileIsNamedByTrackAndSegment) {
  struct Row {
    uint16_t track, segment;
    const char* path;
  };
  for (const Row& row : {Row{0, 0, "R10_1.SHP"}, Row{2, 2, "R12_3.SHP"}, Row{1, 7, "R11_8.SHP"}, Row{8, 1, "C18.SHP"}}) {
    SCOPED_TRACE(row.path);
    track(row.track, row.segment);
    run();
    EXPECT_EQ(paths, std::vector<std::string>{row.path});
    restart();
  }
}

}  // namespace
}  // namespace pause_menu_test
