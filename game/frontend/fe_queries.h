#pragma once
// Memory and disk queries of the front end.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// eax = bytes wanted; eax = 1 when the drive of the current folder has that much room, else 0.
constexpr uint32_t kFeDiskHasSpace = 0x46733C;
// eax = the span of the current heap's blocks that are neither movable nor cached, measured after
// the memory manager's largest-gap query (which may pack heap 0 first).
constexpr uint32_t kFeMemoryMovableTotal = 0x461F54;

void fe_disk_has_space(GuestCpuState& c);
void fe_memory_movable_total(GuestCpuState& c);
