// The backdrop column and row tables against the set-up's formulas (and against the geometry
// they stand for), the flat backdrop drawn through the real span routines onto a fenced target
// and compared with a reference drawer, and the per-frame choice between flat and ring.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "tests/game/lib/r3d/raster_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"

namespace backdrop_flat_test {

constexpr double kPi = std::numbers::pi;
constexpr uint32_t kShapeAt = 0x05200000;
constexpr uint32_t kArchive = 0x05300000;
constexpr uint32_t kCamera = 0x05310000;
constexpr uint32_t kDescriptor = 0x05320000;
constexpr uint32_t kWindow = 0x05320100;
constexpr uint32_t kMatrix = 0x05320200;

int32_t sin16(uint32_t a) { return static_cast<int32_t>(std::lround(std::sin(2 * kPi * (a & 0xFFFF) / 65536.0) * 65536.0)); }
int32_t cos16(uint32_t a) { return static_cast<int32_t>(std::lround(std::cos(2 * kPi * (a & 0xFFFF) / 65536.0) * 65536.0)); }
int32_t atan16(int32_t y, int32_t x) {
  return static_cast<int32_t>(std::lround(std::atan2(static_cast<double>(y), static_cast<double>(x)) / (2 * kPi) * 65536.0));
}

// The set-up's tables by its formulas, in 64-bit arithmetic.
struct Tables {
  std::vector<int32_t> columns;
  std::vector<uint8_t> rows;
};
Tables reference_tables(int32_t w, int32_t half, int32_t step, int32_t scale) {
  const int64_t a = (int64_t{half} << 16) / 360;
  const int64_t c = cos16(static_cast<uint32_t>(a));
  const int64_t t = c == 0 ? 17 : (int64_t{sin16(static_cast<uint32_t>(a))} << 16) / c;
  const int64_t f = (int64_t{w / 2} << 32) / t;  // 16.16 pixels
  const int64_t r = (int64_t{step / 2} << 16) / a;
  const int64_t k = (int64_t{1} << 32) / scale;
  Tables out;
  out.rows.push_back(0);
  for (int64_t j = 1; j < 480; ++j) out.rows.push_back(static_cast<uint8_t>(((j * k) & 0xFFFFFFFF) >> 16));
  out.columns.assign(static_cast<size_t>(w + 1), 0);
  const int32_t n = w / 2;
  for (int32_t i = 0; i <= n; ++i) {
    const int64_t p = int64_t{atan16(i << 16, static_cast<int32_t>(f))} * r;
    const int32_t col = static_cast<int32_t>((p >> 16) + ((p >> 15) & 1));
    out.columns[static_cast<size_t>(n + i)] = col;
    out.columns[static_cast<size_t>(n - i)] = -col;
  }
  return out;
}

class BackdropFlatTest : public RasterTest {
 protected:
  void SetUp() override {
    reference_stand_ins_ = false;  // the 3D library's own routines draw
    RasterTest::SetUp();
    install_routines(scene_backdrop_routines, scene_backdrop_routine_count);
    install_routines(gfx_sprite_routines, gfx_sprite_routine_count);
    listed_fake(kFxSin, fx_sin_answer);
    listed_fake(kFxCos, fx_cos_answer);
    contract_fake(kFxAtan2Contract, fx_atan2_answer);
    listed_fake(kShapeFind, [](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kArchive);
      char name[8] = {};
      guest_string_read(arg<1>(c), name, sizeof name);
      EXPECT_STREQ(name, "bkgd");
      c.eax = kShapeAt;
    });
    // Rectangles by their contract: the part inside the clip rectangle takes the colour.
    listed_fake(kRasterFillRect, [this](GuestCpuState& c) {
      const raster_test::Clip clip = context_clip();
      const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c), w = arg<2, int32_t>(c), h = arg<3, int32_t>(c);
      const int64_t y_end = std::min<int64_t>(int64_t{y} + h, clip.bottom), x_end = std::min<int64_t>(int64_t{x} + w, clip.right);
      for (int32_t yy = std::max(y, clip.top); yy < y_end; ++yy)
        for (int32_t xx = std::max(x, clip.left); xx < x_end; ++xx) put(xx, yy, arg<4>(c) & 0xFF);
      fills.push_back({x, y, w, h});
      raster_fill_rect_answer(c);
    });
    guest_string_write(kBackdropShapeName, "bkgd");
    guest_w32(kArtSetExtra, kArchive);
    guest_w32(kCurrentCamera, kCamera);
    guest_w32(kCurrentViewDescriptor, kDescriptor);
    guest_w32(kDescriptor + kVdWindowPtr, kWindow);
  }
  void setup_columns(int32_t w, int32_t half_degrees, int32_t scale) {
    cpu.eax = x86_u32(w);
    cpu.edx = x86_u32(half_degrees);
    cpu.ebx = x86_u32(5 * (2 * half_degrees * 256 / 360));
    cpu.ecx = x86_u32(scale);
    cpu.esi = 0x51;
    call_routine(kSceneSetupBackdropColumns);
    EXPECT_EQ(cpu.esi, 0x51u);
    EXPECT_EQ(cpu.eax, x86_u32(w));
  }
  // A panorama of bw x h pixels: every pixel its own value (never the guard value).
  void make_shape(int32_t bw, int32_t h, int32_t y_centre) {
    guest_w8(kShapeAt, 0x7B);
    guest_w16(kShapeAt + kShapeWidth, static_cast<uint16_t>(bw));
    guest_w16(kShapeAt + kShapeHeight, static_cast<uint16_t>(h));
    guest_w16(kShapeAt + kShapeYCentre, static_cast<uint16_t>(y_centre));
    bw_ = bw;
    h_ = h;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < bw; ++x) guest_w8(kShapeAt + 16 + static_cast<uint32_t>(y * bw + x), texel(x, y));
  }
  static uint8_t texel(int32_t x, int32_t y) { return static_cast<uint8_t>((x * 3 + y * 17) % 251 + 1); }
  void set_window(int32_t x, int32_t y, int32_t w, int32_t h) {
    guest_w32(kWindow + kVwLeft, x86_u32(x));
    guest_w32(kWindow + kVwTop, x86_u32(y));
    guest_w32(kWindow + kVwDrawnWidth, x86_u32(w));
    guest_w32(kWindow + kVwDrawnHeight, x86_u32(h));
    win_ = {x, y, w, h};
  }
  // The reference drawer of the flat backdrop, written from the rules: sky above, the panorama
  // column (centre + column table entry) taken round the panorama's width, its row by the row
  // table from row 1, the ground from the bottom down (drawn last).
  void reference(int32_t horizon, int32_t yaw, bool mirrored, bool plain) {
    const int32_t scale = guest_rs32(kBackdropScale), w = guest_rs32(kBackdropWidth);
    if (mirrored) yaw = -yaw;
    const int32_t centre = static_cast<int32_t>((int64_t{yaw} * 5) >> 16) % bw_;
    const int32_t hy = plain ? 0 : h_ / 2, hb = plain ? -1 : h_ - 1;
    const int32_t top = horizon - ((hy * scale) >> 16), bottom = top + ((hb * scale) >> 16);
    const raster_test::Clip clip = context_clip();
    const auto set = [&](int32_t x, int32_t y, uint32_t v) {
      if (clip.inside(x, y)) expected_.at(x, y) = v;
    };
    for (int32_t y = win_.y; y < win_.y + top; ++y)
      for (int32_t x = win_.x; x < win_.x + win_.w; ++x) set(x, y, texel(0, 0));
    if (!plain) {
      const int64_t p = int64_t{h_ - 1} * scale;
      const int32_t rows = static_cast<int32_t>((p >> 16) + ((p >> 15) & 1));
      const Tables t = reference_tables(w, half_, 5 * (2 * half_ * 256 / 360), scale);
      for (int32_t k = 0; k < rows && k < 480; ++k) {
        const int32_t y = top + k;
        if (y < clip.top || y >= clip.bottom) continue;
        for (int32_t i = 0; i < w; ++i) {
          const int32_t col = ((centre + t.columns[static_cast<size_t>(i)]) % bw_ + bw_) % bw_;
          // The picture rows are clipped to the clip rows only: every column of the window is drawn.
          expected_.at(win_.x + i, y) = texel(col, t.rows[static_cast<size_t>(k)] + 1);
        }
      }
    }
    for (int32_t y = bottom; y < win_.y + win_.h; ++y)
      for (int32_t x = win_.x; x < win_.x + win_.w; ++x) set(x, y, texel(bw_ - 1, h_ - 1));
  }
  void draw_flat(int32_t horizon, int32_t yaw, bool mirrored, bool plain) {
    guest_w32(kCamera + kCamViewAngles + 4, x86_u32(yaw));
    guest_w32(kMirroredTrack, mirrored ? 1 : 0);
    guest_w8(kRacePlainSkyByte, plain ? 1 : 0);
    cpu.eax = x86_u32(horizon);
    cpu.ebx = 0xB0;
    cpu.ecx = 0xC0;
    cpu.edx = 0xD0;
    call_routine(kSceneDrawBackdropFlat);
    EXPECT_EQ(cpu.ebx, 0xB0u);
    EXPECT_EQ(cpu.ecx, 0xC0u);
    EXPECT_EQ(cpu.edx, 0xD0u);
  }
  struct Box {
    int32_t x, y, w, h;
  };
  std::vector<Box> fills;
  Box win_{};
  int32_t bw_ = 0, h_ = 0, half_ = 30;
};

TEST_F(BackdropFlatTest, TheTablesFollowTheSetUpsFormulas) {
  struct Case {
    int32_t w, half, scale;
  };
  const Case cases[] = {{640, 30, 0x10000}, {640, 45, 0x20000}, {320, 30, 0x8000}, {848, 38, 0x1A000}, {641, 11, 0x10000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "w " << k.w << " half " << k.half << " scale " << k.scale);
    setup_columns(k.w, k.half, k.scale);
    const Tables t = reference_tables(k.w, k.half, 5 * (2 * k.half * 256 / 360), k.scale);
    EXPECT_EQ(guest_rs32(kBackdropWidth), k.w);
    EXPECT_EQ(guest_rs32(kBackdropScale), k.scale);
    for (int32_t j = 0; j < 480; ++j) ASSERT_EQ(guest_r8(kBackdropRowTable + x86_u32(j)), t.rows[static_cast<size_t>(j)]) << "row " << j;
    for (int32_t i = 0; i < 2 * (k.w / 2) + 1; ++i)
      ASSERT_EQ(guest_rs32(kBackdropColumnTable + 4 * x86_u32(i)), t.columns[static_cast<size_t>(i)]) << "column " << i;
    // The geometry they stand for: screen column x looks atan((x - w/2) tan(half) / (w/2)) off the
    // view's centre, 1280 columns a turn (within the rounding of the 16.16 steps).
    const double step = 5 * (2 * k.half * 256 / 360) / 2.0 / (k.half / 360.0 * 65536.0);  // columns per 16-bit unit
    for (int32_t i = 0; i <= k.w / 2; i += 16) {
      const double angle = std::atan(i * std::tan(k.half * kPi / 180) / (k.w / 2)) / (2 * kPi) * 65536.0;
      EXPECT_NEAR(guest_rs32(kBackdropColumnTable + 4 * x86_u32(k.w / 2 + i)), angle * step, 1.5) << i;
    }
  }
}

TEST_F(BackdropFlatTest, RowTablesAtScalesOneAndTwo) {
  setup_columns(640, 30, 0x10000);
  for (uint32_t j = 0; j < 256; ++j) EXPECT_EQ(guest_r8(kBackdropRowTable + j), j);
  setup_columns(640, 30, 0x20000);
  for (uint32_t j = 0; j < 480; ++j) EXPECT_EQ(guest_r8(kBackdropRowTable + j), j / 2);
}

TEST_F(BackdropFlatTest, ANarrowViewLeavesTheTablesAsTheyWere) {
  setup_columns(640, 30, 0x10000);
  const int32_t before = guest_rs32(kBackdropColumnTable + 4 * 640);
  for (int32_t half : {10, 0}) {
    SCOPED_TRACE(half);
    setup_columns(320, half, 0x20000);
    EXPECT_EQ(guest_rs32(kBackdropWidth), 640);
    EXPECT_EQ(guest_rs32(kBackdropScale), 0x10000);
    EXPECT_EQ(guest_rs32(kBackdropColumnTable + 4 * 640), before);
    EXPECT_EQ(guest_r8(kBackdropRowTable + 3), 3u);
  }
}

TEST_F(BackdropFlatTest, TheFlatBackdropMatchesTheReferenceDrawer) {
  struct Case {
    const char* name;
    int32_t yaw, horizon, scale;
    bool mirrored, plain;
    raster_test::Clip clip;
  };
  // Panorama 400 wide: the yaw turns into centre column (yaw x 5 >> 16) mod 400.
  const Case cases[] = {
      {"centre 100", 100 * 13108, 60, 0x10000, false, false, {0, 0, 320, 200}},
      {"centre near 0: the left part wraps", 3 * 13108, 60, 0x10000, false, false, {0, 0, 320, 200}},
      {"negative yaw: negative centre", -5 * 13108, 70, 0x10000, false, false, {0, 0, 320, 200}},
      {"centre near the width: the right part wraps", 395 * 13108, 60, 0x10000, false, false, {0, 0, 320, 200}},
      {"mirrored track", 40 * 13108, 60, 0x10000, true, false, {0, 0, 320, 200}},
      {"scale 2: rows doubled, top above the clip", 150 * 13108, 40, 0x20000, false, false, {0, 10, 320, 190}},
      {"clipped at the sides and bottom", 250 * 13108, 150, 0x18000, false, false, {7, 0, 300, 170}},
      {"plain sky", 200 * 13108, 80, 0x10000, false, true, {0, 0, 320, 200}},
  };
  make_shape(400, 60, 30);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    make_target(320, 200, 8, k.clip);
    set_window(0, 0, 320, 200);
    setup_columns(320, half_, k.scale);
    fills.clear();
    draw_flat(k.horizon, k.yaw, k.mirrored, k.plain);
    reference(k.horizon, k.yaw, k.mirrored, k.plain);
    expect_picture(k.name);
    ASSERT_EQ(fills.size(), 2u);
  }
}

TEST_F(BackdropFlatTest, PlainSkySplitsAtTheRowAboveTheHorizon) {
  make_shape(400, 60, 30);
  make_target(320, 200, 8, {0, 0, 320, 200});
  set_window(0, 0, 320, 200);
  setup_columns(320, half_, 0x10000);
  draw_flat(90, 0, false, true);
  // Rows 0..88 sky, row 89 and below ground (the ground fill comes last).
  for (int32_t y : {0, 88})
    EXPECT_EQ(get(5, y), texel(0, 0)) << y;
  for (int32_t y : {89, 90, 199})
    EXPECT_EQ(get(5, y), texel(399, 59)) << y;
}

// A horizon at the lowest integers: the sums wrap as the machine's do, which puts the panorama
// far above or far below the clip. No panorama row is drawn, and the window is all one fill.
TEST_F(BackdropFlatTest, AHorizonFarAboveTheClipDrawsNoPanoramaRow) {
  make_shape(400, 60, 30);
  for (int32_t horizon : {INT32_MIN, INT32_MIN + 5}) {
    SCOPED_TRACE(horizon);
    make_target(320, 200, 8, {0, 10, 320, 190});
    set_window(0, 0, 320, 200);
    setup_columns(320, half_, 0x10000);
    draw_flat(horizon, 0, false, false);
    const auto fill = get(0, 10);
    EXPECT_TRUE(fill == texel(0, 0) || fill == texel(399, 59)) << static_cast<int>(fill);
    for (int32_t y = 10; y < 190; y += 9)
      for (int32_t x = 0; x < 320; x += 7) ASSERT_EQ(get(x, y), fill) << x << "," << y;
  }
}

// The per-frame entry: the ring record built on first use, the horizon point from the level yaw
// direction, and the choice between flat and ring.
class BackdropFrameTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(scene_backdrop_routines, scene_backdrop_routine_count);
    build = &fake_routine(kSceneBuildBackdropRing);
    build->eax = 0x05600000;
    flat = &fake_routine(kSceneDrawBackdropFlat);
    ring = &fake_routine(kSceneDrawBackdropRing);
    // The camera matrix stands for the identity.
    mul = &contract_fake(kVecMulMatContract, [](GuestCpuState& c) {
      for (uint32_t i = 0; i < 3; ++i) guest_w32(arg<2>(c) + 4 * i, guest_r32(arg<0>(c) + 4 * i));
      vec_mul_mat_answer(c);
    });
    project = &contract_fake(kVecProjectArrayContract, [this](GuestCpuState& c) {
      projected_from = {guest_rs32(arg<1>(c)), guest_rs32(arg<1>(c) + 4), guest_rs32(arg<1>(c) + 8)};
      guest_w32(arg<2>(c), 0x1234);
      guest_w32(arg<2>(c) + 4, 0x5670);
    });
    // The sine table of the game's data: sine of k/256 of a quarter turn, 16.16.
    for (uint32_t k = 0; k <= 256; ++k)
      guest_w32(kSineTable + 4 * k, x86_u32(static_cast<int32_t>(std::lround(std::sin(k / 256.0 * kPi / 2) * 65536))));
    guest_w32(kCurrentCamera, kCamera);
    guest_w32(kCurrentViewMatrix, kMatrix);
    guest_w32(kCamera + kCamViewPosition, x86_u32(3 << 20));
    guest_w32(kCamera + kCamViewPosition + 4, x86_u32(-5 << 10));
    guest_w32(kCamera + kCamViewPosition + 8, x86_u32(7));
    guest_w32(kBdRingEnable, 0x70000);
    guest_w32(kBdRingRadius, 0x900000);
    guest_w8(kDepthShift, 2);
    guest_w8(kScreenPointShift, 4);
  }
  void frame(int32_t yaw) {
    guest_w32(kCamera + kCamViewAngles + 4, x86_u32(yaw));
    cpu.eax = kCamera;
    cpu.ebx = 0xB0;
    cpu.ecx = 0xC0;
    cpu.edx = 0xD0;
    cpu.esi = 0x51;
    call_routine(kSceneDrawBackdropFrame);
    EXPECT_EQ(cpu.ebx, 0xB0u);
    EXPECT_EQ(cpu.ecx, 0xC0u);
    EXPECT_EQ(cpu.edx, 0xD0u);
    EXPECT_EQ(cpu.esi, 0x51u);
  }
  FakeRoutine *build, *flat, *ring, *mul, *project;
  std::array<int32_t, 3> projected_from{};
};

TEST_F(BackdropFrameTest, FlatModeDrawsAtTheProjectedHorizon) {
  guest_w32(kBackdropRing, 0);
  guest_w32(kRingModeFlag, 0);
  // Yaw of a sixteenth of a turn: the 10-bit angle 64, sine and cosine of 22.5 degrees.
  frame(0x100000);
  ASSERT_EQ(build->calls.size(), 1u);
  EXPECT_EQ(build->calls[0].regs.eax, 0x70000u);
  EXPECT_EQ(build->calls[0].regs.edx, 0x900000u);
  EXPECT_EQ(build->calls[0].regs.ecx, kCamera);
  EXPECT_EQ(guest_r32(kBackdropRing), 0x05600000u);
  const int32_t s = guest_rs32(kSineTable + 4 * 64) * 256, c = guest_rs32(kSineTable + 4 * 192) * 256;
  EXPECT_EQ(projected_from[0], s >> 2);
  EXPECT_EQ(projected_from[1], 0);
  EXPECT_EQ(projected_from[2], c >> 2);
  ASSERT_EQ(flat->calls.size(), 1u);
  EXPECT_EQ(flat->calls[0].regs.eax, 0x567u);  // the point's y without its 4 fraction bits
  EXPECT_TRUE(ring->calls.empty());
  // Built once: the next frame uses the record.
  frame(0x100000);
  EXPECT_EQ(build->calls.size(), 1u);
}

TEST_F(BackdropFrameTest, RingModeDrawsTheRingWhenItIsEnabled) {
  guest_w32(kRingModeFlag, 1);
  guest_w32(kBackdropRing, 0x05600000);
  guest_w32(0x05600000 + kBrEnable, 1);
  frame(-0x300000);  // a negative yaw: the 10-bit angle wraps
  EXPECT_TRUE(build->calls.empty());
  EXPECT_TRUE(flat->calls.empty());
  ASSERT_EQ(ring->calls.size(), 1u);
  EXPECT_EQ(ring->calls[0].regs.eax, 0x05600000u);
  const uint32_t off = ring->calls[0].regs.edx, point = ring->calls[0].regs.ebx;
  EXPECT_EQ(guest_rs32(off), -(3 << 10));
  EXPECT_EQ(guest_rs32(off + 4), 5);
  EXPECT_EQ(guest_rs32(off + 8), -1);  // -7 >> 10 rounds down
  EXPECT_EQ(guest_r32(point + 4), 0x5670u);
  const uint32_t a = x86_sar32(x86_u32(-0x300000), 14) & 0x3FF;  // 1024 - 192 = 832
  EXPECT_EQ(a, 832u);
  // Angle 832: the third quarter folded (index 256 - 64), negated.
  const int32_t s = -guest_rs32(kSineTable + 4 * 192) * 256;
  EXPECT_EQ(projected_from[0], s >> 2);
  guest_w32(0x05600000 + kBrEnable, 0);
  frame(0);
  EXPECT_EQ(ring->calls.size(), 1u);
  EXPECT_TRUE(flat->calls.empty());
}

}  // namespace backdrop_flat_test
