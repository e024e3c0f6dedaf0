#pragma once
// Contract of the menus' pointer refresh that the save dialogs' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// fe_cursor_update (eax = pointer image, edx = non-zero forces a redraw): when the mouse moved
// from the remembered place or a redraw is forced, draws the saved background back and the pointer
// at the mouse on the screen; then remembers the mouse's place and sets the race's cursor stamp to
// -1. Every register but eax kept, nothing answered. The answer covers a pointer that did not move
// with no redraw forced (nothing drawn) and fails the test otherwise.
extern const RoutineContract kFeCursorUpdateContract;
void fe_cursor_update_answer(GuestCpuState& c);
