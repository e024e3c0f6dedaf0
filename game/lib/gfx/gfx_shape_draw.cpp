// The shape drawer: an image converted to the target's format when it differs, clipped to the
// context's clip rectangle and handed row by row to a draw-mode record's row routine, with the
// display-surface lock renewed on long draws; its placement wrappers and the in-place mirror.
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_shape_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// The code's top bit is masked off before the look-up, so 0xFD and 0x7D read the same table entry.
uint32_t shape_draw_bits_of(uint32_t code) { return guest_r8(kPixelFormatBits + (code & 0x7F)); }
// Read as signed, so the clip edges compare correctly with places left of or above the bitmap.
int32_t ctx32(uint32_t field) { return guest_rs32(kDrawContext + field); }

// The signed 16-bit header field at `field`.
uint32_t field16(uint32_t image, uint32_t field) { return static_cast<uint32_t>(int32_t{guest_rs16(image + field)}); }

// The image drawer takes its arguments in registers: image in eax, x in edx, y in ebx and the
// draw-mode record in ecx. The four registers are overwritten here, so the wrappers hold a
// KeepRegisters around this call.
void draw_at(GuestCpuState& c, uint32_t image, uint32_t x, uint32_t y, uint32_t mode, uint32_t routine) {
  c.eax = image;
  c.edx = x;
  c.ebx = y;
  c.ecx = mode;
  call(c, kShapeDrawImage, routine);
}

// Depth slot of a draw-mode record for the target's bits per pixel; -1 for none.
int32_t depth_slot(uint32_t bits) {
  // The result is a byte offset into the record, whose routine addresses are four bytes apart. A
  // depth outside this list, such as 15, gives -1, and the drawer then draws nothing unless it
  // already has a routine.
  switch (bits) {
    case 4: return 0;
    case 8: return 4;
    case 16: return 8;
    case 24: return 12;
    case 32: return 16;
    default: return -1;
  }
}

void draw_rows(GuestCpuState& c, uint32_t image, int32_t x, int32_t y, uint32_t routine) {
  // Rounded up to an even count because a 15-bit pixel takes 16 bits in memory.
  const int32_t sb = static_cast<int32_t>((shape_draw_bits_of(guest_r8(image)) + 1) & ~1u);
  int32_t w = guest_rs16(image + kShapeWidth), h = guest_rs16(image + kShapeHeight);
  uint32_t source = image + kShapeHeaderBytes;
  // An image's rows are whole bytes, rounded up: a 4-bit image of odd width ends each row with a
  // spare nibble, as the converter and the archive's size check lay it out.
  const uint32_t row_bytes = static_cast<uint32_t>((int64_t{sb} * w + 7) >> 3);
  // An image wholly outside the clip draws nothing; tested in wider sums first, so that a place
  // near the ends of the integers cannot wrap the clipping below into the clip.
  if (int64_t{y} + h <= ctx32(kBmpClipTop) || y >= ctx32(kBmpClipBottom) || int64_t{x} + w <= ctx32(kBmpClipLeft) ||
      x >= ctx32(kBmpClipRight))
    return;
  // Rows above the clip are skipped in the source as well: with the clip top at 0, y = -3 and h =
  // 10, the source moves on 3 rows, leaving h = 7 and y = 0.
  int32_t d = ctx32(kBmpClipTop) - y;
  if (d > 0) {
    source += row_bytes * static_cast<uint32_t>(d);
    h -= d;
    y += d;
  }
  // The bottom edge is exclusive and is measured after the top cut: y = 195 and h = 10 against a
  // bottom of 200 leaves 5 rows.
  const int32_t below = y + h - ctx32(kBmpClipBottom);
  const int32_t cut = below > 0 ? below : 0;
  d = ctx32(kBmpClipLeft) - x;
  if (d > 0) {
    w -= d;
    // Whole pixels cut on the left become source bytes: 3 pixels of 16 bits move the source 48 >>
    // 3 = 6 bytes.
    source += static_cast<uint32_t>((sb * d) >> 3);
    x = ctx32(kBmpClipLeft);
  }
  // The right cut shortens only the count handed to the row routine. The stride stays that of the
  // uncut row, so the pixels cut off are stepped over.
  const int32_t over = x + w - ctx32(kBmpClipRight);
  if (over > 0) w -= over;
  const int32_t rows = h - cut;
  // Catches what the early test lets through, such as an image of zero width or height placed
  // inside the clip, or an empty clip rectangle.
  if (w < 1 || rows < 1) return;

  const uint32_t stride = row_bytes;
  const uint32_t pitch = guest_r32(kDrawContext + kBmpRowLength);
  // The tables are indexed only after clipping, when x and y lie inside the clip; an unclipped
  // negative place would read before them. Later rows are reached by adding the pitch.
  uint32_t offset = guest_r32(guest_r32(kDrawContext + kBmpRowTable) + 4 * static_cast<uint32_t>(y)) +
                    guest_r32(guest_r32(kDrawContext + kBmpColumnTable) + 4 * static_cast<uint32_t>(x));
  const uint32_t base = guest_r32(kDrawContext + kBmpImage);
  const bool surface = guest_r32(kDrawContext + kBmpSurface) != 0;
  int32_t written = 0;
  for (int32_t left = rows; left > 0; --left) {
    // A row routine gets the source in eax, the target in edx and the pixel count in ebx, the same
    // registers as a format converter, which is why a converter picked by shape_pick_row_converter
    // can serve as one. The loop keeps its own state in locals, so a routine may change these
    // registers freely.
    c.esi = source;
    c.ebp = offset;
    c.edi = static_cast<uint32_t>(left);
    c.eax = source;
    c.edx = base + offset;
    c.ebx = static_cast<uint32_t>(w);
    push(c, kShapeDrawImage);
    guest_dispatch(c, routine);
    source += stride;
    offset += pitch;
    if (surface) {
      written += w;
      // Counted in pixels since the last relock and tested after a whole row: with a limit of 1000
      // and rows of 300, the relock comes after the fourth row, at 1200. A relock that answers 0
      // ends the draw, leaving the remaining rows unwritten.
      if (written > guest_rs32(kRelockPixels)) {
        written = 0;
        if (call_args(c, kDispRelock, kShapeDrawImage, {}) == 0) break;
      }
    }
    guest_loop_tick();
  }
}

}  // namespace

// Chooses the row routine in a fixed order: the mode's override, then a direct row converter, then
// the mode's routine for the target depth, with the image converted first if its format differs.
// esi, edi and ebp are put back at the end because draw_rows loads them for every row.
void shape_draw_image(GuestCpuState& c) {
  const uint32_t esi = c.esi, edi = c.edi, ebp = c.ebp;
  uint32_t image = c.eax;
  const int32_t x = static_cast<int32_t>(c.edx), y = static_cast<int32_t>(c.ebx);
  const uint32_t mode = c.ecx;
  const uint32_t target = guest_r8(kDrawContext + kBmpFormat);
  const uint32_t conversion = guest_r8(mode + kDrawModeConversion);
  uint32_t routine = guest_r32(mode + kDrawModeOverride), converted = 0;
  bool draw = true;
  // An override skips conversion altogether, so that routine must read the image's own format, as
  // shape_row_keyed_8_to_16 does.
  if (routine == 0 && guest_r8(image) != target) {
    // Conversion 2 converts straight into the target without a temporary image. The pick answers 0
    // when one step does not reach the target format, and the whole image is then converted below.
    if (conversion == 2) {
      c.eax = image;
      c.edx = target;
      c.ebx = mode;
      call(c, kShapePickRowConverter, kShapeDrawImage);
      routine = c.eax;
    }
    // Conversion 3 leaves the image in its own format and goes on to the depth routine. Conversion
    // 1 asks shape_convert to use the display palette for an indexed source.
    if (routine == 0 && conversion != 3) {
      converted = call_args(c, kShapeConvert, kShapeDrawImage, {image, target, conversion == 1 ? 1u : 0u});
      // A conversion that found no way to the target draws nothing.
      if (converted == 0) draw = false;
      image = converted;
    }
  }
  if (draw && routine == 0) {
    const int32_t slot = depth_slot(guest_r8(kDrawContext + kBmpBits));
    if (slot < 0) {
      draw = false;
    } else {
      routine = guest_r32(mode + static_cast<uint32_t>(slot));
    }
  }
  if (draw) draw_rows(c, image, x, y, routine);
  // The converted copy belongs to this call and is freed even when no depth routine was found. The
  // caller's image is not freed.
  if (converted != 0) call_args(c, kMemFree, kShapeDrawImage, {converted});
  c.esi = esi;
  c.edi = edi;
  c.ebp = ebp;
  ret(c);
}

void shape_draw(GuestCpuState& c) {
  KeepRegisters keep(c);
  draw_at(c, arg<0>(c), arg<1>(c), arg<2>(c), kDefaultDrawMode, kShapeDraw);
  ret(c);
}

void shape_draw_placed(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c);
  draw_at(c, image, field16(image, kShapeXPos), field16(image, kShapeYPos), kDefaultDrawMode, kShapeDrawPlaced);
  ret(c);
}

void shape_draw_centred(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c);
  // Puts the image's centre on the given point: x = 100 with a centre of 16 starts at 84. The
  // unsigned difference may wrap, as the drawer reads it back as signed: x = 10 gives -6.
  draw_at(c, image, arg<1>(c) - field16(image, kShapeXCentre), arg<2>(c) - field16(image, kShapeYCentre),
          kDefaultDrawMode, kShapeDrawCentred);
  ret(c);
}

void shape_draw_keyed(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c), x = arg<1>(c), y = arg<2>(c);
  const uint32_t bits = shape_draw_bits_of(guest_r8(image));
  // Matches the values the keyed rows skip: 0 for 4-bit pixels and 255 for 8-bit ones.
  const uint32_t key = bits == 4 ? 0 : 255;
  const uint32_t saved = guest_r32(kShadowPalette + 4 * key);
  // The record is shared and keeps the override from an earlier keyed draw, which would be wrong
  // for another source or target depth.
  guest_w32(kKeyedDrawMode + kDrawModeOverride, 0);
  // With this colour at zero, key pixels converted through the shadow palette come out as zero,
  // which the deeper keyed rows skip. The entry must be restored after the draw, since other
  // drawing reads the same palette.
  guest_w32(kShadowPalette + 4 * key, 0);
  // Room for 256 colours of four bytes.
  GuestFrame frame(c, 1024);
  if (bits == 8 && guest_r8(kDrawContext + kBmpBits) == 16) {
    c.eax = image;
    c.edx = frame.at(0);
    call(c, kShapePaletteColours, kShapeDrawKeyed);
    // eax is left as shape_palette_colours returned it, because it is the source of the next
    // conversion: the frame's buffer, or the shadow palette when the image has none attached.
    c.edx = kKeyedPixelTable;
    c.ebx = 256;
    call(c, kShapeConv32To16, kShapeDrawKeyed);
    guest_w32(kKeyedDrawMode + kDrawModeOverride, kShapeRowKeyed8To16);
  }
  draw_at(c, image, x, y, kKeyedDrawMode, kShapeDrawKeyed);
  guest_w32(kShadowPalette + 4 * key, saved);
  ret(c);
}

void shape_draw_keyed_at(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kShapeDrawKeyed, kShapeDrawKeyedAt, {arg<0>(c), arg<1>(c), arg<2>(c)});
  ret(c);
}

void shape_draw_keyed_placed(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c);
  call_args(c, kShapeDrawKeyed, kShapeDrawKeyedPlaced, {image, field16(image, kShapeXPos), field16(image, kShapeYPos)});
  ret(c);
}

void shape_draw_keyed_centred(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c);
  call_args(c, kShapeDrawKeyed, kShapeDrawKeyedCentred,
            {image, arg<1>(c) - field16(image, kShapeXCentre), arg<2>(c) - field16(image, kShapeYCentre)});
  ret(c);
}

namespace {

// Stores the requested place, not the clipped one, so shape_draw_placed can later draw the image
// at the same spot. x and y must fit in signed 16 bits to read back unchanged.
void capture_at(GuestCpuState& c, uint32_t image, uint32_t x, uint32_t y, uint32_t routine) {
  draw_at(c, image, x, y, kCaptureDrawMode, routine);
  guest_w16(image + kShapeXPos, static_cast<uint16_t>(x));
  guest_w16(image + kShapeYPos, static_cast<uint16_t>(y));
}

}  // namespace

void shape_draw_and_place(GuestCpuState& c) {
  KeepRegisters keep(c);
  capture_at(c, arg<0>(c), arg<1>(c), arg<2>(c), kShapeDrawAndPlace);
  ret(c);
}

void shape_capture_placed(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c);
  capture_at(c, image, field16(image, kShapeXPos), field16(image, kShapeYPos), kShapeCapturePlaced);
  ret(c);
}

void shape_capture_centred(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c);
  // The place stored is the top left corner after the centre is taken off, not the point passed
  // in.
  capture_at(c, image, arg<1>(c) - field16(image, kShapeXCentre), arg<2>(c) - field16(image, kShapeYCentre),
             kShapeCaptureCentred);
  ret(c);
}

void shape_mirror(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c);
  const uint32_t type = guest_r8(image);
  if (type & kShapePacked) {
    call_args(c, kDiagFatal, kShapeMirror, {kMirrorMsgPacked, type});
    ret(c);
    return;
  }
  const uint32_t bits = shape_draw_bits_of(type);
  const uint32_t row_bytes = call_args(c, kRasterRowBytes, kShapeMirror, {image});
  // Pixels below 8 bits share a byte, and the swap below moves whole bytes.
  if (bits < 8) {
    call_args(c, kDiagFatal, kShapeMirror, {kMirrorMsgBits, bits});
    ret(c);
    return;
  }
  // Bytes in a pixel: 15 bits round up to 16 and give 2, while 24 bits give 3.
  const uint32_t p = ((bits + 1) & ~1u) / 8;
  const int32_t width = guest_rs16(image + kShapeWidth), height = guest_rs16(image + kShapeHeight);
  uint32_t row = image + kShapeHeaderBytes;
  for (int32_t r = 0; r < height; ++r) {
    // Swaps pixels from both ends inwards: with width 5 and 2-byte pixels, offsets 0 and 8 change
    // places, then 2 and 6, and the middle one at 4 stays. A width of 0 puts right before left, so
    // nothing is swapped.
    uint32_t left = row, right = row + static_cast<uint32_t>(width - 1) * p;
    while (left < right) {
      for (uint32_t k = 0; k < p; ++k) {
        const uint8_t a = guest_r8(left + k);
        guest_w8(left + k, guest_r8(right + k));
        guest_w8(right + k, a);
      }
      left += p;
      right -= p;
      guest_loop_tick();
    }
    row += row_bytes;
    guest_loop_tick();
  }
  // The centre is now measured from the other edge: width 32 and centre 10 give 22. Mirroring
  // twice restores both pixels and centre.
  const uint16_t centre = static_cast<uint16_t>(width - guest_rs16(image + kShapeXCentre));
  guest_w16(image + kShapeXCentre, centre);
  ret_eax(c, static_cast<uint32_t>(int32_t{static_cast<int16_t>(centre)}));
}

// Keyed rows: the source pixels that are not the transparent value, written over the target.
void shape_row_keyed_4(GuestCpuState& c) {
  const int32_t n = static_cast<int32_t>(c.ebx);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t at = static_cast<uint32_t>(i) / 2;
    // Even pixels sit in the low nibble and odd ones in the high. The target byte is read afresh
    // for each pixel, so the second keeps what the first wrote: source 0x30 over 0xAB skips pixel
    // 0 and gives 0x3B.
    const uint8_t s = guest_r8(c.eax + at), d = guest_r8(c.edx + at);
    const uint8_t v = (i & 1) ? s >> 4 : s & 0x0F;
    if (v != 0) guest_w8(c.edx + at, (i & 1) ? static_cast<uint8_t>((d & 0x0F) | (v << 4)) : static_cast<uint8_t>((d & 0xF0) | v));
  }
  ret(c);
}

void shape_row_keyed_8(GuestCpuState& c) {
  const int32_t n = static_cast<int32_t>(c.ebx);
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t v = guest_r8(c.eax + static_cast<uint32_t>(i));
    if (v != 255) guest_w8(c.edx + static_cast<uint32_t>(i), v);
  }
  ret(c);
}

void shape_row_keyed_16(GuestCpuState& c) {
  const int32_t n = static_cast<int32_t>(c.ebx);
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t v = guest_r16(c.eax + 2 * static_cast<uint32_t>(i));
    // Any zero pixel counts as transparent, whether it came from the cleared key colour or was
    // zero in the image itself.
    if (v != 0) guest_w16(c.edx + 2 * static_cast<uint32_t>(i), v);
  }
  ret(c);
}

void shape_row_keyed_24(GuestCpuState& c) {
  const int32_t n = static_cast<int32_t>(c.ebx);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t s = c.eax + 3 * static_cast<uint32_t>(i), d = c.edx + 3 * static_cast<uint32_t>(i);
    // A pixel is skipped only when all three bytes are zero; 00 00 01 is drawn.
    if (guest_r8(s) == 0 && guest_r8(s + 1) == 0 && guest_r8(s + 2) == 0) continue;
    for (uint32_t k = 0; k < 3; ++k) guest_w8(d + k, guest_r8(s + k));
  }
  ret(c);
}

void shape_row_keyed_32(GuestCpuState& c) {
  const int32_t n = static_cast<int32_t>(c.ebx);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = guest_r32(c.eax + 4 * static_cast<uint32_t>(i));
    // Only the top byte decides: 0xFF000000 is written and 0x00123456 is skipped. There is no
    // blending, so a top byte of 0x80 also replaces the target whole.
    if ((v >> 24) != 0) guest_w32(c.edx + 4 * static_cast<uint32_t>(i), v);
  }
  ret(c);
}

void shape_row_keyed_8_to_16(GuestCpuState& c) {
  const int32_t n = static_cast<int32_t>(c.ebx);
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t v = guest_r8(c.eax + static_cast<uint32_t>(i));
    // The key is tested on the index before the look-up, so entry 255 of the table is not used.
    // shape_draw_keyed must have filled the table for this image first; index 3 reads the 16-bit
    // value at byte 6.
    if (v != 255) guest_w16(c.edx + 2 * static_cast<uint32_t>(i), guest_r16(kKeyedPixelTable + 2 * v));
  }
  ret(c);
}
