#pragma once
// The program's start-up as far as a test that runs game routines through the program's routine
// table needs it: every routine of the table at its address (hooks included); start-up's import
// binding, and the game's import slots bound to the emulated calls (the kernel's, the memory
// status and the multimedia timer's at the slots the game's code reads, every other emulated call
// by name in slots of the kit's own, as the loader records them); then, inside a guest call, the
// real memory manager and, when asked, the thread module and the tick service. The start-up's
// hooks of the game's calls into the shell (host_guest_hooks_install) are the test's to add.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Where the kit's own import slots lie: above the largest arena program_start_memory makes.
constexpr uint32_t kProgramStartSlots = 0x0FF00000;

// The routine table and the import slots. Call after GuestTest::SetUp.
void program_start_install();

// The memory manager over an arena of `arena_bytes` (at most 128 MiB); returns the arena's size
// as the game's start-up gets it, 0 when it failed.
uint32_t program_start_memory(GuestCpuState& c, uint32_t arena_bytes);

// The thread module and the tick service at `ticks_per_second`; run on a guest thread.
void program_start_threads_and_ticks(GuestCpuState& c, uint32_t ticks_per_second);
