#pragma once
// Contract of the file layer's whole-file loader that the screens' and the front end's tests stand
// in for.
#include "tests/kit/contract_fake.h"

// file_try_load: (name, flags) reads the file into a new block named after it and answers the
// block's data address in eax, 0 when the file is missing (no stop); ebx, esi, edi and ebp kept,
// the arguments left to the caller.
extern const RoutineContract kFileTryLoadContract;
// The answer: eax = the loaded data (0: the file is missing).
void file_try_load_answer(GuestCpuState& c, uint32_t data);
