#pragma once
// Contract of the dashboard's mirror rectangle that the mirror view's tests stand in for.
#include "tests/kit/contract_fake.h"

// hud_get_mirror_rect: eax, edx, ebx and ecx the addresses of x0, y0, x1 and y1; writes the
// dashboard's points 0 and 1 there and answers y1 in eax; every other register kept. The answer
// reads the points as the routine does.
extern const RoutineContract kHudGetMirrorRectContract;
void hud_get_mirror_rect_answer(GuestCpuState& c);
