#pragma once
// Contract of the drawing library's format look-up that other components' tests stand in for.
#include "tests/kit/contract_fake.h"

// gfx_format_for_bits (bits per pixel), stack argument the caller removes: eax = the pixel
// format code of 1, 4, 8, 15, 16, 24 or 32 bits per pixel, 0 for any other depth; ebx, esi, edi
// and ebp kept.
extern const RoutineContract kGfxFormatForBitsContract;
void gfx_format_for_bits_answer(GuestCpuState& c);
