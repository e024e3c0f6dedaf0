#pragma once
// Palettes: the shadow palette in 0xAARRGGBB words that every colour conversion reads, the display
// record's entry table that DirectDraw receives, fades, the image colour map, and the conversions
// of palette runs between 6-bit triplets, 8-bit triplets and colour words.
//
// All take stack arguments (the caller removes them) and keep ebx, esi, edi and ebp.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Conversions of palette runs.
constexpr uint32_t kPalTripletsFrom6bit = 0x49A850;  // (count, 6-bit triplets, 8-bit triplets out)
constexpr uint32_t kPalColoursFrom6bit = 0x49A8C4;   // (count, 6-bit triplets, colour words out)
constexpr uint32_t kPalTripletsTo6bit = 0x49A950;    // (count, 8-bit triplets, 6-bit triplets out)
constexpr uint32_t kPalColoursFrom8bit = 0x49A9C4;   // (count, 8-bit triplets, colour words out)
constexpr uint32_t kPalColoursToTriplets = 0x49AA90; // (count, colour words, 8-bit triplets out)
constexpr uint32_t kPalColoursTo6bit = 0x49AA1C;     // (count, colour words, 6-bit triplets out)
constexpr uint32_t kPalGetColourMap = 0x48F2C2;      // (destination of 256 bytes)
constexpr uint32_t kPalSetColourMap = 0x48F2DC;      // (first, count, source bytes)

// Palette setters and getters.
constexpr uint32_t kPalSetEntries = 0x4763CC;        // (first, count, 8-bit triplets)
constexpr uint32_t kPalSetEntries6bit = 0x476460;    // (first, count, 6-bit triplets)
constexpr uint32_t kPalSetEntriesArgb = 0x4765B4;    // (first, count, colour words)
constexpr uint32_t kPalGetEntries = 0x476648;        // (first, count, destination)
constexpr uint32_t kPalGetEntriesArgb = 0x476688;    // (first, count, destination)
constexpr uint32_t kPalGetEntries6bit = 0x4766B8;    // (first, count, destination)
constexpr uint32_t kPalCopyToDisplay = 0x476340;     // (display record or 0)
constexpr uint32_t kPalApplyPending = 0x476388;      // (display record or 0)
constexpr uint32_t kPalScaleEntries = 0x4920BC;      // (source, destination, factor /32, bytes, first)
constexpr uint32_t kGfxPixelToRgb = 0x4A2C70;        // (pixel) -> 0x00RRGGBB, or the shadow word
constexpr uint32_t kPalBuildColourMap6bit = 0x48F220;  // (first, count, 256 6-bit triplets)
constexpr uint32_t kPalBuildColourMapArgb = 0x48F264;  // (first, count, 256 colour words)
constexpr uint32_t kPalRemapPixels = 0x48F344;       // (pixel bytes, 256-byte table, count)

// Data.
constexpr uint32_t kShadowPalette = 0x52F178;        // 256 words 0xAARRGGBB
constexpr uint32_t kColourMap = 0x4C79B4;            // 256 bytes: image colour -> screen index
constexpr uint32_t kDisplayPaletteEntries = 0x30;    // display record: 256 x (r, g, b, flags)
constexpr uint32_t kDisplayPaletteChanged = 0x430;   // display record: byte

constexpr uint32_t kPalEntryCount = 256;
constexpr uint32_t kPalTransparentIndex = 255;       // the run entry whose colour word gets alpha 0

void pal_triplets_from_6bit(GuestCpuState& c);
void pal_colours_from_6bit(GuestCpuState& c);
void pal_triplets_to_6bit(GuestCpuState& c);
void pal_colours_from_8bit(GuestCpuState& c);
void pal_colours_to_triplets(GuestCpuState& c);
void pal_colours_to_6bit(GuestCpuState& c);
void pal_get_colour_map(GuestCpuState& c);
void pal_set_colour_map(GuestCpuState& c);

void pal_set_entries(GuestCpuState& c);
void pal_set_entries_6bit(GuestCpuState& c);
void pal_set_entries_argb(GuestCpuState& c);
void pal_get_entries(GuestCpuState& c);
void pal_get_entries_argb(GuestCpuState& c);
void pal_get_entries_6bit(GuestCpuState& c);
void pal_copy_to_display(GuestCpuState& c);
void pal_apply_pending(GuestCpuState& c);
void pal_scale_entries(GuestCpuState& c);
void gfx_pixel_to_rgb(GuestCpuState& c);
void pal_build_colour_map_6bit(GuestCpuState& c);
void pal_build_colour_map_argb(GuestCpuState& c);
void pal_remap_pixels(GuestCpuState& c);

// The component scalings, for the routines above and for tests.
inline uint32_t pal_6_to_8(uint32_t v) { return (v * 255 + 32) / 63; }
inline uint32_t pal_8_to_6(uint32_t v) { return (v * 63 + 128) / 255; }
// The palette setter's widening: 6-bit v to (v << 2) | (v >> 4).
inline uint32_t pal_6_to_8_setter(uint32_t v) { return ((v << 2) | (v >> 4)) & 0xFF; }
