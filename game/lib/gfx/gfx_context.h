#pragma once
// The drawing context: the static copy of the current target's header that every drawer reads,
// the begin and end of a drawing with the screen and back-buffer shortcuts, clip rectangles,
// saved contexts, and colour-to-pixel conversion in the target's format.
//
// Stack arguments (removed by the caller), results in eax, ebx, esi, edi and ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kGfxBegin = 0x473680;          // (Bitmap) -> non-zero when the target was taken
constexpr uint32_t kGfxEnd = 0x473614;            // ()
constexpr uint32_t kGfxBeginScreen = 0x4735DC;    // ()
constexpr uint32_t kGfxBeginBack = 0x473604;      // ()
constexpr uint32_t kGfxSetClip = 0x47383C;        // (left, right, top, bottom)
constexpr uint32_t kGfxResetClip = 0x4A1FD0;      // ()
constexpr uint32_t kBmpSetClip = 0x4AB9A0;        // (Bitmap, left, right, top, bottom)
constexpr uint32_t kBmpResetClip = 0x4ABA10;      // (Bitmap)
constexpr uint32_t kGfxSaveContext = 0x49B220;    // (112-byte save area) -> the area
constexpr uint32_t kGfxRestoreContext = 0x49B248; // (save area) -> as gfx_begin
constexpr uint32_t kGfxRgbToPixel = 0x473140;     // (0x00RRGGBB) -> pixel value
constexpr uint32_t kPalFillColourMap = 0x4A2BF0;  // (first, count, 8-bit triplets)

constexpr uint32_t kDrawContext = 0x4C78B4;       // 56 bytes, laid out as a Bitmap header
constexpr uint32_t kContextSaveBytes = 112;
constexpr uint32_t kPixelFormatBits = 0x4C7C50;   // game data: 128 bytes, bits of each format code

void gfx_begin(GuestCpuState& c);
void gfx_end(GuestCpuState& c);
void gfx_begin_screen(GuestCpuState& c);
void gfx_begin_back(GuestCpuState& c);
void gfx_set_clip(GuestCpuState& c);
void gfx_reset_clip(GuestCpuState& c);
void bmp_set_clip(GuestCpuState& c);
void bmp_reset_clip(GuestCpuState& c);
void gfx_save_context(GuestCpuState& c);
void gfx_restore_context(GuestCpuState& c);
void gfx_rgb_to_pixel(GuestCpuState& c);
void pal_fill_colour_map(GuestCpuState& c);

// Bits per pixel of the context's format code, read from PixelFormatBits.
uint32_t gfx_context_bits();
