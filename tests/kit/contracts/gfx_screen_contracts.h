#pragma once
// Contracts of the graphics library's screen and shape routines that the front end's and the
// scene's tests stand in for. Stack arguments the caller removes; ebx, esi, edi and ebp kept.
#include <cstdint>
#include <functional>

#include "tests/kit/contract_fake.h"

// The second entry of shape_draw_centred (image, x, y): the image drawn with its centre at (x, y).
extern const RoutineContract kShapeDrawCentredCopyContract;
// shape_draw_keyed_centred (image, x, y): shape_draw_keyed at (x, y) less the image's centre.
// The answer makes the same shape_draw_keyed call.
extern const RoutineContract kShapeDrawKeyedCentredContract;
void shape_draw_keyed_centred_answer(GuestCpuState& c);
// gfx_clear_screens (pixel): both pages of the screen filled with the pixel and shown, the drawing
// context saved around it; nothing answered.
extern const RoutineContract kGfxClearScreensContract;
// shape_find_list (archive, names, out): for each four-byte name up to an empty one, shape_find's
// image stored in the next word of out; nothing answered. The answer stores `find` of each name's
// address in turn.
extern const RoutineContract kShapeFindListContract;
void shape_find_list_answer(GuestCpuState& c, const std::function<uint32_t(uint32_t name)>& find);
