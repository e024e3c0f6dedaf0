// Table trigonometry against libm through a table written from libm, and the exact table rules.
#include <cmath>
#include <numbers>
#include <random>

#include "tests/game/lib/r3d/r3d_fixture.h"

using namespace r3d_test;

namespace {
constexpr double kTurn = 2 * std::numbers::pi;

class R3dTrigTest : public R3dTest {
 protected:
  int32_t sin16(uint32_t a) { return static_cast<int32_t>(call_routine(kFxSin, {a})); }
  int32_t cos16(uint32_t a) { return static_cast<int32_t>(call_routine(kFxCos, {a})); }
  int32_t sin10(uint32_t a) { return static_cast<int32_t>(call_routine(kFxSin10, {a})); }
  int32_t cos10(uint32_t a) { return static_cast<int32_t>(call_routine(kFxCos10, {a})); }
  int32_t atan2_16(int32_t y, int32_t x) {
    return static_cast<int32_t>(call_routine(kFxAtan2, {static_cast<uint32_t>(y), static_cast<uint32_t>(x)}));
  }
  int32_t atan2_10(int32_t y, int32_t x) {
    return static_cast<int32_t>(call_routine(kFxAtan2_10, {static_cast<uint32_t>(y), static_cast<uint32_t>(x)}));
  }
};

// The 16-bit forms: table entries are within half a unit of libm; the first-order correction over
// one table step (64 angle units, 2 pi / 1024 radians) leaves at most h^2 / 2 = 1.9e-5, 1.3 units
// of 16.16, and the two truncating shifts of the correction lose at most 1 more: 3 units in all.
TEST_F(R3dTrigTest, SixteenBitSineAndCosineFollowLibmWithinTheTableResolution) {
  int32_t worst = 0;
  for (uint32_t a = 0; a < 0x10000; a += 7) {
    const double angle = a * kTurn / 65536.0;
    const int32_t s = sin16(a), c = cos16(a);
    worst = std::max(worst, std::abs(s - static_cast<int32_t>(std::lround(std::sin(angle) * 65536.0))));
    worst = std::max(worst, std::abs(c - static_cast<int32_t>(std::lround(std::cos(angle) * 65536.0))));
  }
  EXPECT_LE(worst, 3);
}

TEST_F(R3dTrigTest, SixteenBitEdgesAndQuadrantSymmetry) {
  struct Row {
    uint32_t angle;
    int32_t expected;
  } rows[] = {{0, table_sine(0)},       {0x4000, table_sine(256)},   {0x8000, -table_sine(0)},
              {0xC000, -table_sine(256)}, {0x12345, 0}, {0x0140, table_sine(5)}, {0x4140, table_sine(251)}};
  rows[4].expected = sin16(0x2345);
  for (const Row& r : rows) EXPECT_EQ(sin16(r.angle), r.expected) << std::hex << r.angle;
  for (uint32_t a = 0; a < 0x10000; ++a) ASSERT_EQ(cos16(a), sin16(a + 0x4000)) << a;
}

// A negative slope is negated before the arithmetic shifts: the correction then rounds toward
// minus infinity and is not the mirror of the positive one.
TEST_F(R3dTrigTest, SixteenBitCorrectionRoundsTowardMinusInfinity) {
  for (uint32_t f = 1; f < 64; ++f) {
    const uint32_t i = 40;
    const int32_t scaled = static_cast<int32_t>(f * 411774u) >> 9;
    const int32_t up = (scaled * (table_sine(256 - i) >> 2)) >> 21;
    const int32_t down = (scaled * (-table_sine(256 - i) >> 2)) >> 21;
    EXPECT_EQ(sin16(i * 64 + f), table_sine(i) + up);
    EXPECT_EQ(sin16(0x8000 + i * 64 + f), -table_sine(i) + down);
  }
}

TEST_F(R3dTrigTest, TenBitFormsAreTableValuesByQuadrant) {
  for (uint32_t a = 0; a < 1024; ++a) {
    const uint32_t i = a & 255, q = a >> 8;
    const int32_t s = (q & 1) ? table_sine(256 - i) : table_sine(i);
    ASSERT_EQ(sin10(a), q & 2 ? -s : s) << a;
    ASSERT_EQ(cos10(a), sin10(a + 256)) << a;
    ASSERT_EQ(sin10(a + 1024 * 5), sin10(a));
    // Half a unit of table rounding against libm.
    ASSERT_LE(std::abs(sin10(a) - std::sin(a * kTurn / 1024) * 65536.0), 0.5 + 1e-9) << a;
  }
}

TEST_F(R3dTrigTest, SineAndCosineThroughPointersMatchTheTenBitForms) {
  constexpr uint32_t kTrigOut = kScratch;
  for (uint32_t a : {0u, 1u, 100u, 255u, 256u, 300u, 511u, 512u, 700u, 768u, 1023u, 1024u, 0x12345u}) {
    call_routine(kFxSinCos10, {a, kTrigOut, kTrigOut + 4});
    EXPECT_EQ(guest_rs32(kTrigOut), sin10(a)) << a;
    EXPECT_EQ(guest_rs32(kTrigOut + 4), cos10(a)) << a;
  }
  call_routine(kFxSinCos10, {256, kTrigOut, kTrigOut + 4});
  EXPECT_EQ(guest_rs32(kTrigOut), table_sine(256));
  EXPECT_EQ(guest_rs32(kTrigOut + 4), -table_sine(0));
}

// The interpolated arctangent: table entries within half a unit, linear interpolation over 1/256
// of the tangent adds under 0.02, and the truncated fraction and product lose at most 1 more.
TEST_F(R3dTrigTest, ArctangentsFollowLibm) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> d(-2000000000, 2000000000);
  int32_t worst16 = 0, worst10 = 0;
  for (int n = 0; n < 4000; ++n) {
    int32_t y = d(rng), x = d(rng);
    if (n % 3 == 0) y /= 4096, x /= 4096;
    const double angle = std::atan2(static_cast<double>(y), static_cast<double>(x));
    const double want16 = angle / kTurn * 65536.0, want10 = angle / kTurn * 1024.0;
    worst16 = std::max(worst16, static_cast<int32_t>(std::ceil(std::abs(atan2_16(y, x) - want16) - 1e-9)));
    // 1024ths: the ratio rounded to 1/512 moves the angle by at most 0.32, the table half a unit.
    worst10 = std::max(worst10, static_cast<int32_t>(std::ceil(std::abs(atan2_10(y, x) - want10) - 1e-9)));
  }
  EXPECT_LE(worst16, 2);
  EXPECT_LE(worst10, 1);
}

TEST_F(R3dTrigTest, ArctangentOctantEdges) {
  struct Row {
    int32_t y, x, angle16, angle10;
  } rows[] = {
      {0, 0, 0x2000, 128},    {0, -5, 0x8000 - table_atan(0), 512}, {-5, 0, table_atan(0) - 0x4000, -256},
      {5, 0, 0x4000, 256},    {7, 7, 0x2000, 128},                   {7, -7, 0x6000, 384},
      {-7, -7, -0x6000, -384}, {-7, 7, -0x2000, -128},              {0, 9, 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(atan2_16(r.y, r.x), r.angle16) << r.y << "," << r.x;
    EXPECT_EQ(atan2_10(r.y, r.x), r.angle10) << r.y << "," << r.x;
  }
  // A ratio of 1/512: the 1024ths form rounds the index up to 1, the other interpolates halfway.
  EXPECT_EQ(atan2_10(1, 512), table_atan_byte(1));
  EXPECT_EQ(atan2_16(1, 512), table_atan(0) + ((table_atan(1) - table_atan(0)) * 0x8000 >> 16));
}

TEST_F(R3dTrigTest, TenBitArctangentOfTheMostNegativeValueIsADivideError) {
  EXPECT_NE(fatal_message_of([&] { atan2_10(INT32_MIN, 5); }).find("divide error"), std::string::npos);
  EXPECT_EQ(atan2_10(INT32_MIN, INT32_MIN), -384);  // equal magnitudes: no division
}

}  // namespace
