#pragma once
// Span routines: one horizontal run of the drawing target written from one row of a source image,
// each destination pixel picking its source column through the column-offset table that the span
// state names, under one pixel rule per routine (copy, colour key, key with shadow, translucent
// blend through a blend table, or a mapping through the colour map first). No clipping: callers
// clip the run before they call.
//
// Every span routine takes (destination offset, source offset, count) on the stack (removed by the
// caller), keeps ebx, esi, edi and ebp, and leaves nothing meaningful in eax, ecx and edx.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kBmpSpanSetSource = 0x48C878;      // (source base, column-offset table) -> table
constexpr uint32_t kBmpSpanSetBlendTable = 0x48C88D;  // (blend table) -> table
constexpr uint32_t kBmpSpanOpaque = 0x48CC49;         // 8, 16 and 32-bit pixels, every pixel written
constexpr uint32_t kBmpSpanKeyed = 0x48C89A;          // 8, 16 and 32-bit pixels, key skipped
constexpr uint32_t kBmpSpanMappedKeyed = 0x48C971;    // bytes through the colour map, mapped 255 skipped
constexpr uint32_t kBmpSpanMapped = 0x48CA13;         // bytes through the colour map
constexpr uint32_t kBmpSpanKeyedShadow = 0x48CA53;    // bytes: 254 shades the destination, 255 skipped
constexpr uint32_t kBmpSpanMappedShadow = 0x48CA9B;   // the same on mapped values
constexpr uint32_t kBmpSpanBlend = 0x48CAE9;          // bytes through the blend table
constexpr uint32_t kBmpSpanDouble = 0x48CB61;         // bytes in order, each written twice
constexpr uint32_t kBmpSpanCopy = 0x48CC00;           // bytes copied unchanged

// SpanState, 12 bytes.
constexpr uint32_t kSpanState = 0x4C795C;
constexpr uint32_t kSpanBlendTable = 0x4C795C;   // BlendTable: 256 addresses of 256-byte rows
constexpr uint32_t kSpanColumnTable = 0x4C7960;  // int32 source column of each destination pixel
constexpr uint32_t kSpanSourceBase = 0x4C7964;   // first source pixel of the image

void bmp_span_set_source(GuestCpuState& c);
void bmp_span_set_blend_table(GuestCpuState& c);
void bmp_span_opaque(GuestCpuState& c);
void bmp_span_keyed(GuestCpuState& c);
void bmp_span_mapped_keyed(GuestCpuState& c);
void bmp_span_mapped(GuestCpuState& c);
void bmp_span_keyed_shadow(GuestCpuState& c);
void bmp_span_mapped_shadow(GuestCpuState& c);
void bmp_span_blend(GuestCpuState& c);
void bmp_span_double(GuestCpuState& c);
void bmp_span_copy(GuestCpuState& c);

// Bytes per pixel that the depth-selecting spans use for the context's bits-per-pixel byte
// (read as a signed byte): 1 up to 8, 2 up to 16, 4 above.
uint32_t span_pixel_bytes(uint8_t bits);
