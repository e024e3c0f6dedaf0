#pragma once
// Contract of the HUD's road display that the scene's frame tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// hud_draw_road_display: no arguments; with the inset hidden (its shown word 0) nothing is drawn
// and nothing written; every register but eax kept. The case is the hidden inset (a shown one is
// drawn into the second road panel bitmap: not covered); its stand-in answers nothing.
extern const RoutineContract kHudDrawRoadDisplayContract;
