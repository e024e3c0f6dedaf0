#pragma once
// Contracts of the front end's helpers that the in-race menu calls on its way back to the race.
// The memory query and the pointer confined to the race's strip have theirs with race control's.
#include <cstdint>

#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/fe_race_end_contracts.h"

// fe_dim_table_build: no arguments; reads the palette into the front end's copy (pal_get_entries
// 0..255), builds the dim table from it at 0.6 (pal_build_shade_remap) and makes it the remap
// table (pal_set_remap), all through the graphics library. Every register kept. No word of the
// front end's changes but the copy and the table, which the stand-in leaves out.
extern const RoutineContract kFeDimTableBuildContract;
