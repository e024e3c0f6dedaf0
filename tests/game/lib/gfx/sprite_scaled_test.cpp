// The scaled sprites against a reference drawer written from the sampling rule (destination pixel
// k of a row samples source column floor((x step / 2 + k x step) / 65536), from the far edge for a
// negative size) and the clip rectangle, pixel for pixel on fenced targets: both cores at every
// depth the keyed one serves, mirrored and clipped rectangles, every sizing entry at both its
// addresses, conversion of foreign images, and banked targets.
#include <cmath>
#include <random>

#include "tests/game/lib/gfx/sprite_fixture.h"

namespace {

using spritetest::u;

// The table takes 256 row addresses followed by 256 rows of 256 bytes, so it ends at 0x3630400.
// Other guest data used by these tests must stay clear of that range.
constexpr uint32_t kBlend = 0x3620000;
constexpr int32_t kSpriteW = 48, kSpriteH = 32;
// Right and bottom are exclusive, so the clip is 36 pixels wide and 23 high and leaves a border of
// the target on every side that a draw must not touch.
constexpr int32_t kCL = 5, kCT = 4, kCR = 41, kCB = 27;

// A negative w or h mirrors the picture on that axis but does not move it: x and y are the
// top-left corner of the covered area for either sign.
struct Rect {
  int32_t w, h, x, y;
};

class SpriteScaledTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    install_blend_table(kBlend);
  }

  // The reference: every destination pixel of the rectangle inside the clip, sampled by the rule.
  std::vector<uint8_t> reference(const spritetest::Target& t, const std::vector<uint8_t>& before, uint32_t image,
                                 const Rect& r, bool blend, int32_t cl = kCL, int32_t ct = kCT, int32_t cr = kCR,
                                 int32_t cb = kCB) {
    // Starting from the bytes before the draw means that fences, clipped pixels and keyed-out
    // pixels are all expected unchanged.
    std::vector<uint8_t> v = before;
    const int64_t iw = guest_rs16(image + kShapeWidth), ih = guest_rs16(image + kShapeHeight);
    if (r.w == 0 || r.h == 0) return v;
    const int64_t xs = (iw * 65536) / r.w, ys = (ih * 65536) / r.h;  // truncating toward zero
    // Sampling starts half a step in, and a negative size starts from the far edge. For a 10-wide
    // image drawn at w = -10 the step is -65536 and x0 is 655360 - 32768 = 622592, which is column
    // 9.5, so the columns run 9, 8, down to 0.
    const int64_t x0 = xs / 2 + (r.w < 0 ? iw * 65536 : 0), y0 = ys / 2 + (r.h < 0 ? ih * 65536 : 0);
    const uint32_t key = t.bits == 8 ? 255 : 0;
    for (int32_t j = 0; j < std::abs(r.h); ++j) {
      for (int32_t k = 0; k < std::abs(r.w); ++k) {
        const int32_t X = r.x + k, Y = r.y + j;
        // Clipping only skips pixels. The index k still counts from the unclipped edge, so cutting
        // off the left part does not shift the samples of the rest.
        if (X < cl || X >= cr || Y < ct || Y >= cb) continue;
        const int64_t col = (x0 + k * xs) >> 16, row = (y0 + j * ys) >> 16;
        EXPECT_TRUE(col >= 0 && col < iw && row >= 0 && row < ih) << "sample outside the image";
        const uint32_t s = image_pixel(image, static_cast<int32_t>(col), static_cast<int32_t>(row));
        if (blend) {
          // The source pixel picks the table row and the old destination pixel the byte within it.
          // The table is not symmetric, so swapping the two would give a different picture.
          set_pixel(v, t, X, Y, guest_r8(guest_r32(kBlend + 4 * s) + pixel_at(before, t, X, Y)));
        } else if (s != key) {
          set_pixel(v, t, X, Y, s);
        }
      }
    }
    return v;
  }
};

// Besides plain and mirrored sizes, these cross each clip edge, cover the whole clip (60 by 50
// from -5, -7), or end exactly on its corner. Four lie just outside: {9, 9, kCL - 9, 10} covers x
// from -4 to 4, while the clip starts at 5, so nothing may be drawn.
const Rect kRects[] = {
    {10, 6, 12, 9},    {5, 3, 12, 9},     {-10, 6, 12, 9},    {10, -6, 12, 9},   {-7, -13, 20, 6},
    {23, 17, 14, 8},   {3, 1, 30, 20},    {1, 1, 6, 5},       {40, 9, 2, 10},    {13, 7, kCL - 3, 10},
    {13, 7, 10, kCT - 5}, {-13, -7, kCR - 6, kCB - 3}, {9, 9, kCR, 10}, {9, 9, 10, kCB},  {9, 9, kCL - 9, 10},
    {9, 9, 10, kCT - 9}, {60, 50, -5, -7},   {-60, 45, -6, -8},  {11, 5, kCR - 11, kCB - 5},
};

TEST_F(SpriteScaledTest, CoresMatchTheReferenceAtEveryDepth) {
  struct Core {
    uint32_t address;
    bool blend;
    uint8_t format;
  };
  const Core cores[] = {{kBmpDrawScaledBlend, true, kFormat8},    {kBmpDrawScaledBlendCopy, true, kFormat8},
                        {kBmpDrawScaledKeyed, false, kFormat8},   {kBmpDrawScaledKeyedCopy, false, kFormat8},
                        {kBmpDrawScaledKeyed, false, kFormat16},  {kBmpDrawScaledKeyed, false, kFormat32}};
  for (const Core& core : cores) {
    for (const Rect& r : kRects) {
      const spritetest::Target t = target(core.format, kSpriteW, kSpriteH, kCL, kCT, kCR, kCB);
      // Key pixels are planted only for the keyed cores. With planting off, pattern_image also
      // alters any pixel that happens to equal the key, so the blend images contain no 255.
      const uint32_t image = pattern_image(core.format, 10, 6, !core.blend, core.format == kFormat8 ? 255 : 0);
      const auto before = area(t);
      // Four different values are loaded so that a register lost, or restored from another's saved
      // value, is noticed after the call.
      cpu.ebx = 0x11;
      cpu.esi = 0x22;
      cpu.edi = 0x33;
      cpu.ebp = 0x44;
      call_routine(core.address, {u(r.w), u(r.h), image, u(r.x), u(r.y)});
      expect_picture(area(t), reference(t, before, image, r, core.blend), t.pitch,
                     "core " + std::to_string(core.address) + " fmt " + std::to_string(core.format) + " " +
                         std::to_string(r.w) + "x" + std::to_string(r.h) + " at " + std::to_string(r.x) + "," +
                         std::to_string(r.y));
      EXPECT_EQ(cpu.ebx, 0x11u);
      EXPECT_EQ(cpu.esi, 0x22u);
      EXPECT_EQ(cpu.edi, 0x33u);
      EXPECT_EQ(cpu.ebp, 0x44u);
    }
  }
  EXPECT_TRUE(blocks.empty()) << "images in the target's format are drawn without a copy";
}

TEST_F(SpriteScaledTest, SamplingOfNamedSizes) {
  struct Case {
    int32_t w, x;
    std::vector<int32_t> columns;  // the column-offset table the draw leaves
  };
  // At w = 5 the step is two columns and the first sample lies one column in, giving 1, 3, 5, 7,
  // 9. At w = 20 the step is half a column; starting at x = 2 with the clip at 5, pixels 0 to 2
  // are cut, and pixel 3 samples 0.25 + 1.5 = 1.75, which is column 1.
  const Case cases[] = {
      {5, 12, {1, 3, 5, 7, 9}},
      {10, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {-10, 12, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {20, kCL - 3, {1, 2, 2, 3, 3}},  // starts with the sample of destination pixel 3
  };
  for (const Case& k : cases) {
    target(kFormat8, kSpriteW, kSpriteH, kCL, kCT, kCR, kCB);
    const uint32_t image = pattern_image(kFormat8, 10, 6, false, 255);
    call_routine(kBmpDrawScaledKeyed, {u(k.w), 6, image, u(k.x), 10});
    for (size_t i = 0; i < k.columns.size(); ++i) {
      EXPECT_EQ(guest_rs32(kColumnOffsetTable + 4 * i), k.columns[i]) << "w " << k.w << " pixel " << i;
    }
    EXPECT_EQ(guest_r32(kSpanSourceBase), image + 16);
    EXPECT_EQ(guest_r32(kSpanColumnTable), kColumnOffsetTable);
  }
}

TEST_F(SpriteScaledTest, ZeroSizesAndEmptyImagesDrawAndCallNothing) {
  const spritetest::Target t = target(kFormat16, kSpriteW, kSpriteH, kCL, kCT, kCR, kCB);
  const uint32_t image = pattern_image(kFormat8, 10, 6, false, 255, 4, 3);  // a foreign format
  const uint32_t empty = pattern_image(kFormat16, 0, 6, false, 0);
  const uint32_t flat = pattern_image(kFormat16, 6, 0, false, 0);
  const auto before = area(t);
  struct Call {
    uint32_t address;
    std::vector<uint32_t> args;
  };
  // The zero-sized calls use the 8-bit image on a 16-bit target, so an entry that converted before
  // checking the size would leave a block behind. The empty images are already in the target's
  // format and test the image's own width and height instead.
  const Call calls[] = {
      {kBmpDrawScaledBlend, {0, 5, image, 10, 10}},      {kBmpDrawScaledKeyed, {5, 0, image, 10, 10}},
      {kBmpDrawScaledKeyed, {5, 5, empty, 10, 10}},      {kBmpDrawScaledBlend, {5, 5, flat, 10, 10}},
      {kShapeDrawSizedBlend, {8, 8, empty, 10, 10}},     {kShapeDrawSizedKeyed, {8, 8, flat, 10, 10}},
      {kShapeDrawSizedKeyedCopy, {8, 8, empty, 10, 10}}, {kShapeDrawScaledKeyed, {0x8000, empty, 10, 10}},
      {kShapeDrawScaledAtBlend, {0, image, 10, 10}},
  };
  for (const Call& k : calls) {
    // The scale entries take four arguments and the others five, so each call is spelled out by
    // its argument count.
    switch (k.args.size()) {
      case 4: call_routine(k.address, {k.args[0], k.args[1], k.args[2], k.args[3]}); break;
      default: call_routine(k.address, {k.args[0], k.args[1], k.args[2], k.args[3], k.args[4]}); break;
    }
  }
  EXPECT_EQ(area(t), before);
  EXPECT_TRUE(texel_offsets->calls.empty());
  EXPECT_TRUE(row_bytes->calls.empty());
  EXPECT_TRUE(blocks.empty()) << "nothing converted";
}

TEST_F(SpriteScaledTest, ForeignImagesAreConvertedDrawnAndTheCopyFreed) {
  for (uint8_t format : {kFormat16, kFormat32}) {
    const spritetest::Target t = target(format, kSpriteW, kSpriteH, kCL, kCT, kCR, kCB);
    const uint32_t image = pattern_image(kFormat8, 10, 6, true, 255);
    // Converting once by hand gives the reference its source pixels, so this test judges the
    // drawing and not the converter's colours. The copy stays allocated, which is why the block
    // counts are taken only after it.
    const uint32_t expected_copy = call_routine(kShapeGetTexture, {image, format});
    ASSERT_NE(expected_copy, 0u);
    const size_t blocks_before = blocks.size(), live_before = live_blocks();
    const auto before = area(t);
    const Rect r{-17, 9, kCL - 2, 8};
    call_routine(kBmpDrawScaledKeyed, {u(r.w), u(r.h), image, u(r.x), u(r.y)});
    expect_picture(area(t), reference(t, before, expected_copy, r, false), t.pitch,
                   "converted to " + std::to_string(format));
    // The two counts differ in meaning: `blocks` keeps a freed block in its total, while
    // live_blocks() drops it. One more in the first and no change in the second means that a
    // single copy was made and released.
    EXPECT_EQ(blocks.size(), blocks_before + 1) << "one copy made";
    EXPECT_EQ(live_blocks(), live_before) << "and freed";
  }
}

TEST_F(SpriteScaledTest, AnImageTheConverterCannotTakeDrawsNothing) {
  const spritetest::Target t = target(kFormat16, kSpriteW, kSpriteH, kCL, kCT, kCR, kCB);
  const uint32_t image = pattern_image(kFormat8, 10, 6, false, 255);
  FakeRoutine& texture = fake_routine(kShapeGetTexture);  // finds no way to the target's format
  const auto before = area(t);
  call_routine(kBmpDrawScaledBlend, {12, 9, image, 10, 10});
  // This must be an assertion, since the next lines index the recorded call. The converter gets
  // the image first and the target's format second.
  ASSERT_EQ(texture.calls.size(), 1u);
  EXPECT_EQ(texture.calls[0].stack[0], image);
  EXPECT_EQ(texture.calls[0].stack[1], u(kFormat16));
  EXPECT_EQ(area(t), before);
  EXPECT_TRUE(row_bytes->calls.empty());
}

TEST_F(SpriteScaledTest, AStepThatDoesNotFitIsTheProcessorsDivideError) {
  // Width -32768 drawn 1 wide backwards: (-32768 << 16) / -1 has no 32-bit quotient.
  target(kFormat8, kSpriteW, kSpriteH, kCL, kCT, kCR, kCB);
  const uint32_t image = pattern_image(kFormat8, 4, 4, false, 255);
  // The field is read as signed, so 0x8000 is -32768. Shifted left by 16 that is -2^31, and
  // dividing by -1 needs 2^31, one more than a signed 32-bit quotient can hold.
  guest_w16(image + kShapeWidth, 0x8000);
  const std::string message = fatal_message_of([&] { call_routine(kBmpDrawScaledKeyed, {u(-1), 4, image, 10, 10}); });
  EXPECT_NE(message.find("divide error"), std::string::npos) << message;
}

// The rectangle each sizing entry hands its core, worked out from the entry's rule in doubles.
struct Entry {
  uint32_t address;
  bool blend;
  // kPlaced takes a size and draws at the position stored in the image. kSized takes a size and
  // the point where the image's centre goes. kScaledAt takes a 16.16 scale and the top-left
  // corner, and kScaled a 16.16 scale and the centre point.
  enum Kind { kPlaced, kSized, kScaledAt, kScaled } kind;
};
// Entries stand in pairs that share a rule and a core type, and both of a pair must give the same
// picture for the same arguments.
const Entry kEntries[] = {
    {kShapeDrawStretchedPlacedBlend, true, Entry::kPlaced},   {kShapeDrawStretchedPlacedBlend2, true, Entry::kPlaced},
    {kShapeDrawStretchedPlacedKeyed, false, Entry::kPlaced},  {kShapeDrawStretchedPlacedKeyed2, false, Entry::kPlaced},
    {kShapeDrawSizedBlend, true, Entry::kSized},              {kShapeDrawSizedBlendCopy, true, Entry::kSized},
    {kShapeDrawSizedKeyed, false, Entry::kSized},             {kShapeDrawSizedKeyedCopy, false, Entry::kSized},
    {kShapeDrawScaledAtBlend, true, Entry::kScaledAt},        {kShapeDrawScaledAtBlendCopy, true, Entry::kScaledAt},
    {kShapeDrawScaledAtKeyed, false, Entry::kScaledAt},       {kShapeDrawScaledAtKeyedCopy, false, Entry::kScaledAt},
    {kShapeDrawScaledBlend, true, Entry::kScaled},            {kShapeDrawScaledBlendCopy, true, Entry::kScaled},
    {kShapeDrawScaledKeyed, false, Entry::kScaled},           {kShapeDrawScaledKeyedCopy, false, Entry::kScaled},
};

// Halves rounded upward.
int32_t nearest(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

TEST_F(SpriteScaledTest, SizingEntriesPlaceTheRectangleByTheirRules) {
  struct Size {
    int32_t a, b;  // w and h, or the scale (a) for the scaled entries
  };
  const Size sizes[] = {{14, 9}, {-14, 9}, {14, -9}, {5, 21}, {0x10000, 0}, {-0x10000, 0}, {0x18000, 0},
                        {-0x9000, 0}, {0x2C000, 0}, {7, 7}};
  for (const Entry& e : kEntries) {
    for (const Size& sz : sizes) {
      const bool scaled = e.kind == Entry::kScaledAt || e.kind == Entry::kScaled;
      // A zero b marks a scale, so the scale entries run only those sizes and the width-and-height
      // entries only the rest.
      if (scaled != (sz.b == 0)) continue;
      const spritetest::Target t = target(kFormat8, kSpriteW, kSpriteH, kCL, kCT, kCR, kCB);
      const int16_t iw = 10, ih = 6, xc = 8, yc = 4;
      const uint32_t image = pattern_image(kFormat8, iw, ih, !e.blend, 255, xc, yc);  // placed at (3, 2)
      const int32_t x = 20, y = 14;
      Rect r{};
      const double scale = sz.a / 65536.0;
      switch (e.kind) {
        case Entry::kPlaced: r = {sz.a, sz.b, 3, 2}; break;
        case Entry::kSized: {
          // The scale is first cut to 16.16, as 14 / 10 becomes 91750 / 65536. The centre at
          // column 8 then lies 11 pixels in, so the left edge is 20 - 11 = 9. Mirrored, at w =
          // -14, the centre is only 10 - 8 = 2 columns from the left edge, and the offset of -2.8
          // rounds to -3, giving 17.
          const double sx = std::trunc(sz.a * 65536.0 / iw) / 65536.0, sy = std::trunc(sz.b * 65536.0 / ih) / 65536.0;
          r = {sz.a, sz.b, sx >= 0 ? x - nearest(sx * xc) : x + nearest(sx * (iw - xc)),
               sy >= 0 ? y - nearest(sy * yc) : y + nearest(sy * (ih - yc))};
          break;
        }
        case Entry::kScaledAt:
          // Only the width follows the sign of the scale; the height uses its magnitude, so these
          // entries never flip top to bottom. Floor matters for negative widths: at -0x9000, a
          // scale of -0.5625, the width is -5.625 and becomes -6, while the height of 3.375
          // becomes 3.
          r = {static_cast<int32_t>(std::floor(iw * scale)), static_cast<int32_t>(std::floor(ih * std::fabs(scale))), x, y};
          break;
        case Entry::kScaled:
          // With a scale of -0.5625 the left edge is 20 + nearest(-1.125) = 19 and the top is 14 -
          // nearest(2.25) = 12.
          r = {static_cast<int32_t>(std::floor(iw * scale)), static_cast<int32_t>(std::floor(ih * std::fabs(scale))),
               scale >= 0 ? x - nearest(scale * xc) : x + nearest(scale * (iw - xc)), y - nearest(std::fabs(scale) * yc)};
          break;
      }
      const auto before = area(t);
      if (scaled) {
        call_routine(e.address, {u(sz.a), image, u(x), u(y)});
      } else if (e.kind == Entry::kPlaced) {
        call_routine(e.address, {u(sz.a), u(sz.b), image});
      } else {
        call_routine(e.address, {u(sz.a), u(sz.b), image, u(x), u(y)});
      }
      expect_picture(area(t), reference(t, before, image, r, e.blend), t.pitch,
                     "entry " + std::to_string(e.address) + " size " + std::to_string(sz.a) + "," + std::to_string(sz.b));
    }
  }
}

TEST_F(SpriteScaledTest, CentredScaleOfOneDrawsTheShapeAroundItsCentre) {
  // Scale 1.0 on a shape whose centre is (8, 4): unscaled, top-left at (x - 8, y - 4); scale -1.0
  // mirrors it left to right with its top-left at x - (width - 8).
  for (int32_t scale : {0x10000, -0x10000}) {
    const spritetest::Target t = target(kFormat8, kSpriteW, kSpriteH, 0, 0, kSpriteW, kSpriteH);
    const uint32_t image = pattern_image(kFormat8, 10, 6, true, 255, 8, 4);
    // The expected picture is copied straight from the image's pixels instead of going through
    // reference(), so an error in the sampling rule itself would also show. The clip spans the
    // whole target, so nothing is cut: columns 12 to 21 for scale 1.0 and 18 to 27 for -1.0.
    auto want = area(t);
    const int32_t left = scale > 0 ? 20 - 8 : 20 - (10 - 8);
    for (int32_t j = 0; j < 6; ++j) {
      for (int32_t i = 0; i < 10; ++i) {
        const uint32_t s = image_pixel(image, scale > 0 ? i : 9 - i, j);
        if (s != 255) set_pixel(want, t, left + i, 14 - 4 + j, s);
      }
    }
    call_routine(kShapeDrawScaledKeyed, {u(scale), image, 20, 14});
    expect_picture(area(t), want, t.pitch, "centred scale " + std::to_string(scale));
  }
}

TEST_F(SpriteScaledTest, BankedTargetsGetThePixelsOfAFlatOne) {
  // A 300 x 300 byte target spans two window ends; the same draw on a flat copy is the reference.
  constexpr int32_t kBW = 300, kBH = 300;
  constexpr uint32_t kWindow = 0x3200000;
  for (bool blend : {true, false}) {
    const spritetest::Target t = target(kFormat8, kBW, kBH, 2, 3, 297, 296);
    const uint32_t image = pattern_image(kFormat8, 17, 23, !blend, 255);
    // Row 218 starts at byte 65400, so the 64 KB window ends at its column 136. The rectangle
    // covers columns 31 to 280 and rows 50 to 279, so that row has to be drawn in two parts.
    const Rect r{-250, 230, 31, 50};
    make_banked(kWindow, 2);
    // reference() and pixel_at() expect a fence before the first row, so the frame's 90000 picture
    // bytes are copied in behind one. The drawn frame is packed the same way below for the
    // comparison.
    std::vector<uint8_t> flat(t.bytes(), 0);
    std::copy(frame.begin(), frame.begin() + kBW * kBH, flat.begin() + spritetest::kFence);
    const auto want = reference(t, flat, image, r, blend, 2, 3, 297, 296);
    call_routine(blend ? kBmpDrawScaledBlend : kBmpDrawScaledKeyed, {u(r.w), u(r.h), image, u(r.x), u(r.y)});
    // The bank selected last exists only in the guest window until it is written back; without
    // this the frame would lack its final pixels.
    flush_window();
    std::vector<uint8_t> got(t.bytes(), 0);
    std::copy(frame.begin(), frame.begin() + kBW * kBH, got.begin() + spritetest::kFence);
    for (size_t i = kBW * kBH; i < frame.size(); ++i) {
      ASSERT_EQ(frame[i], static_cast<uint8_t>(i * 29 + 7)) << "written past the frame at " << i;
    }
    expect_picture(got, want, t.pitch, blend ? "banked blend" : "banked keyed");
    // This proves that the draw did reach the second bank, so the comparison cannot pass on
    // first-bank pixels alone.
    EXPECT_NE(std::find(banks_selected.begin(), banks_selected.end(), 1), banks_selected.end());
  }
}

TEST_F(SpriteScaledTest, BankedSpansSplitAtTheWindowEndLikeAnUnsplitSpan) {
  constexpr uint32_t kWindow = 0x3200000, kSource = 0x3600000, kTable = 0x3610000;
  struct Case {
    uint8_t format;
    uint32_t destination;
    int32_t count;
  };
  // The first case puts 16 pixels in bank 0 and 24 in bank 1. The 16-bit span at 0xFFF8 splits
  // four and five, the 32-bit one three and five. 0x1FFFC with 4 and 0xFFFE with 1 end exactly on
  // a window end, and a count of 0 must write nothing. Destinations are multiples of the pixel
  // size, so no single pixel straddles two banks.
  const Case cases[] = {{kFormat8, 0xFFF0, 40}, {kFormat8, 0xFFFF, 2}, {kFormat8, 0x1FFFC, 4}, {kFormat8, 0x100, 30},
                        {kFormat16, 0xFFF8, 9}, {kFormat16, 0xFFFE, 1}, {kFormat32, 0xFFF4, 8}, {kFormat8, 0x0FFE0, 0}};
  // The fixed seed gives the same pixels and tables on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  for (const Case& k : cases) {
    for (bool blend : {true, false}) {
      if (blend && k.format != kFormat8) continue;
      target(k.format, 8, 1, 0, 0, 8, 1);
      const uint32_t bytes = ((shapefile::format_bits(k.format) + 1) & ~1u) / 8;
      // About one byte in four is set to the key's byte value. In wider pixels each byte is chosen
      // on its own, so some are zero only in part and must still be drawn: the key test has to
      // look at the whole pixel.
      for (uint32_t i = 0; i < 64 * bytes; ++i) guest_w8(kSource + i, rng() % 4 == 0 ? (bytes == 1 ? 255 : 0) : static_cast<uint8_t>(rng()));
      // Entries are pixel numbers from 0 to 63, matching the 64 source pixels written above; the
      // reference multiplies them by the pixel size. The longest span uses 40 of them.
      for (uint32_t i = 0; i < 64; ++i) guest_w32(kTable + 4 * i, rng() % 64);
      call_routine(kBmpSpanSetSource, {kSource, kTable});
      make_banked(kWindow, 3);
      // The reference: the unsplit span on a flat frame.
      std::vector<uint8_t> want = frame;
      for (int32_t i = 0; i < k.count; ++i) {
        uint32_t s = 0;
        for (uint32_t b = 0; b < bytes; ++b) s |= uint32_t{guest_r8(kSource + guest_r32(kTable + 4 * u(i)) * bytes + b)} << (8 * b);
        const size_t at = k.destination + u(i) * bytes;
        if (blend) {
          want[at] = guest_r8(guest_r32(kBlend + 4 * s) + want[at]);
        } else if (s != (bytes == 1 ? 255u : 0u)) {
          for (uint32_t b = 0; b < bytes; ++b) want[at + b] = static_cast<uint8_t>(s >> (8 * b));
        }
      }
      call_routine(blend ? kBmpSpanBlendBanked : kBmpSpanKeyedBanked, {k.destination, 0, u(k.count)});
      // If the empty span never selected a bank, this does nothing and the frame still equals its
      // untouched copy.
      flush_window();
      // The whole frame of three banks is compared, so a stray write in any of them counts. A
      // plain truth check keeps a mismatch from printing 196608 bytes.
      EXPECT_TRUE(frame == want) << "span at " << std::hex << k.destination << " count " << std::dec << k.count
                                 << (blend ? " blend" : " keyed");
      EXPECT_EQ(guest_r32(kSpanColumnTable), kTable) << "the span state is left as it was";
    }
  }
}

}  // namespace
