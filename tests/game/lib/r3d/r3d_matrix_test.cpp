// Matrix and vector products against exact references rounded by the library's rules, and
// against double precision within the rounding those rules allow.
#include <random>

#include "tests/game/lib/r3d/r3d_fixture.h"

using namespace r3d_test;

namespace {
// Nine words of a matrix take 36 bytes and the 30-word arrays take 120, so these spacings keep
// inputs and outputs from overlapping unless a test passes the same address twice.
constexpr uint32_t kA = kScratch, kB = kScratch + 0x100, kC = kScratch + 0x200, kV = kScratch + 0x300;
constexpr uint32_t kMatrixOut = kScratch + 0x400, kArray = kScratch + 0x1000, kArray2 = kScratch + 0x2000;

// floor(p / 2^16) of an exact product.
int64_t floor16(Wide p) { return static_cast<int64_t>(p >> 16); }

// The generator has a fixed seed and belongs to the fixture, which GoogleTest builds anew per
// test, so a failing round number can be reproduced by running that test alone.
class R3dMatrixTest : public R3dTest {
 protected:
  std::mt19937 rng{11};
  // The range is symmetric and inclusive. Even with 0x7FFFFFFF the lower end is -0x7FFFFFFF, so
  // INT32_MIN is not drawn.
  std::vector<int32_t> random_words(uint32_t n, int32_t range) {
    std::uniform_int_distribution<int32_t> d(-range, range);
    std::vector<int32_t> w(n);
    for (auto& x : w) x = d(rng);
    return w;
  }
};

TEST_F(R3dMatrixTest, MatrixProductRoundsEachProductOnItsOwn) {
  int64_t below_exact = 0;
  for (int n = 0; n < 200; ++n) {
    // 0x30000 is 3.0 in 16.16, so a product is at most 9.0 and a sum of three at most 27.0.
    // Nothing here wraps, which leaves rounding as the one thing compared.
    const auto a = random_words(9, 0x30000), b = random_words(9, 0x30000);
    put_words(kA, a);
    put_words(kB, b);
    call_routine(kMatMul, {kA, kB, kC});
    const auto c = get_words(kC, 9);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        int64_t want = 0;
        double real = 0;
        for (int k = 0; k < 3; ++k) {
          // Row i of a meets column j of b. The shift rounds towards minus infinity before the
          // addition, so a product of -1 raw unit already counts as -1.
          want += floor16(static_cast<Wide>(a[3 * i + k]) * b[3 * k + j]);
          // Raw products stay below 2^36 and the division is by a power of two, so the double
          // holds this sum exactly and its floor can be relied on.
          real += static_cast<double>(a[3 * i + k]) * b[3 * k + j] / 65536.0;
        }
        ASSERT_EQ(c[3 * i + j], static_cast<int32_t>(want)) << n << " " << i << j;
        // Three truncations: at most 2 units below the exactly truncated sum, never above it.
        const int64_t exact = static_cast<int64_t>(std::floor(real));
        // A floor loses less than one unit, so three lose less than three. Products of 0.9 units
        // each sum to 2.7, which truncates to 2, while the separate floors give 0.
        ASSERT_LE(exact - c[3 * i + j], 2);
        ASSERT_GE(exact - c[3 * i + j], 0);
        below_exact = std::max(below_exact, exact - c[3 * i + j]);
      }
    }
  }
  EXPECT_EQ(below_exact, 2);  // the separate truncations do show
}

TEST_F(R3dMatrixTest, VectorTimesMatrixRoundsOnce) {
  for (int n = 0; n < 300; ++n) {
    // With full-range words a product nears 2^62 and three of them pass the signed 64-bit limit,
    // so the sum is gathered in Wide.
    const auto v = random_words(3, 0x7FFFFFFF), m = random_words(9, 0x7FFFFFFF);
    put_words(kV, v);
    put_words(kA, m);
    const int32_t z = static_cast<int32_t>(call_routine(kVecMulMat, {kV, kA, kMatrixOut}));
    const auto out = get_words(kMatrixOut, 3);
    for (int j = 0; j < 3; ++j) {
      Wide sum = 0;
      for (int i = 0; i < 3; ++i) sum += static_cast<Wide>(v[i]) * m[3 * i + j];
      // The shifted sum can need about 48 bits. Going through uint32_t keeps the low 32, the wrap
      // expected of the routine.
      ASSERT_EQ(out[j], static_cast<int32_t>(static_cast<uint32_t>(floor16(sum)))) << n << " " << j;
    }
    ASSERT_EQ(z, out[2]);
  }
  // One truncation of the sum: two products of half a unit each make a whole unit, where
  // truncating each product on its own (as the matrix product does) would give 0.
  put_words(kV, {0x8000, 0x8000, 0});
  // Column 0 is {1, 1, 0}, so the sum is 0x8000 + 0x8000 = 0x10000, which shifts down to 1.
  put_words(kA, {1, 0, 0, 1, 0, 0, 0, 0, 0});
  call_routine(kVecMulMat, {kV, kA, kMatrixOut});
  EXPECT_EQ(guest_rs32(kMatrixOut), 1);
  put_words(kV, {0x10000, 0x10000, 0});
  call_routine(kVecMulMat, {kV, kA, kMatrixOut});
  EXPECT_EQ(guest_rs32(kMatrixOut), 2);
}

TEST_F(R3dMatrixTest, ArrayTransformsInPlaceAndApart) {
  const auto pts = random_words(30, 0x100000), m = random_words(9, 0x20000);
  put_words(kA, m);
  put_words(kArray, pts);
  // The result in a separate array becomes the reference for the in-place runs and for the
  // single-vector routine.
  call_routine(kVecMulMatArray, {10, kArray, kA, kArray2});
  const auto apart = get_words(kArray2, 30);
  for (uint32_t entry : {kVecMulMatArray, kVecMulMatArrayAlt}) {
    // The previous pass overwrote the points with its results, so they are stored again. In place,
    // a routine that wrote x before reading it for y and z would differ from the reference.
    put_words(kArray, pts);
    call_routine(entry, {10, kArray, kA, kArray});
    EXPECT_EQ(get_words(kArray, 30), apart) << std::hex << entry;
  }
  for (int i = 0; i < 10; ++i) {
    put_words(kV, {pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]});
    call_routine(kVecMulMat, {kV, kA, kMatrixOut});
    EXPECT_EQ(get_words(kMatrixOut, 3), std::vector<int32_t>(apart.begin() + 3 * i, apart.begin() + 3 * i + 3));
  }
}

TEST_F(R3dMatrixTest, TranslateAndShiftArraysWrapAndShiftArithmetically) {
  // The first x is the largest positive word, so adding 1 must wrap to INT32_MIN; the last z gives
  // 64 - 100 = -36.
  put_words(kArray, {0x7FFFFFFF, -8, 100, -1, 0, 64});
  put_words(kV, {1, 3, -100});
  call_routine(kVecTranslateArray, {2, kArray, kV, kArray2});
  EXPECT_EQ(get_words(kArray2, 6), (std::vector<int32_t>{INT32_MIN, -5, 0, 0, 3, -36}));
  // A count of 33 acts as 1, and the shift comes before the addition: -8 becomes -4, plus 3 gives
  // -1, and 100 becomes 50, minus 100 gives -50.
  call_routine(kVecShiftAddArray, {2, kArray, 33, kV, kArray2});  // shift taken mod 32
  EXPECT_EQ(get_words(kArray2, 6), (std::vector<int32_t>{0x3FFFFFFF + 1, -1, -50, 0, 3, -68}));
  // This run comes last because it destroys the input that both earlier calls read.
  call_routine(kVecTranslateArray, {2, kArray, kV, kArray});  // in place
  EXPECT_EQ(get_words(kArray, 6), (std::vector<int32_t>{INT32_MIN, -5, 0, 0, 3, -36}));
}

TEST_F(R3dMatrixTest, RotationBuildersUseTheTableSineAndCosine) {
  struct Row {
    uint32_t entry;
    std::vector<int> pattern;  // 0 zero, 1 one, 2 c, 3 s, 4 -s
  } rows[] = {{kMatFromAngle, {1, 0, 0, 0, 2, 3, 0, 4, 2}},
              {kMatFromYaw, {2, 0, 4, 0, 1, 0, 3, 0, 2}},
              {kMatFromRoll, {2, 3, 0, 4, 2, 0, 0, 0, 1}}};
  for (const Row& r : rows) {
    for (uint32_t angle : {0u, 37u, 256u, 600u, 1023u, 2000u}) {
      // Sine and cosine come from the library's own routines, so this test settles placement and
      // sign in the matrix, not the accuracy of the table.
      const int32_t s = static_cast<int32_t>(call_routine(kFxSin10, {angle}));
      const int32_t co = static_cast<int32_t>(call_routine(kFxCos10, {angle}));
      EXPECT_EQ(static_cast<int32_t>(call_routine(r.entry, {kC, angle})), co);
      // The pattern digits index this array, so its order must match the key beside Row::pattern.
      const int32_t values[5] = {0, 0x10000, co, s, -s};
      for (int k = 0; k < 9; ++k) EXPECT_EQ(guest_rs32(kC + 4 * k), values[r.pattern[k]]) << std::hex << r.entry << " " << k;
    }
  }
}

TEST_F(R3dMatrixTest, VectorHelpers) {
  // The first components wrap on addition, 0x7FFFFFFF + 1 giving INT32_MIN. The helpers also
  // return the output address, which is checked with the values.
  put_vec(kA, 0x7FFFFFFF, 5, -7);
  put_vec(kB, 1, 10, -3);
  EXPECT_EQ(call_routine(kVecAdd, {kA, kB, kMatrixOut}), kMatrixOut);
  EXPECT_EQ(get_words(kMatrixOut, 3), (std::vector<int32_t>{INT32_MIN, 15, -10}));
  EXPECT_EQ(call_routine(kVecSub, {kA, kB, kMatrixOut}), kMatrixOut);
  EXPECT_EQ(get_words(kMatrixOut, 3), (std::vector<int32_t>{0x7FFFFFFE, -5, -4}));
  // Rounded half up: 0.5 -> 1, -0.5 -> 0, 1.5 -> 2.
  put_vec(kA, 1, -1, 3);
  EXPECT_EQ(call_routine(kVecScale, {kA, 0x8000, kMatrixOut}), kMatrixOut);
  EXPECT_EQ(get_words(kMatrixOut, 3), (std::vector<int32_t>{1, 0, 2}));
}

}  // namespace
