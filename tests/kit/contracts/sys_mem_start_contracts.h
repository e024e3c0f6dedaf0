#pragma once
// Contracts of the memory manager's routines that the start-up's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// mem_largest_free (flags), stack argument the caller removes: eax = the largest gap of the heap
// the flags choose, taken with the heap's mutex held (when there is one); ebx, esi, edi and ebp
// kept. The answer gives the test heap's gap.
extern const RoutineContract kMemLargestFreeContract;
void mem_largest_free_answer(GuestCpuState& c, uint32_t largest_gap);

// block_trailer_install
#include "tests/kit/contracts/sys_init_contracts.h"

// mem_init (record count, budget, reserve, two words it does not read), stack arguments the caller
// removes: makes the heap's mutex, sizes the arena as the memory report's available figure less
// the reserve, held to the budget when one is given and smaller (both rounded down to 16 bytes),
// takes it from the run-time heap, lays the block records and the heap in it, and answers the
// arena's size in eax (the arena's base and end in the manager's words); ebx, esi, edi and ebp
// kept. The answer takes the arena as the routine does and sets its words, for the available
// figure the test's memory report gives; the records and the heap inside it are the manager's own
// and are not laid. It covers an arena the run-time heap can give and fails the test otherwise.
extern const RoutineContract kMemInitContract;
void mem_init_answer(GuestCpuState& c, uint32_t available);
