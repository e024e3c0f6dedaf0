#pragma once
// The guest register context that every game routine reads and writes.
#include <cstdint>

struct GuestCpuState {
  // General registers in the processor's encoding order.
  uint32_t eax, ecx, edx, ebx, esp, ebp, esi, edi;
  // Flags, each 0 or 1. No auxiliary carry is kept.
  uint32_t cf, zf, sf, of, pf;
  uint32_t df;
  // x87: the register stack as doubles; ST(i) is st[(fpu_top + i) & 7].
  double st[8];
  uint32_t fpu_top;
  uint16_t fpu_status;   // condition bits only (C0 0x0100, C2 0x0400, C3 0x4000)
  uint16_t fpu_control;  // bits 10-11: rounding control
  // Not a register: the return address the innermost call now open on this record was made with
  // (the word its caller pushed), 0 when none is open. guest_dispatch keeps it; a fatal stop
  // names it, since the word at esp may by then be a local of the routine.
  uint32_t open_call_return;
};

// The image pushfd leaves, and the bits popfd reads back.
inline uint32_t guest_flags_image(const GuestCpuState& c) {
  return c.cf | c.pf << 2 | c.zf << 6 | c.sf << 7 | c.df << 10 | c.of << 11 | 0x202u;
}
inline void guest_flags_restore(GuestCpuState& c, uint32_t image) {
  c.cf = image & 1;
  c.pf = image >> 2 & 1;
  c.zf = image >> 6 & 1;
  c.sf = image >> 7 & 1;
  c.df = image >> 10 & 1;
  c.of = image >> 11 & 1;
}

// Sub-registers.
inline uint16_t guest_ax(const GuestCpuState& c) { return static_cast<uint16_t>(c.eax); }
inline uint8_t guest_al(const GuestCpuState& c) { return static_cast<uint8_t>(c.eax); }
inline uint8_t guest_ah(const GuestCpuState& c) { return static_cast<uint8_t>(c.eax >> 8); }
inline void guest_set_low16(uint32_t& reg, uint32_t v) { reg = (reg & 0xFFFF0000u) | (v & 0xFFFFu); }
inline void guest_set_low8(uint32_t& reg, uint32_t v) { reg = (reg & 0xFFFFFF00u) | (v & 0xFFu); }
inline void guest_set_high8(uint32_t& reg, uint32_t v) { reg = (reg & 0xFFFF00FFu) | (v & 0xFFu) << 8; }
