#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "game/flow/flow_fixed.h"
#include "game/flow/flow_fixed_neighbours.h"
#include "game/lib/crt/crt_text.h"
#include "host/runtime/arith.h"
#include "host/runtime/x87.h"
#include "tests/kit/contracts/car_contracts.h"
#include "tests/kit/generated_copy_files.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr uint32_t kData = 0x3000000;  // test vectors and matrices
constexpr uint32_t kMarks[] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666};

// R(a, b) from the exact product: floor((a*b + 0x8000) / 65536), kept to 32 bits.
int32_t ref_round_mul(int32_t a, int32_t b) {
  const int64_t p = int64_t{a} * b + 0x8000;  // |a * b| <= 2^62: no overflow
  int64_t q = p / 65536;
  if (p % 65536 != 0 && p < 0) q -= 1;  // floor
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}

// trunc(a * 65536 / b) exactly, or nothing when it leaves 32 bits.
bool ref_div16(int32_t a, int32_t b, int32_t& out) {
  const int64_t q = int64_t{a} * 65536 / b;
  if (q < INT32_MIN || q > INT32_MAX) return false;
  out = static_cast<int32_t>(q);
  return true;
}

// The square root's iteration in exact arithmetic (no 32-bit wrap anywhere).
int64_t ref_sqrt(int64_t a, int64_t x, int precision) {
  if (a == 0) return 0;
  int s = 16 - precision;
  s = s < 0 ? 0 : (s > 16 ? 16 : s);
  for (;;) {
    const int64_t q = a * 65536 / x;
    const int64_t next = (x + q) / 2;
    if (x >= next && (x - next) >> s == 0) return next;
    x = next;
  }
}

class FlowFixedTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    dispatch_table_set(kFxMulHalved, fx_mul_halved);
    dispatch_table_set(kFxSqrt, fx_sqrt);
    dispatch_table_set(kFxAtan2_24bit, fx_atan2_24bit);
    dispatch_table_set(kFxReciprocal, fx_reciprocal);
    dispatch_table_set(kMatTranspose, mat_transpose);
    dispatch_table_set(kVecCross, vec_cross);
    dispatch_table_set(kFxScaleByTable, fx_scale_by_table);
    dispatch_table_set(kFxRotateXy, fx_rotate_xy);
    dispatch_table_set(kCarLoadSpecText, car_load_spec_text);
    dispatch_table_set(kFxFromInt, fx_from_int);
    dispatch_table_set(kFxToInt, fx_to_int);
    dispatch_table_set(kFxMul5, fx_mul5);
    dispatch_table_set(kFxMul6, fx_mul6);
    dispatch_table_set(kFxDiv2, fx_div2);
    dispatch_table_set(kGameMatchTrackCode, game_match_track_code);
    dispatch_table_set(kRtStrcmp, rt_strcmp);
    dispatch_table_set(kRtRoundTowardZero, rt_round_toward_zero);
  }

  // Calls a register-argument routine with the unused registers marked; checks esp comes back
  // (less the stack arguments the routine removes) and returns eax.
  uint32_t reg_call(uint32_t address, uint32_t eax, uint32_t edx, uint32_t ebx = kMarks[0],
                    uint32_t ecx = kMarks[1], std::initializer_list<uint32_t> stack = {}) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    cpu.esi = kMarks[3];
    cpu.edi = kMarks[4];
    cpu.ebp = kMarks[5];
    const uint32_t esp = cpu.esp;
    const uint32_t* first = stack.begin();
    for (size_t i = stack.size(); i-- > 0;) push(cpu, first[i]);
    call(cpu, address, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp) << "routine 0x" << std::hex << address;
    EXPECT_EQ(cpu.esi, kMarks[3]);
    EXPECT_EQ(cpu.edi, kMarks[4]);
    EXPECT_EQ(cpu.ebp, kMarks[5]);
    return cpu.eax;
  }

  std::mt19937 rng{20261215};
  int32_t random_word() { return static_cast<int32_t>(rng()); }
  // A random value whose magnitude spreads over every bit length.
  int32_t random_spread() {
    const uint32_t bits = rng() % 32;
    const int32_t v = static_cast<int32_t>(rng() >> (31 - bits) >> 1);
    return (rng() & 1) ? -v : v;
  }
};

const int32_t kEdges[] = {0, 1, -1, 2, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0x10000, -0x10000, 0x18000,
                          -0x18000, 0x7FFFFFFF, INT32_MIN, INT32_MIN + 1, 0x12345678, -0x12345678};

TEST_F(FlowFixedTest, RoundedProductsOfTwoFiveAndSixFactors) {
  for (int32_t a : kEdges)
    for (int32_t b : kEdges) ASSERT_EQ(fx_round_mul(a, b), ref_round_mul(a, b)) << a << " * " << b;
  for (int i = 0; i < 2000; ++i) {
    const int32_t f[6] = {random_spread(), random_spread(), random_spread(),
                          random_spread(), random_spread(), random_spread()};
    const int32_t want5 = ref_round_mul(ref_round_mul(ref_round_mul(f[0], f[1]), ref_round_mul(f[2], f[3])), f[4]);
    EXPECT_EQ(static_cast<int32_t>(reg_call(kFxMul5, f[0], f[1], f[3], f[2], {x86_u32(f[4])})), want5);
    EXPECT_EQ(cpu.ecx, x86_u32(f[2]));
    EXPECT_EQ(cpu.ebx, x86_u32(f[3]));
    const int32_t want6 = ref_round_mul(ref_round_mul(ref_round_mul(f[0], f[1]), ref_round_mul(f[2], f[3])),
                                        ref_round_mul(f[5], f[4]));
    EXPECT_EQ(static_cast<int32_t>(reg_call(kFxMul6, f[0], f[1], f[3], f[2], {x86_u32(f[4]), x86_u32(f[5])})),
              want6);
  }
}

TEST_F(FlowFixedTest, HalvedProductDropsTheLowBitOfEachFactor) {
  struct Case {
    uint32_t a, b;
  };
  const Case cases[] = {{3, 3}, {2, 2}, {0x10000, 0x10000}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x80000000, 2},
                        {0x12345, 0x6789A}, {0x8001, 0x10001}};
  for (const Case& k : cases) {
    const uint64_t p = static_cast<uint64_t>(k.a >> 1) * (k.b >> 1);
    const uint32_t want = static_cast<uint32_t>((p + 0x8000) >> 16) << 2;
    EXPECT_EQ(reg_call(kFxMulHalved, k.a, k.b), want) << k.a << " " << k.b;
    EXPECT_EQ(cpu.edx, static_cast<uint32_t>(p >> 32));
  }
  EXPECT_EQ(reg_call(kFxMulHalved, 3, 3), reg_call(kFxMulHalved, 2, 2));
  for (int i = 0; i < 1000; ++i) {
    const uint32_t a = rng(), b = rng();
    const uint64_t p = static_cast<uint64_t>(a >> 1) * (b >> 1);
    ASSERT_EQ(reg_call(kFxMulHalved, a, b), static_cast<uint32_t>((p + 0x8000) >> 16) << 2);
  }
}

TEST_F(FlowFixedTest, SquareRootFollowsTheNewtonStepsExactly) {
  // Callers start from the value itself at precision 8; others pass their own estimates.
  const int32_t values[] = {1, 2, 0xFF, 0x100, 0x8000, 0xFFFF, 0x10000, 0x19000, 0x40000, 0x90000,
                            0x7FFFFFFF, 0x40000000, 0x12345678};
  const int32_t precisions[] = {8, 0, 4, 12, 15, -3};
  for (int32_t a : values)
    for (int32_t p : precisions) {
      const int32_t got = static_cast<int32_t>(reg_call(kFxSqrt, a, p, a));
      EXPECT_EQ(got, ref_sqrt(a, a, p)) << "A " << a << " precision " << p;
      EXPECT_EQ(cpu.ebx, x86_u32(a));  // all registers but eax kept
      EXPECT_EQ(cpu.edx, x86_u32(p));
      EXPECT_EQ(cpu.ecx, kMarks[1]);
    }
  for (int i = 0; i < 3000; ++i) {
    const int32_t a = static_cast<int32_t>(rng() & 0x7FFFFFFF) >> (rng() % 31);
    const int32_t estimate = (rng() & 1) ? a : static_cast<int32_t>(rng() % 0x7FFFFFFF) + 1;
    const int64_t want = a == 0 ? 0 : ref_sqrt(a, estimate, 8);
    // Estimates far below the root make the game's 32-bit quotient wrap; leave those out here.
    if (a != 0 && int64_t{a} * 65536 / estimate > INT32_MAX) continue;
    ASSERT_EQ(fx_sqrt_value(a, estimate, 8), want) << "A " << a << " estimate " << estimate;
    // Against the true root: at precision 8 the last step is below 256 units, which leaves the
    // result within 2 units plus 2^15 / root of sqrt(A * 65536).
    const double root = std::sqrt(static_cast<double>(a) * 65536.0);
    if (root >= 1.0) {
      ASSERT_LE(std::fabs(static_cast<double>(want) - root), 2.0 + 32768.0 / root) << a;
    }
  }
}

TEST_F(FlowFixedTest, SquareRootOfZeroNegativeOrWithAZeroEstimateIsZero) {
  EXPECT_EQ(reg_call(kFxSqrt, 0, 8, 0), 0u);
  // A negative value would iterate for ever; it gets the answer for 0.
  for (int32_t a : {-1, INT32_MIN, -0x10000, static_cast<int32_t>(0x80000000u | 0x1234)})
    EXPECT_EQ(reg_call(kFxSqrt, x86_u32(a), 8, x86_u32(a)), 0u) << a;
  // A zero estimate for a non-zero value would be the divide error.
  EXPECT_EQ(reg_call(kFxSqrt, 0x10000, 8, 0), 0u);
}

TEST_F(FlowFixedTest, SquareRootAtFullPrecisionEndsEvenWhenItAlternates) {
  // At precision 16 the iteration stops only on two equal estimates. When A * 65536 + 1 is a
  // square k * k the integer steps alternate between k - 1 and k; A = m (16384 m + 1) gives
  // k = 32768 m + 1. The routine must still return one of the two.
  int alternating = 0;
  for (int32_t m = 1; m < 6; ++m) {
    const int32_t a = m * (16384 * m + 1);
    int64_t x = a, prev = -1;
    bool alternates = false;
    for (int step = 0; step < 200; ++step) {
      const int64_t next = (x + int64_t{a} * 65536 / x) / 2;
      if (next == x) break;
      if (next == prev) {
        alternates = true;
        break;
      }
      prev = x;
      x = next;
    }
    if (!alternates) continue;
    ++alternating;
    const int32_t got = static_cast<int32_t>(reg_call(kFxSqrt, a, 16, a));
    EXPECT_TRUE(got == x || got == prev) << "A " << a << " gave " << got;
  }
  EXPECT_EQ(alternating, 5);
}

TEST_F(FlowFixedTest, TwoStepDivisionAgainstExactQuotients) {
  for (int i = 0; i < 3000; ++i) {
    const int32_t a = random_spread(), b = random_spread(), c = random_spread();
    if (b == 0 || c == 0) continue;
    int32_t t, want;
    if (!ref_div16(a, b, t) || !ref_div16(t, c, want)) continue;
    ASSERT_EQ(static_cast<int32_t>(reg_call(kFxDiv2, a, b, c)), want) << a << " / " << b << " / " << c;
    EXPECT_EQ(cpu.edx, x86_u32(b));
    EXPECT_EQ(cpu.ebx, x86_u32(c));
  }
  EXPECT_EQ(reg_call(kFxDiv2, 0x30000, 0x20000, 0x10000), 0x18000u);
  EXPECT_EQ(reg_call(kFxDiv2, x86_u32(-0x30000), 0x20000, 0x8000), x86_u32(-0x30000));
}

TEST_F(FlowFixedTest, DivisionByZeroGivesTheLimit) {
  struct Case {
    int32_t a, b, c, want;
  };
  const Case cases[] = {
      {0x10000, 0, 0x10000, INT32_MAX},       // first divisor 0, positive
      {-0x10000, 0, 0x10000, INT32_MIN},      // first divisor 0, negative
      {0, 0, 0x10000, 0},                     // 0 / 0
      {0x10000, 0x10000, 0, INT32_MAX},       // second divisor 0
      {-0x10000, 0x10000, 0, INT32_MIN},
      {0x10000, 0, 0x20000, fx_div16(INT32_MAX, 0x20000)},  // the limit then divided on
  };
  for (const Case& k : cases)
    EXPECT_EQ(static_cast<int32_t>(reg_call(kFxDiv2, k.a, k.b, k.c)), k.want) << k.a << " " << k.b << " " << k.c;
  // INT32_MIN / -1: integer quotient 2^31, which the shift left by 16 wraps like any large one.
  EXPECT_EQ(fx_div16(INT32_MIN, -1), 0);
}

TEST_F(FlowFixedTest, IntegerConversionsAndTableScale) {
  EXPECT_EQ(reg_call(kFxFromInt, 3, 0), 0x30000u);
  EXPECT_EQ(reg_call(kFxFromInt, x86_u32(-2), 0), x86_u32(-0x20000));
  struct ToInt {
    int32_t in, out;
  };
  for (const ToInt& k : {ToInt{-0x18000, -1}, ToInt{0x18000, 1}, ToInt{-0xFFFF, 0}, ToInt{-0x10000, -1},
                         ToInt{INT32_MIN, -0x8000}, ToInt{0x7FFFFFFF, 0x7FFF}}) {
    EXPECT_EQ(static_cast<int32_t>(reg_call(kFxToInt, x86_u32(k.in), 0xABCD)), k.out) << k.in;
    EXPECT_EQ(cpu.edx, 0xABCDu);
  }
  const int32_t table[] = {16, 3, -5, 0x10000, 0x7FFFFFFF};
  for (uint32_t i = 0; i < 5; ++i) guest_w32(kFxScaleTable + 4 * i, x86_u32(table[i]));
  for (int32_t v : kEdges)
    for (uint32_t i = 0; i < 5; ++i) {
      const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(table[i]));
      EXPECT_EQ(static_cast<int32_t>(reg_call(kFxScaleByTable, x86_u32(v), i)), p / 16) << v << " entry " << i;
    }
  EXPECT_EQ(static_cast<int32_t>(reg_call(kFxScaleByTable, x86_u32(-7), 1)), -1);  // -21 / 16 toward zero
}

TEST_F(FlowFixedTest, TransposeAndCrossProduct) {
  for (uint32_t i = 0; i < 9; ++i) guest_w32(kData + 4 * i, 0x1000 * (i + 1) + i);
  EXPECT_EQ(reg_call(kMatTranspose, kData + 64, kData), kData + 64);
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(guest_r32(kData + 64 + 12 * r + 4 * c), guest_r32(kData + 12 * c + 4 * r));
  for (int i = 0; i < 1000; ++i) {
    int32_t a[3], b[3];
    for (int j = 0; j < 3; ++j) {
      a[j] = random_spread();
      b[j] = random_spread();
      guest_w32(kData + 4 * j, x86_u32(a[j]));
      guest_w32(kData + 12 + 4 * j, x86_u32(b[j]));
    }
    reg_call(kVecCross, kData + 24, kData, kData + 12);
    const uint32_t want[3] = {x86_u32(ref_round_mul(a[1], b[2])) - x86_u32(ref_round_mul(a[2], b[1])),
                              x86_u32(ref_round_mul(a[2], b[0])) - x86_u32(ref_round_mul(a[0], b[2])),
                              x86_u32(ref_round_mul(a[0], b[1])) - x86_u32(ref_round_mul(a[1], b[0]))};
    for (int j = 0; j < 3; ++j) ASSERT_EQ(guest_r32(kData + 24 + 4 * j), want[j]) << j;
    EXPECT_EQ(cpu.ebx, kData + 12);
    EXPECT_EQ(cpu.edx, kData);
  }
}

TEST_F(FlowFixedTest, RotationByA24BitAngle) {
  // The 3D library's trigonometry through its contracts: the true sine and cosine of the 16-bit
  // angle in 16.16.
  contract_fake(kFxSinContract, fx_sin_answer);
  const FakeRoutine& cosine = contract_fake(kFxCosContract, fx_cos_answer);
  struct Case {
    int32_t x, y, angle;
  };
  const Case cases[] = {{0x30000, 0, 0},        {0x30000, 0x20000, 0},      {0x10000, 0, 0x400000},
                        {0x28000, -0x1000, 0x200000}, {-0x50000, 0x7000, -0x123456}, {0x1000000, 0x10, 0xFFFF00}};
  for (const Case& k : cases) {
    guest_w32(kData, 0xCCCCCCCC);
    guest_w32(kData + 4, 0xCCCCCCCC);
    reg_call(kFxRotateXy, x86_u32(k.x), x86_u32(k.y), x86_u32(k.angle), kData, {kData + 4});
    EXPECT_EQ(cpu.ecx, kData);
    EXPECT_EQ(cpu.ebx, x86_u32(k.angle));
    const int16_t table = static_cast<int16_t>(k.angle >> 8);
    const int32_t cs = static_cast<int32_t>(std::lround(std::cos(2 * kPi * table / 65536.0) * 65536.0));
    const int32_t sn = static_cast<int32_t>(std::lround(std::sin(2 * kPi * table / 65536.0) * 65536.0));
    EXPECT_EQ(guest_r32(kData), x86_u32(ref_round_mul(k.x, cs)) - x86_u32(ref_round_mul(k.y, sn)));
    EXPECT_EQ(guest_r32(kData + 4), x86_u32(ref_round_mul(k.x, sn)) + x86_u32(ref_round_mul(k.y, cs)));
  }
  // Cosine first, then sine, each with the 16-bit angle as its one stack argument.
  ASSERT_EQ(cosine.calls.size(), std::size(cases));
  EXPECT_EQ(cosine.calls[4].stack[0], x86_u32(-0x123456 >> 8));
  EXPECT_EQ(cosine.calls[4].return_address, kFxRotateXy);
  // Angle 0 gives the point back.
  reg_call(kFxRotateXy, 0x30000, 0x20000, 0, kData, {kData + 4});
  EXPECT_EQ(guest_r32(kData), 0x30000u);
  EXPECT_EQ(guest_r32(kData + 4), 0x20000u);
}

TEST_F(FlowFixedTest, AngleOfAVectorIsTheLibraryAngleIn24Bits) {
  // fx_atan2 need not keep ecx and edx: its stand-in spoils them.
  FakeRoutine& atan = contract_fake(kFxAtan2Contract, [](GuestCpuState& c) {
    fx_atan2_answer(c);
    c.ecx = 1;
    c.edx = 2;
  });
  // (x, y) = (0, 1): a quarter turn; (1, -1): minus an eighth.
  EXPECT_EQ(reg_call(kFxAtan2_24bit, 0, 0x10000), 0x400000u);
  EXPECT_EQ(cpu.edx, 0x10000u);
  EXPECT_EQ(cpu.ecx, kMarks[1]);
  EXPECT_EQ(reg_call(kFxAtan2_24bit, 0x10000, x86_u32(-0x10000)), x86_u32(-0x2000) << 8);
  ASSERT_EQ(atan.calls.size(), 2u);
  EXPECT_EQ(atan.calls[1].stack[0], x86_u32(-0x10000));  // first argument y (edx)
  EXPECT_EQ(atan.calls[1].stack[1], 0x10000u);           // second x (eax)
}

// A sequence of x87 instructions laid at the program's addresses: it computes
// -(F / (I - F)) from the integer part I (on top) and the fraction F beneath it; the run-time
// helper chops it and the store after it writes the integer to [esp].
void lay_reciprocal_program() {
  auto put = [](uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) guest_w8(address++, b);
  };
  put(kFxReciprocalX87[0], {0xDF, 0x2C, 0x24});                          // fild qword [esp]
  put(kFxReciprocalX87[1], {0xDF, 0xAC, 0x24, 0x08, 0x00, 0x00, 0x00});  // fild qword [esp+8]
  put(kFxReciprocalX87[2], {0xD9, 0xC0});                                // fld st(0)
  put(kFxReciprocalX87[3], {0xD9, 0xCA});                                // fxch st(2)
  put(kFxReciprocalX87[4], {0xDE, 0xE1});                                // fsubrp st(1), st
  put(kFxReciprocalX87[5], {0xDE, 0xF9});                                // fdivp st(1), st
  put(kFxReciprocalX87[6], {0xD9, 0xE0});                                // fchs
  put(kFxReciprocalStore, {0xDB, 0x1C, 0x24});                           // fistp dword [esp]
}

// The quotient 2^32 / value in instructions of the slots' lengths, as the generated copy holds them.
void lay_quotient_program(uint32_t constants) {
  for (const GeneratedImageValue& v : generated_reciprocal_program(constants))
    guest_write(v.address, v.bytes.data(), static_cast<uint32_t>(v.bytes.size()));
}

TEST_F(FlowFixedTest, ReciprocalFindsTheFractionOnTopOnceTheIntegerPartIsTaken) {
  lay_quotient_program(0x4F7F00);
  // Below 1.0, at 1.0, and with quotients just under a whole number.
  const uint32_t values[] = {0x8000, 0x1234, 0x10000, 0x10001, 0x20005, 0x30000, 0x7FFFFFFF, 0xFFFF1234, 0x2};
  const uint32_t esp_before = cpu.esp;
  for (uint32_t v : values) {
    cpu.fpu_control = kX87ControlInit;
    const uint64_t q = (uint64_t{1} << 32) / v;
    const int32_t want = q > INT32_MAX ? INT32_MIN : static_cast<int32_t>(q);
    EXPECT_EQ(static_cast<int32_t>(reg_call(kFxReciprocal, v, 0x1234)), want) << std::hex << v;
    EXPECT_EQ(cpu.edx, 0x1234u);
    EXPECT_EQ(cpu.esp, esp_before);
    EXPECT_EQ(cpu.fpu_control, kX87ControlInit);
  }
}

TEST_F(FlowFixedTest, ReciprocalRunsTheProgramsX87SequenceOnTheValuesHalves) {
  lay_reciprocal_program();
  // Quotients with fractions above and below a half: the store rounds to nearest, so only the
  // helper's chop gives the truncated integer.
  const uint32_t values[] = {0x20005, 0x50002, 0x10000, 0x7FFF0001, 0xFFFF1234, 0x00030001, 0x00050003};
  for (uint32_t v : values) {
    cpu.fpu_control = kX87ControlInit;
    const double whole = v >> 16, fraction = v & 0xFFFF;
    const int32_t want = static_cast<int32_t>(std::trunc(-(fraction / (whole - fraction))));
    EXPECT_EQ(static_cast<int32_t>(reg_call(kFxReciprocal, v, 0x1234)), want) << std::hex << v;
    EXPECT_EQ(cpu.edx, 0x1234u);
    EXPECT_EQ(cpu.ecx, kMarks[1]);
    EXPECT_EQ(cpu.ebx, kMarks[0]);
    EXPECT_EQ(cpu.fpu_control, kX87ControlInit);
  }
}

TEST_F(FlowFixedTest, CarSpecificationTextIsAttachedToTheCar) {
  constexpr uint32_t kCar = 0x3100000, kName = 0x3200000;
  FakeRoutine& reader = contract_fake_eax(kCarReadSpecTextContract, 0x3300000);
  guest_w32(kCar + car::kSpec, 0xFFFFFFFF);
  EXPECT_EQ(reg_call(kCarLoadSpecText, kCar, kName), 1u);
  EXPECT_EQ(guest_r32(kCar + car::kSpec), 0x3300000u);
  ASSERT_EQ(reader.calls.size(), 1u);
  EXPECT_EQ(reader.calls[0].regs.eax, kName);
  reader.eax = 0;  // nothing read
  EXPECT_EQ(reg_call(kCarLoadSpecText, kCar, kName), 0u);
  EXPECT_EQ(guest_r32(kCar + car::kSpec), 0u);
  EXPECT_EQ(cpu.edx, kName);
}

TEST_F(FlowFixedTest, TrackCodeMatchesAnyCaseAndLongNamesStayInTheBuffer) {
  auto put_text = [](uint32_t address, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) guest_w8(address + static_cast<uint32_t>(i), i < s.size() ? s[i] : 0);
  };
  put_text(kTrackCodeTexts[0], "al");
  put_text(kTrackCodeTexts[1], "cs");
  put_text(kTrackCodeTexts[2], "rt");
  struct Case {
    std::string name;
    bool match;
  };
  const Case cases[] = {{"trk_al.trk", true}, {"trk_AL.trk", true}, {"xxxxCs", true}, {"abcdRT9", true},
                        {"trk_ax.trk", false}, {"trk_", false}, {"trk_rtx" + std::string(200, 'z'), true},
                        {"trk_zz" + std::string(200, 'z'), false}};
  for (const Case& k : cases) {
    put_text(kTrackName, k.name);
    push(cpu, 0x5A5A5A5A);  // a word of the caller's frame just above the routine's locals
    const uint32_t above = cpu.esp;
    const uint32_t result = reg_call(kGameMatchTrackCode, 0, 0);
    EXPECT_EQ(result == 0, k.match) << k.name;
    EXPECT_EQ(guest_r32(above), 0x5A5A5A5Au) << k.name;
    pop(cpu);
    EXPECT_EQ(guest_r8(kTrackName + 4), static_cast<uint8_t>(k.name.size() > 4 ? k.name[4] : 0));
  }
}

}  // namespace
