#pragma once
// Contract of the dashboard's strip redraw request, which the replay viewer makes at the end of a
// playback.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// hud_request_strip_redraw: no arguments; the strip redraw request word becomes 1 whatever it held;
// every register kept. The answer writes the same word.
extern const RoutineContract kHudRequestStripRedrawContract;
void hud_request_strip_redraw_answer(GuestCpuState& c);
