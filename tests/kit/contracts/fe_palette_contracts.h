#pragma once
// Contracts of the front end's palette lists and colour filter that other components' tests
// stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// fe_remap_list_add (eax shape file, edx palette, ebx and ecx kept with them): the four words
// join the remap list (a full list of 100 is left as it is); every register kept.
extern const RoutineContract kFeRemapListAddContract;
void fe_remap_list_add_answer(GuestCpuState& c);

// fe_colour_filter_set (eax red, edx green, ebx blue, ecx pull; stack: level, which it removes):
// the filter's words set and marked set; eax = the level, every other register kept.
extern const RoutineContract kFeColourFilterSetContract;
void fe_colour_filter_set_answer(GuestCpuState& c);

// fe_colour_filter_apply (eax first entry, edx end, ebx the 6-bit triplets): each triplet scaled
// by the filter's colour factors, pulled toward its largest part, scaled by the level and
// clamped to 0..63; every register kept. The contract covers the identity filter (factors 256,
// no pull, level 1), which leaves 6-bit triplets as they are: a stand-in that changes nothing
// stands for it.
extern const RoutineContract kFeColourFilterApplyContract;

// fe_palette_list_add (eax first entry, edx count, ebx the 6-bit triplets): the three words join
// the palette list (a full list of 50 is left as it is); every register kept.
extern const RoutineContract kFePaletteListAddContract;
void fe_palette_list_add_answer(GuestCpuState& c);

// fe_colour_filter_picture (eax a palette picture: a shape header, then width x height bytes of
// 6-bit triplets): fe_colour_filter_apply over its triplets; every register kept. The contract
// covers the identity filter, which leaves the picture as it is.
extern const RoutineContract kFeColourFilterPictureContract;
// The identity filter's words (factors 256, no pull, level 1): a test whose stand-in of the
// filter leaves pictures as they are runs under it.
void fe_colour_filter_identity();
// The answer under the identity filter (the picture as it was); fails the test under any other.
void fe_colour_filter_picture_identity_answer(GuestCpuState& c);
