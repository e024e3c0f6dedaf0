/*
 * Tests how guest heaps are set up, grown, trimmed, merged, joined and torn down. Init sizes an
 * arena, puts a pool of records at its base and builds heap 0 behind them. A heap draws its two
 * sentinels from that pool, and a further record for each block, so several tests end by counting
 * the pool to see that no record was lost. Trim and merge shorten the chain, while extend and join
 * carry it across a hole in the address range.
 */
#include "tests/game/lib/sys/mem/mem_fixture.h"

namespace memtest {
namespace {

class MemInitTest : public MemTest {};

struct InitCase {
  uint32_t available, budget, reserve;
  uint32_t expected;
};

// The reserve comes off the available bytes, a smaller nonzero budget caps the result, and the
// size is cut to a multiple of 16: 0x100000 - 0x1001 = 0xFEFFF gives 0xFEFF0.
TEST_F(MemInitTest, ArenaSizeFollowsAvailableMemoryBudgetAndReserve) {
  const InitCase cases[] = {
      {0x100000, 0, 0, 0x100000},          // no budget: all that is available
      {0x10000F, 0, 0, 0x100000},          // rounded down to 16
      {0x100000, 0, 0x1001, 0xFEFF0},      // reserve taken off before rounding
      {0x100000, 0x80007, 0, 0x80000},     // a smaller budget, rounded down
      {0x100000, 0x100000, 0, 0x100000},   // budget equal to what is there
      {0x100000, 0x200000, 0, 0x100000},   // a larger budget changes nothing
  };
  for (const InitCase& k : cases) {
    SCOPED_TRACE(k.budget);
    // Each case starts from reset guest memory, so the heap name and the sentinel name formats
    // must be written again before init.
    guest_memory_reset();
    guest_string_write(kMemHeapName, "main");
    guest_string_write(kMemHeadNameFormat, "H:%s");
    guest_string_write(kMemTailNameFormat, "T:%s");
    memory_report_->eax = k.available;
    EXPECT_EQ(call_routine(kMemInit, {20, k.budget, k.reserve, 0, 0}), k.expected);
    const uint32_t base = guest_r32(kMemArenaBase);
    ASSERT_NE(base, 0u);
    EXPECT_EQ(guest_r32(kMemArenaEnd), base + k.expected);
    EXPECT_EQ(guest_r32(kMemHeapMutexPtr), kMemHeapMutex);
    EXPECT_EQ(guest_r32(kMemHeapMutex), kMutexHandle);
    // Heap 0 starts behind 20 records, ends at the arena end, and holds 19 free records in the pool.
    EXPECT_EQ(rec(head(), kBlockData), base + 20 * kBlockRecordBytes);
    EXPECT_EQ(rec(tail(), kBlockData), base + k.expected);
    EXPECT_EQ(guest_r32(entry(0) + kHeapGuardSize), 4u);
    EXPECT_EQ(guest_r32(entry(0) + kHeapAlignMask1), 15u);
    EXPECT_EQ(guest_r32(entry(0) + kHeapAlignMask2), 15u);
    // The head and tail sentinels of heap 0 come out of the 20 records, which leaves 18.
    EXPECT_EQ(pool_length(), 18u);
    EXPECT_EQ(lock_depth, 0);
    pool_base = base;
    pool_count = 20;
    EXPECT_TRUE(heap_ok());
  }
}

TEST_F(MemInitTest, ArenaFailureIsFatalAndLeavesTheMutexFree) {
  memory_report_->eax = 0x7FFFFFF0;  // larger than the run-time heap can give
  EXPECT_EQ(call_routine(kMemInit, {20, 0, 0, 0, 0}), 0u);
  ASSERT_EQ(fatal_count(), 1u);
  EXPECT_EQ(last_fatal(), kMemMsgArenaFailed);
  EXPECT_EQ(guest_r32(kMemArenaBase), 0u);
  EXPECT_EQ(lock_depth, 0);
  // Allocation before an arena exists fails at once.
  EXPECT_EQ(call_routine(kMemAllocHandle, {text("x"), 10, 0}), 0u);
  EXPECT_EQ(last_fatal(), kMemMsgNotInitialised);
  EXPECT_EQ(fatal_value(0), 10u);
}

class RecordPoolTest : public MemTest {};

TEST_F(RecordPoolTest, PoolLinksRecordsAndHandsThemOutInOrder) {
  EXPECT_EQ(call_routine(kMemInitRecordPool, {kPool, 3}), kPool + 80);
  EXPECT_EQ(rec(kPool, kBlockNext), kPool + 40);
  EXPECT_EQ(rec(kPool + 40, kBlockNext), kPool + 80);
  EXPECT_EQ(rec(kPool + 80, kBlockNext), 0u);
  EXPECT_EQ(call_routine(kMemTakeRecord), kPool);
  EXPECT_EQ(call_routine(kMemTakeRecord), kPool + 40);
  call_routine(kMemPutRecord, {kPool});
  // A returned record goes to the front of the list, so kPool comes out again before kPool + 80.
  EXPECT_EQ(call_routine(kMemTakeRecord), kPool);
  EXPECT_EQ(call_routine(kMemTakeRecord), kPool + 80);
  EXPECT_EQ(fatal_count(), 0u);
  EXPECT_EQ(call_routine(kMemTakeRecord), 0u);
  EXPECT_EQ(last_fatal(), kMemMsgPoolEmpty);
}

TEST_F(RecordPoolTest, CountOfOneOrLessMakesOneRecord) {
  for (uint32_t count : {0u, 1u}) {
    // The stale link planted here shows that init writes the 0 that ends the list even for a
    // single record.
    set_rec(kPool, kBlockNext, 0xDEAD);
    EXPECT_EQ(call_routine(kMemInitRecordPool, {kPool, count}), kPool);
    EXPECT_EQ(rec(kPool, kBlockNext), 0u);
    EXPECT_EQ(guest_r32(kMemPoolHead), kPool);
  }
}

TEST_F(RecordPoolTest, ExhaustedPoolEndsEvenATryAllocationInTheFatalReport) {
  // Gives the arena a nonzero base without running init, so that the allocation gets as far as the
  // empty pool instead of ending as not initialised.
  guest_w32(kMemArenaBase, kPool);
  // Two records are just enough for the heap's sentinels, so the first block finds none left.
  call_routine(kMemInitRecordPool, {kPool, 2});
  call_routine(kHeapCreate, {kMemHeapName, 0, kHeapStart, kHeapStart + 0x1000, 16, 16, 0, 1});
  EXPECT_EQ(call_routine(kMemTryAllocHandle, {text("a"), 10, 0}), 0u);
  EXPECT_EQ(last_fatal(), kMemMsgPoolEmpty);
  pool_base = kPool;
  pool_count = 2;
  EXPECT_TRUE(heap_ok());
}

class HeapSetupTest : public MemTest {};

TEST_F(HeapSetupTest, CreateBuildsEntryAndBothSentinels) {
  call_routine(kMemInitRecordPool, {kPool, 8});
  // The heap number sits in the bits from 8 up, so 0x300 selects entry 3. Alignments 8 and 64 are
  // stored as masks, one less each. With a final argument of 0 the guard size is 0.
  const uint32_t e = call_routine(kHeapCreate, {kMemHeapName, 0x300, 0x2200000, 0x2300000, 8, 64, 0x500, 0});
  EXPECT_EQ(e, entry(3));
  EXPECT_EQ(guest_r32(e + kHeapAlignMask1), 7u);
  EXPECT_EQ(guest_r32(e + kHeapAlignMask2), 63u);
  EXPECT_EQ(guest_r32(e + kHeapNextHeap), 0x500u);
  EXPECT_EQ(guest_r32(e + kHeapGuardSize), 0u);
  const uint32_t h = head(3), t = tail(3);
  EXPECT_EQ(h, kPool);
  EXPECT_EQ(t, kPool + 40);
  EXPECT_EQ(name_of(h), "H:main");
  EXPECT_EQ(name_of(t), "T:main");
  EXPECT_EQ(rec(h, kBlockData), 0x2200000u);
  EXPECT_EQ(rec(t, kBlockData), 0x2300000u);
  EXPECT_EQ(rec(h, kBlockFlags), 0x8300u);
  EXPECT_EQ(rec(t, kBlockFlags), 0x8320u);
  EXPECT_EQ(rec(h, kBlockNext), t);
  EXPECT_EQ(rec(t, kBlockPrev), h);
  EXPECT_EQ(rec(h, kBlockPrev), 0u);
  EXPECT_EQ(rec(t, kBlockNext), 0u);
  pool_base = kPool;
  pool_count = 8;
  EXPECT_TRUE(heap_ok());
}

TEST_F(HeapSetupTest, TrimEmptiesAnEmptyHeapThenAnswersMinusOne) {
  make_heap(0x1000);
  EXPECT_EQ(call_routine(kHeapTrim, {0}), 0x1000u);
  EXPECT_EQ(head(), 0u);
  EXPECT_EQ(tail(), 0u);
  // With no chain left the answer is -1, since 0 is a valid answer from a heap with no free bytes
  // below its tail.
  EXPECT_EQ(call_routine(kHeapTrim, {0}), 0xFFFFFFFFu);
  EXPECT_EQ(pool_length(), kPoolCount);
}

// Trim hands the tail sentinel back to the pool and turns the last block into the tail. Size 100
// plus 4 tag bytes rounds up to 112, and the rest of the heap is free.
TEST_F(HeapSetupTest, TrimRemovesTailAndAnswersTheFreeBytesBelowIt) {
  make_heap(0x1000);
  alloc_handle("a", 100);  // span 112 at the bottom
  EXPECT_EQ(call_routine(kHeapTrim, {0}), 0x1000u - 112);
  // The block is the tail now, with span and size 0.
  EXPECT_EQ(name_of(tail()), "a");
  EXPECT_EQ(rec(tail(), kBlockSpan), 0u);
  // Only the head and a remain, with nothing between them, so the answer is 0 and both records go
  // back.
  EXPECT_EQ(call_routine(kHeapTrim, {0}), 0u);
  EXPECT_EQ(head(), 0u);
  call_routine(kHeapDestroy, {0});
  EXPECT_EQ(pool_length(), kPoolCount);
}

TEST_F(HeapSetupTest, DestroyReturnsEveryRecord) {
  make_heap(0x1000);
  alloc_handle("a", 10);
  alloc_handle("b", 10, kMemFlagTop);
  alloc_handle("c", 30);
  call_routine(kHeapDestroy, {0});
  EXPECT_EQ(head(), 0u);
  EXPECT_EQ(tail(), 0u);
  EXPECT_EQ(pool_length(), kPoolCount);
}

// The heap ended at offset 0x1000 and the new range starts at 0x3000, so the old tail becomes a
// record spanning the 0x2000 bytes between, and a new record closes the heap.
TEST_F(HeapSetupTest, ExtendCoversTheHoleWithTheOldTail) {
  make_heap(0x1000);
  const uint32_t old_tail = tail();
  call_routine(kHeapExtend, {kMemHeapName, 0, kHeapStart + 0x3000, kHeapStart + 0x4000});
  EXPECT_NE(tail(), old_tail);
  EXPECT_EQ(rec(old_tail, kBlockSpan), 0x2000u);
  EXPECT_EQ(rec(old_tail, kBlockSize), 0x2000u);
  EXPECT_EQ(name_of(old_tail), "gap");
  EXPECT_EQ(rec(tail(), kBlockData), kHeapStart + 0x4000);
  EXPECT_EQ(name_of(tail()), "T:main");
  EXPECT_TRUE(heap_ok());
  // Blocks go on both sides of the hole and never into it.
  const uint32_t big = alloc_handle("big", 0xF00);
  const uint32_t next = alloc_handle("next", 0x200);
  EXPECT_EQ(rec(big, kBlockData), kHeapStart);
  EXPECT_EQ(rec(next, kBlockData), kHeapStart + 0x3000);
  EXPECT_TRUE(heap_ok());
  // The hole is no block: freeing at its address is an error.
  call_routine(kMemFree, {kHeapStart + 0x1000});
  EXPECT_EQ(last_fatal(), kMemMsgNoBlock);
  EXPECT_TRUE(heap_ok());
}

// The address must be the end of a record, which then swallows the free bytes and the next record:
// 32 + 0xFC0 + 32 = 0x1000. The record of b returns to the pool, so only a and the two sentinels
// are still out.
TEST_F(HeapSetupTest, MergeAtAbsorbsTheFollowingRecord) {
  make_heap(0x1000);
  const uint32_t a = alloc_handle("a", 20);  // span 32
  const uint32_t b = alloc_handle("b", 20, kMemFlagTop);
  (void)b;
  // a ends at start + 32; b lies at the top: 0x1000 - 32 - 32 free between them.
  EXPECT_EQ(call_routine(kHeapMergeAt, {0, kHeapStart + 32}), 0x1000u - 64);
  EXPECT_EQ(rec(a, kBlockSpan), 0x1000u);
  EXPECT_EQ(rec(a, kBlockNext), tail());
  EXPECT_EQ(rec(tail(), kBlockPrev), a);
  EXPECT_EQ(pool_length(), kPoolCount - 3);
  // Merging at the end of a, whose next is the tail, makes a the tail.
  EXPECT_EQ(call_routine(kHeapMergeAt, {0, kHeapStart + 0x1000}), 0u);
  EXPECT_EQ(tail(), a);
  EXPECT_EQ(rec(a, kBlockNext), 0u);
}

TEST_F(HeapSetupTest, MergeAtWithoutARecordEndingThereIsFatal) {
  make_heap(0x1000);
  alloc_handle("a", 20);
  EXPECT_EQ(call_routine(kHeapMergeAt, {0, kHeapStart + 31}), 0u);
  EXPECT_EQ(last_fatal(), kMemMsgMergeNoRecord);
  EXPECT_TRUE(heap_ok());
}

TEST_F(HeapSetupTest, MergeOfAnEmptyHeapEmptiesTheEntry) {
  make_heap(0x1000);
  // Head and tail are the only records, so merging at the heap's start removes both and answers
  // the whole free range.
  EXPECT_EQ(call_routine(kHeapMergeAt, {0, kHeapStart}), 0x1000u);
  EXPECT_EQ(head(), 0u);
  EXPECT_EQ(tail(), 0u);
  EXPECT_EQ(pool_length(), kPoolCount);
}

TEST_F(HeapSetupTest, JoinedHeapExtendsAnotherHeapAcrossTheHole) {
  make_heap(0x1000);
  const uint32_t old_tail = tail(0);
  // The second argument is the heap to join and the third the new one. The old tail of heap 0
  // stays as the record over the 0x1000-byte hole and links to the head of heap 1, so both heaps
  // share one tail.
  const uint32_t e = call_routine(kHeapCreateJoined,
                                  {kMemHeapName, 0, 0x100, kHeapStart + 0x2000, kHeapStart + 0x3000, 16, 16, 0, 1});
  EXPECT_EQ(e, entry(1));
  EXPECT_EQ(rec(old_tail, kBlockNext), head(1));
  EXPECT_EQ(rec(head(1), kBlockPrev), old_tail);
  EXPECT_EQ(rec(old_tail, kBlockSpan), 0x1000u);
  EXPECT_EQ(tail(0), tail(1));
}

TEST_F(HeapSetupTest, JoiningAnEmptyHeapHandsItTheNewChain) {
  make_heap(0x1000);
  // Start equals end, so heap 2 has no room worth keeping: its entry takes over the head and tail
  // of heap 3 instead of being extended.
  call_routine(kHeapCreate, {kMemHeapName, 0x200, kHeapStart + 0x5000, kHeapStart + 0x5000, 16, 16, 0, 0});
  call_routine(kHeapCreateJoined, {kMemHeapName, 0x200, 0x300, kHeapStart + 0x6000, kHeapStart + 0x7000, 16, 16, 0, 0});
  EXPECT_EQ(head(2), head(3));
  EXPECT_EQ(tail(2), tail(3));
  // The empty heap's own two sentinels went back: pool = 64 - 2 (heap 0) - 2 (heap 3).
  EXPECT_EQ(pool_length(), kPoolCount - 4);
}

}  // namespace
}  // namespace memtest
