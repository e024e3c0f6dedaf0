#pragma once
// How the display layer reaches DirectDraw and records results: methods through the object's
// method table, results through the library's error word.
#include <cstdint>
#include <initializer_list>

#include "host/runtime/cpu_state.h"

// Calls method `slot` of the COM object `object` (the method removes the object and arguments).
uint32_t dd_method(GuestCpuState& c, uint32_t object, uint32_t slot, uint32_t return_address,
                   std::initializer_list<uint32_t> args);
// Records a result as the library's last error (diag_set_error) and returns it.
uint32_t dd_record(GuestCpuState& c, uint32_t return_address, uint32_t result);
// The low 16 bits of the last recorded result (diag_last_error).
uint32_t dd_last_error(GuestCpuState& c, uint32_t return_address);
// Logs a progress line of the display layer when the game's trace switch is on.
void disp_trace_line(const char* text, uint32_t a = 0, uint32_t b = 0, uint32_t d = 0);

// DDSURFACEDESC fields.
constexpr uint32_t kDescSize = 0;
constexpr uint32_t kDescFlags = 4;
constexpr uint32_t kDescHeight = 8;
constexpr uint32_t kDescWidth = 12;
constexpr uint32_t kDescPitch = 16;
constexpr uint32_t kDescBackBufferCount = 20;
constexpr uint32_t kDescSurface = 36;
constexpr uint32_t kDescPixelFormat = 72;  // DDPIXELFORMAT, 32 bytes
constexpr uint32_t kDescBitCount = 84;
constexpr uint32_t kDescRedMask = 88;
constexpr uint32_t kDescGreenMask = 92;
constexpr uint32_t kDescBlueMask = 96;
constexpr uint32_t kDescCaps = 104;

// Zeroes a description of 0x6C bytes and sets its size.
void dd_clear_desc(uint32_t desc);
// Colour depth of a description: 15 or 16 from the masks at 16 bits, else the bit count's low byte.
uint32_t dd_desc_depth(uint32_t desc);
