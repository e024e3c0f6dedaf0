#pragma once
// Colour search tables: the inverse colour cube (the nearest usable palette index of every colour
// quantised to 5 bits a channel), the entries nearest-colour searches may choose, and the 256-byte
// remap tables of tinted and shaded palettes with the active one.
//
// Stack-argument routines leave their arguments to the caller, except pal_inverse_map, which
// removes its one. All keep ebx, esi, edi and ebp.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kPalBuildInverseCube = 0x47463C;  // () -> 1 when built
constexpr uint32_t kPalFreeInverseCube = 0x474558;   // ()
constexpr uint32_t kPalAllocInverseCube = 0x474578;  // (256 colour words) -> table or 0
constexpr uint32_t kPalInverseMap = 0x473D80;        // eax count, edx words, ebx bits, ecx distances; (table)
constexpr uint32_t kPalInverseRedLoop = 0x473F98;    // () -> 1 when some cell improved
constexpr uint32_t kPalInverseGreenLoop = 0x47411C;  // eax restart -> 1 when some cell improved
constexpr uint32_t kPalInverseBlueLoop = 0x4743C0;   // eax restart -> 1 when some cell improved
constexpr uint32_t kPalInverseFillMax = 0x474534;    // eax buffer, edx cells per axis
constexpr uint32_t kPalSetMatchTables = 0x4826B4;    // (selection or 0, usable or 0)
constexpr uint32_t kPalNearestScaled = 0x4824A0;     // eax index, edx 6-bit palette -> al index
constexpr uint32_t kPalBuildTintRemap = 0x48263C;    // (red, green, blue scales, 6-bit palette, out)
constexpr uint32_t kPalBuildShadeRemap = 0x482698;   // (scale, 6-bit palette, out)
constexpr uint32_t kPalSetRemap = 0x4826F0;          // (table)
constexpr uint32_t kPalGetRemap = 0x482708;          // (destination)
constexpr uint32_t kPalSetRemapRange = 0x482720;     // (first, count, source)

constexpr uint32_t kInverseCubePointer = 0x4C5FF4;
constexpr uint32_t kUsableEntries = 0x4C5FF8;
constexpr uint32_t kRemapSelect = 0x4C6504;
constexpr uint32_t kRemapTable = 0x4C6604;
constexpr uint32_t kRemapScaleBlue = 0x52D330;
constexpr uint32_t kRemapScaleGreen = 0x52D334;
constexpr uint32_t kRemapScaleRed = 0x52D344;
constexpr uint32_t kInverseSearchState = 0x52BB10;  // 34 words of the cube search

constexpr uint32_t kInverseCubeCells = 32768;
constexpr uint32_t kInverseCubeBits = 5;
constexpr uint32_t kNearestScaledLimit = 9999;

void pal_build_inverse_cube(GuestCpuState& c);
void pal_free_inverse_cube(GuestCpuState& c);
void pal_alloc_inverse_cube(GuestCpuState& c);
void pal_inverse_map(GuestCpuState& c);
void pal_inverse_red_loop(GuestCpuState& c);
void pal_inverse_green_loop(GuestCpuState& c);
void pal_inverse_blue_loop(GuestCpuState& c);
void pal_inverse_fill_max(GuestCpuState& c);
void pal_set_match_tables(GuestCpuState& c);
void pal_nearest_scaled(GuestCpuState& c);
void pal_build_tint_remap(GuestCpuState& c);
void pal_build_shade_remap(GuestCpuState& c);
void pal_set_remap(GuestCpuState& c);
void pal_get_remap(GuestCpuState& c);
void pal_set_remap_range(GuestCpuState& c);

// Cube cell of an 8-bit colour.
inline uint32_t inverse_cube_cell(uint32_t r, uint32_t g, uint32_t b) {
  return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
}
