#pragma once
// Contracts of the memory manager's allocation, record and fill routines that other components'
// tests stand in for. Stack arguments are removed by the caller.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// mem_try_alloc (name, size, flags): eax = the new block's data address, 0 when there is no room
// (no stop); mem_try_alloc_handle (name, size, flags) and mem_alloc_handle_ex (name, size,
// flags, fatal): eax = the new block's record, 0 when there is no room (with fatal nonzero the
// failure ends the game inside it). ebx, esi, edi and ebp kept.
extern const RoutineContract kMemTryAllocContract;
extern const RoutineContract kMemTryAllocHandleContract;
extern const RoutineContract kMemAllocHandleExContract;

// mem_handle_data and mem_handle_size (record): eax = the record's data address or requested
// size; mem_set_movable and mem_clear_movable (record): set or clear the record's movable flag
// and answer the record in eax. Every other register kept.
extern const RoutineContract kMemHandleDataContract;
extern const RoutineContract kMemHandleSizeContract;
extern const RoutineContract kMemSetMovableContract;
extern const RoutineContract kMemClearMovableContract;
void mem_handle_data_answer(GuestCpuState& c);
void mem_handle_size_answer(GuestCpuState& c);
void mem_set_movable_answer(GuestCpuState& c);
void mem_clear_movable_answer(GuestCpuState& c);

// mem_set (destination, count, value): count bytes of the value's low byte (a negative count
// ends in diag_fatal); ebx, esi, edi and ebp kept, no register answered.
extern const RoutineContract kMemSetContract;
void mem_set_answer(GuestCpuState& c);
