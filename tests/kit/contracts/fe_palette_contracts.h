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

// fe_shape_remap (eax shape file, edx its 6-bit palette): the colour map built from the palette
// (pal_build_colour_map_6bit, first 0, count 255) and its entry 255 set to 255, then every image of
// the file whose name does not begin with "!" remapped in place through it (width x height bytes);
// every register kept. fe_car_art_remap (eax file, edx palette, ebx car number): the map of
// entries 0..249 only, the car's colour byte (when not 0) in entry 254 of the map and the match
// table, for car 2 with the pursuit switch set entries 250..253 of both mapped to themselves, then
// the images remapped the same way; every register kept. The answers build the map through the
// colour map builder at its address, as the routines do.
extern const RoutineContract kFeShapeRemapContract;
extern const RoutineContract kFeCarArtRemapContract;
void fe_shape_remap_answer(GuestCpuState& c);
void fe_car_art_remap_answer(GuestCpuState& c);

// fe_palette_set_grey255: no arguments; pal_set_entries_6bit (255, 1, the 6-bit triplet 20, 20, 20
// on its stack); every register kept. The answer makes the same call.
extern const RoutineContract kFePaletteSetGrey255Contract;
void fe_palette_set_grey255_answer(GuestCpuState& c);

// fe_palette_list_apply: no arguments; pal_set_entries_6bit (first, count, triplets) for each
// entry of the palette list (its count held to 0..50), then the count 0. fe_remap_list_apply: no
// arguments; fe_shape_remap (eax file, edx palette) for each entry of the remap list (its count
// held to 0..100), the count 0, then fxp_build_blend_table. Every register kept. The answers make
// the same calls.
extern const RoutineContract kFePaletteListApplyContract;
extern const RoutineContract kFeRemapListApplyContract;
void fe_palette_list_apply_answer(GuestCpuState& c);
void fe_remap_list_apply_answer(GuestCpuState& c);
