#pragma once
// Contracts of the race dashboard's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// hud_stop_notice_pending: eax = 1 while either stop notice is requested, else 0; every other
// register kept.
extern const RoutineContract kHudStopNoticePendingContract;

// hud_draw_time (eax a race clock in sixtieths, edx x, ebx y, ecx the digit step; stack: the gap,
// which the caller removes): the time after the five-second countdown split into minutes, seconds
// and tenths, kept in the split words and drawn as 2 + 2 + 1 digits. Every register but eax kept.
// The answer writes the split words; the digits are hud_draw_number's, which a stand-in does not
// call.
extern const RoutineContract kHudDrawTimeContract;
void hud_draw_time_answer(GuestCpuState& c);

// hud_get_mirror_rect: eax, edx, ebx and ecx the addresses of x0, y0, x1 and y1; writes the
// dashboard's points 0 and 1 there and answers y1 in eax; every other register kept. The answer
// reads the points as the routine does.
extern const RoutineContract kHudGetMirrorRectContract;
void hud_get_mirror_rect_answer(GuestCpuState& c);
