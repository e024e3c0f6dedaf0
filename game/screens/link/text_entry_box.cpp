// The framed box in which one of the two modem texts is edited: the strip of the menu screen
// behind it is saved, darkened and framed in red with a title, the on-screen entry runs on a
// working copy of the text, an accepted entry is written back, and the strip is put back.
#include "game/flow/flow_config.h"
#include "game/frontend/fe_entry.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/link/serial/serial_line.h"
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"

namespace {
constexpr uint32_t kBoxSelf = kTextEntryBox;
constexpr uint32_t kTbBoxY = 190, kTbBoxHeight = 100, kTbTitleY = 10;
constexpr uint32_t kTbEntryX = 320, kTbEntryY = 250;
constexpr uint32_t kTbDarkening = 0x9000;
constexpr uint32_t kTbFrameRed = 0xFF0000, kTbTitleGreen = 0xFF00AA00;
constexpr uint32_t kTbWorkBytes = 64;
// The frame: the darkening table, then the working copy.
constexpr uint32_t kTbFrameRemap = 0, kTbFrameWork = 256, kBoxFrameBytes = 256 + kTbWorkBytes;

struct BoxKind {
  uint32_t width, x, text, field, most, entry, title_second, title_first;
};
constexpr BoxKind kTbWideBox{640, 0, kLinkSettings + kLsInit, kModemTextWideBytes, 40, kTextEntryModemField,
                           kBoxWideTitleSecond, kBoxWideTitleFirst};
constexpr BoxKind kTbNarrowBox{480, 80, kLinkSettings + kLsPrefix, kModemTextNarrowBytes, 20, kTextEntryRun,
                             kBoxNarrowTitleSecond, kBoxNarrowTitleFirst};

uint32_t box_image(uint32_t bitmap) { return guest_r32(bitmap + kLinkBitmapImage); }

void box_begin(GuestCpuState& c, uint32_t bitmap) {
  c.eax = bitmap;
  call_args(c, kGfxBegin, kBoxSelf, {bitmap});
}

void box_show(GuestCpuState& c) {
  call_args(c, kGfxBeginBack, kBoxSelf, {});
  call_args(c, kShapeDrawPlaced, kBoxSelf, {box_image(guest_r32(kMenuScreenBitmap))});
  call_args(c, kGfxPresent, kBoxSelf, {});
}
}  // namespace

void text_entry_box(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const BoxKind& k = (c.eax & 0xFFFF) != 0 ? kTbWideBox : kTbNarrowBox;
  GuestFrame frame(c, kBoxFrameBytes);
  const uint32_t remap = frame.at(kTbFrameRemap), work = frame.at(kTbFrameWork);
  const uint32_t saved = call_args(c, kBmpCreate, kBoxSelf, {k.width, kTbBoxHeight, 0});
  const uint32_t box = call_args(c, kBmpCreate, kBoxSelf, {k.width, kTbBoxHeight, 0});
  c.eax = remap;
  call_args(c, kPalBuildTintRemap, kBoxSelf, {kTbDarkening, kTbDarkening, kTbDarkening, kMenuPalette, remap});
  box_begin(c, guest_r32(kMenuScreenBitmap));
  call_args(c, kShapeDrawAndPlace, kBoxSelf, {box_image(saved), k.x, kTbBoxY});
  box_begin(c, box);
  call_args(c, kShapeDraw, kBoxSelf, {box_image(saved), 0, 0});
  c.eax = remap;
  call_args(c, kPalSetRemap, kBoxSelf, {remap});
  const uint32_t right = k.width - 1, bottom = kTbBoxHeight - 1;
  call_args(c, kRasterShadePolygonArgs, kBoxSelf, {4, 0, 0, right, 0, right, bottom, 0, bottom});
  uint32_t red = call_args(c, kGfxRgbToPixel, kBoxSelf, {kTbFrameRed});
  call_args(c, kRasterDrawRectOutline, kBoxSelf, {2, 2, k.width - 3, kTbBoxHeight - 3, red});
  red = call_args(c, kGfxRgbToPixel, kBoxSelf, {kTbFrameRed});
  call_args(c, kRasterDrawRectOutline, kBoxSelf, {3, 3, k.width - 4, kTbBoxHeight - 4, red});
  call(c, kTextInitColours, kBoxSelf);
  const uint32_t green = call_args(c, kGfxRgbToPixel, kBoxSelf, {kTbTitleGreen});
  call_eax(c, kTextSelectColour, kBoxSelf, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(green))));
  const uint32_t title = guest_rs16(kLanguageFlag) != 0 ? k.title_second : k.title_first;
  call_regs(c, kTextDrawCentred, kBoxSelf, title, k.width / 2, kTbTitleY, c.ecx);
  call_eax(c, kTextSelectColour, kBoxSelf, kLinkBeige);
  box_begin(c, guest_r32(kMenuScreenBitmap));
  call_args(c, kShapeDraw, kBoxSelf, {box_image(box), k.x, kTbBoxY});
  box_show(c);
  box_show(c);
  // The working copy holds at most the field, always terminated.
  uint32_t n = 0;
  for (; n < k.field && n + 1 < kTbWorkBytes && guest_r8(k.text + n) != 0; ++n) guest_w8(work + n, guest_r8(k.text + n));
  for (uint32_t i = n; i < kTbWorkBytes; ++i) guest_w8(work + i, 0);
  c.eax = work;
  c.edx = k.most;
  c.ebx = kTbEntryX;
  c.ecx = kTbEntryY;
  push(c, 1);
  call(c, k.entry, kBoxSelf);  // both entries remove their flag themselves
  if ((c.eax & 0xFFFF) != 0) {
    // The entry keeps within its most characters; the copy back stays within the field.
    uint32_t i = 0;
    for (; i + 1 < k.field && guest_r8(work + i) != 0; ++i) guest_w8(k.text + i, guest_r8(work + i));
    guest_w8(k.text + i, 0);
  }
  box_begin(c, guest_r32(kMenuScreenBitmap));
  call_args(c, kShapeDraw, kBoxSelf, {box_image(saved), k.x, kTbBoxY});
  box_show(c);
  call(c, kFeCursorDraw, kBoxSelf);
  call_args(c, kBmpDestroy, kBoxSelf, {saved});
  call_args(c, kBmpDestroy, kBoxSelf, {box});
  ret(c);
}
