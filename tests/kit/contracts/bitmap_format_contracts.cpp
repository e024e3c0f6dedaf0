/*
 * Stands in for the pixel format look-up, the palette reads and the span set-up, and holds the
 * cases that check them, along with one for beginning to draw on the screen bitmap. Each case
 * prepares guest memory and pushes its arguments last one first; the answer reads them back with
 * arg and leaves its result in eax or in guest memory. Both palette answers share one template, so
 * that 8-bit and 6-bit reads differ only in a shift.
 */
#include "tests/kit/contracts/bitmap_format_contracts.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_span.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// A template argument gives each depth a function of its own, which needs no captured value to sit
// in the table below.
template <uint32_t kBits>
void gfx_fmt_ct_bits(GuestCpuState& c) {
  push(c, kBits);
}
const ContractCase kFormatCases[] = {
    {"1 bit", gfx_fmt_ct_bits<1>, gfx_format_for_bits_answer, {}},
    {"4 bits", gfx_fmt_ct_bits<4>, gfx_format_for_bits_answer, {}},
    {"8 bits", gfx_fmt_ct_bits<8>, gfx_format_for_bits_answer, {}},
    {"15 bits", gfx_fmt_ct_bits<15>, gfx_format_for_bits_answer, {}},
    {"16 bits", gfx_fmt_ct_bits<16>, gfx_format_for_bits_answer, {}},
    {"24 bits", gfx_fmt_ct_bits<24>, gfx_format_for_bits_answer, {}},
    {"32 bits", gfx_fmt_ct_bits<32>, gfx_format_for_bits_answer, {}},
    {"no such depth", gfx_fmt_ct_bits<12>, gfx_format_for_bits_answer, {}},
};

const ContractCase kBeginScreenCases[] = {
    {"the screen bitmap begun",
     [](GuestCpuState&) {
       guest_w8(kDisplayObject + kDispModeX, 0);
       guest_w32(kDisplayObject + kDispScreenBitmap, 0x2300000);
       // The callee is faked to answer 1, so the case needs no real bitmap behind the pointer set
       // above.
       fake_routine(kGfxBegin).eax = 1;
     },
     nullptr, {}},
};

constexpr uint32_t kPalCtOut = 0x2301000;
// The shadow palette's entries 0x11RRGGBB with distinct parts; 5 entries from 3 asked for.
void pal_ct_entries(GuestCpuState& c) {
  // Entry 3 becomes 0x11673B1F: 3 * 0x0D0905 is 0x271B0F, plus 0x402010. No part of entries 3 to 7
  // carries into its neighbour.
  for (uint32_t i = 0; i < 16; ++i) guest_w32(kShadowPalette + 4 * i, 0x11000000u | (i * 0x0D0905u + 0x402010u));
  // Five triplets fill 15 bytes, so the sixteenth must still read 0xEE; a write one byte too far
  // shows in the last compared word.
  for (uint32_t i = 0; i < 16; ++i) guest_w8(kPalCtOut + i, 0xEE);
  push(c, kPalCtOut);
  push(c, 5);
  push(c, 3);
}
#define PAL_CT_OUT \
  { {kPalCtOut, 4}, {kPalCtOut + 4, 4}, {kPalCtOut + 8, 4}, {kPalCtOut + 12, 4} }
const ContractCase kGetEntriesCases[] = {{"5 entries from 3", pal_ct_entries, pal_get_entries_answer, PAL_CT_OUT}};
const ContractCase kGetEntries6bitCases[] = {
    {"5 entries from 3", pal_ct_entries, pal_get_entries_6bit_answer, PAL_CT_OUT}};
#undef PAL_CT_OUT

// Entry 3, 0x11673B1F, is written as the bytes 67 3B 1F, or as 19 0E 07 with six bits; its top
// byte is dropped.
template <bool kSixBits>
void pal_ct_get(GuestCpuState& c) {
  const int32_t first = arg<0, int32_t>(c), count = arg<1, int32_t>(c);
  const uint32_t dest = arg<2>(c);
  // The count is signed, so zero or a negative one writes nothing.
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t w = guest_r32(kShadowPalette + 4 * static_cast<uint32_t>(first + i));
    const uint32_t at = dest + 3 * static_cast<uint32_t>(i);
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t part = (w >> (16 - 8 * k)) & 0xFF;
      guest_w8(at + k, static_cast<uint8_t>(kSixBits ? part >> 2 : part));
    }
  }
}

const ContractCase kSpanSetSourceCases[] = {
    {"a source and its offsets",
     [](GuestCpuState& c) {
       // Pushed first, so this is the second argument, the column table, and the value expected in
       // eax.
       push(c, 0x2302000);
       push(c, 0x2303000);
     },
     bmp_span_set_source_answer, {{kSpanSourceBase, 4}, {kSpanColumnTable, 4}}},
};
const ContractCase kSpanSetBlendTableCases[] = {
    {"a blend table", [](GuestCpuState& c) { push(c, 0x2304000); }, bmp_span_set_blend_table_answer,
     {{kSpanBlendTable, 4}}},
};
}  // namespace

void bmp_span_set_source_answer(GuestCpuState& c) {
  guest_w32(kSpanSourceBase, arg<0>(c));
  guest_w32(kSpanColumnTable, arg<1>(c));
  c.eax = arg<1>(c);
}
void bmp_span_set_blend_table_answer(GuestCpuState& c) {
  guest_w32(kSpanBlendTable, arg<0>(c));
  c.eax = arg<0>(c);
}

void pal_get_entries_answer(GuestCpuState& c) { pal_ct_get<false>(c); }
void pal_get_entries_6bit_answer(GuestCpuState& c) { pal_ct_get<true>(c); }

void gfx_format_for_bits_answer(GuestCpuState& c) {
  // A depth outside the list, such as the 12 of the last case, falls to the default and answers 0.
  switch (arg<0>(c)) {
    case 1: c.eax = kFormat1; break;
    case 4: c.eax = kFormat4; break;
    case 8: c.eax = kFormat8; break;
    case 15: c.eax = kFormat15; break;
    case 16: c.eax = kFormat16; break;
    case 24: c.eax = kFormat24; break;
    case 32: c.eax = kFormat32; break;
    default: c.eax = 0; break;
  }
}

const RoutineContract kGfxFormatForBitsContract = {kGfxFormatForBits, "gfx_format_for_bits", kCtCalleeSaved, kCtEax, 0,
                                                   kFormatCases, sizeof kFormatCases / sizeof kFormatCases[0]};
// The case count is a literal 1 here and in the contracts below, so a second row in one of those
// tables runs only once the count is raised.
const RoutineContract kGfxBeginScreenContract = {kGfxBeginScreen, "gfx_begin_screen", kCtCalleeSaved, 0, 0,
                                                 kBeginScreenCases, 1};
const RoutineContract kPalGetEntriesContract = {kPalGetEntries, "pal_get_entries", kCtCalleeSaved, 0, 0,
                                                kGetEntriesCases, 1};
const RoutineContract kPalGetEntries6bitContract = {kPalGetEntries6bit, "pal_get_entries_6bit", kCtCalleeSaved, 0, 0,
                                                    kGetEntries6bitCases, 1};
const RoutineContract kBmpSpanSetSourceContract = {kBmpSpanSetSource, "bmp_span_set_source", kCtAllButEax, kCtEax, 0,
                                                   kSpanSetSourceCases, 1};
const RoutineContract kBmpSpanSetBlendTableContract = {kBmpSpanSetBlendTable, "bmp_span_set_blend_table", kCtAllButEax,
                                                       kCtEax, 0, kSpanSetBlendTableCases, 1};
