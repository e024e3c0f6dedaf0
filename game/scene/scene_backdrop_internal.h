#pragma once
// What the backdrop files share: keeping every general register of a routine that returns
// nothing (or only eax).
#include <cstdint>

#include "host/runtime/cpu_state.h"

class BackdropKeep {
 public:
  explicit BackdropKeep(GuestCpuState& c, bool keep_eax = true)
      : c_(c), keep_eax_(keep_eax), eax_(c.eax), ebx_(c.ebx), ecx_(c.ecx), edx_(c.edx), esi_(c.esi),
        edi_(c.edi), ebp_(c.ebp) {}
  ~BackdropKeep() {
    if (keep_eax_) c_.eax = eax_;
    c_.ebx = ebx_;
    c_.ecx = ecx_;
    c_.edx = edx_;
    c_.esi = esi_;
    c_.edi = edi_;
    c_.ebp = ebp_;
  }
  BackdropKeep(const BackdropKeep&) = delete;
  BackdropKeep& operator=(const BackdropKeep&) = delete;

 private:
  GuestCpuState& c_;
  bool keep_eax_;
  uint32_t eax_, ebx_, ecx_, edx_, esi_, edi_, ebp_;
};
