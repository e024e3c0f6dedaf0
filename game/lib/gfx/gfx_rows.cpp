// Copy, grab and XOR rows, and the XOR rectangle drawn through them.
#include "game/lib/gfx/gfx_rows.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// A copy row: the byte count handed to the library's overlapping move. Grabs copy from the target
// into the image with the move that aligns on its source.
void move_row(GuestCpuState& c, uint32_t routine, uint32_t mover, bool grab, uint32_t bytes) {
  // Row routines must keep ecx, so it is saved here and put back after the mover returns.
  const uint32_t ecx = c.ecx;
  const uint32_t image = c.eax, target = c.edx;
  if (grab) {
    call_args(c, mover, routine, {target, image, bytes});
  } else {
    call_args(c, mover, routine, {image, target, bytes});
  }
  c.ecx = ecx;
  // The return is issued here, so copy_row and grab_row must not issue another.
  ret(c);
}

void copy_row(GuestCpuState& c, uint32_t routine, uint32_t bytes) {
  KeepRegisters keep(c);
  move_row(c, routine, kMemMove, false, bytes);
}

void grab_row(GuestCpuState& c, uint32_t routine, uint32_t bytes) {
  KeepRegisters keep(c);
  move_row(c, routine, kMemMoveSrcAligned, true, bytes);
}

}  // namespace

// Two 4-bit pixels share a byte, so the count is halved and rounds down: 5 pixels move 2 bytes.
// The other depths multiply the count by whole bytes per pixel.
void gfx_row_copy_4(GuestCpuState& c) { copy_row(c, kGfxRowCopy4, c.ebx >> 1); }
void gfx_row_copy_8(GuestCpuState& c) { copy_row(c, kGfxRowCopy8, c.ebx); }
void gfx_row_copy_16(GuestCpuState& c) { copy_row(c, kGfxRowCopy16, 2 * c.ebx); }
void gfx_row_copy_24(GuestCpuState& c) { copy_row(c, kGfxRowCopy24, 3 * c.ebx); }
void gfx_row_copy_32(GuestCpuState& c) { copy_row(c, kGfxRowCopy32, 4 * c.ebx); }
void gfx_row_grab_4(GuestCpuState& c) { grab_row(c, kGfxRowGrab4, c.ebx >> 1); }
void gfx_row_grab_8(GuestCpuState& c) { grab_row(c, kGfxRowGrab8, c.ebx); }
void gfx_row_grab_16(GuestCpuState& c) { grab_row(c, kGfxRowGrab16, 2 * c.ebx); }
void gfx_row_grab_24(GuestCpuState& c) { grab_row(c, kGfxRowGrab24, 3 * c.ebx); }
void gfx_row_grab_32(GuestCpuState& c) { grab_row(c, kGfxRowGrab32, 4 * c.ebx); }

void gfx_row_nop(GuestCpuState& c) { ret(c); }

// The XOR rows never read the image pixels in eax. They change the target in place, so running the
// same row twice restores it, and they leave edx just past the row and ebx at 0.
void gfx_row_xor_8(GuestCpuState& c) {
  const uint8_t p = static_cast<uint8_t>(guest_r32(kXorPattern));
  uint8_t* row = guest_ptr(c.edx);
  for (uint32_t i = 0; i < c.ebx; ++i) row[i] ^= p;
  c.edx += c.ebx;
  c.ebx = 0;
  ret(c);
}

void gfx_row_xor_16(GuestCpuState& c) {
  const uint16_t p = static_cast<uint16_t>(guest_r32(kXorPattern));
  for (uint32_t i = 0; i < c.ebx; ++i) guest_w16(c.edx + 2 * i, guest_r16(c.edx + 2 * i) ^ p);
  c.edx += 2 * c.ebx;
  c.ebx = 0;
  ret(c);
}

void gfx_row_xor_24(GuestCpuState& c) {
  // A pixel is three bytes, lowest first, so the pattern's top byte is masked off and the write
  // below is limited to 3 bytes; a 4-byte write would overwrite the first byte of the next pixel.
  const uint32_t p = guest_r32(kXorPattern) & 0xFFFFFF;
  const uint32_t ecx = c.ecx;  // mem_put_le keeps ebx, esi, edi and ebp
  uint32_t at = c.edx;
  const uint32_t count = c.ebx;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = guest_r8(at) | uint32_t{guest_r8(at + 1)} << 8 | uint32_t{guest_r8(at + 2)} << 16;
    call_args(c, kMemPutLe, kGfxRowXor24, {at, v ^ p, 3});
    at += 3;
    guest_loop_tick();
  }
  c.ecx = ecx;
  c.edx = at;
  c.ebx = 0;
  ret(c);
}

void gfx_row_xor_32(GuestCpuState& c) {
  const uint32_t p = guest_r32(kXorPattern);
  for (uint32_t i = 0; i < c.ebx; ++i) guest_w32(c.edx + 4 * i, guest_r32(c.edx + 4 * i) ^ p);
  c.edx += 4 * c.ebx;
  c.ebx = 0;
  ret(c);
}

// Draws no real image: it hands the shape drawer a bare header carrying only a type and a size,
// with kXorDrawMode, and the colour travels separately through kXorPattern. The pattern must
// therefore be stored before the draw call.
void gfx_xor_rect(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t x = arg<0>(c), y = arg<1>(c), width = arg<2>(c), height = arg<3>(c);
  const uint32_t colour = arg<4>(c);
  const uint32_t bits = guest_r8(kDrawContext + kBmpBits);
  uint32_t pattern = colour;
  // The colour is repeated to fill the word: 0x7C1F at 16 bits becomes 0x7C1F7C1F, and 0x1F at 8
  // bits becomes 0x1F1F1F1F. At other depths it is stored unchanged.
  if (bits == 16) {
    pattern = (colour & 0xFFFF) * 0x10001u;
  } else if (bits == 8) {
    pattern = (colour & 0xFF) * 0x01010101u;
  }
  guest_w32(kXorPattern, pattern);
  GuestFrame frame(c, kBmpImageHeaderBytes);
  const uint32_t header = frame.at(0);
  // The frame's contents are not assumed to be zero, so the header is cleared before the three
  // fields that matter are set.
  for (uint32_t i = 0; i < kBmpImageHeaderBytes; i += 4) guest_w32(header + i, 0);
  // The type is taken from the current target, so the header's format matches the pixels being
  // changed.
  guest_w8(header + kShapeType, guest_r8(kDrawContext + kBmpFormat));
  guest_w16(header + kShapeWidth, static_cast<uint16_t>(width));
  guest_w16(header + kShapeHeight, static_cast<uint16_t>(height));
  c.eax = header;
  c.edx = x;
  c.ebx = y;
  c.ecx = kXorDrawMode;
  call(c, kShapeDrawImage, kGfxXorRect);
  ret(c);
}
