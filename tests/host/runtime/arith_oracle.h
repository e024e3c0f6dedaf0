#pragma once
// The real instructions of this machine's processor as the oracle for host/runtime/arith.h.
//
// Each oracle loads a flags image (popfq), runs one instruction on register operands and reads
// the flags back (pushfq). The stack pointer is first moved below the 128-byte red zone of the
// System V ABI so that the pushes cannot overwrite the compiler's locals; operands are registers
// only, so the moved stack pointer changes no operand address. The same text builds for Linux
// and for mingw-w64.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/runtime/cpu_state.h"

// The flags compared: CF, PF, ZF, SF, OF (AF is not kept).
constexpr uint32_t kArithFlagMask = 0x8C5u;
constexpr uint32_t kArithCf = 0x001u, kArithPf = 0x004u, kArithZf = 0x040u, kArithSf = 0x080u, kArithOf = 0x800u;

struct CpuOut {
  uint32_t value;  // the destination (zero-extended), or eax for the one-operand mul/div forms
  uint32_t extra;  // edx for the one-operand mul/div forms
  uint32_t flags;  // the flags image after the instruction
};

#define ARITH_ASM_ENTER "lea -128(%%rsp), %%rsp\n\tpushq %[f]\n\tpopfq\n\t"
#define ARITH_ASM_LEAVE "\n\tpushfq\n\tpopq %[f]\n\tlea 128(%%rsp), %%rsp"

// dest = dest op src
#define ARITH_ORACLE_BINARY(fname, insn, T)                                                                          \
  inline CpuOut fname(uint32_t a, uint32_t b, uint32_t flags) {                                                      \
    T r = static_cast<T>(a);                                                                                         \
    T s = static_cast<T>(b);                                                                                         \
    uint64_t f = flags;                                                                                              \
    asm volatile(ARITH_ASM_ENTER insn " %[s], %[r]" ARITH_ASM_LEAVE : [r] "+r"(r), [f] "+r"(f) : [s] "r"(s) : "cc"); \
    return {r, 0, static_cast<uint32_t>(f)};                                                                         \
  }

// dest = op dest
#define ARITH_ORACLE_UNARY(fname, insn, T)                                                          \
  inline CpuOut fname(uint32_t a, uint32_t, uint32_t flags) {                                       \
    T r = static_cast<T>(a);                                                                        \
    uint64_t f = flags;                                                                             \
    asm volatile(ARITH_ASM_ENTER insn " %[r]" ARITH_ASM_LEAVE : [r] "+r"(r), [f] "+r"(f) : : "cc"); \
    return {r, 0, static_cast<uint32_t>(f)};                                                        \
  }

// dest = dest op cl
#define ARITH_ORACLE_SHIFT(fname, insn, T)                                                                       \
  inline CpuOut fname(uint32_t a, uint32_t count, uint32_t flags) {                                              \
    T r = static_cast<T>(a);                                                                                     \
    uint8_t n = static_cast<uint8_t>(count);                                                                     \
    uint64_t f = flags;                                                                                          \
    asm volatile(ARITH_ASM_ENTER insn " %%cl, %[r]" ARITH_ASM_LEAVE : [r] "+r"(r), [f] "+r"(f) : "c"(n) : "cc"); \
    return {r, 0, static_cast<uint32_t>(f)};                                                                     \
  }

// dest = shld/shrd(dest, src, cl)
#define ARITH_ORACLE_DOUBLE_SHIFT(fname, insn, T)                               \
  inline CpuOut fname(uint32_t a, uint32_t b, uint32_t count, uint32_t flags) { \
    T r = static_cast<T>(a);                                                    \
    T s = static_cast<T>(b);                                                    \
    uint8_t n = static_cast<uint8_t>(count);                                    \
    uint64_t f = flags;                                                         \
    asm volatile(ARITH_ASM_ENTER insn " %%cl, %[s], %[r]" ARITH_ASM_LEAVE       \
                 : [r] "+r"(r), [f] "+r"(f)                                     \
                 : [s] "r"(s), "c"(n)                                           \
                 : "cc");                                                       \
    return {r, 0, static_cast<uint32_t>(f)};                                    \
  }

// One-operand forms on eax and edx (mul, imul, div, idiv).
#define ARITH_ORACLE_ACC(fname, insn, T)                                          \
  inline CpuOut fname(uint32_t eax, uint32_t edx, uint32_t src, uint32_t flags) { \
    T s = static_cast<T>(src);                                                    \
    uint64_t f = flags;                                                           \
    asm volatile(ARITH_ASM_ENTER insn " %[s]" ARITH_ASM_LEAVE                     \
                 : "+a"(eax), "+d"(edx), [f] "+r"(f)                              \
                 : [s] "r"(s)                                                     \
                 : "cc");                                                         \
    return {eax, edx, static_cast<uint32_t>(f)};                                  \
  }

// A setcc of every condition, in the encoding order.
#define ARITH_ORACLE_SETCC(fname, insn)                                                             \
  inline bool fname(uint32_t flags) {                                                               \
    uint8_t r = 0;                                                                                  \
    uint64_t f = flags;                                                                             \
    asm volatile(ARITH_ASM_ENTER insn " %[r]" ARITH_ASM_LEAVE : [r] "+r"(r), [f] "+r"(f) : : "cc"); \
    return r != 0;                                                                                  \
  }

ARITH_ORACLE_BINARY(cpu_add32, "add", uint32_t)
ARITH_ORACLE_BINARY(cpu_add16, "add", uint16_t)
ARITH_ORACLE_BINARY(cpu_add8, "add", uint8_t)
ARITH_ORACLE_BINARY(cpu_adc32, "adc", uint32_t)
ARITH_ORACLE_BINARY(cpu_adc16, "adc", uint16_t)
ARITH_ORACLE_BINARY(cpu_adc8, "adc", uint8_t)
ARITH_ORACLE_BINARY(cpu_sub32, "sub", uint32_t)
ARITH_ORACLE_BINARY(cpu_sub16, "sub", uint16_t)
ARITH_ORACLE_BINARY(cpu_sub8, "sub", uint8_t)
ARITH_ORACLE_BINARY(cpu_sbb32, "sbb", uint32_t)
ARITH_ORACLE_BINARY(cpu_sbb16, "sbb", uint16_t)
ARITH_ORACLE_BINARY(cpu_sbb8, "sbb", uint8_t)
ARITH_ORACLE_BINARY(cpu_cmp32, "cmp", uint32_t)
ARITH_ORACLE_BINARY(cpu_cmp16, "cmp", uint16_t)
ARITH_ORACLE_BINARY(cpu_cmp8, "cmp", uint8_t)
ARITH_ORACLE_BINARY(cpu_and32, "and", uint32_t)
ARITH_ORACLE_BINARY(cpu_and16, "and", uint16_t)
ARITH_ORACLE_BINARY(cpu_and8, "and", uint8_t)
ARITH_ORACLE_BINARY(cpu_or32, "or", uint32_t)
ARITH_ORACLE_BINARY(cpu_or16, "or", uint16_t)
ARITH_ORACLE_BINARY(cpu_or8, "or", uint8_t)
ARITH_ORACLE_BINARY(cpu_xor32, "xor", uint32_t)
ARITH_ORACLE_BINARY(cpu_xor16, "xor", uint16_t)
ARITH_ORACLE_BINARY(cpu_xor8, "xor", uint8_t)
ARITH_ORACLE_BINARY(cpu_test32, "test", uint32_t)
ARITH_ORACLE_BINARY(cpu_test16, "test", uint16_t)
ARITH_ORACLE_BINARY(cpu_test8, "test", uint8_t)
ARITH_ORACLE_BINARY(cpu_imul32_trunc, "imul", uint32_t)
ARITH_ORACLE_BINARY(cpu_imul16_trunc, "imul", uint16_t)
ARITH_ORACLE_BINARY(cpu_bsf32, "bsf", uint32_t)
ARITH_ORACLE_BINARY(cpu_bsr32, "bsr", uint32_t)
ARITH_ORACLE_BINARY(cpu_bsf16, "bsf", uint16_t)
ARITH_ORACLE_BINARY(cpu_bsr16, "bsr", uint16_t)

ARITH_ORACLE_UNARY(cpu_neg32, "neg", uint32_t)
ARITH_ORACLE_UNARY(cpu_neg16, "neg", uint16_t)
ARITH_ORACLE_UNARY(cpu_neg8, "neg", uint8_t)
ARITH_ORACLE_UNARY(cpu_inc32, "inc", uint32_t)
ARITH_ORACLE_UNARY(cpu_inc16, "inc", uint16_t)
ARITH_ORACLE_UNARY(cpu_inc8, "inc", uint8_t)
ARITH_ORACLE_UNARY(cpu_dec32, "dec", uint32_t)
ARITH_ORACLE_UNARY(cpu_dec16, "dec", uint16_t)
ARITH_ORACLE_UNARY(cpu_dec8, "dec", uint8_t)
ARITH_ORACLE_UNARY(cpu_bswap32, "bswap", uint32_t)

ARITH_ORACLE_SHIFT(cpu_shl32, "shl", uint32_t)
ARITH_ORACLE_SHIFT(cpu_shl16, "shl", uint16_t)
ARITH_ORACLE_SHIFT(cpu_shl8, "shl", uint8_t)
ARITH_ORACLE_SHIFT(cpu_shr32, "shr", uint32_t)
ARITH_ORACLE_SHIFT(cpu_shr16, "shr", uint16_t)
ARITH_ORACLE_SHIFT(cpu_shr8, "shr", uint8_t)
ARITH_ORACLE_SHIFT(cpu_sar32, "sar", uint32_t)
ARITH_ORACLE_SHIFT(cpu_sar16, "sar", uint16_t)
ARITH_ORACLE_SHIFT(cpu_sar8, "sar", uint8_t)
ARITH_ORACLE_SHIFT(cpu_rol32, "rol", uint32_t)
ARITH_ORACLE_SHIFT(cpu_rol16, "rol", uint16_t)
ARITH_ORACLE_SHIFT(cpu_rol8, "rol", uint8_t)
ARITH_ORACLE_SHIFT(cpu_ror32, "ror", uint32_t)
ARITH_ORACLE_SHIFT(cpu_ror16, "ror", uint16_t)
ARITH_ORACLE_SHIFT(cpu_ror8, "ror", uint8_t)
ARITH_ORACLE_SHIFT(cpu_rcl32, "rcl", uint32_t)
ARITH_ORACLE_SHIFT(cpu_rcl16, "rcl", uint16_t)
ARITH_ORACLE_SHIFT(cpu_rcl8, "rcl", uint8_t)
ARITH_ORACLE_SHIFT(cpu_rcr32, "rcr", uint32_t)
ARITH_ORACLE_SHIFT(cpu_rcr16, "rcr", uint16_t)
ARITH_ORACLE_SHIFT(cpu_rcr8, "rcr", uint8_t)

ARITH_ORACLE_DOUBLE_SHIFT(cpu_shld32, "shld", uint32_t)
ARITH_ORACLE_DOUBLE_SHIFT(cpu_shld16, "shld", uint16_t)
ARITH_ORACLE_DOUBLE_SHIFT(cpu_shrd32, "shrd", uint32_t)
ARITH_ORACLE_DOUBLE_SHIFT(cpu_shrd16, "shrd", uint16_t)

ARITH_ORACLE_ACC(cpu_mul32, "mull", uint32_t)
ARITH_ORACLE_ACC(cpu_mul16, "mulw", uint16_t)
ARITH_ORACLE_ACC(cpu_mul8, "mulb", uint8_t)
ARITH_ORACLE_ACC(cpu_imul32, "imull", uint32_t)
ARITH_ORACLE_ACC(cpu_imul16, "imulw", uint16_t)
ARITH_ORACLE_ACC(cpu_imul8, "imulb", uint8_t)
ARITH_ORACLE_ACC(cpu_div32, "divl", uint32_t)
ARITH_ORACLE_ACC(cpu_div16, "divw", uint16_t)
ARITH_ORACLE_ACC(cpu_div8, "divb", uint8_t)
ARITH_ORACLE_ACC(cpu_idiv32, "idivl", uint32_t)
ARITH_ORACLE_ACC(cpu_idiv16, "idivw", uint16_t)
ARITH_ORACLE_ACC(cpu_idiv8, "idivb", uint8_t)

ARITH_ORACLE_SETCC(cpu_seto, "seto")
ARITH_ORACLE_SETCC(cpu_setno, "setno")
ARITH_ORACLE_SETCC(cpu_setb, "setb")
ARITH_ORACLE_SETCC(cpu_setae, "setae")
ARITH_ORACLE_SETCC(cpu_sete, "sete")
ARITH_ORACLE_SETCC(cpu_setne, "setne")
ARITH_ORACLE_SETCC(cpu_setbe, "setbe")
ARITH_ORACLE_SETCC(cpu_seta, "seta")
ARITH_ORACLE_SETCC(cpu_sets, "sets")
ARITH_ORACLE_SETCC(cpu_setns, "setns")
ARITH_ORACLE_SETCC(cpu_setp, "setp")
ARITH_ORACLE_SETCC(cpu_setnp, "setnp")
ARITH_ORACLE_SETCC(cpu_setl, "setl")
ARITH_ORACLE_SETCC(cpu_setge, "setge")
ARITH_ORACLE_SETCC(cpu_setle, "setle")
ARITH_ORACLE_SETCC(cpu_setg, "setg")

// The vendor string of this processor (cpuid leaf 0), e.g. "AuthenticAMD".
inline std::string arith_cpu_vendor() {
  uint32_t a = 0, b = 0, c = 0, d = 0;
  asm volatile("cpuid" : "+a"(a), "=b"(b), "=c"(c), "=d"(d));
  char text[13];
  for (int i = 0; i < 4; ++i) {
    text[i] = static_cast<char>(b >> (8 * i));
    text[4 + i] = static_cast<char>(d >> (8 * i));
    text[8 + i] = static_cast<char>(c >> (8 * i));
  }
  text[12] = 0;
  return text;
}

// A register record with every general register and the flags from a flags image.
inline GuestCpuState arith_state(uint32_t flags) {
  GuestCpuState c{};
  guest_flags_restore(c, flags);
  return c;
}

// Operands worth trying at each width: zero, one, the sign boundaries, all ones, alternating bits.
inline std::vector<uint32_t> arith_edge_values(int bits) {
  const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
  const uint32_t msb = 1u << (bits - 1);
  std::vector<uint32_t> v = {0,
                             1,
                             2,
                             3,
                             msb - 1,
                             msb,
                             msb + 1,
                             mask,
                             mask - 1,
                             0x55555555u & mask,
                             0xAAAAAAAAu & mask,
                             0x7Fu,
                             0x80u,
                             0xFFu,
                             0x100u & mask,
                             0x7FFFu & mask,
                             0x8000u & mask,
                             0xFFFFu & mask,
                             0x10000u & mask,
                             msb >> 1,
                             (msb >> 1) - 1,
                             0x12345678u & mask};
  return v;
}

// Random operands from a fixed seed, biased toward the values near the edges.
struct ArithRandom {
  std::mt19937 gen{20240601u};
  uint32_t next(int bits) {
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    const uint32_t kind = gen() % 8;
    const uint32_t raw = gen();
    if (kind < 4) return raw & mask;  // uniform
    const uint32_t small = raw % 17;
    const uint32_t msb = 1u << (bits - 1);
    if (kind == 4) return small & mask;                            // near zero
    if (kind == 5) return (0u - small) & mask;                     // near all ones
    if (kind == 6) return (msb + small - 8u) & mask;               // near the sign boundary
    return (raw & mask) >> (gen() % static_cast<uint32_t>(bits));  // varied magnitudes
  }
  uint32_t flags() {
    // Any combination of the five kept flags on the base image (bit 1 and IF).
    const uint32_t r = gen();
    return 0x202u | (r & kArithFlagMask);
  }
};

// Flag images tried with every operand: all clear, all set, and one random mix.
inline std::vector<uint32_t> arith_flag_images(ArithRandom& rnd) {
  return {0x202u, 0x202u | kArithFlagMask, rnd.flags()};
}

inline std::string arith_hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// Collects the mismatches of one operation: the first few are reported in full, then the total.
struct ArithReport {
  static constexpr int kShown = 8;
  std::string name;
  int count = 0;
  explicit ArithReport(std::string n) : name(std::move(n)) {}
  ArithReport(const ArithReport&) = delete;
  ArithReport& operator=(const ArithReport&) = delete;
  ~ArithReport() {
    if (count > kShown) ADD_FAILURE() << name << ": " << count << " mismatches in all";
  }
};

// Compares one result and its flags (the bits of `compared`) with the processor's.
inline void arith_check(ArithReport& rep, const std::string& operands, uint32_t flags_in, uint32_t value,
                        uint32_t want_value, bool value_compared, uint32_t flags, uint32_t want_flags,
                        uint32_t compared) {
  const bool value_bad = value_compared && value != want_value;
  const bool flags_bad = ((flags ^ want_flags) & compared) != 0;
  if (!value_bad && !flags_bad) return;
  if (rep.count++ >= ArithReport::kShown) return;
  char text[200];
  std::snprintf(text, sizeof text, "%s flags in %03x: value %08x, cpu %08x; flags %03x, cpu %03x (compared %03x)",
                operands.c_str(), flags_in & kArithFlagMask, value, want_value, flags & compared, want_flags & compared,
                compared);
  ADD_FAILURE() << rep.name << ": " << text;
}

// The flags the processor manual leaves undefined are modelled on this machine's processor; on
// another vendor's they are not compared.
inline bool arith_undefined_flags_modelled() { return arith_cpu_vendor() == "AuthenticAMD"; }
#define ARITH_SKIP_UNLESS_MODELLED_CPU() \
  if (!arith_undefined_flags_modelled()) \
  GTEST_SKIP() << "undefined flags are modelled on AuthenticAMD; this processor is " << arith_cpu_vendor()
