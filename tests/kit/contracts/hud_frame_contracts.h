#pragma once
// Contracts of the HUD's frame drawers that the scene's frame tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// hud_draw_overlay: eax = the car, edx = the view rebuilt; with the race state word not 0 it draws
// nothing, calls nothing and writes nothing; every register kept (eax too). The cases are those of
// a state word not 0 (a running race's overlay, state word 0, is drawn: not covered); the stand-in
// answers nothing.
extern const RoutineContract kHudDrawOverlayContract;

// hud_draw_dashboard: eax = the local player's car; with the race state word not 0 it draws
// nothing, calls nothing and writes nothing (not even the in-car shake); every register kept. The
// cases are those of a state word not 0 (state word 0 is drawn: not covered); the stand-in answers
// nothing.
extern const RoutineContract kHudDrawDashboardContract;
