#pragma once
// Contracts of the race display's request words that the in-race menu sets and clears: the full
// redraw request and the panel's draw suppression. Each writes its word and changes no register.
#include "tests/kit/contract_fake.h"
// hud_request_full_redraw
#include "tests/kit/contracts/hud_contracts.h"


// hud_set_panel_flag and hud_clear_panel_flag: no arguments; the panel's draw suppression word
// becomes 1 (set) or 0 (cleared).
extern const RoutineContract kHudSetPanelFlagContract;
extern const RoutineContract kHudClearPanelFlagContract;
void hud_set_panel_flag_answer(GuestCpuState& c);
void hud_clear_panel_flag_answer(GuestCpuState& c);
