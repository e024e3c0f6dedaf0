#pragma once
// Contract of the file layer's existence test that the flow's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// file_exists (name), stack argument the caller removes: tries to open the file (not fatally) and
// closes it again; eax = 1 when it opened, 0 otherwise; ebx, esi, edi and ebp kept. The answer
// takes whether the test's folder holds the file.
extern const RoutineContract kFileExistsContract;
void file_exists_answer(GuestCpuState& c, bool exists);
