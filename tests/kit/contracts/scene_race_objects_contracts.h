#pragma once
// Contracts of the scene's race set-up and release routines that race control's tests stand in
// for: the race objects and the race view.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// scene_race_objects_init: no arguments; mem_alloc ("effects" name, 2000 bytes, flags 0) of the
// effects buffer, whose word takes the block; every object model record's archive word 0; then
// scene_reset_skid_marks. Every register but eax kept (eax is what the last callee left). The
// answer makes the same calls and writes the same words.
extern const RoutineContract kSceneRaceObjectsInitContract;
void scene_race_objects_init_answer(GuestCpuState& c);

// scene_race_objects_free: no arguments; mem_free of the effects buffer (its word kept), the
// object of every model record that holds an archive destroyed, each race car's body data block
// freed where made and its word 0, and the car palette file freed where loaded and its word 0.
// Every register but eax kept. The answer makes the same calls and writes the same words.
extern const RoutineContract kSceneRaceObjectsFreeContract;
void scene_race_objects_free_answer(GuestCpuState& c);

// view_teardown_race: no arguments; the mirror, frame and two road panel bitmaps (and the overlay
// bitmap at low resolution) each given back with mem_free where made and its word 0; then
// race_free_scene_block; then the track closed: track_close_handle (file_close of the track file
// handle), the track ring, object block, header and record block freed where made, those words,
// the second ring, the ready and open flags and the object types 0. ebx, esi, edi and ebp kept.
// The answer makes the same calls (the track's close written out) and writes the same words.
extern const RoutineContract kViewTeardownRaceContract;
void view_teardown_race_answer(GuestCpuState& c);
