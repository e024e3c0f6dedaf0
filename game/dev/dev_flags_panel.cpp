// The block flags panel: a framed box over the browser that spells out a row's flags word, marks
// its set bits in four groups of four, explains the flags that matter and shows the serial.
#include <cstdint>

#include "game/dev/dev_steps.h"
#include "game/dev/dev_heap.h"
#include "game/controls/controls_keys.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kPanelTextX = 80;

uint32_t panel_pixel(GuestCpuState& c, uint32_t colour) {
  return call_args(c, kGfxRgbToPixel, kHbFlagsPopup, {colour});
}

void panel_show(GuestCpuState& c) { call(c, kDevShowFrame, kHbFlagsPopup); }

void panel_text(GuestCpuState& c, uint32_t text, uint32_t x, uint32_t y) {
  call_args(c, kFontPrintAt, kHbFlagsPopup, {text, x, y});
  panel_show(c);
}

void panel_number(GuestCpuState& c, uint32_t format, uint32_t value, uint32_t x, uint32_t y) {
  call_args(c, kFontPrintfAt, kHbFlagsPopup, {x, y, format, value});
  panel_show(c);
}

}  // namespace

void hb_flags_popup(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx;
  const uint32_t flags = c.eax;
  const uint32_t serial = c.edx;
  const uint32_t output = c.ebx;

  // Frame: white outer line, red inner line, black inside.
  call_args(c, kRasterDrawRectOutline, kHbFlagsPopup, {46, 55, 273, 164, panel_pixel(c, kHbWhite)});
  call_args(c, kRasterDrawRectOutline, kHbFlagsPopup, {47, 56, 272, 163, panel_pixel(c, kHbRed)});
  call_args(c, kRasterFillRect, kHbFlagsPopup, {48, 57, 224, 106, panel_pixel(c, kHbBlack)});

  call_args(c, kFontSetColours, kHbFlagsPopup, {panel_pixel(c, kHbPaleYellow), panel_pixel(c, kHbBlack)});
  panel_number(c, kHbPanelFlagsFormat, flags, 56, 61);
  panel_number(c, kHbPanelMarksFormat, flags, 56, 69);

  // One mark per set bit, bit 0 rightmost, a wider step between groups of four.
  uint32_t x = 248;
  for (uint32_t bit = 0; bit < 16; ++bit) {
    if (flags & (1u << bit)) panel_text(c, kHbPanelMark, x, 69);
    x -= (bit == 3 || bit == 7 || bit == 11) ? 16 : 8;
    guest_loop_tick();
  }

  // Fixed and notify flags in black on red, each under a red line.
  call_args(c, kFontSetColours, kHbFlagsPopup, {panel_pixel(c, kHbBlack), panel_pixel(c, kHbRed)});
  uint32_t y = 77;
  if (flags & 0x8000) {
    call_args(c, kRasterDrawLine, kHbFlagsPopup, {kPanelTextX, 76, 143, 76, panel_pixel(c, kHbRed)});
    panel_text(c, kHbPanelFixed, kPanelTextX, 77);
    y = 85;
  }
  if (flags & 0x2000) {
    call_args(c, kRasterDrawLine, kHbFlagsPopup, {kPanelTextX, y - 1, 135, y - 1, panel_pixel(c, kHbRed)});
    panel_text(c, kHbPanelNotifyRed, kPanelTextX, y);
    y += 8;
  }
  if (flags & 0xA000) y += 8;

  // The explaining lines in white on black, 10 pixels apart.
  call_args(c, kFontSetColours, kHbFlagsPopup, {panel_pixel(c, kHbWhite), panel_pixel(c, kHbBlack)});
  auto line = [&](uint32_t text) {
    panel_text(c, text, kPanelTextX, y);
    y += 10;
  };
  line((flags & 0x20) ? kHbPanelTopSet : kHbPanelTopClear);
  line(kHbPanelAlways);
  line((flags & 0x10) ? kHbPanelMovableSet : kHbPanelMovableClear);
  if (flags & 0x4000) line(kHbPanelGuarded);
  if (flags & 0x2000) line(kHbPanelNotify);
  if (flags & 0x40) line(kHbPanelAligned);
  if (flags & 0x0F) {
    panel_number(c, kHbPanelLevelFormat, flags & 7, kPanelTextX, y);
    y += 10;
  }
  panel_number(c, kHbPanelSerialFormat, serial, kPanelTextX, y);
  y += 10;
  if (flags & 0x08) line(kHbPanelCached);

  if (output == kHbOutGraphics) {
    dev_steps_read_key(c, kHbFlagsPopup, true);
  }
  c.ecx = ecx;
  ret(c);
}
