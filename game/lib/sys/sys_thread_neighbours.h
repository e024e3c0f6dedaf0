#pragma once
// Routines and data of other library components that the thread and background routines use.
#include <cstdint>

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_tick.h"
