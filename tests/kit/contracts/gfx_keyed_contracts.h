#pragma once
// Contract of the keyed shape drawer at the shape's centre, which the in-race menu draws its
// markers with.
#include "tests/kit/contract_fake.h"

// shape_draw_keyed_centred (image, x, y), stack arguments the caller removes: draws the image
// keyed through shape_draw_keyed with its centre (+8, +10) at (x, y); ebx, esi, edi and ebp kept;
// no word of the game's changes besides the drawn pixels, which the stand-in leaves out.
extern const RoutineContract kShapeDrawKeyedCentredContract;
