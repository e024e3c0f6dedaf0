// Block resize and the check-trailer hook of the whole-file loader.
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_mem_record.h"

// Resizes a block through its record, and checks and cuts off the trailer of a loaded file. A
// resize first tries to fit the block where it is, packing neighbours to make room, and otherwise
// allocates a new place and copies. The record stays the same, but the data address can change, so
// callers must read it again. The trailer hook looks for the tag, compares the stored check value
// with a computed one, and uses the resize to shorten a good block; a block with a wrong value is
// freed.
void mem_resize_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  const uint32_t new_size = arg<1>(c);
  const uint32_t fatal = arg<2>(c);
  constexpr uint32_t kRet = kMemResizeHandle;
  constexpr uint32_t kLargest = 0xFFFFFFFFu;
  if (!mem_release_checks(c, record, kMemMsgResizeNull, kMemMsgResizeSentinel, kMemMsgResizeGuard, kRet)) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t lock = mem_lock(c, kRet);
  const uint32_t flags = mem_rec(record, kBlockFlags);
  const uint32_t entry = mem_heap_entry(flags);
  const uint32_t mask1 = guest_r32(entry + kHeapAlignMask1);
  const uint32_t guard = guest_r32(entry + kHeapGuardSize);
  // This is the largest span the block can have before it meets the next record, its present span
  // included. With a mask of 15, data at 0x1000 and the next record at 0x1238 give 0x230.
  auto reachable = [&]() {
    return (mem_rec(mem_rec(record, kBlockNext), kBlockData) - mem_rec(record, kBlockData)) & ~mask1;
  };
  uint32_t avail = reachable();

  if (static_cast<int32_t>(new_size) < 0 && new_size != kLargest) {
    mem_unlock(c, lock, kRet);
    if (fatal) {
      const uint32_t largest = call_args(c, kMemLargestFreeMain, kRet, {});
      mem_fatal(c, kRet, {kMemMsgResizeBadSize, new_size, largest});
    }
    ret_eax(c, 0);
    return;
  }

  // The size is stored before the guard is written, because mem_write_guard uses it to place the
  // tag.
  auto finish = [&](uint32_t span) {
    mem_rec_set(record, kBlockSpan, span);
    mem_rec_set(record, kBlockSize, new_size);
    if (guard != 0) call_args(c, kMemWriteGuard, kRet, {record});
    mem_unlock(c, lock, kRet);
    ret_eax(c, new_size);
  };

  // With a size of 100, a mask of 15 and a guard of 4, this gives 112. A size near 0x7FFFFFFF can
  // turn negative here, which the sign test in fits then refuses.
  const uint32_t wanted = new_size == kLargest ? kLargest : (new_size + mask1 + guard) & ~mask1;
  auto fits = [&]() { return static_cast<int32_t>(wanted) >= 0 && !mem_signed_lt(avail, wanted); };
  bool no_room = false;
  bool move = false;
  while (!fits()) {
    const uint32_t next = mem_rec(record, kBlockNext);
    // A movable or cached neighbour is packed up out of the way first. If the neighbour is fixed,
    // the block itself must be movable to go on: the records below are packed down, and when that
    // gives nothing the block is moved elsewhere.
    if ((mem_rec(next, kBlockFlags) & (kMemFlagMovable | kMemFlagCached)) != 0) {
      const uint32_t tail = guest_r32(entry + kHeapTail);
      if (call_args(c, kHeapPackUp, kRet, {tail, record}) == 0) {
        no_room = true;
        break;
      }
    } else if ((mem_rec(record, kBlockFlags) & kMemFlagMovable) == 0) {
      no_room = true;
      break;
    } else {
      const uint32_t head = guest_r32(entry + kHeapHead);
      if (call_args(c, kHeapPackDown, kRet, {head, next}) == 0) {
        move = true;
        break;
      }
    }
    avail = reachable();
    guest_loop_tick();
  }
  if (!no_room && !move) {
    finish(wanted);
    return;
  }

  if (move) {
    // The block cannot be purged while the allocation runs: it is ours, being resized.
    const uint32_t own_flags = mem_rec(record, kBlockFlags);
    mem_rec_set(record, kBlockFlags, own_flags & ~kMemFlagCached);
    const uint32_t n = call_args(c, kMemAllocCore, kRet, {kMemResizeTempName, wanted, own_flags & kMemFlagHeap, 0});
    mem_rec_set(record, kBlockFlags, own_flags);
    if (n != 0) {
      call_args(c, kMemMove, kRet, {mem_rec(record, kBlockData), mem_rec(n, kBlockData), mem_rec(record, kBlockSpan)});
      const uint32_t prev = mem_rec(record, kBlockPrev);
      const uint32_t next = mem_rec(record, kBlockNext);
      mem_rec_set(prev, kBlockNext, next);
      mem_rec_set(next, kBlockPrev, prev);
      // These links are read only after the record has been unlinked. If the new block was its
      // direct neighbour, they would otherwise still point to the record itself.
      const uint32_t n_prev = mem_rec(n, kBlockPrev);
      const uint32_t n_next = mem_rec(n, kBlockNext);
      mem_rec_set(record, kBlockData, mem_rec(n, kBlockData));
      mem_rec_set(record, kBlockPrev, n_prev);
      mem_rec_set(record, kBlockNext, n_next);
      mem_rec_set(n_prev, kBlockNext, record);
      mem_rec_set(n_next, kBlockPrev, record);
      // The record now stands in the new block's place with its own name and flags, so only the
      // temporary record is given back.
      call_args(c, kMemPutRecord, kRet, {n});
      finish(wanted);
      return;
    }
  }

  mem_unlock(c, lock, kRet);
  // The request for the largest size never fits, so it ends here and answers the room found after
  // packing.
  if (new_size == kLargest) {
    ret_eax(c, avail);
    return;
  }
  if (fatal) mem_fatal(c, kRet, {kMemMsgResizeNoRoom, wanted, avail});
  ret_eax(c, 0);
}

void block_trailer_present(GuestCpuState& c) {
  const uint32_t record = arg<0>(c);
  const uint32_t size = mem_rec(record, kBlockSize);
  // A block shorter than a trailer is turned away first, or the tag would be read from before its
  // data.
  if (static_cast<int32_t>(size) < static_cast<int32_t>(kBlockTrailerBytes)) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t tag = guest_r32(mem_rec(record, kBlockData) + size - kBlockTrailerBytes);
  ret_eax(c, tag == guest_r32(kBlockTrailerTag) ? 1 : 0);
}

namespace {

uint32_t block_trailer_crc(GuestCpuState& c, uint32_t record, uint32_t return_address) {
  return call_args(c, kCrc16, return_address,
                   {mem_rec(record, kBlockData), mem_rec(record, kBlockSize) - kBlockTrailerBytes});
}

// The stored check value is the last four bytes of the block, while the computed one covers all
// the data before the trailer.
uint32_t block_trailer_stored(uint32_t record) {
  return guest_r32(mem_rec(record, kBlockData) + mem_rec(record, kBlockSize) - 4);
}

}  // namespace

void block_trailer_valid(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  uint32_t valid = 0;
  if (call_args(c, kBlockTrailerPresent, kBlockTrailerValid, {record}) != 0) {
    valid = block_trailer_stored(record) == block_trailer_crc(c, record, kBlockTrailerValid) ? 1 : 0;
  }
  ret_eax(c, valid);
}

void block_trailer_hook(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  const uint32_t file_name = arg<1>(c);
  const uint32_t fatal = arg<3>(c);
  constexpr uint32_t kRet = kBlockTrailerHook;
  if (record == 0) {
    ret_eax(c, 0);
    return;
  }
  if (call_args(c, kBlockTrailerPresent, kRet, {record}) == 0) {
    // A file without a trailer is passed on unchanged unless trailers are required; then it is
    // freed and the result is 0.
    if (guest_r32(kBlockTrailerRequired) == 0) {
      ret_eax(c, record);
      return;
    }
    if (fatal) mem_fatal(c, kRet, {kBlockTrailerMsgMissing, file_name, mem_rec(record, kBlockSize)});
    call_args(c, kMemFreeHandle, kRet, {record});
    ret_eax(c, 0);
    return;
  }
  if (call_args(c, kBlockTrailerValid, kRet, {record}) != 0) {
    // The new size leaves only the file's own data. The length to cut is read from guest memory,
    // whereas the checks use the constant kBlockTrailerBytes.
    call_args(c, kMemResizeHandle, kRet,
              {record, mem_rec(record, kBlockSize) - guest_r32(kBlockTrailerLength), fatal});
    ret_eax(c, record);
    return;
  }
  if (fatal) {
    const uint32_t stored = block_trailer_stored(record);
    const uint32_t computed = block_trailer_crc(c, record, kRet);
    mem_fatal(c, kRet, {kBlockTrailerMsgBadCheck, file_name, fatal, stored, computed});
  }
  call_args(c, kMemFreeHandle, kRet, {record});
  ret_eax(c, 0);
}

void block_trailer_install(GuestCpuState& c) {
  guest_w32(kBlockReloadHookSlot, kBlockTrailerHook);
  ret(c);
}
