// The run-list blit against a reference that follows each run pixel by pixel: destination pixels
// by index in groups of 65,536, rows continued at column 0 of the next destination and source row,
// source columns picked by the list's horizontal step; lock failures before and during the list.
#include <gtest/gtest.h>

#include <vector>

#include "tests/game/lib/r3d/raster_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/gfx_sprite_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"

namespace {

using raster_test::kScratch;

constexpr uint32_t kImage = kScratch;           // ShapeHeader and its rows
constexpr uint32_t kList = kScratch + 0x40000;  // the run list
// The width of 37 is odd and shares no factor with the 64 or 320 pixel targets, so mixing up
// source and destination pitch shows in the picture.
constexpr int32_t kSourceWidth = 37, kSourceHeight = 20;

// One run as the tests state it. The source index is row * 37 + column; the destination has only
// 16 bits, so it counts from the start of its group's window and not from the start of the target.
struct ListRun {
  uint32_t source_index;
  uint16_t destination, count;
};

// Each test makes a target, an image and a list in guest memory, calls the blit, then replays the
// same list through expect_runs into expected_ and compares the two pictures. The values set in
// SetUp hold until a test overrides them.
class RunListTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    // make_source writes format 2 for 8-bit and 5 for 16-bit images; these two entries give the
    // row-bytes fake below the matching depths.
    guest_w8(kPixelFormatBits + 2, 8);
    guest_w8(kPixelFormatBits + 5, 16);
    // High enough that no list here reaches it, so the lock is renewed only in the test that
    // lowers this limit.
    guest_w32(kRelockPixels, 100000);
    // The span routines and helpers by their contracts.
    contract_fake(kBmpSpanSetSourceContract, [this](GuestCpuState& c) {
      source_base_ = arg<0>(c);
      offsets_ = arg<1>(c);
      bmp_span_set_source_answer(c);
    });
    contract_fake(kBmpSpanOpaqueContract, [this](GuestCpuState& c) {
      bmp_span_opaque_answer(c);
      ++spans;
    });
    // Bits per row rounded up to whole bytes, with the top bit of the format byte masked off: 37
    // pixels give 37 bytes at 8 bits and 74 at 16.
    fake_routine(kRasterRowBytes).body = [](GuestCpuState& c) {
      const uint32_t bits = guest_r8(kPixelFormatBits + (guest_r8(arg<0>(c)) & 0x7F));
      c.eax = (bits * guest_r16(arg<0>(c) + 4) + 7) / 8;
    };
    fake_routine(kRasterBuildTexelOffsets).body = [](GuestCpuState& c) {
      const int32_t n = arg<6, int32_t>(c);
      // Entries are written in pairs, so an odd count fills one more than asked: 5 writes 6, and
      // 1537 writes 1538. Coordinates are 16.16 fixed point, stepped in unsigned arithmetic so
      // that a wrap is well defined.
      for (int32_t k = 0; k < 2 * ((n + 1) / 2); ++k) {
        const int32_t u = static_cast<int32_t>(arg<1>(c) + static_cast<uint32_t>(k) * arg<3>(c)) >> 16;
        const int32_t v = static_cast<int32_t>(arg<2>(c) + static_cast<uint32_t>(k) * arg<4>(c)) >> 16;
        guest_w32(arg<0>(c) + 4 * static_cast<uint32_t>(k), static_cast<uint32_t>(arg<5, int32_t>(c) * v + u));
      }
    };
    // Kept so that tests can count the renewals and, by setting eax to 0, make them fail.
    relock = &contract_fake_eax(kDispRelockContract, 1);
  }
  // A source image of the given depth whose pixels tell their row and column apart.
  void make_source(uint32_t bits) {
    guest_w8(kImage, bits == 8 ? 2 : 5);
    guest_w16(kImage + 4, kSourceWidth);
    guest_w16(kImage + 6, kSourceHeight);
    const uint32_t row_bytes = bits / 8 * kSourceWidth;
    for (int32_t y = 0; y < kSourceHeight; ++y)
      for (int32_t x = 0; x < kSourceWidth; ++x) {
        // The low bit is forced on so that no source pixel is 0, even after the 8-bit value is cut
        // to a byte: row 19, column 36 gives 319, stored as 63.
        const uint32_t v = bits == 8 ? static_cast<uint32_t>(y * 11 + x * 3 + 1) | 1 : static_cast<uint32_t>(y << 8 | x) | 0x8001;
        const uint32_t at = kImage + 16 + static_cast<uint32_t>(y) * row_bytes + static_cast<uint32_t>(x) * bits / 8;
        if (bits == 8) guest_w8(at, static_cast<uint8_t>(v));
        else guest_w16(at, static_cast<uint16_t>(v));
      }
  }
  uint32_t source_pixel(uint32_t bits, int32_t x, int32_t y) {
    // Rows have no padding, so a column past 36 reads on into the next source row. Wide runs in
    // the cases below depend on this.
    const uint32_t at = kImage + 16 + static_cast<uint32_t>(y * kSourceWidth + x) * bits / 8;
    return bits == 8 ? guest_r8(at) : guest_r16(at);
  }
  // Writes the list: groups of runs, the step and the prepared count.
  uint32_t make_list(const std::vector<std::vector<ListRun>>& groups, uint32_t step, uint16_t prepared) {
    guest_w16(kList + kRunListGroups, static_cast<uint16_t>(groups.size()));
    guest_w16(kList + kRunListPrepared, prepared);
    guest_w32(kList + kRunListStep, step);
    // Groups follow each other without padding: a 2-byte run count, then 8 bytes a run. Two runs
    // take 18 bytes, and an empty group is its count alone.
    uint32_t at = kList + kRunListFirstGroup;
    for (const auto& g : groups) {
      guest_w16(at, static_cast<uint16_t>(g.size()));
      at += 2;
      for (const ListRun& r : g) {
        guest_w32(at, r.source_index);
        guest_w16(at + 4, r.destination);
        guest_w16(at + 6, r.count);
        at += 8;
      }
    }
    return kList;
  }
  // The reference: each run pixel by pixel.
  void expect_runs(const std::vector<std::vector<ListRun>>& groups, uint32_t step, uint32_t bits, size_t runs_drawn = SIZE_MAX) {
    size_t n = 0;
    for (size_t g = 0; g < groups.size(); ++g)
      for (const ListRun& r : groups[g]) {
        // Counts runs across all groups, those of length 0 included, so a limit of 2 leaves out
        // the third run and everything after it.
        if (n++ >= runs_drawn) return;
        // Index 37 * 3 + 4 = 115 splits into source row 3, column 4.
        int32_t sy = static_cast<int32_t>(r.source_index) / kSourceWidth, sx = static_cast<int32_t>(r.source_index) % kSourceWidth;
        const int32_t index = static_cast<int32_t>(g * 65536 + r.destination);
        int32_t y = index / width_, x = index % width_;
        // j counts the pixels of the whole run, while k counts those since the run or the current
        // row began, because the horizontal step starts afresh on each row.
        for (int32_t k = 0, j = 0; j < r.count; ++j, ++k, ++x) {
          // Tested before drawing, so a run that ends on the last column does not move on. With
          // 140 pixels from column 60 of a 64-wide target, 4 land on the first row, 64 on each of
          // the next two and 8 on the last.
          if (x == width_) {  // next destination row, next source row from column 0
            x = 0;
            ++y;
            ++sy;
            sx = 0;
            k = 0;
          }
          // The step is 16.16 fixed point: 0x8000 picks columns 0, 0, 1, 1 and 0xC000 picks 0, 0,
          // 1, 2, 3.
          expected_.at(x, y) = source_pixel(bits, sx + static_cast<int32_t>((static_cast<uint32_t>(k) * step) >> 16), sy);
        }
      }
  }
  uint32_t source_base_ = 0, offsets_ = 0;
  int spans = 0;
  FakeRoutine* relock = nullptr;
};

TEST_F(RunListTest, CopiesRunsAsTheReferenceDoes) {
  struct Case {
    const char* name;
    uint32_t bits, step;
    std::vector<std::vector<ListRun>> groups;
  };
  const Case cases[] = {
      {"unstretched", 8, 0x10000, {{{0, 5, 10}, {37 * 3 + 4, 100 + 64 * 2, 20}, {37 * 19, 64 * 40, 37}}}},
      {"each source pixel twice", 8, 0x8000, {{{37 * 2 + 1, 64 * 3 + 2, 30}}}},
      {"stretched by 3/4", 8, 0xC000, {{{37 * 5, 64 * 10, 40}}}},
      {"continues on the next rows", 8, 0x10000, {{{37 * 4 + 20, 64 * 7 + 50, 30}, {37 * 8 + 30, 64 * 12 + 60, 140}}}},
      {"continues, stretched", 8, 0x8000, {{{37 * 6 + 10, 64 * 20 + 40, 40}}}},
      {"run of 0", 8, 0x10000, {{{37, 64 * 5, 0}, {37, 64 * 6, 3}}}},
      {"16-bit", 16, 0x8000, {{{37 * 3 + 2, 64 * 9 + 1, 22}, {37 * 10 + 30, 64 * 15 + 60, 12}}}},
  };
  for (const Case& k : cases) {
    make_target(64, 48, k.bits, {0, 0, 64, 48});
    make_source(k.bits);
    // The prepared count of 200 covers the longest run in the cases, 140 pixels.
    call_routine(kRasterDrawRunList, {kImage, make_list(k.groups, k.step, 200)});
    EXPECT_EQ(source_base_, kImage + 16) << k.name;
    EXPECT_EQ(offsets_, kColumnOffsetTable) << k.name;
    expect_runs(k.groups, k.step, k.bits);
    expect_picture(k.name);
  }
}

TEST_F(RunListTest, GroupsAddressWindowsOf65536Pixels) {
  // 320 x 210 pixels: group 1 starts at pixel 65,536 (row 204, column 256), and an empty group
  // still moves the window on.
  struct Case {
    const char* name;
    std::vector<std::vector<ListRun>> groups;
  };
  const Case cases[] = {
      {"group 1 across a row end", {{{37 * 2, 320 * 10 + 5, 12}}, {{37 * 5 + 3, 0, 90}}}},
      {"after an empty group", {{}, {{37 * 5 + 3, 100, 20}}}},
  };
  for (const Case& k : cases) {
    // 67,200 pixels, just more than one window. In the first case group 1 puts 64 pixels at the
    // end of row 204 and the other 26 at the start of row 205.
    make_target(320, 210, 8, {0, 0, 320, 210});
    make_source(8);
    call_routine(kRasterDrawRunList, {kImage, make_list(k.groups, 0x10000, 100)});
    expect_runs(k.groups, 0x10000, 8);
    expect_picture(k.name);
  }
}

TEST_F(RunListTest, DrawsNothingAfterAFailedLock) {
  make_target(64, 48, 8, {0, 0, 64, 48});
  make_source(8);
  guest_w32(kDispLockFailed, 1);
  // Faked again to get at its call record: with the lock failed, the blit must return before it
  // even sets the span source.
  FakeRoutine& set_source = contract_fake(kBmpSpanSetSourceContract, bmp_span_set_source_answer);
  call_routine(kRasterDrawRunList, {kImage, make_list({{{0, 0, 10}}}, 0x10000, 20)});
  EXPECT_TRUE(set_source.calls.empty());
  expect_picture("lock failed");
}

TEST_F(RunListTest, RenewsTheLockAndStopsWhenThatFails) {
  make_target(64, 48, 8, {0, 0, 64, 48});
  make_source(8);
  guest_w32(kRelockPixels, 10);
  // Against the limit of 10 the running totals are 6, 10 and 11, so reaching the limit is not
  // enough and the third run triggers a renewal. The count then starts over: 9, then 14, which
  // triggers the second.
  const std::vector<std::vector<ListRun>> groups{{{0, 0, 6}, {37, 64, 4}, {74, 128, 1}, {111, 192, 9}, {148, 256, 5}}};
  call_routine(kRasterDrawRunList, {kImage, make_list(groups, 0x10000, 20)});
  EXPECT_EQ(relock->calls.size(), 2u) << "after 11 pixels and after the next 14";
  expect_runs(groups, 0x10000, 8);
  expect_picture("renewed twice");

  make_target(64, 48, 8, {0, 0, 64, 48});
  relock->calls.clear();
  relock->eax = 0;
  call_routine(kRasterDrawRunList, {kImage, make_list(groups, 0x10000, 20)});
  EXPECT_EQ(relock->calls.size(), 1u);
  // The renewal comes before the run that passes the limit is drawn, so when it fails only the
  // first two runs, 10 pixels, are on the target.
  expect_runs(groups, 0x10000, 8, 2);
  expect_picture("stopped at the third run");
}

// The prepared count comes from a game file: a count beyond the column-offset table's 1,536
// entries prepares the table only, leaving the data after it alone, and says so once; the runs
// draw as with any count that covers them.
TEST_F(RunListTest, APreparedCountBeyondTheTableFillsOnlyTheTable) {
  const struct {
    const char* name;
    uint16_t prepared;
    bool logged;
  } cases[] = {{"the whole table", 1536, false}, {"one past it", 1537, true}, {"the largest count", 65535, true}};
  constexpr uint32_t kAfterTable = kColumnOffsetTable + 4 * kColumnOffsetEntries;
  // Carried across the cases because the message may appear only once: if the count of 1537 logs
  // it, the count of 65535 must not. A missing message passes, since the check only forbids it
  // where it does not belong.
  bool logged_before = false;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    CapturedLog log;
    make_target(64, 48, 8, {0, 0, 64, 48});
    make_source(8);
    // A varying pattern fills the 4,096 bytes after the table, so that a write past its end shows
    // up as a changed byte.
    for (uint32_t b = 0; b < 0x1000; ++b) guest_w8(kAfterTable + b, static_cast<uint8_t>(b * 7 + 3));
    const std::vector<std::vector<ListRun>> groups{{{37 * 2 + 1, 64 * 3 + 2, 30}, {37 * 9, 64 * 20, 64}}};
    call_routine(kRasterDrawRunList, {kImage, make_list(groups, 0x8000, k.prepared)});
    uint32_t changed = 0;
    for (uint32_t b = 0; b < 0x1000; ++b) changed += guest_r8(kAfterTable + b) != static_cast<uint8_t>(b * 7 + 3);
    EXPECT_EQ(changed, 0u) << "bytes after the column-offset table written";
    expect_runs(groups, 0x8000, 8);
    expect_picture(k.name);
    const bool said = log.text().find("run list: " + std::to_string(k.prepared) + " column offsets asked for") != std::string::npos;
    // Said at most once in the process, and only of a count beyond the table.
    EXPECT_FALSE(said && (!k.logged || logged_before)) << log.text();
    logged_before = logged_before || said;
  }
}

TEST_F(RunListTest, ASourceOfWidthZeroIsADivideError) {
  make_target(64, 48, 8, {0, 0, 64, 48});
  make_source(8);
  // Must follow make_source, which writes the width. The source index is split into row and column
  // by dividing by this field, so a zero has to end in the fatal divide error and not in a
  // picture.
  guest_w16(kImage + 4, 0);
  EXPECT_NE(fatal_message_of([&] { call_routine(kRasterDrawRunList, {kImage, make_list({{{0, 0, 3}}}, 0x10000, 8)}); })
                .find("divide error"),
            std::string::npos);
}

}  // namespace
