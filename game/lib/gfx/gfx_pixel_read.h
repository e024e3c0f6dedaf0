#pragma once
// Pixel read-back from the drawing target at any supported depth (clipped, banked frame buffers
// included), and twice the signed area of a screen triangle picked from a point array by three
// indices, whose sign tells which way a projected polygon faces.
//
// Stack arguments (removed by the caller), results in eax, ebx, esi, edi and ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kGfxGetPixel = 0x48F5F0;       // (x, y) -> pixel, 0 outside the clip or for other depths
constexpr uint32_t kGfxGetPixelCopy = 0x48F734;   // the same, handed on to the first entry
constexpr uint32_t kGfxTriSignedArea = 0x48F750;  // (points, three indices) -> twice the signed area

void gfx_get_pixel(GuestCpuState& c);
void gfx_get_pixel_copy(GuestCpuState& c);
void gfx_tri_signed_area(GuestCpuState& c);
