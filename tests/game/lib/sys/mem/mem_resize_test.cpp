/*
 * Tests resizing a heap block through its record, and the check of a 12-byte checksum trailer at
 * the end of loaded blocks. The resize tests work on a fresh heap of 0x1000 bytes, where a block's
 * span is its size plus a 4-byte guard tag, rounded up to 16. They go from changes in place,
 * through packing a neighbour away, to moving the block itself while its record stays. The trailer
 * tests build on the same fixture: they place a body and a trailer in a block, then run the hook,
 * which cuts a valid trailer off or releases a block it rejects.
 */
#include "tests/game/lib/sys/mem/mem_fixture.h"

namespace memtest {
namespace {

class MemResizeTest : public MemTest {
 protected:
  void SetUp() override {
    MemTest::SetUp();
    make_heap(0x1000);
  }
  // Returns the new size, or 0 on refusal. With `fatal` at 0 a refusal is silent, and with 1 it is
  // also reported as a fatal message.
  uint32_t resize(uint32_t r, uint32_t size, uint32_t fatal = 0) {
    return call_routine(kMemResizeHandle, {r, size, fatal});
  }
};

TEST_F(MemResizeTest, ShrinkMovesTheTagAndFreesTheRest) {
  const uint32_t r = alloc_handle("a", 100);
  // 100 bytes and the 4-byte tag make 104, rounded up to 112. After the shrink, 60 + 4 is exactly
  // 64, so 48 bytes come free.
  EXPECT_EQ(rec(r, kBlockSpan), 112u);
  EXPECT_EQ(resize(r, 60), 60u);
  EXPECT_EQ(rec(r, kBlockSpan), 64u);
  EXPECT_EQ(rec(r, kBlockSize), 60u);
  EXPECT_EQ(guest_r32(kHeapStart + 60), kMemGuardTagWord);
  EXPECT_EQ(rec(alloc_handle("b", 40), kBlockData), kHeapStart + 64);
  EXPECT_TRUE(heap_ok());
  EXPECT_EQ(lock_depth, 0);
}

// Asking for the present size is not a shortcut: the tag is written again and the guarded flag
// comes back.
TEST_F(MemResizeTest, SameSizeRewritesTheTag) {
  const uint32_t r = alloc_handle("a", 30);
  guest_w32(kHeapStart + 30, 0);
  set_rec(r, kBlockFlags, 0);  // unguarded now, so the damaged tag is no error
  EXPECT_EQ(resize(r, 30), 30u);
  EXPECT_EQ(guest_r32(kHeapStart + 30), kMemGuardTagWord);
  EXPECT_EQ(rec(r, kBlockFlags), kMemFlagGuarded);
  EXPECT_EQ(fatal_count(), 0u);
}

TEST_F(MemResizeTest, GrowIntoFreeSpaceAboveStaysInPlaceWithoutPacking) {
  const uint32_t r = alloc_handle("a", 30);
  // Sits at the top of the heap, so the space above the first block stays free. 500 + 4 rounds up
  // to 512 and fits there without moving anything.
  alloc_handle("t", 30, kMemFlagTop | kMemFlagMovable);
  EXPECT_EQ(resize(r, 500), 500u);
  EXPECT_EQ(rec(r, kBlockData), kHeapStart);
  EXPECT_EQ(rec(r, kBlockSpan), 512u);
  EXPECT_TRUE(move_->calls.empty());
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemResizeTest, LargestAsksForTheReachableSpanAndChangesNothing) {
  const uint32_t r = alloc_handle("a", 28);
  alloc_handle("b", 28);
  // The second block starts right above, so only the block's own span of 32 is reachable. Once
  // that neighbour is freed, the reach extends to the top block, which takes the last 32 bytes of
  // the heap.
  EXPECT_EQ(resize(r, 0xFFFFFFFF), 32u);
  alloc_handle("t", 28, kMemFlagTop);
  call_routine(kMemFreeHandle, {blocks()[1]});
  EXPECT_EQ(resize(r, 0xFFFFFFFF), 0x1000u - 32);
  EXPECT_EQ(rec(r, kBlockSpan), 32u);
  EXPECT_EQ(rec(r, kBlockSize), 28u);
  EXPECT_EQ(fatal_count(), 0u);
}

TEST_F(MemResizeTest, FixedBlockBelowAFixedBlockCannotGrow) {
  const uint32_t r = alloc_handle("a", 28);
  alloc_handle("b", 28);
  EXPECT_EQ(resize(r, 40), 0u);
  EXPECT_EQ(fatal_count(), 0u);
  EXPECT_EQ(resize(r, 40, 1), 0u);
  EXPECT_EQ(last_fatal(), kMemMsgResizeNoRoom);
  // The message carries the span needed and the span available: 40 + 4 rounds up to 48, against
  // the 32 the block has.
  EXPECT_EQ(fatal_value(0), 48u);
  EXPECT_EQ(fatal_value(1), 32u);
  EXPECT_EQ(rec(r, kBlockSize), 28u);
  EXPECT_TRUE(heap_ok());
  EXPECT_EQ(lock_depth, 0);
}

TEST_F(MemResizeTest, NegativeSizeIsReportedWithTheLargestGap) {
  const uint32_t r = alloc_handle("a", 28);
  // Only 0xFFFFFFFF is the query for the largest size. Other values with the top bit set, such as
  // this -2, are refused as bad sizes.
  EXPECT_EQ(resize(r, 0xFFFFFFFE), 0u);
  EXPECT_EQ(fatal_count(), 0u);
  EXPECT_EQ(resize(r, 0x80000000u, 1), 0u);
  EXPECT_EQ(last_fatal(), kMemMsgResizeBadSize);
  EXPECT_EQ(fatal_value(0), 0x80000000u);
  // The one gap is the heap less the block's span of 32, and a tag of 4 must still fit in it: 4060
  // bytes.
  EXPECT_EQ(fatal_value(1), 0x1000u - 32 - 4);
  EXPECT_EQ(lock_depth, 0);
}

TEST_F(MemResizeTest, MovableNeighbourIsPackedAwayToMakeRoom) {
  const uint32_t r = alloc_handle("a", 30);
  const uint32_t m = alloc_handle("m", 30, kMemFlagMovable);
  for (uint32_t i = 0; i < 30; ++i) guest_w8(rec(m, kBlockData) + i, 0xA0 + i);
  // The three blocks start at offsets 0, 48 and 96. Growing the first to a span of 64 leaves 32
  // bytes below the fixed third one, too few for the movable block's 48, so it has to go above.
  alloc_handle("b", 30);
  EXPECT_EQ(resize(r, 60), 60u);
  EXPECT_EQ(rec(r, kBlockData), kHeapStart);
  EXPECT_EQ(rec(r, kBlockSpan), 64u);
  EXPECT_GE(rec(m, kBlockData), kHeapStart + 64);
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(guest_r8(rec(m, kBlockData) + i), 0xA0 + i);
  EXPECT_TRUE(heap_ok());
}

TEST_F(MemResizeTest, MovableBlockThatCannotGrowWhereItIsMovesBehindItsRecord) {
  alloc_handle("low", 30);
  const uint32_t r = alloc_handle("mine", 30, kMemFlagMovable | kMemFlagNotify | 2);
  for (uint32_t i = 0; i < 30; ++i) guest_w8(rec(r, kBlockData) + i, 0x10 + i);
  // Fixed blocks now lie on both sides, so a span of 304 cannot be had in place. The data must
  // move, while the caller's record keeps its address, name, serial and flags.
  alloc_handle("fix", 30);
  const uint32_t serial = rec(r, kBlockSerial);
  const uint32_t old = rec(r, kBlockData);
  const uint32_t pool = pool_length();
  EXPECT_EQ(resize(r, 300), 300u);
  EXPECT_NE(rec(r, kBlockData), old);
  EXPECT_EQ(rec(r, kBlockSize), 300u);
  EXPECT_EQ(rec(r, kBlockSpan), 304u);
  EXPECT_EQ(name_of(r), "mine");
  EXPECT_EQ(rec(r, kBlockSerial), serial);
  EXPECT_EQ(rec(r, kBlockFlags), kMemFlagMovable | kMemFlagNotify | kMemFlagGuarded | 2);
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(guest_r8(rec(r, kBlockData) + i), 0x10 + i);
  EXPECT_EQ(pool_length(), pool);  // the temporary record went back
  EXPECT_EQ(notify_->calls.size(), 1u);
  EXPECT_TRUE(heap_ok());
  // The old place is free: a 30-byte block fits there again.
  EXPECT_EQ(rec(alloc_handle("again", 30), kBlockData), old);
}

TEST_F(MemResizeTest, ReleaseChecksComeFirst) {
  EXPECT_EQ(resize(0, 10, 1), 0u);
  EXPECT_EQ(last_fatal(), kMemMsgResizeNull);
  EXPECT_EQ(resize(tail(), 10, 1), 0u);
  EXPECT_EQ(last_fatal(), kMemMsgResizeSentinel);
  const uint32_t r = alloc_handle("a", 30);
  // Damages the second byte of the tag, which occupies offsets 30 to 33. The shrink to 20 writes a
  // new tag at offset 20, which is why the heap is sound again afterwards.
  guest_w8(kHeapStart + 31, 0);
  EXPECT_EQ(resize(r, 20, 1), 20u);  // reported, and the resize goes on
  // Index 2 is the third report of this test, after the null and the sentinel record.
  EXPECT_EQ(fatals()[2].message, kMemMsgResizeGuard);
  EXPECT_EQ(fatals()[2].values[0], r + kBlockName);
  EXPECT_EQ(fatals()[2].values[2], 30u);
  EXPECT_TRUE(heap_ok());
}

// The trailer's checksum: reflected CRC-16, polynomial 0xA001, start 0xFBEA, bit by bit.
uint32_t crc_oracle(const std::vector<uint8_t>& bytes) {
  uint32_t c = 0xFBEA;
  for (uint8_t b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
  }
  return c;
}

class BlockTrailerTest : public MemResizeTest {
 protected:
  void SetUp() override {
    MemResizeTest::SetUp();
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t v = i;
      // Entry i is i put through eight shift rounds, so the table handles a whole byte at once.
      // Entry 1 comes out as 0xC0C1.
      for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
      guest_w32(kCrcTable + 4 * i, v);
    }
    guest_write(kBlockTrailerTag, "CHK1", 4);
    guest_w32(kBlockTrailerLength, 12);
    guest_w32(kBlockTrailerRequired, 0);
    file_ = text("data\\file.dat");
  }

  // A loaded block of `body` bytes plus, when asked, the trailer with a right or wrong check value.
  uint32_t loaded(uint32_t body, bool trailer, bool good = true) {
    std::vector<uint8_t> bytes(body);
    for (uint32_t i = 0; i < body; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    if (trailer) {
      // Computed before the trailer is appended, so the check value covers the body only. A wrong
      // value differs in the lowest bit.
      const uint32_t crc = crc_oracle(bytes) ^ (good ? 0 : 1);
      // Trailer layout: the 4-byte tag, four filler bytes, then the check value as a 32-bit word,
      // low byte first.
      const uint8_t tail_bytes[12] = {'C', 'H', 'K', '1', 9, 9, 9, 9, static_cast<uint8_t>(crc),
                                      static_cast<uint8_t>(crc >> 8), 0, 0};
      bytes.insert(bytes.end(), tail_bytes, tail_bytes + 12);
    }
    const uint32_t r = alloc_handle("file.dat", static_cast<uint32_t>(bytes.size()));
    guest_write(rec(r, kBlockData), bytes.data(), static_cast<uint32_t>(bytes.size()));
    call_routine(kMemWriteGuard, {r});
    return r;
  }
  uint32_t hook(uint32_t r, uint32_t fatal) { return call_routine(kBlockTrailerHook, {r, file_, 0x10, fatal}); }

  uint32_t file_ = 0;
};

TEST_F(BlockTrailerTest, TableCrcAgreesWithTheBitwiseOracle) {
  const uint32_t r = loaded(200, true);
  std::vector<uint8_t> bytes(200);
  guest_read(rec(r, kBlockData), bytes.data(), 200);
  EXPECT_EQ(call_routine(kCrc16, {rec(r, kBlockData), 200}), crc_oracle(bytes));
  EXPECT_EQ(call_routine(kBlockTrailerPresent, {r}), 1u);
  EXPECT_EQ(call_routine(kBlockTrailerValid, {r}), 1u);
}

TEST_F(BlockTrailerTest, PresenceNeedsTwelveBytesAndTheTag) {
  // 11 bytes are one short of a trailer, and the 40-byte body lacks the tag. An empty body with a
  // trailer is exactly 12 bytes long and valid, its check value being the CRC's start value.
  EXPECT_EQ(call_routine(kBlockTrailerPresent, {loaded(11, false)}), 0u);
  EXPECT_EQ(call_routine(kBlockTrailerPresent, {loaded(40, false)}), 0u);
  EXPECT_EQ(call_routine(kBlockTrailerPresent, {loaded(0, true)}), 1u);
  EXPECT_EQ(call_routine(kBlockTrailerValid, {loaded(0, true)}), 1u);
  EXPECT_EQ(call_routine(kBlockTrailerValid, {loaded(30, true, false)}), 0u);
  EXPECT_EQ(call_routine(kBlockTrailerValid, {loaded(30, false)}), 0u);
}

TEST_F(BlockTrailerTest, ValidTrailerIsCutOffInPlace) {
  const uint32_t r = loaded(100, true);
  const uint32_t data = rec(r, kBlockData);
  EXPECT_EQ(hook(r, 1), r);
  EXPECT_EQ(rec(r, kBlockSize), 100u);
  EXPECT_EQ(rec(r, kBlockData), data);
  EXPECT_EQ(guest_r32(data + 100), kMemGuardTagWord);
  EXPECT_EQ(fatal_count(), 0u);
  EXPECT_TRUE(heap_ok());
}

struct HookCase {
  const char* what;
  uint32_t body;
  bool trailer, good, required;
  uint32_t fatal;
  bool kept;
  uint32_t message;  // 0: none
};

TEST_F(BlockTrailerTest, HookAcceptsOrRejectsLoadedBlocks) {
  const HookCase cases[] = {
      {"no trailer, not required", 50, false, true, false, 1, true, 0},
      {"no trailer, required", 50, false, true, true, 1, false, kBlockTrailerMsgMissing},
      {"no trailer, required, quiet", 50, false, true, true, 0, false, 0},
      {"11 bytes, required", 11, false, true, true, 1, false, kBlockTrailerMsgMissing},
      {"bad check value", 50, true, false, false, 1, false, kBlockTrailerMsgBadCheck},
      {"bad check value, quiet", 50, true, false, true, 0, false, 0},
  };
  for (const HookCase& k : cases) {
    SCOPED_TRACE(k.what);
    guest_w32(kBlockTrailerRequired, k.required ? 1 : 0);
    const uint32_t r = loaded(k.body, k.trailer, k.good);
    // Read before the hook runs, because a rejected block is released and its record can no longer
    // be relied on for the size.
    const uint32_t size = rec(r, kBlockSize);
    const uint32_t before = fatal_count();
    const uint32_t got = hook(r, k.fatal);
    EXPECT_EQ(got, k.kept ? r : 0u);
    EXPECT_EQ(blocks().size(), k.kept ? 1u : 0u);
    if (k.kept) {
      EXPECT_EQ(rec(r, kBlockSize), size);
    }
    ASSERT_EQ(fatal_count(), before + (k.message ? 1u : 0u));
    if (k.message == kBlockTrailerMsgMissing) {
      EXPECT_EQ(last_fatal(), k.message);
      EXPECT_EQ(fatal_value(0), file_);
      EXPECT_EQ(fatal_value(1), size);
    }
    if (k.message == kBlockTrailerMsgBadCheck) {
      EXPECT_EQ(last_fatal(), k.message);
      EXPECT_EQ(fatal_value(0), file_);
      EXPECT_EQ(fatal_value(1), 1u);
      EXPECT_EQ(fatal_value(2) ^ fatal_value(3), 1u);  // stored and computed differ in the flipped bit
    }
    // Empties the heap for the next case, which counts on its own block being the only one.
    for (uint32_t b : blocks()) call_routine(kMemFreeHandle, {b});
    EXPECT_TRUE(heap_ok());
  }
  EXPECT_EQ(hook(0, 1), 0u);
}

TEST_F(BlockTrailerTest, InstallPointsTheReloadHookAtTheCheck) {
  call_routine(kBlockTrailerInstall);
  EXPECT_EQ(guest_r32(kBlockReloadHookSlot), kBlockTrailerHook);
}

}  // namespace
}  // namespace memtest
