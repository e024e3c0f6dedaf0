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
#include "game/link/session/sess_op_entries.h"
#include "game/link/session/sess_records.h"
#include "game/link/transport/transport_routines.h"

// The session library's settings the transport reads.
// MERGE: take these from the session library's header.
constexpr uint32_t kDplaySessLogLevel = stand_in_at(kStandInSessCore, 0x7F00, 4);
constexpr uint32_t kDplaySessMemoryFlags = stand_in_at(kStandInSessCore, 0x7F04, 4);
constexpr uint32_t kDplaySessPlayerTimeout = stand_in_at(kStandInSessCore, 0x7F08, 4);
