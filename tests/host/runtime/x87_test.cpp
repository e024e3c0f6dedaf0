// The interpreter's own rules: decoding, addresses, the stack model, rounding to integers, the
// condition bits, the forms it refuses, and the places where its model differs from the unit.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/runtime/x87.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/x87_state.h"

namespace {

constexpr uint32_t kX87Code = 0x00401000;
constexpr uint32_t kData = 0x00500000;
constexpr uint16_t kX87Conditions = kX87C0 | kX87C2 | kX87C3;

uint64_t x87_bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}
double x87_double_of(uint64_t b) {
  double v;
  std::memcpy(&v, &b, 8);
  return v;
}

class X87Test : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    cpu.eax = kData;
  }
  void code(std::initializer_list<uint8_t> bytes, uint32_t at = kX87Code) {
    std::vector<uint8_t> v(bytes);
    guest_write(at, v.data(), static_cast<uint32_t>(v.size()));
  }
  void run(std::initializer_list<uint8_t> bytes) {
    code(bytes);
    guest_x87_execute(cpu, kX87Code);
  }
  double& st(uint32_t i) { return x87_st(cpu, i); }
  void fill_stack(uint32_t top) { x87_fill_stack(cpu, top); }  // ST(i) = 10 + i
};

TEST_F(X87Test, WaitByteIsSkipped) {
  fill_stack(3);
  GuestCpuState plain = cpu;
  code({0xD9, 0xE8}, kX87Code + 0x10);
  guest_x87_execute(plain, kX87Code + 0x10);
  run({0x9B, 0xD9, 0xE8});
  EXPECT_EQ(cpu.fpu_top, 2u);
  EXPECT_EQ(st(0), 1.0);
  EXPECT_EQ(std::memcmp(cpu.st, plain.st, sizeof cpu.st), 0);
  EXPECT_EQ(cpu.fpu_top, plain.fpu_top);

  // A refused form reports the opcode byte's address, past the wait byte.
  code({0x9B, 0xD9, 0xD0});
  EXPECT_EQ(fatal_message_of([&] { guest_x87_execute(cpu, kX87Code); }), "x87 d9 d0 at 00401001 not implemented");
}

TEST_F(X87Test, Fld1FldzFcomppComparesAndPopsBack) {
  fill_stack(6);
  cpu.fpu_status = kX87C3 | kX87C2;
  run({0xD9, 0xE8});
  run({0xD9, 0xEE});
  run({0xDE, 0xD9});
  EXPECT_EQ(cpu.fpu_status & kX87Conditions, kX87C0);
  EXPECT_EQ(cpu.fpu_top, 6u);
  EXPECT_EQ(cpu.st[5], 1.0);
  EXPECT_EQ(cpu.st[4], 0.0);
}

// The kit's push, pop and FINIT state are what the interpreter's FLD, FSTP and FNINIT do, so tests
// that set up the stack by hand start where the game's own code would leave it.
TEST_F(X87Test, KitStackHelpersMatchFldFstpAndFninit) {
  fill_stack(2);
  GuestCpuState by_hand = cpu;
  run({0xD9, 0xE8});  // fld1
  x87_push(by_hand, 1.0);
  EXPECT_EQ(by_hand.fpu_top, cpu.fpu_top);
  EXPECT_EQ(std::memcmp(by_hand.st, cpu.st, sizeof cpu.st), 0);

  guest_w32(kData, 0);
  guest_w32(kData + 4, 0);
  run({0xDD, 0x18});  // fstp qword [eax]
  EXPECT_EQ(x87_pop(by_hand), 1.0);
  EXPECT_EQ(by_hand.fpu_top, cpu.fpu_top);
  uint64_t stored = static_cast<uint64_t>(guest_r32(kData)) | static_cast<uint64_t>(guest_r32(kData + 4)) << 32;
  EXPECT_EQ(x87_double_of(stored), 1.0);

  cpu.fpu_status = 0x4700;
  cpu.fpu_control = 0x0C7F;
  run({0xDB, 0xE3});  // fninit
  x87_init(by_hand);
  EXPECT_EQ(by_hand.fpu_top, cpu.fpu_top);
  EXPECT_EQ(by_hand.fpu_control, cpu.fpu_control);
  EXPECT_EQ(by_hand.fpu_status, cpu.fpu_status);
}

TEST_F(X87Test, FninitResetsAndFnstswAxThenGivesZero) {
  fill_stack(5);
  cpu.fpu_status = 0x4700;
  cpu.fpu_control = 0x0C7F;
  run({0xD9, 0xE8});
  run({0xDB, 0xE3});
  EXPECT_EQ(cpu.fpu_top, 0u);
  EXPECT_EQ(cpu.fpu_status, 0);
  EXPECT_EQ(cpu.fpu_control, kX87ControlInit);
  cpu.eax = 0x12345678;
  run({0xDF, 0xE0});
  EXPECT_EQ(cpu.eax, 0x12340000u);
}

TEST_F(X87Test, StoredStatusMergesTop) {
  fill_stack(5);
  cpu.fpu_status = kX87C3 | kX87C0;
  cpu.eax = 0xABCD0000;
  run({0xDF, 0xE0});
  EXPECT_EQ(cpu.eax, 0xABCD0000u | 5u << 11 | 0x4100u);
  cpu.eax = kData;
  run({0xDD, 0x38});
  EXPECT_EQ(guest_r16(kData), 5u << 11 | 0x4100u);
  EXPECT_EQ(cpu.fpu_status, 0x4100);  // top stays apart
}

TEST_F(X87Test, FistpM32OfHalvesUnderEachRoundingControl) {
  struct Row {
    double value;
    int32_t expected[4];  // rounding control 0..3
  };
  const Row rows[] = {
      {2.5, {2, 2, 3, 2}},       {-2.5, {-2, -3, -2, -2}}, {3.5, {4, 3, 4, 3}},
      {-0.5, {0, -1, 0, 0}},     {1.25, {1, 1, 2, 1}},     {-7.75, {-8, -8, -7, -7}},
      {1e9 + 0.5, {1000000000, 1000000000, 1000000001, 1000000000}},
  };
  for (const Row& row : rows) {
    for (uint32_t rc = 0; rc < 4; ++rc) {
      fill_stack(2);
      st(0) = row.value;
      cpu.fpu_control = static_cast<uint16_t>(0x037F | rc << 10);
      run({0xDB, 0x18});
      EXPECT_EQ(guest_rs32(kData), row.expected[rc]) << row.value << " RC " << rc;
      EXPECT_EQ(cpu.fpu_top, 3u);
    }
  }
}

TEST_F(X87Test, IntegerStoresOutOfRangeGiveTheIndefiniteValue) {
  struct Row {
    double value;
    uint32_t rc;
    int64_t i32;  // expected 32-bit result
    int64_t i64;  // expected 64-bit result
  };
  const int64_t kI32Min = INT32_MIN;
  const int64_t kI64Min = INT64_MIN;
  const Row rows[] = {
      {2147483647.0, 0, 2147483647, 2147483647},
      {2147483647.5, 0, kI32Min, 2147483648},  // ties to the even 2^31: out of range
      {2147483647.5, 1, 2147483647, 2147483647},
      {2147483647.5, 3, 2147483647, 2147483647},
      {2147483648.0, 3, kI32Min, 2147483648},
      {-2147483648.0, 0, kI32Min, -2147483648},
      {-2147483648.5, 0, kI32Min, -2147483648},  // ties to the even -2^31, which fits
      {-2147483648.5, 1, kI32Min, -2147483649},
      {-2147483648.5, 2, kI32Min, -2147483648},
      {-2147483649.0, 0, kI32Min, -2147483649},
      {0x1p63, 0, kI32Min, kI64Min},
      {-0x1p63, 0, kI32Min, kI64Min},
      {0x1.fffffffffffffp62, 0, kI32Min, 0x7FFFFFFFFFFFFC00},
      {-0x1.fffffffffffffp62, 2, kI32Min, -0x7FFFFFFFFFFFFC00},
      {1e300, 0, kI32Min, kI64Min},
      {INFINITY, 0, kI32Min, kI64Min},
      {-INFINITY, 3, kI32Min, kI64Min},
      {NAN, 0, kI32Min, kI64Min},
      {-0.0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    fill_stack(0);
    st(0) = row.value;
    cpu.fpu_control = static_cast<uint16_t>(0x037F | row.rc << 10);
    run({0xDB, 0x10});  // FIST m32: no pop
    EXPECT_EQ(guest_rs32(kData), row.i32) << row.value << " RC " << row.rc;
    EXPECT_EQ(cpu.fpu_top, 0u);
    run({0xDF, 0x38});  // FISTP m64
    EXPECT_EQ(static_cast<int64_t>(guest_r64(kData)), row.i64) << row.value << " RC " << row.rc;
    EXPECT_EQ(cpu.fpu_top, 1u);
  }
}

TEST_F(X87Test, FrndintRoundsByTheControlWordAndKeepsTheSignOfZero) {
  struct Row {
    double value;
    double expected[4];
  };
  const Row rows[] = {
      {0.5, {0.0, 0.0, 1.0, 0.0}},
      {-0.3, {-0.0, -1.0, -0.0, -0.0}},
      {-0.5, {-0.0, -1.0, -0.0, -0.0}},
      {1.5, {2.0, 1.0, 2.0, 1.0}},
      {0x1p52 - 0.5, {0x1p52, 0x1p52 - 1, 0x1p52, 0x1p52 - 1}},
      {0x1p52 + 1, {0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1}},
      {-INFINITY, {-INFINITY, -INFINITY, -INFINITY, -INFINITY}},
  };
  for (const Row& row : rows) {
    for (uint32_t rc = 0; rc < 4; ++rc) {
      fill_stack(4);
      st(0) = row.value;
      // Only bits 10-11 of the control word are read.
      cpu.fpu_control = static_cast<uint16_t>((0xF3FF & ~0x0C00) | rc << 10);
      run({0xD9, 0xFC});
      EXPECT_EQ(x87_bits_of(st(0)), x87_bits_of(row.expected[rc])) << row.value << " RC " << rc << " gave " << st(0);
    }
  }
  st(0) = x87_double_of(0x7FF4000000000001u);
  run({0xD9, 0xFC});
  EXPECT_EQ(x87_bits_of(st(0)), 0x7FFC000000000001u);  // a NaN comes back quiet
}

TEST_F(X87Test, FstpToSt0OnlyPops) {
  fill_stack(7);
  GuestCpuState before = cpu;
  run({0xDD, 0xD8});
  EXPECT_EQ(cpu.fpu_top, 0u);
  EXPECT_EQ(std::memcmp(cpu.st, before.st, sizeof cpu.st), 0);
}

TEST_F(X87Test, StackWrapsAndANinthPushOverwrites) {
  fill_stack(0);
  run({0xD9, 0xE8});
  EXPECT_EQ(cpu.fpu_top, 7u);
  EXPECT_EQ(cpu.st[7], 1.0);
  for (int n = 0; n < 8; ++n) run({0xD9, 0xEE});
  EXPECT_EQ(cpu.fpu_top, 7u);
  EXPECT_EQ(x87_bits_of(cpu.st[7]), 0u);  // the first push's 1.0 is gone
  run({0xDD, 0xD8});
  EXPECT_EQ(cpu.fpu_top, 0u);
}

// Every compare form: ordered results, and the NaN case, never touch the other status bits.
TEST_F(X87Test, ComparesSetOnlyTheConditionBits) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int pops;
  };
  const Row rows[] = {
      {"FCOM m32", {0xD8, 0x10}, 0},   {"FCOMP m32", {0xD8, 0x18}, 1},  {"FICOM m32", {0xDA, 0x10}, 0},
      {"FICOMP m32", {0xDA, 0x18}, 1}, {"FCOM m64", {0xDC, 0x10}, 0},   {"FCOMP m64", {0xDC, 0x18}, 1},
      {"FICOM m16", {0xDE, 0x10}, 0},  {"FICOMP m16", {0xDE, 0x18}, 1}, {"FCOM ST(1)", {0xD8, 0xD1}, 0},
      {"FCOMP ST(1)", {0xD8, 0xD9}, 1}, {"DC D1", {0xDC, 0xD1}, 0},     {"DC D9", {0xDC, 0xD9}, 0},
      {"DE D1", {0xDE, 0xD1}, 1},      {"FCOMPP", {0xDE, 0xD9}, 2},    {"DE DB", {0xDE, 0xDB}, 1},
  };
  struct Outcome {
    double st0;
    double other;  // the operand (in memory as the form's type, or in ST(1)/ST(3))
    uint16_t conditions;
  };
  const Outcome outcomes[] = {
      {1.0, 2.0, kX87C0}, {2.0, 2.0, kX87C3}, {3.0, 2.0, 0}, {-0.0, 0.0, kX87C3}, {NAN, 2.0, kX87Conditions},
  };
  for (const Row& row : rows) {
    for (const Outcome& o : outcomes) {
      fill_stack(2);
      st(0) = o.st0;
      st(1) = o.other;
      st(3) = o.other;
      guest_wf32(kData, static_cast<float>(o.other));
      if (row.bytes[0] == 0xDC) guest_wf64(kData, o.other);
      if (row.bytes[0] == 0xDA) guest_w32(kData, static_cast<uint32_t>(static_cast<int32_t>(o.other)));
      if (row.bytes[0] == 0xDE && row.bytes[1] < 0xC0) guest_w16(kData, static_cast<uint32_t>(static_cast<int32_t>(o.other)));
      cpu.fpu_status = 0x3A81 | kX87C2;  // C1, top-like bits, ES and IE besides the conditions
      code({row.bytes[0], row.bytes[1]});
      guest_x87_execute(cpu, kX87Code);
      EXPECT_EQ(cpu.fpu_status, 0x3A81 | o.conditions) << row.name << " with " << o.st0;
      EXPECT_EQ(cpu.fpu_top, (2u + static_cast<uint32_t>(row.pops)) & 7) << row.name;
    }
  }
}

TEST_F(X87Test, ArithmeticOperandOrder) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t dest;  // physical register index offset from the old top
    double expected;
    int pops;
  };
  // ST(0) = 8, ST(2) = 2; memory holds 2 in the form's type.
  const Row rows[] = {
      {"FSUB m64", {0xDC, 0x20}, 0, 6, 0},        {"FSUBR m64", {0xDC, 0x28}, 0, -6, 0},
      {"FDIV m32", {0xD8, 0x30}, 0, 4, 0},        {"FDIVR m32", {0xD8, 0x38}, 0, 0.25, 0},
      {"FISUB m32", {0xDA, 0x20}, 0, 6, 0},       {"FIDIVR m16", {0xDE, 0x38}, 0, 0.25, 0},
      {"FSUB ST(2)", {0xD8, 0xE2}, 0, 6, 0},      {"FSUBR ST(2)", {0xD8, 0xEA}, 0, -6, 0},
      {"FDIV ST(2)", {0xD8, 0xF2}, 0, 4, 0},      {"FDIVR ST(2)", {0xD8, 0xFA}, 0, 0.25, 0},
      {"DC E2 FSUBR", {0xDC, 0xE2}, 2, 6, 0},     {"DC EA FSUB", {0xDC, 0xEA}, 2, -6, 0},
      {"DC F2 FDIVR", {0xDC, 0xF2}, 2, 4, 0},     {"DC FA FDIV", {0xDC, 0xFA}, 2, 0.25, 0},
      {"FSUBRP ST(2)", {0xDE, 0xE2}, 2, 6, 1},    {"FSUBP ST(2)", {0xDE, 0xEA}, 2, -6, 1},
      {"FDIVRP ST(2)", {0xDE, 0xF2}, 2, 4, 1},    {"FDIVP ST(2)", {0xDE, 0xFA}, 2, 0.25, 1},
      {"FADDP ST(2)", {0xDE, 0xC2}, 2, 10, 1},    {"FMUL ST(2) (DC)", {0xDC, 0xCA}, 2, 16, 0},
  };
  for (const Row& row : rows) {
    fill_stack(4);
    st(0) = 8;
    st(2) = 2;
    if (row.bytes[0] == 0xDC) guest_wf64(kData, 2.0);
    if (row.bytes[0] == 0xD8) guest_wf32(kData, 2.0f);
    if (row.bytes[0] == 0xDA) guest_w32(kData, 2);
    if (row.bytes[0] == 0xDE) guest_w16(kData, 2);
    code({row.bytes[0], row.bytes[1]});
    guest_x87_execute(cpu, kX87Code);
    EXPECT_EQ(cpu.st[(4 + row.dest) & 7], row.expected) << row.name;
    EXPECT_EQ(cpu.fpu_top, 4u + static_cast<uint32_t>(row.pops)) << row.name;
  }
}

TEST_F(X87Test, DivisionByZeroAndSquareRootsFollowDoubleArithmetic) {
  fill_stack(1);
  st(0) = -3;
  st(1) = 0;
  run({0xD8, 0xF1});
  EXPECT_EQ(st(0), -INFINITY);
  st(0) = 0;
  run({0xD8, 0xF1});
  EXPECT_TRUE(std::isnan(st(0)));
  st(0) = -4;
  run({0xD9, 0xFA});
  EXPECT_TRUE(std::isnan(st(0)));
  st(0) = -0.0;
  run({0xD9, 0xFA});
  EXPECT_EQ(x87_bits_of(st(0)), x87_bits_of(-0.0));
  st(0) = 2.25;
  run({0xD9, 0xFA});
  EXPECT_EQ(st(0), 1.5);
}

TEST_F(X87Test, SignOperationsWorkOnTheBits) {
  const uint64_t values[] = {0, x87_bits_of(-0.0), x87_bits_of(1.5), x87_bits_of(-INFINITY), 0x7FF4000000000001u,
                             0xFFF8000000000000u};
  for (uint64_t v : values) {
    fill_stack(6);
    st(0) = x87_double_of(v);
    run({0xD9, 0xE0});
    EXPECT_EQ(x87_bits_of(st(0)), v ^ 0x8000000000000000u);
    run({0xD9, 0xE1});
    EXPECT_EQ(x87_bits_of(st(0)), v & 0x7FFFFFFFFFFFFFFFu);
  }
}

TEST_F(X87Test, FloatStoresRoundToNearestAtTheFloatLimits) {
  struct Row {
    double value;
    uint32_t expected;
  };
  const Row rows[] = {
      {static_cast<double>(FLT_MAX), 0x7F7FFFFF},
      {0x1.fffffefffffffp127, 0x7F7FFFFF},  // just below the halfway point to 2^128
      {0x1.ffffffp127, 0x7F800000},         // halfway: to even, the infinity
      {-1e39, 0xFF800000},
      {DBL_MAX, 0x7F800000},
      {1 + 0x1p-24, 0x3F800000},   // halfway: to even
      {1 + 0x3p-24, 0x3F800002},   // halfway: to even
      {0x1p-150, 0x00000000},      // halfway below the smallest float
      {0x1.8p-149, 0x00000002},
      {-0x1p-160, 0x80000000},
  };
  for (const Row& row : rows) {
    for (uint32_t rc = 0; rc < 4; ++rc) {
      fill_stack(3);
      st(0) = row.value;
      cpu.fpu_control = static_cast<uint16_t>(0x037F | rc << 10);  // rounding control plays no part
      run({0xD9, 0x10});
      EXPECT_EQ(guest_r32(kData), row.expected) << row.value << " RC " << rc;
    }
  }
}

TEST_F(X87Test, IntegerLoads) {
  fill_stack(0);
  guest_w16(kData, 0x8000);
  run({0xDF, 0x00});
  EXPECT_EQ(st(0), -32768.0);
  guest_w32(kData, 0x80000000u);
  run({0xDB, 0x00});
  EXPECT_EQ(st(0), -2147483648.0);
  guest_w64(kData, 0x7FFFFFFFFFFFFFFFu);
  run({0xDF, 0x28});
  EXPECT_EQ(st(0), 0x1p63);  // rounded to the nearest double
  guest_w64(kData, 0x0020000000000003u);
  run({0xDF, 0x28});
  EXPECT_EQ(st(0), 9007199254740996.0);  // 2^53 + 3: the tie goes to even
  EXPECT_EQ(cpu.fpu_top, 4u);
}

// Where the register-stack model and the processor part ways, the model's rules hold.
TEST_F(X87Test, RulesWhereTheModelDiffersFromTheUnit) {
  // DC D8+i compares without a pop (the unit pops).
  fill_stack(1);
  run({0xDC, 0xDA});
  EXPECT_EQ(cpu.fpu_top, 1u);
  EXPECT_EQ(cpu.fpu_status & kX87Conditions, kX87C0);
  // DE D8+i other than D9 compares and pops once (the unit has no such instruction).
  fill_stack(1);
  st(0) = 20;
  run({0xDE, 0xDF});
  EXPECT_EQ(cpu.fpu_top, 2u);
  EXPECT_EQ(cpu.fpu_status & kX87Conditions, 0);
  // FLD ST(7) with eight values: the push lands on ST(7) itself and keeps its value.
  fill_stack(3);
  run({0xD9, 0xC7});
  EXPECT_EQ(cpu.fpu_top, 2u);
  EXPECT_EQ(st(0), 17.0);
  // Arithmetic is double arithmetic at nearest whatever the rounding control.
  fill_stack(0);
  st(0) = 1;
  st(1) = 3;
  cpu.fpu_control = 0x0B7F;  // up
  run({0xD8, 0xF1});
  EXPECT_EQ(x87_bits_of(st(0)), x87_bits_of(1.0 / 3.0));
  // FLD m64 and FST m64 move a signalling NaN as it stands (the unit quiets it).
  guest_w64(kData, 0x7FF4000000000001u);
  run({0xDD, 0x00});
  EXPECT_EQ(x87_bits_of(st(0)), 0x7FF4000000000001u);
  guest_w64(kData + 8, 0);
  cpu.eax = kData + 8;
  run({0xDD, 0x10});
  EXPECT_EQ(guest_r64(kData + 8), 0x7FF4000000000001u);
  // FLDCW keeps the whole word (the unit forces bit 6 on and bits 7 and 13-15 off).
  cpu.eax = kData;
  const uint16_t words[] = {0x0000, 0xFFFF, 0x1234, 0xE0BF};
  for (uint16_t w : words) {
    guest_w16(kData, w);
    run({0xD9, 0x28});
    EXPECT_EQ(cpu.fpu_control, w);
    guest_w16(kData + 2, 0);
    cpu.eax = kData + 2;
    run({0xD9, 0x38});
    EXPECT_EQ(guest_r16(kData + 2), w);
    cpu.eax = kData;
  }
}

TEST_F(X87Test, AddressesAreFormedFromTheGeneralRegisters) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;  // ModRM, SIB, displacements
    uint32_t expected;
  };
  // eax 0x1000, ecx 0x20, edx 0x300, ebx 0x4000, esp 0x50000, ebp 0x600000, esi 0x7000000, edi 0xFFFFFFF0
  const Row rows[] = {
      {"[eax]", {0x00}, 0x1000},
      {"[edi]", {0x07}, 0xFFFFFFF0},
      {"[disp32]", {0x05, 0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {"[ebp+disp8]", {0x45, 0x80}, 0x600000 - 0x80},
      {"[esi+disp32]", {0x86, 0xFC, 0xFF, 0xFF, 0xFF}, 0x7000000 - 4},
      {"[edi+disp8] wraps", {0x47, 0x20}, 0x10},
      {"[eax+ecx*4]", {0x04, 0x88}, 0x1000 + 0x80},
      {"[esp]", {0x04, 0x24}, 0x50000},
      {"[eax] index 4 scale 8", {0x04, 0xE0}, 0x1000},
      {"[disp32] index 4", {0x04, 0x25, 0x44, 0x33, 0x22, 0x11}, 0x11223344},
      {"[ecx*2+disp32]", {0x04, 0x4D, 0x00, 0x01, 0x00, 0x00}, 0x40 + 0x100},
      {"[ebp+ecx*2+disp8]", {0x44, 0x4D, 0xF0}, 0x600000 + 0x40 - 0x10},
      {"[esp+disp32]", {0x84, 0x24, 0x10, 0x00, 0x00, 0x00}, 0x50010},
      {"[ebx+edx*8+disp32]", {0x84, 0xD3, 0x00, 0x00, 0x10, 0x00}, 0x4000 + 0x1800 + 0x100000},
  };
  cpu.eax = 0x1000;
  cpu.ecx = 0x20;
  cpu.edx = 0x300;
  cpu.ebx = 0x4000;
  cpu.esp = 0x50000;
  cpu.ebp = 0x600000;
  cpu.esi = 0x7000000;
  cpu.edi = 0xFFFFFFF0;
  for (const Row& row : rows) {
    guest_write(kX87Code + 1, row.bytes.data(), static_cast<uint32_t>(row.bytes.size()));
    EXPECT_EQ(guest_x87_operand_address(cpu, kX87Code + 1), row.expected) << row.name;
  }
  // And the instruction uses that address: FNSTCW [ebx+edx*8+disp32], FLD m64 [disp32].
  cpu.fpu_control = 0x0C7F;
  code({0xD9, 0xBC, 0xD3, 0x00, 0x00, 0x10, 0x00});
  guest_x87_execute(cpu, kX87Code);
  EXPECT_EQ(guest_r16(0x4000 + 0x1800 + 0x100000), 0x0C7Fu);
  guest_wf64(0x00123450, 6.5);
  code({0xDD, 0x05, 0x50, 0x34, 0x12, 0x00});
  guest_x87_execute(cpu, kX87Code);
  EXPECT_EQ(st(0), 6.5);
}

// Every form outside the tables stops with its own message, leaving the state as it was.
TEST_F(X87Test, FormsOutsideTheTablesStop) {
  auto memory_supported = [](uint32_t op, uint32_t reg) {
    switch (op) {
      case 0xD8: case 0xDA: case 0xDC: case 0xDE: return true;
      case 0xD9: return reg == 0 || reg == 2 || reg == 3 || reg == 5 || reg == 7;
      case 0xDB: return reg == 0 || reg == 2 || reg == 3;
      case 0xDD: return reg == 0 || reg == 2 || reg == 3 || reg == 7;
      default: return reg == 0 || reg == 5 || reg == 7;  // DF
    }
  };
  auto register_supported = [](uint32_t op, uint32_t modrm) {
    switch (op) {
      case 0xD8: case 0xDC: case 0xDE: return true;
      case 0xD9:
        return modrm < 0xD0 || modrm == 0xE0 || modrm == 0xE1 || modrm == 0xE8 || modrm == 0xEE ||
               modrm == 0xFA || modrm == 0xFC;
      case 0xDB: return modrm == 0xE3;
      case 0xDD: return modrm >= 0xD0 && modrm < 0xE0;
      case 0xDF: return modrm == 0xE0;
      default: return false;  // DA
    }
  };
  const uint32_t at = 0x0042EBE4;
  int refused = 0;
  for (uint32_t op = 0xD8; op <= 0xDF; ++op) {
    for (uint32_t modrm = 0; modrm < 0x100; ++modrm) {
      bool memory = modrm < 0xC0;
      if (memory && (modrm & 0xC7) != 0) continue;  // one memory encoding ([eax]) per reg
      uint32_t reg = modrm >> 3 & 7;
      bool supported = memory ? memory_supported(op, reg) : register_supported(op, modrm);
      fill_stack(5);
      cpu.eax = kData;
      cpu.fpu_status = 0x4100;
      guest_w64(kData, 0x4000000000000000u);
      code({static_cast<uint8_t>(op), static_cast<uint8_t>(modrm)}, at);
      const GuestCpuState before = cpu;
      char expected[64];
      if (memory) {
        std::snprintf(expected, sizeof expected, "x87 %02x /%d at %08x not implemented", op, static_cast<int>(reg), at);
      } else {
        std::snprintf(expected, sizeof expected, "x87 %02x %02x at %08x not implemented", op, modrm, at);
      }
      if (supported) {
        EXPECT_NO_THROW(guest_x87_execute(cpu, at)) << std::hex << op << " " << modrm;
        continue;
      }
      ++refused;
      EXPECT_EQ(fatal_message_of([&] { guest_x87_execute(cpu, at); }), expected);
      EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0) << expected;
      EXPECT_EQ(guest_r64(kData), 0x4000000000000000u) << expected;
    }
  }
  // 17 memory dashes; register forms: 64 of DA, 64 - 22 of D9, 63 of DB, 48 of DD, 63 of DF.
  EXPECT_EQ(refused, 17 + 64 + 42 + 63 + 48 + 63);
}

}  // namespace
