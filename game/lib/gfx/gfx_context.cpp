// The drawing context: begin and end of a drawing, clip rectangles, saved contexts, and the
// conversion of colours into pixel values of the target's format.
#include "game/lib/gfx/gfx_context.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_fatal.h"
#include "game/lib/gfx/gfx_palette.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Copies in 4-byte words, so kBmpHeaderBytes has to stay a multiple of 4.
void copy_header(uint32_t dest, uint32_t source) {
  for (uint32_t i = 0; i < kBmpHeaderBytes; i += 4) guest_w32(dest + i, guest_r32(source + i));
}

struct Clip {
  int32_t left, top, right, bottom;
};

// The clip rules: left and top at least 0, right and bottom at most the size; nothing else.
Clip clamp_clip(int32_t left, int32_t right, int32_t top, int32_t bottom, int32_t width, int32_t height) {
  // The arguments come as left, right, top, bottom, but Clip stores left, top, right, bottom. On a
  // target 320 wide, left -5 becomes 0 and right 400 becomes 320, while right -3 stays -3, so the
  // result may be an empty rectangle with right below left.
  return Clip{left < 1 ? 0 : left, top > 0 ? top : 0, right < width ? right : width,
              bottom < height ? bottom : height};
}

void store_clip(uint32_t header, const Clip& clip) {
  guest_w32(header + kBmpClipLeft, static_cast<uint32_t>(clip.left));
  guest_w32(header + kBmpClipTop, static_cast<uint32_t>(clip.top));
  guest_w32(header + kBmpClipRight, static_cast<uint32_t>(clip.right));
  guest_w32(header + kBmpClipBottom, static_cast<uint32_t>(clip.bottom));
}

// Callers find the clamped left, top and right in eax, ecx and edx; the bottom is not handed back.
void clip_result(GuestCpuState& c, const Clip& clip) {
  c.eax = static_cast<uint32_t>(clip.left);
  c.ecx = static_cast<uint32_t>(clip.top);
  c.edx = static_cast<uint32_t>(clip.right);
}

}  // namespace

// The mask keeps the index inside the 128-byte table, so the top bit of the format code has no
// effect: 0x83 reads entry 3.
uint32_t gfx_context_bits() { return guest_r8(kPixelFormatBits + (guest_r8(kDrawContext + kBmpFormat) & 0x7F)); }

// Returns the lock's result, so a caller that gets zero knows its drawing goes to the default
// bitmap.
void gfx_begin(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t bitmap = arg<0>(c);
  if (bitmap == 0) gfx_fatal(c, kGfxBegin, "drawing begun on no bitmap");
  if (guest_r8(kDisplayObject + kDispReopenWanted) != 0) call_args(c, kDispReopen, kGfxBegin, {kDisplayObject});
  // The lock is given the bitmap itself and the header is copied only afterwards, so anything the
  // lock changes in the header reaches the context too.
  const uint32_t r =
      call_args(c, kDispLock, kGfxBegin, {kDisplayObject, guest_r32(bitmap + kBmpSurface), bitmap});
  // A failed lock draws into the small default bitmap instead.
  copy_header(kDrawContext, r != 0 ? bitmap : guest_r32(kDisplayObject + kDispDefaultBitmap));
  c.eax = r;
  ret(c);
}

void gfx_end(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kDispUnlock, kGfxEnd, {kDisplayObject});
  // Wiping the whole header drops the image address, which must not be used once the surface is
  // unlocked.
  for (uint32_t i = 0; i < kBmpHeaderBytes; i += 4) guest_w32(kDrawContext + i, 0);
  if (guest_r8(kDisplayObject + kDispReopenWanted) != 0) call_args(c, kDispReopen, kGfxEnd, {kDisplayObject});
  const uint32_t screen = guest_r32(kDisplayObject + kDispScreenBitmap);
  if (screen != 0) {
    // Between drawings the context keeps the screen's pixel format for colour conversions.
    for (uint32_t f : {kBmpBits, kBmpFormat, kBmpPixelShift}) guest_w8(kDrawContext + f, guest_r8(screen + f));
    guest_w32(kDrawContext + kBmpBanked, guest_r32(screen + kBmpBanked));
    guest_w32(kDrawContext + kBmpColumnTable, guest_r32(screen + kBmpColumnTable));
  }
  ret(c);
}

void gfx_begin_screen(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r8(kDisplayObject + kDispModeX) != 0) gfx_fatal(c, kGfxBeginScreen, "drawing begun on a Mode X screen");
  c.eax = call_args(c, kGfxBegin, kGfxBeginScreen, {guest_r32(kDisplayObject + kDispScreenBitmap)});
  ret(c);
}

void gfx_begin_back(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kGfxBegin, kGfxBeginBack, {guest_r32(kDisplayObject + kDispBackBitmap)});
  ret(c);
}

// Limits and result both belong to the context copy. The bitmap's own header keeps its old clip,
// which comes back at the next gfx_begin.
void gfx_set_clip(GuestCpuState& c) {
  KeepRegisters keep(c);
  const Clip clip = clamp_clip(arg<0, int32_t>(c), arg<1, int32_t>(c), arg<2, int32_t>(c), arg<3, int32_t>(c),
                               static_cast<int32_t>(guest_r32(kDrawContext + kBmpWidth)),
                               static_cast<int32_t>(guest_r32(kDrawContext + kBmpHeight)));
  store_clip(kDrawContext, clip);
  clip_result(c, clip);
  ret(c);
}

void gfx_reset_clip(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kGfxSetClip, kGfxResetClip,
            {0, guest_r32(kDrawContext + kBmpWidth), 0, guest_r32(kDrawContext + kBmpHeight)});
  ret(c);
}

void bmp_set_clip(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t bitmap = arg<0>(c);
  const Clip clip = clamp_clip(arg<1, int32_t>(c), arg<2, int32_t>(c), arg<3, int32_t>(c), arg<4, int32_t>(c),
                               static_cast<int32_t>(guest_r32(bitmap + kBmpWidth)),
                               static_cast<int32_t>(guest_r32(bitmap + kBmpHeight)));
  store_clip(bitmap, clip);
  // The context is a copy, so a drawing in progress on this bitmap would keep the old clip without
  // this second store. The shared image address is what shows that both headers describe the same
  // target.
  if (guest_r32(kDrawContext + kBmpImage) == guest_r32(bitmap + kBmpImage)) store_clip(kDrawContext, clip);
  clip_result(c, clip);
  ret(c);
}

void bmp_reset_clip(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t bitmap = arg<0>(c);
  call_args(c, kBmpSetClip, kBmpResetClip,
            {bitmap, 0, guest_r32(bitmap + kBmpWidth), 0, guest_r32(bitmap + kBmpHeight)});
  ret(c);
}

// The area holds two headers in a row: the context at 0 and the screen header at 56, which
// together make the 112 bytes of kContextSaveBytes.
void gfx_save_context(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t area = arg<0>(c);
  copy_header(area, kDrawContext);
  copy_header(area + kBmpHeaderBytes, kScreenHeader);
  c.eax = area;
  ret(c);
}

void gfx_restore_context(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t area = arg<0>(c);
  // The area starts with a saved header, so it can stand in for a bitmap: gfx_begin locks the
  // saved surface again and copies the header back into the context.
  const uint32_t r = call_args(c, kGfxBegin, kGfxRestoreContext, {area});
  copy_header(kScreenHeader, area + kBmpHeaderBytes);
  c.eax = r;
  ret(c);
}

// The context's depth picks the conversion; a depth not handled here gives pixel 0.
void gfx_rgb_to_pixel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t colour = arg<0>(c);
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  const uint32_t bits = gfx_context_bits();
  uint32_t pixel = 0;
  if (bits == 4 || bits == 8) {
    const uint32_t cube = guest_r32(kInverseCubePointer);
    if (cube != 0) {
      pixel = guest_r8(cube + inverse_cube_cell(r, g, b));
    } else {
      // Without an inverse cube, the usable entry with the smallest squared distance wins. For
      // colour (255,0,0), entry (250,0,10) scores 25 + 0 + 100 = 125. The strict comparison keeps
      // the lower index on a tie, and the pixel stays 0 if no entry gets under the starting limit.
      int32_t best = 99999;
      for (uint32_t i = 0; i < kPalEntryCount; ++i) {
        if (guest_r8(kUsableEntries + i) == 0) continue;
        const uint32_t w = guest_r32(kShadowPalette + 4 * i);
        const int32_t dr = static_cast<int32_t>(r) - static_cast<int32_t>((w >> 16) & 0xFF);
        const int32_t dg = static_cast<int32_t>(g) - static_cast<int32_t>((w >> 8) & 0xFF);
        const int32_t db = static_cast<int32_t>(b) - static_cast<int32_t>(w & 0xFF);
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < best) {
          best = d;
          pixel = i;
        }
        guest_loop_tick();
      }
    }
  } else if (bits == 15) {
    // Five bits each: 0xFF8040 gives 31, 16 and 8, packed as 0x7E08.
    pixel = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
  } else if (bits == 16) {
    // Green keeps six bits here: 0xFF8040 gives 31, 32 and 8, packed as 0xFC08.
    pixel = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  } else if (bits == 24 || bits == 32) {
    pixel = colour;
  }
  c.eax = pixel;
  ret(c);
}

void pal_fill_colour_map(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t first = arg<0>(c);
  const int32_t count = arg<1, int32_t>(c);
  const uint32_t triplets = arg<2>(c);
  const uint8_t saved = guest_r8(kDrawContext + kBmpFormat);
  // gfx_rgb_to_pixel reads its depth from the context, so the 8-bit format is put there for the
  // loop to get palette indices whatever the target is. The saved byte has to go back afterwards,
  // or later drawing would use the wrong format.
  guest_w8(kDrawContext + kBmpFormat, static_cast<uint8_t>(call_args(c, kGfxFormatForBits, kPalFillColourMap, {8})));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t t = triplets + 3 * static_cast<uint32_t>(i);
    // Triplets are stored red first. A count of zero or less writes nothing.
    const uint32_t colour = uint32_t{guest_r8(t)} << 16 | uint32_t{guest_r8(t + 1)} << 8 | guest_r8(t + 2);
    const uint32_t pixel = call_args(c, kGfxRgbToPixel, kPalFillColourMap, {colour});
    guest_w8(kColourMap + first + static_cast<uint32_t>(i), static_cast<uint8_t>(pixel));
    guest_loop_tick();
  }
  guest_w8(kDrawContext + kBmpFormat, saved);
  ret(c);
}
