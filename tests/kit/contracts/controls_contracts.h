#pragma once
// Contracts of the controls' routines that other components' tests stand in for: the force
// feedback's jolts and buffeting, the mouse layer, the keyboard layer and the driving controls.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// The force-feedback jolts and buffeting keep every register but eax and answer nothing; their
// callers test the force-feedback flag. The jolts reach the force-feedback library only, which a
// stand-in does not call.
// ff_jolt_collision: eax = car, edx = side.
// ff_jolt_road_edge: edx = side.
extern const RoutineContract kFfJoltCollisionContract;
extern const RoutineContract kFfJoltRoadEdgeContract;

// ff_jolt_impact: eax = car; four stack arguments (side, two not read, strength) that it removes.
// Sends at most once per 25 timer ticks: outside that window the last impact tick = the timer
// tick counter.
extern const RoutineContract kFfJoltImpactContract;
void ff_jolt_impact_answer(GuestCpuState& c);

// ff_set_buffeting: eax = non-zero to start, 0 to stop. Buffeting on and stop: the forces cleared
// (buffeting on = 0 when the stick is open); buffeting off and start: buffeting on = 1.
extern const RoutineContract kFfSetBuffetingContract;
void ff_set_buffeting_answer(GuestCpuState& c);
