#pragma once
// Contracts of the view's state query that the in-race menu reads before its screens and of the
// layouts' set-up it makes on its way back to the race.
#include "tests/kit/contract_fake.h"
// view_get_state
#include "tests/kit/contracts/scene_contracts.h"


// view_setup_layouts: eax = the screen view's layout offset, edx = the view set (held to 2). The
// view set word takes the set; the race view (descriptor 0) takes its default layout, the screen
// view (descriptor 1) its default layout plus the offset, each its layout's address too; both
// views' projections are loaded for the set's window (set_view_projection) and the changed flag
// becomes 1. Every register kept. The answer leaves the projections out.
extern const RoutineContract kViewSetupLayoutsContract;
void view_setup_layouts_answer(GuestCpuState& c);
