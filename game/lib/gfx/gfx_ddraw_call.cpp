/*
 * Carries calls to the methods of DirectDraw objects and keeps their results in the library's
 * error word. A result passed through dd_record can be read back later, cut to 16 bits, with
 * dd_last_error. Surface descriptions are cleared and sized here before DirectDraw fills them.
 */
#include "game/lib/gfx/gfx_ddraw_call.h"

#include <bit>

#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

uint32_t dd_method(GuestCpuState& c, uint32_t object, uint32_t slot, uint32_t return_address,
                   std::initializer_list<uint32_t> args) {
  return call_method(c, object, slot, return_address, args);
}

uint32_t dd_record(GuestCpuState& c, uint32_t return_address, uint32_t result) {
  call_args(c, kDiagSetError, return_address, {result});
  return result;
}

uint32_t dd_last_error(GuestCpuState& c, uint32_t return_address) {
  return call_args(c, kDiagLastError, return_address, {0}) & 0xFFFF;
}

void disp_trace_line(const char* text, uint32_t a, uint32_t b, uint32_t d) {
  if (guest_r32(kDispTrace) != 0) host_log("gfx: display: %s %u %u %u", text, a, b, d);
}

void dd_clear_desc(uint32_t desc) {
  for (uint32_t i = 0; i < kDdDescBytes; i += 4) guest_w32(desc + i, 0);
  guest_w32(desc + kDescSize, kDdDescBytes);
}

uint32_t dd_desc_depth(uint32_t desc) {
  const uint32_t bits = guest_r32(desc + kDescBitCount);
  if (bits != 16) return bits & 0xFF;
  // Masks F800, 07E0 and 001F together have 16 bits set; 7C00, 03E0 and 001F have 15.
  return static_cast<uint32_t>(
      std::popcount(guest_r32(desc + kDescRedMask) | guest_r32(desc + kDescGreenMask) | guest_r32(desc + kDescBlueMask)));
}
