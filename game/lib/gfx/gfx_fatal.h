#pragma once
// The graphics library's fatal errors: one logged line naming the condition and its values, then
// the library's fatal-error routine, which shuts the display down and ends the game.
#include <cstdint>
#include <initializer_list>

#include "host/runtime/cpu_state.h"

// `what` names the condition for the log. diag_fatal gets no format of ours (the game's own
// message texts of these stops are not among the data we know the address of) and the values.
void gfx_fatal(GuestCpuState& c, uint32_t return_address, const char* what,
               std::initializer_list<uint32_t> values = {});
