// String copy, length and comparison over guest memory.
#include "game/lib/crt/crt_text.h"

#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// A byte of a string: past the end of guest memory reads as the terminator.
uint8_t crt_string_byte(uint32_t address, uint32_t index) {
  uint64_t a = uint64_t{address} + index;
  return a < kGuestMemorySize ? static_cast<uint8_t>(guest_r8(static_cast<uint32_t>(a))) : 0;
}

// Writable bytes at `address` out of `count` (nothing beyond guest memory is written).
uint32_t crt_writable(uint32_t address, uint32_t count) {
  if (address >= kGuestMemorySize) return 0;
  uint32_t room = kGuestMemorySize - address;
  return count < room ? count : room;
}

int32_t crt_sign(int32_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

}  // namespace

uint32_t crt_strlen(uint32_t s) {
  uint32_t n = 0;
  while (crt_string_byte(s, n) != 0) {
    ++n;
    guest_loop_tick();
  }
  return n;
}

uint32_t crt_strcpy(uint32_t dest, uint32_t src) {
  uint32_t n = crt_strlen(src);
  uint32_t room = crt_writable(dest, n + 1);  // n < 2^28: no wrap
  for (uint32_t i = 0; i < room; ++i) {  // forward, byte by byte, as the machine copy does
    guest_w8(dest + i, crt_string_byte(src, i));
    guest_loop_tick();
  }
  return dest;
}

uint32_t crt_strncpy(uint32_t dest, uint32_t src, uint32_t count) {
  uint32_t room = crt_writable(dest, count);
  bool ended = false;
  for (uint32_t i = 0; i < room; ++i) {
    uint8_t b = ended ? 0 : crt_string_byte(src, i);
    if (b == 0) ended = true;
    guest_w8(dest + i, b);
    guest_loop_tick();
  }
  return dest;
}

int32_t crt_strncmp(uint32_t a, uint32_t b, uint32_t count) {
  if (a == b) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t x = crt_string_byte(a, i);
    uint8_t y = crt_string_byte(b, i);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
    guest_loop_tick();
  }
  return 0;
}

int32_t crt_strcmp(uint32_t a, uint32_t b) { return crt_strncmp(a, b, 0xFFFFFFFFu); }

int32_t crt_stricmp(uint32_t a, uint32_t b) {
  for (uint32_t i = 0;; ++i) {
    int32_t x = crt_tolower(crt_string_byte(a, i));
    int32_t y = crt_tolower(crt_string_byte(b, i));
    if (x != y || x == 0) return crt_sign(x - y);
    if (i == 0xFFFFFFFFu) return 0;
    guest_loop_tick();
  }
}

void rt_strncpy(GuestCpuState& c) {
  c.eax = crt_strncpy(c.eax, c.edx, c.ebx);
  ret(c);
}

void rt_strcmp(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(crt_strcmp(c.eax, c.edx));
  ret(c);
}

void rt_strncmp(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(crt_strncmp(c.eax, c.edx, c.ebx));
  ret(c);
}

void rt_stricmp(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(crt_stricmp(c.eax, c.edx));
  ret(c);
}
