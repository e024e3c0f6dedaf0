#pragma once
// Routines and words of other components that the DirectPlay transport calls or reads.
#include "game/lib/crt/crt_text.h"        // crt_bsearch, crt_qsort, rt_strcmp
#include "game/lib/gfx/gfx_display.h"     // the surface-lock mutex and count, disp_unlock
#include "game/lib/sys/sys_diag.h"        // diag_fatal, diag_set_error, diag_last_error
#include "game/lib/sys/sys_mem.h"         // mem_alloc, mem_free
#include "game/lib/sys/sys_thread.h"      // threads, events, mutexes
#include "game/lib/sys/sys_tick.h"        // tick_now, tick_rate, tick_service
#include "game/lib/sys/sys_background.h"  // sys_clock_ms
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_core.h"
#include "game/link/session/sess_op_entries.h"
#include "game/link/session/sess_records.h"
#include "game/link/transport/transport_routines.h"

// The session library's settings the transport reads.
constexpr uint32_t kDplaySessLogLevel = kSessLogLevel;
constexpr uint32_t kDplaySessMemoryFlags = kSessMemoryFlags;
constexpr uint32_t kDplaySessPlayerTimeout = kSessPlayerTimeout;
