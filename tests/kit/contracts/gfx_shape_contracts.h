#pragma once
// Contracts of the shape drawer, the texture conversion and the mirror that other components'
// tests stand in for.
#include "tests/kit/contract_fake.h"

// shape_draw_image (held by the hook wide_shape_draw_image; eax image, edx x, ebx y, ecx draw-mode
// record): the image clipped to the drawing context's clip rectangle, each visible row handed to
// the record's row routine of the target's depth (eax source row, edx target row, ebx pixels);
// esi, edi and ebp kept, nothing answered. The answer covers an image in the target's format on a
// target that is not a locked display surface, and fails the test on any other.
extern const RoutineContract kShapeDrawImageContract;
void shape_draw_image_answer(GuestCpuState& c);

// shape_get_texture (image, target format), stack arguments the caller removes: answers in eax
// shape_convert's image in the target format (a new block the caller frees), or 0 when the
// conversion stopped; ebx, esi, edi and ebp kept.
extern const RoutineContract kShapeGetTextureContract;

// shape_mirror (image; held by the hook enh_shape_mirror), stack argument the caller removes: the
// image's rows mirrored left to right in place, its x centre set to width - x centre and answered
// in eax (sign-extended); ebx, esi, edi and ebp kept. The answer covers unpacked images of 8 or
// more bits per pixel and fails the test on any other.
extern const RoutineContract kShapeMirrorContract;
void shape_mirror_answer(GuestCpuState& c);
