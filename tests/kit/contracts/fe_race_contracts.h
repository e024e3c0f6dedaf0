#pragma once
// Contracts of the front end's helpers that the in-race menu calls on its way back to the race:
// the memory query and the pointer confined to the race's strip. Every register but eax kept.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// fe_memory_movable_total: no arguments; asks the memory manager for the largest gap of heap 0
// (for its packing only), then answers in eax the summed span of the current heap's fixed blocks
// (mem_fixed_total's answer). The stand-in leaves the packing out.
extern const RoutineContract kFeMemoryMovableTotalContract;
// The answer for a heap whose fixed blocks span `fixed_total` bytes.
void fe_memory_movable_total_answer(GuestCpuState& c, uint32_t fixed_total);

// fe_mouse_confine_race: no arguments; through the mouse layer, the pointer's area becomes the
// strip x 32..288 on the last row (479 at 640 x 480, 199 below it) and the pointer goes to x 160
// there (y 479, or 200). No word of the front end's changes; the stand-in leaves the mouse
// layer's area and cursor out.
extern const RoutineContract kFeMouseConfineRaceContract;

// fe_dim_table_build: no arguments; reads the palette into the front end's copy (pal_get_entries
// 0..255), builds the dim table from it at 0.6 (pal_build_shade_remap) and makes it the remap
// table (pal_set_remap), all through the graphics library. Every register kept. No word of the
// front end's changes but the copy and the table, which the stand-in leaves out.
extern const RoutineContract kFeDimTableBuildContract;
