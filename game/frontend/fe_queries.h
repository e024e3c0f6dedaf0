#pragma once
// Memory and disk queries of the front end.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// eax = bytes wanted; eax = 1 when the drive of the current folder has that much room, else 0.
constexpr uint32_t kFeDiskHasSpace = 0x46733C;

void fe_disk_has_space(GuestCpuState& c);
