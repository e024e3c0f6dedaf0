// Heap bitmaps, surface headers and the page pool.
#include "tests/game/lib/gfx/gfx_fixture.h"

namespace {

// Gives each test a fresh table pool and helpers to read it. A pool block is a word count n, a use
// count and then n table words. Tables are passed around by the address of their first word, so
// the two counts lie just before it.
class BitmapTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // 13 bytes are the 12 characters of the format and its closing zero.
    guest_write(kBmpNameFormat, "bmp %dx%dx%d", 13);
    // The pool size is in words and is read by the init routine, so it has to be set before the
    // call.
    guest_w32(kPoolSize, 4096);
    call_routine(kBmpPoolInit);
  }
  static uint32_t table_word(uint32_t table, uint32_t k) { return guest_r32(table + 4 * k); }
  static uint32_t uses(uint32_t table) { return guest_r32(table - 4); }
  static uint32_t words(uint32_t table) { return guest_r32(table - 8); }
  // The pool's blocks as (n, uses) pairs, in order.
  static std::vector<std::pair<uint32_t, uint32_t>> pool_blocks() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // The step is two count words plus n table words, in bytes. The walk ends exactly at the pool
    // end only while the blocks cover the pool without gaps.
    for (uint32_t b = guest_r32(kPoolAddress); b < guest_r32(kPoolEnd); b += 8 + 4 * guest_r32(b)) {
      out.emplace_back(guest_r32(b), guest_r32(b + 4));
    }
    return out;
  }
  // Asks for a table whose entry k is start + k * step; 0 comes back when no block can hold it.
  uint32_t take(uint32_t start, uint32_t step, uint32_t count) { return call_regs(kBmpPoolTakeTable, start, step, count); }
};

TEST_F(BitmapTest, A640By480EightBitBitmapHasItsHeaderImageAndTables) {
  const uint32_t handle = call_routine(kBmpAlloc, {640, 480, 8, 0x30, 1});
  ASSERT_NE(handle, 0u);
  // A handle is the address of a word that holds the bitmap's address, so it takes one more read
  // to get to the header.
  const uint32_t bmp = guest_r32(handle);
  ASSERT_EQ(blocks.size(), 2u);  // the pool, the bitmap
  // 72 bytes come before the pixels: the 56-byte bitmap header and the 16-byte image header. 640 x
  // 480 at one byte each adds 307200.
  EXPECT_EQ(blocks[1].size, 72u + 307200u);
  EXPECT_EQ(blocks[1].flags, 0x30u);
  EXPECT_EQ(blocks[1].name, "bmp 640x480x8");
  EXPECT_EQ(guest_r32(bmp + kBmpWidth), 640u);
  EXPECT_EQ(guest_r32(bmp + kBmpHeight), 480u);
  EXPECT_EQ(guest_r32(bmp + kBmpClipLeft), 0u);
  EXPECT_EQ(guest_r32(bmp + kBmpClipTop), 0u);
  EXPECT_EQ(guest_r32(bmp + kBmpClipRight), 640u);
  EXPECT_EQ(guest_r32(bmp + kBmpClipBottom), 480u);
  EXPECT_EQ(guest_r32(bmp + kBmpRowLength), 640u);
  EXPECT_EQ(guest_r8(bmp + kBmpBits), 8);
  EXPECT_EQ(guest_r8(bmp + kBmpFormat), kFormat8);
  EXPECT_EQ(static_cast<int8_t>(guest_r8(bmp + kBmpPixelShift)), 0);
  EXPECT_EQ(guest_r32(bmp + kBmpBanked), 0u);
  EXPECT_EQ(guest_r32(bmp + kBmpSurface), 0u);
  const uint32_t image = guest_r32(bmp + kBmpImage);
  EXPECT_EQ(image, bmp + 56);
  EXPECT_EQ(guest_r8(image + kShapeType), kFormat8);
  EXPECT_EQ(guest_r16(image + kShapeWidth), 640);
  EXPECT_EQ(guest_r16(image + kShapeHeight), 480);
  for (uint32_t off = 8; off < 16; ++off) EXPECT_EQ(guest_r8(image + off), 0) << off;
  const uint32_t rows = guest_r32(bmp + kBmpRowTable), cols = guest_r32(bmp + kBmpColumnTable);
  // Row entries are offsets from the image header, so row 0 starts at 16, behind that header, and
  // row 1 at 16 + 640 = 656. Column entries are offsets within a row and start at 0.
  EXPECT_EQ(table_word(rows, 0), 16u);
  EXPECT_EQ(table_word(rows, 1), 656u);
  EXPECT_EQ(table_word(rows, 479), 16u + 479u * 640u);
  EXPECT_EQ(table_word(cols, 0), 0u);
  EXPECT_EQ(table_word(cols, 639), 639u);
}

TEST_F(BitmapTest, DepthsGiveTheirRowLengthsShiftsFormatsAndColumnSteps) {
  struct Case {
    uint32_t width, bits, screen_bits;
    uint32_t row_length, bits_field;
    int8_t shift;
    uint8_t format;
    uint32_t column_step;
  };
  // The row length is width times stored bits over 8, rounded up for the small depths: 3 pixels of
  // 4 bits give 2 bytes. Depth 1 is stored as 2 bits, so 10 pixels take 3 bytes; depth 15 is
  // stored as 16. Depth 0 means the screen's depth, or 8 when that is 0 too. Pixels smaller than a
  // byte have a column step of 0. Depth 12 gets format 0 and a length of 13 for 9 pixels, rounded
  // down.
  const Case cases[] = {
      {3, 4, 0, 2, 4, -1, kFormat4, 0},      {10, 1, 0, 3, 2, -2, kFormat1, 0},    {5, 15, 0, 10, 16, 1, kFormat15, 2},
      {5, 16, 0, 10, 16, 1, kFormat16, 2},   {5, 24, 0, 15, 24, 1, kFormat24, 3},  {5, 32, 0, 20, 32, 2, kFormat32, 4},
      {7, 0, 0, 7, 8, 0, kFormat8, 1},       {7, 0, 16, 14, 16, 1, kFormat16, 2},  {9, 12, 0, 13, 12, 0, 0, 1},
  };
  for (const Case& k : cases) {
    // The screen depth is guest state that depth 0 reads, so it is set anew for each case.
    guest_w32(kScreenDepth, k.screen_bits);
    const uint32_t bmp = call_routine(kBmpCreateDepth, {k.width, 2, k.bits, 0});
    ASSERT_NE(bmp, 0u);
    const std::string row = std::to_string(k.width) + "x" + std::to_string(k.bits) + "/" + std::to_string(k.screen_bits);
    EXPECT_EQ(guest_r32(bmp + kBmpRowLength), k.row_length) << row;
    EXPECT_EQ(guest_r8(bmp + kBmpBits), k.bits_field) << row;
    EXPECT_EQ(static_cast<int8_t>(guest_r8(bmp + kBmpPixelShift)), k.shift) << row;
    EXPECT_EQ(guest_r8(bmp + kBmpFormat), k.format) << row;
    const uint32_t cols = guest_r32(bmp + kBmpColumnTable);
    for (uint32_t x = 0; x < k.width; ++x) EXPECT_EQ(table_word(cols, x), x * k.column_step) << row;
    EXPECT_EQ(table_word(guest_r32(bmp + kBmpRowTable), 1), 16u + k.row_length) << row;
    call_routine(kBmpDestroy, {bmp});
  }
  // Each destroy gave back the block and both tables, and the pool has merged into one free block
  // again.
  EXPECT_EQ(live_blocks(), 1u);  // only the pool
  EXPECT_EQ(pool_blocks().size(), 1u);
}

TEST_F(BitmapTest, SizeLimitsRefuseQuietlyWithoutTheFatalFlag) {
  struct Case {
    uint32_t width, height;
    bool accepted;
  };
  const Case cases[] = {{16384, 1, true}, {16385, 1, false}, {1, 8192, true}, {1, 8193, false}, {0xFFFFFFFF, 1, false}};
  call_routine(kBmpPoolFree);
  // The 4096 words from SetUp cannot hold a column table of 16384 entries. The accepted bitmaps
  // are not destroyed, so the larger pool has to keep that table and the 8192-entry row table
  // together; the three calls of a case share equal tables.
  guest_w32(kPoolSize, 0x8000);
  call_routine(kBmpPoolInit);
  for (const Case& k : cases) {
    // The three calls with a quiet answer must agree on the limits. A width of 0xFFFFFFFF must be
    // refused as well, not taken for a small negative number.
    const uint32_t handle = call_routine(kBmpTryAllocHandle, {k.width, k.height, 8, 0});
    EXPECT_EQ(handle != 0, k.accepted) << k.width << "x" << k.height;
    EXPECT_EQ(call_routine(kBmpTryCreateDepth, {k.width, k.height, 8, 0}) != 0, k.accepted) << k.width;
    EXPECT_EQ(call_routine(kBmpCreateEx, {k.width, k.height, 8, 0, 0}) != 0, k.accepted) << k.width;
    if (!k.accepted) {
      EXPECT_FALSE(fatal_message_of([&] { call_routine(kBmpAllocHandle, {k.width, k.height, 8, 0}); }).empty());
      ASSERT_FALSE(fatal->calls.empty());
      // The fatal routine's stack arguments include the refused width and both limits, 16384 wide
      // and 8192 high.
      EXPECT_EQ(fatal->calls.back().stack[1], k.width);
      EXPECT_EQ(fatal->calls.back().stack[4], 16384u);
      EXPECT_EQ(fatal->calls.back().stack[5], 8192u);
    }
  }
}

TEST_F(BitmapTest, FailuresWithoutTheFatalFlagReturnZeroAndKeepNothing) {
  fail_allocations = 1;
  EXPECT_EQ(call_routine(kBmpTryCreateDepth, {8, 8, 8, 0}), 0u);
  EXPECT_FALSE(fatal_message_of([&] {
                 fail_allocations = 1;
                 call_routine(kBmpCreateDepth, {8, 8, 8, 0});
               }).empty());
  // The size in the message is the whole block, 72 bytes of headers plus 8 x 8 pixels.
  EXPECT_EQ(fatal->calls.back().stack[4], 72u + 64u);
  EXPECT_EQ(fatal->calls.back().stack[5], 0x12345u);
  // A full pool: the block and the table already taken go back.
  guest_w32(kPoolSize, 300);
  call_routine(kBmpPoolInit);
  // 300 words make one free block of 298. If the 295 columns go first they take the whole block,
  // since 3 spare words are too few to split; if the 4 rows go first, 298 - 6 = 292 words are
  // left. In both orders the second table does not fit.
  EXPECT_EQ(call_routine(kBmpTryCreateDepth, {295, 4, 8, 0}), 0u);
  EXPECT_EQ(live_blocks(), 1u);
  // One free block of full length shows that the table taken first was released and not just
  // marked.
  EXPECT_EQ(pool_blocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{298, 0}}));
  // No pool at all.
  call_routine(kBmpPoolFree);
  EXPECT_EQ(guest_r32(kPoolAddress), 0u);
  EXPECT_EQ(call_routine(kBmpTryCreateDepth, {8, 8, 8, 0}), 0u);
  EXPECT_FALSE(fatal_message_of([&] { call_routine(kBmpCreateDepth, {8, 8, 8, 0}); }).empty());
}

TEST_F(BitmapTest, PoolStartsAsOneFreeBlockAndRefusesASizeBelow204) {
  guest_w32(kPoolSize, 204);
  // Forgets the pool from SetUp on both sides, in the fixture's list and in the guest word, so
  // that init starts without an old pool and its block is the first in the list.
  blocks.clear();
  guest_w32(kPoolAddress, 0);
  const uint32_t pool = call_routine(kBmpPoolInit);
  // The block's own two count words come out of the pool size: 204 - 2 = 202 words, and 204 x 4 =
  // 816 bytes.
  EXPECT_EQ(pool_blocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{202, 0}}));
  EXPECT_EQ(guest_r32(kPoolEnd), pool + 204 * 4);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, 816u);
  guest_w32(kPoolSize, 203);
  EXPECT_FALSE(fatal_message_of([&] { call_routine(kBmpPoolInit); }).empty());
  EXPECT_EQ(fatal->calls.back().stack[1], 203u);
}

TEST_F(BitmapTest, EqualTablesAreSharedWhenLongEnough) {
  const uint32_t a = call_routine(kBmpCreateDepth, {640, 480, 8, 0});
  const uint32_t b = call_routine(kBmpCreateDepth, {640, 200, 8, 0});
  // Both row tables start at 16 and step by 640. The 480-entry table already holds the 200 entries
  // the second bitmap needs, so it gets a second use instead of a new block.
  EXPECT_EQ(guest_r32(a + kBmpRowTable), guest_r32(b + kBmpRowTable));
  EXPECT_EQ(uses(guest_r32(a + kBmpRowTable)), 2u);
  EXPECT_EQ(guest_r32(a + kBmpColumnTable), guest_r32(b + kBmpColumnTable));
  call_routine(kBmpDestroy, {a});
  call_routine(kBmpDestroy, {b});
  // In the other order the first table has just 200 entries, too few for 480 rows, so the rows get
  // separate tables. The column tables have 640 entries either way and are still shared.
  const uint32_t c = call_routine(kBmpCreateDepth, {640, 200, 8, 0});
  const uint32_t d = call_routine(kBmpCreateDepth, {640, 480, 8, 0});
  EXPECT_NE(guest_r32(c + kBmpRowTable), guest_r32(d + kBmpRowTable));
  EXPECT_EQ(uses(guest_r32(c + kBmpRowTable)), 1u);
  EXPECT_EQ(guest_r32(c + kBmpColumnTable), guest_r32(d + kBmpColumnTable));
}

TEST_F(BitmapTest, TakingSplitsOnlyWithEightWordsToSpareAndReleasingMerges) {
  guest_w32(kPoolSize, 204);  // one free block of 202 words
  call_routine(kBmpPoolInit);
  const uint32_t t = take(5, 3, 195);  // 202 < 195 + 8: not split, all 202 words filled
  ASSERT_NE(t, 0u);
  EXPECT_EQ(words(t), 202u);
  // The whole block is filled, beyond the 195 entries asked for, so a later request for up to 202
  // entries of the same series could use it.
  for (uint32_t k = 0; k < 202; ++k) EXPECT_EQ(table_word(t, k), 5 + 3 * k);
  EXPECT_EQ(take(0, 1, 1), 0u);  // full
  cpu.eax = t;
  call(cpu, kBmpPoolReleaseTable, kKitEntryAddress);
  EXPECT_EQ(pool_blocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{202, 0}}));

  guest_w32(kPoolSize, 400);
  call_routine(kBmpPoolInit);
  const uint32_t x = take(0, 1, 20), y = take(0, 2, 20), z = take(0, 4, 20);
  // Each table of 20 takes 22 words with its counts, so three of them leave 398 - 66 = 332 in the
  // free block.
  EXPECT_EQ(pool_blocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{20, 1}, {20, 1}, {20, 1}, {398 - 66, 0}}));
  EXPECT_EQ(take(0, 2, 15), y);  // shared
  EXPECT_EQ(uses(y), 2u);
  // Releasing x frees the first block, with y still in use behind it. Releasing z merges it with
  // the free tail, 332 + 22 = 354 = 398 - 44. Releasing y drops its count from 2 to 1 and keeps
  // the block.
  for (uint32_t table : {x, z, y}) {
    cpu.eax = table;
    call(cpu, kBmpPoolReleaseTable, kKitEntryAddress);
  }
  EXPECT_EQ(pool_blocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{20, 0}, {20, 1}, {398 - 44, 0}}));
  cpu.eax = y;
  cpu.ebx = 0xB0B0;
  cpu.ecx = 0xC0C0;
  cpu.edx = 0xD0D0;
  // The last use of y ends here. Its block has free neighbours on both sides and must merge with
  // both: 20 + 2 + 20 + 2 + 354 = 398. The three registers set above must come back unchanged.
  call(cpu, kBmpPoolReleaseTable, kKitEntryAddress);
  EXPECT_EQ(pool_blocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{398, 0}}));
  EXPECT_EQ(cpu.ebx, 0xB0B0u);
  EXPECT_EQ(cpu.ecx, 0xC0C0u);
  EXPECT_EQ(cpu.edx, 0xD0D0u);
  // A table that is no block of the pool.
  const uint32_t t2 = take(0, 1, 30);
  // With a use count of 1 in front, the address looks like a table in use; walking the pool from
  // its start shows that no block begins there.
  guest_w32(t2 + 4, 1);  // a table address inside a block, whose word before reads as one use
  EXPECT_FALSE(fatal_message_of([&] {
                 cpu.eax = t2 + 8;
                 call(cpu, kBmpPoolReleaseTable, kKitEntryAddress);
               }).empty());
}

TEST_F(BitmapTest, SurfaceHeadersTakeTheStaticRecordsOrABlockAndLocksUpdateThem) {
  const uint32_t screen = call_routine(kBmpInitSurfaceHeader, {640, 480, 848, 8, kWhereScreen, 0x700000, 0x610000});
  EXPECT_EQ(screen, kScreenHeader);
  // Init stores the given address plus 100, while a later lock stores its address as it is. The
  // row table here starts at 0, without the 16 bytes of an image header, so row 2 is at 2 x 848.
  EXPECT_EQ(guest_r32(screen + kBmpImage), 0x700000u + 100);
  EXPECT_EQ(guest_r32(screen + kBmpSurface), 0x610000u);
  EXPECT_EQ(table_word(guest_r32(screen + kBmpRowTable), 2), 2u * 848);
  EXPECT_EQ(call_routine(kBmpInitSurfaceHeader, {640, 480, 640, 8, kWhereBack, 0, 0}), kBackHeader);
  // Any place other than screen and back buffer gets its own block of 56 bytes, the bare header,
  // with the place value as allocation flags.
  const uint32_t other = call_routine(kBmpInitSurfaceHeader, {320, 200, 320, 16, 0x4, 0, 0});
  EXPECT_EQ(blocks.back().size, 56u);
  EXPECT_EQ(blocks.back().flags, 4u);
  EXPECT_EQ(guest_r8(other + kBmpFormat), kFormat16);
  // One pixel above the limit of 1280 is refused as fatal, and the limit is among the message
  // arguments.
  EXPECT_FALSE(fatal_message_of([&] { call_routine(kBmpInitSurfaceHeader, {1281, 10, 1281, 8, kWhereBack, 0, 0}); }).empty());
  EXPECT_EQ(fatal->calls.back().stack[3], 1280u);

  // A lock with the same row length keeps the table; another length takes a new one; clips clamp.
  const uint32_t rows = guest_r32(other + kBmpRowTable);
  call_routine(kBmpUpdateFromLock, {other, 320, 0x720000});
  EXPECT_EQ(guest_r32(other + kBmpImage), 0x720000u);
  EXPECT_EQ(guest_r32(other + kBmpRowTable), rows);
  struct Clip {
    int32_t l, t, r, b, wl, wt, wr, wb;
  };
  // Each row gives a clip before the lock and the clip expected after it, for a surface of 320 x
  // 200. Left and top are limited to the size first, then right and bottom are kept between them
  // and the size. So 20..10 becomes the empty range 20..20, and 400..100 becomes 320..320.
  const Clip clips[] = {{0, 0, 500, 300, 0, 0, 320, 200}, {20, 0, 10, 200, 20, 0, 20, 200},
                        {400, 250, 100, 50, 320, 200, 320, 200}, {5, 30, 300, 10, 5, 30, 300, 30}};
  for (const Clip& k : clips) {
    guest_w32(other + kBmpClipLeft, static_cast<uint32_t>(k.l));
    guest_w32(other + kBmpClipTop, static_cast<uint32_t>(k.t));
    guest_w32(other + kBmpClipRight, static_cast<uint32_t>(k.r));
    guest_w32(other + kBmpClipBottom, static_cast<uint32_t>(k.b));
    // Row length 640 differs from the 320 in use, so the first pass takes a new row table and the
    // later passes keep it.
    call_routine(kBmpUpdateFromLock, {other, 640, 0x730000});
    EXPECT_EQ(static_cast<int32_t>(guest_r32(other + kBmpClipLeft)), k.wl);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(other + kBmpClipTop)), k.wt);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(other + kBmpClipRight)), k.wr);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(other + kBmpClipBottom)), k.wb);
  }
  EXPECT_NE(guest_r32(other + kBmpRowTable), rows);
  EXPECT_EQ(table_word(guest_r32(other + kBmpRowTable), 3), 3u * 640);
  // Header 0 is the drawing context.
  call_routine(kBmpUpdateFromLock, {0, 0, 0x740000});
  EXPECT_EQ(guest_r32(kDrawContext + kBmpImage), 0x740000u);

  const size_t before = live_blocks();
  // The allocated header goes back to the heap; freeing the static one must leave the heap alone,
  // so the count drops by one and not two.
  call_routine(kBmpFreeSurfaceHeader, {other});
  call_routine(kBmpFreeSurfaceHeader, {screen});
  EXPECT_EQ(live_blocks(), before - 1);  // the static header is no block
}

}  // namespace

namespace {

class SurfaceBitmapTest : public BitmapTest {};

TEST_F(SurfaceBitmapTest, SurfaceBitmapsFallBackToSystemMemoryOnlyForANegativeVideoFlag) {
  FakeRoutine& create = fake_routine(kDispCreateSurface);
  // Seven recorded stack words make the fifth argument readable in the checks below.
  create.stack_words = 7;
  // Creation fails when the fifth argument is 16 and succeeds otherwise, which forces the second
  // attempt.
  create.body = [](GuestCpuState& c) { c.eax = arg<5>(c) == 16 ? 0 : 0x620000; };
  FakeRoutine& describe = fake_routine(kDispDescribeSurface);
  describe.body = [](GuestCpuState& c) {
    const uint32_t values[5] = {320, 200, 8, 336, 0x710000};
    // The first argument is the surface; from esp + 8 on come five addresses, and the fake writes
    // one value through each of them.
    for (uint32_t i = 0; i < 5; ++i) guest_w32(guest_r32(c.esp + 8 + 4 * i), values[i]);
  };
  FakeRoutine& release = fake_routine(kDispReleaseSurface);
  // With a flag of 1 the refusal is final: one create call and an answer of 0. With -1 below the
  // routine tries 16 and then 8, which makes three calls in all.
  EXPECT_EQ(call_routine(kBmpCreateSurface, {320, 200, 8, 0, 1}), 0u);
  const uint32_t header = call_routine(kBmpCreateSurface, {320, 200, 8, 0, 0xFFFFFFFF});
  ASSERT_NE(header, 0u);
  ASSERT_EQ(create.calls.size(), 3u);
  EXPECT_EQ(create.calls[1].stack[5], 16u);
  EXPECT_EQ(create.calls[2].stack[5], 8u);
  EXPECT_EQ(guest_r32(header + kBmpSurface), 0x620000u);
  // The row length is the one the surface reports, 336, and not the width of 320.
  EXPECT_EQ(guest_r32(header + kBmpRowLength), 336u);
  EXPECT_EQ(guest_r32(header + kBmpImage), 0x710000u + 100);
  EXPECT_TRUE(release.calls.empty());
  // Destroying it gives the surface back through the display layer.
  call_routine(kBmpDestroy, {header});
  ASSERT_EQ(release.calls.size(), 1u);
  EXPECT_EQ(release.calls[0].stack[1], 0x620000u);
}

}  // namespace
