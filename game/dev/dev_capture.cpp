// The screen capture: the drawing target's clip area written as an uncompressed Targa file
// (colour-mapped for 8-bit targets, 24-bit true colour otherwise), the Ctrl+V hotkey that
// captures the whole screen, and the notice bar shown across the screen's bottom rows.
#include <cstdint>

#include "game/dev/dev_hotkeys.h"
#include "game/dev/dev_hotkeys_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kTgaColourMapped = 1, kTgaTrueColour = 2;
// 256 entries of 3 bytes make a colour map of 768 bytes.
constexpr uint32_t kTgaMapEntries = 256, kTgaMapEntryBits = 24;
constexpr uint32_t kNoticeBlack = 0xFF000000u, kNoticeWhite = 0xFFFFFFFFu;

// Right and bottom lie one past the last column and row, so width is right - left. The height is
// that of the whole target, not of the clip area.
struct CaptureArea {
  int32_t left, top, right, bottom, height;
  uint32_t depth;  // 8 or 24
};

// Reads the drawing context as it is now, so the result holds only while the same target and clip
// stay set. Every depth other than 8 counts as 24, because those pixels are written as three
// colour bytes.
CaptureArea capture_area() {
  auto s = [](uint32_t offset) { return static_cast<int32_t>(guest_r32(kDrawContext + offset)); };
  return CaptureArea{s(kBmpClipLeft), s(kBmpClipTop), s(kBmpClipRight), s(kBmpClipBottom), s(kBmpHeight),
                     guest_r8(kDrawContext + kBmpBits) == 8 ? 8u : 24u};
}

// The slot is read on each call, so the routine installed at that moment runs.
uint32_t capture_mouse(GuestCpuState& c, uint32_t slot) {
  push(c, kDevNoticeBar);
  guest_dispatch(c, guest_r32(slot));
  return c.eax;
}

}  // namespace

// Builds the whole file in one memory block, then saves it. The size worked out here must match
// what dev_capture_pixels writes, and both take it from capture_area, so the target must not
// change in between.
void dev_capture_screen(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDevCaptureScreen;
  const uint32_t name = arg<0>(c);
  const CaptureArea a = capture_area();
  const int32_t pixels = (a.bottom - a.top) * (a.right - a.left);
  // The product is widened to 64 bits because pixels times 24 passes the signed 32-bit range above
  // about 89 million pixels. A 640 by 480 area takes 307200 bytes of pixels at depth 8 and 921600
  // at 24.
  int32_t size = static_cast<int32_t>(static_cast<int64_t>(pixels) * static_cast<int32_t>(a.depth) / 8) +
                 static_cast<int32_t>(kDevTgaHeaderBytes);
  if (a.depth == 8) size += static_cast<int32_t>(kDevTgaColourMapBytes);
  c.eax = static_cast<uint32_t>(size);
  call(c, kMemAllocChecked, r);
  const uint32_t buffer = c.eax;
  // If no memory is available, no file is written and the caller gets no sign of it.
  if (buffer == 0) {
    ret(c);
    return;
  }
  call_args(c, kDevCapturePixels, r, {buffer});
  call_args(c, kFileSave, r, {name, buffer, static_cast<uint32_t>(size)});
  c.eax = buffer;
  call(c, kMemFreeChecked, r);
  ret(c);
}

// Fills the block at the given address without checking its size, so the caller must have reserved
// room for header, colour map and pixels.
void dev_capture_pixels(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDevCapturePixels;
  uint32_t out = arg<0>(c);
  const CaptureArea a = capture_area();
  const bool mapped = a.depth == 8;
  // Each field carries its own width, which keeps struct padding out of the file. The y origin
  // counts from the bottom of the target: height 480 with a clip bottom of 200 gives 280.
  const struct {
    uint32_t value, bytes;
  } header[] = {
      {0, 1},                                               // identification length
      {mapped ? 1u : 0u, 1},                                // colour map type
      {mapped ? kTgaColourMapped : kTgaTrueColour, 1},      // image type
      {0, 2},                                               // first colour map entry
      {mapped ? kTgaMapEntries : 0u, 2},                    // colour map length
      {kTgaMapEntryBits, 1},                                // colour map entry size
      {static_cast<uint32_t>(a.left), 2},                   // x origin
      {static_cast<uint32_t>(a.height - a.bottom), 2},      // y origin
      {static_cast<uint32_t>(a.right - a.left), 2},         // width
      {static_cast<uint32_t>(a.bottom - a.top), 2},         // height
      {a.depth, 1},                                         // pixel depth
      {0, 1},                                               // descriptor: bottom row first
  };
  // The widths add up to the 18 bytes of a Targa header.
  for (const auto& f : header) {
    call_args(c, kMemPutLe, r, {out, f.value, f.bytes});
    out += f.bytes;
  }
  if (mapped) {
    GuestFrame frame(c, kDevTgaColourMapBytes);
    const uint32_t palette = frame.at(0);
    call_args(c, kPalGetEntries, r, {0, kTgaMapEntries, palette});
    for (uint32_t i = 0; i < kTgaMapEntries; ++i) {
      // Reverses the three bytes of each entry, as Targa stores blue, green, red. Entry 1 is read
      // from palette bytes 5, 4, 3.
      for (uint32_t k = 0; k < 3; ++k) guest_w8(out + k, guest_r8(palette + 3 * i + 2 - k));
      out += 3;
      guest_loop_tick();
    }
  }
  // Starts at the last row inside the area and goes up, matching the descriptor's bottom-first
  // order. Rows follow each other without padding.
  for (int32_t y = a.bottom - 1; y >= a.top; --y) {
    for (int32_t x = a.left; x < a.right; ++x) {
      const uint32_t pixel = call_args(c, kGfxGetPixel, r, {static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
      if (mapped) {
        guest_w8(out++, static_cast<uint8_t>(pixel));
      } else {
        const uint32_t rgb = call_args(c, kGfxPixelToRgb, r, {pixel});
        // The low byte goes first, which gives the file's blue, green, red order for a 0xRRGGBB
        // value.
        guest_w8(out, static_cast<uint8_t>(rgb));
        guest_w8(out + 1, static_cast<uint8_t>(rgb >> 8));
        guest_w8(out + 2, static_cast<uint8_t>(rgb >> 16));
        out += 3;
      }
      guest_loop_tick();
    }
  }
  ret(c);
}

void dev_capture_hotkey(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDevCaptureHotkey;
  GuestFrame frame(c, kDevContextSaveBytes);
  call_args(c, kGfxSaveContext, r, {frame.at(0)});
  // capture_area describes whichever target is current, so the screen is selected before the
  // capture.
  call(c, kGfxBeginScreen, r);
  call_args(c, kDevCaptureScreen, r, {kDevCaptureFileName});
  // Shown only after the file is saved, so the bar does not appear in the picture.
  call_args(c, kDevNoticeBar, r, {kDevCaptureNotice, kDevCaptureNoticeCounts});
  call_args(c, kGfxRestoreContext, r, {frame.at(0)});
  ret(c);
}

// Blocks the caller for the given duration while the bar is up. The mouse is hidden and shown
// twice, so its show count ends where it began, and the text state and drawing context are put
// back before returning.
void dev_notice_bar(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDevNoticeBar;
  const uint32_t text = arg<0>(c), duration = arg<1>(c);
  const uint32_t w = guest_r32(kScreenWidth), h = guest_r32(kScreenHeight);
  const uint32_t top = h - kDevNoticeRows;
  // As wide as the screen, as tall as the bar and of the screen's own depth.
  const uint32_t saved = call_args(c, kBmpCreateDepth, r, {w, kDevNoticeRows, guest_r32(kScreenDepth), 0});
  GuestFrame frame(c, kDevContextSaveBytes + kDevTextStateBytes);
  const uint32_t context = frame.at(0), text_state = frame.at(kDevContextSaveBytes);
  call_args(c, kGfxSaveContext, r, {context});
  call_args(c, kFontSaveState, r, {text_state});
  call_args(c, kFontSet, r, {kDevBoxFont});
  call_args(c, kBmpSetClip, r, {kScreenHeader, 0, w, top, h});

  // The pointer must be off the screen while the bar's rows are worked on, or the drawing would
  // mix with it.
  capture_mouse(c, kMouseSlotHide2);
  call(c, kGfxBeginScreen, r);
  // This image belongs to the bitmap and is used again after the wait, so the bitmap must live
  // until the end.
  const uint32_t image = guest_r32(saved + kBmpImage);
  call_args(c, kShapeDrawAndPlace, r, {image, 0, top});
  call(c, kGfxBeginScreen, r);
  // Colours are converted to pixels of the current target at run time, as their form depends on
  // its depth.
  call_args(c, kRasterFillRect, r, {0, top, w, kDevNoticeRows, call_args(c, kGfxRgbToPixel, r, {kNoticeBlack})});
  call_args(c, kFontSetColours, r, {call_args(c, kGfxRgbToPixel, r, {kNoticeWhite}), 0});
  call_args(c, kFontDrawCentred, r, {text, h - 9});
  // Shown again before the wait, so the pointer is not missing while the bar stays up.
  capture_mouse(c, kMouseSlotShow);
  call(c, kGfxEnd, r);

  call_args(c, kGfxDelayClock, r, {duration});

  // Hidden a second time, because the same rows are about to be redrawn.
  capture_mouse(c, kMouseSlotHide);
  call(c, kGfxBeginScreen, r);
  call_args(c, kShapeDraw, r, {image, 0, top});
  capture_mouse(c, kMouseSlotShow);
  call_args(c, kFontRestoreState, r, {text_state});
  call_args(c, kGfxRestoreContext, r, {context});
  // Destroyed last, once its image has been drawn for the final time.
  call_args(c, kBmpDestroy, r, {saved});
  ret(c);
}
