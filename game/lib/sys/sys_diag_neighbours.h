#pragma once
// Routines and data words of other game library components that the fatal-error path, the error
// word and the debug text screen call or read.
#include <cstdint>

#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/lib/gfx/gfx_display.h"
