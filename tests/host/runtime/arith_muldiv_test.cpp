// Multiplication, division with its divide error, and the 16.16 products, compared with the real
// instructions of this machine's processor.
#include <gtest/gtest.h>

#include <vector>

#include "host/runtime/arith.h"
#include "tests/host/runtime/arith_oracle.h"
#include "tests/kit/guest_test.h"

namespace {

// Runs a modelled operation and the matching host instruction on the same registers and flags, and
// counts each difference as a mismatch. The one-operand forms go through AccCase tables and
// run_acc_case; the truncated, plain and 16.16 products and the plain quotients have their own
// loops. Random division operands pass a fault check before they reach the processor, because a
// real divide error would end the test process. Operands that must fault go to the model alone,
// and the text of its stop is checked, including this address.
constexpr uint32_t kTrapAddress = 0x0047ABCDu;

using AccCpu = CpuOut (*)(uint32_t eax, uint32_t edx, uint32_t src, uint32_t flags);
using AccModel = void (*)(GuestCpuState& c, uint32_t src);

// Pairs an oracle, which takes the registers by value and returns them in CpuOut, with a model
// that updates a GuestCpuState in place.
struct AccCase {
  // Not only a label: division_faults takes a leading 'i' to mean a signed division.
  const char* name;
  int bits;
  AccCpu cpu;
  AccModel model;
};

// Pastes the operation and width together: MUL_ROW(mul, 8) gives "mul8", cpu_mul8 and x86_mul8.
// The lambda captures nothing, so it converts to the plain function pointer AccModel.
#define MUL_ROW(op, w)                                                               \
  AccCase {                                                                          \
#op #w, w, cpu_##op##w, [](GuestCpuState & c, uint32_t s) { x86_##op##w(c, s); } \
  }
// Binds the trap address inside the lambda, so that division models have the same signature as
// multiplication models.
#define DIV_ROW(op, w)                                                                             \
  AccCase {                                                                                        \
#op #w, w, cpu_##op##w, [](GuestCpuState & c, uint32_t s) { x86_##op##w(c, s, kTrapAddress); } \
  }

const AccCase kMulCases[] = {MUL_ROW(mul, 8),  MUL_ROW(mul, 16),  MUL_ROW(mul, 32),
                             MUL_ROW(imul, 8), MUL_ROW(imul, 16), MUL_ROW(imul, 32)};

// Compares the whole of eax and edx at every width, so an 8- or 16-bit model that disturbs
// register bits outside its result also fails. `compared` selects the flag bits; 0 leaves only the
// registers to compare.
void run_acc_case(const AccCase& row, uint32_t eax, uint32_t edx, uint32_t src, uint32_t flags_in, uint32_t compared,
                  ArithReport& rep) {
  const CpuOut want = row.cpu(eax, edx, src, flags_in);
  GuestCpuState c = arith_state(flags_in);
  c.eax = eax;
  c.edx = edx;
  row.model(c, src);
  char text[80];
  // Both edx values go into the text because arith_check has room for one result value, which is
  // used for eax.
  std::snprintf(text, sizeof text, "eax=%08x edx=%08x src=%08x -> edx %08x cpu %08x", eax, edx, src, c.edx, want.extra);
  arith_check(rep, text, flags_in, c.eax, want.value, true, guest_flags_image(c), want.flags, compared);
  // Unequal dummy values 1 and 0 with an empty flag mask force a mismatch; the real edx values are
  // in the text. A case wrong in both eax and edx counts twice.
  if (c.edx != want.extra) arith_check(rep, text, flags_in, 1, 0, true, 0, 0, 0);
}

// Without all_flags only CF and OF are compared, the flags that a multiplication defines; SF, ZF
// and PF are left undefined by the processor manual.
void run_mul(bool all_flags) {
  ArithRandom rnd;
  for (const AccCase& row : kMulCases) {
    ArithReport rep(row.name);
    const std::vector<uint32_t> edges = arith_edge_values(row.bits);
    std::vector<std::pair<uint32_t, uint32_t>> operands;
    // For the 8- and 16-bit forms the upper half of eax is filled with random bits, so a = 0x80
    // may become 0x12340080. At 32 bits the edge value is used as it is.
    for (uint32_t a : edges)
      for (uint32_t s : edges) operands.emplace_back(a | (rnd.gen() & ~(row.bits == 32 ? 0xFFFFFFFFu : 0xFFFFu)), s);
    for (int i = 0; i < 30000; ++i)
      operands.emplace_back((rnd.gen() & ~0xFFFFu) | rnd.next(row.bits), rnd.next(row.bits));
    // Each operand pair runs under three flag images: (22 * 22 + 30000) * 3 = 91452 cases a row.
    // The random edx is no input to the product, but it shows whether the 8-bit forms leave edx
    // alone and the 16-bit forms replace only its low half.
    for (const auto& [a, s] : operands)
      for (uint32_t f : arith_flag_images(rnd))
        run_acc_case(row, a, rnd.gen(), s, f, all_flags ? kArithFlagMask : kArithCf | kArithOf, rep);
  }
  // Two- and three-operand imul: the truncated product.
  struct TruncCase {
    const char* name;
    int bits;
    CpuOut (*cpu)(uint32_t, uint32_t, uint32_t);
    uint32_t (*model)(GuestCpuState&, uint32_t, uint32_t);
  };
  const TruncCase trunc_cases[] = {
      {"imul32_trunc", 32, cpu_imul32_trunc,
       [](GuestCpuState& c, uint32_t a, uint32_t b) -> uint32_t { return x86_imul32_trunc(c, a, b); }},
      {"imul16_trunc", 16, cpu_imul16_trunc,
       [](GuestCpuState& c, uint32_t a, uint32_t b) -> uint32_t { return x86_imul16_trunc(c, a, b); }},
  };
  for (const TruncCase& row : trunc_cases) {
    ArithReport rep(row.name);
    // Bits above the operand width are dropped on both sides, so the 16-bit row says nothing about
    // the upper half of the model's return value.
    const uint32_t mask = row.bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
    const std::vector<uint32_t> edges = arith_edge_values(row.bits);
    std::vector<std::pair<uint32_t, uint32_t>> operands;
    for (uint32_t a : edges)
      for (uint32_t b : edges) operands.emplace_back(a, b);
    for (int i = 0; i < 30000; ++i) operands.emplace_back(rnd.next(row.bits), rnd.next(row.bits));
    for (const auto& [a, b] : operands)
      for (uint32_t f : arith_flag_images(rnd)) {
        const CpuOut want = row.cpu(a, b, f);
        GuestCpuState c = arith_state(f);
        const uint32_t got = row.model(c, a, b) & mask;
        char text[48];
        std::snprintf(text, sizeof text, "a=%08x b=%08x", a, b);
        arith_check(rep, text, f, got, want.value & mask, true, guest_flags_image(c), want.flags,
                    all_flags ? kArithFlagMask : kArithCf | kArithOf);
      }
  }
}

TEST(ArithMul, ProductsAndOverflowMatchCpu) { run_mul(false); }

TEST(ArithMul, MulUndefinedFlagsMatchThisCpu) {
  // Must come before the sweep: the skip returns from the test body, so undefined flags are not
  // compared on another vendor's processor.
  ARITH_SKIP_UNLESS_MODELLED_CPU();
  run_mul(true);
}

TEST(ArithMul, PlainProductsMatchCpu) {
  ArithRandom rnd;
  int bad = 0;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t a = rnd.next(32), b = rnd.next(32);
    const CpuOut u = cpu_mul32(a, 0, b, 0x202);
    const CpuOut s = cpu_imul32(a, 0, b, 0x202);
    // Joins edx:eax into one 64-bit product. For 0xFFFFFFFF * 0xFFFFFFFF the unsigned form gives
    // 0xFFFFFFFE00000001 and the signed form, -1 * -1, gives 1.
    const uint64_t want_u = uint64_t{u.extra} << 32 | u.value;
    const uint64_t want_s = uint64_t{s.extra} << 32 | s.value;
    if ((x86_mul64(a, b) != want_u ||
         static_cast<uint64_t>(x86_imul64(static_cast<int32_t>(a), static_cast<int32_t>(b))) != want_s) &&
        bad++ < 8)
      ADD_FAILURE() << arith_hex(a) << " * " << arith_hex(b);
  }
}

// ---------------------------------------------------------------------------------------------
// 16.16 products.

int32_t cpu_fxmul(int32_t a, int32_t b) {
  uint32_t eax = static_cast<uint32_t>(a), edx;
  // imul leaves the 64-bit product in edx:eax, and shrd moves the low 16 bits of edx into the top
  // of eax, which leaves product bits 16..47. For 0x18000 * 0x18000 = 0x240000000, edx is 2 and
  // eax 0x40000000, and the result is 0x24000.
  asm("imull %[b]\n\tshrdl $16, %%edx, %%eax" : "+a"(eax), "=&d"(edx) : [b] "r"(b) : "cc");
  return static_cast<int32_t>(eax);
}
int32_t cpu_fxmul_round(int32_t a, int32_t b) {
  uint32_t eax = static_cast<uint32_t>(a), edx;
  // shrd leaves the last bit shifted out, product bit 15, in CF, and adc adds it. Nothing that
  // changes CF may come between the two. For 1 * 0x8000 the shift gives 0 with CF set, so the
  // result is 1.
  asm("imull %[b]\n\tshrdl $16, %%edx, %%eax\n\tadcl $0, %%eax" : "+a"(eax), "=&d"(edx) : [b] "r"(b) : "cc");
  return static_cast<int32_t>(eax);
}

TEST(ArithFixed, ProductsMatchImulShrdSequence) {
  ArithRandom rnd;
  std::vector<std::pair<uint32_t, uint32_t>> operands;
  const std::vector<uint32_t> edges = arith_edge_values(32);
  for (uint32_t a : edges)
    for (uint32_t b : edges) operands.emplace_back(a, b);
  for (int i = 0; i < 50000; ++i) operands.emplace_back(rnd.next(32), rnd.next(32));
  int bad = 0;
  for (const auto& [ua, ub] : operands) {
    const int32_t a = static_cast<int32_t>(ua), b = static_cast<int32_t>(ub);
    const int32_t trunc = cpu_fxmul(a, b), round = cpu_fxmul_round(a, b);
    // Widened before multiplying, so the product is exact. Its magnitude is at most 2^62, so
    // adding 0x8000 below cannot overflow.
    const int64_t p = int64_t{a} * b;
    // The rounded product is also (p + 0x8000) >> 16 cut to 32 bits.
    const int32_t half_up = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p + 0x8000) >> 16));
    const bool ok = x86_fxmul(a, b) == trunc && x86_fxmul_round(a, b) == round && x86_fx_cut64(p) == trunc &&
                    x86_fx_round64(p) == round && round == half_up;
    // `bad` advances only on a mismatch, and only the first eight are reported.
    if (!ok && bad++ < 8) ADD_FAILURE() << arith_hex(ua) << " x " << arith_hex(ub);
  }
}

TEST(ArithFixed, RoundingExamples) {
  struct Row {
    int32_t a, b, trunc, round;
  };
  // The cut rounds toward minus infinity and the rounding adds product bit 15. -1 * 0x8000 ends in
  // 0x8000: the cut gives -1, bit 15 is set, and the result is 0. -1 * 0x8001 ends in 0x7FFF: bit
  // 15 is clear and the result stays -1.
  const Row rows[] = {
      {0x18000, 0x18000, 0x24000, 0x24000},  // 1.5 x 1.5 = 2.25
      {1, 0x8000, 0, 1},                     // +0.5 unit rounds up
      {-1, 0x8000, -1, 0},                   // -0.5 unit rounds up too (toward +inf)
      {-1, 0x7FFF, -1, 0},                   // just under -0.5: to the nearest, 0
      {-1, 0x8001, -1, -1},                  // just over -0.5: to the nearest, -1
      {0x10000, -0x10000, -0x10000, -0x10000},
      {0x7FFFFFFF, 0x7FFFFFFF, static_cast<int32_t>(0xFFFF0000u),
       static_cast<int32_t>(0xFFFF0000u)},  // bits 16..47, cut
  };
  for (const Row& r : rows) {
    EXPECT_EQ(x86_fxmul(r.a, r.b), r.trunc) << r.a << " x " << r.b;
    EXPECT_EQ(x86_fxmul_round(r.a, r.b), r.round) << r.a << " x " << r.b;
    // The processor sequences are held to the same table, so a wrong expected value is not
    // mistaken for a fault of the model alone.
    EXPECT_EQ(cpu_fxmul(r.a, r.b), r.trunc) << r.a << " x " << r.b;
    EXPECT_EQ(cpu_fxmul_round(r.a, r.b), r.round) << r.a << " x " << r.b;
  }
}

// ---------------------------------------------------------------------------------------------
// Division.

const AccCase kDivCases[] = {DIV_ROW(div, 8),  DIV_ROW(div, 16),  DIV_ROW(div, 32),
                             DIV_ROW(idiv, 8), DIV_ROW(idiv, 16), DIV_ROW(idiv, 32)};

// Whether the processor would fault: divisor 0, or a quotient outside the destination.
bool division_faults(const AccCase& row, uint32_t eax, uint32_t edx, uint32_t src) {
  const bool is_signed = row.name[0] == 'i';
  if (!is_signed) {
    // An unsigned quotient fits exactly when the high half of the dividend is below the divisor.
    // With edx = 1 and src = 1 the quotient is 2^32 and faults; with edx = 0xFFFFFFFE and src =
    // 0xFFFFFFFF it still fits.
    if (row.bits == 32) return src == 0 || edx >= src;
    if (row.bits == 16) return (src & 0xFFFFu) == 0 || (edx & 0xFFFFu) >= (src & 0xFFFFu);
    // The 8-bit dividend is ax, so its high half is ah and edx plays no part.
    return (src & 0xFFu) == 0 || (eax >> 8 & 0xFFu) >= (src & 0xFFu);
  }
  int64_t n, d, lo, hi;
  if (row.bits == 32) {
    n = static_cast<int64_t>(uint64_t{edx} << 32 | eax);
    d = static_cast<int32_t>(src);
    lo = INT32_MIN, hi = INT32_MAX;
  } else if (row.bits == 16) {
    // The 16-bit dividend is dx:ax; the upper halves of both registers are ignored.
    n = static_cast<int32_t>((edx & 0xFFFFu) << 16 | (eax & 0xFFFFu));
    d = static_cast<int16_t>(src);
    lo = INT16_MIN, hi = INT16_MAX;
  } else {
    n = static_cast<int16_t>(eax);
    d = static_cast<int8_t>(src);
    lo = INT8_MIN, hi = INT8_MAX;
  }
  // Zero has to be ruled out before the C++ division below, which would be undefined for it.
  if (d == 0) return true;
  // Handled apart because INT64_MIN / -1 overflows in C++ too; testing n first keeps -n defined.
  // For idiv8 with n = -128, -n is 128, above 127, so it faults.
  if (d == -1) return n == INT64_MIN || -n < lo || -n > hi;
  // C++ division truncates toward zero as idiv does, so q is the processor's quotient before the
  // range check. -2^62 / -2^31 gives 2^31, one above INT32_MAX.
  const int64_t q = n / d;
  return q < lo || q > hi;
}

// A dividend high part that mostly keeps the quotient in range: the sign of the low part, a
// small value, or anything.
uint32_t dividend_high(const AccCase& row, uint32_t eax, ArithRandom& rnd) {
  const uint32_t pick = rnd.gen() % 4;
  const uint32_t sign = row.bits == 32   ? x86_sign32(eax)
                        : row.bits == 16 ? x86_sign32(x86_sx16(eax))
                                         : x86_sign32(x86_sx8(eax));
  // Small is 0..7; xored with an all-ones sign it gives -1..-8, a high part just below zero. The
  // caller keeps only the bits that its width needs.
  const uint32_t small = rnd.gen() % 8;
  return pick == 0 ? sign : pick == 1 ? small : pick == 2 ? sign ^ small : rnd.gen();
}

// Sweeps 422 divisors with 60 dividends each, 25320 tries a row, and compares only those that do
// not fault.
void run_div(bool all_flags) {
  ArithRandom rnd;
  for (const AccCase& row : kDivCases) {
    ArithReport rep(row.name);
    int compared_cases = 0;
    std::vector<uint32_t> divisors = arith_edge_values(row.bits);
    for (int i = 0; i < 400; ++i) divisors.push_back(rnd.next(row.bits));
    for (uint32_t src : divisors) {
      for (int k = 0; k < 60; ++k) {
        uint32_t eax = rnd.next(32);
        uint32_t edx = rnd.gen();
        const uint32_t high = dividend_high(row, eax, rnd);
        if (row.bits == 32) edx = high;
        if (row.bits == 16) edx = (edx & 0xFFFF0000u) | (high & 0xFFFFu);
        // At 8 bits the high part goes into ah: eax = 0x12345678 with high = 3 becomes 0x12340378.
        // edx stays random and must come through unchanged.
        if (row.bits == 8) eax = (eax & 0xFFFF00FFu) | (high & 0xFFu) << 8;
        // Has to precede run_acc_case, which executes the real instruction.
        if (division_faults(row, eax, edx, src)) continue;
        ++compared_cases;
        // Defined by the manual: the quotient and remainder only.
        run_acc_case(row, eax, edx, src, rnd.flags(), all_flags ? kArithFlagMask : 0, rep);
      }
    }
    // Guards against a sweep that passes because nearly every case was skipped as faulting.
    EXPECT_GT(compared_cases, 10000) << row.name;
  }
}

// Division tests run with fatal stops thrown, so that an unexpected divide error fails the test
// instead of ending the program.
class ArithDiv : public GuestTest {};

TEST_F(ArithDiv, QuotientsAndRemaindersMatchCpu) { run_div(false); }

TEST_F(ArithDiv, DivFlagsMatchThisCpu) {
  ARITH_SKIP_UNLESS_MODELLED_CPU();
  run_div(true);
}

// Boundary quotients that just fit: the processor does not fault on them.
TEST_F(ArithDiv, BoundaryQuotientsMatchCpu) {
  struct Row {
    int row;  // index into kDivCases
    uint32_t eax, edx, src;
  };
  // Rows name their operation by position: 0 to 2 are div8, div16, div32 and 3 to 5 idiv8, idiv16,
  // idiv32. Reordering kDivCases would silently change what is tested. In the first row the
  // dividend is 0xFFFFFFFF * 0xFFFFFFFF + 0xFFFFFFFE, so the remainder is also the largest
  // possible.
  const Row rows[] = {
      {2, 0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu},  // div32: quotient 0xFFFFFFFF
      {5, 0x80000000u, 0xFFFFFFFFu, 1},            // idiv32: quotient INT32_MIN
      {5, 0x7FFFFFFFu, 0x00000000u, 1},            // idiv32: quotient INT32_MAX
      {5, 0x80000001u, 0xFFFFFFFFu, 0xFFFFFFFFu},  // idiv32: -(2^31 - 1) / -1
      {5, 0x00000002u, 0xC0000000u, 0x7FFFFFFFu},  // idiv32: quotient INT32_MIN, largest remainder
      {5, 0x7FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu},  // idiv32: quotient INT32_MAX, largest remainder
      {4, 0x00008000u, 0x0000FFFFu, 1},            // idiv16: quotient INT16_MIN
      {3, 0x0000FF80u, 0, 1},                      // idiv8: quotient -128
      {3, 0x0000FF81u, 0, 0xFF},                   // idiv8: -127 / -1 = 127
      {0, 0x0000FEFFu, 0, 0xFF},                   // div8: quotient 0xFF
      {1, 0x0000FFFFu, 0x0000FFFEu, 0xFFFF},       // div16: quotient 0xFFFF
  };
  for (const Row& r : rows) {
    const AccCase& row = kDivCases[r.row];
    // An assertion, not an expectation: a row that faults must end the test before it reaches the
    // processor.
    ASSERT_FALSE(division_faults(row, r.eax, r.edx, r.src)) << row.name << " " << arith_hex(r.eax);
    ArithReport rep(row.name);
    run_acc_case(row, r.eax, r.edx, r.src, 0x202u, 0, rep);
  }
}

TEST_F(ArithDiv, FaultingDivisionsStopWithDivideErrorAndChangeNothing) {
  struct Row {
    int row;
    uint32_t eax, edx, src;
    const char* why;
  };
  // In the 8-bit signed rows the dividend is all of ax, so 0xFF80 is -128 while 0x0080 is +128.
  const Row rows[] = {
      {2, 5, 0, 0, "div32 by 0"},
      {2, 0, 1, 1, "div32 quotient 2^32"},
      {2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, "div32 quotient above 32 bits"},
      {5, 5, 0, 0, "idiv32 by 0"},
      {5, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, "idiv32 INT_MIN / -1"},
      {5, 0x80000000u, 0x00000000u, 1, "idiv32 quotient 2^31"},
      {5, 0x7FFFFFFFu, 0xFFFFFFFFu, 1, "idiv32 quotient -2^31 - 1"},
      {5, 0x00000000u, 0x80000000u, 0xFFFFFFFFu, "idiv32 INT64_MIN / -1"},
      {5, 0x00000000u, 0xC0000000u, 0x80000000u, "idiv32 -2^62 / -2^31"},
      {1, 7, 0, 0, "div16 by 0"},
      {1, 0, 0x0001, 1, "div16 quotient 2^16"},
      {1, 0, 0xFFFF0000u, 0x10000u, "div16 by 0 (only the low 16 bits of the divisor count)"},
      {1, 0xFFFFu, 0x0000FFFFu, 0xFFFFu, "div16 quotient 0x10000"},
      {4, 0, 0, 0, "idiv16 by 0"},
      {4, 0x8000u, 0xFFFFu, 0xFFFFu, "idiv16 INT16_MIN / -1"},
      {4, 0x8000u, 0x0000u, 1, "idiv16 quotient 2^15"},
      {0, 0x0100u, 0, 1, "div8 quotient 256"},
      {0, 0x0005u, 0, 0x100u, "div8 by 0 (only bl counts)"},
      {3, 0xFF80u, 0, 0xFF, "idiv8 -128 / -1"},
      {3, 0x0080u, 0, 1, "idiv8 quotient 128"},
      {3, 0x0000u, 0, 0, "idiv8 by 0"},
  };
  for (const Row& r : rows) {
    const AccCase& row = kDivCases[r.row];
    // Also tests division_faults itself, on which the random sweep relies to keep faulting
    // operands from the processor.
    ASSERT_TRUE(division_faults(row, r.eax, r.edx, r.src)) << r.why;
    // ZF and CF start set, so a model that clears flags before it stops is noticed as well.
    GuestCpuState c = arith_state(0x202u | kArithZf | kArithCf);
    c.eax = r.eax;
    c.edx = r.edx;
    const GuestCpuState before = c;
    // Only the model runs here; the oracle would raise the real fault.
    const std::string message = fatal_message_of([&] { row.model(c, r.src); });
    EXPECT_EQ(message, "trap at 0047abcd: divide error") << row.name << ": " << r.why;
    EXPECT_EQ(c.eax, before.eax) << r.why;
    EXPECT_EQ(c.edx, before.edx) << r.why;
    EXPECT_EQ(guest_flags_image(c), guest_flags_image(before)) << r.why;
  }
}

// Each call passes a different address, so the message proves that the caller's own address is
// reported.
TEST_F(ArithDiv, PlainQuotientsTrapAndMatchCpu) {
  EXPECT_EQ(fatal_message_of([] { x86_sdiv32(1, 0, 0x401000); }), "trap at 00401000: divide error");
  // The remainder would be 0, but idiv produces quotient and remainder together and the quotient
  // 2^31 does not fit, so the remainder helper must trap too.
  EXPECT_EQ(fatal_message_of([] { x86_smod32(INT32_MIN, -1, 0x401004); }), "trap at 00401004: divide error");
  EXPECT_EQ(fatal_message_of([] { x86_sdiv32(INT32_MIN, -1, 0x401008); }), "trap at 00401008: divide error");
  EXPECT_EQ(fatal_message_of([] { x86_udiv32(1, 0, 0x40100C); }), "trap at 0040100c: divide error");
  EXPECT_EQ(fatal_message_of([] { x86_umod32(1, 0, 0x401010); }), "trap at 00401010: divide error");

  ArithRandom rnd;
  int bad = 0;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t a = rnd.next(32), b = rnd.next(32);
    // These are the only pairs that would fault: with a sign-extended or zero high half, every
    // other quotient fits in 32 bits. The second pair is harmless to the unsigned division but is
    // skipped for both.
    if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) continue;
    const CpuOut s = cpu_idiv32(a, x86_sign32(a), b, 0x202);  // cdq; idiv
    const CpuOut u = cpu_div32(a, 0, b, 0x202);               // xor edx, edx; div
    const bool ok = x86_u32(x86_sdiv32(x86_i32(a), x86_i32(b), 0)) == s.value &&
                    x86_u32(x86_smod32(x86_i32(a), x86_i32(b), 0)) == s.extra && x86_udiv32(a, b, 0) == u.value &&
                    x86_umod32(a, b, 0) == u.extra;
    if (!ok && bad++ < 8) ADD_FAILURE() << arith_hex(a) << " / " << arith_hex(b);
  }
}

}  // namespace
