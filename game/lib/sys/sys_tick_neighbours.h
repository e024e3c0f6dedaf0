#pragma once
// Entry addresses of the routines outside the tick component that it calls.
#include <cstdint>

#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"

// Graphics library: the drawing context around the service tick's routines.
constexpr uint32_t kGfxEnd = 0x473614;             // gfx_end()
constexpr uint32_t kGfxSaveContext = 0x49B220;     // gfx_save_context(112-byte buffer)
constexpr uint32_t kGfxRestoreContext = 0x49B248;  // gfx_restore_context(buffer)
