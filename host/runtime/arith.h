#pragma once
// The processor's integer arithmetic for game routines: results and flags exactly as the x86
// instructions leave them, on the flags of a GuestCpuState.
//
// Conventions:
// - Flag-setting forms take the register record first and return the result; 8- and 16-bit forms
//   take and return operands of that width (pass c.eax for al or ax, guest_ah(c) for ah).
//   Only the flags an instruction writes are written; the others keep their values.
// - Plain forms (no register record) give the value only.
// - Shift and rotate counts are taken as the processor does: count & 31 (then mod 9 / mod 17 for
//   8- and 16-bit rotates through carry, mod 8 / mod 16 for the other 8- and 16-bit rotates).
// - Where the processor manual leaves a flag (or a result) undefined, these forms give what the AMD
//   Zen processor of the development machines (family 1Ah) leaves, as the tests check against the
//   real instructions; no game code is expected to depend on it:
//     shl/sal: OF = MSB(result) XOR CF for every count; 8/16-bit counts past the width give CF 0
//              (CF = bit 0 of the operand when the count equals the width).
//     shr:     OF = 0 for counts other than 1; counts past the width give CF 0.
//     sar:     OF = 0.
//     rol/ror: OF as for count 1 (rol: MSB XOR CF of the result; ror: the two top bits of the
//              result XORed), also when the count is a multiple of the width.
//     rcl/rcr: OF as for count 1, computed on the result (rcl: MSB(result) XOR CF; rcr: the two
//              top result bits XORed); a count that reduces to 0 leaves the value and CF alone and
//              still writes OF from the unchanged value.
//     shld:    OF = CF XOR the top bit of dest shifted (MSB(result) XOR CF while dest bits
//              remain in the result); shrd: OF = the two top result bits XORed.
//              16-bit counts 17..31 (result undefined in the manual) give src rotated by
//              count - 16 with CF 0, as described at x86_shld16 / x86_shrd16.
//     mul/imul: SF, ZF, PF left unchanged.
//     div/idiv: SF = ZF = PF = 0; CF and OF kept.
//     bsf/bsr: CF = OF = SF = 0, PF = parity of the bit index (1 for a zero source); a zero
//              source leaves the destination unchanged.
//   AF is not kept.
// - Divisions that fault on the processor (divisor 0, quotient that does not fit) call
//   guest_trap(address, "divide error"), address being the guest address of the instruction.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "host/runtime/dispatch.h"

// ---------------------------------------------------------------------------------------------
// Flag and width helpers (used by the forms below).

// PF: 1 when the low 8 bits of v hold an even number of set bits.
inline uint32_t x86_parity(uint32_t v) { return static_cast<uint32_t>(__builtin_parity(v & 0xFFu)) ^ 1u; }

template <int Bits>
constexpr uint32_t x86_mask_n = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1u;
template <int Bits>
constexpr uint32_t x86_msb_n = 1u << (Bits - 1);

// ZF, SF and PF of a result of width Bits (r already masked).
template <int Bits>
inline void x86_szp_n(GuestCpuState& c, uint32_t r) {
  c.zf = r == 0;
  c.sf = r >> (Bits - 1) & 1u;
  c.pf = x86_parity(r);
}

// Sign-extends the low Bits of v to int32_t.
template <int Bits>
inline int32_t x86_signed_n(uint32_t v) {
  if constexpr (Bits == 8)
    return static_cast<int8_t>(v);
  else if constexpr (Bits == 16)
    return static_cast<int16_t>(v);
  else
    return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------------------------------------
// Add, subtract, compare, negate, increment, decrement, logic: generic width forms.

template <int Bits>
inline uint32_t x86_adc_n(GuestCpuState& c, uint32_t a, uint32_t b, uint32_t carry) {
  constexpr uint32_t m = x86_mask_n<Bits>;
  a &= m;
  b &= m;
  const uint64_t wide = uint64_t{a} + b + carry;
  const uint32_t r = static_cast<uint32_t>(wide) & m;
  c.cf = static_cast<uint32_t>(wide >> Bits) & 1u;
  c.of = ((a ^ r) & (b ^ r)) >> (Bits - 1) & 1u;
  x86_szp_n<Bits>(c, r);
  return r;
}

template <int Bits>
inline uint32_t x86_sbb_n(GuestCpuState& c, uint32_t a, uint32_t b, uint32_t borrow) {
  constexpr uint32_t m = x86_mask_n<Bits>;
  a &= m;
  b &= m;
  const uint64_t wide = uint64_t{a} - b - borrow;
  const uint32_t r = static_cast<uint32_t>(wide) & m;
  c.cf = static_cast<uint32_t>(wide >> 63);
  c.of = ((a ^ b) & (a ^ r)) >> (Bits - 1) & 1u;
  x86_szp_n<Bits>(c, r);
  return r;
}

template <int Bits>
inline uint32_t x86_inc_n(GuestCpuState& c, uint32_t a) {
  const uint32_t r = (a + 1u) & x86_mask_n<Bits>;
  c.of = r == x86_msb_n<Bits>;
  x86_szp_n<Bits>(c, r);
  return r;
}

template <int Bits>
inline uint32_t x86_dec_n(GuestCpuState& c, uint32_t a) {
  const uint32_t r = (a - 1u) & x86_mask_n<Bits>;
  c.of = r == x86_msb_n<Bits> - 1u;
  x86_szp_n<Bits>(c, r);
  return r;
}

template <int Bits>
inline uint32_t x86_logic_n(GuestCpuState& c, uint32_t r) {
  r &= x86_mask_n<Bits>;
  c.cf = 0;
  c.of = 0;
  x86_szp_n<Bits>(c, r);
  return r;
}

// add: a + b; CF, OF, SF, ZF, PF.
inline uint32_t x86_add32(GuestCpuState& c, uint32_t a, uint32_t b) { return x86_adc_n<32>(c, a, b, 0); }
inline uint16_t x86_add16(GuestCpuState& c, uint16_t a, uint16_t b) {
  return static_cast<uint16_t>(x86_adc_n<16>(c, a, b, 0));
}
inline uint8_t x86_add8(GuestCpuState& c, uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(x86_adc_n<8>(c, a, b, 0));
}
// adc: a + b + CF.
inline uint32_t x86_adc32(GuestCpuState& c, uint32_t a, uint32_t b) { return x86_adc_n<32>(c, a, b, c.cf); }
inline uint16_t x86_adc16(GuestCpuState& c, uint16_t a, uint16_t b) {
  return static_cast<uint16_t>(x86_adc_n<16>(c, a, b, c.cf));
}
inline uint8_t x86_adc8(GuestCpuState& c, uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(x86_adc_n<8>(c, a, b, c.cf));
}
// sub: a - b; CF is the borrow.
inline uint32_t x86_sub32(GuestCpuState& c, uint32_t a, uint32_t b) { return x86_sbb_n<32>(c, a, b, 0); }
inline uint16_t x86_sub16(GuestCpuState& c, uint16_t a, uint16_t b) {
  return static_cast<uint16_t>(x86_sbb_n<16>(c, a, b, 0));
}
inline uint8_t x86_sub8(GuestCpuState& c, uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(x86_sbb_n<8>(c, a, b, 0));
}
// sbb: a - b - CF.
inline uint32_t x86_sbb32(GuestCpuState& c, uint32_t a, uint32_t b) { return x86_sbb_n<32>(c, a, b, c.cf); }
inline uint16_t x86_sbb16(GuestCpuState& c, uint16_t a, uint16_t b) {
  return static_cast<uint16_t>(x86_sbb_n<16>(c, a, b, c.cf));
}
inline uint8_t x86_sbb8(GuestCpuState& c, uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(x86_sbb_n<8>(c, a, b, c.cf));
}
// cmp: the flags of a - b only.
inline void x86_cmp32(GuestCpuState& c, uint32_t a, uint32_t b) { x86_sbb_n<32>(c, a, b, 0); }
inline void x86_cmp16(GuestCpuState& c, uint16_t a, uint16_t b) { x86_sbb_n<16>(c, a, b, 0); }
inline void x86_cmp8(GuestCpuState& c, uint8_t a, uint8_t b) { x86_sbb_n<8>(c, a, b, 0); }
// neg: 0 - a; CF = (a != 0), OF = (a is the most negative value).
inline uint32_t x86_neg32(GuestCpuState& c, uint32_t a) { return x86_sbb_n<32>(c, 0, a, 0); }
inline uint16_t x86_neg16(GuestCpuState& c, uint16_t a) { return static_cast<uint16_t>(x86_sbb_n<16>(c, 0, a, 0)); }
inline uint8_t x86_neg8(GuestCpuState& c, uint8_t a) { return static_cast<uint8_t>(x86_sbb_n<8>(c, 0, a, 0)); }
// inc: a + 1; CF kept.
inline uint32_t x86_inc32(GuestCpuState& c, uint32_t a) { return x86_inc_n<32>(c, a); }
inline uint16_t x86_inc16(GuestCpuState& c, uint16_t a) { return static_cast<uint16_t>(x86_inc_n<16>(c, a)); }
inline uint8_t x86_inc8(GuestCpuState& c, uint8_t a) { return static_cast<uint8_t>(x86_inc_n<8>(c, a)); }
// dec: a - 1; CF kept.
inline uint32_t x86_dec32(GuestCpuState& c, uint32_t a) { return x86_dec_n<32>(c, a); }
inline uint16_t x86_dec16(GuestCpuState& c, uint16_t a) { return static_cast<uint16_t>(x86_dec_n<16>(c, a)); }
inline uint8_t x86_dec8(GuestCpuState& c, uint8_t a) { return static_cast<uint8_t>(x86_dec_n<8>(c, a)); }
// and: a & b; CF = OF = 0.
inline uint32_t x86_and32(GuestCpuState& c, uint32_t a, uint32_t b) { return x86_logic_n<32>(c, a & b); }
inline uint16_t x86_and16(GuestCpuState& c, uint16_t a, uint16_t b) {
  return static_cast<uint16_t>(x86_logic_n<16>(c, a & b));
}
inline uint8_t x86_and8(GuestCpuState& c, uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(x86_logic_n<8>(c, a & b));
}
// or: a | b; CF = OF = 0.
inline uint32_t x86_or32(GuestCpuState& c, uint32_t a, uint32_t b) { return x86_logic_n<32>(c, a | b); }
inline uint16_t x86_or16(GuestCpuState& c, uint16_t a, uint16_t b) {
  return static_cast<uint16_t>(x86_logic_n<16>(c, a | b));
}
inline uint8_t x86_or8(GuestCpuState& c, uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(x86_logic_n<8>(c, a | b));
}
// xor: a ^ b; CF = OF = 0.
inline uint32_t x86_xor32(GuestCpuState& c, uint32_t a, uint32_t b) { return x86_logic_n<32>(c, a ^ b); }
inline uint16_t x86_xor16(GuestCpuState& c, uint16_t a, uint16_t b) {
  return static_cast<uint16_t>(x86_logic_n<16>(c, a ^ b));
}
inline uint8_t x86_xor8(GuestCpuState& c, uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(x86_logic_n<8>(c, a ^ b));
}
// test: the flags of a & b only.
inline void x86_test32(GuestCpuState& c, uint32_t a, uint32_t b) { x86_logic_n<32>(c, a & b); }
inline void x86_test16(GuestCpuState& c, uint16_t a, uint16_t b) { x86_logic_n<16>(c, a & b); }
inline void x86_test8(GuestCpuState& c, uint8_t a, uint8_t b) { x86_logic_n<8>(c, a & b); }

// ---------------------------------------------------------------------------------------------
// Shifts and rotates: generic width forms. A count (after masking) of 0 changes nothing.

template <int Bits>
inline uint32_t x86_shl_n(GuestCpuState& c, uint32_t a, uint32_t count) {
  const uint32_t n = count & 31u;
  a &= x86_mask_n<Bits>;
  if (n == 0) return a;
  const uint32_t r = n < Bits ? (a << n) & x86_mask_n<Bits> : 0u;
  c.cf = n <= Bits ? a >> (Bits - n) & 1u : 0u;
  c.of = (r >> (Bits - 1) & 1u) ^ c.cf;
  x86_szp_n<Bits>(c, r);
  return r;
}

template <int Bits>
inline uint32_t x86_shr_n(GuestCpuState& c, uint32_t a, uint32_t count) {
  const uint32_t n = count & 31u;
  a &= x86_mask_n<Bits>;
  if (n == 0) return a;
  const uint32_t r = n < Bits ? a >> n : 0u;
  c.cf = n <= Bits ? a >> (n - 1) & 1u : 0u;
  c.of = n == 1 ? a >> (Bits - 1) & 1u : 0u;
  x86_szp_n<Bits>(c, r);
  return r;
}

template <int Bits>
inline uint32_t x86_sar_n(GuestCpuState& c, uint32_t a, uint32_t count) {
  const uint32_t n = count & 31u;
  a &= x86_mask_n<Bits>;
  if (n == 0) return a;
  const int32_t s = x86_signed_n<Bits>(a);
  const uint32_t r = static_cast<uint32_t>(s >> n) & x86_mask_n<Bits>;
  c.cf = static_cast<uint32_t>(s >> (n - 1)) & 1u;
  c.of = 0;
  x86_szp_n<Bits>(c, r);
  return r;
}

template <int Bits>
inline uint32_t x86_rotl_value_n(uint32_t a, uint32_t k) {
  a &= x86_mask_n<Bits>;
  k %= Bits;
  if (k == 0) return a;
  return ((a << k) | (a >> (Bits - k))) & x86_mask_n<Bits>;
}

template <int Bits>
inline uint32_t x86_rol_n(GuestCpuState& c, uint32_t a, uint32_t count) {
  const uint32_t n = count & 31u;
  a &= x86_mask_n<Bits>;
  if (n == 0) return a;
  const uint32_t r = x86_rotl_value_n<Bits>(a, n);
  c.cf = r & 1u;
  c.of = (r >> (Bits - 1) & 1u) ^ c.cf;
  return r;
}

template <int Bits>
inline uint32_t x86_ror_n(GuestCpuState& c, uint32_t a, uint32_t count) {
  const uint32_t n = count & 31u;
  a &= x86_mask_n<Bits>;
  if (n == 0) return a;
  const uint32_t r = x86_rotl_value_n<Bits>(a, Bits - n % Bits);
  c.cf = r >> (Bits - 1) & 1u;
  c.of = (r ^ (r << 1)) >> (Bits - 1) & 1u;
  return r;
}

// Rotates through carry work on the Bits + 1 wide value CF:a.
template <int Bits>
inline uint32_t x86_rcl_n(GuestCpuState& c, uint32_t a, uint32_t count) {
  const uint32_t n = count & 31u;
  a &= x86_mask_n<Bits>;
  if (n == 0) return a;
  const uint32_t k = Bits == 32 ? n : n % (Bits + 1);
  uint32_t r = a;
  if (k != 0) {
    const uint64_t v = uint64_t{c.cf} << Bits | a;
    const uint64_t w = (v << k | v >> (Bits + 1 - k)) & ((uint64_t{1} << (Bits + 1)) - 1u);
    r = static_cast<uint32_t>(w) & x86_mask_n<Bits>;
    c.cf = static_cast<uint32_t>(w >> Bits) & 1u;
  }
  c.of = (r >> (Bits - 1) & 1u) ^ c.cf;
  return r;
}

template <int Bits>
inline uint32_t x86_rcr_n(GuestCpuState& c, uint32_t a, uint32_t count) {
  const uint32_t n = count & 31u;
  a &= x86_mask_n<Bits>;
  if (n == 0) return a;
  const uint32_t k = Bits == 32 ? n : n % (Bits + 1);
  uint32_t r = a;
  if (k != 0) {
    const uint64_t v = uint64_t{c.cf} << Bits | a;
    const uint64_t w = (v >> k | v << (Bits + 1 - k)) & ((uint64_t{1} << (Bits + 1)) - 1u);
    r = static_cast<uint32_t>(w) & x86_mask_n<Bits>;
    c.cf = static_cast<uint32_t>(w >> Bits) & 1u;
  }
  c.of = (r ^ (r << 1)) >> (Bits - 1) & 1u;
  return r;
}

// shl/sal: a << count.
inline uint32_t x86_shl32(GuestCpuState& c, uint32_t a, uint32_t count) { return x86_shl_n<32>(c, a, count); }
inline uint16_t x86_shl16(GuestCpuState& c, uint16_t a, uint32_t count) {
  return static_cast<uint16_t>(x86_shl_n<16>(c, a, count));
}
inline uint8_t x86_shl8(GuestCpuState& c, uint8_t a, uint32_t count) {
  return static_cast<uint8_t>(x86_shl_n<8>(c, a, count));
}
// shr: logical a >> count.
inline uint32_t x86_shr32(GuestCpuState& c, uint32_t a, uint32_t count) { return x86_shr_n<32>(c, a, count); }
inline uint16_t x86_shr16(GuestCpuState& c, uint16_t a, uint32_t count) {
  return static_cast<uint16_t>(x86_shr_n<16>(c, a, count));
}
inline uint8_t x86_shr8(GuestCpuState& c, uint8_t a, uint32_t count) {
  return static_cast<uint8_t>(x86_shr_n<8>(c, a, count));
}
// sar: arithmetic a >> count.
inline uint32_t x86_sar32(GuestCpuState& c, uint32_t a, uint32_t count) { return x86_sar_n<32>(c, a, count); }
inline uint16_t x86_sar16(GuestCpuState& c, uint16_t a, uint32_t count) {
  return static_cast<uint16_t>(x86_sar_n<16>(c, a, count));
}
inline uint8_t x86_sar8(GuestCpuState& c, uint8_t a, uint32_t count) {
  return static_cast<uint8_t>(x86_sar_n<8>(c, a, count));
}
// rol: rotate left; only CF and OF change.
inline uint32_t x86_rol32(GuestCpuState& c, uint32_t a, uint32_t count) { return x86_rol_n<32>(c, a, count); }
inline uint16_t x86_rol16(GuestCpuState& c, uint16_t a, uint32_t count) {
  return static_cast<uint16_t>(x86_rol_n<16>(c, a, count));
}
inline uint8_t x86_rol8(GuestCpuState& c, uint8_t a, uint32_t count) {
  return static_cast<uint8_t>(x86_rol_n<8>(c, a, count));
}
// ror: rotate right; only CF and OF change.
inline uint32_t x86_ror32(GuestCpuState& c, uint32_t a, uint32_t count) { return x86_ror_n<32>(c, a, count); }
inline uint16_t x86_ror16(GuestCpuState& c, uint16_t a, uint32_t count) {
  return static_cast<uint16_t>(x86_ror_n<16>(c, a, count));
}
inline uint8_t x86_ror8(GuestCpuState& c, uint8_t a, uint32_t count) {
  return static_cast<uint8_t>(x86_ror_n<8>(c, a, count));
}
// rcl: rotate left through CF; only CF and OF change.
inline uint32_t x86_rcl32(GuestCpuState& c, uint32_t a, uint32_t count) { return x86_rcl_n<32>(c, a, count); }
inline uint16_t x86_rcl16(GuestCpuState& c, uint16_t a, uint32_t count) {
  return static_cast<uint16_t>(x86_rcl_n<16>(c, a, count));
}
inline uint8_t x86_rcl8(GuestCpuState& c, uint8_t a, uint32_t count) {
  return static_cast<uint8_t>(x86_rcl_n<8>(c, a, count));
}
// rcr: rotate right through CF; only CF and OF change.
inline uint32_t x86_rcr32(GuestCpuState& c, uint32_t a, uint32_t count) { return x86_rcr_n<32>(c, a, count); }
inline uint16_t x86_rcr16(GuestCpuState& c, uint16_t a, uint32_t count) {
  return static_cast<uint16_t>(x86_rcr_n<16>(c, a, count));
}
inline uint8_t x86_rcr8(GuestCpuState& c, uint8_t a, uint32_t count) {
  return static_cast<uint8_t>(x86_rcr_n<8>(c, a, count));
}

// shld: dest shifted left, the vacated bits filled from the top of src; CF = last bit out of dest.
inline uint32_t x86_shld32(GuestCpuState& c, uint32_t dest, uint32_t src, uint32_t count) {
  const uint32_t n = count & 31u;
  if (n == 0) return dest;
  const uint32_t r = dest << n | src >> (32 - n);
  c.cf = dest >> (32 - n) & 1u;
  c.of = (r >> 31) ^ c.cf;
  x86_szp_n<32>(c, r);
  return r;
}
// shrd: dest shifted right, the vacated bits filled from the bottom of src; CF = last bit out.
inline uint32_t x86_shrd32(GuestCpuState& c, uint32_t dest, uint32_t src, uint32_t count) {
  const uint32_t n = count & 31u;
  if (n == 0) return dest;
  const uint32_t r = dest >> n | src << (32 - n);
  c.cf = dest >> (n - 1) & 1u;
  c.of = (r ^ r << 1) >> 31;
  x86_szp_n<32>(c, r);
  return r;
}
// shld r16: counts 1..16 as for 32 bits; counts 17..31 give src rotated left by count - 16,
// CF = OF = 0.
inline uint16_t x86_shld16(GuestCpuState& c, uint16_t dest, uint16_t src, uint32_t count) {
  const uint32_t n = count & 31u;
  if (n == 0) return dest;
  uint32_t r;
  if (n <= 16) {
    r = (uint32_t{dest} << n | uint32_t{src} >> (16 - n)) & 0xFFFFu;
    c.cf = uint32_t{dest} >> (16 - n) & 1u;
  } else {
    r = x86_rotl_value_n<16>(src, n - 16);
    c.cf = 0;
  }
  // OF: the top bit of what is left of dest, XOR CF (so OF = CF at count 16).
  c.of = ((uint32_t{dest} << n) >> 15 & 1u) ^ c.cf;
  x86_szp_n<16>(c, r);
  return static_cast<uint16_t>(r);
}
// shrd r16: counts 1..16 as for 32 bits; counts 17..31 give src rotated right by count - 16,
// CF = 0.
inline uint16_t x86_shrd16(GuestCpuState& c, uint16_t dest, uint16_t src, uint32_t count) {
  const uint32_t n = count & 31u;
  if (n == 0) return dest;
  uint32_t r;
  if (n <= 16) {
    r = (uint32_t{dest} >> n | uint32_t{src} << (16 - n)) & 0xFFFFu;
    c.cf = uint32_t{dest} >> (n - 1) & 1u;
  } else {
    r = x86_rotl_value_n<16>(src, 32 - n);
    c.cf = 0;
  }
  c.of = (r ^ r << 1) >> 15 & 1u;
  x86_szp_n<16>(c, r);
  return static_cast<uint16_t>(r);
}

// ---------------------------------------------------------------------------------------------
// Plain value helpers (no flags).

// Shifts by count & 31, as the processor counts them.
inline uint32_t x86_shl32(uint32_t v, uint32_t count) { return v << (count & 31u); }
inline uint32_t x86_shr32(uint32_t v, uint32_t count) { return v >> (count & 31u); }
inline uint32_t x86_sar32(uint32_t v, uint32_t count) {
  return static_cast<uint32_t>(static_cast<int32_t>(v) >> (count & 31u));
}
// Rotations by count & 31 (mod the width).
inline uint32_t x86_rol32(uint32_t v, uint32_t count) { return x86_rotl_value_n<32>(v, count & 31u); }
inline uint32_t x86_ror32(uint32_t v, uint32_t count) { return x86_rotl_value_n<32>(v, 32u - (count & 31u)); }
inline uint16_t x86_rol16(uint16_t v, uint32_t count) {
  return static_cast<uint16_t>(x86_rotl_value_n<16>(v, count & 31u));
}
inline uint16_t x86_ror16(uint16_t v, uint32_t count) {
  return static_cast<uint16_t>(x86_rotl_value_n<16>(v, 16u - (count & 15u)));
}
inline uint8_t x86_rol8(uint8_t v, uint32_t count) { return static_cast<uint8_t>(x86_rotl_value_n<8>(v, count & 31u)); }
inline uint8_t x86_ror8(uint8_t v, uint32_t count) {
  return static_cast<uint8_t>(x86_rotl_value_n<8>(v, 8u - (count & 7u)));
}
// Double shifts by count & 31: shld gives dest's bits moved up with src's top bits below them,
// shrd dest's bits moved down with src's bottom bits above them (shrd32(lo, hi, n) is the 64-bit
// value hi:lo shifted right by n, cut to 32 bits).
inline uint32_t x86_shld32(uint32_t dest, uint32_t src, uint32_t count) {
  const uint32_t n = count & 31u;
  return n == 0 ? dest : dest << n | src >> (32 - n);
}
inline uint32_t x86_shrd32(uint32_t dest, uint32_t src, uint32_t count) {
  const uint32_t n = count & 31u;
  return n == 0 ? dest : dest >> n | src << (32 - n);
}

// Sign extension (movsx, cbw/cwde) and zero extension (movzx) of the low 8 or 16 bits.
inline uint32_t x86_sx8(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))); }
inline uint32_t x86_sx16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
inline uint32_t x86_zx8(uint32_t v) { return v & 0xFFu; }
inline uint32_t x86_zx16(uint32_t v) { return v & 0xFFFFu; }
// 16-bit wrap of a value computed in 32 bits: unsigned (the low 16 bits) or signed (sign-extended).
inline uint32_t x86_wrap16(uint32_t v) { return v & 0xFFFFu; }
inline int32_t x86_wrap16s(uint32_t v) { return static_cast<int16_t>(v); }
// The signed view of a register value, and back.
inline int32_t x86_i32(uint32_t v) { return static_cast<int32_t>(v); }
inline uint32_t x86_u32(int32_t v) { return static_cast<uint32_t>(v); }
// The sign word of v: 0xFFFFFFFF when bit 31 is set, else 0 (what cdq puts in edx).
inline uint32_t x86_sign32(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> 31); }

// Register forms of the sign extensions: cdq (edx = sign of eax), cwde (eax = sx(ax)),
// cwd (dx = sign of ax), cbw (ax = sx(al)).
inline void x86_cdq(GuestCpuState& c) { c.edx = x86_sign32(c.eax); }
inline void x86_cwde(GuestCpuState& c) { c.eax = x86_sx16(c.eax); }
inline void x86_cwd(GuestCpuState& c) { guest_set_low16(c.edx, x86_sign32(x86_sx16(c.eax))); }
inline void x86_cbw(GuestCpuState& c) { guest_set_low16(c.eax, x86_sx8(c.eax)); }

// bswap: the four bytes of v in reverse order.
inline uint32_t x86_bswap32(uint32_t v) { return __builtin_bswap32(v); }

// bsf/bsr: index of the lowest / highest set bit of src; a zero src gives dest back unchanged
// (what the processor leaves in the destination register).
inline uint32_t x86_bsf32(uint32_t dest, uint32_t src) {
  return src == 0 ? dest : static_cast<uint32_t>(__builtin_ctz(src));
}
inline uint32_t x86_bsr32(uint32_t dest, uint32_t src) {
  return src == 0 ? dest : 31u - static_cast<uint32_t>(__builtin_clz(src));
}
// Flag-setting bsf/bsr: as above; ZF = (src == 0), CF = OF = SF = 0, PF = parity of the bit
// index (1 for a zero src).
inline void x86_bit_scan_flags(GuestCpuState& c, uint32_t src, uint32_t index) {
  c.zf = src == 0;
  c.cf = 0;
  c.of = 0;
  c.sf = 0;
  c.pf = src == 0 ? 1u : x86_parity(index);
}
inline uint32_t x86_bsf32(GuestCpuState& c, uint32_t dest, uint32_t src) {
  const uint32_t r = x86_bsf32(dest, src);
  x86_bit_scan_flags(c, src, r);
  return r;
}
inline uint32_t x86_bsr32(GuestCpuState& c, uint32_t dest, uint32_t src) {
  const uint32_t r = x86_bsr32(dest, src);
  x86_bit_scan_flags(c, src, r);
  return r;
}
inline uint16_t x86_bsf16(GuestCpuState& c, uint16_t dest, uint16_t src) {
  return static_cast<uint16_t>(x86_bsf32(c, dest, src));
}
inline uint16_t x86_bsr16(GuestCpuState& c, uint16_t dest, uint16_t src) {
  return static_cast<uint16_t>(x86_bsr32(c, dest, src));
}

// ---------------------------------------------------------------------------------------------
// Multiplication. CF = OF = 1 when the high half carries significant bits; SF, ZF and PF are
// kept.

inline void x86_mul_flags(GuestCpuState& c, uint32_t overflow) {
  c.cf = overflow;
  c.of = overflow;
}

// mul r/m32: edx:eax = eax * src (unsigned).
inline void x86_mul32(GuestCpuState& c, uint32_t src) {
  const uint64_t p = uint64_t{c.eax} * src;
  c.eax = static_cast<uint32_t>(p);
  c.edx = static_cast<uint32_t>(p >> 32);
  x86_mul_flags(c, c.edx != 0);
}
// imul r/m32: edx:eax = eax * src (signed).
inline void x86_imul32(GuestCpuState& c, uint32_t src) {
  const int64_t p = int64_t{static_cast<int32_t>(c.eax)} * static_cast<int32_t>(src);
  c.eax = static_cast<uint32_t>(p);
  c.edx = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
  x86_mul_flags(c, p != static_cast<int32_t>(c.eax));
}
// imul r32, r/m32 (and the three-operand form): a * b cut to 32 bits; CF = OF = it did not fit.
inline uint32_t x86_imul32_trunc(GuestCpuState& c, uint32_t a, uint32_t b) {
  const int64_t p = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
  const uint32_t r = static_cast<uint32_t>(p);
  x86_mul_flags(c, p != static_cast<int32_t>(r));
  return r;
}
// mul r/m16: dx:ax = ax * src (unsigned); the upper halves of eax and edx are kept.
inline void x86_mul16(GuestCpuState& c, uint16_t src) {
  const uint32_t p = uint32_t{guest_ax(c)} * src;
  guest_set_low16(c.eax, p);
  guest_set_low16(c.edx, p >> 16);
  x86_mul_flags(c, (p >> 16) != 0);
}
// imul r/m16: dx:ax = ax * src (signed).
inline void x86_imul16(GuestCpuState& c, uint16_t src) {
  const int32_t p = int32_t{static_cast<int16_t>(guest_ax(c))} * static_cast<int16_t>(src);
  const uint32_t u = static_cast<uint32_t>(p);
  guest_set_low16(c.eax, u);
  guest_set_low16(c.edx, u >> 16);
  x86_mul_flags(c, p != static_cast<int16_t>(u));
}
// imul r16, r/m16 (and the three-operand form): a * b cut to 16 bits.
inline uint16_t x86_imul16_trunc(GuestCpuState& c, uint16_t a, uint16_t b) {
  const int32_t p = int32_t{static_cast<int16_t>(a)} * static_cast<int16_t>(b);
  const uint32_t u = static_cast<uint32_t>(p);
  x86_mul_flags(c, p != static_cast<int16_t>(u));
  return static_cast<uint16_t>(u);
}
// mul r/m8: ax = al * src (unsigned).
inline void x86_mul8(GuestCpuState& c, uint8_t src) {
  const uint32_t p = uint32_t{guest_al(c)} * src;
  guest_set_low16(c.eax, p);
  x86_mul_flags(c, (p >> 8) != 0);
}
// imul r/m8: ax = al * src (signed).
inline void x86_imul8(GuestCpuState& c, uint8_t src) {
  const int32_t p = int32_t{static_cast<int8_t>(guest_al(c))} * static_cast<int8_t>(src);
  const uint32_t u = static_cast<uint32_t>(p);
  guest_set_low16(c.eax, u);
  x86_mul_flags(c, p != static_cast<int8_t>(u));
}

// The magnitude of a signed value as `neg` leaves it: INT32_MIN stays INT32_MIN.
inline int32_t x86_abs32(int32_t v) { return v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v; }

// Plain 64-bit products (no flags).
inline uint64_t x86_mul64(uint32_t a, uint32_t b) { return uint64_t{a} * b; }
inline int64_t x86_imul64(int32_t a, int32_t b) { return int64_t{a} * b; }

// 16.16 fixed-point products of the signed 64-bit product p = a * b:
// x86_fxmul: bits 16..47 of p (p >> 16 toward minus infinity), what `imul; shrd eax,edx,16`
// leaves in eax.
inline int32_t x86_fxmul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(int64_t{a} * b) >> 16));
}
// x86_fxmul_round: the same plus bit 15 of p (`imul; shrd eax,edx,16; adc eax,0`): rounded to
// the nearest, halves upward; equals low 32 bits of (p + 0x8000) >> 16.
inline int32_t x86_fxmul_round(int32_t a, int32_t b) {
  const uint64_t p = static_cast<uint64_t>(int64_t{a} * b);
  return static_cast<int32_t>(static_cast<uint32_t>(p >> 16) + (static_cast<uint32_t>(p >> 15) & 1u));
}
// The same two cuts of an already formed 64-bit value (a product or a sum of products).
inline int32_t x86_fx_cut64(int64_t p) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p) >> 16));
}
inline int32_t x86_fx_round64(int64_t p) {
  const uint64_t u = static_cast<uint64_t>(p);
  return static_cast<int32_t>(static_cast<uint32_t>(u >> 16) + (static_cast<uint32_t>(u >> 15) & 1u));
}

// ---------------------------------------------------------------------------------------------
// Division: SF = ZF = PF = 0, CF and OF kept. `address` is the guest address of the div/idiv
// instruction, named in the divide error stop; a faulting division changes nothing.

[[noreturn]] inline void x86_divide_error(uint32_t address) { guest_trap(address, "divide error"); }

inline void x86_div_flags(GuestCpuState& c) {
  c.sf = 0;
  c.zf = 0;
  c.pf = 0;
}

// div r/m32: edx:eax / divisor (unsigned): eax = quotient, edx = remainder.
inline void x86_div32(GuestCpuState& c, uint32_t divisor, uint32_t address) {
  if (divisor == 0 || c.edx >= divisor) [[unlikely]]
    x86_divide_error(address);
  const uint64_t n = uint64_t{c.edx} << 32 | c.eax;
  c.eax = static_cast<uint32_t>(n / divisor);
  c.edx = static_cast<uint32_t>(n % divisor);
  x86_div_flags(c);
}
// idiv r/m32: edx:eax / divisor (signed, quotient toward zero, remainder with the dividend's sign).
inline void x86_idiv32(GuestCpuState& c, uint32_t divisor, uint32_t address) {
  const int64_t n = static_cast<int64_t>(uint64_t{c.edx} << 32 | c.eax);
  const int64_t d = static_cast<int32_t>(divisor);
  if (d == 0 || (d == -1 && n == INT64_MIN)) [[unlikely]]
    x86_divide_error(address);
  const int64_t q = n / d;
  if (q < INT32_MIN || q > INT32_MAX) [[unlikely]]
    x86_divide_error(address);
  c.eax = static_cast<uint32_t>(q);
  c.edx = static_cast<uint32_t>(n % d);
  x86_div_flags(c);
}
// div r/m16: dx:ax / divisor: ax = quotient, dx = remainder; the upper halves are kept.
inline void x86_div16(GuestCpuState& c, uint16_t divisor, uint32_t address) {
  const uint32_t n = (c.edx & 0xFFFFu) << 16 | (c.eax & 0xFFFFu);
  if (divisor == 0 || n / divisor > 0xFFFFu) [[unlikely]]
    x86_divide_error(address);
  guest_set_low16(c.eax, n / divisor);
  guest_set_low16(c.edx, n % divisor);
  x86_div_flags(c);
}
// idiv r/m16: dx:ax / divisor (signed).
inline void x86_idiv16(GuestCpuState& c, uint16_t divisor, uint32_t address) {
  const int64_t n = static_cast<int32_t>((c.edx & 0xFFFFu) << 16 | (c.eax & 0xFFFFu));
  const int64_t d = static_cast<int16_t>(divisor);
  if (d == 0) [[unlikely]]
    x86_divide_error(address);
  const int64_t q = n / d;
  if (q < INT16_MIN || q > INT16_MAX) [[unlikely]]
    x86_divide_error(address);
  guest_set_low16(c.eax, static_cast<uint32_t>(q));
  guest_set_low16(c.edx, static_cast<uint32_t>(n % d));
  x86_div_flags(c);
}
// div r/m8: ax / divisor: al = quotient, ah = remainder.
inline void x86_div8(GuestCpuState& c, uint8_t divisor, uint32_t address) {
  const uint32_t n = c.eax & 0xFFFFu;
  if (divisor == 0 || n / divisor > 0xFFu) [[unlikely]]
    x86_divide_error(address);
  guest_set_low16(c.eax, (n % divisor) << 8 | n / divisor);
  x86_div_flags(c);
}
// idiv r/m8: ax / divisor (signed): al = quotient, ah = remainder.
inline void x86_idiv8(GuestCpuState& c, uint8_t divisor, uint32_t address) {
  const int32_t n = static_cast<int16_t>(c.eax);
  const int32_t d = static_cast<int8_t>(divisor);
  if (d == 0) [[unlikely]]
    x86_divide_error(address);
  const int32_t q = n / d;
  if (q < INT8_MIN || q > INT8_MAX) [[unlikely]]
    x86_divide_error(address);
  const uint32_t r = static_cast<uint32_t>(n % d);
  guest_set_low16(c.eax, (r & 0xFFu) << 8 | (static_cast<uint32_t>(q) & 0xFFu));
  x86_div_flags(c);
}

// Plain 32-bit quotients and remainders as `cdq; idiv` and `xor edx,edx; div` give them
// (divisor 0, and INT_MIN / -1 for the signed forms, are the divide error).
inline int32_t x86_sdiv32(int32_t a, int32_t b, uint32_t address) {
  if (b == 0 || (b == -1 && a == INT32_MIN)) [[unlikely]]
    x86_divide_error(address);
  return a / b;
}
inline int32_t x86_smod32(int32_t a, int32_t b, uint32_t address) {
  if (b == 0 || (b == -1 && a == INT32_MIN)) [[unlikely]]
    x86_divide_error(address);
  return a % b;
}
inline uint32_t x86_udiv32(uint32_t a, uint32_t b, uint32_t address) {
  if (b == 0) [[unlikely]]
    x86_divide_error(address);
  return a / b;
}
inline uint32_t x86_umod32(uint32_t a, uint32_t b, uint32_t address) {
  if (b == 0) [[unlikely]]
    x86_divide_error(address);
  return a % b;
}

// ---------------------------------------------------------------------------------------------
// Conditions of jcc / setcc / cmovcc, in the processor's encoding order (the low nibble of the
// opcode).

enum X86Cond : uint32_t {
  kX86O,
  kX86NO,
  kX86B,
  kX86AE,
  kX86E,
  kX86NE,
  kX86BE,
  kX86A,
  kX86S,
  kX86NS,
  kX86P,
  kX86NP,
  kX86L,
  kX86GE,
  kX86LE,
  kX86G,
};

inline bool x86_cc_o(const GuestCpuState& c) { return c.of != 0; }                   // overflow
inline bool x86_cc_no(const GuestCpuState& c) { return c.of == 0; }                  // no overflow
inline bool x86_cc_b(const GuestCpuState& c) { return c.cf != 0; }                   // below, carry (c, nae)
inline bool x86_cc_ae(const GuestCpuState& c) { return c.cf == 0; }                  // above or equal (nc, nb)
inline bool x86_cc_e(const GuestCpuState& c) { return c.zf != 0; }                   // equal, zero (z)
inline bool x86_cc_ne(const GuestCpuState& c) { return c.zf == 0; }                  // not equal (nz)
inline bool x86_cc_be(const GuestCpuState& c) { return (c.cf | c.zf) != 0; }         // below or equal (na)
inline bool x86_cc_a(const GuestCpuState& c) { return (c.cf | c.zf) == 0; }          // above (nbe)
inline bool x86_cc_s(const GuestCpuState& c) { return c.sf != 0; }                   // sign
inline bool x86_cc_ns(const GuestCpuState& c) { return c.sf == 0; }                  // no sign
inline bool x86_cc_p(const GuestCpuState& c) { return c.pf != 0; }                   // parity even (pe)
inline bool x86_cc_np(const GuestCpuState& c) { return c.pf == 0; }                  // parity odd (po)
inline bool x86_cc_l(const GuestCpuState& c) { return c.sf != c.of; }                // less (nge)
inline bool x86_cc_ge(const GuestCpuState& c) { return c.sf == c.of; }               // greater or equal (nl)
inline bool x86_cc_le(const GuestCpuState& c) { return c.zf != 0 || c.sf != c.of; }  // less or equal (ng)
inline bool x86_cc_g(const GuestCpuState& c) { return c.zf == 0 && c.sf == c.of; }   // greater (nle)

// The condition with encoding `cond` (0..15).
inline bool x86_cc(const GuestCpuState& c, X86Cond cond) {
  switch (cond & 15u) {
    case kX86O:
      return x86_cc_o(c);
    case kX86NO:
      return x86_cc_no(c);
    case kX86B:
      return x86_cc_b(c);
    case kX86AE:
      return x86_cc_ae(c);
    case kX86E:
      return x86_cc_e(c);
    case kX86NE:
      return x86_cc_ne(c);
    case kX86BE:
      return x86_cc_be(c);
    case kX86A:
      return x86_cc_a(c);
    case kX86S:
      return x86_cc_s(c);
    case kX86NS:
      return x86_cc_ns(c);
    case kX86P:
      return x86_cc_p(c);
    case kX86NP:
      return x86_cc_np(c);
    case kX86L:
      return x86_cc_l(c);
    case kX86GE:
      return x86_cc_ge(c);
    case kX86LE:
      return x86_cc_le(c);
    default:
      return x86_cc_g(c);
  }
}
