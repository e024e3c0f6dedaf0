// Add, subtract, compare, logic, increment and decrement, bit scans, extensions and the
// conditions, compared with the real instructions of this machine's processor.
#include "host/runtime/arith.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/host/runtime/arith_oracle.h"

namespace {

using AluCpu = CpuOut (*)(uint32_t a, uint32_t b, uint32_t flags);
using AluModel = uint32_t (*)(GuestCpuState& c, uint32_t a, uint32_t b);

// Each row pairs a real instruction with its model. run_alu_case gives both the same operands and
// incoming flags, then passes both results to arith_check.
struct AluCase {
  const char* name;
  // Width in bits: 8, 16 or 32. It picks the operand set and the mask put on both results before
  // they are compared.
  int bits;
  AluCpu cpu;
  AluModel model;
};

// Token pasting builds the whole row: add and 8 give the name "add8", the processor side cpu_add8
// and the model x86_add8. The lambda captures nothing, so it converts to a plain AluModel pointer,
// and its uint32_t return type lets all widths share that type.
#define ALU_BINARY(op, w)                                                                                              \
  AluCase {                                                                                                            \
#op #w, w, cpu_##op##w, [](GuestCpuState & c, uint32_t a, uint32_t b) -> uint32_t { return x86_##op##w(c, a, b); } \
  }
// These operations yield flags but no value, so the lambda returns a itself. The value check then
// expects the processor side to hand back a as well.
#define ALU_FLAGS_ONLY(op, w)                                                                        \
  AluCase {                                                                                          \
#op #w, w, cpu_##op##w, [](GuestCpuState& c, uint32_t a, uint32_t b) -> uint32_t {                 \
      x86_##op##w(c, a, b);                                                                            \
      return a;                                                                                        \
    } \
  }
// The second operand is there only to fit the shared signatures; the model lambda leaves it
// unnamed and drops it.
#define ALU_UNARY(op, w)                                                                                          \
  AluCase {                                                                                                       \
#op #w, w, cpu_##op##w, [](GuestCpuState & c, uint32_t a, uint32_t) -> uint32_t { return x86_##op##w(c, a); } \
  }

// adc and sbb also take CF as an input, so for them the incoming flags image changes the value and
// not only the flags.
const AluCase kBinaryCases[] = {
    ALU_BINARY(add, 8),      ALU_BINARY(add, 16),      ALU_BINARY(add, 32),      ALU_BINARY(adc, 8),
    ALU_BINARY(adc, 16),     ALU_BINARY(adc, 32),      ALU_BINARY(sub, 8),       ALU_BINARY(sub, 16),
    ALU_BINARY(sub, 32),     ALU_BINARY(sbb, 8),       ALU_BINARY(sbb, 16),      ALU_BINARY(sbb, 32),
    ALU_BINARY(and, 8),      ALU_BINARY(and, 16),      ALU_BINARY(and, 32),      ALU_BINARY(or, 8),
    ALU_BINARY(or, 16),      ALU_BINARY(or, 32),       ALU_BINARY(xor, 8),       ALU_BINARY(xor, 16),
    ALU_BINARY(xor, 32),     ALU_FLAGS_ONLY(cmp, 8),   ALU_FLAGS_ONLY(cmp, 16),  ALU_FLAGS_ONLY(cmp, 32),
    ALU_FLAGS_ONLY(test, 8), ALU_FLAGS_ONLY(test, 16), ALU_FLAGS_ONLY(test, 32),
};

// inc and dec must carry the incoming CF through, which shows only when they run with CF both set
// and clear on entry.
const AluCase kUnaryCases[] = {
    ALU_UNARY(neg, 8),  ALU_UNARY(neg, 16), ALU_UNARY(neg, 32), ALU_UNARY(inc, 8),  ALU_UNARY(inc, 16),
    ALU_UNARY(inc, 32), ALU_UNARY(dec, 8),  ALU_UNARY(dec, 16), ALU_UNARY(dec, 32),
};

// Shifting a 32-bit 1 by 32 is undefined in C++, so the full width is a case of its own. 8 gives
// 0xFF and 16 gives 0xFFFF.
uint32_t arith_width_mask(int bits) { return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// Operand pairs: every pair at 8 bits; the edge values crossed with each other plus random pairs
// at 16 and 32 bits.
std::vector<std::pair<uint32_t, uint32_t>> operand_pairs(int bits, ArithRandom& rnd) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  if (bits == 8) {
    // 256 * 256 = 65536 pairs cover the width completely, so nothing is drawn from rnd on this
    // path.
    for (uint32_t a = 0; a < 256; ++a)
      for (uint32_t b = 0; b < 256; ++b) pairs.emplace_back(a, b);
    return pairs;
  }
  const std::vector<uint32_t> edges = arith_edge_values(bits);
  // Each pair of edges occurs in both orders, which matters for sub, sbb and cmp.
  for (uint32_t a : edges)
    for (uint32_t b : edges) pairs.emplace_back(a, b);
  // C++ doesn't fix which of the two next calls runs first, so a and b may trade places between
  // compilers even with the same random sequence.
  for (int i = 0; i < 20000; ++i) pairs.emplace_back(rnd.next(bits), rnd.next(bits));
  return pairs;
}

// Operands of one-operand forms: every value at 8 and 16 bits, edges and random ones at 32.
std::vector<uint32_t> operand_values(int bits, ArithRandom& rnd) {
  std::vector<uint32_t> values;
  if (bits < 32) {
    // The bound is inclusive: 0..0xFF or 0..0xFFFF. With a 32-bit mask this condition could never
    // become false, so that width has to take the sampled path below.
    for (uint32_t a = 0; a <= arith_width_mask(bits); ++a) values.push_back(a);
    return values;
  }
  values = arith_edge_values(32);
  for (int i = 0; i < 40000; ++i) values.push_back(rnd.next(32));
  return values;
}

void run_alu_case(const AluCase& row, uint32_t a, uint32_t b, uint32_t flags_in, ArithReport& rep) {
  const CpuOut want = row.cpu(a, b, flags_in);
  // The model starts from a new state built from the same image the processor got, so no flag from
  // an earlier operand can leak in.
  GuestCpuState c = arith_state(flags_in);
  const uint32_t got = row.model(c, a, b) & arith_width_mask(row.bits);
  char operands[48];
  std::snprintf(operands, sizeof operands, "a=%08x b=%08x", a, b);
  // The value is always compared here, and so is every flag in kArithFlagMask; unlike the shifts,
  // no flag is left out as undefined.
  arith_check(rep, operands, flags_in, got, want.value & arith_width_mask(row.bits), true, guest_flags_image(c), want.flags,
              kArithFlagMask);
}

TEST(ArithAlu, BinaryOperationsMatchCpu) {
  // One generator serves the whole table, so a row's random operands depend on the rows before it.
  // Adding or moving a row changes the draws of those after it.
  ArithRandom rnd;
  for (const AluCase& row : kBinaryCases) {
    ArithReport rep(row.name);
    // The flag images are requested anew for every pair, while the list of pairs is built once per
    // row.
    for (const auto& [a, b] : operand_pairs(row.bits, rnd))
      for (uint32_t f : arith_flag_images(rnd)) run_alu_case(row, a, b, f, rep);
  }
}

TEST(ArithAlu, UnaryOperationsMatchCpu) {
  ArithRandom rnd;
  for (const AluCase& row : kUnaryCases) {
    ArithReport rep(row.name);
    for (uint32_t a : operand_values(row.bits, rnd))
      for (uint32_t f : arith_flag_images(rnd)) run_alu_case(row, a, 0, f, rep);
  }
}

// The cases a translation leans on most, spelled out.
TEST(ArithAlu, CarryChainsAndKeptCarry) {
  // This one state runs through the whole test, so the order of the calls matters: each adc or sbb
  // needs the CF left by the call just before it.
  GuestCpuState c{};
  // 64-bit addition 0x00000001FFFFFFFF + 1 as add/adc.
  uint32_t lo = x86_add32(c, 0xFFFFFFFFu, 1);
  // The low half wraps to 0 and leaves CF set, so the high half is 1 + 0 + 1 = 2. That sum doesn't
  // carry, which clears CF again.
  uint32_t hi = x86_adc32(c, 1, 0);
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 2u);
  EXPECT_EQ(c.cf, 0u);
  // 64-bit subtraction 0x100000000 - 1 as sub/sbb.
  lo = x86_sub32(c, 0, 1);
  EXPECT_EQ(c.cf, 1u);
  // The borrow makes the high half 1 - 0 - 1 = 0. ZF describes this last result alone: it is set
  // although the low half is 0xFFFFFFFF.
  hi = x86_sbb32(c, 1, 0);
  EXPECT_EQ(lo, 0xFFFFFFFFu);
  EXPECT_EQ(hi, 0u);
  EXPECT_EQ(c.zf, 1u);
  // inc and dec keep CF.
  c.cf = 1;
  // An add of 1 would also wrap to 0 here and set CF by itself, so the dec below repeats the check
  // with CF clear.
  EXPECT_EQ(x86_inc32(c, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(c.cf, 1u);
  EXPECT_EQ(c.zf, 1u);
  c.cf = 0;
  // As signed bytes this is -128 - 1, which doesn't fit and comes out as 127, hence OF.
  EXPECT_EQ(x86_dec8(c, 0x80), 0x7F);
  EXPECT_EQ(c.cf, 0u);
  EXPECT_EQ(c.of, 1u);
  // neg sets CF unless the operand is 0; neg of the most negative value overflows.
  x86_neg32(c, 0);
  EXPECT_EQ(c.cf, 0u);
  EXPECT_EQ(x86_neg32(c, 0x80000000u), 0x80000000u);
  EXPECT_EQ(c.cf, 1u);
  EXPECT_EQ(c.of, 1u);
}

TEST(ArithAlu, OtherFieldsUntouched) {
  GuestCpuState c{};
  // The values are non-zero so that a state that was cleared or rebuilt by an operation shows up
  // as well as a stray write. The three calls below cover one operation at each width.
  c.eax = 0x11111111u;
  c.df = 1;
  c.fpu_top = 5;
  x86_add32(c, 1, 2);
  x86_sbb16(c, 1, 2);
  x86_xor8(c, 1, 2);
  EXPECT_EQ(c.eax, 0x11111111u);
  EXPECT_EQ(c.df, 1u);
  EXPECT_EQ(c.fpu_top, 5u);
}

// ---------------------------------------------------------------------------------------------
// Conditions.

using SetccCpu = bool (*)(uint32_t flags);
using CondModel = bool (*)(const GuestCpuState& c);

// Each condition is checked by two routes against the setcc instruction: its own function and
// x86_cc with the condition's code.
struct CondCase {
  const char* name;
  X86Cond cond;
  SetccCpu cpu;
  CondModel model;
};

// cc names the setcc wrapper and the model function, so ne gives cpu_setne and x86_cc_ne. The
// enumerator is passed apart because the preprocessor can't turn cc into upper case.
#define COND_ROW(cc, k) \
  CondCase { #cc, k, cpu_set##cc, x86_cc_##cc }

const CondCase kCondCases[] = {
    COND_ROW(o, kX86O), COND_ROW(no, kX86NO), COND_ROW(b, kX86B),   COND_ROW(ae, kX86AE),
    COND_ROW(e, kX86E), COND_ROW(ne, kX86NE), COND_ROW(be, kX86BE), COND_ROW(a, kX86A),
    COND_ROW(s, kX86S), COND_ROW(ns, kX86NS), COND_ROW(p, kX86P),   COND_ROW(np, kX86NP),
    COND_ROW(l, kX86L), COND_ROW(ge, kX86GE), COND_ROW(le, kX86LE), COND_ROW(g, kX86G),
};

TEST(ArithCond, EveryConditionOnEveryFlagCombinationMatchesSetcc) {
  // These are the flags the sixteen conditions depend on, so 2^5 = 32 combinations are all there
  // is to test.
  const uint32_t bits[5] = {kArithCf, kArithPf, kArithZf, kArithSf, kArithOf};
  for (const CondCase& row : kCondCases) {
    for (uint32_t combo = 0; combo < 32; ++combo) {
      // Bits 1 and 9 lie outside the x86 positions of the five flags, so combo 0 starts with all
      // five clear.
      uint32_t image = 0x202u;
      // Bit i of combo switches on bits[i]: combo 5 is binary 00101 and sets CF and ZF.
      for (int i = 0; i < 5; ++i)
        if (combo >> i & 1) image |= bits[i];
      const GuestCpuState c = arith_state(image);
      const bool want = row.cpu(image);
      EXPECT_EQ(row.model(c), want) << row.name << " flags " << arith_hex(image);
      EXPECT_EQ(x86_cc(c, row.cond), want) << "x86_cc " << row.name << " flags " << arith_hex(image);
    }
  }
}

TEST(ArithCond, ComparisonsSelectTheExpectedBranches) {
  struct Row {
    uint32_t a, b;
    bool below, less, equal;
  };
  // In the last row the difference is 0xFFFFFFFF with both SF and OF set. Signed "less" means SF
  // differs from OF, so it is false there; a test of SF alone would get it wrong.
  const Row rows[] = {
      {1, 2, true, true, false},
      {2, 1, false, false, false},
      {5, 5, false, false, true},
      {0xFFFFFFFFu, 1, false, true, false},  // -1 < 1 signed, above unsigned
      {0x7FFFFFFFu, 0x80000000u, true, false, false},
  };
  for (const Row& r : rows) {
    GuestCpuState c{};
    x86_cmp32(c, r.a, r.b);
    EXPECT_EQ(x86_cc_b(c), r.below) << arith_hex(r.a) << " " << arith_hex(r.b);
    EXPECT_EQ(x86_cc_l(c), r.less) << arith_hex(r.a) << " " << arith_hex(r.b);
    EXPECT_EQ(x86_cc_e(c), r.equal) << arith_hex(r.a) << " " << arith_hex(r.b);
    // The other six conditions follow from the three stored answers. For 5 and 5, a and g are
    // false while ae, ge, be and le are true.
    EXPECT_EQ(x86_cc_a(c), !r.below && !r.equal);
    EXPECT_EQ(x86_cc_g(c), !r.less && !r.equal);
    EXPECT_EQ(x86_cc_ae(c), !r.below);
    EXPECT_EQ(x86_cc_ge(c), !r.less);
    EXPECT_EQ(x86_cc_be(c), r.below || r.equal);
    EXPECT_EQ(x86_cc_le(c), r.less || r.equal);
  }
}

// ---------------------------------------------------------------------------------------------
// Bit scans, byte swap, extensions.

struct ScanCase {
  const char* name;
  int bits;
  // The shared signature's a and b carry the destination and the source here.
  AluCpu cpu;
  AluModel model;  // (dest, src)
  AluModel plain;  // nullptr for the 16-bit forms
};

// A lambda converts to AluModel only if it returns exactly uint32_t, so the 16-bit rows spell the
// type out. The plain lambdas ignore their state and call the overload without one.
const ScanCase kScanCases[] = {
    {"bsf32", 32, cpu_bsf32, [](GuestCpuState& c, uint32_t d, uint32_t s) { return x86_bsf32(c, d, s); },
     [](GuestCpuState&, uint32_t d, uint32_t s) { return x86_bsf32(d, s); }},
    {"bsr32", 32, cpu_bsr32, [](GuestCpuState& c, uint32_t d, uint32_t s) { return x86_bsr32(c, d, s); },
     [](GuestCpuState&, uint32_t d, uint32_t s) { return x86_bsr32(d, s); }},
    {"bsf16", 16, cpu_bsf16, [](GuestCpuState& c, uint32_t d, uint32_t s) -> uint32_t { return x86_bsf16(c, d, s); },
     nullptr},
    {"bsr16", 16, cpu_bsr16, [](GuestCpuState& c, uint32_t d, uint32_t s) -> uint32_t { return x86_bsr16(c, d, s); },
     nullptr},
};

// With all_flags false only what the manual defines is compared; with true, the remaining flags
// and the value for a zero source are compared too.
void run_scans(bool all_flags) {
  ArithRandom rnd;
  for (const ScanCase& row : kScanCases) {
    ArithReport rep(row.name);
    std::vector<uint32_t> sources = arith_edge_values(row.bits);
    for (int i = 0; i < 20000; ++i) sources.push_back(rnd.next(row.bits));
    for (uint32_t s : sources) {
      // Both sides get the same random destination, so a destination kept on a zero source can be
      // told from one set to some fixed value.
      const uint32_t dest = rnd.next(row.bits);
      for (uint32_t f : arith_flag_images(rnd)) {
        const CpuOut want = row.cpu(dest, s, f);
        GuestCpuState c = arith_state(f);
        const uint32_t got = row.model(c, dest, s) & arith_width_mask(row.bits);
        char operands[48];
        std::snprintf(operands, sizeof operands, "dest=%08x src=%08x", dest, s);
        // Defined: ZF, and the destination for a non-zero source.
        const uint32_t compared = all_flags ? kArithFlagMask : kArithZf;
        arith_check(rep, operands, f, got, want.value & arith_width_mask(row.bits), all_flags || s != 0, guest_flags_image(c),
                    want.flags, compared);
        // The plain form has no flags to offer, so the zero flag mask leaves only the value to
        // compare.
        if (row.plain) {
          GuestCpuState unused{};
          arith_check(rep, std::string("plain ") + operands, f, row.plain(unused, dest, s), want.value,
                      all_flags || s != 0, 0, 0, 0);
        }
      }
    }
  }
}

TEST(ArithBits, BitScansMatchCpu) { run_scans(false); }

// The undefined flags of the bit scans differ between generations of one vendor's processors
// (some clear CF, OF and SF and set PF from the index, others leave them as they were): the model
// follows the first kind, and only such a processor can check it. Two probes tell the kind.
bool scans_set_modelled_flags() {
  // Source 0 takes the nothing-found path with ZF set; source 1 finds index 0 with ZF clear.
  for (const uint32_t src : {0u, 1u}) {
    // Every compared flag is set on entry, so a processor that leaves them alone differs visibly
    // from one that clears CF, OF and SF.
    const uint32_t flags_in = 0x202u | kArithFlagMask;
    GuestCpuState c = arith_state(flags_in);
    x86_bsf32(c, 0x1234u, src);
    if ((cpu_bsf32(0x1234u, src, flags_in).flags & kArithFlagMask) != (guest_flags_image(c) & kArithFlagMask))
      return false;
  }
  return true;
}

TEST(ArithBits, BitScanUndefinedFlagsAndZeroSourceMatchThisCpu) {
  ARITH_SKIP_UNLESS_MODELLED_CPU();
  // GTEST_SKIP returns from the test, so this probe has to come before run_scans.
  if (!scans_set_modelled_flags())
    GTEST_SKIP() << "this processor's bit scans leave their undefined flags otherwise than the modelled one's";
  run_scans(true);
}

TEST(ArithBits, ZeroSourceKeepsDestination) {
  GuestCpuState c{};
  EXPECT_EQ(x86_bsf32(c, 0x1234u, 0), 0x1234u);
  EXPECT_EQ(c.zf, 1u);
  // Bits 31 and 0 are both set and bsr takes the higher one; bsf would give 0.
  EXPECT_EQ(x86_bsr32(c, 0x1234u, 0x80000001u), 31u);
  EXPECT_EQ(c.zf, 0u);
  EXPECT_EQ(x86_bsf32(7u, 0x80000000u), 31u);
  // Index 0 is a real result for source 1, so the destination 7 must be replaced and not kept.
  EXPECT_EQ(x86_bsr32(7u, 1u), 0u);
}

inline uint32_t cpu_movsx8(uint32_t v) {
  uint32_t r;
  uint8_t b = static_cast<uint8_t>(v);
  // Only the low byte goes in, sign-extended from bit 7: 0x180 is cut to 0x80 and gives
  // 0xFFFFFF80.
  asm("movsbl %[b], %[r]" : [r] "=r"(r) : [b] "r"(b));
  return r;
}
inline uint32_t cpu_movsx16(uint32_t v) {
  uint32_t r;
  uint16_t w = static_cast<uint16_t>(v);
  // Bit 15 is the sign here: 0x8000 gives 0xFFFF8000.
  asm("movswl %[w], %[r]" : [r] "=r"(r) : [w] "r"(w));
  return r;
}
inline uint32_t cpu_movzx8(uint32_t v) {
  uint32_t r;
  uint8_t b = static_cast<uint8_t>(v);
  // The upper 24 bits become zero whatever bit 7 holds: 0x180 gives 0x80.
  asm("movzbl %[b], %[r]" : [r] "=r"(r) : [b] "r"(b));
  return r;
}
inline uint32_t cpu_movzx16(uint32_t v) {
  uint32_t r;
  uint16_t w = static_cast<uint16_t>(v);
  asm("movzwl %[w], %[r]" : [r] "=r"(r) : [w] "r"(w));
  return r;
}

// cdq, cwde, cwd and cbw on eax/edx: {eax, edx} after the instruction.
#define ARITH_ORACLE_CONVERT(fname, insn)                                  \
  inline std::pair<uint32_t, uint32_t> fname(uint32_t eax, uint32_t edx) { \
    asm(insn : "+a"(eax), "+d"(edx));                                      \
    return {eax, edx};                                                     \
  }
// The strings are the AT&T names of the instructions in each function's name. They work on fixed
// registers, so the operands are tied to eax and edx for both input and output.
ARITH_ORACLE_CONVERT(cpu_cdq, "cltd")
ARITH_ORACLE_CONVERT(cpu_cwde, "cwtl")
ARITH_ORACLE_CONVERT(cpu_cwd, "cwtd")
ARITH_ORACLE_CONVERT(cpu_cbw, "cbtw")

TEST(ArithBits, ExtensionsAndByteSwapMatchCpu) {
  ArithRandom rnd;
  std::vector<uint32_t> values = arith_edge_values(32);
  for (int i = 0; i < 20000; ++i) values.push_back(rnd.next(32));
  int bad = 0;
  for (uint32_t v : values) {
    // A random edx shows whether cwde and cbw leave it alone and whether cwd keeps its upper half.
    const uint32_t edx = rnd.next(32);
    // x86_sign32 is held against the edx half of cdq: 0xFFFFFFFF for a negative value, 0
    // otherwise.
    bool ok = x86_sx8(v) == cpu_movsx8(v) && x86_sx16(v) == cpu_movsx16(v) && x86_zx8(v) == cpu_movzx8(v) &&
              x86_zx16(v) == cpu_movzx16(v) && x86_bswap32(v) == cpu_bswap32(v, 0, 0x202).value &&
              x86_sign32(v) == cpu_cdq(v, edx).second && x86_wrap16(v) == cpu_movzx16(v) &&
              x86_u32(x86_wrap16s(v)) == cpu_movsx16(v) &&
              x86_i32(x86_u32(static_cast<int32_t>(v))) == static_cast<int32_t>(v);
    const std::pair<uint32_t, uint32_t> convert[4] = {cpu_cdq(v, edx), cpu_cwde(v, edx), cpu_cwd(v, edx),
                                                      cpu_cbw(v, edx)};
    // The order must match convert above, since index k pairs a model with its processor result.
    void (*model[4])(GuestCpuState&) = {x86_cdq, x86_cwde, x86_cwd, x86_cbw};
    for (int k = 0; k < 4; ++k) {
      // Each conversion starts again from v and edx, so none works on the output of the one
      // before.
      GuestCpuState c{};
      c.eax = v;
      c.edx = edx;
      model[k](c);
      ok = ok && c.eax == convert[k].first && c.edx == convert[k].second;
    }
    // bad counts up only on a mismatch, so at most eight values are printed; by then the test has
    // already failed.
    if (!ok && bad++ < 8) ADD_FAILURE() << "value " << arith_hex(v) << " edx " << arith_hex(edx);
  }
}

}  // namespace
