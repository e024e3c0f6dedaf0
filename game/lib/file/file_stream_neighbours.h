#pragma once
// Routines of other components that the streaming reader calls (entry addresses in the game image).
#include <cstdint>

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_util.h"
