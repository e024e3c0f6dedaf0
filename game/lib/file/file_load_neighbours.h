#pragma once
// Routines of other components that the whole-file loaders and the drive speed probe call (entry
// addresses in the game image). The fatal-error stop and mem_move come with the file layer's list.
#include <cstdint>

#include "game/lib/file/file_layer_neighbours.h"
#include "game/lib/file/file_unpack.h"  // unpack_size, unpack_data

// Memory manager: allocation, release, record flags, cache, resize, compaction.
constexpr uint32_t kMemAlloc = 0x474C8C;          // mem_alloc: stack name, size, flags; eax = data
constexpr uint32_t kMemAllocHandleEx = 0x474D90;  // mem_alloc_handle_ex: stack name, size, flags, fatal; record or 0
constexpr uint32_t kMemFree = 0x475260;           // mem_free: stack data address
constexpr uint32_t kMemFreeHandle = 0x47529C;     // mem_free_handle: stack record
constexpr uint32_t kMemBlockSize = 0x47596C;      // mem_block_size: stack data address; eax = requested size
constexpr uint32_t kMemSetMovable = 0x4759AC;     // mem_set_movable: stack record; eax = record
constexpr uint32_t kMemClearMovable = 0x4759A0;   // mem_clear_movable: stack record; eax = record
constexpr uint32_t kMemCompactUp = 0x475538;      // mem_compact_up: none
constexpr uint32_t kMemCompactDown = 0x475694;    // mem_compact_down: none
constexpr uint32_t kMemReclaimNamed = 0x49B11C;   // mem_reclaim_named: stack name; record out of the cache or 0
constexpr uint32_t kMemTakeCached = 0x49B108;     // mem_take_cached: stack name; data address or 0
constexpr uint32_t kMemResizeHandle = 0x4A2744;   // mem_resize_handle: stack record, new size, fatal; size or 0

// Tick counter.
constexpr uint32_t kTickLap = 0x473334;  // tick_lap: none; eax = ticks since the previous lap, edx = its start
