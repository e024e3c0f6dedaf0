#pragma once
// Contracts of the scaled sprite drawers that the scene's particle tests stand in for.
#include "tests/kit/contract_fake.h"

// shape_draw_scaled_blend and shape_draw_scaled_keyed at their second entries (scale, shape, x,
// y): the shape drawn scaled about its centre, blended or with its transparent colour left out;
// stack arguments the caller removes; nothing answered; ebx, esi, edi and ebp kept.
extern const RoutineContract kShapeDrawScaledBlendCopyContract;
extern const RoutineContract kShapeDrawScaledKeyedCopyContract;
