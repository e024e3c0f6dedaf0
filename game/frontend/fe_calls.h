#pragma once
// Register bookkeeping and calls shared by the front-end screen and text routines.
#include <cstdint>
#include <initializer_list>

#include "host/runtime/routine.h"

// Saves the registers on entry; gives back, when it goes, those the routine keeps (ebx, ecx,
// edx, esi, edi and ebp unless the routine names some as changed).
class FeKeep {
 public:
  enum : uint32_t { kEbx = 1, kEcx = 2, kEdx = 4 };
  explicit FeKeep(GuestCpuState& c, uint32_t changed = 0)
      : c_(c), changed_(changed), ebx_(c.ebx), ecx_(c.ecx), edx_(c.edx), esi_(c.esi), edi_(c.edi), ebp_(c.ebp) {}
  ~FeKeep() {
    if ((changed_ & kEbx) == 0) c_.ebx = ebx_;
    if ((changed_ & kEcx) == 0) c_.ecx = ecx_;
    if ((changed_ & kEdx) == 0) c_.edx = edx_;
    c_.esi = esi_;
    c_.edi = edi_;
    c_.ebp = ebp_;
  }
  FeKeep(const FeKeep&) = delete;
  FeKeep& operator=(const FeKeep&) = delete;

 private:
  GuestCpuState& c_;
  uint32_t changed_;
  uint32_t ebx_, ecx_, edx_, esi_, edi_, ebp_;
};

// A register value's low 16 bits, sign-extended.
inline int32_t fe_s16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
inline uint32_t fe_sx16(uint32_t v) { return static_cast<uint32_t>(fe_s16(v)); }

// Calls through a routine address held in a guest word (a routine table slot).
inline void fe_call_slot(GuestCpuState& c, uint32_t slot, uint32_t return_address) {
  call(c, guest_r32(slot), return_address);
}
