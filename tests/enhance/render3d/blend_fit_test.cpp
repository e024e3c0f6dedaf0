// The blend fit against a double-precision least-squares fit, its worked cases, the blend table
// fit's missing rows, and the quad factors against the diagonals' crossing worked out in double.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "enhance/render3d/blend_fit.h"
#include "tests/kit/guest_test.h"

namespace render3d_test {
namespace {

// Recomputes in plain double arithmetic what the renderer's fitting code returns and compares the
// two within small tolerances. For the blend fit, a random palette and a table mapping each colour
// to another go through both a reference fit and the real one, and the packed result is compared
// channel by channel. Fixed inputs then pin down the degenerate cases. The quad tests do the same
// for four per-corner factors derived from where the diagonals cross. The random generators have
// fixed seeds, so a failing trial number can be reproduced.
struct Fit {
  double k, c[3];
};

// The model after = K x before + C by least squares in double, K limited to 0..1, over the entries
// whose result has no component above 235 (all of them when fewer than 16 remain).
Fit double_fit(const uint8_t* table, const uint8_t* palette) {
  // Gathers the sums for one K shared by the three channels and a separate C for each: st and ss
  // run over all channels, s and t are kept per channel. It clears them first, so it can be run a
  // second time.
  auto fit_over = [&](bool all, double* m, double s[3], double t[3], double* st, double* ss) {
    *m = *st = *ss = 0;
    for (int c = 0; c < 3; ++c) s[c] = t[c] = 0;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* a = palette + 3 * i;
      const uint8_t* b = palette + 3 * table[i];
      if (!all && (b[0] > 235 || b[1] > 235 || b[2] > 235)) continue;
      *m += 1;
      for (int c = 0; c < 3; ++c) {
        s[c] += a[c];
        t[c] += b[c];
        *st += a[c] * double(b[c]);
        *ss += a[c] * double(a[c]);
      }
    }
  };
  double m, s[3], t[3], st, ss;
  fit_over(false, &m, s, t, &st, &ss);
  // The fallback also keeps m from being 0, which the divisions below rely on.
  if (m < 16) fit_over(true, &m, s, t, &st, &ss);
  double cov = st, var = ss;
  for (int c = 0; c < 3; ++c) {
    cov -= s[c] * t[c] / m;
    var -= s[c] * s[c] / m;
  }
  // With almost no spread in the input colours the slope is undefined, so K is taken as 1. K is
  // limited before C is worked out, so that C is the best offset for the K really used.
  Fit f{var > 1 ? std::clamp(cov / var, 0.0, 1.0) : 1.0, {}};
  for (int c = 0; c < 3; ++c) f.c[c] = std::clamp((t[c] - f.k * s[c]) / m, 0.0, 255.0);
  return f;
}

// The packed colour holds (1 - K) x 255 in the top byte and C in the three below, first component
// highest.
int channel(BlendColour b, int shift) { return static_cast<int>((b >> shift) & 0xFF); }

TEST(BlendFit, AgreesWithADoubleLeastSquaresFit) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    uint8_t palette[768], table[256];
    for (uint8_t& b : palette) b = static_cast<uint8_t>(rng());
    double k = (rng() % 101) / 100.0;
    int add[3] = {int(rng() % 80), int(rng() % 80), int(rng() % 80)};
    for (int i = 0; i < 256; ++i) {
      // The nearest palette colour to k x colour + add, as the game's tables are built, sometimes noise.
      int best = 0;
      long best_d = -1;
      for (int j = 0; j < 256; ++j) {
        long d = 0;
        for (int c = 0; c < 3; ++c) {
          // The target can pass 255, for example 1.0 x 255 + 79 = 334, which no palette byte
          // reaches. Such entries land on bright colours, which the limit of 235 leaves out of the
          // fit.
          long e = palette[3 * j + c] - long(k * palette[3 * i + c] + add[c]);
          d += e * e;
        }
        if (best_d < 0 || d < best_d) best_d = d, best = j;
      }
      // Every fifth trial uses a random table, where input and result are hardly related and K
      // comes out near 0.
      table[i] = static_cast<uint8_t>(trial % 5 == 0 ? rng() : best);
    }
    Fit f = double_fit(table, palette);
    BlendColour b = enh_shade_fit(table, palette);
    EXPECT_NEAR(channel(b, 24), (1 - f.k) * 255, 1.0);
    EXPECT_NEAR(channel(b, 16), f.c[0], 1.0);
    EXPECT_NEAR(channel(b, 8), f.c[1], 1.0);
    EXPECT_NEAR(channel(b, 0), f.c[2], 1.0);
  }
}

TEST(BlendFit, WorkedCases) {
  uint8_t palette[768], table[256];
  for (int i = 0; i < 256; ++i) {
    // The remainder by 230 keeps components at 229 or less, so no entry is left out as too bright.
    palette[3 * i] = static_cast<uint8_t>(i * 7 % 230);
    palette[3 * i + 1] = static_cast<uint8_t>(i * 13 % 230);
    palette[3 * i + 2] = static_cast<uint8_t>(i * 29 % 230);
  }
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(enh_shade_fit(table, palette), 0u) << "identity: K = 1, C = 0";

  for (int i = 0; i < 256; ++i) table[i] = 5;  // every colour to colour 5 = (35, 65, 145)
  // The result does not depend on the input, so the covariance is 0, K is 0 and the top byte is
  // 255; C is colour 5 itself.
  EXPECT_EQ(enh_shade_fit(table, palette), 0xFF000000u | 35u << 16 | 65u << 8 | 145u);

  uint8_t one[768];
  for (int i = 0; i < 256; ++i) one[3 * i] = 10, one[3 * i + 1] = 20, one[3 * i + 2] = 30;
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  EXPECT_EQ(enh_shade_fit(table, one), 0u) << "one colour: Var = 0 takes K = 1";

  uint8_t bright[768];
  // The first component is 240 in every entry, so the limited pass finds none and the fit must
  // fall back to all 256.
  for (int i = 0; i < 768; ++i) bright[i] = static_cast<uint8_t>(i % 3 == 0 ? 240 : i / 3);
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(enh_shade_fit(table, bright), 0u) << "every result too bright: all 256 entries fit the identity";
}

class BlendTableFitTest : public GuestTest {};

TEST_F(BlendTableFitTest, MissingRowsGiveZero) {
  constexpr uint32_t kTable = 0x3000000, kRows = 0x3001000;
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i / 3 % 200);
  for (uint32_t r = 0; r < 256; ++r) {
    // Rows take turns: a null address, a real row, and an address so close to the top of the
    // 32-bit space that 256 bytes from it would run past the end.
    guest_w32(kTable + 4 * r, r % 3 == 0 ? 0 : (r % 3 == 1 ? kRows + 256 * r : 0xFFFFFF80u));
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kRows + 256 * r + i, 7);
  }
  BlendColour out[256];
  enh_blend_table_fit(kTable, palette, out);
  for (uint32_t r = 0; r < 256; ++r) {
    BlendColour want = r % 3 == 1 ? enh_shade_fit(guest_ptr(kRows + 256 * r), palette) : 0;
    EXPECT_EQ(out[r], want) << r;
  }
  // Row 1 maps everything to colour 7, (7, 7, 7), so a fit that returned zero for every row would
  // fail here.
  EXPECT_NE(out[1], 0u);
  // The array still holds the previous results, so a null table must write the zeros, not just
  // return.
  enh_blend_table_fit(0, palette, out);
  for (BlendColour b : out) EXPECT_EQ(b, 0u);
}

CapturePrimitive quad_of(std::initializer_list<float> xy) {
  CapturePrimitive p{};
  p.vertex_count = static_cast<uint8_t>(xy.size() / 2);
  const float* v = xy.begin();
  for (uint32_t k = 0; k < p.vertex_count; ++k) p.vertices[k].x = v[2 * k], p.vertices[k].y = v[2 * k + 1];
  return p;
}

TEST(QuadFactors, KeepOnesWhereThereIsNoCrossing) {
  struct Row {
    const char* what;
    CapturePrimitive p;
  } rows[] = {
      {"a triangle", quad_of({0, 0, 10, 0, 0, 10})},
      {"parallel diagonals", quad_of({0, 0, 10, 0, 20, 0, 30, 0})},
      {"crossing at 1 % from a corner", quad_of({0, 0, 100, 0, 1, 1, 0, 100})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Starts at 9 to show that the ones are written even when the answer is 0.
    float q[4] = {9, 9, 9, 9};
    EXPECT_EQ(enh_quad_factors(row.p, q), 0);
    for (float f : q) EXPECT_EQ(f, 1.0f);
  }
}

TEST(QuadFactors, AgreeWithTheCrossingOfTheDiagonals) {
  float q[4];
  ASSERT_EQ(enh_quad_factors(quad_of({0, 0, 10, 2, 14, 9, 4, 7}), q), 1);
  for (float f : q) EXPECT_NEAR(f, 2.0f, 1e-5) << "a parallelogram crosses at the middle";
  std::mt19937 rng(3);
  for (int trial = 0; trial < 500; ++trial) {
    double pt[4][2];
    for (auto& p : pt) p[0] = rng() % 600, p[1] = rng() % 400;
    // The crossing in double: P0 + s (P2 - P0) = P1 + t (P3 - P1).
    double ax = pt[2][0] - pt[0][0], ay = pt[2][1] - pt[0][1], bx = pt[3][0] - pt[1][0], by = pt[3][1] - pt[1][1];
    double d = ax * by - ay * bx;
    // Coordinates are whole numbers, so a determinant below 1 means exactly 0: parallel diagonals.
    if (std::fabs(d) < 1) continue;
    double ex = pt[1][0] - pt[0][0], ey = pt[1][1] - pt[0][1];
    double s = (ex * by - ey * bx) / d, t = (ex * ay - ey * ax) / d;
    // Drops quads whose diagonals miss each other or cross close to a corner, where the factors
    // grow without bound.
    if (s < 0.03 || s > 0.97 || t < 0.03 || t > 0.97) continue;
    CapturePrimitive p = quad_of({float(pt[0][0]), float(pt[0][1]), float(pt[1][0]), float(pt[1][1]),
                                  float(pt[2][0]), float(pt[2][1]), float(pt[3][0]), float(pt[3][1])});
    ASSERT_EQ(enh_quad_factors(p, q), 1) << trial;
    // Each corner gets the inverse of the far share of its diagonal: s = 0.25 gives 1.33 at corner
    // 0 and 4 at corner 2. Factors reach about 33, hence the relative tolerance.
    double want[4] = {1 / (1 - s), 1 / (1 - t), 1 / s, 1 / t};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(q[k], want[k], want[k] * 1e-3) << trial << " " << k;
  }
}

}  // namespace
}  // namespace render3d_test
