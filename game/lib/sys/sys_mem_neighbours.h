#pragma once
// Routines outside the memory manager that it calls.
#include <cstdint>

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
