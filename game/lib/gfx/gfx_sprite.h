#pragma once
// Scaled sprites: an image in shape format stretched into a destination rectangle of any size,
// mirrored by a negative size or scale, clipped to the drawing context, and drawn row by row
// through one span routine: translucent (the blend span) or colour-keyed (the keyed span). The
// entries that size the rectangle from a scale, the shape's position or its centre point all
// reach the two cores through their entries, and the banked span wrappers split a span at the end
// of a 64 KB window.
//
// Stack arguments (removed by the caller), no result, ebx, esi, edi and ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Cores: (w, h, image, x, y).
constexpr uint32_t kBmpDrawScaledBlend = 0x4900A8;
constexpr uint32_t kBmpDrawScaledBlendCopy = 0x4904D4;
constexpr uint32_t kBmpDrawScaledKeyed = 0x490638;
constexpr uint32_t kBmpDrawScaledKeyedCopy = 0x490A64;
// (w, h, shape) at the shape's own position; the second entries hold the same body.
constexpr uint32_t kShapeDrawStretchedPlacedBlend = 0x4903D0;
constexpr uint32_t kShapeDrawStretchedPlacedBlend2 = 0x490524;
constexpr uint32_t kShapeDrawStretchedPlacedKeyed = 0x490960;
constexpr uint32_t kShapeDrawStretchedPlacedKeyed2 = 0x490AB4;
// (w, h, shape, x, y) with the shape's centre point on x, y.
constexpr uint32_t kShapeDrawSizedBlend = 0x490310;
constexpr uint32_t kShapeDrawSizedBlendCopy = 0x4904FC;
constexpr uint32_t kShapeDrawSizedKeyed = 0x4908A0;
constexpr uint32_t kShapeDrawSizedKeyedCopy = 0x490A8C;
// (scale 16.16, shape, x, y) with the top-left corner at x, y.
constexpr uint32_t kShapeDrawScaledAtBlend = 0x4903F8;
constexpr uint32_t kShapeDrawScaledAtBlendCopy = 0x49054C;
constexpr uint32_t kShapeDrawScaledAtKeyed = 0x490988;
constexpr uint32_t kShapeDrawScaledAtKeyedCopy = 0x490ADC;
// (scale 16.16, shape, x, y) with the centre point at x, y.
constexpr uint32_t kShapeDrawScaledBlend = 0x490440;
constexpr uint32_t kShapeDrawScaledBlendCopy = 0x490570;
constexpr uint32_t kShapeDrawScaledKeyed = 0x4909D0;
constexpr uint32_t kShapeDrawScaledKeyedCopy = 0x490B00;
// Span wrappers for banked targets: (destination offset, source offset, count).
constexpr uint32_t kBmpSpanBlendBanked = 0x490010;
constexpr uint32_t kBmpSpanKeyedBanked = 0x4905A0;

void bmp_draw_scaled_blend(GuestCpuState& c);
void bmp_draw_scaled_blend_copy(GuestCpuState& c);
void bmp_draw_scaled_keyed(GuestCpuState& c);
void bmp_draw_scaled_keyed_copy(GuestCpuState& c);
void shape_draw_stretched_placed_blend(GuestCpuState& c);
void shape_draw_stretched_placed_keyed(GuestCpuState& c);
void shape_draw_sized_blend(GuestCpuState& c);
void shape_draw_sized_blend_copy(GuestCpuState& c);
void shape_draw_sized_keyed(GuestCpuState& c);
void shape_draw_sized_keyed_copy(GuestCpuState& c);
void shape_draw_scaled_at_blend(GuestCpuState& c);
void shape_draw_scaled_at_blend_copy(GuestCpuState& c);
void shape_draw_scaled_at_keyed(GuestCpuState& c);
void shape_draw_scaled_at_keyed_copy(GuestCpuState& c);
void shape_draw_scaled_blend(GuestCpuState& c);
void shape_draw_scaled_blend_copy(GuestCpuState& c);
void shape_draw_scaled_keyed(GuestCpuState& c);
void shape_draw_scaled_keyed_copy(GuestCpuState& c);
void bmp_span_blend_banked(GuestCpuState& c);
void bmp_span_keyed_banked(GuestCpuState& c);
