#pragma once
// Contracts of the front-end toolkit's routines that other components' tests stand in for.
#include "tests/kit/contract_fake.h"

// fe_play_sound: eax = the effect; with the front end's sound off it plays nothing, answers
// nothing and keeps every register but eax. A fake without an answer stands in for it.
extern const RoutineContract kFePlaySoundContract;
