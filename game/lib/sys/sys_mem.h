#pragma once
// The game library's memory manager: heaps of named blocks in one arena taken from the run-time
// heap at start-up, block records kept in a pool apart from the data, first-fit and highest-fit
// placement, packing of movable and cached blocks, purging of cached blocks, guard tags, resizing
// and the check-trailer hook of the whole-file loader.
//
// Every routine takes its arguments on the guest stack (caller removes), answers in eax and keeps
// ebx, esi, edi and ebp. Routines noted "mutex held" expect their caller to hold the heap mutex.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Start-up, mutex and record pool.
constexpr uint32_t kMemInit = 0x4892DC;             // record count, budget, reserve, -, -; arena size or 0
constexpr uint32_t kMemCreateHeapMutex = 0x49ACC0;  // eax = address of the handle variable
constexpr uint32_t kMemLockHeap = 0x49ACD0;         // address of a mutex handle variable
constexpr uint32_t kMemUnlockHeap = 0x49ACF0;       // address of a mutex handle variable
constexpr uint32_t kMemInitRecordPool = 0x475904;   // base, count; eax = last record
constexpr uint32_t kMemTakeRecord = 0x475944;       // eax = record
constexpr uint32_t kMemPutRecord = 0x475930;        // record

// Heaps.
constexpr uint32_t kHeapCreate = 0x4747B4;        // name, flags, start, end, align 1, align 2, next, guarded
constexpr uint32_t kHeapCreateJoined = 0x474894;  // name, join flags, flags, start, end, a1, a2, next, guarded
constexpr uint32_t kHeapExtend = 0x474928;        // name, flags, start, end
constexpr uint32_t kHeapMergeAt = 0x4749C8;       // flags, end address; eax = free bytes between
constexpr uint32_t kHeapTrim = 0x474AB4;          // flags; eax = free bytes below the tail, or -1
constexpr uint32_t kHeapDestroy = 0x474B44;       // flags

// Allocation.
constexpr uint32_t kMemAllocCore = 0x474DE0;       // name, size, flags, fatal (mutex held); record or 0
constexpr uint32_t kMemAllocHandle = 0x474BEC;     // name, size, flags; record
constexpr uint32_t kMemTryAllocHandle = 0x474C3C;  // name, size, flags; record or 0
constexpr uint32_t kMemAlloc = 0x474C8C;           // name, size, flags; data address
constexpr uint32_t kMemTryAlloc = 0x474CDC;        // name, size, flags; data address or 0
constexpr uint32_t kMemAllocEx = 0x474D34;         // name, size, flags, fatal; data address or 0
constexpr uint32_t kMemAllocHandleEx = 0x474D90;   // name, size, flags, fatal; record or 0

// Free, packing, free space, purging.
constexpr uint32_t kMemFree = 0x475260;             // data address
constexpr uint32_t kMemFreeHandle = 0x47529C;       // record
constexpr uint32_t kMemFreeRecord = 0x4752CC;       // record (mutex held)
constexpr uint32_t kMemFreeAfter = 0x475358;        // data address
constexpr uint32_t kMemFreeAfterHandle = 0x4753B0;  // record
constexpr uint32_t kMemFindBlock = 0x475214;        // data address (mutex held); record or 0
constexpr uint32_t kMemBlockSize = 0x47596C;        // data address; requested size
constexpr uint32_t kMemHandleData = 0x475980;       // record; data address
constexpr uint32_t kMemHandleSize = 0x475988;       // record; requested size
constexpr uint32_t kMemSetMovable = 0x4759AC;       // record; record
constexpr uint32_t kMemClearMovable = 0x4759A0;     // record; record
constexpr uint32_t kHeapPackUp = 0x475570;          // tail, lowest record (mutex held); 1 when moved
constexpr uint32_t kHeapPackDown = 0x4756CC;        // lowest record, tail (mutex held); 1 when moved
constexpr uint32_t kMemCompactUp = 0x475538;        // packs the current heap upward
constexpr uint32_t kMemCompactDown = 0x475694;      // packs the current heap downward
constexpr uint32_t kHeapLargestFree = 0x475844;     // flags (mutex held); largest gap
constexpr uint32_t kMemLargestFree = 0x475810;      // flags; largest gap
constexpr uint32_t kMemLargestFreeMain = 0x4757E0;  // largest gap of heap 0
constexpr uint32_t kMemNoteLargestFree = 0x4757BC;  // (mutex held) the lowered low-water mark
constexpr uint32_t kMemFixedTotal = 0x4758C4;       // span of the current heap's fixed blocks
constexpr uint32_t kHeapPurgeOne = 0x47542C;        // flags (mutex held); 1 when a block was freed
constexpr uint32_t kMemPurgeOne = 0x4753F8;         // flags; 1 when a block was freed
constexpr uint32_t kMemMakeRoom = 0x49AFD8;         // flags (mutex held); non-zero when room was made

// Names, cache, guards, notify, marks.
constexpr uint32_t kMemBaseName = 0x49AD00;         // name; address of its base name
constexpr uint32_t kMemFindNamed = 0x49AF2C;        // name, flags; first cached record or 0
constexpr uint32_t kHeapFindName = 0x4754C4;        // name, flags; first record or 0
constexpr uint32_t kMemReclaimNamed = 0x49B11C;     // name; record taken out of the cache, or 0
constexpr uint32_t kMemTakeCached = 0x49B108;       // name; data address or 0
constexpr uint32_t kMemCacheRecord = 0x49AE8C;      // record, level
constexpr uint32_t kMemCacheHandle = 0x49AE5C;      // record
constexpr uint32_t kMemCacheBlock = 0x49AE6C;       // data address, level
constexpr uint32_t kMemWriteGuard = 0x49AD30;       // record
constexpr uint32_t kMemCheckGuard = 0x49AD54;       // record; 1 intact or unguarded, 0 damaged
constexpr uint32_t kMemCheckAllGuards = 0x49AD8C;   // fatal; 1 when every tag is intact
constexpr uint32_t kMemNotifyDefault = 0x474BC0;    // record
constexpr uint32_t kMemMarkRecord = 0x475A34;       // record, value
constexpr uint32_t kMemMarkHandle = 0x4759FC;       // record, value
constexpr uint32_t kMemMarkBlock = 0x4759B8;        // data address, value

// Resize and the block reload hook.
constexpr uint32_t kMemResizeHandle = 0x4A2744;      // record, new size (-1 = largest), fatal; size or 0
constexpr uint32_t kBlockTrailerPresent = 0x4A1DF0;  // record; 1 when the block ends in the tag
constexpr uint32_t kBlockTrailerValid = 0x4A1E58;    // record; 1 when tag and check value hold
constexpr uint32_t kBlockTrailerHook = 0x4A1EC0;     // record, file name, load flags, fatal; record or 0
constexpr uint32_t kBlockTrailerInstall = 0x4A1FC4;  // stores the hook

// Records.
constexpr uint32_t kHeapTable = 0x52BB98;  // 16 HeapEntry of 24 bytes
constexpr uint32_t kHeapCapacity = 16;
constexpr uint32_t kHeapEntryBytes = 24;
constexpr uint32_t kHeapHead = 0;
constexpr uint32_t kHeapTail = 4;
constexpr uint32_t kHeapAlignMask1 = 8;
constexpr uint32_t kHeapAlignMask2 = 12;
constexpr uint32_t kHeapNextHeap = 16;
constexpr uint32_t kHeapGuardSize = 20;

constexpr uint32_t kBlockRecordBytes = 40;
// Records a lookup of our own walks in one heap at most (a damaged chain may loop).
constexpr uint32_t kMemWalkLimit = 1u << 20;
constexpr uint32_t kBlockData = 0;
constexpr uint32_t kBlockName = 4;  // 12 bytes, zero-padded, not always terminated
constexpr uint32_t kBlockNameBytes = 12;
constexpr uint32_t kBlockSpan = 16;
constexpr uint32_t kBlockSize = 20;
constexpr uint32_t kBlockFlags = 24;
constexpr uint32_t kBlockSerial = 28;
constexpr uint32_t kBlockNext = 32;
constexpr uint32_t kBlockPrev = 36;

// Flag word of a record.
constexpr uint32_t kMemFlagPurgeLevel = 0x7;
constexpr uint32_t kMemFlagCached = 0x8;
constexpr uint32_t kMemFlagMovable = 0x10;
constexpr uint32_t kMemFlagTop = 0x20;
constexpr uint32_t kMemFlagAligned = 0x40;
constexpr uint32_t kMemFlagHeap = 0xF00;
constexpr uint32_t kMemFlagNotify = 0x2000;
constexpr uint32_t kMemFlagGuarded = 0x4000;
constexpr uint32_t kMemFlagSentinel = 0x8000;

constexpr uint32_t kMemGuardTag = 0x42454E44;      // stored most significant byte first: "BEND"
constexpr uint32_t kMemGuardTagWord = 0x444E4542;  // the same four bytes read as a little-endian dword
constexpr uint32_t kMemGuardBytes = 4;

// Manager state.
constexpr uint32_t kMemCurrentHeap = 0x4C61F0;   // address of the HeapEntry of the compaction routines
constexpr uint32_t kMemArenaEnd = 0x4C61F8;
constexpr uint32_t kMemArenaBase = 0x4C61FC;     // 0 until mem_init succeeds
constexpr uint32_t kMemSerial = 0x4C6204;        // allocation serial
constexpr uint32_t kMemAutoCompact = 0x4C6208;   // non-zero: pack around placements
constexpr uint32_t kMemNotifyHook = 0x4C620C;    // guest routine called with a record
constexpr uint32_t kMemPoolHead = 0x52BD18;      // first free record, 0 = pool empty
constexpr uint32_t kMemHeapMutexPtr = 0x52BD1C;  // address of the mutex handle variable, 0 before mem_init
constexpr uint32_t kMemLowWater = 0x52BD24;      // low-water mark of heap 0's largest gap
constexpr uint32_t kMemHeapMutex = 0x52FBBC;     // the heap mutex handle

// Names and messages (guest data).
constexpr uint32_t kMemHeapName = 0x4B447C;        // name of heap 0
constexpr uint32_t kMemHeadNameFormat = 0x4B1FF4;  // sprintf format for a head sentinel's name
constexpr uint32_t kMemTailNameFormat = 0x4B2000;  // sprintf format for a tail sentinel's name
constexpr uint32_t kMemGapName = 0x4B200C;         // name of a record covering a hole
constexpr uint32_t kMemDefaultName = 0x4B2104;     // name of blocks allocated without one
constexpr uint32_t kMemResizeTempName = 0x4B651C;  // name of the block a resize moves into

constexpr uint32_t kMemMsgArenaFailed = 0x4B4448;
constexpr uint32_t kMemMsgPoolEmpty = 0x4B2314;
constexpr uint32_t kMemMsgMergeNoRecord = 0x4B2010;
constexpr uint32_t kMemMsgNotInitialised = 0x4B2084;  // size
constexpr uint32_t kMemMsgBadSize = 0x4B20C0;         // size, largest gap of heap 0
constexpr uint32_t kMemMsgEmptyName = 0x4B2108;       // size
constexpr uint32_t kMemMsgNoHeap = 0x4B2230;          // flags
constexpr uint32_t kMemMsgBadHead = 0x4B2138;         // size, head flags without the heap number
constexpr uint32_t kMemMsgNoRoomBottom = 0x4B218C;    // base name, size, largest gap
constexpr uint32_t kMemMsgNoRoomTop = 0x4B21DC;       // base name, size, largest gap

constexpr uint32_t kMemMsgNoBlock = 0x4B2258;       // address
constexpr uint32_t kMemMsgFreeNull = 0x4B2280;
constexpr uint32_t kMemMsgFreeSentinel = 0x4B22A0;
constexpr uint32_t kMemMsgFreeGuard = 0x4B22D0;     // name field, data, size

constexpr uint32_t kMemMsgCacheNull = 0x4B5C38;
constexpr uint32_t kMemMsgCacheSentinel = 0x4B5C58;
constexpr uint32_t kMemMsgCacheGuard = 0x4B5C88;    // name field, data, size
constexpr uint32_t kMemMsgGuardDamaged = 0x4B5BF4;  // name field, data, size
constexpr uint32_t kMemMsgNotify = 0x4B2040;        // name field, data, size
constexpr uint32_t kMemMsgMarkNull = 0x4B233C;
constexpr uint32_t kMemMsgMarkSentinel = 0x4B235C;
constexpr uint32_t kMemMsgMarkGuard = 0x4B238C;     // name field, data, size

constexpr uint32_t kMemMsgResizeNull = 0x4B6448;
constexpr uint32_t kMemMsgResizeSentinel = 0x4B6468;
constexpr uint32_t kMemMsgResizeGuard = 0x4B6498;    // name field, data, size
constexpr uint32_t kMemMsgResizeBadSize = 0x4B64DC;  // new size, largest gap of heap 0
constexpr uint32_t kMemMsgResizeNoRoom = 0x4B6524;   // new span, reachable span

// Block reload hook and the check trailer.
constexpr uint32_t kBlockReloadHookSlot = 0x4F3E8C;     // guest routine called after a whole-file load
constexpr uint32_t kBlockTrailerTag = 0x4B6278;         // dword the trailer starts with
constexpr uint32_t kBlockTrailerLength = 0x4F47C4;      // dword: bytes removed from a valid block
constexpr uint32_t kBlockTrailerRequired = 0x4F47C8;    // dword: non-zero rejects blocks without one
constexpr uint32_t kBlockTrailerMsgMissing = 0x4B6280;  // file name, block size
constexpr uint32_t kBlockTrailerMsgBadCheck = 0x4B62C0; // file name, fatal flag, stored, computed
constexpr uint32_t kBlockTrailerBytes = 12;

void mem_init(GuestCpuState& c);
void mem_create_heap_mutex(GuestCpuState& c);
void mem_lock_heap(GuestCpuState& c);
void mem_unlock_heap(GuestCpuState& c);
void mem_init_record_pool(GuestCpuState& c);
void mem_take_record(GuestCpuState& c);
void mem_put_record(GuestCpuState& c);

void heap_create(GuestCpuState& c);
void heap_create_joined(GuestCpuState& c);
void heap_extend(GuestCpuState& c);
void heap_merge_at(GuestCpuState& c);
void heap_trim(GuestCpuState& c);
void heap_destroy(GuestCpuState& c);

void mem_alloc_core(GuestCpuState& c);
void mem_alloc_handle(GuestCpuState& c);
void mem_try_alloc_handle(GuestCpuState& c);
void mem_alloc(GuestCpuState& c);
void mem_try_alloc(GuestCpuState& c);
void mem_alloc_ex(GuestCpuState& c);
void mem_alloc_handle_ex(GuestCpuState& c);

void mem_free(GuestCpuState& c);
void mem_free_handle(GuestCpuState& c);
void mem_free_record(GuestCpuState& c);
void mem_free_after(GuestCpuState& c);
void mem_free_after_handle(GuestCpuState& c);
void mem_find_block(GuestCpuState& c);
void mem_block_size(GuestCpuState& c);
// The block record whose data starts at `address`, or 0 when no block does (no fatal report):
// for checks of our own that must not stop the game on an address inside a larger block.
uint32_t mem_block_record_of(uint32_t address);
// The block record whose data holds `address` (from its first byte up to its size; a block of
// size 0 holds only its own address), or 0. The walk of the heaps' chains is bounded, so damaged
// links cannot hold it or lead it outside guest memory; sentinels are not blocks. Callers that
// walk while other threads allocate hold the heap mutex.
uint32_t mem_block_record_containing(uint32_t address);
void mem_handle_data(GuestCpuState& c);
void mem_handle_size(GuestCpuState& c);
void mem_set_movable(GuestCpuState& c);
void mem_clear_movable(GuestCpuState& c);
void heap_pack_up(GuestCpuState& c);
void heap_pack_down(GuestCpuState& c);
void mem_compact_up(GuestCpuState& c);
void mem_compact_down(GuestCpuState& c);
void heap_largest_free(GuestCpuState& c);
void mem_largest_free(GuestCpuState& c);
void mem_largest_free_main(GuestCpuState& c);
void mem_note_largest_free(GuestCpuState& c);
void mem_fixed_total(GuestCpuState& c);
void heap_purge_one(GuestCpuState& c);
void mem_purge_one(GuestCpuState& c);
void mem_make_room(GuestCpuState& c);

void mem_base_name(GuestCpuState& c);
void mem_find_named(GuestCpuState& c);
void heap_find_name(GuestCpuState& c);
void mem_reclaim_named(GuestCpuState& c);
void mem_take_cached(GuestCpuState& c);
void mem_cache_record(GuestCpuState& c);
void mem_cache_handle(GuestCpuState& c);
void mem_cache_block(GuestCpuState& c);
void mem_write_guard(GuestCpuState& c);
void mem_check_guard(GuestCpuState& c);
void mem_check_all_guards(GuestCpuState& c);
void mem_notify_default(GuestCpuState& c);
void mem_mark_record(GuestCpuState& c);
void mem_mark_handle(GuestCpuState& c);
void mem_mark_block(GuestCpuState& c);

void mem_resize_handle(GuestCpuState& c);
void block_trailer_present(GuestCpuState& c);
void block_trailer_valid(GuestCpuState& c);
void block_trailer_hook(GuestCpuState& c);
void block_trailer_install(GuestCpuState& c);
