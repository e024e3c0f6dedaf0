/*
 * Installs a fake body that appends a 16-byte record per call behind the count at the area's
 * start, which must hold 0 beforehand.
 */
#include "tests/kit/contracts/callee_note.h"

#include "host/runtime/guest_memory.h"

void callee_note(uint32_t area, uint32_t routine, uint32_t words, uint32_t eax) {
  fake_routine(routine).body = [area, routine, words, eax](GuestCpuState& g) {
    const uint32_t n = guest_r32(area);
    const uint32_t at = area + 4 + 16 * n;
    guest_w32(at, routine);
    for (uint32_t k = 0; k < words && k < 3; ++k) guest_w32(at + 4 + 4 * k, guest_r32(g.esp + 4 + 4 * k));
    guest_w32(area, n + 1);
    g.eax = eax;
  };
}
