// Pixel read-back against the target's bytes read directly, at every depth, on the clip edges and
// across the end of a banked window; the triangle area against the cross product computed here.
#include "tests/game/lib/gfx/sprite_fixture.h"

namespace {

using spritetest::u;

class PixelReadTest : public SpriteTest {};

// The pixel at (x, y) of a target, read from its bytes by depth.
uint32_t direct(const spritetest::Target& t, int32_t x, int32_t y) {
  // The address comes from the target's own pitch, not from the row table in the drawing context,
  // so a wrong table lookup in the routine shows up. The clip is not applied here, so the caller
  // must stay inside the target.
  const uint32_t row = t.image + u(y) * t.pitch;
  switch (t.bits) {
    case 4: return (guest_r8(row + u(x) / 2) >> ((x & 1) ? 4 : 0)) & 0x0F;
    case 8: return guest_r8(row + u(x));
    case 16: return guest_r16(row + 2 * u(x));
    // The read takes four bytes and masks the top one off. For the last pixel of the last row that
    // extra byte falls in the fence.
    case 24: return guest_r32(row + 3 * u(x)) & 0xFFFFFF;
    default: return guest_r32(row + 4 * u(x));
  }
}

TEST_F(PixelReadTest, EveryPixelOfEveryDepthInsideTheClipAndZeroOutside) {
  constexpr int32_t kL = 3, kT = 2, kR = 17, kB = 11;
  for (uint8_t format : {kFormat4, kFormat8, kFormat16, kFormat24, kFormat32}) {
    const spritetest::Target t = target(format, 20, 13, kL, kT, kR, kB);
    // Both loops run one step past each edge of the 20 by 13 target, so zero is wanted outside the
    // target as well as between its edges and the clip. Right and bottom are exclusive: x = 16 is
    // read, x = 17 gives 0.
    for (int32_t y = -1; y <= 13; ++y) {
      for (int32_t x = -1; x <= 20; ++x) {
        const bool inside = x >= kL && x < kR && y >= kT && y < kB;
        const uint32_t want = inside ? direct(t, x, y) : 0;
        ASSERT_EQ(call_routine(kGfxGetPixel, {u(x), u(y)}), want) << int{format} << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(call_routine(kGfxGetPixelCopy, {u(kL), u(kT)}), direct(t, kL, kT)) << "second entry";
  }
}

TEST_F(PixelReadTest, NibblesAndUnsupportedDepths) {
  const spritetest::Target t = target(kFormat4, 20, 4, 0, 0, 20, 4);
  // Two pixels share a byte, so byte 2 of row 1 holds pixels 4 and 5.
  guest_w8(t.image + t.pitch + 2, 0xB4);
  EXPECT_EQ(call_routine(kGfxGetPixel, {5, 1}), 0xBu) << "odd x: high nibble";
  EXPECT_EQ(call_routine(kGfxGetPixel, {4, 1}), 0x4u) << "even x: low nibble";
  // Only the bits byte is overridden, after target() has set up a plain 8-bit picture. Row 1 of
  // that picture holds 5, 18, and so on up to 252, never 0, so a routine that read the pixel
  // anyway would fail.
  for (uint8_t bits : {1, 2, 15, 12, 0}) {
    target(kFormat8, 20, 4, 0, 0, 20, 4);
    guest_w8(kDrawContext + kBmpBits, bits);
    for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(call_routine(kGfxGetPixel, {u(x), 1}), 0u) << "bits " << int{bits};
  }
}

TEST_F(PixelReadTest, BankedPixelsRunningPastTheWindowEndComeFromTwoBanks) {
  constexpr uint32_t kWindow = 0x3200000;
  struct Case {
    uint8_t format;
    uint32_t offset;  // byte offset of the pixel in the frame
  };
  // The offsets sit around the window end. A 32-bit pixel at 0xFFFC just fits, one at 0xFFFE has
  // two bytes in each bank, and one at 0x1FFFF needs bank 2, hence three banks. For the 8-bit
  // pixel at 0x10000 the row starts at 0xFFFF in bank 0, so the bank must come from the pixel's
  // offset and not the row's.
  const Case cases[] = {{kFormat32, 0xFFFE}, {kFormat32, 0xFFFC}, {kFormat32, 0xFFFD}, {kFormat32, 0x1FFFF},
                        {kFormat24, 0xFFFE}, {kFormat24, 0xFFFF}, {kFormat16, 0xFFFF}, {kFormat8, 0xFFFF},
                        {kFormat8, 0x10000}, {kFormat16, 0x12345}};
  for (const Case& k : cases) {
    const spritetest::Target t = target(k.format, 4, 1, 0, 0, 4, 1);
    // This has to follow target(), which sets the image back to the flat area and clears the
    // banked flag.
    make_banked(kWindow, 3);
    // Row 0 starts where the pixel at x = 1 lands on the offset.
    guest_w32(spritetest::kRowTable, k.offset - t.bits / 8);
    uint32_t want = 0;
    for (uint32_t b = 0; b < t.bits / 8; ++b) want |= uint32_t{frame[k.offset + b]} << (8 * b);
    EXPECT_EQ(call_routine(kGfxGetPixel, {1, 0}), want) << std::hex << "offset " << k.offset;
    const int32_t last = static_cast<int32_t>((k.offset + t.bits / 8 - 1) >> 16);
    // A split is judged as if four bytes were read, whatever the depth. The 8-bit pixel at 0xFFFF
    // therefore expects bank 1 to be left selected, although its only byte is in bank 0; `last`
    // serves the failure message alone.
    const bool split = (k.offset & 0xFFFF) > 0xFFFC;
    EXPECT_EQ(bank, split ? static_cast<int32_t>(k.offset >> 16) + 1 : static_cast<int32_t>(k.offset >> 16))
        << std::hex << "offset " << k.offset << " (last byte in bank " << last << ")";
  }
}

TEST_F(PixelReadTest, TriangleAreaIsTheCrossProductWithItsByProducts) {
  constexpr uint32_t kPoints = 0x3600000, kIndices = 0x3601000;
  struct Case {
    int32_t p[3][2];
    uint32_t order[3];
  };
  const Case cases[] = {
      {{{0, 0}, {0, 10}, {10, 10}}, {0, 1, 2}},    {{{0, 0}, {0, 10}, {10, 10}}, {2, 1, 0}},
      {{{1, 1}, {5, 5}, {9, 9}}, {0, 1, 2}},       {{{-40, 7}, {300, -12}, {25, 600}}, {1, 2, 0}},
      {{{0x40000000, -3}, {-0x40000000, 0x30000000}, {0x7FFFFFFF, INT32_MIN}}, {0, 1, 2}},
  };
  const int32_t expected_first = 100, expected_swapped = -100;
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& k = cases[n];
    // The points stand after two decoys, so an index taken as a byte offset reads the wrong ones.
    for (uint32_t i = 0; i < 5; ++i) {
      const int32_t* p = i < 2 ? cases[4].p[i] : k.p[i - 2];
      guest_w32(kPoints + 8 * i, u(p[0]));
      guest_w32(kPoints + 8 * i + 4, u(p[1]));
    }
    for (uint32_t i = 0; i < 3; ++i) guest_w32(kIndices + 4 * i, k.order[i] + 2);
    const int32_t* a = k.p[k.order[0]];
    const int32_t* b = k.p[k.order[1]];
    const int32_t* c = k.p[k.order[2]];
    // Unsigned arithmetic wraps modulo 2^32, which the last case needs because its differences and
    // products overflow 32 bits. In case 0, ex = 0 and ey = -10, so the result is 0 - (-10 x 10) =
    // 100, twice the triangle's area of 50; reversing the order gives -100.
    const uint32_t ex = u(a[0]) - u(b[0]), ey = u(a[1]) - u(b[1]);
    const uint32_t want = ex * (u(c[1]) - u(b[1])) - ey * (u(c[0]) - u(b[0]));
    EXPECT_EQ(call_routine(kGfxTriSignedArea, {kPoints, kIndices}), want) << "case " << n;
    EXPECT_EQ(cpu.ecx, ex) << "case " << n;
    EXPECT_EQ(cpu.edx, ey) << "case " << n;
    if (n == 0) {
      EXPECT_EQ(static_cast<int32_t>(cpu.eax), expected_first);
    } else if (n == 1) {
      EXPECT_EQ(static_cast<int32_t>(cpu.eax), expected_swapped);
    } else if (n == 2) {
      EXPECT_EQ(cpu.eax, 0u) << "points on one line";
    }
  }
}

}  // namespace
