// Copy, grab and XOR rows on fenced rows, and the XOR rectangle through a stand-in shape drawer.
#include "tests/game/lib/gfx/gfx_fixture.h"

namespace {

constexpr uint32_t kRowArea = 0x3400000;  // 256-byte aligned
constexpr uint32_t kImageRow = kRowArea;
constexpr uint32_t kTargetRow = kRowArea + 0x1000;
// The longest case is 64 pixels of 4 bytes, 256 bytes. Starting at most at byte 71, it ends before
// byte 327, so untouched bytes remain on both sides.
constexpr uint32_t kFenceBytes = 512;

class RowsTest : public GfxTest {
 protected:
  // Both rows filled with distinct bytes; returns the host copies.
  void fill_rows() {
    // Both multipliers are odd, so no byte value repeats within 256 neighbouring bytes of a row
    // and a copy from a wrong offset is noticed.
    for (uint32_t i = 0; i < kFenceBytes; ++i) {
      guest_w8(kImageRow + i, static_cast<uint8_t>(i * 7 + 1));
      guest_w8(kTargetRow + i, static_cast<uint8_t>(i * 13 + 5));
    }
  }
  static std::vector<uint8_t> read(uint32_t a) {
    std::vector<uint8_t> v(kFenceBytes);
    guest_read(a, v.data(), kFenceBytes);
    return v;
  }
  // Runs a row routine and checks the registers it must keep.
  void run_row(uint32_t routine, uint32_t image, uint32_t target, uint32_t count) {
    // Recognisable values that the routine must leave in place. The checks leave out eax, edx and
    // ebx, which carry the image, the target and the count and may change.
    cpu.ecx = 0xC0C0C0C0;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB0B0B0B0;
    const uint32_t esp = cpu.esp;
    // The fourth argument goes into ecx, so the marker is passed again here to keep it in place
    // for the check.
    call_regs(routine, image, target, count, 0xC0C0C0C0);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xB0B0B0B0u);
  }
};

// Describes one routine by its pixel size as a fraction and by its direction. At 4 bits the
// fraction is 1/2, so 5 pixels move 5 * 1 / 2 = 2 whole bytes and the odd half byte is left alone.
struct RowCase {
  uint32_t routine;
  uint32_t bytes_per_pixel_num;  // bytes = count * num / den
  uint32_t den;
  // True when the bytes move from the target row back into the image.
  bool grab;
};

TEST_F(RowsTest, CopyAndGrabRowsMoveExactlyTheirBytesAtEveryOffsetAndLength) {
  const RowCase cases[] = {
      {kGfxRowCopy4, 1, 2, false}, {kGfxRowCopy8, 1, 1, false},  {kGfxRowCopy16, 2, 1, false},
      {kGfxRowCopy24, 3, 1, false}, {kGfxRowCopy32, 4, 1, false}, {kGfxRowGrab4, 1, 2, true},
      {kGfxRowGrab8, 1, 1, true},   {kGfxRowGrab16, 2, 1, true},  {kGfxRowGrab24, 3, 1, true},
      {kGfxRowGrab32, 4, 1, true},
  };
  for (const RowCase& rc : cases) {
    for (uint32_t offset = 0; offset < 8; ++offset) {
      for (uint32_t count = 0; count <= 64; ++count) {
        fill_rows();
        const auto image = read(kImageRow), target = read(kTargetRow);
        // The target offset (offset * 3) % 8 takes the values 0, 3, 6, 1, 4, 7, 2, 5, so each
        // alignment occurs once and the two rows are mostly aligned differently.
        run_row(rc.routine, kImageRow + 32 + offset, kTargetRow + 64 + (offset * 3) % 8, count);
        // The plain loop: the bytes of `count` pixels (whole bytes only below 8 bits).
        const uint32_t bytes = count * rc.bytes_per_pixel_num / rc.den;
        // Both rows are predicted, because the row that is only read must stay unchanged as well.
        auto want_image = image, want_target = target;
        for (uint32_t i = 0; i < bytes; ++i) {
          if (rc.grab) {
            want_image[32 + offset + i] = target[64 + (offset * 3) % 8 + i];
          } else {
            want_target[64 + (offset * 3) % 8 + i] = image[32 + offset + i];
          }
        }
        ASSERT_EQ(read(kImageRow), want_image) << std::hex << rc.routine << std::dec << " offset " << offset << " count " << count;
        ASSERT_EQ(read(kTargetRow), want_target) << std::hex << rc.routine << std::dec << " offset " << offset << " count " << count;
      }
    }
  }
}

TEST_F(RowsTest, XorRowsCombineEachPixelWithThePatternAndEndPastTheRow) {
  struct XorCase {
    uint32_t routine;
    uint32_t bytes;
  };
  const XorCase cases[] = {{kGfxRowXor8, 1}, {kGfxRowXor16, 2}, {kGfxRowXor24, 3}, {kGfxRowXor32, 4}};
  const uint32_t pattern = 0x9A3C5E71;
  for (const XorCase& xc : cases) {
    for (uint32_t offset = 0; offset < 4; ++offset) {
      for (uint32_t count = 1; count <= 64; ++count) {
        fill_rows();
        // The row routines take their pattern from this guest variable, not from a register.
        guest_w32(kXorPattern, pattern);
        const auto target = read(kTargetRow);
        const uint32_t at = kTargetRow + 16 + offset;
        run_row(xc.routine, kImageRow, at, count);
        // The routine leaves edx just past the last pixel and ebx counted down to 0. A caller must
        // therefore reload both before the next row.
        EXPECT_EQ(cpu.edx, at + count * xc.bytes);
        EXPECT_EQ(cpu.ebx, 0u);
        auto want = target;
        for (uint32_t p = 0; p < count; ++p) {
          // The pattern starts again at its low byte for every pixel. At 24 bits the bytes are
          // 0x71, 0x5E and 0x3C, and the top byte 0x9A is unused.
          for (uint32_t k = 0; k < xc.bytes; ++k) want[16 + offset + p * xc.bytes + k] ^= static_cast<uint8_t>(pattern >> (8 * k));
        }
        ASSERT_EQ(read(kTargetRow), want) << std::hex << xc.routine << std::dec << " offset " << offset << " count " << count;
      }
    }
  }
}

TEST_F(RowsTest, NopRowChangesNothing) {
  fill_rows();
  const auto target = read(kTargetRow);
  run_row(kGfxRowNop, kImageRow, kTargetRow, 10);
  EXPECT_EQ(read(kTargetRow), target);
}

// A stand-in for the shape drawer: clips the image's rectangle to the context and hands each
// visible row to the mode record's row routine of the context's depth.
class XorRectTest : public RowsTest {
 protected:
  static constexpr uint32_t kPixels = 0x3500000;
  static constexpr uint32_t kRows = 0x3580000;
  static constexpr uint32_t kColumns = 0x3590000;
  static constexpr int32_t kW = 40, kH = 20;

  void SetUp() override {
    RowsTest::SetUp();
    // One routine per depth, in the order the drawer selects them: 4, 8, 16, 24 and 32 bits.
    const uint32_t rows[] = {kGfxRowNop, kGfxRowXor8, kGfxRowXor16, kGfxRowXor24, kGfxRowXor32, 0};
    for (uint32_t i = 0; i < 6; ++i) guest_w32(kXorDrawMode + 4 * i, rows[i]);
    guest_w8(kXorDrawMode + 24, 3);
    drawer = &fake_routine(kShapeDrawImage);
    drawer->body = [](GuestCpuState& c) {
      // The arguments are copied out first because the loop below reuses the same registers for
      // the row calls.
      const uint32_t image = c.eax, mode = c.ecx;
      const int32_t x = static_cast<int32_t>(c.edx), y = static_cast<int32_t>(c.ebx);
      const int32_t w = guest_r16(image + kShapeWidth), h = guest_r16(image + kShapeHeight);
      const uint32_t bits = guest_r8(kDrawContext + kBmpBits);
      const uint32_t slot = bits == 4 ? 0 : bits == 8 ? 1 : bits == 16 ? 2 : bits == 24 ? 3 : 4;
      // The clip's right and bottom edges are exclusive, as are x + w and y + h, so the visible
      // part is l to r - 1 and t to b - 1.
      const int32_t l = std::max(x, static_cast<int32_t>(guest_r32(kDrawContext + kBmpClipLeft)));
      const int32_t r = std::min(x + w, static_cast<int32_t>(guest_r32(kDrawContext + kBmpClipRight)));
      const int32_t t = std::max(y, static_cast<int32_t>(guest_r32(kDrawContext + kBmpClipTop)));
      const int32_t b = std::min(y + h, static_cast<int32_t>(guest_r32(kDrawContext + kBmpClipBottom)));
      // Without the l < r test, a shape wholly beside the clip would pass a negative width as a
      // huge unsigned count.
      for (int32_t row = t; row < b && l < r; ++row) {
        // Registers are set again for each row, since an XOR row changes edx and ebx. The image
        // pointer stays on the first row, which is enough because the XOR result does not depend
        // on image bytes.
        c.eax = image + 16;
        c.edx = guest_r32(kDrawContext + kBmpImage) + guest_r32(guest_r32(kDrawContext + kBmpRowTable) + 4 * row) +
                guest_r32(guest_r32(kDrawContext + kBmpColumnTable) + 4 * l);
        c.ebx = static_cast<uint32_t>(r - l);
        call(c, guest_r32(mode + 4 * slot), kShapeDrawImage);
      }
    };
  }

  FakeRoutine* drawer = nullptr;

  // Builds a 40 by 20 context whose clip is smaller than the bitmap on all four sides. The tables
  // hold byte offsets: at 16 bits, row 3 starts at 3 * 40 * 2 = 240. The depth must be at least 8,
  // as bits / 8 would otherwise be 0.
  void context(uint32_t bits, uint8_t format) {
    const uint32_t bpp = bits / 8;
    guest_w32(kDrawContext + kBmpWidth, kW);
    guest_w32(kDrawContext + kBmpHeight, kH);
    guest_w32(kDrawContext + kBmpClipLeft, 5);
    guest_w32(kDrawContext + kBmpClipTop, 2);
    guest_w32(kDrawContext + kBmpClipRight, 30);
    guest_w32(kDrawContext + kBmpClipBottom, 15);
    guest_w8(kDrawContext + kBmpBits, static_cast<uint8_t>(bits));
    guest_w8(kDrawContext + kBmpFormat, format);
    guest_w32(kDrawContext + kBmpRowLength, kW * bpp);
    guest_w32(kDrawContext + kBmpImage, kPixels);
    guest_w32(kDrawContext + kBmpRowTable, kRows);
    guest_w32(kDrawContext + kBmpColumnTable, kColumns);
    for (int32_t i = 0; i < kH; ++i) guest_w32(kRows + 4 * i, static_cast<uint32_t>(i * kW) * bpp);
    for (int32_t i = 0; i < kW; ++i) guest_w32(kColumns + 4 * i, static_cast<uint32_t>(i) * bpp);
    // Pixels plus a fence of 256 bytes on each side.
    for (uint32_t i = 0; i < kW * kH * bpp + 512; ++i) guest_w8(kPixels - 256 + i, static_cast<uint8_t>(i * 11));
  }
  // Covers the same span that context() fills, so index 256 is the first pixel and the fences are
  // compared too.
  std::vector<uint8_t> picture(uint32_t bpp) {
    std::vector<uint8_t> v(kW * kH * bpp + 512);
    guest_read(kPixels - 256, v.data(), static_cast<uint32_t>(v.size()));
    return v;
  }
};

TEST_F(XorRectTest, RectangleIsXoredInsideTheClipOnlyAndASecondCallRestoresIt) {
  struct Case {
    uint32_t bits;
    uint8_t format;
    uint32_t colour;
    uint32_t pattern;
  };
  // The colour is cut to the depth and repeated to fill 32 bits: 0x1FF at 8 bits becomes 0xFF four
  // times, and 0x12345 at 16 bits becomes 0x2345 twice. At 24 and 32 bits these colours are used
  // as they are.
  const Case cases[] = {{8, kFormat8, 0x1FF, 0xFFFFFFFF},
                        {16, kFormat16, 0x12345, 0x23452345},
                        {24, kFormat24, 0x00ABCDEF, 0x00ABCDEF},
                        {32, kFormat32, 0x80ABCDEF, 0x80ABCDEF}};
  for (const Case& k : cases) {
    const uint32_t bpp = k.bits / 8;
    context(k.bits, k.format);
    const auto before = picture(bpp);
    call_routine(kGfxXorRect, {2, 10, 20, 100, k.colour});  // x 2..21, y 10..109: clipped to 5..21, 10..14
    EXPECT_EQ(guest_r32(kXorPattern), k.pattern) << k.bits;
    auto want = before;
    // The clip leaves 5 rows of 17 pixels, so 85 pixels change.
    for (int32_t y = 10; y < 15; ++y) {
      for (int32_t x = 5; x < 22; ++x) {
        for (uint32_t b = 0; b < bpp; ++b) want[256 + (y * kW + x) * bpp + b] ^= static_cast<uint8_t>(k.pattern >> (8 * b));
      }
    }
    ASSERT_EQ(picture(bpp), want) << k.bits << " bits";
    // Applying the same pattern twice cancels out, so the original picture must return exactly.
    call_routine(kGfxXorRect, {2, 10, 20, 100, k.colour});
    ASSERT_EQ(picture(bpp), before) << k.bits << " bits, second call";
    ASSERT_FALSE(drawer->calls.empty());
    EXPECT_EQ(drawer->calls.back().regs.ecx, kXorDrawMode);
  }
}

}  // namespace
