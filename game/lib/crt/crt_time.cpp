// Calendar time: seconds since 1970 from the host's wall clock (not the guest's host clock,
// which stands still while paused and is driven in tests).
#include <chrono>

#include "game/lib/crt/crt_text.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

CrtTimeSource g_time_source = nullptr;

int64_t crt_wall_clock() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void crt_time_set_source(CrtTimeSource source) { g_time_source = source; }

// A 32-bit time value: the low 32 bits of the seconds.
uint32_t crt_time(uint32_t out) {
  int64_t seconds = g_time_source ? g_time_source() : crt_wall_clock();
  uint32_t value = static_cast<uint32_t>(static_cast<uint64_t>(seconds));
  if (out != 0 && out <= kGuestMemorySize - 4) guest_w32(out, value);
  return value;
}

void rt_time(GuestCpuState& c) {
  c.eax = crt_time(c.eax);
  ret(c);
}
