/*
 * Describes the dim table's build as a contract with a single case. The case replaces the three
 * library routines that do the real work and supplies no answer of its own, so the two listed
 * words are expected to come through as they were seeded.
 */
#include "tests/kit/contracts/fe_race_contracts.h"

#include "game/controls/controls_keys.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_palette.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/frontend/fe_queries.h"
#include "game/lib/sys/sys_mem.h"
#include "game/flow/flow_session.h"
#include "host/runtime/guest_memory.h"
#include "tests/kit/contracts/control_contracts.h"
#include "tests/kit/contracts/settings_screen_contracts.h"
#include "tests/kit/contracts/sys_mem_contracts.h"

namespace {

#define FR_CT_CASES(name) name, sizeof name / sizeof name[0]

const ContractCase kFeDimTableBuildCases[] = {
    {"the library's palette read, table and remap",
     [](GuestCpuState&) {
       for (uint32_t a : {kPalGetEntries6bit, kPalBuildShadeRemap, kPalSetRemap}) fake_routine(a);
       // The two seeds differ from each other, so a write to either word, or a copy from one to
       // the other, shows.
       guest_w32(kFePaletteCopy, 0x01020304);
       guest_w32(kFeDimTable, 0x05060708);
     },
     nullptr, {{kFePaletteCopy}, {kFeDimTable}}},
};

}  // namespace

const RoutineContract kFeDimTableBuildContract = {kFeDimTableBuild, "fe_dim_table_build", kCtAll, 0, 0,
                                                  FR_CT_CASES(kFeDimTableBuildCases)};
