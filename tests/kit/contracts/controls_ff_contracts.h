#pragma once
// Contracts of the force feedback's switches that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// ff_enable_forces, ff_disable_forces and ff_clear_forces: no arguments; with the stick open (the
// force-feedback switch set) the library's enable, disable or clear entry runs, and the clear also
// ends the buffeting (its word 0); with the stick closed nothing. Every register but eax kept,
// nothing answered. The answers do the same to the game's words; the library is left uncalled, as
// a stand-in does not reach it.
extern const RoutineContract kFfEnableForcesContract;
extern const RoutineContract kFfDisableForcesContract;
extern const RoutineContract kFfClearForcesContract;
void ff_clear_forces_answer(GuestCpuState& c);

// ff_set_tyre_forces (eax car): unless the buffeting is on, the car's lateral and longitudinal
// tyre forces shifted right 13 and held to -100..100 become the last tyre forces, sent to the
// library's vector force when they changed. Every register but eax kept, nothing answered. The
// answer writes the same words; the library is left uncalled.
extern const RoutineContract kFfSetTyreForcesContract;
void ff_set_tyre_forces_answer(GuestCpuState& c);

// ff_update_vibrations (eax car): the car's speed picks the vibrations' band; a car at rest (no
// speed: its forward velocity, for a player's car, or its road speed) has the X and Y vibrations
// cleared where on (their words 0). Every register but eax kept, nothing answered. The cases are
// cars at rest; the answer clears the same words, the library left uncalled.
extern const RoutineContract kFfUpdateVibrationsContract;
void ff_update_vibrations_at_rest_answer(GuestCpuState& c);
