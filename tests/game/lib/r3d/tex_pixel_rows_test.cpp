// The pixel and row helpers: the clipped pixel at every depth and across a bank's end, the bytes
// of an image row, the texel offset table, the rounded interpolation and the absolute value.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/game/lib/r3d/tex_fixture.h"
#include "tests/kit/contracts/gfx_contracts.h"

namespace {

using raster_test::Clip;
using namespace tex_test;

// Checks small routines that address pixels and texels, judging them by guest memory, by eax or by
// the calls their fakes record. The pixel tests set depth, clip and banking in the draw context
// and hold the result against the expected picture or against a byte pattern covering all banks.
// The row-size, offset and interpolation tests need no target and compare numbers, the offsets
// also with a closed form over random lines. Where a routine hands work on, a fake in its place
// shows the arguments passed.
class TexPixelRowsTest : public TexTest {};

TEST_F(TexPixelRowsTest, PutPixelWritesInsideTheClipRectangleOnly) {
  const Clip clip{4, 3, 20, 12};
  for (uint32_t bits : {8u, 16u, 32u}) {
    make_target(24, 16, bits, clip);
    const uint32_t colour = 0xC3B2A190u;
    // A shift by 32 would be undefined, so the 32-bit mask is given apart. The colour changes from
    // pixel to pixel and the loops run past the target on all sides, so a misplaced or unclipped
    // write shows.
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    for (int32_t y = -1; y <= 16; ++y)
      for (int32_t x = -2; x <= 25; ++x) {
        call_routine(kRasterPutPixel, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), colour + static_cast<uint32_t>(x + 32 * y)});
        if (clip.inside(x, y)) expected_.at(x, y) = (colour + static_cast<uint32_t>(x + 32 * y)) & mask;
      }
    expect_picture("depth " + std::to_string(bits));
  }
  // 24-bit pixels through mem_put_le: the low three bytes.
  make_target(24, 16, 24, clip);
  FakeRoutine& put_le = contract_fake(kMemPutLeContract);
  put_le.stack_words = 3;
  contract_answer(put_le, kMemPutLeContract, [](GuestCpuState& c) {
    for (uint32_t i = 0; i < arg<2>(c); ++i) guest_w8(arg<0>(c) + i, arg<1>(c) >> (8 * i));
  });
  call_routine(kRasterPutPixel, {4, 3, 0x11223344});
  call_routine(kRasterPutPixel, {20, 3, 0x11223344});
  expected_.at(4, 3) = 0x223344;
  expect_picture("depth 24");
  ASSERT_EQ(put_le.calls.size(), 1u);
  EXPECT_EQ(put_le.calls[0].stack, (std::vector<uint32_t>{address_of(4, 3), 0x11223344, 3}));
  // Depths without a pixel rule write nothing.
  make_target(24, 16, 8, clip);
  guest_w8(kDrawContext + kBmpBits, 12);
  call_routine(kRasterPutPixel, {5, 5, 1});
  expect_picture("depth 12");
}

TEST_F(TexPixelRowsTest, FourBitPixelsShareTheirByte) {
  make_target(16, 4, 8, Clip{0, 0, 16, 4});
  guest_w8(kDrawContext + kBmpBits, 4);
  // An even x takes the high half of byte x / 2 and an odd x the low half, and the other half is
  // kept: 5 over 0x3C gives 0x5C at x 6 and 0x35 at x 7. Only the low four bits of the colour
  // count, so 0x1F at x 1 turns 0x80 into 0x9F.
  struct Case {
    int32_t x;
    uint32_t colour;
    uint8_t before, after;
  } cases[] = {{6, 5, 0x3C, 0x5C}, {7, 5, 0x3C, 0x35}, {0, 0xF, 0x00, 0xF0}, {1, 0x1F, 0x80, 0x9F}};
  for (const Case& k : cases) {
    const uint32_t at = raster_test::kPixels + static_cast<uint32_t>(k.x / 2);
    guest_w8(at, k.before);
    call_routine(kRasterPutPixel, {static_cast<uint32_t>(k.x), 0, k.colour});
    EXPECT_EQ(guest_r8(at), k.after) << "x " << k.x;
  }
}

TEST_F(TexPixelRowsTest, BankedPixelsStraddleTheBankEndThroughABuffer) {
  // A banked 16-bit target of 4 banks in guest memory behind a 64 KB window.
  constexpr uint32_t kWindow = 0x06600000, kBanks = 0x06700000;
  make_target(4, 4, 16, Clip{0, 0, 0x10000, 8});
  guest_w32(kDrawContext + kBmpImage, kWindow);
  guest_w32(kDrawContext + kBmpBanked, 1);
  // Rows are 0x8000 bytes apart with an offset of 0x7FFD, so rows 1 and 3 begin three bytes before
  // the end of a 64 KB bank, at 0xFFFD and 0x1FFFD.
  for (uint32_t row = 0; row < 8; ++row) guest_w32(raster_test::kRowTable + 4 * row, row * 0x8000 + 0x7FFD);
  std::vector<uint8_t> pattern(0x40000);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7);
  guest_write(kBanks, pattern.data(), 0x40000);
  // No bank is selected yet; -1 keeps the first flush from copying the unused window over a bank.
  int32_t current = -1;
  auto flush = [&] {
    if (current >= 0) {
      std::vector<uint8_t> w(0x10000);
      guest_read(kWindow, w.data(), 0x10000);
      guest_write(kBanks + 0x10000 * static_cast<uint32_t>(current), w.data(), 0x10000);
    }
  };
  std::vector<int32_t> selected;
  // The bank byte as the routine records it; the window's contents following each selection stand
  // in for the display's bank switch, which the routine reaches only through a video BIOS.
  contract_fake(kGfxSetBankContract, [&](GuestCpuState& c) {
    gfx_set_bank_answer(c);
    // Has to run before current changes, because the window still holds the bytes of the bank
    // selected before.
    flush();
    current = static_cast<int32_t>(c.eax);
    selected.push_back(current);
    std::vector<uint8_t> w(0x10000);
    guest_read(kBanks + 0x10000 * c.eax, w.data(), 0x10000);
    guest_write(kWindow, w.data(), 0x10000);
  });
  // Row 1 starts at 0x FFFD: x = 1 puts the 16-bit pixel at 0xFFFF..0x10000, across the end.
  call_routine(kRasterPutPixel, {1, 1, 0xBEEF});
  flush();
  // The first 0, 1 fetches both sides into the buffer and the second 0, 1 puts them back, so the
  // neighbouring bytes survive.
  EXPECT_EQ(selected, (std::vector<int32_t>{0, 1, 0, 1}));
  pattern[0xFFFF] = 0xEF;
  pattern[0x10000] = 0xBE;
  // Row 3 at 0x1FFFD: x = 0 lies 3 bytes before the end of bank 1, so the pixel goes through
  // the buffer although its two bytes fit.
  selected.clear();
  call_routine(kRasterPutPixel, {0, 3, 0x1234});
  flush();
  EXPECT_EQ(selected, (std::vector<int32_t>{1, 2, 1, 2}));
  pattern[0x1FFFD] = 0x34;
  pattern[0x1FFFE] = 0x12;
  // Row 2 at 0x17FFD, x = 8: inside bank 1 with room to spare, written directly.
  selected.clear();
  call_routine(kRasterPutPixel, {8, 2, 0x5678});
  flush();
  EXPECT_EQ(selected, (std::vector<int32_t>{1}));
  pattern[0x1800D] = 0x78;
  pattern[0x1800E] = 0x56;
  std::vector<uint8_t> got(0x40000);
  guest_read(kBanks, got.data(), 0x40000);
  size_t differing = 0;
  // All four banks are compared, so a stray write in a bank the pixel does not belong to counts
  // too.
  for (size_t i = 0; i < got.size(); ++i) differing += got[i] != pattern[i];
  EXPECT_EQ(differing, 0u);
  // The wrapper passes its arguments on.
  FakeRoutine& put = fake_routine(kRasterPutPixel);
  put.stack_words = 3;
  call_routine(kRasterPutPixelWrap, {7, 8, 9});
  ASSERT_EQ(put.calls.size(), 1u);
  EXPECT_EQ(put.calls[0].stack, (std::vector<uint32_t>{7, 8, 9}));
}

TEST_F(TexPixelRowsTest, RowBytesRoundUpAndRefusePackedImages) {
  // The size is bits times width, rounded up to whole bytes: 13 pixels at 4 bits are 52 bits and
  // take 7 bytes. A 15-bit texel occupies 16 bits, hence 26 bytes and not 25.
  struct Case {
    uint8_t format;
    int16_t width;
    int32_t bytes;
  } cases[] = {{kTexFormat8, 13, 13}, {kTexFormat15, 13, 26}, {kTexFormat16, 13, 26}, {kTexFormat4, 13, 7},
               {kTexFormat24, 5, 15},  {kTexFormat32, 3, 12},  {kTexFormatNone, 40, 0}};
  for (const Case& k : cases) {
    guest_w8(kTexture, k.format);
    guest_w16(kTexture + kShapeWidth, static_cast<uint16_t>(k.width));
    EXPECT_EQ(static_cast<int32_t>(call_routine(kRasterRowBytes, {kTexture})), k.bytes)
        << "format " << int{k.format} << " width " << k.width;
  }
  guest_w8(kTexture, 0x80 | kTexFormat8);
  EXPECT_EQ(fatal_message_of([&] { call_routine(kRasterRowBytes, {kTexture}); }),
            "diag_fatal 004B612C " + std::to_string(0x80 | kTexFormat8));
}

TEST_F(TexPixelRowsTest, TexelOffsetsFollowTheLineThroughTheTexture) {
  constexpr uint32_t kOffsets = kTable;
  auto build = [&](int32_t u, int32_t v, int32_t du, int32_t dv, uint32_t pitch, int32_t count) {
    // The marker shows where the routine stopped, since count itself does not give the number of
    // entries written.
    for (uint32_t k = 0; k < 64; ++k) guest_w32(kOffsets + 4 * k, 0xEEEEEEEE);
    call_routine(kRasterBuildTexelOffsets, {kOffsets, static_cast<uint32_t>(u), static_cast<uint32_t>(v),
                                            static_cast<uint32_t>(du), static_cast<uint32_t>(dv), pitch,
                                            static_cast<uint32_t>(count)});
    std::vector<int32_t> out;
    for (uint32_t k = 0; k < 64 && guest_r32(kOffsets + 4 * k) != 0xEEEEEEEE; ++k) out.push_back(guest_rs32(kOffsets + 4 * k));
    return out;
  };
  // At k = 2, u is 3.0 and v is 1.0, so the offset is 1 * 64 + 3 = 67; at k = 5 they are 7.5 and
  // 2.5, which gives 2 * 64 + 7 = 135.
  EXPECT_EQ(build(0, 0, 0x18000, 0x8000, 64, 5), (std::vector<int32_t>{0, 1, 67, 68, 134, 135}))
      << "count 5 writes 6 entries";
  EXPECT_EQ(build(0, 0, 0x10000, 0x10000, 0, 3), (std::vector<int32_t>{0, 2, 4, 6})) << "a pitch of 0 counts as 1";
  EXPECT_EQ(build(0, 0, 0, 0x10000, 1, 2), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(build(0, 0, 1, 1, 8, 0).empty());
  EXPECT_TRUE(build(0, 0, 1, 1, 8, -4).empty());
  EXPECT_EQ(build(-0x8000, -0x18000, -0x8000, 0, 10, 2), (std::vector<int32_t>{-21, -21})) << "shifts are arithmetic";
  // Against the closed form, power-of-two pitches or not.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> coord(-0x400000, 0x400000), step(-0x30000, 0x30000), count(1, 60);
  for (int i = 0; i < 200; ++i) {
    const int32_t u = coord(rng), v = coord(rng), du = step(rng), dv = step(rng), n = count(rng);
    const uint32_t pitch = std::vector<uint32_t>{2, 3, 16, 17, 64, 100, 256}[static_cast<size_t>(i % 7)];
    std::vector<int32_t> expect;
    // Entries come in pairs, so an odd count is rounded up. With counts of at most 60, the 64
    // prepared words still leave a marker behind the last entry.
    for (int64_t k = 0; k < 2 * ((n + 1) / 2); ++k) {
      const int64_t row = (v + k * dv) >> 16, col = (u + k * du) >> 16;
      expect.push_back(static_cast<int32_t>(row * pitch + col));
    }
    ASSERT_EQ(build(u, v, du, dv, pitch, n), expect) << "case " << i;
  }
}

// The result is a + (((b - a) * t + 0x8000) >> 16). For 0 to -1 at one half the sum is -0x8000 +
// 0x8000 = 0, so halves go up and not away from zero. The last case multiplies 0x10000 by
// 0x7FFFFFFF, which needs more than 32 bits before the shift.
TEST_F(TexPixelRowsTest, LerpRoundsHalfUpAndAbsKeepsTheOtherRegisters) {
  struct Case {
    int32_t a, b, t, result;
  } cases[] = {{0, 100, 0x8000, 50}, {0, 1, 0x8000, 1}, {0, -1, 0x8000, 0}, {10, 20, 0, 10}, {10, 20, 0x10000, 20},
               {-100, 100, 0x4000, -50}, {0, 3, 0x5555, 1}, {5, 5, 0x12345678, 5}, {0, 0x10000, 0x7FFFFFFF, 0x7FFFFFFF}};
  for (const Case& k : cases)
    EXPECT_EQ(static_cast<int32_t>(call_routine(kFxLerp, {static_cast<uint32_t>(k.a), static_cast<uint32_t>(k.b),
                                                          static_cast<uint32_t>(k.t)})),
              k.result)
        << k.a << " " << k.b << " " << k.t;
  // 0x80000000 has no positive counterpart in 32 bits and comes back as it is.
  for (auto [in, out] : std::vector<std::pair<uint32_t, uint32_t>>{{static_cast<uint32_t>(-7), 7}, {7, 7}, {0, 0},
                                                                  {0x80000000u, 0x80000000u}}) {
    cpu.eax = in;
    cpu.ebx = 1;
    cpu.ecx = 2;
    cpu.edx = 3;
    cpu.esi = 4;
    cpu.edi = 5;
    cpu.ebp = 6;
    EXPECT_EQ(call_routine(kRasterAbs), out);
    EXPECT_EQ(cpu.ebx + cpu.ecx + cpu.edx + cpu.esi + cpu.edi + cpu.ebp, 21u);
  }
}

}  // namespace
