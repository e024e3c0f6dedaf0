/*
 * Covers what the guest heap does with a block's name, flags and guard tag. A cached block stays
 * in the heap, with a level in its low flag bits, until it is reclaimed by name and becomes an
 * ordinary block again. Caching and marking both check for a null or sentinel record, a damaged
 * tag and a pending notification, so the tests compare the message and values each one reports.
 * Several tests read the lock depth afterwards to see that it is balanced.
 */
#include "tests/game/lib/sys/mem/mem_fixture.h"

namespace memtest {
namespace {

class MemNamesTest : public MemTest {
 protected:
  void SetUp() override {
    MemTest::SetUp();
    make_heap(0x1000);
  }
};

// Slash, backslash and colon all separate, and the last of them counts whatever its kind. A name
// that ends in a separator yields the address of its terminator, as dir/ does with offset 4.
TEST_F(MemNamesTest, BaseNameIsTheTextAfterTheLastSeparator) {
  struct Case {
    const char* name;
    uint32_t offset;
  } cases[] = {
      {"plain", 0}, {"", 0}, {"a/b", 2}, {"c:x", 2}, {"d\\e", 2}, {"x:/y\\z/w", 7}, {"a\\b/c:dd", 6}, {"dir/", 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t a = text(k.name);
    EXPECT_EQ(call_routine(kMemBaseName, {a}), a + k.offset);
  }
}

TEST_F(MemNamesTest, FindNamedSeesOnlyCachedBlocksAndTheLowestFirst) {
  const uint32_t plain = alloc_handle("x/track12345678A", 10);
  const uint32_t low = alloc_handle("track12345678B", 10);
  const uint32_t high = alloc_handle("track12345678C", 10);
  call_routine(kMemCacheRecord, {low, 1});
  call_routine(kMemCacheRecord, {high, 1});
  // All three agree in their first 12 characters; the uncached one is passed over.
  EXPECT_EQ(call_routine(kMemFindNamed, {text("q:\\track12345678Z"), 0}), low);
  // This search ignores the cached flag, so it stops at the uncached block, which comes first.
  EXPECT_EQ(call_routine(kHeapFindName, {text("track12345678Z"), 0}), plain);
  EXPECT_EQ(call_routine(kMemFindNamed, {text("other"), 0}), 0u);
  // An empty or absent heap finds nothing.
  EXPECT_EQ(call_routine(kMemFindNamed, {text("track1234567"), 0x500}), 0u);
}

TEST_F(MemNamesTest, ReclaimingAMovableBlockKeepsItInPlace) {
  const uint32_t r = alloc_handle("data/m.bin", 40, kMemFlagMovable);
  call_routine(kMemCacheRecord, {r, 2});
  const uint32_t data = rec(r, kBlockData);
  EXPECT_EQ(call_routine(kMemReclaimNamed, {text("m.bin")}), r);
  // Reclaiming clears the cached bit only; the level 2 stays in the low bits.
  EXPECT_EQ(rec(r, kBlockFlags), kMemFlagMovable | kMemFlagGuarded | 2);
  EXPECT_EQ(rec(r, kBlockData), data);
  EXPECT_EQ(call_routine(kMemReclaimNamed, {text("m.bin")}), 0u);  // no longer cached
  EXPECT_EQ(lock_depth, 0);
}

TEST_F(MemNamesTest, ReclaimingAFixedBlockCopiesItToAFreshPlacement) {
  const uint32_t r = alloc_handle("f.bin", 40);
  const uint32_t old_data = rec(r, kBlockData);
  for (uint32_t i = 0; i < 40; ++i) guest_w8(old_data + i, i + 1);
  call_routine(kMemCacheRecord, {r, 1});
  // Read before the call, because the copy gets the counter's value at this point as its serial.
  const uint32_t serial = guest_r32(kMemSerial);
  const uint32_t data = call_routine(kMemTakeCached, {text("dir/f.bin")});
  ASSERT_NE(data, 0u);
  const std::vector<uint32_t> b = blocks();
  ASSERT_EQ(b.size(), 1u);
  const uint32_t n = b[0];
  EXPECT_NE(n, r);
  EXPECT_EQ(rec(n, kBlockData), data);
  // The old block still holds its place while the copy is placed, so the addresses must differ.
  EXPECT_NE(data, old_data);
  EXPECT_EQ(name_of(n), "f.bin");
  EXPECT_EQ(rec(n, kBlockSize), 40u);
  EXPECT_EQ(rec(n, kBlockSerial), serial);
  EXPECT_EQ(rec(n, kBlockFlags), kMemFlagGuarded | 1);
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(guest_r8(data + i), i + 1);
  EXPECT_TRUE(heap_ok());
  // The old place is free again: a 40-byte block goes there.
  EXPECT_EQ(rec(alloc_handle("again", 40), kBlockData), old_data);
}

// Size 0x900 takes 0x910 of the 0x1000 bytes, so no second copy fits. Reclaiming then falls back
// to the block where it lies and raises no fatal report.
TEST_F(MemNamesTest, ReclaimWithoutRoomHandsBackTheOldBlockUncached) {
  const uint32_t r = alloc_handle("big", 0x900);
  call_routine(kMemCacheRecord, {r, 1});
  EXPECT_EQ(call_routine(kMemReclaimNamed, {text("big")}), r);
  EXPECT_EQ(rec(r, kBlockFlags) & kMemFlagCached, 0u);
  EXPECT_EQ(fatal_count(), 0u);
  EXPECT_TRUE(heap_ok());
}

struct CacheCase {
  uint32_t flags, level, expected;
};

// The level replaces the three low bits, bit 3 marks the block cached and the higher bits stay:
// 0x1F with level 1 becomes 0x10 + 8 + 1 = 0x19.
TEST_F(MemNamesTest, CacheRecordSetsTheCachedFlagAndTheLevel) {
  const CacheCase cases[] = {
      {0x1F, 1, 0x19}, {0x10, 7, 0x1F}, {0x4000, 0, 0x4008}, {0x0F, 3, 0x0B},
  };
  const uint32_t r = alloc_handle("c", 10);
  for (const CacheCase& k : cases) {
    set_rec(r, kBlockFlags, k.flags);
    call_routine(kMemCacheRecord, {r, k.level});
    EXPECT_EQ(rec(r, kBlockFlags), k.expected);
  }
  set_rec(r, kBlockFlags, 0x4000);
  call_routine(kMemCacheHandle, {r});
  // Called without a level, the handle form uses level 1.
  EXPECT_EQ(rec(r, kBlockFlags), 0x4009u);
  set_rec(r, kBlockFlags, 0x4000);
  call_routine(kMemCacheBlock, {rec(r, kBlockData), 6});
  EXPECT_EQ(rec(r, kBlockFlags), 0x400Eu);
  EXPECT_EQ(lock_depth, 0);
}

struct ReleaseCheckCase {
  uint32_t routine;  // record, value
  uint32_t msg_null, msg_sentinel, msg_guard;
};

TEST_F(MemNamesTest, ReleaseChecksOfCacheAndMarkReportTheirOwnMessages) {
  const ReleaseCheckCase cases[] = {
      {kMemCacheRecord, kMemMsgCacheNull, kMemMsgCacheSentinel, kMemMsgCacheGuard},
      {kMemMarkRecord, kMemMsgMarkNull, kMemMsgMarkSentinel, kMemMsgMarkGuard},
      {kMemMarkHandle, kMemMsgMarkNull, kMemMsgMarkSentinel, kMemMsgMarkGuard},
  };
  for (const ReleaseCheckCase& k : cases) {
    SCOPED_TRACE(k.routine);
    call_routine(k.routine, {0, 1});
    EXPECT_EQ(last_fatal(), k.msg_null);
    const uint32_t head_flags = rec(head(), kBlockFlags);
    call_routine(k.routine, {head(), 1});
    EXPECT_EQ(last_fatal(), k.msg_sentinel);
    EXPECT_EQ(rec(head(), kBlockFlags), head_flags);  // a sentinel is never changed
    // With size 6 the tag occupies offsets 6 to 9, and one changed byte there is enough. The
    // notify flag makes the same call raise a notification too.
    const uint32_t r = alloc_handle("g", 6, kMemFlagNotify);
    guest_w8(rec(r, kBlockData) + 8, 0);  // last tag byte
    const size_t notified = notify_->calls.size();
    call_routine(k.routine, {r, 1});
    EXPECT_EQ(notify_->calls.size(), notified + 1);
    EXPECT_EQ(last_fatal(), k.msg_guard);
    EXPECT_EQ(fatal_value(0), r + kBlockName);
    EXPECT_EQ(fatal_value(1), rec(r, kBlockData));
    EXPECT_EQ(fatal_value(2), 6u);
    // The tag is repaired first, since freeing checks it as well and would report the damage under
    // its own message.
    call_routine(kMemWriteGuard, {r});
    call_routine(kMemFreeHandle, {r});
    EXPECT_EQ(lock_depth, 0);
  }
}

TEST_F(MemNamesTest, MarkSetsOrClearsTheNotifyFlagOnly) {
  const uint32_t r = alloc_handle("m", 10, kMemFlagMovable | 3);
  call_routine(kMemMarkHandle, {r, 1});
  EXPECT_EQ(rec(r, kBlockFlags), kMemFlagMovable | 3 | kMemFlagGuarded | kMemFlagNotify);
  call_routine(kMemMarkBlock, {rec(r, kBlockData), 0});
  EXPECT_EQ(rec(r, kBlockFlags), kMemFlagMovable | 3 | kMemFlagGuarded);
  EXPECT_EQ(notify_->calls.size(), 1u);  // the second mark saw the flag set
  EXPECT_TRUE(heap_ok());
}

// The tag starts at the very next byte, not at an aligned address or at the end of the 16-byte
// span, so an overrun of a single byte is caught.
TEST_F(MemNamesTest, GuardTagLiesRightAfterTheSize) {
  const uint32_t r = alloc_handle("g", 5);
  EXPECT_EQ(guest_r8(kHeapStart + 5), 0x42);
  EXPECT_EQ(guest_r8(kHeapStart + 6), 0x45);
  EXPECT_EQ(guest_r8(kHeapStart + 7), 0x4E);
  EXPECT_EQ(guest_r8(kHeapStart + 8), 0x44);
  EXPECT_EQ(call_routine(kMemCheckGuard, {r}), 1u);
  guest_w8(kHeapStart + 5, 0x41);  // a sixth byte written into a 5-byte block
  EXPECT_EQ(call_routine(kMemCheckGuard, {r}), 0u);
  // The tag is still damaged here; the check passes because the guard bit is clear. Writing the
  // guard restores both the tag and the bit.
  set_rec(r, kBlockFlags, 0);
  EXPECT_EQ(call_routine(kMemCheckGuard, {r}), 1u);  // unguarded: nothing to check
  call_routine(kMemWriteGuard, {r});
  EXPECT_EQ(rec(r, kBlockFlags), kMemFlagGuarded);
  EXPECT_EQ(call_routine(kMemCheckGuard, {r}), 1u);
}

// The argument chooses whether damage is reported; the answer is 0 either way. Block c2 is damaged
// first, but the walk goes up the chain, so b is found first and is the one reported.
TEST_F(MemNamesTest, CheckAllGuardsStopsAtTheFirstDamagedTag) {
  alloc_handle("a", 5);
  const uint32_t b = alloc_handle("b", 9);
  const uint32_t c2 = alloc_handle("c", 9);
  EXPECT_EQ(call_routine(kMemCheckAllGuards, {1}), 1u);
  guest_w8(rec(c2, kBlockData) + 9, 0);
  guest_w8(rec(b, kBlockData) + 10, 0);
  EXPECT_EQ(call_routine(kMemCheckAllGuards, {0}), 0u);
  EXPECT_EQ(fatal_count(), 0u);
  EXPECT_EQ(call_routine(kMemCheckAllGuards, {1}), 0u);
  ASSERT_EQ(fatal_count(), 1u);
  EXPECT_EQ(last_fatal(), kMemMsgGuardDamaged);
  EXPECT_EQ(fatal_value(0), b + kBlockName);
  EXPECT_EQ(fatal_value(1), rec(b, kBlockData));
  EXPECT_EQ(fatal_value(2), 9u);
  EXPECT_TRUE(lock_->calls.empty() || lock_depth == 0);
}

// The default hook reports once and then puts kSysReturnZero in its own place, so the second
// flagged block is freed without a report.
TEST_F(MemNamesTest, DefaultNotifySilencesLaterNotificationsAndReports) {
  const uint32_t r = alloc_handle("n", 12, kMemFlagNotify);
  guest_w32(kMemNotifyHook, kMemNotifyDefault);
  call_routine(kMemFreeHandle, {r});
  ASSERT_EQ(fatal_count(), 1u);
  EXPECT_EQ(last_fatal(), kMemMsgNotify);
  EXPECT_EQ(fatal_value(0), r + kBlockName);
  EXPECT_EQ(fatal_value(1), kHeapStart);
  EXPECT_EQ(fatal_value(2), 12u);
  EXPECT_EQ(guest_r32(kMemNotifyHook), kSysReturnZero);
  const uint32_t s = alloc_handle("n2", 12, kMemFlagNotify);
  call_routine(kMemFreeHandle, {s});
  EXPECT_EQ(fatal_count(), 1u);
  EXPECT_TRUE(heap_ok());
}

}  // namespace
}  // namespace memtest
