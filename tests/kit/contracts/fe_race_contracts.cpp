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

constexpr uint32_t kFrCtFixedTotal = 0x23450;

void fr_ct_heap(GuestCpuState& c) {
  contract_fake(kMemLargestFreeMainContract, [](GuestCpuState& f) { mem_largest_free_main_answer(f, 0x1000); });
  contract_fake(kMemFixedTotalContract, [](GuestCpuState& f) { mem_fixed_total_answer(f, kFrCtFixedTotal); });
  c.ecx = 0x0C0C0C0C;
  c.edx = 0x0D0D0D0D;
}
const ContractCase kFeMemoryMovableTotalCases[] = {
    {"the fixed blocks' span", fr_ct_heap, [](GuestCpuState& c) { fe_memory_movable_total_answer(c, kFrCtFixedTotal); },
     {}},
};

void fr_ct_confine(bool high) {
  contract_fake(kMouseSetAreaContract);
  contract_fake(kMouseMoveCursorContract);
  guest_w32(kRaceHighResolution, high ? 1 : 0);
}
const ContractCase kFeMouseConfineRaceCases[] = {
    {"640 x 480", [](GuestCpuState&) { fr_ct_confine(true); }, nullptr, {{kRaceHighResolution}}},
    {"320 x 200", [](GuestCpuState&) { fr_ct_confine(false); }, nullptr, {{kRaceHighResolution}}},
};

const ContractCase kFeDimTableBuildCases[] = {
    {"the library's palette read, table and remap",
     [](GuestCpuState&) {
       for (uint32_t a : {kPalGetEntries6bit, kPalBuildShadeRemap, kPalSetRemap}) fake_routine(a);
       guest_w32(kFePaletteCopy, 0x01020304);
       guest_w32(kFeDimTable, 0x05060708);
     },
     nullptr, {{kFePaletteCopy}, {kFeDimTable}}},
};

}  // namespace

void fe_memory_movable_total_answer(GuestCpuState& c, uint32_t fixed_total) { c.eax = fixed_total; }

const RoutineContract kFeMemoryMovableTotalContract = {kFeMemoryMovableTotal, "fe_memory_movable_total",
                                                       kCtAllButEax, kCtEax, 0,
                                                       FR_CT_CASES(kFeMemoryMovableTotalCases)};
const RoutineContract kFeMouseConfineRaceContract = {kFeMouseConfineRace, "fe_mouse_confine_race", kCtAllButEax, 0,
                                                     0, FR_CT_CASES(kFeMouseConfineRaceCases)};
const RoutineContract kFeDimTableBuildContract = {kFeDimTableBuild, "fe_dim_table_build", kCtAll, 0, 0,
                                                  FR_CT_CASES(kFeDimTableBuildCases)};
