#pragma once
// The screens' colour-cube files: each screen loads one with the front-end file loader and makes
// its data the inverse colour cube, which the palette code then reads as 32768 cells. A file too
// short for that is a logged stop naming it, before any cell is read.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Loads the colour-cube file named by the guest text `name` (fe_load_file, pushing
// `return_address`), checks its size and stores the data in the inverse colour cube pointer.
// Returns the data address.
uint32_t fe_load_colour_cube(GuestCpuState& c, uint32_t name, uint32_t return_address);

// The check alone: `data` as fe_load_file returned it for `name`. A block of the memory manager
// shorter than the cube ends the program with one log line naming the file.
void fe_colour_cube_check(uint32_t data, uint32_t name);
