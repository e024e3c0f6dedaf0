#include <cmath>
#include <cstdint>

#include "game/car/car_vecmat.h"
#include "tests/game/car/car_test_kit.h"

namespace {

constexpr uint32_t kV = 0x3000000;      // vectors
constexpr uint32_t kM = 0x3000100;      // matrices, 0x40 apart
constexpr uint32_t kVecmatOut = 0x3000400;

CarMat3 ref_product(const CarMat3& a, const CarMat3& b) {
  CarMat3 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      uint32_t s = 0;
      for (int k = 0; k < 3; ++k) s += x86_u32(ref_rmul(a.m[3 * i + k], b.m[3 * k + j]));
      out.m[3 * i + j] = x86_i32(s);
    }
  return out;
}
CarMat3 ref_rotation(char axis, int32_t angle) {
  const int32_t c = ref_cos24(angle), s = ref_sin24(angle), n = -s;
  if (axis == 'x') return {{0x10000, 0, 0, 0, c, s, 0, n, c}};
  if (axis == 'y') return {{c, 0, n, 0, 0x10000, 0, s, 0, c}};
  return {{c, s, 0, n, c, 0, 0, 0, 0x10000}};
}
// A rotation in double, rows of the fixed-point convention, from three 24-bit angles applied in
// the order given.
void double_rotation(char axis, double turn, double out[9]) {
  const double c = std::cos(2 * kPi * turn), s = std::sin(2 * kPi * turn);
  const double x[9] = {1, 0, 0, 0, c, s, 0, -s, c}, y[9] = {c, 0, -s, 0, 1, 0, s, 0, c},
               z[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  const double* r = axis == 'x' ? x : (axis == 'y' ? y : z);
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}
void double_product(const double a[9], const double b[9], double out[9]) {
  double t[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  for (int i = 0; i < 9; ++i) out[i] = t[i];
}

class CarVecMatTest : public CarTest {};

TEST_F(CarVecMatTest, LengthAgainstDoubleWithinTheRoundingOfTheRoot) {
  for (int i = 0; i < 2000; ++i) {
    // Lengths up to 180 stay below the square sum of 32768.0; bigger components are halved first.
    const double scale = (i % 3 == 0) ? 255.0 : ((i % 3 == 1) ? 100.0 : 2.0);
    double x = uniform(-scale, scale), y = uniform(-scale, scale), z = uniform(-scale, scale);
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len > 180.0 && len < 256.0 * std::sqrt(3.0) && std::max({std::fabs(x), std::fabs(y), std::fabs(z)}) <= 256.0)
      continue;  // no root: see LengthOfAVectorBetween181And256IsZero
    put_vec(kV, x, y, z);
    const int32_t got = x86_i32(reg_call(kVecLength, kV, 0x1234, 0x5678, 0x9ABC));
    EXPECT_EQ(cpu.edx, 0x1234u);
    EXPECT_EQ(cpu.ebx, 0x5678u);
    EXPECT_EQ(cpu.ecx, 0x9ABCu);
    // Bound: each square rounds by half a unit and the root stops with a step below 256 units,
    // which leaves 2 + 2^15 / root units; the halvings (n) double it and add a unit each.
    const CarVec3 v = car_read_vec3(kV);
    const double exact = std::sqrt(std::pow(fx_to_double(v.v[0]), 2) + std::pow(fx_to_double(v.v[1]), 2) +
                                   std::pow(fx_to_double(v.v[2]), 2)) * 65536.0;
    const int n = std::max({std::fabs(x), std::fabs(y), std::fabs(z)}) > 256.0 ? 1 : 0;
    const double bound = (4.0 + 32768.0 / std::max(exact / (1 << n), 1.0)) * (1 << n) + 8.0 * n;
    ASSERT_NEAR(got, exact, bound) << x << " " << y << " " << z;
  }
}

TEST_F(CarVecMatTest, LengthEdgeCases) {
  struct Case {
    int32_t x, y, z, length, squared;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {0x10000, 0x10000, 0x10000, -1, 0x30000},       // length sqrt(3); squared exactly 3.0
      {0x2800000, 0, 0, 0x2800000, 0x40000000},       // 640.0: halved twice, doubled twice; the
                                                      // squared length (160.0^2 << 4) wraps
      {0x30000, 0, 0x40000, 0x50000, 0x190000},       // 3-4-5
  };
  for (const Case& k : cases) {
    car_write_vec3(kV, {{k.x, k.y, k.z}});
    const int32_t length = x86_i32(reg_call(kVecLength, kV));
    if (k.length >= 0) {
      EXPECT_NEAR(length, k.length, 4) << k.x;
    } else {
      EXPECT_NEAR(length, double_to_fx(std::sqrt(3.0)), 3);
    }
    EXPECT_EQ(x86_i32(reg_call(kVecLengthSquared, kV)), k.squared) << k.x;
  }
  // A component of exactly 256.0 is not halved: its rounded square wraps to 0.
  car_write_vec3(kV, {{0x1000000, 0, 0}});
  EXPECT_EQ(reg_call(kVecLengthSquared, kV), 0u);
}

TEST_F(CarVecMatTest, LengthOfAVectorBetween181And256IsZero) {
  // The square sum lands at 2^31 or more without a halving; the root of such a value is the
  // answer for 0 (the game's iteration would not end).
  car_write_vec3(kV, {{0xC80000, 0, 0}});  // 200.0
  EXPECT_EQ(reg_call(kVecLength, kV), 0u);
  EXPECT_EQ(reg_call(kVecLengthSquared, kV), 0x9C400000u);  // 40000.0, wrapped past the sign
}

TEST_F(CarVecMatTest, DotVectorTimesMatrixAndProductMatchExactReference) {
  for (int i = 0; i < 500; ++i) {
    CarMat3 a, b;
    CarVec3 v, w;
    for (int k = 0; k < 9; ++k) {
      a.m[k] = double_to_fx(uniform(-3, 3));
      b.m[k] = double_to_fx(uniform(-3, 3));
    }
    for (int k = 0; k < 3; ++k) {
      v.v[k] = double_to_fx(uniform(-100, 100));
      w.v[k] = double_to_fx(uniform(-100, 100));
    }
    car_write_mat3(kM, a);
    car_write_mat3(kM + 0x40, b);
    car_write_vec3(kV, v);
    car_write_vec3(kV + 12, w);
    uint32_t dot = 0;
    for (int k = 0; k < 3; ++k) dot += x86_u32(ref_rmul(v.v[k], w.v[k]));
    ASSERT_EQ(reg_call(kDot3, kV, kV + 12, 7, 9), dot);
    EXPECT_EQ(cpu.ebx, 7u);
    EXPECT_EQ(cpu.ecx, 9u);
    // v x M into a separate buffer and into v itself give the same.
    CarVec3 want;
    for (int j = 0; j < 3; ++j) {
      uint32_t s = 0;
      for (int k = 0; k < 3; ++k) s += x86_u32(ref_rmul(v.v[k], a.m[3 * k + j]));
      want.v[j] = x86_i32(s);
    }
    reg_call(kVecMulMatrix, kVecmatOut, kV, kM);
    reg_call(kVecMulMatrix, kV, kV, kM);
    for (int j = 0; j < 3; ++j) {
      ASSERT_EQ(car_read_vec3(kVecmatOut).v[j], want.v[j]);
      ASSERT_EQ(car_read_vec3(kV).v[j], want.v[j]);
    }
    const CarMat3 ab = ref_product(a, b);
    reg_call(kMatrixMultiply, kVecmatOut, kM, kM + 0x40);
    reg_call(kMatrixMultiply, kM, kM, kM + 0x40);  // destination = first operand
    for (int k = 0; k < 9; ++k) {
      ASSERT_EQ(car_read_mat3(kVecmatOut).m[k], ab.m[k]);
      ASSERT_EQ(car_read_mat3(kM).m[k], ab.m[k]);
    }
  }
}

TEST_F(CarVecMatTest, ArrayTimesMatrixWritesCountVectorsAndNothingForCountZeroOrLess) {
  const CarMat3 m = {{0x10000, 0x20000, 0, 0, 0x10000, 0, 0x8000, 0, 0x10000}};
  car_write_mat3(kM, m);
  for (int i = 0; i < 4; ++i) put_vec(kV + 12 * i, i + 1, -i, 0.5 * i);
  for (int32_t count : {0, -1, INT32_MIN}) {
    for (uint32_t a = kVecmatOut; a < kVecmatOut + 48; a += 4) guest_w32(a, 0xCDCDCDCD);
    reg_call(kVecArrayMulMatrix, kVecmatOut, kV, kM, x86_u32(count));
    for (uint32_t a = kVecmatOut; a < kVecmatOut + 48; a += 4) EXPECT_EQ(guest_r32(a), 0xCDCDCDCDu) << count;
  }
  reg_call(kVecArrayMulMatrix, kVecmatOut, kV, kM, 3);
  for (int i = 0; i < 3; ++i) {
    reg_call(kVecMulMatrix, kVecmatOut + 0x100, kV + 12 * i, kM);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(guest_r32(kVecmatOut + 12 * i + 4 * j), guest_r32(kVecmatOut + 0x100 + 4 * j));
  }
  EXPECT_EQ(guest_r32(kVecmatOut + 36), 0xCDCDCDCDu);  // the fourth is left alone
}

TEST_F(CarVecMatTest, ElementaryRotationsAndTheirCompositions) {
  struct Axis {
    uint32_t entry;
    char axis;
  };
  const Axis axes[] = {{kRotateX, 'x'}, {kRotateY, 'y'}, {kRotateZ, 'z'}};
  for (const Axis& a : axes) {
    reg_call(a.entry, kM, 0, 0x77, 0x88);
    EXPECT_EQ(cpu.ebx, 0x77u);
    EXPECT_EQ(cpu.ecx, 0x88u);
    const CarMat3 identity = {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(car_read_mat3(kM).m[k], identity.m[k]) << a.axis;
    for (int32_t angle : {0x400000, -0x123456, 0x7FFFFF, random_angle()}) {
      reg_call(a.entry, kM, x86_u32(angle));
      const CarMat3 want = ref_rotation(a.axis, angle);
      for (int k = 0; k < 9; ++k) EXPECT_EQ(car_read_mat3(kM).m[k], want.m[k]) << a.axis << " " << angle;
    }
  }
  reg_call(kRotateZ, kM, 0x400000);  // a quarter turn
  const CarMat3 quarter = {{0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x10000}};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(car_read_mat3(kM).m[k], quarter.m[k]);

  struct Composition {
    uint32_t entry;
    char first, second, third;
  };
  const Composition forms[] = {{kMatFromAnglesZxy, 'z', 'x', 'y'},
                               {kMatFromAnglesYxz, 'y', 'x', 'z'},
                               {kMatFromAnglesXzy, 'x', 'z', 'y'}};
  for (const Composition& f : forms)
    for (int i = 0; i < 50; ++i) {
      const int32_t a = random_angle(), b = random_angle(), d = random_angle();
      reg_call(f.entry, kM, x86_u32(a), x86_u32(b), x86_u32(d));
      EXPECT_EQ(cpu.ecx, x86_u32(d));
      const CarMat3 want = ref_product(ref_product(ref_rotation(f.first, a), ref_rotation(f.second, b)),
                                       ref_rotation(f.third, d));
      for (int k = 0; k < 9; ++k) ASSERT_EQ(car_read_mat3(kM).m[k], want.m[k]) << f.first << f.second << f.third;
      double r1[9], r2[9], r3[9], t[9];
      double_rotation(f.first, a / 16777216.0, r1);
      double_rotation(f.second, b / 16777216.0, r2);
      double_rotation(f.third, d / 16777216.0, r3);
      double_product(r1, r2, t);
      double_product(t, r3, t);
      // Table angles drop the low 8 bits (2^-16 turn = 1e-4 rad) and each product rounds.
      for (int k = 0; k < 9; ++k) ASSERT_NEAR(fx_to_double(car_read_mat3(kM).m[k]), t[k], 5e-4);
    }
}

TEST_F(CarVecMatTest, AnglesFromAMatrixRebuildIt) {
  struct Pair {
    uint32_t to, from;
  };
  const Pair pairs[] = {{kMatToAnglesXzy, kMatFromAnglesXzy}, {kMatToAnglesZxy, kMatFromAnglesZxy}};
  for (const Pair& p : pairs)
    for (int i = 0; i < 100; ++i) {
      // The middle angle kept away from a quarter turn, where the outer two are not separable.
      const int32_t a = random_angle(), d = random_angle();
      const int32_t b = static_cast<int32_t>(rng() % 0x600000) - 0x300000;
      reg_call(p.from, kM, x86_u32(a), x86_u32(b), x86_u32(d));
      const CarMat3 original = car_read_mat3(kM);
      reg_call(p.to, kM, kVecmatOut, kVecmatOut + 4, kVecmatOut + 8);
      reg_call(p.from, kM + 0x40, guest_r32(kVecmatOut), guest_r32(kVecmatOut + 4), guest_r32(kVecmatOut + 8));
      const CarMat3 rebuilt = car_read_mat3(kM + 0x40);
      for (int k = 0; k < 9; ++k) ASSERT_NEAR(rebuilt.m[k], original.m[k], 0x60) << "element " << k;
      // The middle angle comes back within a quarter turn of 0.
      const int32_t middle = x86_i32(guest_r32(kVecmatOut + 4));
      EXPECT_LE(std::abs(((middle + 0x800000) & 0xFFFFFF) - 0x800000), 0x400000);
    }
}

TEST_F(CarVecMatTest, RotationAboutAnAxisAgainstRodrigues) {
  for (int i = 0; i < 200; ++i) {
    double ax[3] = {uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)};
    put_vec(kV, ax[0], ax[1], ax[2]);
    const CarVec3 axis_fx = car_read_vec3(kV);
    const int32_t angle = random_angle();
    reg_call(kMatAxisRotation, kM, x86_u32(angle), kV, 0x99);
    EXPECT_EQ(cpu.ecx, 0x99u);
    const double n = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
    for (double& a : ax) a /= n;
    const double t = 2 * kPi * angle / 16777216.0, c = std::cos(t), s = std::sin(t);
    // Row vectors: p' = p x M with M the transpose of Rodrigues' matrix, c I + s K + (1 - c) k k^T
    // with K the cross-product matrix of k: M = c I - s K + (1 - c) k k^T (turning right-handed
    // about k, as rotate_x turns y towards z).
    const CarMat3 m = car_read_mat3(kM);
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) {
        const double cross_matrix[9] = {0, -ax[2], ax[1], ax[2], 0, -ax[0], -ax[1], ax[0], 0};
        const double want = (r == col ? c : 0) + (1 - c) * ax[r] * ax[col] - s * cross_matrix[3 * r + col];
        ASSERT_NEAR(fx_to_double(m.m[3 * r + col]), want, 3e-3) << i << " (" << r << "," << col << ")";
      }
    // The axis itself is left where it is.
    reg_call(kVecMulMatrix, kVecmatOut, kV, kM);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(car_read_vec3(kVecmatOut).v[j], axis_fx.v[j], 0.01 * 65536 * n);
  }
}

TEST_F(CarVecMatTest, OrthonormalizingFollowsTheQuarterProductSteps) {
  for (int i = 0; i < 200; ++i) {
    reg_call(kMatFromAnglesZxy, kM, x86_u32(random_angle()), x86_u32(random_angle()), x86_u32(random_angle()));
    CarMat3 m = car_read_mat3(kM);
    for (int k = 0; k < 9; ++k) m.m[k] += static_cast<int32_t>(rng() % 1201) - 600;  // drift
    car_write_mat3(kM, m);
    // The steps in plain integers.
    auto q = [](int32_t a, int32_t b) { return x86_i32(x86_u32(a) * x86_u32(b >> 2)) >> 14; };
    CarMat3 want = m;
    int32_t* r0 = &want.m[0];
    int32_t* r1 = &want.m[3];
    int32_t* r2 = &want.m[6];
    auto norm = [&q](int32_t* r) {
      const int32_t k = ref_reciprocal((q(r[0], r[0]) + q(r[1], r[1]) + q(r[2], r[2]) + 0x10000) >> 1);
      for (int j = 0; j < 3; ++j) r[j] = q(k, r[j]);
    };
    norm(r0);
    r2[0] = q(r0[1], r1[2]) - q(r0[2], r1[1]);
    r2[1] = q(r0[2], r1[0]) - q(r0[0], r1[2]);
    r2[2] = q(r0[0], r1[1]) - q(r0[1], r1[0]);
    norm(r2);
    r1[0] = q(r2[1], r0[2]) - q(r2[2], r0[1]);
    r1[1] = q(r2[2], r0[0]) - q(r2[0], r0[2]);
    r1[2] = q(r2[0], r0[1]) - q(r2[1], r0[0]);
    reg_call(kMatOrthonormalize, kM, 0x11, 0x22, 0x33);
    EXPECT_EQ(cpu.edx, 0x11u);
    EXPECT_EQ(cpu.ebx, 0x22u);
    EXPECT_EQ(cpu.ecx, 0x33u);
    const CarMat3 got = car_read_mat3(kM);
    for (int k = 0; k < 9; ++k) ASSERT_EQ(got.m[k], want.m[k]) << k;
    // And the rows are close to orthonormal.
    for (int r = 0; r < 3; ++r) {
      double len = 0;
      for (int j = 0; j < 3; ++j) len += std::pow(fx_to_double(got.m[3 * r + j]), 2);
      EXPECT_NEAR(std::sqrt(len), 1.0, 2e-3) << r;
    }
  }
  reg_call(kMatrixIdentity, kM);
  const CarMat3 id = car_read_mat3(kM);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(id.m[k], k % 4 == 0 ? 0x10000 : 0);
}

TEST_F(CarVecMatTest, NormalisersAndHorizontalLength) {
  struct Case {
    uint32_t entry;
    double x, y, z;
    double want_x, want_y, want_z, tolerance;
  };
  const Case cases[] = {
      {kVecNormalizeDiv, 3, 0, 4, 0.6, 0, 0.8, 2e-4},
      {kVecNormalizeDiv, 600, 0, 0, 1, 0, 0, 2e-4},  // prescaled: halved to 150.0 first
      {kVecNormalizeDiv, -300, 400, 1200, -300 / 1300.0, 400 / 1300.0, 1200 / 1300.0, 2e-4},
      {kVecNormalizeXz, 3, 7, 4, 0.6, 7, 0.8, 2e-4},
      {kVecNormalize, 3, 0, 4, 0.6, 0, 0.8, 1e-4},
      {kVecNormalize, 0.01, -0.02, 0.02, 1 / 3.0, -2 / 3.0, 2 / 3.0, 2e-3},
      {kVecNormalizeFast, 3, 0, 4, 0.6, 0, 0.8, 8e-3},  // about 8 bits
  };
  for (const Case& k : cases) {
    put_vec(kV, k.x, k.y, k.z);
    const uint32_t result = reg_call(k.entry, kV, 0x1111, 0x2222, 0x3333);
    EXPECT_EQ(cpu.edx, 0x1111u);
    EXPECT_EQ(cpu.ebx, 0x2222u);
    EXPECT_EQ(cpu.ecx, 0x3333u);
    const CarVec3 v = car_read_vec3(kV);
    EXPECT_NEAR(fx_to_double(v.v[0]), k.want_x, k.tolerance) << k.entry << " " << k.x;
    EXPECT_NEAR(fx_to_double(v.v[1]), k.want_y, k.tolerance) << k.entry << " " << k.x;
    EXPECT_NEAR(fx_to_double(v.v[2]), k.want_z, k.tolerance) << k.entry << " " << k.x;
    if (k.entry != kVecNormalizeFast) {
      EXPECT_EQ(result, x86_u32(v.v[2]));
    }
  }
  // Beyond 181.0 the unprotected form's square sum wraps (1000.0^2 keeps its low 32 bits), so
  // the result is wrong; the prescaled form halves to 250.0, whose square sum is 2^31 or more:
  // no root (the answer for 0), and the vector stays as it is.
  put_vec(kV, 1000, 0, 0);
  reg_call(kVecNormalize, kV);
  const int32_t wrapped_length = fx_sqrt_value(0x42400000, 0x42400000, 8);
  EXPECT_EQ(car_read_vec3(kV).v[0], fx_round_mul(1000 << 16, fx_div16(0x10000, wrapped_length)));
  put_vec(kV, 1000, 0, 0);
  EXPECT_EQ(reg_call(kVecNormalizeDiv, kV), 0u);
  EXPECT_EQ(car_read_vec3(kV).v[0], 1000 << 16);
  // vec_normalize_fast gives back its factor r = (1 / L) >> 8.
  put_vec(kV, 3, 0, 4);
  EXPECT_EQ(reg_call(kVecNormalizeFast, kV), x86_u32(fx_div16(0x10000, x86_i32(fx_sqrt_value(25 << 16, 25 << 16, 8))) >> 8));
  // Zero and tiny vectors come back unchanged with 0.
  for (uint32_t entry : {kVecNormalizeDiv, kVecNormalizeXz, kVecNormalize, kVecNormalizeFast}) {
    for (int32_t tiny : {0, 100, entry == kVecNormalizeFast ? 255 : -150}) {
      car_write_vec3(kV, {{tiny, tiny, tiny}});
      EXPECT_EQ(reg_call(entry, kV), 0u) << entry << " " << tiny;
      EXPECT_EQ(car_read_vec3(kV).v[0], tiny);
    }
  }
  put_vec(kV, 3, 7, 4);
  EXPECT_NEAR(x86_i32(reg_call(kVecLengthXz, kV, 5, 6, 7)), 0x50000, 2);
  EXPECT_EQ(cpu.edx, 5u);
  EXPECT_EQ(car_read_vec3(kV).v[1], 7 << 16);
  put_vec(kV, 280, -9999, 100);  // halved once to 140, 50; the y does not count
  EXPECT_NEAR(fx_to_double(x86_i32(reg_call(kVecLengthXz, kV))), std::sqrt(280.0 * 280 + 100 * 100), 1e-3);
  // Random vectors against double.
  for (int i = 0; i < 1000; ++i) {
    const double x = uniform(-100, 100), y = uniform(-100, 100), z = uniform(-100, 100);
    put_vec(kV, x, y, z);
    reg_call(kVecNormalizeDiv, kV);
    const double n = std::sqrt(x * x + y * y + z * z);
    if (n < 0.01) continue;
    const CarVec3 v = car_read_vec3(kV);
    // The quotient of a halved component by a root that is 2 + 2^15/L units off.
    const double tol = 3.0 / 65536 + 0.5 / (n * 256);
    ASSERT_NEAR(fx_to_double(v.v[0]), x / n, tol);
    ASSERT_NEAR(fx_to_double(v.v[1]), y / n, tol);
    ASSERT_NEAR(fx_to_double(v.v[2]), z / n, tol);
  }
}

}  // namespace
