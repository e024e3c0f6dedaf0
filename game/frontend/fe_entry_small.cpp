// The two small routines beside the text entry fields.
#include "game/frontend/fe_entry_internal.h"

void fe_string_length(GuestCpuState& c) {
  // Counts with a 16-bit signed index, as the fields do.
  uint32_t n = 0;
  while (n < 0x8000 && guest_r8(c.eax + n) != 0) ++n;
  c.eax = n;
  ret(c);
}

void fe_race_flags_clear(GuestCpuState& c) {
  for (uint32_t i = 0; i < 8; ++i) guest_w8(kRaceFlagsWord + i, 0);
  ret(c);
}
