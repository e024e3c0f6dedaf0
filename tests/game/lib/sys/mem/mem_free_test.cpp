/*
 * Exercises freeing, packing, measuring and purging of blocks in a small guest heap, by calling
 * the guest routines and reading back the records, links and bytes they leave. MemFreeTest makes
 * the heap and selects it as current; its tests get their blocks from the real allocator.
 * MemPackTest uses the same heap but links records by hand through lay_out(), so that gaps, flags
 * and serials are exact. Hooks in the fixture record notifications, moves and locks.
 */
#include "tests/game/lib/sys/mem/mem_fixture.h"

namespace memtest {
namespace {

class MemFreeTest : public MemTest {
 protected:
  void SetUp() override {
    MemTest::SetUp();
    make_heap(0x1000);
    guest_w32(kMemCurrentHeap, entry(0));
  }
};

TEST_F(MemFreeTest, FreeByAddressAndByRecordGiveTheRecordBack) {
  const uint32_t a = alloc_handle("a", 10);
  const uint32_t b = alloc_handle("b", 10);
  const uint32_t pool = pool_length();
  // Block a is the first in the heap, so its data starts at kHeapStart and the mark can still be
  // read there once the record is gone.
  guest_w32(rec(a, kBlockData), 0x5A5A5A5A);
  call_routine(kMemFree, {rec(a, kBlockData)});
  EXPECT_EQ(guest_r32(kMemPoolHead), a);
  EXPECT_EQ(guest_r32(kHeapStart), 0x5A5A5A5Au);  // the bytes stay
  call_routine(kMemFreeHandle, {b});
  // The count was taken after both allocations, so two frees add two records, and the chain is
  // down to its head and tail sentinels.
  EXPECT_EQ(pool_length(), pool + 2);
  EXPECT_EQ(chain().size(), 2u);
  EXPECT_EQ(fatal_count(), 0u);
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemFreeTest, NotifyHookSeesTheRecordBeforeItGoesBack) {
  const uint32_t a = alloc_handle("a", 10, kMemFlagNotify);
  bool was_in_heap = false;
  // The hook looks at the chain while the free is still running, so one block there proves that
  // the record is unlinked only afterwards. It captures locals by reference and must not be called
  // once the test body has ended.
  notify_->body = [&](GuestCpuState& c) {
    EXPECT_EQ(arg<0>(c), a);
    was_in_heap = blocks().size() == 1;
  };
  call_routine(kMemFree, {rec(a, kBlockData)});
  ASSERT_EQ(notify_->calls.size(), 1u);
  EXPECT_TRUE(was_in_heap);
  EXPECT_TRUE(heap_ok());
}

struct FreeErrorCase {
  const char* what;
  uint32_t message;
};

TEST_F(MemFreeTest, FreeErrorsAreReportedAndTheHeapStaysWhole) {
  const uint32_t a = alloc_handle("a", 5);
  // Inside a block, the heap's start and end, an address nowhere: no block there.
  for (uint32_t address : {rec(a, kBlockData) + 1, kHeapStart + 0x1000, 0x12345678u}) {
    call_routine(kMemFree, {address});
    EXPECT_EQ(last_fatal(), kMemMsgNoBlock);
    EXPECT_EQ(fatal_value(0), address);
  }
  call_routine(kMemFreeHandle, {0});
  EXPECT_EQ(last_fatal(), kMemMsgFreeNull);
  call_routine(kMemFreeHandle, {tail()});
  EXPECT_EQ(last_fatal(), kMemMsgFreeSentinel);
  EXPECT_TRUE(heap_ok());
  // A block written one byte past its size: the tag is damaged; the free still happens.
  guest_w8(rec(a, kBlockData) + 5, 0);
  call_routine(kMemFree, {rec(a, kBlockData)});
  EXPECT_EQ(last_fatal(), kMemMsgFreeGuard);
  // The report carries the name's address, the data address and the requested size, 5 rather than
  // the rounded span.
  EXPECT_EQ(fatal_value(0), a + kBlockName);
  EXPECT_EQ(fatal_value(1), kHeapStart);
  EXPECT_EQ(fatal_value(2), 5u);
  EXPECT_TRUE(blocks().empty());
  EXPECT_TRUE(heap_ok());
}

// FreeAfter keeps the given block and frees upward from its successor until it meets a record with
// kMemFlagTop. In the chain a, b, c, t that removes b and c.
TEST_F(MemFreeTest, FreeAfterStopsAtTheFirstTopPlacedRecord) {
  const uint32_t a = alloc_handle("a", 10);
  alloc_handle("b", 10);
  alloc_handle("c", 10);
  const uint32_t t = alloc_handle("t", 10, kMemFlagTop);
  call_routine(kMemFreeAfter, {rec(a, kBlockData)});
  EXPECT_EQ(blocks(), (std::vector<uint32_t>{a, t}));
  call_routine(kMemFreeAfterHandle, {a});  // nothing more: t follows
  EXPECT_EQ(blocks(), (std::vector<uint32_t>{a, t}));
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemFreeTest, AccessorsAndMovableFlag) {
  const uint32_t a = alloc_handle("a", 77);
  // The size is the requested 77, not the 96 bytes that 77 plus a 4-byte tag takes when rounded up
  // to 16.
  EXPECT_EQ(call_routine(kMemBlockSize, {rec(a, kBlockData)}), 77u);
  EXPECT_EQ(call_routine(kMemHandleData, {a}), kHeapStart);
  EXPECT_EQ(call_routine(kMemHandleSize, {a}), 77u);
  EXPECT_EQ(call_routine(kMemSetMovable, {a}), a);
  EXPECT_EQ(rec(a, kBlockFlags), kMemFlagGuarded | kMemFlagMovable);
  EXPECT_EQ(call_routine(kMemClearMovable, {a}), a);
  EXPECT_EQ(rec(a, kBlockFlags), kMemFlagGuarded);
}

// Lays out blocks at given offsets by hand: {offset, span, flags}.
struct Spot {
  // The span counts the 4 tag bytes, so it must be at least 4: the size is computed as span - 4 in
  // unsigned arithmetic.
  uint32_t offset, span, flags;
};

class MemPackTest : public MemFreeTest {
 protected:
  // Chains the spots between the sentinels and returns their records in the order given. The heap
  // must be empty, because the first record is linked straight to the head and would drop existing
  // blocks from the chain. Offsets must rise without overlap; nothing here checks it.
  std::vector<uint32_t> lay_out(const std::vector<Spot>& spots) {
    std::vector<uint32_t> out;
    uint32_t prev = head();
    for (size_t i = 0; i < spots.size(); ++i) {
      const uint32_t r = call_routine(kMemTakeRecord);
      set_rec(r, kBlockData, kHeapStart + spots[i].offset);
      set_rec(r, kBlockSpan, spots[i].span);
      set_rec(r, kBlockSize, spots[i].span - 4);
      set_rec(r, kBlockFlags, spots[i].flags | kMemFlagGuarded);
      guest_string_write(r + kBlockName, ("p" + std::to_string(i)).c_str());
      set_rec(r, kBlockPrev, prev);
      set_rec(r, kBlockNext, tail());
      set_rec(prev, kBlockNext, r);
      set_rec(tail(), kBlockPrev, r);
      // Byte k of block i is i * 16 + k modulo 256, so block 1 starts 0x10, 0x11. holds()
      // recomputes this to find bytes lost in a move.
      for (uint32_t k = 0; k < spots[i].span - 4; ++k)
        guest_w8(kHeapStart + spots[i].offset + k, static_cast<uint8_t>(i * 16 + k));
      guest_w32(kHeapStart + spots[i].offset + spots[i].span - 4, kMemGuardTagWord);
      prev = r;
      out.push_back(r);
    }
    return out;
  }
  // Here i is the index the block had in lay_out(), even when packing has changed the chain order
  // since.
  static bool holds(uint32_t r, size_t i) {
    for (uint32_t k = 0; k < rec(r, kBlockSize); ++k)
      if (guest_r8(rec(r, kBlockData) + k) != static_cast<uint8_t>(i * 16 + k)) return false;
    return true;
  }
};

TEST_F(MemPackTest, PackUpSlidesMovableBlocksAgainstTheTop) {
  // A cached block moves just as a movable one does. From the top, r[1] takes the last 32 bytes
  // and r[0] the 64 below, so r[0] starts 96 below the end. The answer is 1 although two blocks
  // move.
  auto r = lay_out({{0, 64, kMemFlagMovable}, {128, 32, kMemFlagCached}});
  EXPECT_EQ(call_routine(kHeapPackUp, {tail(), head()}), 1u);
  EXPECT_EQ(rec(r[1], kBlockData), kHeapStart + 0x1000 - 32);
  EXPECT_EQ(rec(r[0], kBlockData), kHeapStart + 0x1000 - 96);
  EXPECT_TRUE(holds(r[0], 0));
  EXPECT_TRUE(holds(r[1], 1));
  EXPECT_TRUE(heap_ok());
  // Packed already: nothing moves.
  const size_t moves = move_->calls.size();
  EXPECT_EQ(call_routine(kHeapPackUp, {tail(), head()}), 0u);
  EXPECT_EQ(move_->calls.size(), moves);
}

TEST_F(MemPackTest, PackUpJumpsUnmovableBlocksOnlyIntoAGapThatHoldsIt) {
  // A 64-byte movable block below a fixed block with 32 free bytes above it: too small.
  auto r = lay_out({{0, 64, kMemFlagMovable}, {64, 0x1000 - 64 - 32, 0}});
  EXPECT_EQ(call_routine(kHeapPackUp, {tail(), head()}), 0u);
  EXPECT_EQ(rec(r[0], kBlockData), kHeapStart);
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemPackTest, PackUpRelinksABlockIntoTheHighestGapThatHoldsIt) {
  // The fixed block ends at 0xFC0, which leaves exactly 64 bytes above it, so an exact fit must
  // count as a gap that holds the block.
  auto r = lay_out({{0, 64, kMemFlagMovable}, {64, 0x1000 - 64 - 64, 0}});
  EXPECT_EQ(call_routine(kHeapPackUp, {tail(), head()}), 1u);
  EXPECT_EQ(rec(r[0], kBlockData), kHeapStart + 0x1000 - 64);
  EXPECT_EQ(chain(), (std::vector<uint32_t>{head(), r[1], r[0], tail()}));
  EXPECT_TRUE(holds(r[0], 0));
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemPackTest, PackDownIsTheMirrorImage) {
  // The fixed block leaves 0x100 bytes below it. The movable block takes offsets 0 to 64 and the
  // cached one 64 to 112, so both fit.
  auto r = lay_out({{0x100, 0x100, 0}, {0x300, 64, kMemFlagMovable}, {0x800, 48, kMemFlagCached | 3}});
  EXPECT_EQ(call_routine(kHeapPackDown, {head(), tail()}), 1u);
  // The movable block jumps into the gap below the fixed block; the cached one follows it.
  EXPECT_EQ(rec(r[1], kBlockData), kHeapStart);
  EXPECT_EQ(rec(r[2], kBlockData), kHeapStart + 64);
  EXPECT_EQ(rec(r[0], kBlockData), kHeapStart + 0x100);
  EXPECT_EQ(chain(), (std::vector<uint32_t>{head(), r[1], r[2], r[0], tail()}));
  EXPECT_TRUE(holds(r[1], 1));
  EXPECT_TRUE(holds(r[2], 2));
  EXPECT_TRUE(heap_ok());
  EXPECT_EQ(call_routine(kHeapPackDown, {head(), tail()}), 0u);
}

TEST_F(MemPackTest, CompactRoutinesPackTheCurrentHeap) {
  auto r = lay_out({{0x200, 64, kMemFlagMovable}});
  call_routine(kMemCompactDown);
  EXPECT_EQ(rec(r[0], kBlockData), kHeapStart);
  call_routine(kMemCompactUp);
  EXPECT_EQ(rec(r[0], kBlockData), kHeapStart + 0x1000 - 64);
  EXPECT_TRUE(holds(r[0], 0));
  EXPECT_EQ(lock_depth, 0);
  EXPECT_EQ(lock_->calls.size(), 2u);
}

TEST_F(MemPackTest, LargestFreeAndFixedTotal) {
  EXPECT_EQ(call_routine(kMemLargestFree, {0}), 0x1000u - 4);
  lay_out({{0x10, 0x100, 0}, {0x200, 0x100, kMemFlagMovable}, {0x400, 0xBF0, kMemFlagCached}});
  // Gaps: 0x10, 0xF0, 0x100, 0x10 less the tag: the largest is 0xFC.
  EXPECT_EQ(call_routine(kMemLargestFree, {0}), 0x100u - 4);
  EXPECT_EQ(call_routine(kMemLargestFreeMain), 0x100u - 4);
  guest_w32(kMemLowWater, 0x1000);
  EXPECT_EQ(call_routine(kMemNoteLargestFree), 0xFCu);
  EXPECT_EQ(guest_r32(kMemLowWater), 0xFCu);
  // Only the block with neither the movable nor the cached flag counts, and by its span of 0x100,
  // not its size of 0xFC.
  EXPECT_EQ(call_routine(kMemFixedTotal), 0x100u);
}

TEST_F(MemPackTest, GapBelowTheTagSizeCountsAsNothing) {
  // Two bytes stay free. Subtracting the 4-byte tag from that unsigned would wrap to a huge
  // number, so the answer has to be 0.
  lay_out({{0, 0x1000 - 2, 0}});
  EXPECT_EQ(call_routine(kMemLargestFree, {0}), 0u);
}

struct PurgeCase {
  const char* what;
  std::vector<uint32_t> flags;   // of the blocks, in address order
  std::vector<uint32_t> serial;  // their serials
  uint32_t level;                // requested
  int freed;                     // index freed, -1 for none
};

// One call frees at most one cached block of the requested level or above and answers whether it
// did. In the first case levels 2, 6 and 4 compete and index 1 goes, although its serial 5 is the
// newest.
TEST_F(MemPackTest, PurgeFreesTheHighestLevelThenTheOldest) {
  const PurgeCase cases[] = {
      {"highest level wins", {kMemFlagCached | 2, kMemFlagCached | 6, kMemFlagCached | 4}, {1, 5, 2}, 0, 1},
      {"below the requested level never", {kMemFlagCached | 2, kMemFlagCached | 2}, {1, 2}, 3, -1},
      {"equal levels: the smaller serial", {kMemFlagCached | 5, kMemFlagCached | 5}, {9, 4}, 0, 1},
      {"equally old: the later one", {kMemFlagCached | 5, kMemFlagCached | 5}, {4, 4}, 5, 1},
      {"uncached blocks are no candidates", {7, kMemFlagMovable | 7, kMemFlagCached}, {1, 1, 8}, 0, 2},
  };
  for (const PurgeCase& k : cases) {
    SCOPED_TRACE(k.what);
    // Empties the heap left by the previous case, which lay_out() needs.
    for (uint32_t b : blocks()) call_routine(kMemFreeHandle, {b});
    std::vector<Spot> spots;
    for (size_t i = 0; i < k.flags.size(); ++i) spots.push_back({static_cast<uint32_t>(0x100 * i), 0x40, k.flags[i]});
    auto r = lay_out(spots);
    guest_w32(kMemSerial, 10);
    for (size_t i = 0; i < r.size(); ++i) set_rec(r[i], kBlockSerial, k.serial[i]);
    EXPECT_EQ(call_routine(kMemPurgeOne, {k.level}), k.freed >= 0 ? 1u : 0u);
    std::vector<uint32_t> expect = r;
    if (k.freed >= 0) expect.erase(expect.begin() + k.freed);
    EXPECT_EQ(blocks(), expect);
    EXPECT_TRUE(heap_ok());
  }
}

}  // namespace
}  // namespace memtest
