// The scaled sprite cores, the entries that size their rectangle, and the banked span wrappers.
//
// Sampling: destination pixel k of a row reads source column (x step / 2 + k x x step) >> 16, the
// centre of the destination pixel mapped into the image, and row j reads source row
// (y step / 2 + j x y step) >> 16; a negative size starts at the far edge and steps backwards.
#include "game/lib/gfx/gfx_sprite.h"

#include "game/lib/gfx/gfx_span.h"
#include "game/lib/gfx/gfx_sprite_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/arith.h"

namespace {

int32_t sprite_ctx32(uint32_t field) { return guest_rs32(kDrawContext + field); }
uint32_t sprite_u(int32_t v) { return static_cast<uint32_t>(v); }
int32_t s(uint32_t v) { return static_cast<int32_t>(v); }

// Signed 32-bit division truncating toward zero, trapping where the processor's idiv does.
int32_t idiv(int32_t n, int32_t d, uint32_t at) {
  if (d == 0 || (d == -1 && n == INT32_MIN)) guest_trap(at, "divide error");
  return n / d;
}

void scaled_core(GuestCpuState& c, bool blend, uint32_t self) {
  KeepRegisters keep(c);
  int32_t w = arg<0, int32_t>(c), h = arg<1, int32_t>(c);
  uint32_t image = arg<2>(c);
  int32_t x = arg<3, int32_t>(c), y = arg<4, int32_t>(c);
  const int32_t iw = guest_rs16(image + kShapeWidth), ih = guest_rs16(image + kShapeHeight);
  // An image with no columns or rows has nothing to sample.
  if (w == 0 || h == 0 || iw == 0 || ih == 0) {
    ret(c);
    return;
  }
  uint32_t converted = 0;
  const uint32_t format = guest_r8(kDrawContext + kBmpFormat);
  if (guest_r8(image) != format) {
    converted = call_args(c, kShapeGetTexture, self, {image, format});
    // A conversion that found no way to the target's format draws nothing.
    if (converted == 0) {
      ret(c);
      return;
    }
    image = converted;
  }
  int32_t aw = x86_abs32(w), ah = x86_abs32(h);
  const bool reject = x >= sprite_ctx32(kBmpClipRight) || y >= sprite_ctx32(kBmpClipBottom) ||
                      s(sprite_u(x) + sprite_u(aw)) <= sprite_ctx32(kBmpClipLeft) || s(sprite_u(y) + sprite_u(ah)) <= sprite_ctx32(kBmpClipTop);
  if (!reject) {
    const uint32_t row_bytes = call_args(c, kRasterRowBytes, self, {image});
    const int32_t x_step = idiv(s(sprite_u(iw) << 16), w, self), y_step = idiv(s(sprite_u(ih) << 16), h, self);
    uint32_t y_frac = sprite_u(y_step / 2) + (h < 0 ? sprite_u(ih) << 16 : 0);
    uint32_t x_frac = sprite_u(x_step / 2) + (w < 0 ? sprite_u(iw) << 16 : 0);
    const int32_t top = sprite_ctx32(kBmpClipTop), bottom = sprite_ctx32(kBmpClipBottom);
    const int32_t left = sprite_ctx32(kBmpClipLeft), right = sprite_ctx32(kBmpClipRight);
    if (y < top) {
      const int32_t skip = s(sprite_u(top) - sprite_u(y));
      y_frac += sprite_u(skip) * sprite_u(y_step);
      ah = s(sprite_u(ah) - sprite_u(skip));
      y = top;
    }
    int32_t rows = ah;
    if (s(sprite_u(y) + sprite_u(ah)) > bottom) rows = s(sprite_u(bottom) - sprite_u(y));
    if (x < left) {
      const int32_t skip = s(sprite_u(left) - sprite_u(x));
      x_frac += sprite_u(skip) * sprite_u(x_step);
      aw = s(sprite_u(aw) - sprite_u(skip));
      x = left;
    }
    int32_t pixels = aw;
    if (s(sprite_u(x) + sprite_u(aw)) > right) pixels = s(sprite_u(right) - sprite_u(x));
    uint32_t offset = guest_r32(guest_r32(kDrawContext + kBmpRowTable) + 4 * sprite_u(y)) +
                      guest_r32(guest_r32(kDrawContext + kBmpColumnTable) + 4 * sprite_u(x));
    const bool banked = guest_r32(kDrawContext + kBmpBanked) != 0;
    const uint32_t span = blend ? (banked ? kBmpSpanBlendBanked : kBmpSpanBlend)
                                : (banked ? kBmpSpanKeyedBanked : kBmpSpanKeyed);
    call_args(c, kRasterBuildTexelOffsets, self, {kColumnOffsetTable, x_frac, 0, sprite_u(x_step), 0, sprite_u(iw), sprite_u(pixels)});
    call_args(c, kBmpSpanSetSource, self, {image + kShapeHeaderBytes, kColumnOffsetTable});
    const uint32_t pitch = guest_r32(kDrawContext + kBmpRowLength);
    for (int32_t r = 0; r < rows; ++r) {
      call_args(c, span, self, {offset, sprite_u(s(y_frac) >> 16) * row_bytes, sprite_u(pixels)});
      offset += pitch;
      y_frac += sprite_u(y_step);
      guest_loop_tick();
    }
  }
  if (converted != 0) call_args(c, kMemFree, self, {converted});
  ret(c);
}

// A second entry that hands its arguments unchanged to the first.
void forward(GuestCpuState& c, uint32_t target, uint32_t self, uint32_t words) {
  KeepRegisters keep(c);
  const uint32_t a[5] = {arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c)};
  for (uint32_t i = words; i-- > 0;) push(c, a[i]);
  call(c, target, self);
  c.esp += 4 * words;
  ret(c);
}

uint32_t sprite_field16(uint32_t image, uint32_t field) { return sprite_u(int32_t{guest_rs16(image + field)}); }

void stretched_placed(GuestCpuState& c, uint32_t core, uint32_t self) {
  KeepRegisters keep(c);
  const uint32_t shape = arg<2>(c);
  call_args(c, core, self, {arg<0>(c), arg<1>(c), shape, sprite_field16(shape, kShapeXPos), sprite_field16(shape, kShapeYPos)});
  ret(c);
}

void sized(GuestCpuState& c, uint32_t core, uint32_t self) {
  KeepRegisters keep(c);
  const int32_t w = arg<0, int32_t>(c), h = arg<1, int32_t>(c);
  const uint32_t shape = arg<2>(c);
  const int32_t x = arg<3, int32_t>(c), y = arg<4, int32_t>(c);
  const int32_t width = guest_rs16(shape + kShapeWidth), height = guest_rs16(shape + kShapeHeight);
  // A shape with no width or height gives no scale (the division has no result): nothing drawn.
  if (width == 0 || height == 0) {
    ret(c);
    return;
  }
  const int32_t xc = guest_rs16(shape + kShapeXCentre), yc = guest_rs16(shape + kShapeYCentre);
  const int32_t sx = idiv(s(sprite_u(w) << 16), width, self), sy = idiv(s(sprite_u(h) << 16), height, self);
  const int32_t left = sx >= 0 ? s(sprite_u(x) - sprite_u(x86_fxmul_round(sx, xc))) : s(sprite_u(x) + sprite_u(x86_fxmul_round(sx, width - xc)));
  const int32_t top = sy >= 0 ? s(sprite_u(y) - sprite_u(x86_fxmul_round(sy, yc))) : s(sprite_u(y) + sprite_u(x86_fxmul_round(sy, height - yc)));
  call_args(c, core, self, {sprite_u(w), sprite_u(h), shape, sprite_u(left), sprite_u(top)});
  ret(c);
}

// The shape's size times the scale: 32-bit products, arithmetic shifts; the height always with
// the scale's magnitude, so a negative scale mirrors horizontally only.
void scaled_size(uint32_t shape, int32_t scale, int32_t& dw, int32_t& dh) {
  const int32_t width = guest_rs16(shape + kShapeWidth), height = guest_rs16(shape + kShapeHeight);
  dw = s(sprite_u(width) * sprite_u(scale)) >> 16;
  dh = s(sprite_u(height) * sprite_u(x86_abs32(scale))) >> 16;
}

void scaled_at(GuestCpuState& c, uint32_t core, uint32_t self) {
  KeepRegisters keep(c);
  const int32_t scale = arg<0, int32_t>(c);
  const uint32_t shape = arg<1>(c);
  int32_t dw, dh;
  scaled_size(shape, scale, dw, dh);
  call_args(c, core, self, {sprite_u(dw), sprite_u(dh), shape, arg<2>(c), arg<3>(c)});
  ret(c);
}

void scaled_centred(GuestCpuState& c, uint32_t core, uint32_t self) {
  KeepRegisters keep(c);
  const int32_t scale = arg<0, int32_t>(c);
  const uint32_t shape = arg<1>(c);
  const int32_t x = arg<2, int32_t>(c), y = arg<3, int32_t>(c);
  const int32_t width = guest_rs16(shape + kShapeWidth);
  const int32_t xc = guest_rs16(shape + kShapeXCentre), yc = guest_rs16(shape + kShapeYCentre);
  const int32_t left =
      scale >= 0 ? s(sprite_u(x) - sprite_u(x86_fxmul_round(scale, xc))) : s(sprite_u(x) + sprite_u(x86_fxmul_round(scale, width - xc)));
  const int32_t top = s(sprite_u(y) - sprite_u(x86_fxmul_round(x86_abs32(scale), yc)));
  int32_t dw, dh;
  scaled_size(shape, scale, dw, dh);
  call_args(c, core, self, {sprite_u(dw), sprite_u(dh), shape, sprite_u(left), sprite_u(top)});
  ret(c);
}

// A span on a banked target: the part up to the end of the 64 KB window, then the rest from the
// start of the next window, continuing with the column-offset entries where the first part ended.
void banked_span(GuestCpuState& c, uint32_t span, uint32_t self) {
  KeepRegisters keep(c);
  const uint32_t destination = arg<0>(c), source = arg<1>(c);
  const int32_t count = arg<2, int32_t>(c);
  const uint32_t bank = destination >> 16;
  c.eax = bank;
  call(c, kGfxSetBank, self);
  const uint32_t o = destination & 0xFFFF;
  const int32_t b = static_cast<int32_t>(((guest_r8(kDrawContext + kBmpBits) + 1u) & ~1u) / 8);
  const int32_t room = s(0x10000 - o);
  if (s(sprite_u(b) * sprite_u(count)) <= room) {
    call_args(c, span, self, {o, source, sprite_u(count)});
  } else {
    // b is not 0 here: a zero pixel size never needs more room than the window has.
    const int32_t p = room / b;
    call_args(c, span, self, {o, source, sprite_u(p)});
    c.eax = bank + 1;
    call(c, kGfxSetBank, self);
    const uint32_t table = guest_r32(kSpanColumnTable);
    guest_w32(kSpanColumnTable, table + 4 * sprite_u(p));
    call_args(c, span, self, {0, source, sprite_u(count - p)});
    guest_w32(kSpanColumnTable, table);
  }
  ret(c);
}

}  // namespace

void bmp_draw_scaled_blend(GuestCpuState& c) { scaled_core(c, true, kBmpDrawScaledBlend); }
void bmp_draw_scaled_keyed(GuestCpuState& c) { scaled_core(c, false, kBmpDrawScaledKeyed); }
void bmp_draw_scaled_blend_copy(GuestCpuState& c) { forward(c, kBmpDrawScaledBlend, kBmpDrawScaledBlendCopy, 5); }
void bmp_draw_scaled_keyed_copy(GuestCpuState& c) { forward(c, kBmpDrawScaledKeyed, kBmpDrawScaledKeyedCopy, 5); }

void shape_draw_stretched_placed_blend(GuestCpuState& c) {
  stretched_placed(c, kBmpDrawScaledBlend, kShapeDrawStretchedPlacedBlend);
}
void shape_draw_stretched_placed_keyed(GuestCpuState& c) {
  stretched_placed(c, kBmpDrawScaledKeyed, kShapeDrawStretchedPlacedKeyed);
}

void shape_draw_sized_blend(GuestCpuState& c) { sized(c, kBmpDrawScaledBlend, kShapeDrawSizedBlend); }
void shape_draw_sized_keyed(GuestCpuState& c) { sized(c, kBmpDrawScaledKeyed, kShapeDrawSizedKeyed); }
void shape_draw_sized_blend_copy(GuestCpuState& c) { forward(c, kShapeDrawSizedBlend, kShapeDrawSizedBlendCopy, 5); }
void shape_draw_sized_keyed_copy(GuestCpuState& c) { forward(c, kShapeDrawSizedKeyed, kShapeDrawSizedKeyedCopy, 5); }

void shape_draw_scaled_at_blend(GuestCpuState& c) { scaled_at(c, kBmpDrawScaledBlend, kShapeDrawScaledAtBlend); }
void shape_draw_scaled_at_keyed(GuestCpuState& c) { scaled_at(c, kBmpDrawScaledKeyed, kShapeDrawScaledAtKeyed); }
void shape_draw_scaled_at_blend_copy(GuestCpuState& c) {
  forward(c, kShapeDrawScaledAtBlend, kShapeDrawScaledAtBlendCopy, 4);
}
void shape_draw_scaled_at_keyed_copy(GuestCpuState& c) {
  forward(c, kShapeDrawScaledAtKeyed, kShapeDrawScaledAtKeyedCopy, 4);
}

void shape_draw_scaled_blend(GuestCpuState& c) { scaled_centred(c, kBmpDrawScaledBlend, kShapeDrawScaledBlend); }
void shape_draw_scaled_keyed(GuestCpuState& c) { scaled_centred(c, kBmpDrawScaledKeyed, kShapeDrawScaledKeyed); }
void shape_draw_scaled_blend_copy(GuestCpuState& c) { forward(c, kShapeDrawScaledBlend, kShapeDrawScaledBlendCopy, 4); }
void shape_draw_scaled_keyed_copy(GuestCpuState& c) { forward(c, kShapeDrawScaledKeyed, kShapeDrawScaledKeyedCopy, 4); }

void bmp_span_blend_banked(GuestCpuState& c) { banked_span(c, kBmpSpanBlend, kBmpSpanBlendBanked); }
void bmp_span_keyed_banked(GuestCpuState& c) { banked_span(c, kBmpSpanKeyed, kBmpSpanKeyedBanked); }
