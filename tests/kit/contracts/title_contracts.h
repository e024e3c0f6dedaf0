#pragma once
// Contracts of the front end's title routines that the outer loop's and Control Central's tests
// stand in for.
#include "tests/kit/contract_fake.h"

// fe_show_picture: eax = the picture file's name, dx = the mode (0 wait for the time or a key, 3
// drawn in place), bx = the music flag; answers eax = 1 when a key or a button ended the wait,
// else 0; every register but eax kept.
extern const RoutineContract kFeShowPictureContract;
void fe_show_picture_answer(GuestCpuState& c, uint32_t stopped);
// fe_title_sequence: no arguments; answers eax = 1 and marks the first round run; every register
// but eax kept. Its cases are the rounds with the movies off and no demonstration race (the first
// round); a fake stands in for those.
extern const RoutineContract kFeTitleSequenceContract;
void fe_title_sequence_answer(GuestCpuState& c);
// fe_present_speed_test: no arguments; the speed test picture shown, then drawn and presented 100
// times between two tick laps; answers eax = the second lap's ticks (the 100 frames' time); every
// register but eax kept.
extern const RoutineContract kFePresentSpeedTestContract;
void fe_present_speed_test_answer(GuestCpuState& c, uint32_t ticks);
