#pragma once
// Contract of the link code's leaving of a linked game, which the outer loop's and Control
// Central's tests stand in for.
#include "tests/kit/contract_fake.h"

// link_leave_game: no arguments; clears the eight racers' out flags and, with the message layer
// active, leaves the session and clears the link's state; ebx, esi, edi and ebp kept, nothing
// answered. Its case is the one without a linked game; a fake stands in for that.
extern const RoutineContract kLinkLeaveGameContract;
void link_leave_game_answer(GuestCpuState& c);  // the out flags cleared
