#pragma once
// Contracts of the scaled sprite drawers that the scene's particle tests stand in for.
#include "tests/kit/contract_fake.h"

// shape_draw_scaled_blend and shape_draw_scaled_keyed at their second entries (scale, shape, x,
// y): the shape drawn scaled about its centre, blended or with its transparent colour left out;
// stack arguments the caller removes; nothing answered; ebx, esi, edi and ebp kept.
extern const RoutineContract kShapeDrawScaledBlendCopyContract;
extern const RoutineContract kShapeDrawScaledKeyedCopyContract;

// gfx_tri_signed_area (points, three indices): twice the signed area of the triangle of the three
// indexed screen points, (p0 - p1) x (p2 - p1) in 32-bit arithmetic, answered in eax, with ecx
// = x0 - x1 and edx = y0 - y1; ebx, esi, edi and ebp kept; stack arguments the caller removes.
extern const RoutineContract kGfxTriSignedAreaContract;
void gfx_tri_signed_area_answer(GuestCpuState& c);

// The span routines (destination offset, source offset, count), stack arguments the caller
// removes, ebx, esi, edi and ebp kept, nothing answered: pixel i is written at the drawing
// context's image base + destination offset + i x pixel size from the source base (SpanState) +
// source offset + column table entry i x pixel size. bmp_span_opaque (held by the hook
// enh_bmp_span_opaque) writes every pixel and bmp_span_keyed skips the key (255 for bytes, 0 for
// 16- and 32-bit pixels), both at byte pixels up to 8 bits per pixel, 16-bit pixels up to 16 and
// 32-bit pixels above (nothing for a count of 0 or less); bmp_span_keyed_shadow works on bytes:
// 0..253 written, 254 turns the destination d into RemapTable[d], 255 skipped (count at least 1).
extern const RoutineContract kBmpSpanOpaqueContract;
extern const RoutineContract kBmpSpanKeyedContract;
extern const RoutineContract kBmpSpanKeyedShadowContract;
void bmp_span_opaque_answer(GuestCpuState& c);
void bmp_span_keyed_answer(GuestCpuState& c);
void bmp_span_keyed_shadow_answer(GuestCpuState& c);

// cursor_set_shapes ([esp+4] address of three shape addresses), the argument the caller removes,
// ebx, esi, edi and ebp kept, nothing answered: the three pointer shapes set (a 0 after the first
// takes the one before it); with a first shape, the save-under images sized for the largest
// (cursor_make_save_under) and each hot spot set to its shape's centre. The answer sets the
// shapes and hot spots; it makes no save-under images.
extern const RoutineContract kCursorSetShapesContract;
void cursor_set_shapes_answer(GuestCpuState& c);
