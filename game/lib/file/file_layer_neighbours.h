#pragma once
// Routines of other components that the file layer, the archive fallback, the buffered files and
// the raw file access call (entry addresses in the game image).
#include <cstdint>

#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_util.h"
