#pragma once
// Routines and words of other components that the link transports call or read.
#include "game/lib/file/file_buffered.h"  // file_open_stream, file_stream_write, file_stream_close
#include "game/lib/sys/sys_debug_text.h"  // diag_text_printf
#include "game/lib/sys/sys_diag.h"        // diag_fatal
#include "game/lib/sys/sys_mem.h"         // mem_alloc, mem_free
#include "game/lib/sys/sys_thread.h"      // mutexes
#include "game/lib/sys/sys_tick.h"        // tick_now
#include "game/lib/sys/sys_util.h"        // sys_list_remove, mem_put_be
#include "game/lib/crt/crt_io.h"          // rt_sprintf
#include "game/lib/crt/crt_text.h"        // rt_strncpy

// The buffered-file routines under the names the network log's dump uses.
constexpr uint32_t kFileOpenStream = kBfileOpenWrite;   // eax = name; eax = record or 0
constexpr uint32_t kFileStreamWrite = kBfileWrite;      // eax = record, edx = bytes, ebx = count
constexpr uint32_t kFileStreamClose = kBfileClose;      // eax = record; eax = 1
