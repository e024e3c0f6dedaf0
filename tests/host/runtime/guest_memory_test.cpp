// Guest memory: the word accessors, the misc area, the guest heap and guest strings.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/kit/guest_test.h"

namespace {

// Tests here compare exact heap and misc addresses, so each must start with untouched allocators.
class GuestMemoryTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Runs after the base SetUp, so that whatever that step wrote or allocated in guest memory is
    // gone before the test body.
    guest_memory_reset();
  }
  static bool all_zero(uint32_t a, uint32_t n) {
    const uint8_t* p = guest_ptr(a);
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
  }
};

// ---- memory and accessors ----

TEST_F(GuestMemoryTest, FreshMemoryIsZeroAndResetClearsWritesAndAllocators) {
  EXPECT_TRUE(all_zero(0, 0x1000));
  EXPECT_TRUE(all_zero(kGuestMemorySize - 0x1000, 0x1000));
  guest_w32(0x500000, 0xDEADBEEF);
  guest_w32(kGuestMemorySize - 4, 0x12345678);
  guest_misc_alloc(100);
  // Leaves an entry on the free list and makes the list take capacity, so the reset has both to
  // clear.
  guest_heap_free(guest_heap_alloc(100));
  guest_memory_reset();
  EXPECT_EQ(guest_r32(0x500000), 0u);
  EXPECT_EQ(guest_r32(kGuestMemorySize - 4), 0u);
  GuestHeapStats s = guest_heap_stats();
  EXPECT_EQ(s.misc_next, kGuestMiscStart);
  EXPECT_EQ(s.heap_top, kGuestHeapStart);
  EXPECT_EQ(s.free_count, 0u);
  // The reset gives up the list's capacity too, not just its entries.
  EXPECT_EQ(s.free_capacity, 0u);
}

TEST_F(GuestMemoryTest, WordsAreLittleEndianAndMayBeUnaligned) {
  // An odd address leaves the word unaligned; the bytes 11 22 33 44 land at 0x600001 to 0x600004.
  guest_w32(0x600001, 0x44332211);
  EXPECT_EQ(guest_r8(0x600001), 0x11u);
  EXPECT_EQ(guest_r8(0x600004), 0x44u);
  EXPECT_EQ(guest_r16(0x600002), 0x3322u);
  EXPECT_EQ(guest_r32(0x600001), 0x44332211u);
  // The bytes EF and CD replace 33 and 44, so the word at 0x600001 now reads 0xCDEF2211.
  guest_w16(0x600003, 0xABCDEF);  // only the low 16 bits land
  EXPECT_EQ(guest_r32(0x600001), 0xCDEF2211u);
  guest_w8(0x600001, 0x1FF);
  EXPECT_EQ(guest_r8(0x600001), 0xFFu);
  // The byte 0xFF reads as 255 through the unsigned accessor and as -1 through the signed one.
  EXPECT_EQ(guest_rs8(0x600001), -1);
  guest_w64(0x600011, 0x0102030405060708ull);
  EXPECT_EQ(guest_r64(0x600011), 0x0102030405060708ull);
  EXPECT_EQ(guest_r8(0x600011), 0x08u);
  guest_wf64(0x600023, -2.5);
  EXPECT_EQ(guest_rf64(0x600023), -2.5);
  guest_wf32(0x600031, 0.75f);
  EXPECT_EQ(guest_rf32(0x600031), 0.75f);
  // Stored as 00 00 00 80, so the upper half at 0x600042 is 0x8000, the lowest 16-bit value, and
  // the full word is the lowest 32-bit one.
  guest_w32(0x600040, 0x80000000u);
  EXPECT_EQ(guest_rs32(0x600040), INT32_MIN);
  EXPECT_EQ(guest_rs16(0x600042), INT16_MIN);
}

TEST_F(GuestMemoryTest, LastWordOfMemoryIsUsable) {
  guest_w32(kGuestMemorySize - 4, 0xCAFEF00D);
  EXPECT_EQ(guest_r32(kGuestMemorySize - 4), 0xCAFEF00Du);
  // Guest memory is 0x10000000 bytes in one piece, so the last address maps to the base plus
  // 0xFFFFFFF.
  EXPECT_EQ(guest_ptr(kGuestMemorySize - 1), guest_base + 0xFFFFFFF);
}

TEST_F(GuestMemoryTest, ViewReadsAndWritesTheSameBytesAsTheFreeAccessors) {
  // The view holds a copy of the base pointer. It stays usable only as long as the base does not
  // change, which the end of this test checks.
  const GuestView m = guest_view();
  EXPECT_EQ(m.base, guest_base);
  EXPECT_EQ(m.ptr(0x600001), guest_ptr(0x600001));
  // Written through the view, read by the free accessors, and the other way round.
  m.w32(0x600001, 0x44332211);
  EXPECT_EQ(guest_r32(0x600001), 0x44332211u);
  m.w16(0x600003, 0xABCDEF);  // only the low 16 bits land
  EXPECT_EQ(guest_r32(0x600001), 0xCDEF2211u);
  m.w8(0x600001, 0x1FF);
  EXPECT_EQ(guest_r8(0x600001), 0xFFu);
  m.w64(0x600011, 0x0102030405060708ull);
  EXPECT_EQ(guest_r64(0x600011), 0x0102030405060708ull);
  m.wf64(0x600023, -2.5);
  EXPECT_EQ(guest_rf64(0x600023), -2.5);
  m.wf32(0x600031, 0.75f);
  EXPECT_EQ(guest_rf32(0x600031), 0.75f);
  guest_w32(0x600040, 0x80000000u);
  EXPECT_EQ(m.r32(0x600040), 0x80000000u);
  EXPECT_EQ(m.rs32(0x600040), INT32_MIN);
  EXPECT_EQ(m.rs16(0x600042), INT16_MIN);
  EXPECT_EQ(m.r16(0x600042), 0x8000u);
  EXPECT_EQ(m.rs8(0x600043), INT8_MIN);
  EXPECT_EQ(m.r8(0x600043), 0x80u);
  EXPECT_EQ(m.r64(0x600011), 0x0102030405060708ull);
  EXPECT_EQ(m.rf64(0x600023), -2.5);
  EXPECT_EQ(m.rf32(0x600031), 0.75f);
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  // These five bytes end at the very last byte of memory.
  m.write(kGuestMemorySize - 5, bytes, 5);
  uint8_t back[5] = {};
  guest_read(kGuestMemorySize - 5, back, 5);
  EXPECT_EQ(std::memcmp(back, bytes, 5), 0);
  // Cleared so that the second comparison cannot pass on what guest_read left there.
  std::memset(back, 0, 5);
  m.read(kGuestMemorySize - 5, back, 5);
  EXPECT_EQ(std::memcmp(back, bytes, 5), 0);
  // A view taken before a reset still sees the same memory: the base never moves.
  ASSERT_TRUE(guest_memory_make());
  EXPECT_EQ(guest_view().base, m.base);
  // Making the memory again cleared it, and the old view sees the zeros.
  EXPECT_EQ(m.r32(0x600001), 0u);
}

// ---- guest strings ----

struct StringReadCase {
  const char* name;
  uint32_t address;  // 0: the null address; otherwise the string is written there
  const char* guest;
  // The size of the whole buffer with the terminator, so 5 leaves room for four characters.
  uint32_t length;
  const char* expected;
};

TEST_F(GuestMemoryTest, StringReadCutsAndAlwaysTerminates) {
  const StringReadCase cases[] = {
      {"length 1 gives an empty string", 0x700000, "abc", 1, ""},
      {"7 characters into 5 bytes", 0x700000, "ABCDEFG", 5, "ABCD"},
      {"exactly fits", 0x700000, "ABCD", 5, "ABCD"},
      {"shorter than the buffer", 0x700000, "xy", 64, "xy"},
      {"empty guest string", 0x700000, "", 8, ""},
      {"address 0 gives an empty string", 0, nullptr, 16, ""},
  };
  for (const StringReadCase& k : cases) {
    SCOPED_TRACE(k.name);
    guest_memory_reset();
    guest_w32(0, 0x41414141);  // address 0 must not be read even when it holds text
    if (k.guest) guest_string_write(k.address, k.guest);
    // Larger than the greatest length in the table, 64, so buf[k.length] is still inside the
    // array.
    char buf[80];
    // The filler lets the check at buf[k.length] notice a terminator written one byte too far.
    std::memset(buf, 'Z', sizeof buf);
    guest_string_read(k.address, buf, k.length);
    EXPECT_STREQ(buf, k.expected);
    EXPECT_EQ(buf[k.length], 'Z') << "wrote beyond the buffer";
  }
}

TEST_F(GuestMemoryTest, StringWriteStoresTheTerminator) {
  std::memset(guest_ptr(0x700000), 'q', 16);
  guest_string_write(0x700000, "hello");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(0x700000))), "hello");
  // The five letters and the terminator fill 0x700000 to 0x700005; the next byte keeps its old
  // value.
  EXPECT_EQ(guest_r8(0x700006), 'q');
}

// ---- misc area ----

TEST_F(GuestMemoryTest, MiscAllocationsAreAlignedZeroedAndOnlyGrow) {
  std::memset(guest_ptr(kGuestMiscStart), 0xEE, 0x100);  // left-overs must not show through
  // The start of each allocation is rounded up to 16. One byte from 0xD10000 moves the next start
  // to 0xD10010, and 17 bytes from there end at 0xD10021, which rounds to 0xD10030.
  uint32_t a = guest_misc_alloc(1);
  uint32_t b = guest_misc_alloc(17);
  uint32_t c = guest_misc_alloc(0);
  uint32_t d = guest_misc_alloc(16);
  EXPECT_EQ(a, 0xD10000u);
  EXPECT_EQ(b, 0xD10010u);
  EXPECT_EQ(c, 0xD10030u);
  EXPECT_EQ(d, 0xD10030u);  // a zero-byte allocation takes no room
  EXPECT_TRUE(all_zero(a, 1));
  EXPECT_TRUE(all_zero(b, 17));
  EXPECT_TRUE(all_zero(d, 16));
  // The padding between two allocations keeps its old content, so a caller may count on zeros only
  // within the size it asked for.
  EXPECT_EQ(guest_r8(a + 1), 0xEEu) << "only the n bytes taken are zeroed";
  EXPECT_EQ(guest_heap_stats().misc_next, 0xD10040u);
}

TEST_F(GuestMemoryTest, MiscStrdupCopiesTextWithTerminator) {
  // Leaves the next free address unaligned, so the string has to start at the rounded 0xD10010.
  guest_misc_alloc(3);
  uint32_t s = guest_misc_strdup("C:\\KVR");
  EXPECT_EQ(s, 0xD10010u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(s))), "C:\\KVR");
  // An empty string still takes one byte for its terminator, which is why the allocation after it
  // starts 16 bytes further on.
  EXPECT_EQ(guest_misc_strdup(""), 0xD10020u);
  EXPECT_EQ(guest_misc_alloc(1), 0xD10030u);
}

TEST_F(GuestMemoryTest, MiscAreaEndingExactlyAtItsEndSucceeds) {
  uint32_t a = guest_misc_alloc(kGuestMiscEnd - kGuestMiscStart);
  EXPECT_EQ(a, kGuestMiscStart);
  EXPECT_EQ(guest_heap_stats().misc_next, kGuestMiscEnd);
  // A zero-byte request succeeds even at the very end, because it takes no room; a single byte
  // then fails.
  EXPECT_EQ(guest_misc_alloc(0), kGuestMiscEnd);
  EXPECT_EQ(fatal_message_of([] { guest_misc_alloc(1); }), "misc area exhausted");
}

TEST_F(GuestMemoryTest, MiscAreaOneByteTooManyIsFatal) {
  guest_misc_alloc(5);  // next free 0xD10005, rounded to 0xD10010 by the next call
  const uint32_t room = kGuestMiscEnd - 0xD10010;
  EXPECT_EQ(fatal_message_of([&] { guest_misc_alloc(room + 1); }), "misc area exhausted");
  // The failed request before this one took nothing, so the full remaining room is still available
  // from the same address.
  EXPECT_EQ(guest_misc_alloc(room), 0xD10010u);
  // A size near 4 GB must be refused, not wrap around when added to the current address.
  EXPECT_EQ(fatal_message_of([] { guest_misc_alloc(0xFFFFFFFFu); }), "misc area exhausted");
}

// ---- guest heap ----

TEST_F(GuestMemoryTest, HeapZeroBytesGivesA32ByteBlock) {
  std::memset(guest_ptr(kGuestHeapStart), 0xAB, 64);
  uint32_t p = guest_heap_alloc(0);
  // The caller's address lies 16 bytes into the block. The header in front of it holds the size of
  // the whole block, header included.
  EXPECT_EQ(p, kGuestHeapStart + 16);
  EXPECT_EQ(guest_r32(p - 16), 32u);
  EXPECT_TRUE(all_zero(p, 16));
  EXPECT_EQ(guest_heap_stats().heap_top, kGuestHeapStart + 32);
}

struct HeapSizeCase {
  uint32_t n;
  uint32_t block;
};

TEST_F(GuestMemoryTest, HeapBlocksAreRoundedTo16PlusTheHeader) {
  // Block size is the request rounded up to 16 plus a 16-byte header, and at least 32. So 17
  // becomes 32 + 16 = 48, while 0 is raised to the minimum.
  const HeapSizeCase cases[] = {{0, 32}, {1, 32}, {16, 32}, {17, 48}, {20, 48}, {32, 48}, {33, 64}, {4096, 4112}};
  // Blocks follow each other without gaps, so the next caller's address is the previous one plus
  // the previous block size.
  uint32_t expected_address = kGuestHeapStart + 16;
  for (const HeapSizeCase& k : cases) {
    SCOPED_TRACE(k.n);
    uint32_t p = guest_heap_alloc(k.n);
    EXPECT_EQ(p, expected_address);
    EXPECT_EQ(p % 16, 0u);
    EXPECT_EQ(guest_r32(p - 16), k.block);
    expected_address += k.block;
  }
  // The running value is a caller's address, 16 bytes past the top at which the next header would
  // start.
  EXPECT_EQ(guest_heap_stats().heap_top, expected_address - 16);
}

// A request for 20 bytes (block 48) meets one free entry of `entry` bytes.
struct FirstFitCase {
  const char* name;
  uint32_t entry;       // size of the free entry
  uint32_t header;      // header of the block handed out
  uint32_t remaining;   // size left on the free list (0: the entry left the list)
};

TEST_F(GuestMemoryTest, HeapSplitsOnlyWhenAtLeast64BytesRemain) {
  // The request for 20 bytes needs 32 + 16 = 48. An entry of 96 would leave 48, below the limit of
  // 64, so the block keeps all 96; an entry of 112 leaves exactly 64 and is split.
  const FirstFitCase cases[] = {
      {"exact fit", 48, 48, 0},
      {"remainder 48 is kept with the block", 96, 96, 0},
      {"remainder 64 is split off", 112, 48, 64},
      {"large entry", 1024, 48, 976},
  };
  for (const FirstFitCase& k : cases) {
    SCOPED_TRACE(k.name);
    guest_memory_reset();
    // The entry sizes are multiples of 16, so asking for the size less the header gives a block of
    // exactly that size.
    uint32_t freed = guest_heap_alloc(k.entry - 16);
    uint32_t guard = guest_heap_alloc(0);  // keeps the entry away from the heap top
    // Dirties the whole payload, so the zero check also covers the surplus bytes of an entry that
    // was not split.
    std::memset(guest_ptr(freed), 0xCC, k.entry - 16);
    guest_heap_free(freed);
    uint32_t p = guest_heap_alloc(20);
    EXPECT_EQ(p, freed);
    EXPECT_EQ(guest_r32(p - 16), k.header);
    EXPECT_TRUE(all_zero(p, k.header - 16)) << "the whole payload is zeroed";
    GuestHeapStats s = guest_heap_stats();
    EXPECT_EQ(s.free_count, k.remaining ? 1u : 0u);
    EXPECT_EQ(s.heap_top, guard + 16) << "nothing taken from the top";
    if (k.remaining) {
      // The rest of the entry starts right after the block and fits a request of its exact size.
      uint32_t q = guest_heap_alloc(k.remaining - 16);
      // The rest's header starts where the shortened block ends, so both caller's addresses lie
      // k.header bytes apart.
      EXPECT_EQ(q, freed + k.header);
      EXPECT_EQ(guest_r32(q - 16), k.remaining);
      EXPECT_EQ(guest_heap_stats().free_count, 0u);
    }
  }
}

TEST_F(GuestMemoryTest, HeapReuseReturnsTheSameAddressZeroed) {
  uint32_t p = guest_heap_alloc(200);
  guest_heap_alloc(8);
  std::memset(guest_ptr(p), 0x5A, 200);
  guest_heap_free(p);
  uint32_t q = guest_heap_alloc(200);
  EXPECT_EQ(q, p);
  // 200 rounds up to 208, and the header makes it 224. All 208 payload bytes are cleared,
  // including the 8 beyond the request.
  EXPECT_EQ(guest_r32(q - 16), 224u);
  EXPECT_TRUE(all_zero(q, 208));
}

TEST_F(GuestMemoryTest, HeapTakesTheFirstFittingEntryAndTheLastEntryFillsTheGap) {
  uint32_t a = guest_heap_alloc(32);
  uint32_t small = guest_heap_alloc(0);
  uint32_t b = guest_heap_alloc(32);
  uint32_t c = guest_heap_alloc(32);
  guest_heap_alloc(0);
  guest_heap_free(small);  // [small]          too small for 32 bytes
  guest_heap_free(a);      // [small a]
  guest_heap_free(b);      // [small a b]
  guest_heap_free(c);      // [small a b c]
  EXPECT_EQ(guest_heap_alloc(32), a);  // first fit; c takes a's place: [small c b]
  // Shows the order after the removal: c was moved into the gap at the front, so it comes before b
  // although it was freed later.
  EXPECT_EQ(guest_heap_alloc(32), c);
  EXPECT_EQ(guest_heap_alloc(32), b);
  EXPECT_EQ(guest_heap_alloc(0), small);
  EXPECT_EQ(guest_heap_stats().free_count, 0u);
}

TEST_F(GuestMemoryTest, HeapFreeOutsideTheHeapIsIgnored) {
  uint32_t p = guest_heap_alloc(16);
  // Values below, inside and beyond the heap. kGuestHeapStart and the 15 bytes after it are
  // refused because the first header occupies them; the lowest address a caller can hold is 16
  // above the start.
  const uint32_t ignored[] = {0, 0x3FFFFF0, kGuestHeapStart, kGuestHeapStart + 15, 0x10000000, 0xFFFFFFFF};
  for (uint32_t a : ignored) {
    SCOPED_TRACE(a);
    guest_heap_free(a);
    GuestHeapStats s = guest_heap_stats();
    EXPECT_EQ(s.free_count, 0u);
    EXPECT_EQ(s.free_capacity, 0u);
  }
  EXPECT_EQ(p, kGuestHeapStart + 16);
  guest_heap_free(p);  // the lowest caller's address is a heap address
  GuestHeapStats s = guest_heap_stats();
  EXPECT_EQ(s.free_count, 1u);
  // Capacity for 256 entries appears with the first accepted free; the ignored ones left it at 0.
  EXPECT_EQ(s.free_capacity, 256u);
}

TEST_F(GuestMemoryTest, HeapFreeOfAnAddressWithoutABlockHeaderIsIgnored) {
  // 64 bytes make a block of 80, the size used as the valid header in the cases below.
  uint32_t a = guest_heap_alloc(64);
  uint32_t b = guest_heap_alloc(64);
  struct Case {
    const char* name;
    uint32_t address;
    uint32_t header;
  };
  const Case cases[] = {
      {"header too small", b, 16},
      {"header not a multiple of 16", b, 81},
      {"block reaching past the heap top", b, 0x1000000},
      {"address not on a block boundary", a + 8, 80},
      {"address above the heap top", kGuestHeapStart + 0x100000, 80},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Places the header where a free of this address would look for it. For a + 8 that is the
    // second half of a's own header, so a's size word stays intact.
    guest_w32(k.address - 16, k.header);
    guest_heap_free(k.address);
    EXPECT_EQ(guest_heap_stats().free_count, 0u);
  }
  // With its true size back, the same address is accepted, so the refusals above came from the
  // header and not from the address.
  guest_w32(b - 16, 80);
  guest_heap_free(b);
  EXPECT_EQ(guest_heap_stats().free_count, 1u);
}

TEST_F(GuestMemoryTest, FreeListGrowsFrom256To512WithoutLosingEntries) {
  constexpr int kBlocks = 257;
  std::vector<uint32_t> blocks;
  for (int i = 0; i < kBlocks; ++i) blocks.push_back(guest_heap_alloc(32));
  uint32_t top = guest_heap_stats().heap_top;
  for (int i = 0; i < kBlocks; ++i) {
    guest_heap_free(blocks[i]);
    GuestHeapStats s = guest_heap_stats();
    EXPECT_EQ(s.free_count, static_cast<uint32_t>(i + 1));
    // The list doubles when the 257th entry (i = 256) finds it full.
    EXPECT_EQ(s.free_capacity, i < 256 ? 256u : 512u);
  }
  // Blocks come back in another order than they were freed, so the addresses are compared as a
  // set. A block lost or handed out twice would leave the set short.
  std::set<uint32_t> again;
  for (int i = 0; i < kBlocks; ++i) {
    uint32_t p = guest_heap_alloc(32);
    EXPECT_EQ(guest_r32(p - 16), 48u);
    again.insert(p);
  }
  EXPECT_EQ(again, std::set<uint32_t>(blocks.begin(), blocks.end()));
  GuestHeapStats s = guest_heap_stats();
  EXPECT_EQ(s.heap_top, top) << "every block came from the free list";
  EXPECT_EQ(s.free_count, 0u);
  // The list keeps its larger capacity after it has been emptied.
  EXPECT_EQ(s.free_capacity, 512u);
}

TEST_F(GuestMemoryTest, NeighbouringFreeBlocksAreNotMergedAndTheTopNeverComesDown) {
  uint32_t a = guest_heap_alloc(16);
  uint32_t b = guest_heap_alloc(16);
  uint32_t top = guest_heap_stats().heap_top;
  guest_heap_free(a);
  guest_heap_free(b);
  // Needs a block of 48 + 16 = 64. The two free neighbours are 32 each, so neither fits alone and
  // the block comes from the top, with both entries left on the list.
  uint32_t big = guest_heap_alloc(48);  // would fit a and b together
  EXPECT_EQ(big, top + 16);
  EXPECT_EQ(guest_heap_stats().free_count, 2u);
}

// The heap holds 0xC000000 bytes; a single block may fill it.
constexpr uint32_t kHeapBytes = kGuestHeapEnd - kGuestHeapStart;

TEST_F(GuestMemoryTest, HeapEndingExactlyAtTheEndOfMemorySucceeds) {
  uint32_t first = guest_heap_alloc(0x100000 - 16);  // one 1 MB block
  // Together with the first block this takes the last byte of the heap, both headers included.
  uint32_t rest = guest_heap_alloc(kHeapBytes - 0x100000 - 16);
  EXPECT_EQ(first, kGuestHeapStart + 16);
  EXPECT_EQ(rest, kGuestHeapStart + 0x100000 + 16);
  EXPECT_EQ(guest_r32(rest - 16), kHeapBytes - 0x100000);
  EXPECT_EQ(guest_heap_stats().heap_top, kGuestHeapEnd);
  // The message names the rounded payload without the header: a request for 0 counts as 16.
  EXPECT_EQ(fatal_message_of([] { guest_heap_alloc(0); }), "guest heap exhausted (16 bytes requested)");
  // A freed block can still be handed out after the top has reached the end.
  guest_heap_free(first);
  // 1000 bytes need a block of 1008 + 16 = 1024, cut from the front of the freed 1 MB block, which
  // gives the same address again.
  EXPECT_EQ(guest_heap_alloc(1000), first);
}

struct HeapExhaustionCase {
  const char* name;
  uint32_t n;
  const char* message;
};

TEST_F(GuestMemoryTest, HeapPassingTheEndIsFatalWithTheRoundedSize) {
  const HeapExhaustionCase cases[] = {
      {"one byte past the end, rounded up", kHeapBytes - 15, "guest heap exhausted (201326592 bytes requested)"},
      {"sixteen bytes past the end", kHeapBytes, "guest heap exhausted (201326592 bytes requested)"},
      {"far beyond", 0x20000001, "guest heap exhausted (536870928 bytes requested)"},
  };
  for (const HeapExhaustionCase& k : cases) {
    SCOPED_TRACE(k.name);
    guest_memory_reset();
    EXPECT_EQ(fatal_message_of([&] { guest_heap_alloc(k.n); }), k.message);
    // The top is checked after the stop, so a refused request must not have moved it beforehand.
    EXPECT_EQ(guest_heap_stats().heap_top, kGuestHeapStart) << "a failed request takes nothing";
  }
}

TEST_F(GuestMemoryTest, HeapRequestNearFourGigabytesIsFatalNotASmallBlock) {
  // Rounding 0xFFFFFFF1 up to 16 must not wrap to a tiny block.
  EXPECT_EQ(fatal_message_of([] { guest_heap_alloc(0xFFFFFFF1u); }), "guest heap exhausted (4294967296 bytes requested)");
  EXPECT_EQ(guest_heap_stats().heap_top, kGuestHeapStart);
}

TEST_F(GuestMemoryTest, HeapExhaustedAfterManyBlocksWhenNoFreeEntryFits) {
  // 191 blocks of 1 MB leave 1 MB less 16 bytes at the top; a free 64-byte entry does not help.
  uint32_t small = guest_heap_alloc(48);
  guest_heap_alloc(0);
  for (int i = 0; i < 191; ++i) guest_heap_alloc(0x100000 - 16);
  guest_heap_free(small);
  uint32_t room = kGuestHeapEnd - guest_heap_stats().heap_top;
  EXPECT_EQ(room, 0x100000u - 96);
  // room is a multiple of 16, so room - 15 rounds up to room itself and no space is left for the
  // header. The request of one byte less, made next, fills the heap exactly.
  EXPECT_EQ(fatal_message_of([&] { guest_heap_alloc(room - 15); }),
            "guest heap exhausted (" + std::to_string(room) + " bytes requested)");
  uint32_t top = guest_heap_stats().heap_top;
  EXPECT_EQ(guest_heap_alloc(room - 16), top + 16);
  EXPECT_EQ(guest_heap_stats().heap_top, kGuestHeapEnd);
  // 40 rounds to 48 and with the header needs 64, exactly the size of the freed entry.
  EXPECT_EQ(guest_heap_alloc(40), small) << "the free entry still serves what fits";
}

}  // namespace
