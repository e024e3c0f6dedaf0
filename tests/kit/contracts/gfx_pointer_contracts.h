#pragma once
// Contract of the pointer sprite layer's start, which the start-up's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// cursor_init: no arguments. Clears the layer's shapes, block, archive, clip, show count and
// bitmaps and clips it to the screen; without a mouse it starts the mouse (mouse_init) and polls
// its position. A layer not yet started loads the pointer file its name word names (shape_load_soft,
// a second name formatted from the first when that finds nothing), looks the three pointer shapes
// up in it (shape_find_list_or_null), hands them to cursor_set_shapes, puts its hide, show and
// poll routines in the mouse's slots, places the pointer (cursor_update_position) and marks itself
// started. Answers eax = the mouse-present word; ebx, esi, edi and ebp kept. The answer makes the
// same calls and writes the same words.
extern const RoutineContract kCursorInitContract;
void cursor_init_answer(GuestCpuState& c);
