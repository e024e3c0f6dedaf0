#pragma once
// Entry addresses of the routines outside the tick component that it calls.
#include <cstdint>

#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/gfx/gfx_context.h"  // the drawing context around the service tick's routines
