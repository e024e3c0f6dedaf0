#pragma once
// Contracts of the nested resource containers' routines that other components' tests stand in
// for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// container_load_file: eax = the file's name; loads the whole file with file_try_load and relocates
// it in place; answers eax = the container (its tag's address), 0 when the file cannot be loaded;
// ebx, ecx and edx kept.
extern const RoutineContract kContainerLoadFileContract;
// The answer: eax = `container`, a container the test holds loaded and relocated (0: no file).
void container_load_file_answer(GuestCpuState& c, uint32_t container);

// container_slot: eax = a relocated container, edx = slot index; answers eax = the dword at
// eax + 8 + 4 edx and edx increased by 2; every other register kept.
extern const RoutineContract kContainerSlotContract;
// The answer: the slot read from the container in guest memory.
void container_slot_answer(GuestCpuState& c);
