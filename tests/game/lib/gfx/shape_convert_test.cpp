// Shape images and conversion: every pair of the six formats converted and compared pixel by
// pixel with conversions written from the per-pixel rules, the palette search and widening, the
// converters' counts, the row-converter picker, and the failures.
#include <random>

#include "tests/game/lib/gfx/shape_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

using shapetest::kBlack16;
using shapetest::kKey16;

// The inverse cube lies here in guest memory. ref_step reads the same cells as the converter under
// test, so both must use this address.
constexpr uint32_t kCube = 0x3C00000;

uint32_t bits_of(uint8_t code) { return shapefile::format_bits(code); }
// Storage bits of a pixel: 15 becomes 16, while 4, 8, 16, 24 and 32 stay as they are.
uint32_t even_bits(uint8_t code) { return (bits_of(code) + 1) & ~1u; }

// Per-pixel rules of the single converters.
uint32_t to16(uint32_t w) {
  // The top byte decides visibility with 0x40 as the lowest visible value: 0x3F123456 becomes the
  // key, 0x40123456 becomes 0x11AA.
  if (w < 0x40000000u) return kKey16;
  const uint32_t v = (((w >> 16) & 0xFF) >> 3) << 11 | (((w >> 8) & 0xFF) >> 2) << 5 | ((w & 0xFF) >> 3);
  // A visible colour can lose all its bits, as 0xFF070307 does, and takes kBlack16 so that it is
  // not left at zero.
  return v == 0 ? kBlack16 : v;
}
uint32_t to15(uint32_t w) {
  // The 5-5-5 form uses 0 for transparent, so a visible colour that comes out as 0 is raised to 1.
  // 0x40123456 becomes 0x08CA.
  if (w < 0x40000000u) return 0;
  const uint32_t v = (((w >> 16) & 0xFF) >> 3) << 10 | (((w >> 8) & 0xFF) >> 3) << 5 | ((w & 0xFF) >> 3);
  return v == 0 ? 1 : v;
}
// The three fields of a 5-6-5 pixel; the green one has six bits, so it shifts differently from the
// others wherever it is widened.
uint32_t r5(uint32_t p) { return (p >> 11) & 0x1F; }
uint32_t g6(uint32_t p) { return (p >> 5) & 0x3F; }
uint32_t b5(uint32_t p) { return p & 0x1F; }

// One step from `from` to `to` of a pixel value, through `colours` for indexed sources.
uint32_t ref_step(uint8_t from, uint8_t to, uint32_t p, const std::vector<uint32_t>& colours) {
  // The value stays as it is when both formats agree. Targets that a source cannot reach in one
  // step are not told apart here: the caller walks via() and passes one step at a time.
  if (from == to) return p;
  switch (from) {
    case 0x7A: return p;  // to 8
    case 0x7B:
      switch (to) {
        case 0x7A: return p & 0x0F;
        case 0x7F: return colours[p] & 0xFFFFFF;
        case 0x7D: return colours[p];
        case 0x78: return to16(colours[p]);
        default: return to15(colours[p]);
      }
    case 0x78:
      switch (to) {
        // The cube is indexed by 15 bits, so green drops its lowest bit: 0xFFFF reads cell 0x7FFF.
        case 0x7B: return guest_r8(kCube + ((r5(p) << 10) | ((g6(p) >> 1) << 5) | b5(p)));
        case 0x7F: return (r5(p) << 3) << 16 | (g6(p) << 2) << 8 | b5(p) << 3;
        // Just the key becomes fully transparent zero; other values get an opaque top byte. The
        // shifts are the fields' widening and placing in one: 0xFFFF gives 0xFFF8FCF8. The 24-bit
        // case above has no room for transparency and treats the key as a colour.
        case 0x7D: return p == kKey16 ? 0 : 0xFF000000u | r5(p) << 19 | g6(p) << 10 | b5(p) << 3;
        // 5-6-5 to 5-5-5: the mask removes the lowest green bit before red and green move down one
        // place, so 0x0820 becomes 0x0400.
        default: return (p & 0x1F) | ((p & 0xFFC0) >> 1);
      }
    // The way back leaves the new lowest green bit at 0, so a trip through 15 bits can change
    // green by one step.
    case 0x7E: return (p & 0x1F) | ((p & 0x7FE0) << 1);
    case 0x7F: return 0xFF000000u | p;
    default:  // 32 bits
      switch (to) {
        case 0x7F: return p & 0xFFFFFF;
        case 0x78: return to16(p);
        default: return to15(p);
      }
  }
}

// Pixel values of a run in guest memory and their writing, in a format.
uint32_t read_pixel(uint32_t at, uint8_t code, uint32_t i) {
  switch (bits_of(code)) {
    // Even pixels are in the low nibble, odd ones in the high nibble. This counts along one
    // unbroken run, so for an image it holds just when rows end on whole bytes.
    case 4: return (guest_r8(at + i / 2) >> ((i & 1) ? 4 : 0)) & 0x0F;
    case 8: return guest_r8(at + i);
    case 15:
    case 16: return guest_r16(at + 2 * i);
    // Reads four bytes and drops the last, which belongs to the next pixel or to what follows the
    // image.
    case 24: return guest_r32(at + 3 * i) & 0xFFFFFF;
    default: return guest_r32(at + 4 * i);
  }
}

// Gives the converters the tables they read from guest memory, with values under which a wrong
// index or a wrong table shows up in the result.
class ShapeConvertTest : public ShapeTest {
 protected:
  void SetUp() override {
    ShapeTest::SetUp();
    // Five characters and the closing zero. The converter names its blocks with this format, from
    // bits to bits, as in 8>16.
    guest_write(kConvertBlockName, "%d>%d", 6);
    // An inverse cube of a plain pattern, the shadow palette and the colour map of distinct values.
    guest_w32(kInverseCubePointer, kCube);
    // i * 7 alone would repeat every 256 cells; adding i >> 9 shifts the pattern every 512, so
    // mistakes in the upper index bits show too. Cell 0 holds 0, cell 512 holds 1.
    for (uint32_t i = 0; i < kInverseCubeCells; ++i) guest_w8(kCube + i, static_cast<uint8_t>(i * 7 + (i >> 9)));
    for (uint32_t i = 0; i < 256; ++i) {
      // Entry 255 gets a zero top byte and so counts as transparent; the others are opaque.
      guest_w32(kShadowPalette + 4 * i, (i == 255 ? 0u : 0xFF000000u) | (i * 0x010305u & 0xFFFFFF));
      // The map reverses the indices. 255 - i differs from i for every index, so a conversion that
      // wrongly used or skipped the map gives another colour.
      guest_w8(kColourMap + i, static_cast<uint8_t>(255 - i));
    }
  }

  std::vector<uint32_t> shadow() const {
    // Read afresh from guest memory, so a change that a conversion left in the display palette
    // would also reach the expected values.
    std::vector<uint32_t> v(256);
    for (uint32_t i = 0; i < 256; ++i) v[i] = guest_r32(kShadowPalette + 4 * i);
    return v;
  }

  // An image of distinct pixel values valid for the format, with the edge values of the rules.
  static shapefile::Image sample(uint8_t code, int16_t w, int16_t h, uint32_t seed) {
    shapefile::Image im;
    im.format = code;
    im.width = w;
    im.height = h;
    // Signed and distinct header values, to show that a conversion copies them without mixing them
    // up.
    im.x_centre = -3;
    im.y_centre = 7;
    im.x_pos = 100;
    im.y_pos = -20;
    std::mt19937 rng(seed);
    // Both sides of the 0x40 limit, opaque and plain zero, the limit with no colour, and a dark
    // colour that rounds to nothing in 16 and 15 bits.
    const uint32_t edges32[] = {0x3F123456, 0x40123456, 0xFF000000, 0, 0x40000000, 0xFF070307};
    const uint32_t edges16[] = {kKey16, kBlack16, 0xFFFF, 0x0820};
    for (int i = 0; i < w * h; ++i) {
      // A number is drawn even where an edge value replaces it, so the rest of the sequence does
      // not depend on the format.
      uint32_t v = rng();
      switch (bits_of(code)) {
        case 4: v &= 0x0F; break;
        // The first pixel is index 255, the one whose palette entry is transparent.
        case 8: v = i == 0 ? 255 : v & 0xFF; break;
        case 15: v &= 0x7FFF; break;
        case 16: v = i < 4 ? edges16[i] : v & 0xFFFF; break;
        case 24: v = i == 0 ? 0 : v & 0xFFFFFF; break;
        default: v = i < 6 ? edges32[i] : v; break;
      }
      im.pixels.push_back(v);
    }
    return im;
  }

  // The colours an indexed image converts through: its own 8-bit palette, or the display's.
  static std::vector<uint32_t> own_colours(const std::vector<std::array<uint8_t, 3>>& triplets) {
    std::vector<uint32_t> v(256);
    for (uint32_t i = 0; i < 256; ++i) {
      // Built like the display palette: entry 255 is transparent whatever its triplet says.
      v[i] = (i == 255 ? 0u : 0xFF000000u) | uint32_t{triplets[i][0]} << 16 | uint32_t{triplets[i][1]} << 8 | triplets[i][2];
    }
    return v;
  }
};

// Runs the 36 pairs, and the indexed sources a second time with a palette of their own. The
// expected pixels come from ref_step applied along the route that via() gives, not from the
// guest's converters.
TEST_F(ShapeConvertTest, EveryPairOfFormatsConvertsAsTheRulesChainedThroughTheSteps) {
  std::vector<std::array<uint8_t, 3>> triplets(256);
  for (uint32_t i = 0; i < 256; ++i) triplets[i] = {static_cast<uint8_t>(i * 5), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i ^ 0x5A)};
  const uint8_t codes[] = {0x7A, 0x7B, 0x7E, 0x78, 0x7F, 0x7D};
  uint32_t seed = 1;
  for (uint8_t from : codes) {
    for (uint8_t to : codes) {
      for (bool with_palette : {false, true}) {
        // A palette matters just to the 4-bit and 8-bit sources.
        if (with_palette && bits_of(from) > 8) continue;
        shapefile::Image im = sample(from, 6, 3, seed++);
        if (with_palette) im.attached.push_back(shapefile::palette_block(shapefile::kPalette8bit, triplets));
        const uint32_t image = place_image(im);
        // Index of the first block that the conversion will create, used below to read the name of
        // its first step.
        const size_t before = blocks.size();
        const uint32_t out = call_routine(kShapeGetTexture, {image, to});
        const std::string pair = std::to_string(from) + " to " + std::to_string(to) + (with_palette ? " with palette" : "");
        ASSERT_NE(out, 0u) << pair;
        // However many steps the route has, the final image is the one block left alive.
        EXPECT_EQ(live_blocks(), 1u) << pair << ": intermediates are freed";
        // The whole first word is compared, so its upper three bytes must be zero: the result
        // carries no distance to an attached block.
        EXPECT_EQ(guest_r32(out), to) << pair;
        // The centre and position fields fill these eight bytes and are carried over unchanged.
        EXPECT_EQ(guest_r64(out + 8), guest_r64(image + 8)) << pair;
        EXPECT_EQ(guest_r16(out + 4), 6u);
        EXPECT_EQ(guest_r16(out + 6), 3u);
        // The name shows the route taken: from 4 bits the first step leads to 8, so its block is
        // called 4>8 even when the target is 32 bits.
        EXPECT_EQ(blocks[before].name, std::to_string(bits_of(from)) + ">" + std::to_string(bits_of(shapetest::via(from, to))))
            << pair;
        // The reference: each step's rule, the first step of an indexed image through its own
        // palette (or the display's), later ones through the display's.
        std::vector<uint32_t> colours = with_palette ? own_colours(triplets) : shadow();
        // Bytes of a row of 6 pixels: 3, 6, 12, 18 or 24. None needs rounding, so read_pixel can
        // run through all 18 pixels as one row and the tag is found at three rows.
        const uint32_t row = (even_bits(to) * 6 + 6) / 8;
        for (uint32_t i = 0; i < 18; ++i) {
          uint32_t v = im.pixels[i];
          uint8_t at = from;
          std::vector<uint32_t> use = colours;
          // For equal formats the loop does not run and the pixels must be a plain copy.
          while (at != to) {
            const uint8_t next = shapetest::via(at, to);
            v = ref_step(at, next, v, use);
            at = next;
            // An image made by an earlier step has no palette attached, so a second step from 8
            // bits uses the display colours even when the source had its own.
            use = shadow();
          }
          ASSERT_EQ(read_pixel(out + 16, to, i), v) << pair << " pixel " << i;
        }
        std::string tag(4, ' ');
        guest_read(out + 16 + 3 * row, tag.data(), 4);
        // The tag follows the last row directly. It is the guard that the converter checks for
        // overruns.
        EXPECT_EQ(tag, "FEND") << pair;
        // The converter's palette pointer must be back on the display palette, or the next
        // conversion would use this image's colours.
        EXPECT_EQ(guest_r32(kConvertPalette), kShadowPalette) << pair;
        // Needed for the count of one live block in the next round.
        free_data(out);
      }
    }
  }
}

// Alias codes fall into the same class as the format they stand for; codes outside the table give
// -1.
TEST_F(ShapeConvertTest, AliasCodesConvertLikeTheirFormatsAndTheDisplayPaletteGoesThroughTheColourMap) {
  // 0x6B converts to 0x7B through the copy.
  shapefile::Image im = sample(0x7B, 4, 2, 9);
  im.format = 0x6B;
  const uint32_t image = place_image(im);
  // The format byte is written again in guest memory, so the converter sees the alias whatever
  // placing the image stored.
  guest_w8(image, 0x6B);
  const uint32_t copy = call_routine(kShapeConvert, {image, 0x7B, 0});
  EXPECT_EQ(guest_r8(copy), 0x7B);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_r8(copy + 16 + i), im.pixels[i]);
  EXPECT_EQ(call_regs(kShapeFormatClass, 0x6D), static_cast<uint32_t>(shapetest::class_of(0x7D)));
  for (uint32_t code : {0x79u, 0x7Cu, 0x6Cu, 0xFBu, 0x00u, 0x24u}) EXPECT_EQ(call_regs(kShapeFormatClass, code), 0xFFFFFFFFu) << code;

  // With the flag an indexed image takes the display colour its colour map names.
  const uint32_t out = call_routine(kShapeConvert, {place_image(sample(0x7B, 4, 2, 9)), 0x7D, 1});
  for (uint32_t i = 0; i < 8; ++i) {
    // The map turns index p into 255 - p, so the first pixel, 255, takes the opaque entry 0 and
    // not the transparent entry 255.
    EXPECT_EQ(guest_r32(out + 16 + 4 * i), guest_r32(kShadowPalette + 4 * (255 - im.pixels[i]))) << i;
  }
}

TEST_F(ShapeConvertTest, PalettesAreFoundAlongTheChainAndWidened) {
  std::vector<std::array<uint8_t, 3>> six(256);
  // All triplets but these two stay zero; entry 0 checks the widening and entry 255 the
  // transparency.
  six[0] = {63, 32, 1};
  six[255] = {10, 20, 30};
  shapefile::Image im = sample(0x7B, 2, 2, 3);
  im.attached.push_back({0x11, {1, 2, 3, 4}});
  im.attached.push_back(shapefile::palette_block(shapefile::kPalette6bit, six));
  const uint32_t image = place_image(im);
  const uint32_t block = call_routine(kShapeFindPalette, {image});
  EXPECT_EQ(guest_r8(block), shapefile::kPalette6bit);
  // The triplets start after the block's 16-byte header and are still the 6-bit values here;
  // widening happens in the next call.
  EXPECT_EQ(guest_r8(block + 16), 63);
  const uint32_t buffer = scratch(1024);
  EXPECT_EQ(call_regs(kShapePaletteColours, image, buffer), buffer);
  // Six bits widen as v << 2 | v >> 4: 32 gives 128 + 2 = 130, and 63 reaches the full 255.
  EXPECT_EQ(guest_r32(buffer), 0xFFFF8204u);  // 63, 32, 1 widen to 255, 130, 4
  // Index 255 is made transparent although its triplet holds a colour.
  EXPECT_EQ(guest_r32(buffer + 4 * 255) >> 24, 0u);
  // An image without one: the display's palette, unchanged.
  const uint32_t bare = place_image(sample(0x7B, 2, 2, 3));
  EXPECT_EQ(call_routine(kShapeFindPalette, {bare}), 0u);
  // The display palette is returned by its own address, so a caller must take the returned address
  // and not assume that its buffer was filled.
  EXPECT_EQ(call_regs(kShapePaletteColours, bare, buffer), kShadowPalette);
  // A palette block itself is its own palette.
  EXPECT_EQ(call_routine(kShapeFindPalette, {block}), block);
}

// The count is signed, so 0xFFFFFFFF and 0x80000000 are below one as well. Callers of the three
// exceptions have to rule out empty runs themselves.
TEST_F(ShapeConvertTest, ConvertersWriteNothingForCountsBelowOneExceptTheThreeThatAlwaysWriteOne) {
  const struct {
    uint32_t routine;
    uint32_t out_bytes;  // of one pixel, 0 for a nibble
    bool writes_one;
  } cases[] = {
      {kShapeRowCopy4, 0, false},  {kShapeConv4To8, 1, false},   {kShapeConv8To4, 0, false},   {kShapeRowCopy8, 1, false},
      {kShapeConv8To24, 3, false}, {kShapeRowCopy16, 2, false},  {kShapeConv16To8, 1, false},  {kShapeRowCopy16b, 2, false},
      {kShapeConv16To24, 3, false}, {kShapeConv16To32, 4, false}, {kShapeRowCopy24, 3, false}, {kShapeConv24To32, 4, false},
      {kShapeConv32To24, 3, false}, {kShapeRowCopy32, 4, false},  {kShapeConv16To15, 2, false}, {kShapeConv15To16, 2, false},
      {kShapeConv8To32, 4, true},  {kShapeConv32To16, 2, true},   {kShapeConv32To15, 2, true},  {kShapeConv8To16, 2, false},
  };
  const uint32_t source = scratch(64), target = scratch(64);
  // The source bytes run from 0x90 to 0xCF and so differ from the 0xEE marker; a copied byte
  // cannot pass for an untouched one.
  for (uint32_t i = 0; i < 64; ++i) guest_w8(source + i, static_cast<uint8_t>(0x90 + i));
  for (const auto& tc : cases) {
    for (uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
      for (uint32_t i = 0; i < 64; ++i) guest_w8(target + i, 0xEE);
      // Three known values in the registers that the converters must preserve, checked by their
      // sum after the call.
      cpu.esi = 0x51515151;
      cpu.edi = 0xD1D1D1D1;
      cpu.ebp = 0xB0B0B0B0;
      // The output starts 16 bytes into the buffer, so a write before it is noticed too. The
      // fourth value goes into ecx, which must come back unchanged.
      call_regs(tc.routine, source, target + 16, count, 0xC0C0C0C0);
      EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u) << std::hex << tc.routine;
      EXPECT_EQ(cpu.esi + cpu.edi + cpu.ebp, 0x51515151u + 0xD1D1D1D1u + 0xB0B0B0B0u) << std::hex << tc.routine;
      for (uint32_t i = 0; i < 64; ++i) {
        // For the three that write one pixel, its bytes are left out of the check; nothing beyond
        // that pixel may change.
        const bool written = tc.writes_one && i >= 16 && i < 16 + tc.out_bytes;
        if (!written) {
          ASSERT_EQ(guest_r8(target + i), 0xEE) << std::hex << tc.routine << " count " << count << " byte " << i;
        }
      }
    }
  }
}

TEST_F(ShapeConvertTest, AnImageWithoutPixelsConvertsToAHeaderAndItsTag) {
  // The sizes cover zero width, zero height, both, and a negative width; none may lead to a pixel
  // run or a negative block size.
  for (auto [w, h] : {std::pair<int16_t, int16_t>{0, 3}, {5, 0}, {0, 0}, {-4, 2}}) {
    for (uint8_t to : {0x7D, 0x78, 0x7E}) {
      const uint32_t out = call_routine(kShapeGetTexture, {place_image(sample(0x7B, w, h, 1)), to});
      ASSERT_NE(out, 0u);
      EXPECT_EQ(guest_r8(out), to);
      std::string tag(4, ' ');
      // With no pixels the tag stands right after the 16-byte header.
      guest_read(out + 16, tag.data(), 4);
      EXPECT_EQ(tag, "FEND") << w << "x" << h;
      free_data(out);
    }
  }
}

TEST_F(ShapeConvertTest, ARouteThatNeverArrivesReportsFailureAndKeepsNoBlock) {
  // 8 bits to 32 sent through 16 bits, and 16 bits to 32 sent back through 8.
  const int c8 = shapetest::class_of(0x7B), c16 = shapetest::class_of(0x78), c32 = shapetest::class_of(0x7D);
  // Both tables are 6 by 6, source class by row and target class by column, with one byte in the
  // step table and a 4-byte address in the other. A changed step needs its matching converter, so
  // they are set in pairs.
  guest_w8(kFormatStepTable + 6 * c8 + c32, 0x78);
  guest_w32(kFormatConverterTable + 4 * (6 * c8 + c32), kShapeConv8To16);
  guest_w8(kFormatStepTable + 6 * c16 + c32, 0x7B);
  guest_w32(kFormatConverterTable + 4 * (6 * c16 + c32), kShapeConv16To8);
  CapturedLog log;
  EXPECT_EQ(call_routine(kShapeConvert, {place_image(sample(0x7B, 3, 3, 2)), 0x7D, 0}), 0u);
  EXPECT_EQ(live_blocks(), 0u);
  // One block per step up to the limit of ten, and the line above requires all of them to be
  // freed, the last included.
  EXPECT_EQ(blocks.size(), 10u);
  EXPECT_EQ(log.count_containing("no conversion from format 7B to 7D within 10 steps"), 1u);
}

TEST_F(ShapeConvertTest, UnknownFormatsMissingStepsAndAnOverwrittenTagAreFatal) {
  fatal->stack_words = 3;
  shapefile::Image im = sample(0x7B, 3, 3, 2);
  const uint32_t packed = place_image(im);
  // The format byte is changed after placing, so the image has valid 8-bit contents and the code
  // alone is refused.
  guest_w8(packed, 0xFB);
  EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeConvert, {packed, 0x7D, 0}); }), "diag_fatal");
  EXPECT_EQ(fatal->calls.back().stack[0], kConvertMsgSource);
  EXPECT_EQ(fatal->calls.back().stack[1], 0xFBu);
  const uint32_t image = place_image(im);
  EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeConvert, {image, 0x79, 0}); }), "diag_fatal");
  EXPECT_EQ(fatal->calls.back().stack[0], kConvertMsgTarget);
  EXPECT_EQ(fatal->calls.back().stack[1], 0x79u);
  const int c8 = shapetest::class_of(0x7B), c24 = shapetest::class_of(0x7F);
  // A zero in the step table means that no route exists; the message then gets both format codes.
  guest_w8(kFormatStepTable + 6 * c8 + c24, 0);
  EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeConvert, {image, 0x7F, 0}); }), "diag_fatal");
  EXPECT_EQ(fatal->calls.back().stack, (std::vector<uint32_t>{kConvertMsgNoStep, 0x7B, 0x7F}));
  // A converter that runs one byte past the pixels.
  guest_w8(kFormatStepTable + 6 * c8 + c24, 0x7F);
  const uint32_t runaway = 0x4ACE00;  // a free code address
  // edx is the output and ebx the number of pixels, so a 24-bit run ends at edx + 3 * ebx. The
  // zero written there lands on the first letter of the tag after the last pixels.
  fake_routine(runaway).body = [](GuestCpuState& c) { guest_w8(c.edx + 3 * c.ebx, 0); };
  guest_w32(kFormatConverterTable + 4 * (6 * c8 + c24), runaway);
  EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeConvert, {image, 0x7F, 0}); }), "diag_fatal");
  EXPECT_EQ(fatal->calls.back().stack[0], kConvertMsgTag);
}

// The picker returns a converter just when one step reaches the target, and prepares the table
// that this converter reads. It returns 0 when the row way is not possible.
TEST_F(ShapeConvertTest, RowConverterIsPickedOnlyForOneStepWithThePaletteReady) {
  std::vector<std::array<uint8_t, 3>> triplets(256);
  for (uint32_t i = 0; i < 256; ++i) triplets[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), 0x40};
  shapefile::Image im = sample(0x7B, 2, 2, 5);
  im.attached.push_back(shapefile::palette_block(shapefile::kPalette8bit, triplets));
  const uint32_t image = place_image(im);
  EXPECT_EQ(call_regs(kShapePickRowConverter, image, 0x78, kDefaultDrawMode), kShapeConv8To16);
  const auto colours = own_colours(triplets);
  // For 16-bit targets the colours are translated once into a table of 256 entries, already in the
  // target's form.
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(guest_r16(kConversionPalette + 2 * i), to16(colours[i])) << i;
  EXPECT_EQ(call_regs(kShapePickRowConverter, image, 0x7D, kDefaultDrawMode), kShapeConv8To32);
  EXPECT_EQ(guest_r32(guest_r32(kConvertPalette) + 4 * 7), colours[7]);
  // The same converter serves 15 bits, because the difference lies in the table, which is now
  // filled by the other rule. Each pick overwrites the table of the one before.
  EXPECT_EQ(call_regs(kShapePickRowConverter, image, 0x7E, kDefaultDrawMode), kShapeConv8To16);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(guest_r16(kConversionPalette + 2 * i), to15(colours[i])) << i;
  guest_w8(image, 0x7A);
  // 4 bits reach 32 through 8, and a row converter has nowhere to keep the result between the
  // steps.
  EXPECT_EQ(call_regs(kShapePickRowConverter, image, 0x7D, kDefaultDrawMode), 0u);  // two steps
  guest_w8(image, 0xFB);
  EXPECT_EQ(call_regs(kShapePickRowConverter, image, 0x7B, kDefaultDrawMode), 0u);  // packed
  // Picking must not create blocks; the palettes go into fixed tables.
  EXPECT_TRUE(blocks.empty());
}

TEST_F(ShapeConvertTest, WithoutTheCubeSixteenToEightAsksForTheNearestPixel) {
  // A zero pointer means that no cube has been built, so the converter has to ask the pixel
  // routine for every colour.
  guest_w32(kInverseCubePointer, 0);
  FakeRoutine& rgb = fake_routine(kGfxRgbToPixel);
  // Answers with the green byte and sets bits above the low eight, to show that the converter
  // stores the low byte alone.
  rgb.body = [](GuestCpuState& c) { c.eax = 0x1200 | ((arg<0>(c) >> 8) & 0xFF); };
  const uint32_t source = scratch(8), target = scratch(8);
  guest_w16(source, 0xFFFF);
  guest_w16(source + 2, 0x0841);
  call_regs(kShapeConv16To8, source, target, 2);
  ASSERT_EQ(rgb.calls.size(), 2u);
  EXPECT_EQ(rgb.calls[0].stack[0], 0xFFF8FCF8u);
  // 0x0841 has red 1, green 2 and blue 1, which widen to 8 each; the top byte is set to opaque.
  EXPECT_EQ(rgb.calls[1].stack[0], 0xFF080808u);
  EXPECT_EQ(guest_r8(target), 0xFC);
  EXPECT_EQ(guest_r8(target + 1), 0x08);
}

}  // namespace
