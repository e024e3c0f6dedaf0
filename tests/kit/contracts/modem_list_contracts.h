#pragma once
// Contract of the modem list's reader, which the main routine's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// link_read_modem_list: no arguments. Formats the list's file name from its folder (path entry
// 6) and opens it for reading (rt_fopen, eax = the name, edx = the mode); when it opens, every
// line is read and parsed into the modem table and the file closed. ebx, esi, edi and ebp kept,
// nothing answered. The answer covers a machine without the list (the open fails: nothing read)
// and fails the test when the open gives a stream.
extern const RoutineContract kLinkReadModemListContract;
void link_read_modem_list_answer(GuestCpuState& c);
