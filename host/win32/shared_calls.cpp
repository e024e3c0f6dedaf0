/*
 * Gives the fixed answers that many API names share, and frees heap blocks, where 0 is the Win32
 * success result.
 */
#include "host/win32/shared_calls.h"

#include "host/runtime/guest_memory.h"
#include "host/win32/exports.h"

uint32_t emu_return_one(uint32_t) { return 1; }
uint32_t emu_return_zero(uint32_t) { return 0; }
uint32_t emu_window_handle(uint32_t) { return kGuestWindowHandle; }
uint32_t emu_joy_unplugged(uint32_t) { return 167; }

uint32_t emu_heap_free(uint32_t args) {
  guest_heap_free(emu_arg(args, 0));
  return 0;
}
