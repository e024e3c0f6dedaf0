#pragma once
// Routines and words of other components that the IPX transport and its datagram module call or
// read.
#include "game/lib/crt/crt_text.h"        // rt_strncpy, rt_strncmp
#include "game/lib/gfx/gfx_display.h"     // the display layer's mutex
#include "game/lib/sys/sys_background.h"  // sys_clock_ms
#include "game/lib/sys/sys_debug_text.h"  // diag_text_printf
#include "game/lib/sys/sys_diag.h"        // diag_set_error
#include "game/lib/sys/sys_mem.h"         // mem_alloc, mem_free
#include "game/lib/sys/sys_thread.h"      // threads, mutexes, sleeps
#include "game/lib/sys/sys_tick.h"        // tick_now
#include "game/lib/sys/sys_util.h"        // mem_put_be, mem_move, mem_clear
#include "game/link/transport/transport_routines.h"
#include "game/link/session/sess_core.h"  // sess_log_level, sess_memory_flags

// The mutex the display layer holds while a surface is locked; every socket send and receive of
// the transport and the datagram module runs under it.
constexpr uint32_t kDispMutex = kDispLockMutex;
