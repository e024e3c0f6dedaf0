// Decimal conversion.
#include "game/lib/crt/crt_text.h"

#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

uint8_t crt_number_byte(uint32_t address) {
  return address < kGuestMemorySize ? static_cast<uint8_t>(guest_r8(address)) : 0;
}

bool crt_is_blank(uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

}  // namespace

// White space, an optional sign, then digits. The value accumulates in 32 bits and wraps on
// overflow (value * 10 + digit modulo 2^32, negated last), as a 32-bit run-time's loop does.
int32_t crt_atoi(uint32_t text) {
  uint32_t p = text;
  while (crt_is_blank(crt_number_byte(p))) {
    ++p;
    guest_loop_tick();
  }
  bool negative = false;
  uint8_t b = crt_number_byte(p);
  if (b == '+' || b == '-') {
    negative = b == '-';
    ++p;
  }
  uint32_t value = 0;
  for (b = crt_number_byte(p); b >= '0' && b <= '9'; b = crt_number_byte(p)) {
    value = value * 10u + static_cast<uint32_t>(b - '0');
    ++p;
    guest_loop_tick();
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

void rt_atoi(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(crt_atoi(c.eax));
  ret(c);
}
