#pragma once
// Contracts of the race dashboard's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// hud_stop_notice_pending: eax = 1 while either stop notice is requested, else 0; every other
// register kept.
extern const RoutineContract kHudStopNoticePendingContract;
