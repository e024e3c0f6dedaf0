#pragma once
// Contracts of the drawing library's format look-up, screen drawing target and palette reads that
// other components' tests stand in for.
#include "tests/kit/contract_fake.h"

// gfx_format_for_bits (bits per pixel), stack argument the caller removes: eax = the pixel
// format code of 1, 4, 8, 15, 16, 24 or 32 bits per pixel, 0 for any other depth; ebx, esi, edi
// and ebp kept.
extern const RoutineContract kGfxFormatForBitsContract;
void gfx_format_for_bits_answer(GuestCpuState& c);

// gfx_begin_screen: no arguments; drawing begun on the display's screen bitmap through
// gfx_begin; ebx, esi, edi and ebp kept, nothing answered the callers read.
extern const RoutineContract kGfxBeginScreenContract;

// pal_get_entries and pal_get_entries_6bit (first, count, destination): count entries of the
// shadow palette from first, as 8-bit or as 6-bit triplets (each part shifted right by 2);
// ebx, esi, edi and ebp kept, nothing answered.
extern const RoutineContract kPalGetEntriesContract;
extern const RoutineContract kPalGetEntries6bitContract;
void pal_get_entries_answer(GuestCpuState& c);
void pal_get_entries_6bit_answer(GuestCpuState& c);

// The span drawers' set-up: bmp_span_set_source (source base, column-offset table) stores both
// and answers the table in eax; bmp_span_set_blend_table (table) stores it and answers it in eax.
// Stack arguments the caller removes; every other register kept.
extern const RoutineContract kBmpSpanSetSourceContract;
extern const RoutineContract kBmpSpanSetBlendTableContract;
void bmp_span_set_source_answer(GuestCpuState& c);
void bmp_span_set_blend_table_answer(GuestCpuState& c);
