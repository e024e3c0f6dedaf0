/*
 * Drives the allocating entry points of the memory manager and reads back the records, links and
 * guard tags they leave in guest memory. A request usually goes through alloc_handle, which uses
 * an entry that does not report failure and answers a record address; rec then reads that record's
 * fields, and chain and blocks list the heap in address order. Before each test a new heap is laid
 * out, and tests free, cache or move blocks to shape the gaps that the next request must deal
 * with. The fatal report is a recording fake, so failing requests can be checked by message and
 * values, and heap_ok closes most tests with a full structural check.
 */
#include "tests/game/lib/sys/mem/mem_fixture.h"

namespace memtest {
namespace {

// The heap has 4096 bytes, guard tags, and 16 for both alignments. A span is therefore the size
// plus 4 tag bytes, rounded up to 16: 10 gives 16, 44 gives 48, 45 gives 64.
class MemAllocTest : public MemTest {
 protected:
  void SetUp() override {
    MemTest::SetUp();
    make_heap(0x1000);
  }
};

// A bottom request takes the lowest place and a top request ends at the heap's end: 20 + 4 rounds
// to 32, so b starts at 0x1000 - 32.
TEST_F(MemAllocTest, BottomAndTopPlacementsOfAnEmptyHeap) {
  const uint32_t a = alloc_handle("a", 10);
  EXPECT_EQ(rec(a, kBlockData), kHeapStart);
  EXPECT_EQ(rec(a, kBlockSpan), 16u);
  EXPECT_EQ(rec(a, kBlockSize), 10u);
  // The tag follows the requested bytes directly, at whatever address that gives, and not at the
  // end of the span.
  EXPECT_EQ(guest_r32(kHeapStart + 10), kMemGuardTagWord);
  EXPECT_EQ(rec(a, kBlockFlags), kMemFlagGuarded);
  const uint32_t b = alloc_handle("b", 20, kMemFlagTop);
  EXPECT_EQ(rec(b, kBlockData), kHeapStart + 0x1000 - 32);
  EXPECT_EQ(rec(b, kBlockSpan), 32u);
  EXPECT_EQ(guest_r32(kHeapStart + 0x1000 - 32 + 20), kMemGuardTagWord);
  const uint32_t c2 = alloc_handle("c", 1);
  EXPECT_EQ(rec(c2, kBlockData), kHeapStart + 16);
  // The chain is ordered by address, while serials follow the order of the requests, so b comes
  // after c2 here but has the lower serial.
  EXPECT_EQ(chain(), (std::vector<uint32_t>{head(), a, c2, b, tail()}));
  EXPECT_EQ(rec(b, kBlockSerial), rec(a, kBlockSerial) + 1);
  EXPECT_EQ(rec(c2, kBlockSerial), rec(a, kBlockSerial) + 2);
  EXPECT_EQ(fatal_count(), 0u);
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemAllocTest, ExactGapIsTakenAndAShorterOneSkipped) {
  alloc_handle("a", 12);                    // 0..16
  const uint32_t hole = alloc_handle("hole", 44);  // 16..64
  alloc_handle("c", 12);                    // 64..80
  call_routine(kMemFreeHandle, {hole});
  // A 48-byte span fits the 48-byte gap exactly.
  const uint32_t fit = alloc_handle("fit", 44);
  EXPECT_EQ(rec(fit, kBlockData), kHeapStart + 16);
  // Freeing the block opens the same 48-byte gap again for the next request.
  call_routine(kMemFreeHandle, {fit});
  // A 64-byte span does not: it goes above c.
  const uint32_t big = alloc_handle("big", 45);
  EXPECT_EQ(rec(big, kBlockSpan), 64u);
  EXPECT_EQ(rec(big, kBlockData), kHeapStart + 80);
  EXPECT_TRUE(heap_ok());
}

// Freeing t2 leaves 64 bytes between t3 and t1. The 16-byte span of s goes to the upper end of
// that gap, against t1. For l, 104 rounds to 112 and the remaining 48 bytes are too few, so it
// goes below t3.
TEST_F(MemAllocTest, TopRequestFillsTheHighestGapThatHoldsIt) {
  const uint32_t t1 = alloc_handle("t1", 12, kMemFlagTop);  // 0xFF0
  const uint32_t t2 = alloc_handle("t2", 60, kMemFlagTop);  // 0xFB0
  const uint32_t t3 = alloc_handle("t3", 12, kMemFlagTop);  // 0xFA0
  call_routine(kMemFreeHandle, {t2});
  const uint32_t small = alloc_handle("s", 12, kMemFlagTop);
  EXPECT_EQ(rec(small, kBlockData) + rec(small, kBlockSpan), rec(t1, kBlockData));
  const uint32_t large = alloc_handle("l", 100, kMemFlagTop);
  EXPECT_EQ(rec(large, kBlockData) + rec(large, kBlockSpan), rec(t3, kBlockData));
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemAllocTest, AlignedRequestUsesTheSecondAlignment) {
  call_routine(kHeapTrim, {0});
  call_routine(kHeapTrim, {0});
  // The heap now starts at an address that is a multiple of 8 but not of 64, with first alignment
  // 8 and second 64, so the two can be told apart.
  call_routine(kHeapCreate, {kMemHeapName, 0, kHeapStart + 8, kHeapStart + 0x1008, 8, 64, 0, 1});
  const uint32_t a = alloc_handle("a", 3);
  EXPECT_EQ(rec(a, kBlockData), kHeapStart + 8);
  EXPECT_EQ(rec(a, kBlockSpan), 8u);
  const uint32_t b = alloc_handle("b", 3, kMemFlagAligned);
  EXPECT_EQ(rec(b, kBlockData), kHeapStart + 64);
  EXPECT_EQ(rec(b, kBlockSpan), 64u);
  const uint32_t t = alloc_handle("t", 3, kMemFlagAligned | kMemFlagTop);
  EXPECT_EQ(rec(t, kBlockData) % 64, 0u);
  // The heap ends at 0x1008; 64 bytes below that is 0xFC8, which is lowered to 0xFC0 to keep the
  // start aligned. The last 8 bytes stay unused.
  EXPECT_EQ(rec(t, kBlockData), kHeapStart + 0x1000 - 64);
  EXPECT_TRUE(heap_ok());
}

// Backslash, slash and colon all end a path part. The record holds twelve name bytes, and name_of
// adds the terminator itself, so a name of full length reads back correctly.
TEST_F(MemAllocTest, NamesKeepTheirLastPathComponentAndTwelveCharacters) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {
      {"C:\\data\\track.dat", "track.dat"},
      {"a/b:c\\d/name", "name"},
      {"dir/averyveryverylongname.ext", "averyveryver"},
      {"plain", "plain"},
  };
  for (const Case& k : cases) {
    const uint32_t r = alloc_handle(k.given, 8);
    EXPECT_EQ(name_of(r), k.stored);
  }
  // Null name: the default name.
  const uint32_t r = call_routine(kMemTryAllocHandle, {0, 8, 0});
  EXPECT_EQ(name_of(r), "noname");
  EXPECT_TRUE(heap_ok());
}

struct FailureCase {
  const char* what;
  uint32_t size;
  uint32_t flags;
  bool empty_name;
  uint32_t message;
  std::vector<uint32_t> values;  // what the report carries after the message (checked as given)
};

TEST_F(MemAllocTest, FailuresReportOnlyWithFatalSetAndChangeNothing) {
  // The second value of a bad size report is the largest size that would fit, the 4096 free bytes
  // less the 4 of the tag. Bits 8 to 11 of the flags pick the heap, so 0x700 asks for heap 7,
  // which was not created. For 0x7FFFFFFF, adding the tag would pass the signed maximum, yet the
  // request must simply find no room.
  const FailureCase cases[] = {
      {"size 0", 0, 0, false, kMemMsgBadSize, {0, 0x1000 - 4}},
      {"negative size", 0xFFFFFFF0, 0, true, kMemMsgBadSize, {0xFFFFFFF0, 0x1000 - 4}},  // before the name check
      {"empty name", 5, 0, true, kMemMsgEmptyName, {5}},
      {"no such heap", 5, 0x700, false, kMemMsgNoHeap, {0x700}},
      {"no room bottom", 0x1000, 0, false, kMemMsgNoRoomBottom, {}},
      {"no room top", 0x1000, kMemFlagTop, false, kMemMsgNoRoomTop, {}},
      {"beyond the signed range", 0x7FFFFFFF, 0, false, kMemMsgNoRoomBottom, {}},
  };
  for (const FailureCase& k : cases) {
    SCOPED_TRACE(k.what);
    const uint32_t name = text(k.empty_name ? "" : "dir/blk");
    const uint32_t before = fatal_count();
    // The two entries that do not report come first, so the count proves them silent before the
    // reporting one adds exactly one.
    EXPECT_EQ(call_routine(kMemTryAllocHandle, {name, k.size, k.flags}), 0u);
    EXPECT_EQ(call_routine(kMemTryAlloc, {name, k.size, k.flags}), 0u);
    EXPECT_EQ(fatal_count(), before);
    EXPECT_EQ(call_routine(kMemAllocHandle, {name, k.size, k.flags}), 0u);
    ASSERT_EQ(fatal_count(), before + 1);
    EXPECT_EQ(last_fatal(), k.message);
    for (size_t i = 0; i < k.values.size(); ++i) EXPECT_EQ(fatal_value(i), k.values[i]);
    // These values depend on where the name was placed, so they cannot stand in the table. "dir/"
    // has 4 characters, which puts the base name at name + 4.
    if (k.message == kMemMsgNoRoomBottom || k.message == kMemMsgNoRoomTop) {
      EXPECT_EQ(fatal_value(0), name + 4);  // the base name
      EXPECT_EQ(fatal_value(1), k.size);
      EXPECT_EQ(fatal_value(2), 0x1000u - 4);
    }
    // Two records are the head and the tail: no failed request left a block behind.
    EXPECT_EQ(chain().size(), 2u);
    EXPECT_TRUE(heap_ok());
  }
}

// A proper head has the sentinel flag without the top flag; both together mark a tail. The report
// carries the requested size and the flags it found.
TEST_F(MemAllocTest, HeadThatIsNoPlainSentinelIsReported) {
  set_rec(head(), kBlockFlags, kMemFlagSentinel | kMemFlagTop);
  EXPECT_EQ(call_routine(kMemAllocHandle, {text("a"), 7, 0}), 0u);
  EXPECT_EQ(last_fatal(), kMemMsgBadHead);
  EXPECT_EQ(fatal_value(0), 7u);
  EXPECT_EQ(fatal_value(1), kMemFlagSentinel | kMemFlagTop);
}

TEST_F(MemAllocTest, EntryPointsPassTheirFatalFlagAndAnswerRecordOrData) {
  struct Case {
    uint32_t address;
    bool has_fatal_arg;
    uint32_t fatal_arg;
    bool reports;
    bool answers_data;
  } cases[] = {
      {kMemAllocHandle, false, 0, true, false},   {kMemTryAllocHandle, false, 0, false, false},
      {kMemAlloc, false, 0, true, true},          {kMemTryAlloc, false, 0, false, true},
      {kMemAllocEx, true, 1, true, true},         {kMemAllocEx, true, 0, false, true},
      {kMemAllocHandleEx, true, 1, true, false},  {kMemAllocHandleEx, true, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.address);
    const uint32_t name = text("e");
    const uint32_t locks = static_cast<uint32_t>(lock_->calls.size());
    const uint32_t got = k.has_fatal_arg ? call_routine(k.address, {name, 24, 0, k.fatal_arg})
                                         : call_routine(k.address, {name, 24, 0});
    // With no holes in the heap, each bottom request lands above the earlier ones, so the last
    // block is the newest.
    const uint32_t r = blocks().back();
    EXPECT_EQ(got, k.answers_data ? rec(r, kBlockData) : r);
    // One lock per request, given back before the routine returns.
    EXPECT_EQ(lock_->calls.size(), locks + 1u);
    EXPECT_EQ(lock_depth, 0);
    const uint32_t before = fatal_count();
    // 0x2000 is twice the whole heap, so this fails whatever the earlier passes have used.
    const uint32_t none = k.has_fatal_arg ? call_routine(k.address, {name, 0x2000, 0, k.fatal_arg})
                                          : call_routine(k.address, {name, 0x2000, 0});
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(fatal_count(), before + (k.reports ? 1u : 0u));
  }
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemAllocTest, EntryPointsKeepRegistersAndStack) {
  cpu.ebx = 0x11;
  cpu.esi = 0x22;
  cpu.edi = 0x33;
  cpu.ebp = 0x44;
  const uint32_t esp = cpu.esp;
  call_routine(kMemAlloc, {text("k"), 40, 0});
  EXPECT_EQ(cpu.esp, esp);
  EXPECT_EQ(cpu.ebx, 0x11u);
  EXPECT_EQ(cpu.esi, 0x22u);
  EXPECT_EQ(cpu.edi, 0x33u);
  EXPECT_EQ(cpu.ebp, 0x44u);
}

TEST_F(MemAllocTest, WithoutAMutexNoLockIsTaken) {
  guest_w32(kMemHeapMutexPtr, 0);
  EXPECT_NE(call_routine(kMemAlloc, {text("k"), 40, 0}), 0u);
  // Calls are recorded from the start of the set-up, so this also shows that creating the heap
  // took no lock.
  EXPECT_TRUE(lock_->calls.empty());
}

TEST_F(MemAllocTest, NoFitPurgesCachedBlocksOneAtATimeAndRetries) {
  // Fill the heap with four cached blocks of 1 KB (span 0x410 would not fit four; use 1000 bytes).
  std::vector<uint32_t> cached;
  for (int i = 0; i < 4; ++i) {
    const uint32_t r = alloc_handle("c" + std::to_string(i), 1000);
    ASSERT_NE(r, 0u);
    // The third block gets purge level 5 and the others 1, so the order of purging can be seen
    // from which name disappears.
    call_routine(kMemCacheRecord, {r, static_cast<uint32_t>(i == 2 ? 5 : 1)});
    cached.push_back(r);
  }
  // 1008 * 4 = 4032 of 4096: a 100-byte request needs one purge: level 5 goes first.
  const uint32_t r = alloc_handle("new", 100);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(blocks().size(), 4u);
  for (uint32_t b : blocks()) EXPECT_NE(name_of(b), "c2");
  EXPECT_TRUE(heap_ok());
  // A request of purge level 2 may not free the level-1 blocks.
  EXPECT_EQ(alloc_handle("big", 2000, 2), 0u);
  EXPECT_EQ(blocks().size(), 4u);
  // Level 1: all the cached blocks may go, and do, until the block fits.
  EXPECT_NE(alloc_handle("big", 2000, 1), 0u);
  // The new block sits at 2016, where c2 was. The request needs 2016 bytes, which are free in one
  // piece once both c0 and c1 below it are gone; purging c3 alone would give 1968.
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemAllocTest, AutoCompactionPacksBeforeFixedPlacementsAndLowersTheMark) {
  guest_w32(kMemAutoCompact, 1);
  // Measuring the largest gap after the placement packs the movable block to the top.
  const uint32_t m = alloc_handle("m", 100, kMemFlagMovable);
  EXPECT_EQ(rec(m, kBlockData) + rec(m, kBlockSpan), kHeapStart + 0x1000);
  // The mark holds the smallest value seen for the largest gap less its tag: 4096 - 112 - 4. The
  // set-up starts it very high, so the first measurement lowers it.
  EXPECT_EQ(guest_r32(kMemLowWater), 0x1000u - 112 - 4);
  // It is moved down again by hand; the fixed bottom request packs it upward before it searches.
  const uint32_t old = rec(m, kBlockData);
  std::memmove(guest_ptr(kHeapStart), guest_ptr(old), 112);
  // The record must follow the bytes, or the packing would copy from the old place.
  set_rec(m, kBlockData, kHeapStart);
  const uint32_t f = alloc_handle("f", 100);
  EXPECT_EQ(rec(f, kBlockData), kHeapStart);
  EXPECT_EQ(rec(m, kBlockData) + rec(m, kBlockSpan), kHeapStart + 0x1000);
  EXPECT_EQ(guest_r32(kMemLowWater), 0x1000u - 112 - 112 - 4);
  EXPECT_TRUE(heap_ok());
}

// Heap 1 has 256 bytes, alignment 8 and no tags, so a size of 5 takes a span of 8 and no guard
// flag is set.
TEST_F(MemAllocTest, FlagsChooseTheHeapAndFreeFindsBlocksInAnyHeap) {
  call_routine(kHeapCreate, {kMemHeapName, 0x100, kHeapStart + 0x2000, kHeapStart + 0x2100, 8, 8, 0, 0});
  const uint32_t a = alloc_handle("one", 5, 0x100);
  EXPECT_EQ(rec(a, kBlockData), kHeapStart + 0x2000);
  EXPECT_EQ(rec(a, kBlockSpan), 8u);  // no tag in heap 1
  EXPECT_EQ(rec(a, kBlockFlags), 0x100u);
  const uint32_t b = alloc_handle("zero", 5);
  EXPECT_EQ(rec(b, kBlockData), kHeapStart);
  EXPECT_TRUE(heap_ok());
  // Given a data address and no heap number, the routine finds the record and answers the
  // requested 5, not the span.
  EXPECT_EQ(call_routine(kMemBlockSize, {kHeapStart + 0x2000}), 5u);
  call_routine(kMemFree, {kHeapStart + 0x2000});
  EXPECT_TRUE(blocks(1).empty());
  EXPECT_EQ(blocks(0).size(), 1u);
  // Heap 1 is full after 32 blocks of 8 bytes; heap 0 is not used for its requests.
  for (int i = 0; i < 32; ++i) ASSERT_NE(alloc_handle("f", 1, 0x100 | kMemFlagTop), 0u);
  EXPECT_EQ(alloc_handle("f", 1, 0x100), 0u);
  EXPECT_EQ(call_routine(kMemAllocHandle, {text("g"), 1, 0x100}), 0u);
  EXPECT_EQ(last_fatal(), kMemMsgNoRoomBottom);
  // The heap is completely full, so the largest gap reported is 0, and no tag is taken off.
  EXPECT_EQ(fatal_value(2), 0u);
  EXPECT_TRUE(heap_ok());
}

// The spans are 0x710 for c1, 0x110 for m and for the fixed block. Without c1 the gaps are 0x6D0
// and 0x710, both short of the 0x910 needed. Moving m down from 0x7E0 to 0x110 joins them into
// 0xDE0.
TEST_F(MemAllocTest, TopRequestPurgesAndPacksDownwardToFit) {
  const uint32_t c1 = alloc_handle("c1", 0x700, kMemFlagTop);
  const uint32_t m = alloc_handle("m", 0x100, kMemFlagTop | kMemFlagMovable);
  const uint32_t f = alloc_handle("fix", 0x100);
  (void)f;
  call_routine(kMemCacheRecord, {c1, 1});
  for (uint32_t i = 0; i < 0x100; ++i) guest_w8(rec(m, kBlockData) + i, i);
  // 0x900 does not fit until c1 goes; then m is packed down against the fixed block.
  const uint32_t t = alloc_handle("top", 0x900, kMemFlagTop);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(rec(t, kBlockData) + rec(t, kBlockSpan), kHeapStart + 0x1000);
  EXPECT_EQ(rec(m, kBlockData), kHeapStart + 0x110);
  // The move must carry the block's contents along with its record.
  for (uint32_t i = 0; i < 0x100; ++i) EXPECT_EQ(guest_r8(rec(m, kBlockData) + i), i);
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemAllocTest, RecordWalksChargeTheTimeSlice) {
  for (int i = 0; i < 20; ++i) alloc_handle("f" + std::to_string(i), 8);
  // Set after the twenty blocks are made, so that just the last request is measured.
  guest_slice_budget = 100000;
  alloc_handle("last", 8);
  // The first-fit walk passed 20 records.
  EXPECT_LE(guest_slice_budget, 100000 - 20);
}

TEST_F(MemAllocTest, FatalReportThatDoesNotReturnLeavesTheHeapWhole) {
  // The fake now throws out of the allocator, so nothing after the report runs; the heap must
  // already be consistent when the report is made.
  fatal_throws = true;
  EXPECT_THROW(call_routine(kMemAlloc, {text("x"), 0x2000, 0}), DiagStop);
  lock_depth = 0;  // the stop unwound past the release
  EXPECT_TRUE(heap_ok());
}

}  // namespace
}  // namespace memtest
