#pragma once
// Register keeping for the car simulation's routines, most of which give back only eax (and
// some edx) and keep every other general register.
#include <cstdint>

#include "host/runtime/cpu_state.h"

struct CarKeepRegisters {
  // `keep_edx`: edx is restored too; `keep_ebx`/`keep_ecx` likewise for the routines that
  // leave those undefined.
  explicit CarKeepRegisters(GuestCpuState& c, bool keep_edx = false, bool keep_ebx = true, bool keep_ecx = true)
      : c_(c), keep_edx_(keep_edx), keep_ebx_(keep_ebx), keep_ecx_(keep_ecx), ebx_(c.ebx), ecx_(c.ecx), edx_(c.edx),
        esi_(c.esi), edi_(c.edi), ebp_(c.ebp) {}
  ~CarKeepRegisters() {
    if (keep_ebx_) c_.ebx = ebx_;
    if (keep_ecx_) c_.ecx = ecx_;
    if (keep_edx_) c_.edx = edx_;
    c_.esi = esi_;
    c_.edi = edi_;
    c_.ebp = ebp_;
  }
  CarKeepRegisters(const CarKeepRegisters&) = delete;
  CarKeepRegisters& operator=(const CarKeepRegisters&) = delete;

 private:
  GuestCpuState& c_;
  bool keep_edx_, keep_ebx_, keep_ecx_;
  uint32_t ebx_, ecx_, edx_, esi_, edi_, ebp_;
};
