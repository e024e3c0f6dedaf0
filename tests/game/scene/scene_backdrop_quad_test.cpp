// Track quads split into texture tiles: the drawers' subdivision decisions, midpoints, near pulls,
// projected points and tile corners compared with a reference written from the rules in double
// precision with the same rounding, over chosen and random quads, for both drawers.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"
#include "tests/kit/guest_test.h"

namespace backdrop_quad_test {

constexpr uint32_t kShape = 0x05000000;
constexpr uint32_t kVerts = 0x05001000;     // four corner pointers
constexpr uint32_t kCornerVecs = 0x05001100;
constexpr uint32_t kScreen = 0x05001200;    // four screen points
constexpr uint32_t kTileSink = 0x4ACE00;    // the slot 1 routine of these tests
constexpr int32_t kProjNear = 0x4000;       // the stand-in projection's own near limit

struct V {
  int32_t x, y, z;
};
struct P {
  int32_t x, y;
  bool operator==(const P&) const = default;
};
// One drawn tile: its texture corners (u, v) and screen points.
struct Tile {
  int32_t tex[8];
  P pts[4];
  bool operator==(const Tile& o) const {
    for (int i = 0; i < 8; ++i)
      if (tex[i] != o.tex[i]) return false;
    for (int i = 0; i < 4; ++i)
      if (!(pts[i] == o.pts[i])) return false;
    return true;
  }
};
std::string describe(const Tile& t) {
  std::string s = "tex";
  for (int i = 0; i < 8; ++i) s += " " + std::to_string(t.tex[i] / 65536.0);
  s += " pts";
  for (auto& p : t.pts) s += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return s;
}

// The stand-in projection the fake answers and the reference uses.
P project(const V& v) {
  if (v.z <= kProjNear) return {INT32_MIN, INT32_MIN};
  return {static_cast<int32_t>(std::lround(320.0 + 256.0 * v.x / v.z)),
          static_cast<int32_t>(std::lround(240.0 - 256.0 * v.y / v.z))};
}

// The clip rectangle of the outcode fake.
constexpr int32_t kClipLeft = 0, kClipTop = 0, kClipRight = 640, kClipBottom = 480;
// The edges are compared as unsigned values: x = -1 lies beyond neither side, x <= -2 beyond the
// right one (the same for y).
uint32_t outcode(const P& p) {
  const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  return (u(p.x) < u(kClipLeft) ? 1u : 0u) | (u(kClipRight) < u(p.x) + 1 ? 2u : 0u) | (u(p.y) < u(kClipTop) ? 4u : 0u) |
         (u(kClipBottom) < u(p.y) + 1 ? 8u : 0u);
}

// The reference: the rules of the two drawers, in plain arithmetic.
struct Reference {
  int32_t width, height;
  int32_t thresholds[2][16];  // already shifted by the depth shift
  int32_t level_limit;
  double dir[3];
  int32_t near_depth;
  std::vector<Tile> tiles;
  int outcode_tests = 0;

  static int32_t half(int64_t a, int64_t b) { return static_cast<int32_t>((a + b) / 2); }  // toward zero
  static V mid(const V& a, const V& b) { return {half(a.x, b.x), half(a.y, b.y), half(a.z, b.z)}; }
  static int32_t round_half_up(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }
  P project_pulled(const V& m) const {
    if (m.z >= near_depth) return project(m);
    // A quotient beyond 32 bits is held at the nearest 32-bit value.
    const double t = std::clamp(std::trunc((static_cast<double>(near_depth) - m.z) * 65536.0 / dir[2]),
                                -2147483648.0, 2147483647.0);
    // The product dir x t in 16.16, rounded half up (exact in double for these magnitudes).
    const V moved{m.x + round_half_up(dir[0] * t / 65536.0), m.y + round_half_up(dir[1] * t / 65536.0), near_depth};
    return project(moved);
  }
  void tile(const P (&s)[4], int us, int vs, int64_t iu, int64_t iv) {
    const int64_t tw = width >> us, th = height >> vs;
    const int64_t a = ((int64_t{1} << us) - 1 - iu) * tw, b = ((int64_t{1} << vs) - 1 - iv) * th;
    if (tw < 2 || th < 2) return;
    Tile t{};
    const int64_t u[4] = {a, a + tw - 1, a + tw - 1, a}, v[4] = {b, b, b + th - 1, b + th - 1};
    for (int i = 0; i < 4; ++i) {
      t.tex[2 * i] = static_cast<int32_t>(u[i] * 65536);
      t.tex[2 * i + 1] = static_cast<int32_t>(v[i] * 65536);
      t.pts[i] = s[i];
    }
    tiles.push_back(t);
  }
  void quad(bool reversed, const V (&c)[4], const P (&s)[4], int us, int level, int64_t iu, int64_t iv) {
    const int far_a = reversed ? 2 : 3, far_b = reversed ? 1 : 0;
    if (c[far_a].z < near_depth && c[far_b].z < near_depth) return;
    const int32_t t = thresholds[reversed ? 1 : 0][level];
    const bool far_enough = reversed ? t <= c[3].z : (t <= c[1].z && t <= c[2].z);
    if (far_enough || level >= level_limit) {
      if (!reversed) {
        ++outcode_tests;
        uint32_t all = 15;
        for (const P& p : s) all &= outcode(p);
        if (all & 7) return;
      }
      tile(s, us, level, iu, iv);
      return;
    }
    const V m01 = mid(c[0], c[1]), m23 = mid(c[2], c[3]), m03 = mid(c[0], c[3]), cc = mid(m01, m23);
    const V m12 = mid(c[1], c[2]);
    const P p01 = project_pulled(m01), p23 = project_pulled(m23), p03 = project_pulled(m03);
    const P pc = project_pulled(cc), p12 = project_pulled(m12);
    const int64_t u2 = iu * 2, v2 = iv * 2;
    auto sub = [&](const V& a, const V& b, const V& d, const V& e, const P& pa, const P& pb, const P& pd, const P& pe,
                   int64_t u, int64_t v) {
      const V cs[4] = {a, b, d, e};
      const P ps[4] = {pa, pb, pd, pe};
      quad(reversed, cs, ps, us + 1, level + 1, u, v);
    };
    auto side0 = [&] {
      sub(c[0], m01, cc, m03, s[0], p01, pc, p03, u2 + 1, v2 + 1);
      sub(m03, cc, m23, c[3], p03, pc, p23, s[3], u2 + 1, v2);
    };
    auto side1 = [&] {
      sub(m01, c[1], m12, cc, p01, s[1], p12, pc, u2, v2 + 1);
      sub(cc, m12, c[2], m23, pc, p12, s[2], p23, u2, v2);
    };
    const bool near_half_in_front = m01.z < near_depth && m23.z < near_depth;
    if (!reversed) {
      side0();
      if (!near_half_in_front) side1();
    } else {
      side1();
      if (!near_half_in_front) side0();
    }
  }
};

class TrackQuadTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(scene_backdrop_routines, scene_backdrop_routine_count);
    listed_fake(kVecProject, [](GuestCpuState& c) {
      const uint32_t p = arg<0>(c), out = arg<1>(c);
      const P s = project({guest_rs32(p), guest_rs32(p + 4), guest_rs32(p + 8)});
      guest_w32(out, x86_u32(s.x));
      guest_w32(out + 4, x86_u32(s.y));
      c.eax = x86_u32(s.y);
    });
    guest_w32(kDrawContext + kBmpClipLeft, x86_u32(kClipLeft));
    guest_w32(kDrawContext + kBmpClipTop, x86_u32(kClipTop));
    guest_w32(kDrawContext + kBmpClipRight, x86_u32(kClipRight));
    guest_w32(kDrawContext + kBmpClipBottom, x86_u32(kClipBottom));
    contract_fake(kRasterPolyOutsideClipContract, [this](GuestCpuState& c) {
      ++outcode_calls;
      raster_poly_outside_clip_answer(c);
    });
    fake_routine(kTileSink).body = [this](GuestCpuState& c) {
      EXPECT_EQ(c.eax, kShape);
      Tile t{};
      for (uint32_t i = 0; i < 8; ++i) t.tex[i] = guest_rs32(c.edx + 4 * i);
      for (uint32_t i = 0; i < 4; ++i) t.pts[i] = {guest_rs32(c.ebx + 8 * i), guest_rs32(c.ebx + 8 * i + 4)};
      drawn.push_back(t);
      c.esi = c.edi = c.ebp = 0xBAD;
    };
    guest_w32(kPolyRoutineTable + 4, kTileSink);
    set_texture(64, 64);
    ref.level_limit = 5;
    guest_w32(kQuadLevelLimit, 5);
    guest_w8(kDepthShift, 2);
    // The reversed drawer's table starts three words into the forward one: they share words.
    int32_t words[12];
    for (int i = 0; i < 12; ++i) {
      words[i] = (i < 3 ? (96 << 16) >> i : (160 << 16) >> (i - 2)) ;
      guest_w32(kQuadDepthThresholds + 4 * i, x86_u32(words[i] * 4));
    }
    for (int l = 0; l < 8; ++l) {
      ref.thresholds[0][l] = words[l];
      ref.thresholds[1][l] = words[l + 3];
    }
    set_direction(0.1, -0.05, 0.9);
    ref.near_depth = 0x10000;
  }
  void set_texture(int32_t w, int32_t h) {
    guest_w16(kShape + 4, static_cast<uint16_t>(w));
    guest_w16(kShape + 6, static_cast<uint16_t>(h));
    ref.width = w;
    ref.height = h;
  }
  void set_direction(double x, double y, double z) {
    const int32_t d[3] = {static_cast<int32_t>(x * 65536), static_cast<int32_t>(y * 65536), static_cast<int32_t>(z * 65536)};
    for (int i = 0; i < 3; ++i) {
      guest_w32(kChunkDirectionVector + 4 * i, x86_u32(d[i]));
      ref.dir[i] = d[i];
    }
  }
  // Runs a drawer on the quad and the reference on the same input; compares the drawn tiles.
  void check(bool reversed, const V (&c)[4], uint32_t us = 0, uint32_t level = 0, uint32_t iu = 0, uint32_t iv = 0) {
    P s[4];
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w32(kVerts + 4 * i, kCornerVecs + 12 * i);
      guest_w32(kCornerVecs + 12 * i, x86_u32(c[i].x));
      guest_w32(kCornerVecs + 12 * i + 4, x86_u32(c[i].y));
      guest_w32(kCornerVecs + 12 * i + 8, x86_u32(c[i].z));
      s[i] = project(c[i]);
      guest_w32(kScreen + 8 * i, x86_u32(s[i].x));
      guest_w32(kScreen + 8 * i + 4, x86_u32(s[i].y));
    }
    drawn.clear();
    ref.tiles.clear();
    ref.outcode_tests = 0;
    outcode_calls = 0;
    ref.quad(reversed, c, s, static_cast<int>(us), static_cast<int>(level), iu, iv);
    cpu.eax = kShape;
    cpu.ecx = iu;
    cpu.edx = 0x1200 | us;  // only the low byte is the shift
    cpu.ebx = 0x3400 | level;
    cpu.esi = 0x51;
    cpu.edi = 0xD1;
    cpu.ebp = 0xB9;
    const uint32_t esp = cpu.esp;
    call_stdcall(cpu, reversed ? kTrackDrawQuadReversed : kTrackDrawQuad, kKitEntryAddress,
                 {iv, kVerts, kScreen, x86_u32(ref.near_depth)});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.esi, 0x51u);
    EXPECT_EQ(cpu.edi, 0xD1u);
    EXPECT_EQ(cpu.ebp, 0xB9u);
    ASSERT_EQ(drawn.size(), ref.tiles.size());
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], ref.tiles[i]) << "tile " << i << ": " << describe(drawn[i]) << " expected " << describe(ref.tiles[i]);
    EXPECT_EQ(outcode_calls, ref.outcode_tests);
  }
  static int32_t u(double v) { return static_cast<int32_t>(std::lround(v * 65536)); }
  // A road quad of the forward drawer: far edge (corners 0, 3) at depth zf, near edge (1, 2) at zn.
  static void road(V (&c)[4], double zf, double zn, double half_width = 4, double y = -1.5, double shift = 0) {
    c[0] = {u(-half_width + shift), u(y), u(zf)};
    c[3] = {u(half_width + shift), u(y), u(zf)};
    c[1] = {u(-half_width + shift), u(y), u(zn)};
    c[2] = {u(half_width + shift), u(y), u(zn)};
  }
  static void swap_edges(V (&c)[4]) {
    std::swap(c[0], c[1]);
    std::swap(c[2], c[3]);
  }

  Reference ref{};
  std::vector<Tile> drawn;
  int outcode_calls = 0;
};

TEST_F(TrackQuadTest, ChosenQuadsMatchTheReference) {
  struct Case {
    const char* name;
    double zf, zn, half_width, y, shift;
    uint32_t us, level;
  };
  const Case cases[] = {
      {"far beyond every threshold: one tile", 300, 200, 4, -1.5, 0, 0, 0},
      {"close: split down to the level limit", 24, 3, 4, -1.5, 0, 0, 0},
      {"near edge in front of the near depth: pulled midpoints", 20, -6, 4, -1.5, 0, 0, 0},
      {"far edge in front: nothing", 0.5, -3, 4, -1.5, 0, 0, 0},
      {"already at the limit: one tile however close", 6, 2, 4, -1.5, 0, 0, 5},
      {"all below the clip: still drawn", 300, 200, 4, -400, 0, 0, 0},
      {"all left of the clip: dropped", 300, 200, 4, -1.5, -900, 0, 0},
      {"all right of the clip: dropped", 300, 200, 4, -1.5, 900, 0, 0},
      {"all above the clip: dropped", 300, 200, 4, 400, 0, 0, 0},
      {"partly off to the left while split", 30, 2, 4, -1.5, -12, 0, 0},
      {"starting one level down with tile indexes", 30, 4, 4, -1.5, 0, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    V c[4];
    road(c, k.zf, k.zn, k.half_width, k.y, k.shift);
    check(false, c, k.us, k.level, k.level == 1 ? 1u : 0u, k.level == 1 ? 0u : 0u);
    swap_edges(c);
    SCOPED_TRACE("reversed");
    check(true, c, k.us, k.level, k.level == 1 ? 1u : 0u, 0);
  }
}

TEST_F(TrackQuadTest, TheFarEdgeInFrontDrawsNothingEvenWithTheNearEdgeBeyond) {
  // Depth falls from the near edge to the far edge: the drawers assume the opposite.
  V c[4];
  road(c, 0.5, 40);
  check(false, c);
  EXPECT_TRUE(drawn.empty());
  swap_edges(c);
  check(true, c);
  EXPECT_TRUE(drawn.empty());
}

TEST_F(TrackQuadTest, OneTexelTilesAreNotDrawn) {
  // A 64-texel texture split six times: level 5 tiles are 2 texels wide, level 6 ones 1 texel.
  set_texture(64, 256);
  for (int32_t limit : {5, 6}) {
    SCOPED_TRACE(limit);
    guest_w32(kQuadLevelLimit, x86_u32(limit));
    ref.level_limit = limit;
    V c[4];
    road(c, 9, 2);
    check(false, c);
    if (limit == 5) {
      ASSERT_FALSE(drawn.empty());
      EXPECT_EQ(drawn[0].tex[2] - drawn[0].tex[0], 1 << 16);  // 2 texels: u runs A..A+1
    } else {
      EXPECT_TRUE(drawn.empty());
    }
  }
}

TEST_F(TrackQuadTest, APulledMidpointMeetsTheScreenAtTheNearDepth) {
  // Near edge far in front: the sub-quad corners that come from midpoints in front of the near
  // depth are projected at the near depth, never the behind-the-viewer marker.
  V c[4];
  road(c, 12, -10, 3, -0.5);
  check(false, c);
  ASSERT_FALSE(drawn.empty());
  for (const Tile& t : drawn)
    for (const P& p : t.pts) EXPECT_NE(p.x, INT32_MIN) << describe(t);
}

TEST_F(TrackQuadTest, RandomQuadsMatchTheReference) {
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<double> far_z(-2, 120), depth(0.5, 60), side(-30, 30), height(-8, 8);
  std::uniform_int_distribution<int> limit(0, 6), dir_pick(0, 3), tex_pick(0, 3);
  const double dirs[4][3] = {{0.1, -0.05, 0.9}, {-0.6, 0.2, 0.75}, {0.0, 0.0, 1.0}, {0.3, 0.1, -0.95}};
  const int32_t texs[4][2] = {{64, 64}, {128, 32}, {256, 256}, {16, 64}};
  for (int n = 0; n < 400; ++n) {
    const int l = limit(rng);
    guest_w32(kQuadLevelLimit, x86_u32(l));
    ref.level_limit = l;
    const auto& d = dirs[dir_pick(rng)];
    set_direction(d[0], d[1], d[2]);
    const auto& t = texs[tex_pick(rng)];
    set_texture(t[0], t[1]);
    const double zf = far_z(rng), zn = zf - depth(rng);
    V c[4];
    const double pts[4][2] = {{side(rng), height(rng)}, {side(rng), height(rng)}, {side(rng), height(rng)}, {side(rng), height(rng)}};
    const double zs[4] = {zf + depth(rng) * 0.1, zn, zn - depth(rng) * 0.1, zf};
    for (int i = 0; i < 4; ++i) c[i] = {u(pts[i][0]), u(pts[i][1]), u(zs[i])};
    const bool reversed = (n & 1) != 0;
    if (reversed) swap_edges(c);
    SCOPED_TRACE(testing::Message() << "case " << n << (reversed ? " reversed" : ""));
    check(reversed, c);
    if (HasFailure()) break;
  }
}

TEST_F(TrackQuadTest, APullTooFarForThirtyTwoBitsIsHeldInsteadOfStopping) {
  // A steep chunk direction and a near edge thousands of units in front of the viewer.
  set_direction(0.02, 0.0, 0.1);
  V c[4];
  road(c, 40, -9000, 4, -1.5);
  check(false, c);
  EXPECT_FALSE(drawn.empty());
}

TEST(TrackQuadWiring, AFarQuadReachesTheTexturedRasterizerThroughTheProgramsTable) {
  // The routine table the program builds at start-up, with the polygon routine table's drawing
  // set in slot 1: a far quad becomes one textured quadrilateral of the whole texture.
  struct Fixture : GuestTest {
    void TestBody() override {}
    void run() {
      SetUp();
      const RoutineTableView table = routine_table();
      dispatch_table_build(table.rows, table.count);
      guest_w32(kPolyRoutineTable + 4, kPolyTexQuad);
      FakeRoutine& raster = contract_fake(kRasterTexQuadContract);
      raster.stack_words = 3;
      guest_w32(kDrawContext + kBmpClipRight, 640);  // the real trivial reject over a 640 x 480 clip
      guest_w32(kDrawContext + kBmpClipBottom, 480);
      guest_w16(kShape + 4, 32);
      guest_w16(kShape + 6, 16);
      guest_w8(kShape, kShapeType8Bit);
      guest_w32(kQuadLevelLimit, 4);
      guest_w32(kQuadDepthThresholds, 1);  // everything at depth 1 or more is far enough
      for (uint32_t i = 0; i < 4; ++i) {
        guest_w32(kVerts + 4 * i, kCornerVecs + 12 * i);
        guest_w32(kCornerVecs + 12 * i + 8, 0x100000);
        guest_w32(kScreen + 8 * i, 100 + 10 * i);
        guest_w32(kScreen + 8 * i + 4, 50);
      }
      cpu.eax = kShape;
      cpu.ecx = 0;
      cpu.edx = 0;
      cpu.ebx = 0;
      call_stdcall(cpu, kTrackDrawQuad, kKitEntryAddress, {0, kVerts, kScreen, 0x10000});
      ASSERT_EQ(raster.calls.size(), 1u);
      const uint32_t corners = raster.calls[0].stack[1];
      const int32_t expect[8] = {0, 0, 31 << 16, 0, 31 << 16, 15 << 16, 0, 15 << 16};
      for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_rs32(corners + 4 * i), expect[i]) << i;
      EXPECT_EQ(raster.calls[0].stack[0], kShape);
      EXPECT_EQ(raster.calls[0].stack[2], kScreen);
      TearDown();
    }
  } f;
  f.run();
}

}  // namespace backdrop_quad_test
