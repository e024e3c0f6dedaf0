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
