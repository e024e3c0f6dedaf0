/*
 * Executes one x87 instruction from guest memory against a register record. The instruction is
 * decoded into a register or a memory form, the memory form gets its operand address from the
 * general registers, and a switch on the opcode does the work. Stack registers are doubles in a
 * ring of eight whose start is fpu_top, and rounding follows the mode in the control word. An
 * encoding without a case ends in a fatal stop that names its bytes and address.
 */
#include "host/runtime/x87.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {
constexpr uint16_t kX87Conditions = kX87C0 | kX87C2 | kX87C3;

uint32_t x87_general(const GuestCpuState& c, uint32_t n) {
  switch (n & 7) {
    case 0: return c.eax;
    case 1: return c.ecx;
    case 2: return c.edx;
    case 3: return c.ebx;
    case 4: return c.esp;
    case 5: return c.ebp;
    case 6: return c.esi;
    default: return c.edi;
  }
}

// Register numbers are relative to the top and wrap: with fpu_top at 6, ST(3) is st[1]. A
// reference taken here keeps naming the same slot after a push or pop.
double& x87_st(GuestCpuState& c, uint32_t i) { return c.st[(c.fpu_top + i) & 7]; }

void x87_push(GuestCpuState& c, double v) {
  c.fpu_top = (c.fpu_top - 1) & 7;
  c.st[c.fpu_top] = v;
}

void x87_pop(GuestCpuState& c) { c.fpu_top = (c.fpu_top + 1) & 7; }

// Replaces only the three condition bits: 1 against 2 sets C0, equal values set C3, and a greater
// first operand leaves all clear. A NaN fails all three tests and sets all of them.
void x87_compare(GuestCpuState& c, double a, double b) {
  uint16_t s = static_cast<uint16_t>(c.fpu_status & ~kX87Conditions);
  if (a < b) {
    s |= kX87C0;
  } else if (a == b) {
    s |= kX87C3;
  } else if (!(a > b)) {
    s |= kX87Conditions;  // unordered
  }
  c.fpu_status = s;
}

// The six arithmetic operations in the order of the ModRM reg field (2 and 3 are the compares).
double x87_arith(uint32_t reg, double a, double m) {
  switch (reg) {
    case 0: return a + m;
    case 1: return a * m;
    case 4: return a - m;
    case 5: return m - a;
    case 6: return a / m;
    default: return m / a;
  }
}

// D8/DA/DC/DE memory forms: ST(0) op m, or a compare of ST(0) with m.
void x87_arith_memory(GuestCpuState& c, uint32_t reg, double m) {
  double& s0 = x87_st(c, 0);
  if (reg == 2 || reg == 3) {
    x87_compare(c, s0, m);
    if (reg == 3) x87_pop(c);
    return;
  }
  s0 = x87_arith(reg, s0, m);
}

uint64_t x87_bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

double x87_from_bits(uint64_t b) {
  double v;
  std::memcpy(&v, &b, 8);
  return v;
}

// Nearest with ties to even, as the stores do; out-of-range values go to the largest float or
// an infinity without an undefined conversion.
float x87_to_f32(double v) {
  if (std::isnan(v) || std::fabs(v) <= static_cast<double>(FLT_MAX)) return static_cast<float>(v);
  // The bound is halfway between FLT_MAX and 2^128. Below it the nearest float is FLT_MAX; the tie
  // itself goes to the even neighbour, which is infinity.
  float big = std::fabs(v) < 0x1.ffffffp127 ? FLT_MAX : INFINITY;
  return v < 0 ? -big : big;
}

[[noreturn]] void x87_memory_missing(uint32_t op, uint32_t reg, uint32_t at) {
  host_fatal("x87 %02x /%d at %08x not implemented", op, static_cast<int>(reg), at);
}

[[noreturn]] void x87_register_missing(uint32_t op, uint32_t modrm, uint32_t at) {
  host_fatal("x87 %02x %02x at %08x not implemented", op, modrm, at);
}

void x87_execute_memory(GuestCpuState& c, uint32_t op, uint32_t reg, uint32_t m, uint32_t at) {
  switch (op) {
    case 0xD8:
      x87_arith_memory(c, reg, static_cast<double>(guest_rf32(m)));
      return;
    case 0xDA:
      x87_arith_memory(c, reg, static_cast<double>(guest_rs32(m)));
      return;
    case 0xDC:
      x87_arith_memory(c, reg, guest_rf64(m));
      return;
    case 0xDE:
      x87_arith_memory(c, reg, static_cast<double>(guest_rs16(m)));
      return;
    case 0xD9:
      switch (reg) {
        case 0: x87_push(c, static_cast<double>(guest_rf32(m))); return;
        case 2: guest_wf32(m, x87_to_f32(x87_st(c, 0))); return;
        // The store comes before the pop, because the pop makes ST(0) name the next register.
        case 3: guest_wf32(m, x87_to_f32(x87_st(c, 0))); x87_pop(c); return;
        case 5: c.fpu_control = guest_r16(m); return;
        case 7: guest_w16(m, c.fpu_control); return;
        default: break;
      }
      break;
    case 0xDB:
      switch (reg) {
        case 0: x87_push(c, static_cast<double>(guest_rs32(m))); return;
        case 2:
        case 3:
          // Bits 10 and 11 of the control word select the rounding mode.
          guest_w32(m, static_cast<uint32_t>(guest_x87_to_i32(x87_st(c, 0), c.fpu_control >> 10 & 3)));
          if (reg == 3) x87_pop(c);
          return;
        default: break;
      }
      break;
    case 0xDD:
      switch (reg) {
        case 0: x87_push(c, guest_rf64(m)); return;
        case 2: guest_wf64(m, x87_st(c, 0)); return;
        case 3: guest_wf64(m, x87_st(c, 0)); x87_pop(c); return;
        // The top is kept apart from the status and merged into bits 11 to 13 only when stored: a
        // top of 7 adds 0x3800.
        case 7: guest_w16(m, (c.fpu_top & 7) << 11 | c.fpu_status); return;
        default: break;
      }
      break;
    case 0xDF:
      switch (reg) {
        case 0: x87_push(c, static_cast<double>(guest_rs16(m))); return;
        case 5: x87_push(c, static_cast<double>(static_cast<int64_t>(guest_r64(m)))); return;
        case 7:
          guest_w64(m, static_cast<uint64_t>(guest_x87_to_i64(x87_st(c, 0), c.fpu_control >> 10 & 3)));
          x87_pop(c);
          return;
        default: break;
      }
      break;
    default: break;
  }
  x87_memory_missing(op, reg, at);
}

void x87_execute_register(GuestCpuState& c, uint32_t op, uint32_t modrm, uint32_t at) {
  uint32_t reg = modrm >> 3 & 7;
  uint32_t i = modrm & 7;
  switch (op) {
    case 0xD8:
      if (reg == 2 || reg == 3) {
        x87_compare(c, x87_st(c, 0), x87_st(c, i));
        if (reg == 3) x87_pop(c);
      } else {
        x87_st(c, 0) = x87_arith(reg, x87_st(c, 0), x87_st(c, i));
      }
      return;
    case 0xDC:
    case 0xDE:
      // This must come before the general compare below: 0xD9 also has reg 3, but it pops both
      // operands instead of one.
      if (op == 0xDE && modrm == 0xD9) {
        x87_compare(c, x87_st(c, 0), x87_st(c, 1));
        x87_pop(c);
        x87_pop(c);
        return;
      }
      if (reg == 2 || reg == 3) {
        x87_compare(c, x87_st(c, 0), x87_st(c, i));
      } else {
        // With ST(i) as destination the subtract and divide encodings name the reversed forms.
        uint32_t r = reg >= 4 ? reg ^ 1 : reg;
        // DE E9 has reg 5, which becomes 4, so ST(1) receives ST(1) - ST(0); the pop below then
        // makes that result the new ST(0).
        x87_st(c, i) = x87_arith(r, x87_st(c, i), x87_st(c, 0));
      }
      if (op == 0xDE) x87_pop(c);
      return;
    case 0xD9:
      if (reg == 0) {
        // The value is read before the push moves the top, so i still counts from the old top; D9
        // C0 duplicates ST(0).
        x87_push(c, x87_st(c, i));
        return;
      }
      if (reg == 1) {
        double t = x87_st(c, 0);
        x87_st(c, 0) = x87_st(c, i);
        x87_st(c, i) = t;
        return;
      }
      switch (modrm) {
        // Working on the bits changes the sign alone, also for zeros and NaNs.
        case 0xE0: x87_st(c, 0) = x87_from_bits(x87_bits(x87_st(c, 0)) ^ 0x8000000000000000u); return;
        case 0xE1: x87_st(c, 0) = x87_from_bits(x87_bits(x87_st(c, 0)) & 0x7FFFFFFFFFFFFFFFu); return;
        case 0xE8: x87_push(c, 1.0); return;
        case 0xEE: x87_push(c, 0.0); return;
        case 0xFA: x87_st(c, 0) = std::sqrt(x87_st(c, 0)); return;
        case 0xFC: x87_st(c, 0) = guest_x87_round(x87_st(c, 0), c.fpu_control >> 10 & 3); return;
        default: break;
      }
      break;
    case 0xDB:
      if (modrm == 0xE3) {
        // The register contents stay as they are; only top, status and control are reset.
        c.fpu_top = 0;
        c.fpu_status = 0;
        c.fpu_control = kX87ControlInit;
        return;
      }
      break;
    case 0xDD:
      if (reg == 2 || reg == 3) {
        // With i = 0 the copy changes nothing, so DD D8 simply drops the top value.
        x87_st(c, i) = x87_st(c, 0);
        if (reg == 3) x87_pop(c);
        return;
      }
      break;
    case 0xDF:
      if (modrm == 0xE0) {
        guest_set_low16(c.eax, (c.fpu_top & 7) << 11 | c.fpu_status);
        return;
      }
      break;
    default: break;
  }
  x87_register_missing(op, modrm, at);
}
}  // namespace

double guest_x87_round(double v, uint32_t rc) {
  if (std::isnan(v)) return x87_from_bits(x87_bits(v) | 0x0008000000000000u);  // quieted, as the unit does
  // From 2^52 upward a double has no fraction bits left.
  if (!(std::fabs(v) < 0x1p52)) return v;  // infinity, or already integral
  double f = std::floor(v);
  double r;
  switch (rc & 3) {
    case 0: {
      double frac = v - f;  // exact below 2^52
      // Ties go to the even neighbour: 2.5 has floor 2 and stays 2, 3.5 becomes 4, and -2.5 has
      // the odd floor -3 and becomes -2.
      r = (frac > 0.5 || (frac == 0.5 && std::fmod(f, 2.0) != 0)) ? f + 1 : f;
      break;
    }
    case 1: r = f; break;
    case 2: r = std::ceil(v); break;
    default: r = std::trunc(v); break;
  }
  // A zero result keeps the sign of the input, so -0.4 rounds to -0.0.
  return r == 0 ? std::copysign(0.0, v) : r;
}

int32_t guest_x87_to_i32(double v, uint32_t rc) {
  double r = guest_x87_round(v, rc);
  // The range is tested after rounding: 2147483647.5 rounded to nearest no longer fits. The
  // negated test also catches NaN, which would make the cast undefined.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
  return static_cast<int32_t>(r);
}

int64_t guest_x87_to_i64(double v, uint32_t rc) {
  double r = guest_x87_round(v, rc);
  // The upper bound is exclusive because 2^63 - 1 has no exact double; the next value to test
  // against is 2^63 itself.
  if (!(r >= -0x1p63 && r < 0x1p63)) return INT64_MIN;
  return static_cast<int64_t>(r);
}

// Takes the address of the ModRM byte and reads on through SIB and displacement. For bytes 44 24
// 08 the SIB names ESP as base with no index, and the result is ESP + 8.
uint32_t guest_x87_operand_address(const GuestCpuState& c, uint32_t p) {
  uint32_t modrm = guest_r8(p++);
  uint32_t mod = modrm >> 6;
  uint32_t rm = modrm & 7;
  uint32_t a;
  if (rm == 4) {
    uint32_t sib = guest_r8(p++);
    uint32_t index = sib >> 3 & 7;
    uint32_t base = sib & 7;
    a = index == 4 ? 0 : x87_general(c, index) << (sib >> 6);
    // Base 5 with mod 0 means a 32-bit displacement in place of EBP; p moves past it.
    if (base == 5 && mod == 0) {
      a += guest_r32(p);
      p += 4;
    } else {
      a += x87_general(c, base);
    }
  } else if (rm == 5 && mod == 0) {
    a = guest_r32(p);
    p += 4;
  } else {
    a = x87_general(c, rm);
  }
  if (mod == 1) {
    // The displacement is signed, so 0xFC subtracts 4 through unsigned wraparound.
    a += static_cast<uint32_t>(guest_rs8(p));
  } else if (mod == 2) {
    a += guest_r32(p);
  }
  return a;
}

void guest_x87_execute(GuestCpuState& c, uint32_t address) {
  uint32_t at = address;
  // Skips a leading wait byte, so that at names the opcode itself in the fatal messages too.
  if (guest_r8(at) == 0x9B) ++at;
  uint32_t op = guest_r8(at);
  uint32_t modrm = guest_r8(at + 1);
  // From 0xC0 up both mod bits are set, which means a register operand and no address to work out.
  if (modrm >= 0xC0) {
    x87_execute_register(c, op, modrm, at);
  } else {
    x87_execute_memory(c, op, modrm >> 3 & 7, guest_x87_operand_address(c, at + 1), at);
  }
}
