#include "game/lib/sys/sys_fill.h"

#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {
uint32_t rotate_right_8(uint32_t v) { return (v >> 8) | (v << 24); }
}  // namespace

void mem_fill(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t dest = c.eax;
  uint32_t count = c.ecx;
  uint32_t pattern = c.edx;
  if (count == 0) {
    ret(c);
    return;
  }
  // Leading bytes up to a word boundary; a run shorter than the gap ends early.
  while ((dest & 3u) != 0 && count != 0) {
    guest_w8(dest, static_cast<uint8_t>(pattern));
    pattern = rotate_right_8(pattern);
    ++dest;
    --count;
    guest_loop_tick();
  }
  c.eax = dest;
  c.ecx = count >> 2;
  c.edx = pattern;
  call(c, kMemFillWords, kMemFill);
  const uint32_t tail = c.eax;
  const uint32_t rest = count & 3u;
  if (rest >= 1) guest_w8(tail, static_cast<uint8_t>(pattern));
  if (rest >= 2) guest_w8(tail + 1, static_cast<uint8_t>(pattern >> 8));
  if (rest >= 3) guest_w8(tail + 2, static_cast<uint8_t>(pattern));
  c.eax = tail;
  c.ecx = 0;
  c.edx = pattern;
  ret(c);
}

void mem_fill_words(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t dest = c.eax;
  uint32_t count = c.ecx;
  const uint32_t value = c.edx;
  if (count != 0) {
    // Single words up to a 32-byte boundary, then blocks of eight, then groups of four, then
    // single words; a run shorter than the gap ends in the first loop.
    while ((dest & 31u) != 0 && count != 0) {
      guest_w32(dest, value);
      dest += 4;
      --count;
      guest_loop_tick();
    }
    while (count >= 8) {
      for (uint32_t i = 0; i < 8; ++i) guest_w32(dest + 4 * i, value);
      dest += 32;
      count -= 8;
      guest_loop_tick();
    }
    while (count >= 4) {
      for (uint32_t i = 0; i < 4; ++i) guest_w32(dest + 4 * i, value);
      dest += 16;
      count -= 4;
      guest_loop_tick();
    }
    while (count != 0) {
      guest_w32(dest, value);
      dest += 4;
      --count;
      guest_loop_tick();
    }
  }
  c.eax = dest;
  c.ecx = 0;
  ret(c);
}
