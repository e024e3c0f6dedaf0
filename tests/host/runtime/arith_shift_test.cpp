// Shifts, rotates and double shifts, compared with the real instructions of this machine's
// processor over every count a cl register can hold.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "host/runtime/arith.h"
#include "tests/host/runtime/arith_oracle.h"

namespace {

using ShiftCpu = CpuOut (*)(uint32_t a, uint32_t count, uint32_t flags);
using ShiftModel = uint32_t (*)(GuestCpuState& c, uint32_t a, uint32_t count);
using ShiftPlain = uint32_t (*)(uint32_t a, uint32_t count);

enum ShiftKind { kShiftLeft, kShiftRight, kShiftArith, kRotate, kRotateCarry };

struct ShiftCase {
  const char* name;
  int bits;
  ShiftKind kind;
  ShiftCpu cpu;
  ShiftModel model;
  ShiftPlain plain;  // the flagless helper, where there is one
};

#define SHIFT_ROW(op, w, kind, plain)                                                                     \
  ShiftCase {                                                                                             \
#op #w, w, kind, cpu_##op##w,                                                                         \
        [](GuestCpuState & c, uint32_t a, uint32_t n) -> uint32_t { return x86_##op##w(c, a, n); }, plain \
  }
#define PLAIN(op, w) [](uint32_t a, uint32_t n) -> uint32_t { return x86_##op##w(a, n); }

const ShiftCase kShiftCases[] = {
    SHIFT_ROW(shl, 8, kShiftLeft, nullptr),          SHIFT_ROW(shl, 16, kShiftLeft, nullptr),
    SHIFT_ROW(shl, 32, kShiftLeft, PLAIN(shl, 32)),  SHIFT_ROW(shr, 8, kShiftRight, nullptr),
    SHIFT_ROW(shr, 16, kShiftRight, nullptr),        SHIFT_ROW(shr, 32, kShiftRight, PLAIN(shr, 32)),
    SHIFT_ROW(sar, 8, kShiftArith, nullptr),         SHIFT_ROW(sar, 16, kShiftArith, nullptr),
    SHIFT_ROW(sar, 32, kShiftArith, PLAIN(sar, 32)), SHIFT_ROW(rol, 8, kRotate, PLAIN(rol, 8)),
    SHIFT_ROW(rol, 16, kRotate, PLAIN(rol, 16)),     SHIFT_ROW(rol, 32, kRotate, PLAIN(rol, 32)),
    SHIFT_ROW(ror, 8, kRotate, PLAIN(ror, 8)),       SHIFT_ROW(ror, 16, kRotate, PLAIN(ror, 16)),
    SHIFT_ROW(ror, 32, kRotate, PLAIN(ror, 32)),     SHIFT_ROW(rcl, 8, kRotateCarry, nullptr),
    SHIFT_ROW(rcl, 16, kRotateCarry, nullptr),       SHIFT_ROW(rcl, 32, kRotateCarry, nullptr),
    SHIFT_ROW(rcr, 8, kRotateCarry, nullptr),        SHIFT_ROW(rcr, 16, kRotateCarry, nullptr),
    SHIFT_ROW(rcr, 32, kRotateCarry, nullptr),
};

uint32_t width_mask(int bits) { return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// The flags the processor manual leaves undefined for this shift: OF unless the (masked) count
// is 1; CF of shl/shr once the count reaches the width. A zero count defines them all (unchanged).
uint32_t shift_undefined_flags(ShiftKind kind, int bits, uint32_t count) {
  const uint32_t n = count & 31u;
  if (n == 0) return 0;
  uint32_t m = n == 1 ? 0u : kArithOf;
  if ((kind == kShiftLeft || kind == kShiftRight) && n >= static_cast<uint32_t>(bits)) m |= kArithCf;
  return m;
}

// {value, count} operands: every value at 8 bits with every count 0..255; at 16 and 32 bits the
// edge values with every count and random values with counts biased toward 0..40.
std::vector<std::pair<uint32_t, uint32_t>> shift_operands(int bits, ArithRandom& rnd) {
  std::vector<std::pair<uint32_t, uint32_t>> v;
  const std::vector<uint32_t> values = bits == 8 ? [] {
    std::vector<uint32_t> all;
    for (uint32_t a = 0; a < 256; ++a) all.push_back(a);
    return all;
  }()
                                                 : arith_edge_values(bits);
  for (uint32_t a : values)
    for (uint32_t n = 0; n < 256; ++n) v.emplace_back(a, n);
  for (int i = 0; i < 30000; ++i) {
    const uint32_t n = rnd.gen() % 4 == 0 ? rnd.gen() % 256 : rnd.gen() % 41;
    v.emplace_back(rnd.next(bits), n);
  }
  return v;
}

void run_shifts(bool all_flags) {
  ArithRandom rnd;
  for (const ShiftCase& row : kShiftCases) {
    ArithReport rep(row.name);
    for (const auto& [a, n] : shift_operands(row.bits, rnd)) {
      for (uint32_t f : arith_flag_images(rnd)) {
        const CpuOut want = row.cpu(a, n, f);
        GuestCpuState c = arith_state(f);
        const uint32_t got = row.model(c, a, n) & width_mask(row.bits);
        const uint32_t compared =
            all_flags ? kArithFlagMask : kArithFlagMask & ~shift_undefined_flags(row.kind, row.bits, n);
        char operands[48];
        std::snprintf(operands, sizeof operands, "a=%08x count=%u", a, n);
        arith_check(rep, operands, f, got, want.value & width_mask(row.bits), true, guest_flags_image(c), want.flags,
                    compared);
        if (row.plain) {
          arith_check(rep, std::string("plain ") + operands, f, row.plain(a, n) & width_mask(row.bits),
                      want.value & width_mask(row.bits), true, 0, 0, 0);
        }
      }
    }
  }
}

TEST(ArithShift, ShiftsAndRotatesMatchCpu) { run_shifts(false); }

TEST(ArithShift, ShiftUndefinedFlagsMatchThisCpu) {
  ARITH_SKIP_UNLESS_MODELLED_CPU();
  run_shifts(true);
}

// ---------------------------------------------------------------------------------------------
// shld / shrd.

using DoubleCpu = CpuOut (*)(uint32_t dest, uint32_t src, uint32_t count, uint32_t flags);
using DoubleModel = uint32_t (*)(GuestCpuState& c, uint32_t dest, uint32_t src, uint32_t count);
using DoublePlain = uint32_t (*)(uint32_t dest, uint32_t src, uint32_t count);

struct DoubleCase {
  const char* name;
  int bits;
  DoubleCpu cpu;
  DoubleModel model;
  DoublePlain plain;
};

#define DOUBLE_ROW(op, w, plain)                                                                                      \
  DoubleCase {                                                                                                        \
#op #w, w, cpu_##op##w,                                                                                           \
        [](GuestCpuState & c, uint32_t d, uint32_t s, uint32_t n) -> uint32_t { return x86_##op##w(c, d, s, n); },    \
                                                                                                                plain \
  }

const DoubleCase kDoubleCases[] = {
    DOUBLE_ROW(shld, 32, [](uint32_t d, uint32_t s, uint32_t n) { return x86_shld32(d, s, n); }),
    DOUBLE_ROW(shrd, 32, [](uint32_t d, uint32_t s, uint32_t n) { return x86_shrd32(d, s, n); }),
    DOUBLE_ROW(shld, 16, nullptr),
    DOUBLE_ROW(shrd, 16, nullptr),
};

void run_double_shifts(bool all_flags) {
  ArithRandom rnd;
  for (const DoubleCase& row : kDoubleCases) {
    ArithReport rep(row.name);
    const std::vector<uint32_t> edges = arith_edge_values(row.bits);
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> operands;
    for (uint32_t d : edges)
      for (uint32_t s : edges)
        for (uint32_t n = 0; n < 64; ++n) operands.emplace_back(d, s, n);
    for (int i = 0; i < 30000; ++i) operands.emplace_back(rnd.next(row.bits), rnd.next(row.bits), rnd.gen() % 256);
    for (const auto& [d, s, n] : operands) {
      const uint32_t m = n & 31u;
      // Undefined by the manual: OF unless the count is 1; for 16 bits above 16 everything.
      uint32_t undefined = m == 0 ? 0u : m == 1 ? 0u : kArithOf;
      const bool value_defined = all_flags || row.bits == 32 || m <= 16;
      if (!value_defined) undefined = kArithFlagMask;
      for (uint32_t f : arith_flag_images(rnd)) {
        const CpuOut want = row.cpu(d, s, n, f);
        GuestCpuState c = arith_state(f);
        const uint32_t got = row.model(c, d, s, n) & width_mask(row.bits);
        char text[64];
        std::snprintf(text, sizeof text, "dest=%08x src=%08x count=%u", d, s, n);
        arith_check(rep, text, f, got, want.value & width_mask(row.bits), value_defined, guest_flags_image(c),
                    want.flags, all_flags ? kArithFlagMask : kArithFlagMask & ~undefined);
        if (row.plain) arith_check(rep, std::string("plain ") + text, f, row.plain(d, s, n), want.value, true, 0, 0, 0);
      }
    }
  }
}

TEST(ArithShift, DoubleShiftsMatchCpu) { run_double_shifts(false); }

TEST(ArithShift, DoubleShiftUndefinedFlagsAndLongCountsMatchThisCpu) {
  ARITH_SKIP_UNLESS_MODELLED_CPU();
  run_double_shifts(true);
}

// The rules a translation leans on, spelled out.
TEST(ArithShift, CountRules) {
  GuestCpuState c{};
  // Counts are taken mod 32: a shift by 32 is no shift and leaves the flags alone.
  c.cf = 1;
  c.zf = 1;
  EXPECT_EQ(x86_shl32(c, 0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(c.cf, 1u);
  EXPECT_EQ(c.zf, 1u);
  EXPECT_EQ(x86_shl32(0x12345678u, 33), 0x2468ACF0u);
  EXPECT_EQ(x86_sar32(0x80000000u, 31), 0xFFFFFFFFu);
  EXPECT_EQ(x86_sar32(0x80000000u, 63), 0xFFFFFFFFu);
  // 8-bit shifts are masked to 5 bits before the width applies: a count of 8 empties the byte.
  EXPECT_EQ(x86_shr8(c, 0xFF, 8), 0);
  EXPECT_EQ(c.cf, 1u);
  EXPECT_EQ(x86_shr8(c, 0xFF, 9), 0);
  EXPECT_EQ(c.cf, 0u);
  // rcl by 9 on a byte brings every bit back: value and CF unchanged.
  c.cf = 1;
  EXPECT_EQ(x86_rcl8(c, 0x5A, 9), 0x5A);
  EXPECT_EQ(c.cf, 1u);
  // Rotates leave SF, ZF and PF.
  c.sf = 1;
  c.zf = 1;
  c.pf = 0;
  EXPECT_EQ(x86_rol32(c, 0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(c.cf, 1u);
  EXPECT_EQ(c.sf, 1u);
  EXPECT_EQ(c.zf, 1u);
  EXPECT_EQ(c.pf, 0u);
  // sar by 1 clears OF; shl by 1 sets it when the sign changes.
  c.of = 1;
  x86_sar32(c, 0x80000000u, 1);
  EXPECT_EQ(c.of, 0u);
  x86_shl32(c, 0x40000000u, 1);
  EXPECT_EQ(c.of, 1u);
  // The 64-bit value hi:lo shifted right by 16 (the 16.16 cut).
  EXPECT_EQ(x86_shrd32(0x56789ABCu, 0x00001234u, 16), 0x12345678u);
  EXPECT_EQ(x86_shld32(0x00001234u, 0x56789ABCu, 16), 0x12345678u);
}

}  // namespace
