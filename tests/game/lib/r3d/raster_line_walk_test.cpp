// The edge-walking line drawer against a reference band drawer written from its rules: the walk
// axis, start end, half widths and steps, the coverage of the two edge pixels and their blends,
// and clipping to the target's rectangle pixel by pixel.
#include <gtest/gtest.h>

#include <vector>

#include "tests/game/lib/r3d/line_band_reference.h"
#include "tests/game/lib/r3d/raster_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"

namespace {

using raster_test::Clip;
using raster_test::kScratch;

constexpr Clip kRasterLineWalkClip{4, 4, 60, 44};
constexpr uint32_t kPen = kScratch;
constexpr uint8_t kPenColour = 0xC3;
constexpr int32_t kOne = 0x10000;

int32_t fx(double v) { return static_cast<int32_t>(v * 65536.0); }

class LineWalkTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    reset();
    fake_routine(kRasterAbs).body = [](GuestCpuState& c) {
      c.eax = static_cast<int32_t>(c.eax) < 0 ? 0u - c.eax : c.eax;
    };
    // The pixel and rectangle routines by their contracts: clipped to the target's rectangle.
    listed_fake(kGfxGetPixel, [this](GuestCpuState& c) {
      const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
      c.eax = context_clip().inside(x, y) ? get(x, y) : 0;
    });
    fake_routine(kRasterPutPixel).body = [this](GuestCpuState& c) {
      if (context_clip().inside(arg<0, int32_t>(c), arg<1, int32_t>(c))) put(arg<0, int32_t>(c), arg<1, int32_t>(c), arg<2>(c));
    };
    listed_fake(kRasterFillRect, [this](GuestCpuState& c) {
      for (int32_t y = arg<1, int32_t>(c); y < arg<1, int32_t>(c) + arg<3, int32_t>(c); ++y)
        for (int32_t x = arg<0, int32_t>(c); x < arg<0, int32_t>(c) + arg<2, int32_t>(c); ++x)
          if (context_clip().inside(x, y)) put(x, y, arg<4>(c));
      raster_fill_rect_answer(c);
    });
  }
  // An 8-bit target with rows back to back (the column walker steps down by the width), the
  // clip box stored as the callers store it, and a pen whose blend rows tell coverages apart.
  void reset() {
    make_target(64, 48, 8, kRasterLineWalkClip, 0);
    guest_w32(kLineWalkState + kLwClipLeft, static_cast<uint32_t>(kRasterLineWalkClip.left << 16));
    guest_w32(kLineWalkState + kLwClipTop, static_cast<uint32_t>(kRasterLineWalkClip.top << 16));
    guest_w32(kLineWalkState + kLwClipRight, static_cast<uint32_t>(kRasterLineWalkClip.right << 16));
    guest_w32(kLineWalkState + kLwClipBottom, static_cast<uint32_t>(kRasterLineWalkClip.bottom << 16));
    guest_w8(kPen, kPenColour);
    for (uint32_t c = 1; c <= 16; ++c)
      for (uint32_t d = 0; d < 256; ++d) guest_w8(kPen + kLinePenBlend + (c - 1) * 256 + d, static_cast<uint8_t>(d ^ (c * 17)));
  }
  uint8_t blend(int32_t c, uint32_t d) { return guest_r8(kPen + kLinePenBlend + static_cast<uint32_t>(c - 1) * 256 + d); }

  // The reference: the band from the rules, every pixel clipped to the target's rectangle.
  void reference(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w1, int32_t w2, int side) {
    line_band_reference(x1, y1, x2, y2, w1, w2, side, [&](int32_t x, int32_t y, int cover) {
      if (!kRasterLineWalkClip.inside(x, y)) return;
      uint32_t& v = expected_.at(x, y);
      v = cover == 0 ? kPenColour : blend(cover, v);
    });
  }
  static void set(uint32_t field, int32_t v) { guest_w32(kLineWalkState + field, static_cast<uint32_t>(v)); }
  // Pixels outside the clip rectangle keep their values; returns how many inside changed.
  int expect_outside_clip_unchanged() {
    int inside = 0;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        if (kRasterLineWalkClip.inside(x, y)) inside += get(x, y) != expected_.at(x, y);
        else EXPECT_EQ(get(x, y), expected_.at(x, y)) << "(" << x << ", " << y << ") outside the clip";
      }
    return inside;
  }
  void walk(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w1, int32_t w2) {
    call_routine(kRasterDrawLineWalk, {static_cast<uint32_t>(x1), static_cast<uint32_t>(y1), static_cast<uint32_t>(x2),
                                       static_cast<uint32_t>(y2), kPen, static_cast<uint32_t>(w1), static_cast<uint32_t>(w2)});
  }
};

TEST_F(LineWalkTest, HorizontalLineCoversTwoRows) {
  walk(fx(10), fx(20), fx(20), fx(20), fx(2), fx(2));
  for (int32_t x = 10; x < 20; ++x) {
    expected_.at(x, 19) = blend(16, expected_.at(x, 19));
    expected_.at(x, 20) = kPenColour;
  }
  expect_picture("columns 10 to 19");
}

TEST_F(LineWalkTest, DrawsBandsAsTheReferenceDoes) {
  struct Case {
    const char* name;
    double x1, y1, x2, y2, w1, w2;
  };
  const Case cases[] = {
      {"steep down", 20, 8, 28, 38, 3, 3},
      {"steep up", 28, 38, 20, 8, 3, 3},
      {"tapered steep", 15.25, 6.5, 40.75, 41.25, 1, 7.5},
      {"flat right", 6, 10, 55, 30, 2.5, 2.5},
      {"flat left", 55, 30, 6, 10, 2.5, 2.5},
      {"tapered flat", 8.5, 35.75, 52.25, 12.5, 6, 0.5},
      {"diagonal walks columns", 10, 10, 30, 30, 2, 2},
      {"hairline", 10.5, 6, 10.5, 40, 0.25, 0.25},
      {"zero width", 30.5, 6, 31.5, 40, 0, 0},
      {"vertical", 33.375, 5, 33.375, 42, 4.5, 4.5},
      {"crossing the clip top and bottom", 25, 0, 35, 47, 5, 5},
      {"crossing the clip right", 40, 10, 70, 25, 4, 4},
      {"crossing the clip left", 20, 12, -6, 40, 3, 9},
      {"leaving both sides", 0, 5, 63, 20, 30, 30},
  };
  for (const Case& k : cases) {
    reset();
    walk(fx(k.x1), fx(k.y1), fx(k.x2), fx(k.y2), fx(k.w1), fx(k.w2));
    reference(fx(k.x1), fx(k.y1), fx(k.x2), fx(k.y2), fx(k.w1), fx(k.w2), -1);
    expect_picture(k.name);
  }
}

TEST_F(LineWalkTest, OneSidedBandsLieOnTheChosenSide) {
  struct Case {
    const char* name;
    double x1, y1, x2, y2, w1, w2;
    uint32_t side;
  };
  const Case cases[] = {
      {"down, right-hand side", 30, 8, 34, 40, 4, 4, 0}, {"down, left-hand side", 30, 8, 34, 40, 4, 4, 1},
      {"up, right-hand side", 34, 40, 30, 8, 4, 8, 0},  {"right, right-hand side", 8, 20, 50, 24, 3, 3, 0},
      {"left, right-hand side", 50, 24, 8, 20, 3, 6, 0}, {"right, left-hand side", 8, 20, 50, 24, 3, 3, 7},
  };
  for (const Case& k : cases) {
    reset();
    call_routine(kRasterDrawLineWalkSide, {static_cast<uint32_t>(fx(k.x1)), static_cast<uint32_t>(fx(k.y1)),
                                           static_cast<uint32_t>(fx(k.x2)), static_cast<uint32_t>(fx(k.y2)), kPen,
                                           static_cast<uint32_t>(fx(k.w1)), static_cast<uint32_t>(fx(k.w2)), k.side});
    reference(fx(k.x1), fx(k.y1), fx(k.x2), fx(k.y2), fx(k.w1), fx(k.w2), k.side != 0 ? 1 : 0);
    expect_picture(k.name);
  }
  // Running down the screen, the right-hand side is toward smaller x.
  reset();
  call_routine(kRasterDrawLineWalkSide, {static_cast<uint32_t>(fx(30)), static_cast<uint32_t>(fx(8)),
                                         static_cast<uint32_t>(fx(30)), static_cast<uint32_t>(fx(40)), kPen,
                                         static_cast<uint32_t>(fx(4)), static_cast<uint32_t>(fx(4)), 0});
  EXPECT_EQ(get(27, 20), kPenColour);
  EXPECT_EQ(get(31, 20), expected_.at(31, 20));
}

TEST_F(LineWalkTest, LinesUnderOnePixelDrawNothing) {
  walk(fx(10), fx(10), fx(10.5), fx(10.5), fx(3), fx(3));
  expect_picture("half a pixel");
}

TEST_F(LineWalkTest, SetUpEntersTheBoxFromTheLeft) {
  // A steep band starting left of the box and moving right: the walk starts where its right edge
  // reaches clip left, and what it draws stays inside the clip rectangle.
  walk(fx(-20), fx(6), fx(10), fx(44), fx(2), fx(2));
  EXPECT_EQ(guest_r32(kLineWalkState + kLwClippedStart), 1u);
  EXPECT_GE(expect_outside_clip_unchanged(), 10) << "the rows inside the box are drawn";

  reset();
  // Set up a row walk by hand and run only the set-up.
  set(kLwRowY, fx(10));
  set(kLwEndY, fx(40));
  set(kLwLeft, fx(-10));
  set(kLwRight, fx(-6));
  set(kLwLeftStep, fx(1.5));
  set(kLwRightStep, fx(2.5));
  EXPECT_EQ(call_routine(kRasterLineClipRows), 1u);
  EXPECT_EQ(guest_rs32(kLineWalkState + kLwRight), kRasterLineWalkClip.left << 16) << "right edge at clip left";
  EXPECT_EQ(guest_r32(kLineWalkState + kLwClippedStart), 1u);
  EXPECT_EQ(guest_rs32(kLineWalkState + kLwRowY), fx(10) + fx(10.0 / 2.5));
  EXPECT_EQ(guest_rs32(kLineWalkState + kLwLeft), fx(-10) + fx(4 * 1.5));

  // A band that never reaches the box draws nothing.
  set(kLwRowY, fx(10));
  set(kLwLeft, fx(-10));
  set(kLwRight, fx(-6));
  set(kLwRightStep, fx(-0.5));
  EXPECT_EQ(call_routine(kRasterLineClipRows), 0u);
  // Starting right of the box with the left edge moving right: nothing either.
  set(kLwRowY, fx(10));
  set(kLwLeft, fx(70));
  set(kLwRight, fx(72));
  set(kLwLeftStep, fx(0.5));
  EXPECT_EQ(call_routine(kRasterLineClipRows), 0u);
  // An edge creeping across a long stretch outside: the skip does not fit, nothing is drawn.
  set(kLwRowY, fx(10));
  set(kLwLeft, static_cast<int32_t>(0x80000000u));
  set(kLwRight, static_cast<int32_t>(0x80010000u));
  set(kLwRightStep, 1);
  EXPECT_EQ(call_routine(kRasterLineClipRows), 0u);
}

TEST_F(LineWalkTest, EqualDifferencesWalkColumns) {
  walk(fx(10), fx(10), fx(30), fx(30), fx(2), fx(2));
  EXPECT_EQ(guest_rs32(kLineWalkState + kLwDx), kOne) << "x step of a column walk";
  EXPECT_EQ(guest_rs32(kLineWalkState + kLwColX), fx(30)) << "walked to the end x";
}

}  // namespace
