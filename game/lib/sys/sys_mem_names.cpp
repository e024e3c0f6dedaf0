// Block names, the block cache, guard tags, the notify hook and the notify mark.
#include "game/lib/crt/crt_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_mem_record.h"

// Finds blocks by name and manages the flags on their records: cached, guarded and marked for
// notification. A cached block stays in its heap's chain and can be claimed again by name.
// Routines that take a block address look up its record under the heap mutex and then call the
// routine that runs the release checks and changes the flags. Since mem_cache_block holds the
// mutex while mem_cache_record takes it too, the mutex must let its holder lock it again.
void mem_base_name(GuestCpuState& c) {
  const uint32_t name = arg<0>(c);
  uint32_t base = name;
  for (uint32_t p = name; name != 0; ++p) {
    const uint8_t ch = guest_r8(p);
    if (ch == 0) break;
    // The last separator wins, so "data/logo.bin" gives "logo.bin", and a name that ends in a
    // separator gives an empty string.
    if (ch == '/' || ch == ':' || ch == '\\') base = p + 1;
    guest_loop_tick();
  }
  ret_eax(c, base);
}

namespace {

// Walks from the head and answers the first match, or 0. Only the first kBlockNameBytes characters
// are compared, so longer names that agree up to there count as the same.
void mem_find_by_name(GuestCpuState& c, uint32_t self, bool cached_only) {
  KeepRegisters keep(c);
  const uint32_t name = arg<0>(c);
  const uint32_t flags = arg<1>(c);
  const uint32_t base = call_args(c, kMemBaseName, self, {name});
  const uint32_t entry = mem_heap_entry(flags);
  const uint32_t head = guest_r32(entry + kHeapHead);
  const uint32_t tail = guest_r32(entry + kHeapTail);
  if (head == tail) {
    ret_eax(c, 0);
    return;
  }
  for (uint32_t r = head; r != tail && r != 0; r = mem_rec(r, kBlockNext)) {
    if (crt_strncmp(r + kBlockName, base, kBlockNameBytes) == 0 &&
        (!cached_only || (mem_rec(r, kBlockFlags) & kMemFlagCached) != 0)) {
      ret_eax(c, r);
      return;
    }
    guest_loop_tick();
  }
  ret_eax(c, 0);
}

// A record without the guard flag counts as intact. Otherwise the word straight after the block's
// size in bytes is tested, so the size must not change without a new guard being written.
bool mem_guard_intact(uint32_t record) {
  if ((mem_rec(record, kBlockFlags) & kMemFlagGuarded) == 0) return true;
  return guest_r32(mem_rec(record, kBlockData) + mem_rec(record, kBlockSize)) == kMemGuardTagWord;
}

}  // namespace

void mem_find_named(GuestCpuState& c) { mem_find_by_name(c, kMemFindNamed, true); }
void heap_find_name(GuestCpuState& c) { mem_find_by_name(c, kHeapFindName, false); }

void mem_reclaim_named(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t name = arg<0>(c);
  constexpr uint32_t kRet = kMemReclaimNamed;
  const uint32_t lock = mem_lock(c, kRet);
  const uint32_t r = call_args(c, kMemFindNamed, kRet, {name, 0});
  uint32_t result = r;
  if (r != 0) {
    // The cached flag goes before the allocation below, so that the block no longer counts as
    // cached while it is being copied.
    const uint32_t flags = mem_rec(r, kBlockFlags) & ~kMemFlagCached;
    mem_rec_set(r, kBlockFlags, flags);
    if ((flags & kMemFlagMovable) == 0) {
      const uint32_t size = mem_rec(r, kBlockSize);
      // A block that is not movable is copied to a new one and the old one freed. If the
      // allocation fails, the old block is kept and returned, already out of the cache.
      const uint32_t n = call_args(c, kMemAllocCore, kRet, {name, size, flags, 0});
      if (n != 0) {
        call_args(c, kMemMove, kRet, {mem_rec(r, kBlockData), mem_rec(n, kBlockData), size});
        call_args(c, kMemFreeHandle, kRet, {r});
        result = n;
      }
    }
  }
  mem_unlock(c, lock, kRet);
  ret_eax(c, result);
}

void mem_take_cached(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t r = call_args(c, kMemReclaimNamed, kMemTakeCached, {arg<0>(c)});
  ret_eax(c, r != 0 ? mem_rec(r, kBlockData) : 0);
}

void mem_cache_record(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  const uint32_t level = arg<1>(c);
  constexpr uint32_t kRet = kMemCacheRecord;
  if (mem_release_checks(c, record, kMemMsgCacheNull, kMemMsgCacheSentinel, kMemMsgCacheGuard, kRet)) {
    const uint32_t lock = mem_lock(c, kRet);
    // The level replaces the low four flag bits and is not masked, so it must be 0 to 15; a larger
    // value would spill into other flags.
    mem_rec_set(record, kBlockFlags, (mem_rec(record, kBlockFlags) & ~0xFu) | kMemFlagCached | level);
    mem_unlock(c, lock, kRet);
  }
  ret(c);
}

void mem_cache_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kMemCacheRecord, kMemCacheHandle, {arg<0>(c), 1});
  ret(c);
}

void mem_cache_block(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t address = arg<0>(c);
  const uint32_t level = arg<1>(c);
  const uint32_t lock = mem_lock(c, kMemCacheBlock);
  const uint32_t record = call_args(c, kMemFindBlock, kMemCacheBlock, {address});
  if (record != 0) call_args(c, kMemCacheRecord, kMemCacheBlock, {record, level});
  mem_unlock(c, lock, kMemCacheBlock);
  ret(c);
}

void mem_write_guard(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  mem_rec_set(record, kBlockFlags, mem_rec(record, kBlockFlags) | kMemFlagGuarded);
  // The tag lies beyond the counted size, so the span must have room for it; mem_resize_handle
  // adds the guard size for this reason.
  call_args(c, kMemPutBe, kMemWriteGuard,
            {mem_rec(record, kBlockData) + mem_rec(record, kBlockSize), kMemGuardTag, kMemGuardBytes});
  ret(c);
}

void mem_check_guard(GuestCpuState& c) { ret_eax(c, mem_guard_intact(arg<0>(c)) ? 1 : 0); }

void mem_check_all_guards(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t fatal = arg<0>(c);
  for (uint32_t n = 0; n < kHeapCapacity; ++n) {
    const uint32_t entry = kHeapTable + kHeapEntryBytes * n;
    const uint32_t tail = guest_r32(entry + kHeapTail);
    if (tail == 0) continue;
    for (uint32_t r = mem_rec(guest_r32(entry + kHeapHead), kBlockNext); r != 0; r = mem_rec(r, kBlockNext)) {
      if (!mem_guard_intact(r)) {
        if (fatal) {
          mem_fatal(c, kMemCheckAllGuards,
                    {kMemMsgGuardDamaged, r + kBlockName, mem_rec(r, kBlockData), mem_rec(r, kBlockSize)});
        }
        ret_eax(c, 0);
        return;
      }
      // The chain can run on past this entry's tail: when a second heap is joined to the same
      // heap, the first one's tail is linked to the second one's head.
      if (r == tail) break;
      guest_loop_tick();
    }
  }
  ret_eax(c, 1);
}

void mem_notify_default(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  // The hook is replaced before the report, so this routine reports one marked block and is not
  // entered again unless it is put back in the slot.
  guest_w32(kMemNotifyHook, kSysReturnZero);
  mem_fatal(c, kMemNotifyDefault,
            {kMemMsgNotify, record + kBlockName, mem_rec(record, kBlockData), mem_rec(record, kBlockSize)});
  ret(c);
}

void mem_mark_record(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  const uint32_t value = arg<1>(c);
  // The checks see the old mark, so even clearing the mark of a marked record calls the notify
  // hook once.
  if (mem_release_checks(c, record, kMemMsgMarkNull, kMemMsgMarkSentinel, kMemMsgMarkGuard, kMemMarkRecord)) {
    // The mark is the notify flag: set for a non-zero value, cleared for 0; other bits stay.
    const uint32_t flags = mem_rec(record, kBlockFlags) & ~kMemFlagNotify;
    mem_rec_set(record, kBlockFlags, value != 0 ? flags | kMemFlagNotify : flags);
  }
  ret(c);
}

void mem_mark_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t lock = mem_lock(c, kMemMarkHandle);
  call_args(c, kMemMarkRecord, kMemMarkHandle, {arg<0>(c), arg<1>(c)});
  mem_unlock(c, lock, kMemMarkHandle);
  ret(c);
}

void mem_mark_block(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t address = arg<0>(c);
  const uint32_t value = arg<1>(c);
  const uint32_t lock = mem_lock(c, kMemMarkBlock);
  const uint32_t record = call_args(c, kMemFindBlock, kMemMarkBlock, {address});
  if (record != 0) call_args(c, kMemMarkRecord, kMemMarkBlock, {record, value});
  mem_unlock(c, lock, kMemMarkBlock);
  ret(c);
}
