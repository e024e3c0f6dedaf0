/*
 * Pairs the routines that set and clear the panel's suppression word with their setups and
 * answers. Each setup loads three registers with known values and starts the word at something
 * other than the result, and the answer then stores the whole word.
 */
#include "tests/kit/contracts/hud_panel_contracts.h"

#include "game/race/hud/hud_release.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/guest_memory.h"

namespace {

// Expands to two initialisers, the array and its length, so the name must be an array and not a
// pointer.
#define HP_CT_CASES(name) name, sizeof name / sizeof name[0]

// Registers the routines must give back as they came.
void hp_ct_registers(GuestCpuState& c) {
  c.eax = 0x1A1A1A1A;
  c.ecx = 0x2B2B2B2B;
  c.edx = 0x3C3C3C3C;
}


const ContractCase kHudSetPanelFlagCases[] = {
    {"the panel drawn",
     [](GuestCpuState& c) {
       hp_ct_registers(c);
       guest_w32(kHudPanelDrawSuppressed, 0);
     },
     hud_set_panel_flag_answer,
     {{kHudPanelDrawSuppressed, 4}}},
    {"a stray word",
     [](GuestCpuState& c) {
       hp_ct_registers(c);
       // A routine that wrote only the low half, or ORed in a 1, would leave 0xFFFF0001 here
       // instead of 1.
       guest_w32(kHudPanelDrawSuppressed, 0xFFFF0000u);
     },
     hud_set_panel_flag_answer,
     {{kHudPanelDrawSuppressed, 4}}},
};

const ContractCase kHudClearPanelFlagCases[] = {
    {"the panel suppressed",
     [](GuestCpuState& c) {
       hp_ct_registers(c);
       guest_w32(kHudPanelDrawSuppressed, 1);
     },
     hud_clear_panel_flag_answer,
     {{kHudPanelDrawSuppressed, 4}}},
};

}  // namespace

void hud_set_panel_flag_answer(GuestCpuState&) { guest_w32(kHudPanelDrawSuppressed, 1); }
void hud_clear_panel_flag_answer(GuestCpuState&) { guest_w32(kHudPanelDrawSuppressed, 0); }

const RoutineContract kHudSetPanelFlagContract = {kHudSetPanelFlag, "hud_set_panel_flag", kCtAll, 0, 0,
                                                  HP_CT_CASES(kHudSetPanelFlagCases)};
const RoutineContract kHudClearPanelFlagContract = {kHudClearPanelFlag, "hud_clear_panel_flag", kCtAll, 0, 0,
                                                    HP_CT_CASES(kHudClearPanelFlagCases)};
