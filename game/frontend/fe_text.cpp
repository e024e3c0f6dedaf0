// Front-end text: the six colour tables and the shadowed text routines built on them.
#include "game/frontend/fe_text.h"

#include "game/frontend/fe_calls.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_screen_neighbours.h"

namespace {

// The library's current glyph blend table.
uint32_t fe_text_current_table() { return guest_r32(kTextState + kTsBlendTable); }

void fe_text_copy_table(GuestCpuState& c, uint32_t self, uint32_t source, uint32_t destination, uint32_t bytes) {
  call_args(c, kMemMove, self, {source, destination, bytes});
}

// The text twice: in black two pixels right and down, then in the working colour at (x, y).
void fe_text_draw_pair(GuestCpuState& c, uint32_t self, uint32_t text, uint32_t x, uint32_t y) {
  fe_text_copy_table(c, self, kTextColourShadow, fe_text_current_table(), kTextColourTableBytes);
  call_args(c, kFontDrawStringAt, self, {text, x + kTextShadowOffset, y + kTextShadowOffset});
  fe_text_copy_table(c, self, kTextColourWorking, fe_text_current_table(), kTextColourTableBytes);
  call_args(c, kFontDrawStringAt, self, {text, x, y});
}

// Cuts `text` into `buffer` (kTextFitBufferBytes on the guest stack): the first n characters for
// n = 7, 8, ... until the first prefix wider than `limit`, or 49 characters. The cut keeps the
// character that passes the limit, so a cut text stands up to one character past it, as the game
// draws it.
void fe_text_cut(GuestCpuState& c, uint32_t self, uint32_t buffer, uint32_t text, int32_t limit,
                 uint32_t zeroed_bytes, bool end_each_copy) {
  for (uint32_t i = 0; i < zeroed_bytes; ++i) guest_w8(buffer + i, 0);
  for (uint32_t n = kTextFitFirst; n <= kTextFitLast; ++n) {
    c.eax = buffer;
    c.edx = text;
    c.ebx = n;
    call(c, kRtStrncpy, self);
    if (end_each_copy) guest_w8(buffer + n, 0);
    const int32_t width = static_cast<int32_t>(call_args(c, kFontTextWidth, self, {buffer}));
    if (width > limit) break;
    guest_loop_tick();
  }
  guest_w8(buffer + kTextFitLast, 0);
}

// Draws `text` onto the screen bitmap at (x, y) through a temporary bitmap of its size holding
// what lay under it, then shows the whole screen picture.
void fe_text_direct(GuestCpuState& c, uint32_t self, uint32_t text, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, bool by_corner) {
  const uint32_t temp = call_args(c, kBmpCreate, self, {width + kTextDirectExtraWidth, height, 0});
  const uint32_t temp_image = guest_r32(temp + kBmpImage);
  call_args(c, kGfxBegin, self, {guest_r32(kMenuScreenBitmap)});
  call_args(c, kShapeDrawAndPlace, self, {temp_image, x, y});
  call_args(c, kGfxBegin, self, {temp});
  fe_text_draw_pair(c, self, text, 0, 0);
  fe_call_slot(c, kMouseSlotHide2, self);
  const uint32_t screen = guest_r32(kMenuScreenBitmap);
  call_args(c, kGfxBegin, self, {screen});
  call_args(c, by_corner ? kShapeDraw : kShapeDrawCentred, self, {temp_image, x, y});
  call(c, kGfxBeginBack, self);
  call_args(c, kShapeDrawPlaced, self, {guest_r32(screen + kBmpImage)});
  call(c, kGfxPresent, self);
  call_args(c, kBmpDestroy, self, {temp});
}

// The left edge of a text of width `w` (taken as signed 16-bit) centred on x.
uint32_t fe_text_centred_left(uint32_t x, uint32_t w) { return x - static_cast<uint32_t>(fe_s16(w) / 2); }

}  // namespace

void text_init_colours(GuestCpuState& c) {
  FeKeep keep(c);
  struct Colour {
    uint32_t rgb;
    uint32_t table;
  };
  static constexpr Colour kColours[] = {
      {0xFFFFFF, kTextColourWhite}, {0xE8D3B7, kTextColourBeige},   {0xFFCE06, kTextColourGold},
      {0xFF0606, kTextColourRed},   {0xFFCE06, kTextColourWorking}, {0x000000, kTextColourShadow},
  };
  call(c, kFeMusicPump, kTextInitColours);
  for (const Colour& k : kColours) {
    const uint32_t pixel = call_args(c, kGfxRgbToPixel, kTextInitColours, {k.rgb});
    call_args(c, kFontSetColours, kTextInitColours, {pixel, 0});
    fe_text_copy_table(c, kTextInitColours, fe_text_current_table(), k.table, kTextColourTableBytes);
    call(c, kFeMusicPump, kTextInitColours);
  }
  ret(c);
}

void text_select_colour(GuestCpuState& c) {
  FeKeep keep(c);
  uint32_t source = kTextColourBeige, bytes = kTextColourShortCopy;
  switch (fe_s16(c.eax)) {
    case 1: source = kTextColourGold; break;
    case 2: source = kTextColourRed; break;
    case 3: source = kTextColourWhite, bytes = kTextColourTableBytes; break;
    default: break;
  }
  fe_text_copy_table(c, kTextSelectColour, source, kTextColourWorking, bytes);
  ret(c);
}

void text_draw_shadowed(GuestCpuState& c) {
  FeKeep keep(c, FeKeep::kEdx);
  fe_text_draw_pair(c, kTextDrawShadowed, c.eax, c.edx, c.ebx);
  ret(c);
}

void text_draw_centred(GuestCpuState& c) {
  FeKeep keep(c, FeKeep::kEdx);
  const uint32_t text = c.eax, x = c.edx, y = c.ebx;
  const uint32_t w = call_args(c, kFontTextWidth, kTextDrawCentred, {text});
  fe_text_draw_pair(c, kTextDrawCentred, text, fe_text_centred_left(x, w), y);
  ret(c);
}

void text_draw_fitted(GuestCpuState& c) {
  FeKeep keep(c, FeKeep::kEbx | FeKeep::kEcx | FeKeep::kEdx);
  const uint32_t text = c.eax, x = c.edx, y = c.ebx;
  const int32_t limit = static_cast<int32_t>(c.ecx);
  {
    GuestFrame frame(c, kTextFitBufferBytes);
    fe_text_cut(c, kTextDrawFitted, frame.at(0), text, limit, 50, false);
    fe_text_draw_pair(c, kTextDrawFitted, frame.at(0), x, y);
  }
  ret(c);
}

void text_draw_direct(GuestCpuState& c) {
  FeKeep keep(c, FeKeep::kEbx | FeKeep::kEdx);
  const uint32_t text = c.eax, x = c.edx, y = c.ebx;
  const uint32_t w = call_args(c, kFontTextWidth, kTextDrawDirect, {text});
  fe_text_direct(c, kTextDrawDirect, text, x, y, w, kTextDirectHeight, false);
  ret(c);
}

void text_draw_direct_fitted(GuestCpuState& c) {
  FeKeep keep(c, FeKeep::kEbx | FeKeep::kEcx | FeKeep::kEdx);
  const uint32_t text = c.eax, x = c.edx, y = c.ebx;
  const int32_t limit = static_cast<int32_t>(c.ecx);
  {
    GuestFrame frame(c, kTextFitBufferBytes);
    const uint32_t cut = frame.at(0);
    fe_text_cut(c, kTextDrawDirectFitted, cut, text, limit, 40, true);
    const uint32_t w = call_args(c, kFontTextWidth, kTextDrawDirectFitted, {cut});
    fe_text_direct(c, kTextDrawDirectFitted, cut, x, y, w, kTextDirectHeight, false);
  }
  ret(c);
}

void text_draw_direct_centred(GuestCpuState& c) {
  FeKeep keep(c, FeKeep::kEbx | FeKeep::kEdx);
  const uint32_t text = c.eax, x = c.edx, y = c.ebx;
  const uint32_t w = call_args(c, kFontTextWidth, kTextDrawDirectCentred, {text});
  const uint32_t width = static_cast<uint32_t>(fe_s16(w));
  fe_text_direct(c, kTextDrawDirectCentred, text, fe_text_centred_left(x, w), y, width, kTextDirectCentredHeight,
                 true);
  ret(c);
}
