// The shape drawer on fenced targets of every depth, compared with a plain reference drawer written
// from the clipping and keying rules: placement wrappers, keyed draws, capture and restore,
// conversion modes, lock renewal and the mirror.
#include <cstdio>
#include <fstream>

#include "tests/game/lib/gfx/shape_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/r3d_contracts.h"

namespace {

// The target's fences, pixels and two tables each have an area of their own. The largest target,
// 32 bits deep, takes 160 * 24 bytes plus both fences, 4352 in all, far less than the distance to
// the tables.
constexpr uint32_t kShapeTargetArea = 0x3800000;
// Bytes before and after the pixels. They are compared with the rest, so a row written outside the
// target makes the pictures differ.
constexpr uint32_t kShapeFence = 256;
constexpr uint32_t kShapeRowTable = 0x3A00000;
constexpr uint32_t kShapeColumnTable = 0x3A10000;
constexpr int32_t kTW = 40, kTH = 24;                       // target size
// Left and top belong to the rectangle, right and bottom do not: 29 by 17 pixels can be drawn on.
// All four sides lie inside the target, so a clip mistake damages visible pixels before it reaches
// a fence.
constexpr int32_t kClipL = 4, kClipT = 3, kClipR = 33, kClipB = 20;

// What the tests need to know of the target set up last. image is the guest address of its first
// pixel, behind the first fence. All targets share the same memory, so setting up a new one
// replaces the one before.
struct ShapeTarget {
  uint32_t bits;  // even bits of the target
  uint8_t format;
  uint32_t pitch;
  uint32_t image;
};

// Whole bytes, so it gives 0 for 4-bit targets; the 4-bit test builds its expected picture itself.
uint32_t pixel_bytes(uint32_t bits) { return bits / 8; }

// A picture dump of a byte buffer as an 8-bit grey BMP, `width` bytes a row.
std::string write_bmp(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t width) {
  // Bytes that do not fill a last row are left out: at 40 bytes a row the 1472 bytes of an 8-bit
  // area give 36 rows. File rows are padded to a multiple of four, as the BMP format demands.
  const uint32_t height = static_cast<uint32_t>(bytes.size()) / width, row = (width + 3) & ~3u;
  std::string path = ::testing::TempDir() + name + ".bmp";
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("BM", 2);
  // 54 bytes of headers, a palette of 256 four-byte entries, then the padded rows.
  u32(54 + 1024 + row * height);
  u32(0);
  u32(54 + 1024);
  u32(40);
  u32(width);
  u32(height);
  u16(1);
  u16(8);
  u32(0);
  u32(row * height);
  u32(2835);
  u32(2835);
  u32(256);
  u32(0);
  // A grey ramp, so each byte shows as its own brightness whatever the depth of the target was.
  for (uint32_t i = 0; i < 256; ++i) u32(i * 0x010101u);
  // BMP rows go from the bottom up. The test before the decrement lets the unsigned counter end at
  // zero without wrapping.
  for (uint32_t y = height; y-- > 0;) {
    out.write(reinterpret_cast<const char*>(&bytes[y * width]), width);
    for (uint32_t k = width; k < row; ++k) out.put(0);
  }
  return path;
}

// Each test draws into a fenced area through the guest routines and compares the whole area with
// reference(), which writes pixel by pixel from the same starting bytes. The drawer finds its
// target in the draw context filled by target().
class ShapeDrawTest : public ShapeTest {
 protected:
  void SetUp() override {
    ShapeTest::SetUp();
    guest_write(kConvertBlockName, "%d>%d", 6);
    // The entries of a draw mode are row routines in the order 4, 8, 16, 24 and 32 bits, four
    // bytes apart. The three lists must keep this order.
    const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
    const uint32_t keyed[] = {kShapeRowKeyed4, kShapeRowKeyed8, kShapeRowKeyed16, kShapeRowKeyed24, kShapeRowKeyed32};
    const uint32_t grabs[] = {kGfxRowGrab4, kGfxRowGrab8, kGfxRowGrab16, kGfxRowGrab24, kGfxRowGrab32};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
      guest_w32(kKeyedDrawMode + 4 * i, keyed[i]);
      guest_w32(kCaptureDrawMode + 4 * i, grabs[i]);
    }
    // The conversion byte says what happens to an image of another depth: 1 converts a whole copy,
    // 2 converts row by row, 3 hands its bytes on as they are. Capturing uses 3, since there the
    // image receives the pixels.
    guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
    guest_w8(kKeyedDrawMode + kDrawModeConversion, 1);
    guest_w8(kCaptureDrawMode + kDrawModeConversion, 3);
    for (uint32_t i = 0; i < 256; ++i) {
      guest_w32(kShadowPalette + 4 * i, (i == 255 ? 0u : 0xFF000000u) | (i * 0x030507u & 0xFFFFFF));
      // Swaps indices within groups of sixteen, so no index maps to itself and a draw through the
      // map differs from one without it.
      guest_w8(kColourMap + i, static_cast<uint8_t>(i ^ 0x0F));
    }
  }

  // A target of the given format with its fences, its pixels a pattern.
  ShapeTarget target(uint8_t format) {
    // 15-bit pixels are stored in 16 bits, so a 0x7E target reports a depth of 16 and is told
    // apart by its format byte.
    const uint32_t bits = (shapefile::format_bits(format) + 1) & ~1u;
    ShapeTarget t{bits, format, static_cast<uint32_t>(kTW) * bits / 8, kShapeTargetArea + kShapeFence};
    // Pixels and fences get one running pattern, so every untouched byte has a known value and a
    // shifted row is not mistaken for the right one.
    for (uint32_t i = 0; i < t.pitch * kTH + 2 * kShapeFence; ++i) guest_w8(kShapeTargetArea + i, static_cast<uint8_t>(i * 13 + 1));
    // The row table holds byte offsets from the first pixel, not addresses.
    for (int32_t y = 0; y < kTH; ++y) guest_w32(kShapeRowTable + 4 * y, static_cast<uint32_t>(y) * t.pitch);
    // At 4 bits two neighbouring columns share an offset: columns 8 and 9 both give 4. The drawer
    // has to find the nibble from the column itself.
    for (int32_t x = 0; x < kTW; ++x) guest_w32(kShapeColumnTable + 4 * x, static_cast<uint32_t>(x) * bits / 8);
    guest_w32(kDrawContext + kBmpWidth, kTW);
    guest_w32(kDrawContext + kBmpHeight, kTH);
    guest_w32(kDrawContext + kBmpClipLeft, kClipL);
    guest_w32(kDrawContext + kBmpClipTop, kClipT);
    guest_w32(kDrawContext + kBmpClipRight, kClipR);
    guest_w32(kDrawContext + kBmpClipBottom, kClipB);
    guest_w8(kDrawContext + kBmpBits, static_cast<uint8_t>(bits));
    guest_w8(kDrawContext + kBmpFormat, format);
    guest_w32(kDrawContext + kBmpRowLength, t.pitch);
    guest_w32(kDrawContext + kBmpRowTable, kShapeRowTable);
    guest_w32(kDrawContext + kBmpImage, t.image);
    guest_w32(kDrawContext + kBmpColumnTable, kShapeColumnTable);
    // Zero marks plain memory that needs no lock. A test of lock renewal has to set this again
    // after each call of target().
    guest_w32(kDrawContext + kBmpSurface, 0);
    return t;
  }

  static std::vector<uint8_t> area(const ShapeTarget& t) {
    // Covers both fences, so a comparison of two areas also checks the bytes around the target.
    std::vector<uint8_t> v(t.pitch * kTH + 2 * kShapeFence);
    guest_read(kShapeTargetArea, v.data(), static_cast<uint32_t>(v.size()));
    return v;
  }

  // The reference drawer: each image pixel inside the clip rectangle written as `pixel` gives
  // (nothing when it answers false), on a copy of the fenced area.
  template <typename F>
  static std::vector<uint8_t> reference(const ShapeTarget& t, const std::vector<uint8_t>& before, int32_t x, int32_t y,
                                        int32_t w, int32_t h, F pixel) {
    // Starts from the bytes present before the draw, so everything outside the clip rectangle, and
    // every pixel left out, must stay as it was.
    std::vector<uint8_t> v = before;
    const uint32_t p = pixel_bytes(t.bits);
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t i = 0; i < w; ++i) {
        const int32_t tx = x + i, ty = y + j;
        // The half-open test: a pixel at kClipR or kClipB is already outside.
        if (tx < kClipL || tx >= kClipR || ty < kClipT || ty >= kClipB) continue;
        uint32_t value = 0;
        if (!pixel(i, j, value)) continue;
        // Low byte first, and just the bytes that the depth has, so a 24-bit pixel leaves the byte
        // after it alone.
        for (uint32_t k = 0; k < p; ++k) v[kShapeFence + static_cast<uint32_t>(ty) * t.pitch + static_cast<uint32_t>(tx) * p + k] = static_cast<uint8_t>(value >> (8 * k));
      }
    }
    return v;
  }

  void expect_picture(const ShapeTarget& t, const std::vector<uint8_t>& want, const std::string& what) {
    const std::vector<uint8_t> got = area(t);
    // The picture files are written just when a comparison fails.
    if (got == want) return;
    std::string tag = what;
    // The description becomes a file name, so all but letters and digits turn into underscores.
    // The cast is needed because isalnum is undefined for negative chars.
    for (char& ch : tag) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    ADD_FAILURE() << what << ": pictures differ; drawn " << write_bmp(tag + "_drawn", got, t.pitch) << ", expected "
                  << write_bmp(tag + "_expected", want, t.pitch);
  }

  // An image of the format whose pixels are a pattern of valid values, with `key` at some places.
  uint32_t image(uint8_t format, int16_t w, int16_t h, uint32_t key, bool keys = false) {
    shapefile::Image im;
    im.format = format;
    im.width = w;
    im.height = h;
    // The placement tests rely on these numbers: the centre is (5, 2) and the stored position (7,
    // 9).
    im.x_centre = 5;
    im.y_centre = 2;
    im.x_pos = 7;
    im.y_pos = 9;
    const uint32_t bits = shapefile::format_bits(format);
    // Shifting a 32-bit value by 32 is undefined in C++, so the full mask is a case of its own.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    for (int i = 0; i < w * h; ++i) {
      uint32_t v = (static_cast<uint32_t>(i) * 0x9E3779B1u >> 5) & mask;
      // Sets the top byte to at least 0x80, so that 32-bit pixels are visible unless the key is
      // put in below.
      if (bits == 32) v |= 0x80000000u;
      // Every third place from the second on gets the key. The pattern may hit the key elsewhere
      // as well, as at i = 0, where it gives 0; the reference compares values and not places, so
      // that does no harm.
      if (keys && i % 3 == 1) v = key;
      // Without keys a value equal to the key is changed in its lowest bit. For depths under 32
      // bits the callers' 0xFFFFFFFF matches nothing and the pattern stays as it is.
      if (!keys && v == key) v ^= 1;
      im.pixels.push_back(v);
    }
    return place_image(im);
  }

  static uint32_t image_pixel(uint32_t image, uint32_t bits, int32_t i, int32_t j) {
    const int32_t w = guest_rs16(image + kShapeWidth);
    // Bits are rounded up to an even number and the row to whole bytes: 7 pixels of 4 bits take 4
    // bytes, 7 pixels of 15 bits take 14.
    const uint32_t row = ((bits + 1) / 2 * 2 * static_cast<uint32_t>(w) + 7) / 8;
    const uint32_t at = image + 16 + static_cast<uint32_t>(j) * row;
    switch (bits) {
      case 4: return (guest_r8(at + static_cast<uint32_t>(i) / 2) >> ((i & 1) ? 4 : 0)) & 0x0F;
      case 8: return guest_r8(at + static_cast<uint32_t>(i));
      case 15:
      case 16: return guest_r16(at + 2 * static_cast<uint32_t>(i));
      case 24: return guest_r32(at + 3 * static_cast<uint32_t>(i)) & 0xFFFFFF;
      default: return guest_r32(at + 4 * static_cast<uint32_t>(i));
    }
  }
};

// A corner position for one draw; the text goes into the failure message and the names of the
// dumped pictures.
struct Place {
  int32_t x, y;
  const char* what;
};
// Chosen for an image of 9 by 5 pixels. At x = kClipR - 9 its last column is 32, the last one
// allowed, and one step further right loses a column; kClipB - 5 and kClipB - 4 do the same for
// the rows.
const Place kPlaces[] = {
    {10, 6, "inside"},           {kClipR - 9, 5, "right edge on the clip"}, {kClipR - 8, 5, "one past the right"},
    {8, kClipB - 5, "bottom on the clip"}, {8, kClipB - 4, "one past the bottom"},  {9, kClipT - 3, "above the top"},
    {kClipL - 4, 8, "left of the clip"},   {-30, -30, "wholly outside"},          {kClipL - 2, kClipT - 1, "corner"},
    {30, 18, "both edges cut"},
};

TEST_F(ShapeDrawTest, CopiesAreClippedToTheRectangleAtEveryDepth) {
  for (uint8_t format : {0x7B, 0x78, 0x7E, 0x7F, 0x7D}) {
    for (const Place& pl : kPlaces) {
      // The target is filled anew for every place, so pixels of an earlier draw cannot hide a
      // missing one.
      const ShapeTarget t = target(format);
      const uint32_t img = image(format, 9, 5, 0xFFFFFFFF);
      const auto before = area(t);
      call_routine(kShapeDraw, {img, static_cast<uint32_t>(pl.x), static_cast<uint32_t>(pl.y)});
      const uint32_t bits = shapefile::format_bits(format);
      expect_picture(t, reference(t, before, pl.x, pl.y, 9, 5, [&](int32_t i, int32_t j, uint32_t& v) {
                       v = image_pixel(img, bits, i, j);
                       return true;
                     }),
                     std::to_string(format) + " " + pl.what);
    }
  }
  EXPECT_TRUE(blocks.empty()) << "images of the target's format are not converted";
}

// The three kinds of wrapper find the corner differently: from the arguments, from the position
// stored in the image, or from a point less the image's centre. Both entries of each kind must
// agree.
TEST_F(ShapeDrawTest, PlacedAndCentredWrappersAtBothEntriesPutTheCornerWhereTheyShould) {
  const struct {
    uint32_t routine;
    bool placed;
  } cases[] = {{kShapeDraw, false},         {kShapeDrawCopy, false},        {kShapeDrawPlaced, true},
               {kShapeDrawPlacedCopy, true}, {kShapeDrawCentred, false},    {kShapeDrawCentredCopy, false}};
  for (const auto& tc : cases) {
    const ShapeTarget t = target(0x7B);
    const uint32_t img = image(0x7B, 6, 4, 0xFFFFFFFF);
    const auto before = area(t);
    const bool centred = tc.routine == kShapeDrawCentred || tc.routine == kShapeDrawCentredCopy;
    // The centred call reaches the same corner, since (11, 6) less the centre (5, 2) is (6, 4).
    int32_t x = 6, y = 4;  // the corner drawn at
    if (tc.placed) {
      x = 7;
      y = 9;
      call_routine(tc.routine, {img});
    } else if (centred) {
      call_routine(tc.routine, {img, 11, 6});  // centre (5, 2)
    } else {
      call_routine(tc.routine, {img, 6, 4});
    }
    expect_picture(t, reference(t, before, x, y, 6, 4, [&](int32_t i, int32_t j, uint32_t& v) {
                     v = image_pixel(img, 8, i, j);
                     return true;
                   }),
                   "wrapper " + std::to_string(tc.routine));
  }
  // A centre beyond the point: the corner lands at negative positions and is clipped.
  const ShapeTarget t = target(0x7B);
  const uint32_t img = image(0x7B, 6, 4, 0xFFFFFFFF);
  const auto before = area(t);
  call_routine(kShapeDrawCentred, {img, 2, 1});
  // (2, 1) less (5, 2) puts the corner at (-3, -1). The image covers columns -3 to 2 and rows -1
  // to 2, all before the clip corner (4, 3), so the picture must stay unchanged. Coordinates
  // treated as unsigned would go wrong here.
  expect_picture(t, reference(t, before, -3, -1, 6, 4, [&](int32_t i, int32_t j, uint32_t& v) {
                   v = image_pixel(img, 8, i, j);
                   return true;
                 }),
                 "centred past the corner");
}

TEST_F(ShapeDrawTest, KeyedDrawsLeaveTheTransparentValueOut) {
  // The 32-bit key has a colour but a zero top byte, since at that depth the top byte alone
  // decides; the other depths compare the whole value with their key.
  const struct {
    uint8_t format;
    uint32_t key;
  } cases[] = {{0x7B, 255}, {0x78, 0}, {0x7F, 0}, {0x7D, 0x00123456}};
  const uint32_t routines[] = {kShapeDrawKeyed, kShapeDrawKeyedAt, kShapeDrawKeyedPlaced, kShapeDrawKeyedPlacedCopy,
                               kShapeDrawKeyedCentred, kShapeDrawKeyedCentredCopy};
  for (const auto& tc : cases) {
    for (uint32_t routine : routines) {
      const ShapeTarget t = target(tc.format);
      const uint32_t img = image(tc.format, 7, 5, tc.key, true);
      const auto before = area(t);
      const bool placed = routine == kShapeDrawKeyedPlaced || routine == kShapeDrawKeyedPlacedCopy;
      const bool centred = routine == kShapeDrawKeyedCentred || routine == kShapeDrawKeyedCentredCopy;
      // All three forms end at corner (7, 9): from the stored position, from (12, 11) less the
      // centre (5, 2), and from plain arguments. One expected picture therefore serves all six
      // routines.
      if (placed) call_routine(routine, {img});
      if (centred) call_routine(routine, {img, 12, 11});
      if (!placed && !centred) call_routine(routine, {img, 7, 9});
      const uint32_t bits = shapefile::format_bits(tc.format);
      expect_picture(t, reference(t, before, 7, 9, 7, 5, [&](int32_t i, int32_t j, uint32_t& v) {
                       v = image_pixel(img, bits, i, j);
                       // For 32 bits any pixel with a zero top byte is left out, whatever its
                       // colour.
                       return bits == 32 ? (v >> 24) != 0 : v != tc.key;
                     }),
                     "keyed " + std::to_string(tc.format) + " " + std::to_string(routine));
    }
  }
}

TEST_F(ShapeDrawTest, KeyedFourBitDrawUsesIndexZeroAndRestoresItsPaletteEntry) {
  const ShapeTarget t = target(0x7A);
  const uint32_t img = image(0x7A, 8, 3, 0, true);
  const auto before = area(t);
  // A keyed draw may change palette entries while it runs, so both the 4-bit key's entry and the
  // 8-bit key's entry are compared afterwards.
  const uint32_t entry0 = guest_r32(kShadowPalette), entry255 = guest_r32(kShadowPalette + 4 * 255);
  call_routine(kShapeDrawKeyed, {img, 8, 6});
  EXPECT_EQ(guest_r32(kShadowPalette), entry0);
  EXPECT_EQ(guest_r32(kShadowPalette + 4 * 255), entry255);
  // Nibbles: pixel x of the target in the low nibble for even x.
  std::vector<uint8_t> want = before;
  for (int32_t j = 0; j < 3; ++j) {
    for (int32_t i = 0; i < 8; ++i) {
      const uint32_t v = image_pixel(img, 4, i, j);
      if (v == 0) continue;
      // Column 8 is even, so image pixel i lands in the nibble of the same parity; two pixels
      // share byte (8 + i) / 2 of the row.
      uint8_t& b = want[kShapeFence + static_cast<uint32_t>(6 + j) * t.pitch + static_cast<uint32_t>(8 + i) / 2];
      // Replaces one nibble and keeps its neighbour, which may be a pixel that the key left out.
      b = (i & 1) ? static_cast<uint8_t>((b & 0x0F) | (v << 4)) : static_cast<uint8_t>((b & 0xF0) | v);
    }
  }
  expect_picture(t, want, "keyed 4-bit");
}

// Here the key test has to happen on the 8-bit index, before the colour is looked up, because the
// image and the target differ in depth.
TEST_F(ShapeDrawTest, KeyedEightBitOntoSixteenColoursThroughTheImagePaletteOrTheDisplays) {
  std::vector<std::array<uint8_t, 3>> triplets(256);
  for (uint32_t i = 0; i < 256; ++i) triplets[i] = {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)};
  for (bool own : {true, false}) {
    const ShapeTarget t = target(0x78);
    shapefile::Image im;
    im.format = 0x7B;
    im.width = 6;
    im.height = 4;
    // Every fourth pixel is the key 255. The others go up to 22 * 11 = 242 and so are never the
    // key by chance.
    for (int i = 0; i < 24; ++i) im.pixels.push_back(i % 4 == 3 ? 255u : static_cast<uint32_t>(i * 11));
    if (own) im.attached.push_back(shapefile::palette_block(shapefile::kPalette8bit, triplets));
    const uint32_t img = place_image(im);
    const auto before = area(t);
    // An opaque colour in the entry of the key: the draw must still leave index 255 out, and must
    // put this very value back afterwards.
    const uint32_t saved255 = 0xFF102030;
    guest_w32(kShadowPalette + 4 * 255, saved255);
    call_routine(kShapeDrawKeyed, {img, 10, 5});
    EXPECT_EQ(guest_r32(kShadowPalette + 4 * 255), saved255);
    // The row routine chosen for this pair of depths is noted in the draw mode, which shows that
    // the direct keyed way was taken.
    EXPECT_EQ(guest_r32(kKeyedDrawMode + kDrawModeOverride), kShapeRowKeyed8To16);
    expect_picture(t, reference(t, before, 10, 5, 6, 4, [&](int32_t i, int32_t j, uint32_t& v) {
                     const uint32_t index = im.pixels[static_cast<size_t>(j * 6 + i)];
                     if (index == 255) return false;
                     const uint32_t c = own ? 0xFF000000u | uint32_t{triplets[index][0]} << 16 | uint32_t{triplets[index][1]} << 8 | triplets[index][2]
                                            : guest_r32(kShadowPalette + 4 * index);
                     v = (((c >> 16) & 0xFF) >> 3) << 11 | (((c >> 8) & 0xFF) >> 2) << 5 | ((c & 0xFF) >> 3);
                     // Index 0 of the display palette is opaque black and would come out as 0, the
                     // 16-bit key, so it is drawn as kBlack16.
                     if (v == 0) v = shapetest::kBlack16;
                     return true;
                   }),
                   own ? "keyed 8 on 16, own palette" : "keyed 8 on 16, display palette");
  }
}

TEST_F(ShapeDrawTest, CaptureSavesWhatARestoreDrawPutsBack) {
  // The second number tells how the routine gets its place: 0 from the arguments, 1 from the
  // position stored in the image, 2 from a point and the centre.
  const uint32_t captures[][2] = {{kShapeDrawAndPlace, 0}, {kShapeDrawAndPlaceCopy, 0}, {kShapeCapturePlaced, 1},
                                  {kShapeCapturePlacedCopy, 1}, {kShapeCaptureCentred, 2}, {kShapeCaptureCentredCopy, 2}};
  for (const auto& tc : captures) {
    const ShapeTarget t = target(0x7F);
    const uint32_t img = image(0x7F, 5, 4, 0xFFFFFFFF);
    // The stored-position routines read their place from here, and all six then capture from (12,
    // 7).
    guest_w16(img + kShapeXPos, 12);
    guest_w16(img + kShapeYPos, 7);
    const auto before = area(t);
    if (tc[1] == 0) call_routine(tc[0], {img, 12, 7});
    if (tc[1] == 1) call_routine(tc[0], {img});
    // (17, 9) less the centre (5, 2) is again (12, 7).
    if (tc[1] == 2) call_routine(tc[0], {img, 17, 9});  // centre (5, 2)
    EXPECT_EQ(area(t), before) << "capture draws nothing";
    // The capture records the corner in the image, so the later restore needs nothing but the
    // image.
    EXPECT_EQ(guest_r16(img + kShapeXPos), 12u);
    EXPECT_EQ(guest_r16(img + kShapeYPos), 7u);
    for (int32_t j = 0; j < 4; ++j) {
      for (int32_t i = 0; i < 5; ++i) {
        // The target is read without the guest's tables: row 7 + j times the pitch plus 3 bytes a
        // pixel, with the fourth byte read masked off.
        ASSERT_EQ(image_pixel(img, 24, i, j), guest_r32(t.image + static_cast<uint32_t>(7 + j) * t.pitch + 3 * static_cast<uint32_t>(12 + i)) & 0xFFFFFF);
      }
    }
    // Something drawn over it, then the saved pixels drawn back at their place.
    call_routine(kShapeDraw, {image(0x7F, 5, 4, 0xFFFFFFFF), 12, 7});
    // Works because the capture stored both the pixels and their position. It must bring back
    // every byte that the draw above it changed.
    call_routine(kShapeDrawPlaced, {img});
    EXPECT_EQ(area(t), before) << tc[0];
  }
  // Nothing visible: the position is still stored.
  const ShapeTarget t = target(0x7F);
  const uint32_t img = image(0x7F, 5, 4, 0xFFFFFFFF);
  // The whole image lies left of the clip rectangle and below it, so no row is copied, yet the
  // position must be stored, negative values included.
  call_routine(kShapeDrawAndPlace, {img, static_cast<uint32_t>(-100), 500});
  EXPECT_EQ(guest_rs16(img + kShapeXPos), -100);
  EXPECT_EQ(guest_rs16(img + kShapeYPos), 500);
  (void)t;
}

TEST_F(ShapeDrawTest, ConversionModesChooseWholeImageRowOrNone) {
  const uint32_t img = image(0x7B, 6, 3, 0xFFFFFFFF);
  // The same index gives different colours with and without the map, which is how modes 1 and 2
  // are told apart below.
  auto colour_of = [&](int32_t i, int32_t j, bool through_map) {
    const uint32_t index = image_pixel(img, 8, i, j);
    return guest_r32(kShadowPalette + 4 * (through_map ? guest_r8(kColourMap + index) : index));
  };
  // Mode 1: a converted copy through the colour map, freed after the draw.
  ShapeTarget t = target(0x7D);
  auto before = area(t);
  call_routine(kShapeDraw, {img, 9, 8});
  expect_picture(t, reference(t, before, 9, 8, 6, 3, [&](int32_t i, int32_t j, uint32_t& v) {
                   v = colour_of(i, j, true);
                   return true;
                 }),
                 "mode 1");
  // 8 to 32 bits is one step, so one block was made; it stays in the list after it is freed, and
  // the later checks for a count of 1 mean that no further block was made.
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(live_blocks(), 0u);
  // Mode 2: the one-step converter row by row, no block.
  guest_w8(kDefaultDrawMode + kDrawModeConversion, 2);
  // Refills the target with its pattern, wiping out the picture of the mode before.
  t = target(0x7D);
  before = area(t);
  call_routine(kShapeDraw, {img, 9, 8});
  expect_picture(t, reference(t, before, 9, 8, 6, 3, [&](int32_t i, int32_t j, uint32_t& v) {
                   v = colour_of(i, j, false);
                   return true;
                 }),
                 "mode 2");
  EXPECT_EQ(blocks.size(), 1u);
  // Mode 3: the image's bytes handed to the target's rows as they are (8-bit rows onto 16-bit).
  guest_w8(kDefaultDrawMode + kDrawModeConversion, 3);
  t = target(0x78);
  before = area(t);
  call_routine(kShapeDraw, {img, 9, 8});
  expect_picture(t, reference(t, before, 9, 8, 6, 3, [&](int32_t i, int32_t j, uint32_t& v) {
                   // Two image bytes make one 16-bit pixel, low byte first. A drawn row takes 12
                   // bytes while the image has 6 a row, so pixel 3 of the first row is made of the
                   // first two bytes of the second image row.
                   v = image_pixel(img, 8, 2 * i, j) | image_pixel(img, 8, 2 * i + 1, j) << 8;
                   return true;
                 }),
                 "mode 3");
  EXPECT_EQ(blocks.size(), 1u);
}

// A 4-bit image of odd width has whole-byte rows with a spare nibble each: the whole-image
// conversion and the row conversion both read each row from its own byte and draw the same
// picture (clip cuts at the top, right and bottom; a left cut lands on whole bytes only).
TEST_F(ShapeDrawTest, OddWidthFourBitRowsDrawAlikeThroughBothConversions) {
  const int32_t w = 7, h = 5;
  const uint32_t img = image(0x7A, static_cast<int16_t>(w), static_cast<int16_t>(h), 0xFFFFFFFF);
  // Places for a width of 7 and a height of 5: at kClipR - 6 the columns run from 27 to 33 and the
  // last is cut. The left cut is two pixels, which is one whole byte of a 4-bit row.
  const Place places[] = {{10, 6, "inside"}, {kClipR - 6, 5, "one past the right"},
                          {8, kClipB - 4, "one past the bottom"}, {9, kClipT - 3, "above the top"},
                          {kClipL - 2, 8, "two left of the clip"}};
  // Both modes are compared with the same reference, so they must also agree with each other.
  for (uint8_t mode : {1, 2}) {
    guest_w8(kDefaultDrawMode + kDrawModeConversion, mode);
    for (const Place& pl : places) {
      const ShapeTarget t = target(0x7B);
      const auto before = area(t);
      call_routine(kShapeDraw, {img, static_cast<uint32_t>(pl.x), static_cast<uint32_t>(pl.y)});
      expect_picture(t, reference(t, before, pl.x, pl.y, w, h, [&](int32_t i, int32_t j, uint32_t& v) {
                       // From 4 to 8 bits the index is kept as it is, so the expected byte is
                       // simply the nibble.
                       v = image_pixel(img, 4, i, j);
                       return true;
                     }),
                     std::string("mode ") + std::to_string(mode) + " " + pl.what);
    }
  }
}

TEST_F(ShapeDrawTest, LongDrawsOnASurfaceRenewTheLockAndStopWhenItFails) {
  // The lock is renewed once at least this many pixels have been drawn since the last renewal.
  guest_w32(kRelockPixels, 10);
  FakeRoutine& relock = fake_routine(kDispRelock);
  relock.eax = 1;
  ShapeTarget t = target(0x7B);
  // Has to follow target(), which marks the target as plain memory.
  guest_w32(kDrawContext + kBmpSurface, 1);
  const uint32_t img = image(0x7B, 4, 8, 0xFFFFFFFF);
  // Three rows make 12 pixels and pass the limit of 10, and the count then starts again, so rows 7
  // and 8 end the draw without a third renewal.
  call_routine(kShapeDraw, {img, 10, 5});  // 4 a row: renewals after rows 3 and 6
  EXPECT_EQ(relock.calls.size(), 2u);
  relock.calls.clear();
  relock.eax = 0;
  // target() clears the surface mark again, which is why it is set anew on the next line.
  t = target(0x7B);
  guest_w32(kDrawContext + kBmpSurface, 1);
  const auto before = area(t);
  call_routine(kShapeDraw, {img, 10, 5});
  EXPECT_EQ(relock.calls.size(), 1u);
  // The three rows drawn before the failed renewal stay in place. After it the target memory may
  // no longer be written, so the remaining five rows must be missing.
  expect_picture(t, reference(t, before, 10, 5, 4, 3, [&](int32_t i, int32_t j, uint32_t& v) {
                   v = image_pixel(img, 8, i, j);
                   return true;
                 }),
                 "rows after a failed renewal");
  // Not a surface: no renewal.
  relock.calls.clear();
  // Called for its effect on the draw context: the surface word is zero again, while the same low
  // pixel limit is still in force.
  target(0x7B);
  call_routine(kShapeDraw, {img, 10, 5});
  EXPECT_TRUE(relock.calls.empty());
}

TEST_F(ShapeDrawTest, OtherTargetDepthsDrawNothing) {
  const ShapeTarget t = target(0x7B);
  // Changes just the depth; size, clip and tables stay valid, so the unknown depth alone must stop
  // the draw.
  guest_w8(kDrawContext + kBmpBits, 12);
  const auto before = area(t);
  call_routine(kShapeDraw, {image(0x7B, 4, 4, 0xFFFFFFFF), 10, 5});
  EXPECT_EQ(area(t), before);
}

TEST_F(ShapeDrawTest, MirrorFlipsRowsAndTheCentre) {
  // The mirror asks the raster code for the bytes of a row; the fake answers in its place.
  contract_fake(kRasterRowBytesContract, raster_row_bytes_answer);
  for (uint8_t format : {0x7B, 0x78, 0x7F, 0x7D}) {
    // Width 1 has nothing to swap, 2 swaps one pair, and 7 leaves a middle pixel where it is.
    for (int16_t w : {1, 2, 7}) {
      const uint32_t img = image(format, w, 3, 0xFFFFFFFF);
      const uint32_t bits = shapefile::format_bits(format);
      // Copied before the call, because the mirror works inside the image itself.
      std::vector<uint32_t> was;
      for (int32_t j = 0; j < 3; ++j) {
        for (int32_t i = 0; i < w; ++i) was.push_back(image_pixel(img, bits, i, j));
      }
      // The centre moves to the width less its old value: 7 - 5 = 2 for the widest image, and 1 -
      // 5 = -4 for the narrowest, so it may lie outside the image.
      EXPECT_EQ(call_routine(kShapeMirror, {img}), static_cast<uint32_t>(w - 5));
      for (int32_t j = 0; j < 3; ++j) {
        for (int32_t i = 0; i < w; ++i) ASSERT_EQ(image_pixel(img, bits, i, j), was[static_cast<size_t>(j * w + (w - 1 - i))]);
      }
      // A second mirror undoes the first: w - (w - 5) is 5 again, and the pixels must be back in
      // their old order.
      EXPECT_EQ(call_routine(kShapeMirror, {img}), 5u);
      for (int32_t j = 0; j < 3; ++j) {
        for (int32_t i = 0; i < w; ++i) ASSERT_EQ(image_pixel(img, bits, i, j), was[static_cast<size_t>(j * w + i)]);
      }
    }
  }
  fatal->stack_words = 2;
  const uint32_t img = image(0x7B, 4, 2, 0xFFFFFFFF);
  // The format byte is changed in place, and the message must report it as it stands, with its top
  // bit.
  guest_w8(img, 0xFB);
  EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeMirror, {img}); }), "diag_fatal");
  EXPECT_EQ(fatal->calls.back().stack, (std::vector<uint32_t>{kMirrorMsgPacked, 0xFB}));
  // 4-bit images are refused with a message of their own, which carries the depth and not the
  // format code.
  guest_w8(img, 0x7A);
  EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeMirror, {img}); }), "diag_fatal");
  EXPECT_EQ(fatal->calls.back().stack, (std::vector<uint32_t>{kMirrorMsgBits, 4}));
}

}  // namespace
