#pragma once
// The game's import slots by name: the loader records every slot it binds, so a game routine that
// calls a Windows function through its import slot finds the slot by the import's name.
#include <cstdint>
#include <initializer_list>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kImportSlotCapacity = 1024;

// Records the slot of an import (the loader, and tests that bind their own slots). A name recorded
// again takes the new slot.
void guest_import_slot_record(const char* name, uint32_t slot);
// The slot bound for `name`, 0 when the program has no such import.
uint32_t guest_import_slot(const char* name);
// Calls the function bound to the import `name` as the game's code does: the arguments pushed right
// to left, the return address, a call through the slot (the callee removes its arguments).
// eax. An import the program lacks is a fatal stop.
uint32_t guest_import_call(GuestCpuState& c, const char* name, uint32_t return_address,
                           std::initializer_list<uint32_t> args);
// Calls the function bound to an import slot whose address is known (the callee removes its
// arguments); eax.
uint32_t guest_slot_call(GuestCpuState& c, uint32_t slot, uint32_t return_address,
                         std::initializer_list<uint32_t> args);
void guest_import_slots_reset();
