#pragma once
// Contract of the memory manager's free by block record, which the front end's sound bank and the
// screens' tests stand in for.
#include "tests/kit/contract_fake.h"

// mem_free_handle: (record) frees a block by its record with the heap locked; ebx, esi, edi and
// ebp kept, no register answered, the argument left to the caller.
extern const RoutineContract kMemFreeHandleContract;
