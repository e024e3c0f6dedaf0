// The page pool: one fixed array of words, covered by blocks {n, use count, n table words}, from
// which every row and column offset table is carved first-fit and shared between equal tables.
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_fatal.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Hands out offset tables, which are evenly stepped runs of words, from one allocation. Blocks lie
// end to end from kPoolAddress to kPoolEnd and hold no links, so a walk steps on by the word
// count. bmp_pool_init must run first; bmp_pool_take_table then shares or builds a table, and
// bmp_pool_release_table drops a user and joins free neighbours. Callers hold the address of the
// table words, 8 bytes past the block's start.
constexpr uint32_t kBlockWords = 0;
constexpr uint32_t kBlockUses = 4;
constexpr uint32_t kBlockTable = 8;

uint32_t block_words(uint32_t block) { return guest_r32(block + kBlockWords); }
uint32_t next_block(uint32_t block) { return block + kBlockTable + 4 * block_words(block); }

}  // namespace

// An existing pool is kept but becomes a single free block again, so tables taken before a second
// call are no longer valid.
void bmp_pool_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t size = static_cast<int32_t>(guest_r32(kPoolSize));
  if (size < kPoolMinimumSize) gfx_fatal(c, kBmpPoolInit, "page pool smaller than 204 words:", {static_cast<uint32_t>(size)});
  uint32_t pool = guest_r32(kPoolAddress);
  if (pool == 0) {
    GuestFrame frame(c, 16);
    guest_write(frame.at(0), "PagePool", 9);
    pool = call_args(c, kMemAlloc, kBmpPoolInit, {frame.at(0), static_cast<uint32_t>(size) * 4, 0});
    guest_w32(kPoolAddress, pool);
  }
  guest_w32(pool + kBlockWords, static_cast<uint32_t>(size - 2));
  guest_w32(pool + kBlockUses, 0);
  guest_w32(kPoolEnd, pool + static_cast<uint32_t>(size) * 4);
  c.eax = pool;
  ret(c);
}

void bmp_pool_free(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t pool = guest_r32(kPoolAddress);
  if (pool != 0) call_args(c, kMemFree, kBmpPoolFree, {pool});
  guest_w32(kPoolAddress, 0);
  ret(c);
}

void bmp_pool_take_table(GuestCpuState& c) {
  const uint32_t start = c.eax, step = c.edx;
  const int32_t count = static_cast<int32_t>(c.ebx);
  const uint32_t pool = guest_r32(kPoolAddress), end = guest_r32(kPoolEnd);
  c.eax = 0;
  if (pool == 0 || end <= pool) {
    ret(c);
    return;
  }
  uint32_t free_block = 0;
  // The scan goes on past the first free block that fits, because a matching table further along
  // is preferred to building a new one.
  for (uint32_t block = pool; block < end; block = next_block(block)) {
    guest_loop_tick();
    const int32_t n = static_cast<int32_t>(block_words(block));
    if (n < count) continue;
    const uint32_t uses = guest_r32(block + kBlockUses);
    if (uses == 0) {
      if (free_block == 0) free_block = block;
    } else if (guest_r32(block + kBlockTable) == start && guest_r32(block + kBlockTable + 4) == start + step) {
      // The first two words fix start and step, and a block is filled to its full length, so a
      // longer block also serves a shorter request.
      guest_w32(block + kBlockUses, uses + 1);
      c.eax = block + kBlockTable;
      ret(c);
      return;
    }
  }
  if (free_block == 0) {
    ret(c);
    return;
  }
  const int32_t n = static_cast<int32_t>(block_words(free_block));
  // With n 998 and count 480, the block shrinks to 480 and a free one of 516 follows, two words
  // going to its header. A leftover below 8 words stays in the block.
  if (n >= count + 8) {
    guest_w32(free_block + kBlockWords, static_cast<uint32_t>(count));
    const uint32_t rest = next_block(free_block);
    guest_w32(rest + kBlockWords, static_cast<uint32_t>(n - count - 2));
    guest_w32(rest + kBlockUses, 0);
  }
  guest_w32(free_block + kBlockUses, 1);
  const uint32_t words = block_words(free_block);
  for (uint32_t k = 0; k < words; ++k) guest_w32(free_block + kBlockTable + 4 * k, start + k * step);
  c.eax = free_block + kBlockTable;
  ret(c);
}

void bmp_pool_release_table(GuestCpuState& c) {
  const uint32_t block = c.eax - kBlockTable;
  const uint32_t uses = guest_r32(block + kBlockUses) - 1;
  guest_w32(block + kBlockUses, uses);
  if (uses != 0) {
    ret(c);
    return;
  }
  const uint32_t pool = guest_r32(kPoolAddress), end = guest_r32(kPoolEnd);
  // Without back links, the block in front is found by walking from the start, which also checks
  // the address.
  uint32_t previous = 0, at = pool;
  while (at < block && at < end) {
    previous = at;
    at = next_block(at);
    guest_loop_tick();
  }
  if (at != block || block < pool) {
    const uint32_t ebx = c.ebx, ecx = c.ecx, edx = c.edx, esi = c.esi, edi = c.edi, ebp = c.ebp;
    gfx_fatal(c, kBmpPoolReleaseTable, "offset table given back is no block of the page pool");
    c.ebx = ebx, c.ecx = ecx, c.edx = edx, c.esi = esi, c.edi = edi, c.ebp = ebp;
    ret(c);
    return;
  }
  const uint32_t next = next_block(block);
  // The next block is joined first, so the one in front then absorbs both: 480 + 516 + 2 gives 998
  // again. Free blocks thus never lie side by side, and one look each way is enough.
  if (next < end && guest_r32(next + kBlockUses) == 0) {
    guest_w32(block + kBlockWords, block_words(block) + block_words(next) + 2);
  }
  if (previous != 0 && guest_r32(previous + kBlockUses) == 0) {
    guest_w32(previous + kBlockWords, block_words(previous) + block_words(block) + 2);
  }
  ret(c);
}
