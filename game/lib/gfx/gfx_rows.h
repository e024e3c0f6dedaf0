#pragma once
// Row routines of the shape drawer: plain copies, grabs (the target's pixels copied back into the
// image, a save-under), XOR rows, and the XOR of a rectangle of the target with a colour.
//
// Row routines take eax = first image pixel, edx = first target pixel, ebx = pixel count; they may
// change eax, ebx and edx and keep ecx, esi, edi and ebp. gfx_xor_rect takes stack arguments.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kGfxRowCopy4 = 0x473700;
constexpr uint32_t kGfxRowCopy8 = 0x473710;
constexpr uint32_t kGfxRowCopy16 = 0x473720;
constexpr uint32_t kGfxRowCopy24 = 0x473730;
constexpr uint32_t kGfxRowCopy32 = 0x473750;
constexpr uint32_t kGfxRowGrab4 = 0x476D10;
constexpr uint32_t kGfxRowGrab8 = 0x476D20;
constexpr uint32_t kGfxRowGrab16 = 0x476D30;
constexpr uint32_t kGfxRowGrab24 = 0x476D40;
constexpr uint32_t kGfxRowGrab32 = 0x476D60;
constexpr uint32_t kGfxRowNop = 0x4ABA80;
constexpr uint32_t kGfxRowXor8 = 0x4ABA84;
constexpr uint32_t kGfxRowXor16 = 0x4ABA98;
constexpr uint32_t kGfxRowXor24 = 0x4ABAB0;
constexpr uint32_t kGfxRowXor32 = 0x4ABAE8;
constexpr uint32_t kGfxXorRect = 0x4ABB08;   // (x, y, width, height, colour)

constexpr uint32_t kXorPattern = 0x5306F8;   // the colour the XOR rows combine, replicated

void gfx_row_copy_4(GuestCpuState& c);
void gfx_row_copy_8(GuestCpuState& c);
void gfx_row_copy_16(GuestCpuState& c);
void gfx_row_copy_24(GuestCpuState& c);
void gfx_row_copy_32(GuestCpuState& c);
void gfx_row_grab_4(GuestCpuState& c);
void gfx_row_grab_8(GuestCpuState& c);
void gfx_row_grab_16(GuestCpuState& c);
void gfx_row_grab_24(GuestCpuState& c);
void gfx_row_grab_32(GuestCpuState& c);
void gfx_row_nop(GuestCpuState& c);
void gfx_row_xor_8(GuestCpuState& c);
void gfx_row_xor_16(GuestCpuState& c);
void gfx_row_xor_24(GuestCpuState& c);
void gfx_row_xor_32(GuestCpuState& c);
void gfx_xor_rect(GuestCpuState& c);
