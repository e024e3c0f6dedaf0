// Character classes and case in the C locale: only ASCII letters and digits count, bytes
// 128..255 and values outside a byte (EOF) are in no class and keep their case.
#include "game/lib/crt/crt_text.h"

#include "host/runtime/routine.h"

int32_t crt_tolower(int32_t ch) { return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch; }

int32_t crt_toupper(int32_t ch) { return ch >= 'a' && ch <= 'z' ? ch - ('a' - 'A') : ch; }

int32_t crt_isalnum(int32_t ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ? 1 : 0;
}

void rt_isalnum(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(crt_isalnum(static_cast<int32_t>(c.eax)));
  ret(c);
}
