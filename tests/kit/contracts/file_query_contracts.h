#pragma once
// Contract of the file layer's existence query that the front end's tests stand in for.
#include "tests/kit/contract_fake.h"

// file_exists (name), stack argument the caller removes: opens the file without a stop and closes
// it again; eax = 1 when it opened, 0 when not; ebx, esi, edi and ebp kept.
extern const RoutineContract kFileExistsContract;
void file_exists_answer(GuestCpuState& c, bool present);
