#pragma once
// Contracts of the memory manager's routines that the start-up's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// mem_largest_free (flags), stack argument the caller removes: eax = the largest gap of the heap
// the flags choose, taken with the heap's mutex held (when there is one); ebx, esi, edi and ebp
// kept. The answer gives the test heap's gap.
extern const RoutineContract kMemLargestFreeContract;
void mem_largest_free_answer(GuestCpuState& c, uint32_t largest_gap);

// block_trailer_install: no arguments; the block trailer's hook goes into the slot a whole-file
// load calls; every register kept.
extern const RoutineContract kBlockTrailerInstallContract;
void block_trailer_install_answer(GuestCpuState& c);
