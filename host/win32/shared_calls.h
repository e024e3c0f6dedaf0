#pragma once
// Emulated functions that serve many API names with one fixed answer.
#include <cstdint>

uint32_t emu_return_one(uint32_t args);      // 1, does nothing
uint32_t emu_return_zero(uint32_t args);     // 0, does nothing
uint32_t emu_window_handle(uint32_t args);   // the one guest window's handle
uint32_t emu_joy_unplugged(uint32_t args);   // JOYERR_UNPLUGGED
uint32_t emu_heap_free(uint32_t args);       // frees the guest heap block given, returns 0
