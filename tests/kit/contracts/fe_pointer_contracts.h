#pragma once
// Contract of the menus' pointer picture load, which the start-up's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// fe_pointer_load_menu: no arguments. Frees the menus' pointer file held before (mem_free, the
// word cleared), formats its name from the art folder (path entry 5), loads it (file_load), checks
// the block (mem_block_size) as a whole shape archive (a damaged one is a fatal stop), keeps it,
// notes its palette (shape_find of the palette's name, past the shape header) and hands the
// pointer images to the sprite layer (shape_find_list of the name list into a zeroed array of at
// least three words, then cursor_set_shapes of the array, eax = the array too). Every register
// kept. The answer makes the same calls and writes the same words; it covers a whole archive and
// fails the test on a damaged one.
extern const RoutineContract kFePointerLoadMenuContract;
void fe_pointer_load_menu_answer(GuestCpuState& c);

// fe_pointer_load_race: no arguments. Loads the race's pointer file as fe_pointer_load_menu loads
// the menus' (its own slot, name and palette word), then adds its remap entry
// (fe_remap_list_add: eax the file, edx the palette noted, ebx 0, ecx 250). Every register kept.
// The answer makes the same calls and writes the same words; it covers a whole archive and fails
// the test on a damaged one.
extern const RoutineContract kFePointerLoadRaceContract;
void fe_pointer_load_race_answer(GuestCpuState& c);
