#pragma once
// Routines of the controls that keep every register but eax.
#include "host/runtime/cpu_state.h"

class KeepAllButEax {
 public:
  explicit KeepAllButEax(GuestCpuState& c)
      : c_(c), ebx_(c.ebx), ecx_(c.ecx), edx_(c.edx), esi_(c.esi), edi_(c.edi), ebp_(c.ebp) {}
  ~KeepAllButEax() {
    c_.ebx = ebx_;
    c_.ecx = ecx_;
    c_.edx = edx_;
    c_.esi = esi_;
    c_.edi = edi_;
    c_.ebp = ebp_;
  }
  KeepAllButEax(const KeepAllButEax&) = delete;
  KeepAllButEax& operator=(const KeepAllButEax&) = delete;

 private:
  GuestCpuState& c_;
  uint32_t ebx_, ecx_, edx_, esi_, edi_, ebp_;
};
