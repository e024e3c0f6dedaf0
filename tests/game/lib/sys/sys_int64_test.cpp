/*
 * Runs 64-bit integer routines on an emulated guest CPU and compares their results with the host's
 * own 64-bit arithmetic, plus a few worked values. The fixture enters the routines in the dispatch
 * table; its call helpers load registers or stack arguments, call by guest address, and check that
 * the stack pointer and the registers to be kept come back unchanged. Results of 64 bits come back
 * through one shared guest buffer, refilled with guard words before each such call, and 32-bit
 * results come back in eax. Random operands come from a generator with a fixed seed, so a failure
 * repeats on the next run.
 */
#include <cstdint>
#include <random>
#include <vector>

#include "game/lib/sys/sys_int64.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kDest = 0x3000100;  // an 8-byte result with guard words on both sides
constexpr uint32_t kGuard = 0xC0C0C0C0;

// Values at the 16-bit and 32-bit sign and carry boundaries. The tests index this table with % 16
// and / 16, so it must keep 16 entries; i = 0..255 then covers each ordered pair once.
const uint32_t kEdges[] = {0,          1,          2,          3,          10,         0x7FFF,
                           0x8000,     0xFFFF,     0x10000,    0x12345678, 0x7FFFFFFF, 0x80000000,
                           0x80000001, 0xFFFF0000, 0xFFFFFFFE, 0xFFFFFFFF};

uint32_t lo(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t hi(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
// The low word comes first, as in the routines' stack arguments: join(0, 1) is 2^32. The cast must
// come before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t join(uint32_t low, uint32_t high) { return (static_cast<uint64_t>(high) << 32) | low; }

class SysInt64Test : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    dispatch_table_set(kI64MulU32, i64_mul_u32);
    dispatch_table_set(kI64MulS32, i64_mul_s32);
    dispatch_table_set(kI64DivU32, i64_div_u32);
    dispatch_table_set(kI64DivS32, i64_div_s32);
    dispatch_table_set(kI64ModU32, i64_mod_u32);
    dispatch_table_set(kI64ModS32, i64_mod_s32);
    dispatch_table_set(kI64Add, i64_add);
    dispatch_table_set(kI64Shl, i64_shl);
    dispatch_table_set(kI64Shr, i64_shr);
    dispatch_table_set(kI64Sar, i64_sar);
    dispatch_table_set(kI64Neg, i64_neg);
    dispatch_table_set(kI64FromI32Shl, i64_from_i32_shl);
    dispatch_table_set(kI64DivFrac16, i64_div_frac16);
  }

  // Distinct values let a helper notice a changed register and also two swapped ones. Call this
  // before loading arguments, since it overwrites edx, ebx and esi.
  void mark_registers() {
    cpu.ebx = 0x11111111;
    cpu.ecx = 0x22222222;
    cpu.edx = 0x33333333;
    cpu.esi = 0x44444444;
    cpu.edi = 0x55555555;
    cpu.ebp = 0x66666666;
  }

  // The result slot gets the guard value too, so a routine that writes only one half leaves
  // 0xC0C0C0C0 in the other and fails the comparison.
  void prepare_dest() {
    guest_w32(kDest - 4, kGuard);
    guest_w32(kDest, kGuard);
    guest_w32(kDest + 4, kGuard);
    guest_w32(kDest + 8, kGuard);
  }

  uint64_t result() {
    EXPECT_EQ(guest_r32(kDest - 4), kGuard);
    EXPECT_EQ(guest_r32(kDest + 8), kGuard);
    return guest_r64(kDest);
  }

  // Register-argument routines: eax, edx in, destination in esi (or ebx), return address pushed.
  uint64_t reg_call(uint32_t address, uint32_t eax, uint32_t edx, bool dest_in_ebx = false) {
    prepare_dest();
    mark_registers();
    cpu.eax = eax;
    cpu.edx = edx;
    if (dest_in_ebx) {
      // The destination register replaces its marker here, so this must follow mark_registers.
      cpu.ebx = kDest;
    } else {
      cpu.esi = kDest;
    }
    const uint32_t esp = cpu.esp;
    call(cpu, address, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.eax, kDest);
    EXPECT_EQ(cpu.ecx, 0x22222222u);
    EXPECT_EQ(cpu.edi, 0x55555555u);
    EXPECT_EQ(cpu.ebp, 0x66666666u);
    if (dest_in_ebx) {
      EXPECT_EQ(cpu.ebx, kDest);
    }
    return result();
  }

  // Stack routines that remove their own arguments and leave a result at [esi].
  uint64_t stack_call(uint32_t address, std::initializer_list<uint32_t> args) {
    prepare_dest();
    mark_registers();
    cpu.esi = kDest;
    const uint32_t esp = cpu.esp;
    // The routine removes its own arguments, so an unchanged esp afterwards means it took exactly
    // what was pushed: 16 bytes for add, 12 for a shift, 8 for negate.
    call_stdcall(cpu, address, kKitEntryAddress, args);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x11111111u);
    EXPECT_EQ(cpu.ecx, 0x22222222u);
    EXPECT_EQ(cpu.edx, 0x33333333u);
    EXPECT_EQ(cpu.edi, 0x55555555u);
    EXPECT_EQ(cpu.ebp, 0x66666666u);
    return result();
  }

  // The division and remainder routines: eax only, every other register kept, 12 bytes removed.
  uint32_t div_call(uint32_t address, uint64_t value, uint32_t d) {
    mark_registers();
    const uint32_t esp = cpu.esp;
    const uint32_t eax = call_stdcall(cpu, address, kKitEntryAddress, {lo(value), hi(value), d});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x11111111u);
    EXPECT_EQ(cpu.ecx, 0x22222222u);
    EXPECT_EQ(cpu.edx, 0x33333333u);
    EXPECT_EQ(cpu.esi, 0x44444444u);
    EXPECT_EQ(cpu.edi, 0x55555555u);
    EXPECT_EQ(cpu.ebp, 0x66666666u);
    return eax;
  }

  uint32_t frac16_call(uint32_t a, uint32_t b) {
    mark_registers();
    cpu.eax = a;
    cpu.edx = b;
    const uint32_t esp = cpu.esp;
    call(cpu, kI64DivFrac16, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ecx, 0x22222222u);
    EXPECT_EQ(cpu.esi, 0x44444444u);
    EXPECT_EQ(cpu.edi, 0x55555555u);
    EXPECT_EQ(cpu.ebp, 0x66666666u);
    return cpu.eax;
  }

  // The test framework builds a new fixture for each test, so the sequence restarts from this seed
  // and does not depend on which tests ran before.
  std::mt19937_64 rng{0x5EED1996};
  // A random word of random width, so small and large operands both come up often.
  uint32_t rand32() { return static_cast<uint32_t>(rng()) >> (rng() % 32); }
  // The modulo keeps the shift below the operand's width, where C++ defines it. A shift of 63
  // leaves 0 or 1, so zero does turn up and callers must exclude it as a divisor.
  uint64_t rand64() { return rng() >> (rng() % 64); }
  // Negation is done in unsigned arithmetic, which wraps instead of overflowing: 5 becomes
  // 0xFFFFFFFB.
  uint32_t rand_signed32() { return (rng() & 1) != 0 ? 0u - rand32() : rand32(); }
  uint64_t rand_signed64() { return (rng() & 1) != 0 ? 0u - rand64() : rand64(); }
};

int64_t s64(uint64_t v) { return static_cast<int64_t>(v); }
// Returns 64 bits on purpose: a product of two such values is then computed without overflow, up
// to 2^62 for 0x80000000 squared.
int64_t s32(uint32_t v) { return static_cast<int32_t>(v); }

TEST_F(SysInt64Test, KnownProducts) {
  EXPECT_EQ(reg_call(kI64MulU32, 0xFFFFFFFF, 0xFFFFFFFF), join(0x00000001, 0xFFFFFFFE));
  EXPECT_EQ(reg_call(kI64MulS32, 0xFFFFFFFF, 5, true), join(0xFFFFFFFB, 0xFFFFFFFF));
  EXPECT_EQ(reg_call(kI64MulS32, 0x80000000, 0x80000000, true), join(0, 0x40000000));
}

TEST_F(SysInt64Test, ProductsMatchTheProcessor) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t a : kEdges)
    for (uint32_t b : kEdges) pairs.emplace_back(a, b);
  for (int i = 0; i < 3000; ++i) pairs.emplace_back(rand_signed32(), rand_signed32());
  for (auto [a, b] : pairs) {
    SCOPED_TRACE(testing::Message() << std::hex << a << " * " << b);
    EXPECT_EQ(reg_call(kI64MulU32, a, b), static_cast<uint64_t>(a) * b);
    EXPECT_EQ(reg_call(kI64MulS32, a, b, true), static_cast<uint64_t>(s32(a) * s32(b)));
  }
}

TEST_F(SysInt64Test, KnownQuotientsAndRemainders) {
  EXPECT_EQ(div_call(kI64DivU32, join(0, 1), 2), 0x80000000u);
  EXPECT_EQ(div_call(kI64DivU32, 10, 3), 3u);
  // The dividend is -10. Division truncates toward zero, giving -3, and the remainder is -1
  // because -3 * 3 - 1 = -10.
  EXPECT_EQ(div_call(kI64DivS32, join(0xFFFFFFF6, 0xFFFFFFFF), 3), static_cast<uint32_t>(-3));
  EXPECT_EQ(div_call(kI64ModS32, join(0xFFFFFFF6, 0xFFFFFFFF), 3), static_cast<uint32_t>(-1));
  EXPECT_EQ(div_call(kI64ModU32, 10, 3), 1u);
}

TEST_F(SysInt64Test, DivisionByZeroDoesNotFaultAndGivesAllOnes) {
  EXPECT_EQ(div_call(kI64DivU32, 10, 0), 0xFFFFFFFFu);
  EXPECT_EQ(div_call(kI64DivU32, join(0x12345678, 0x9ABCDEF0), 0), 0xFFFFFFFFu);
  EXPECT_EQ(div_call(kI64DivS32, 10, 0), 0xFFFFFFFFu);
  EXPECT_EQ(div_call(kI64DivS32, static_cast<uint64_t>(-10), 0), 1u);  // all ones, negated
  EXPECT_EQ(div_call(kI64ModU32, 1234, 0), 1234u);  // quotient times 0 is 0
}

TEST_F(SysInt64Test, UnsignedDivisionMatchesTheProcessorWhileTheQuotientFits) {
  for (int i = 0; i < 4000; ++i) {
    uint32_t d = i < 16 ? kEdges[i] : rand32();
    if (d == 0) d = 1;
    // With high < d the value is below d * 2^32, so the quotient stays below 2^32. For d = 3, high
    // = 2 and low = 0xFFFFFFFF it is 0xFFFFFFFF, the largest possible.
    const uint32_t high = static_cast<uint32_t>(rng() % d);  // below d: the quotient fits
    const uint32_t low = (i & 1) != 0 ? static_cast<uint32_t>(rng()) : kEdges[i % 16];
    const uint64_t v = join(low, high);
    SCOPED_TRACE(testing::Message() << std::hex << v << " / " << d);
    EXPECT_EQ(div_call(kI64DivU32, v, d), static_cast<uint32_t>(v / d));
    EXPECT_EQ(div_call(kI64ModU32, v, d), static_cast<uint32_t>(v % d));
  }
}

TEST_F(SysInt64Test, SignedDivisionMatchesTheProcessorWhileTheQuotientFits) {
  int checked = 0;
  for (int i = 0; i < 20000 && checked < 4000; ++i) {
    const uint64_t v = i < 256 ? join(kEdges[i % 16], kEdges[i / 16]) : rand_signed64();
    // 7 and 16 share no factor, so each run of 16 rounds uses every edge divisor once, in another
    // order than the low words.
    const uint32_t d = i < 256 ? kEdges[(i * 7) % 16] : rand_signed32();
    // Both cases must be skipped before the host divides: a zero divisor is undefined, and so is
    // the lowest 64-bit value divided by -1, whose quotient 2^63 does not fit.
    if (d == 0 || (v == 0x8000000000000000u && d == 0xFFFFFFFFu)) continue;
    const int64_t q = s64(v) / s32(d);
    if (q < INT32_MIN || q > INT32_MAX) continue;
    ++checked;
    SCOPED_TRACE(testing::Message() << s64(v) << " / " << s32(d));
    EXPECT_EQ(div_call(kI64DivS32, v, d), static_cast<uint32_t>(static_cast<int32_t>(q)));
    const int64_t r = s64(v) % s32(d);  // the sign of the dividend
    // The remainder is smaller in magnitude than the divisor, at most 2^31 - 1, so narrowing it
    // loses nothing.
    EXPECT_EQ(div_call(kI64ModS32, v, d), static_cast<uint32_t>(static_cast<int32_t>(r)));
  }
  // Many rounds are skipped above; this fails the test if too few real comparisons were left.
  EXPECT_GE(checked, 4000);
}

TEST_F(SysInt64Test, AddAndNegateMatchTheProcessor) {
  EXPECT_EQ(stack_call(kI64Add, {0xFFFFFFFF, 0, 1, 0}), join(0, 1));
  // stack_call does not compare eax, so the returned destination address is checked here, before
  // the next call replaces it.
  EXPECT_EQ(cpu.eax, kDest);
  EXPECT_EQ(stack_call(kI64Neg, {0, 1}), join(0, 0xFFFFFFFF));
  EXPECT_EQ(cpu.eax, kDest);
  std::vector<uint64_t> values;
  for (uint32_t a : kEdges)
    for (uint32_t b : kEdges) values.push_back(join(a, b));
  for (int i = 0; i < 3000; ++i) values.push_back(rand_signed64());
  for (size_t i = 0; i < values.size(); ++i) {
    const uint64_t a = values[i];
    // There are 256 + 3000 = 3256 values, and 31 shares no factor with that number, so each value
    // also serves as b exactly once.
    const uint64_t b = values[(i * 31 + 7) % values.size()];
    SCOPED_TRACE(testing::Message() << std::hex << a << " " << b);
    EXPECT_EQ(stack_call(kI64Add, {lo(a), hi(a), lo(b), hi(b)}), a + b);
    EXPECT_EQ(stack_call(kI64Neg, {lo(a), hi(a)}), 0u - a);
  }
}

TEST_F(SysInt64Test, KnownShifts) {
  EXPECT_EQ(stack_call(kI64Shl, {1, 0, 32}), join(0, 1));
  EXPECT_EQ(stack_call(kI64Shr, {0, 0x80000000, 33}), join(0x40000000, 0));
  // The upper word moves down by 32 and then by 1 more with its sign kept: 0x80000000 becomes
  // 0xC0000000, under an upper word of all ones.
  EXPECT_EQ(stack_call(kI64Sar, {0, 0x80000000, 33}), join(0xC0000000, 0xFFFFFFFF));
  for (uint32_t routine : {kI64Shl, kI64Shr, kI64Sar}) {
    EXPECT_EQ(stack_call(routine, {0x89ABCDEF, 0x81234567, 0}), join(0x89ABCDEF, 0x81234567));
  }
  EXPECT_EQ(reg_call(kI64FromI32Shl, 0xFFFFFFFF, 16), join(0xFFFF0000, 0xFFFFFFFF));
}

TEST_F(SysInt64Test, ShiftsMatchTheProcessorForCountsUpTo63) {
  std::vector<uint64_t> values;
  for (uint32_t a : kEdges)
    for (uint32_t b : kEdges) values.push_back(join(a, b));
  for (int i = 0; i < 200; ++i) values.push_back(rand_signed64());
  for (uint64_t v : values) {
    // Counts stop at 63 because the host shifts used for comparison are undefined from 64 on.
    for (uint32_t n = 0; n < 64; ++n) {
      SCOPED_TRACE(testing::Message() << std::hex << v << " by " << std::dec << n);
      EXPECT_EQ(stack_call(kI64Shl, {lo(v), hi(v), n}), v << n);
      EXPECT_EQ(stack_call(kI64Shr, {lo(v), hi(v), n}), v >> n);
      EXPECT_EQ(stack_call(kI64Sar, {lo(v), hi(v), n}), static_cast<uint64_t>(s64(v) >> n));
    }
  }
}

TEST_F(SysInt64Test, ShiftCountsFrom64TakeTheUpperBranchModulo32) {
  const uint64_t v = join(0x89ABCDEF, 0x81234567);
  // 64 % 32 is 0, leaving only the move of a whole word, so the result is a shift by 32. Likewise
  // 95 acts as 32 + 31 = 63 and 70 as 32 + 6 = 38.
  EXPECT_EQ(stack_call(kI64Shl, {lo(v), hi(v), 64}), v << 32);
  EXPECT_EQ(stack_call(kI64Shl, {lo(v), hi(v), 95}), v << 63);
  EXPECT_EQ(stack_call(kI64Shr, {lo(v), hi(v), 70}), v >> 38);
  EXPECT_EQ(stack_call(kI64Sar, {lo(v), hi(v), 70}), static_cast<uint64_t>(s64(v) >> 38));
}

TEST_F(SysInt64Test, WideningShiftMatchesTheProcessor) {
  std::vector<uint32_t> values(std::begin(kEdges), std::end(kEdges));
  for (int i = 0; i < 200; ++i) values.push_back(rand_signed32());
  for (uint32_t a : values) {
    for (uint32_t n = 0; n < 64; ++n) {
      SCOPED_TRACE(testing::Message() << std::hex << a << " by " << std::dec << n);
      // The operand is sign-extended first and shifted as unsigned, which C++ defines for negative
      // inputs as well.
      EXPECT_EQ(reg_call(kI64FromI32Shl, a, n), static_cast<uint64_t>(s32(a)) << n);
    }
  }
}

// The 16 fraction bits after a's 16.16 quotient by b, as the processor computes them.
uint32_t frac16_oracle(uint32_t a, uint32_t b, bool* fits) {
  // Long division in two steps; b must not be 0. For 1 / 3, scaled is 65536, d1 is 21845 and r is
  // 1; scaling r and dividing again gives 21845 = 0x5555. For -1 / 3, r is -1 and the result is
  // -21845 = 0xFFFFAAAB.
  const int64_t scaled = s32(a) * 65536;
  const int64_t d1 = scaled / s32(b);
  *fits = d1 >= INT32_MIN && d1 <= INT32_MAX;
  const int64_t r = scaled - d1 * s32(b);
  const int64_t r_scaled = s32(static_cast<uint32_t>(r)) * 65536;
  return static_cast<uint32_t>(r_scaled / s32(b));
}

TEST_F(SysInt64Test, FractionBitsMatchTheProcessor) {
  EXPECT_EQ(frac16_call(1, 3), 0x5555u);               // 1/3 = 0.0000.5555...
  EXPECT_EQ(frac16_call(0xFFFFFFFF, 3), 0xFFFFAAABu);  // -1/3: the remainder's sign follows a
  int checked = 0;
  for (int i = 0; i < 10000 && checked < 3000; ++i) {
    const uint32_t a = i < 256 ? kEdges[i % 16] : rand_signed32();
    const uint32_t b = i < 256 ? kEdges[i / 16] : rand_signed32();
    if (b == 0) continue;
    bool fits = false;
    const uint32_t expect = frac16_oracle(a, b, &fits);
    // The first quotient must fit in 32 signed bits; a round where it does not is dropped, not
    // compared.
    if (!fits) continue;
    ++checked;
    SCOPED_TRACE(testing::Message() << s32(a) << " / " << s32(b));
    EXPECT_EQ(frac16_call(a, b), expect);
  }
  EXPECT_GE(checked, 3000);
}

}  // namespace
