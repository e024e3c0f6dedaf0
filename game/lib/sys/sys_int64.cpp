/*
 * Does 64-bit arithmetic on pairs of dwords. The unsigned multiply and divide do the real work;
 * the signed ones pass them magnitudes and then correct the sign. A remainder is found by
 * dividing, multiplying back and subtracting, and the fraction routine chains shift, divide,
 * multiply, negate and add. Operands come in registers for the multiplies, the widening shift and
 * the fraction, and on the stack for the others, which remove them on return. Inner calls pass
 * operands and destinations through the guest registers, so these must be loaded right before each
 * call.
 */
#include "game/lib/sys/sys_int64.h"

#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Builds the value in a stack local, then copies it to `dest`, low dword first.
void i64_store_via_stack(GuestCpuState& c, uint32_t dest, uint32_t low, uint32_t high) {
  GuestFrame local(c, 8);
  guest_w32(local.at(0), low);
  guest_w32(local.at(4), high);
  guest_w32(dest, guest_r32(local.at(0)));
  guest_w32(dest + 4, guest_r32(local.at(4)));
}

// Two's complement negation over two dwords: both complemented, the low one negated, and the high
// one negated instead when the low one was 0 (the carry of the +1 reaches it).
void i64_negate_words(GuestCpuState& c, uint32_t& low, uint32_t& high) {
  // Must be taken before low changes. The pair low 0, high 1 becomes low 0, high 0xFFFFFFFF; low
  // 1, high 0 becomes 0xFFFFFFFF in both.
  const bool low_was_zero = low == 0;
  low = x86_neg32(c, low);
  high = low_was_zero ? x86_neg32(c, high) : ~high;
}

// 0x80000000 comes back unchanged, which is right when the result is read as unsigned.
uint32_t magnitude32(GuestCpuState& c, uint32_t v) {
  return (v & 0x80000000u) != 0 ? x86_neg32(c, v) : v;
}

// The registers the division and remainder routines keep besides ebx, esi, edi and ebp.
struct KeepCountAndData {
  // Saved here and written back when the scope ends, so a routine may load ecx and edx for inner
  // calls and still return with the caller's values.
  explicit KeepCountAndData(GuestCpuState& c) : c_(c), ecx_(c.ecx), edx_(c.edx) {}
  ~KeepCountAndData() {
    c_.ecx = ecx_;
    c_.edx = edx_;
  }
  KeepCountAndData(const KeepCountAndData&) = delete;
  KeepCountAndData& operator=(const KeepCountAndData&) = delete;
  GuestCpuState& c_;
  uint32_t ecx_, edx_;
};

}  // namespace

void i64_mul_u32(GuestCpuState& c) {
  const uint32_t a = c.eax;
  const uint32_t b = c.edx;
  const uint32_t dest = c.esi;
  const uint32_t a_hi = a >> 16, a_lo = a & 0xFFFFu;
  const uint32_t b_hi = b >> 16, b_lo = b & 0xFFFFu;
  const uint32_t hl = a_hi * b_lo;  // each partial product of 16-bit halves fits 32 bits
  const uint32_t lh = b_hi * a_lo;
  const uint32_t ll = a_lo * b_lo;
  const uint32_t hh = a_hi * b_hi;
  // The sum hl + lh may overflow, but the shift discards the lost bits anyway.
  const uint32_t low = ((hl + lh) << 16) + ll;
  // The last term is the carry out of bits 16 to 31. For 0xFFFFFFFF squared it is (1 + 0xFFFE + 1)
  // >> 16 = 1, giving high 0xFFFFFFFE and low 1.
  const uint32_t high =
      hh + (hl >> 16) + (lh >> 16) + (((hl & 0xFFFFu) + (ll >> 16) + (lh & 0xFFFFu)) >> 16);
  i64_store_via_stack(c, dest, low, high);
  c.edx = high;
  c.eax = dest;
  ret(c);
}

// Multiplies magnitudes and negates the product when the signs differ: -3 * 5 gives 15, then
// 0xFFFFFFF1 with high 0xFFFFFFFF. On return esi is left pointing into the released local, so
// callers must not rely on it.
void i64_mul_s32(GuestCpuState& c) {
  const uint32_t ebx = c.ebx, ecx = c.ecx, edi = c.edi, ebp = c.ebp;
  const uint32_t a = c.eax;
  const uint32_t b = c.edx;
  const uint32_t dest = c.ebx;
  {
    GuestFrame local(c, 8);
    c.eax = magnitude32(c, a);
    c.edx = magnitude32(c, b);
    c.esi = local.at(0);
    call(c, kI64MulU32, kI64MulS32);
    uint32_t low = guest_r32(local.at(0));
    uint32_t high = guest_r32(local.at(4));
    if (((a ^ b) & 0x80000000u) != 0) i64_negate_words(c, low, high);
    guest_w32(local.at(0), low);
    guest_w32(local.at(4), high);
    guest_w32(dest, guest_r32(local.at(0)));
    guest_w32(dest + 4, guest_r32(local.at(4)));
  }
  c.ebx = ebx;
  c.ecx = ecx;
  c.edi = edi;
  c.ebp = ebp;
  c.eax = dest;
  ret(c);
}

void i64_div_u32(GuestCpuState& c) {
  KeepRegisters keep(c);
  KeepCountAndData keep_cd(c);
  uint32_t low = arg<0>(c);
  // The high dword is the starting remainder. It must be below the divisor, otherwise the true
  // quotient does not fit in 32 bits.
  uint32_t remainder = arg<1>(c);
  const uint32_t d = arg<2>(c);
  // Restoring division, one quotient bit per step, most significant first. A bit shifted out of
  // the remainder's top means the 33-bit remainder exceeds any divisor. A divisor of 0 gives
  // all ones and does not fault.
  uint32_t quotient = 0;
  for (int i = 0; i < 32; ++i) {
    const uint32_t out = remainder >> 31;
    remainder = (remainder << 1) | (low >> 31);
    low <<= 1;
    const uint32_t bit = (out != 0 || remainder >= d) ? 1u : 0u;
    // When a bit was shifted out, the subtraction wraps to the right value: 0x80000000 doubled is
    // 0 with a bit out, and 0 - 0xFFFFFFFF = 1.
    if (bit != 0) remainder -= d;
    quotient = (quotient << 1) | bit;
    guest_loop_tick();
  }
  c.eax = quotient;
  ret(c, 12);
}

void i64_div_s32(GuestCpuState& c) {
  KeepRegisters keep(c);
  KeepCountAndData keep_cd(c);
  uint32_t low = arg<0>(c);
  uint32_t high = arg<1>(c);
  const uint32_t d = arg<2>(c);
  const bool negative_value = (high & 0x80000000u) != 0;
  if (negative_value) i64_negate_words(c, low, high);
  // -7 / 2 divides 7 by 2 to get 3 and returns -3. A divisor of 0 gives 0xFFFFFFFF for a value of
  // 0 or more, and 1 for a negative one.
  uint32_t q = call_stdcall(c, kI64DivU32, kI64DivS32, {low, high, magnitude32(c, d)});
  if (negative_value != ((d & 0x80000000u) != 0)) q = x86_neg32(c, q);
  c.eax = q;
  ret(c, 12);
}

void i64_mod_u32(GuestCpuState& c) {
  KeepRegisters keep(c);
  KeepCountAndData keep_cd(c);
  const uint32_t low = arg<0>(c);
  const uint32_t high = arg<1>(c);
  const uint32_t d = arg<2>(c);
  const uint32_t q = call_stdcall(c, kI64DivU32, kI64ModU32, {low, high, d});
  GuestFrame product(c, 8);
  c.eax = q;
  c.edx = d;
  c.esi = product.at(0);
  call(c, kI64MulU32, kI64ModU32);
  uint32_t p_low = guest_r32(product.at(0));
  uint32_t p_high = guest_r32(product.at(4));
  // The remainder is below the divisor, so the low dwords suffice: 7 mod 2 has quotient 3 and
  // product 6, and 7 + 0xFFFFFFFA = 1. With a divisor of 0 the product is 0 and the low dword
  // comes back.
  i64_negate_words(c, p_low, p_high);
  c.eax = x86_add32(c, low, p_low);  // the low dword of value + (-product)
  ret(c, 12);
}

void i64_mod_s32(GuestCpuState& c) {
  KeepRegisters keep(c);
  KeepCountAndData keep_cd(c);
  const uint32_t low = arg<0>(c);
  const uint32_t high = arg<1>(c);
  const uint32_t d = arg<2>(c);
  const uint32_t q = call_stdcall(c, kI64DivS32, kI64ModS32, {low, high, d});
  GuestFrame product(c, 8);
  c.eax = q;
  c.edx = d;
  // The signed multiply takes its destination in ebx, not esi. For -7 and 2 the quotient is -3 and
  // the product -6, so the result is -7 + 6 = -1.
  c.ebx = product.at(0);
  call(c, kI64MulS32, kI64ModS32);
  uint32_t p_low = guest_r32(product.at(0));
  uint32_t p_high = guest_r32(product.at(4));
  i64_negate_words(c, p_low, p_high);
  c.eax = x86_add32(c, low, p_low);
  ret(c, 12);
}

void i64_add(GuestCpuState& c) {
  const uint32_t a_low = arg<0>(c), a_high = arg<1>(c);
  const uint32_t b_low = arg<2>(c), b_high = arg<3>(c);
  const uint32_t dest = c.esi;
  const uint32_t low = x86_add32(c, a_low, b_low);
  // An unsigned sum smaller than its operand has wrapped: 0xFFFFFFFF + 1 gives low 0 and carries 1
  // into high.
  const uint32_t high = x86_add32(c, x86_add32(c, a_high, b_high), low < a_low ? 1u : 0u);
  i64_store_via_stack(c, dest, low, high);
  c.eax = dest;
  ret(c, 16);
}

// The shifts: a count of 0 keeps the value; 1..31 and 32..63 (compared signed) take the two
// branches, each shifting by its count modulo 32 as the processor does.
void i64_shl(GuestCpuState& c) {
  uint32_t low = arg<0>(c), high = arg<1>(c);
  const uint32_t n = arg<2>(c);
  const uint32_t dest = c.esi;
  // Count 0 must skip the branches: 32 - 0 taken modulo 32 is a shift by 0, which would merge the
  // whole other dword into the result.
  if (n != 0) {
    if (static_cast<int32_t>(n) < 32) {
      high = x86_shl32(c, high, n) | x86_shr32(c, low, 32u - n);
      low = x86_shl32(c, low, n);
    } else {
      high = x86_shl32(c, low, n - 32u);
      low = 0;
    }
  }
  i64_store_via_stack(c, dest, low, high);
  c.eax = dest;
  ret(c, 12);
}

void i64_shr(GuestCpuState& c) {
  uint32_t low = arg<0>(c), high = arg<1>(c);
  const uint32_t n = arg<2>(c);
  const uint32_t dest = c.esi;
  if (n != 0) {
    if (static_cast<int32_t>(n) < 32) {
      // The low bits of high enter at the top of low: high 1, low 0 shifted by 4 gives low
      // 0x10000000, high 0. Low must be computed before high changes.
      low = x86_shl32(c, high, 32u - n) | x86_shr32(c, low, n);
      high = x86_shr32(c, high, n);
    } else {
      low = x86_shr32(c, high, n - 32u);
      high = 0;
    }
  }
  i64_store_via_stack(c, dest, low, high);
  c.eax = dest;
  ret(c, 12);
}

// Rounds down, unlike the signed division: -7 shifted by 1 gives -4, where i64_div_s32 by 2 gives
// -3.
void i64_sar(GuestCpuState& c) {
  uint32_t low = arg<0>(c), high = arg<1>(c);
  const uint32_t n = arg<2>(c);
  const uint32_t dest = c.esi;
  if (n != 0) {
    if (static_cast<int32_t>(n) < 32) {
      low = x86_shl32(c, high, 32u - n) | x86_shr32(c, low, n);
      high = x86_sar32(c, high, n);
    } else {
      low = x86_sar32(c, high, n - 32u);
      high = (high & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0u;
    }
  }
  i64_store_via_stack(c, dest, low, high);
  c.eax = dest;
  ret(c, 12);
}

// The most negative value, high 0x80000000 with low 0, has no positive counterpart and is returned
// unchanged.
void i64_neg(GuestCpuState& c) {
  uint32_t low = arg<0>(c), high = arg<1>(c);
  const uint32_t dest = c.esi;
  i64_negate_words(c, low, high);
  i64_store_via_stack(c, dest, low, high);
  c.eax = dest;
  ret(c, 8);
}

void i64_from_i32_shl(GuestCpuState& c) {
  const uint32_t a = c.eax;
  const uint32_t n = c.edx;
  const uint32_t dest = c.esi;
  uint32_t low, high;
  // Kept apart because an arithmetic shift by 32 acts as a shift by 0 and would copy the value
  // into high instead of its sign.
  if (n == 0) {
    low = a;
    high = x86_sar32(c, a, 31);
  } else if (static_cast<int32_t>(n) < 32) {
    low = x86_shl32(c, a, n);
    // High receives the bits pushed out of low, sign-extended: 0x00030000 shifted by 16 gives high
    // 3, low 0.
    high = x86_sar32(c, a, 32u - n);
  } else {
    low = 0;
    high = x86_shl32(c, a, n - 32u);
  }
  i64_store_via_stack(c, dest, low, high);
  c.eax = dest;
  ret(c);
}

// Long division in two steps of 16 bits. For 1 / 3, 65536 / 3 gives 21845 with remainder 1, and
// that remainder times 65536, divided by 3, gives the next 16 bits, again 21845. The result takes
// the sign of the quotient.
void i64_div_frac16(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx;
  const uint32_t a = c.eax;
  const uint32_t b = c.edx;
  uint32_t result;
  {
    GuestFrame local(c, 24);
    const uint32_t scaled = local.at(0);   // a * 65536, later the remainder * 65536
    const uint32_t product = local.at(8);  // d1 * b, later the remainder
    const uint32_t negated = local.at(16);
    c.eax = a;
    c.edx = 16;
    c.esi = scaled;
    call(c, kI64FromI32Shl, kI64DivFrac16);
    const uint32_t d1 =
        call_stdcall(c, kI64DivS32, kI64DivFrac16, {guest_r32(scaled), guest_r32(scaled + 4), b});
    c.eax = d1;
    c.edx = b;
    c.ebx = product;
    call(c, kI64MulS32, kI64DivFrac16);
    // The signed multiply has changed esi, so it is loaded afresh.
    c.esi = negated;
    call_stdcall(c, kI64Neg, kI64DivFrac16, {guest_r32(product), guest_r32(product + 4)});
    // The sum replaces the product; its operands are passed by value, so the overlap does no harm.
    c.esi = product;
    call_stdcall(c, kI64Add, kI64DivFrac16,
                 {guest_r32(scaled), guest_r32(scaled + 4), guest_r32(negated), guest_r32(negated + 4)});
    // The low dword alone holds the signed remainder, which is smaller in magnitude than the
    // divisor.
    c.eax = guest_r32(product);
    c.edx = 16;
    c.esi = scaled;
    call(c, kI64FromI32Shl, kI64DivFrac16);
    result = call_stdcall(c, kI64DivS32, kI64DivFrac16, {guest_r32(scaled), guest_r32(scaled + 4), b});
  }
  c.ecx = ecx;
  c.eax = result;
  ret(c);
}
