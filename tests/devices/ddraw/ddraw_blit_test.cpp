// Blt and BltFast against a per-pixel reference: scaling, colour keys, fills, and rectangles
// partly or wholly outside either surface, which never read or write beyond a surface's pixels.
#include <string>
#include <vector>

#include "tests/devices/ddraw/ddraw_fixture.h"

namespace {

// The mark cannot be mistaken for a painted pixel: source_pattern stops at 199 and dest_pattern at
// 219, while 0xEE is 238.
constexpr uint8_t kSpareMark = 0xEE;  // spare columns: never a pixel value of the tests

// Right and bottom are exclusive, so {10, 20, 110, 70} spans 100 by 50 pixels. The edges may lie
// outside a surface or be inverted; the references widen them to 64 bits before subtracting, since
// a span from -2000000000 to 2000000000 does not fit in int32_t.
struct R {
  int32_t left, top, right, bottom;
};

// A surface's visible pixels as a host image.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> px;
  // No bounds check here or in set: a negative coordinate would turn into a huge index, so callers
  // ask inside first.
  uint8_t at(int64_t x, int64_t y) const { return px[static_cast<size_t>(y) * width + static_cast<size_t>(x)]; }
  void set(int64_t x, int64_t y, uint8_t v) { px[static_cast<size_t>(y) * width + static_cast<size_t>(x)] = v; }
  bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// offset * size / span, truncated toward zero, for 0 <= offset < span < 2^32 and |size| < 2^32.
int64_t scale(int64_t offset, int64_t size, int64_t span) {
  // The product is formed unsigned because it can pass the signed 64-bit range: two factors near
  // 4000000000 give about 1.6e19, which still fits in 64 unsigned bits. The sign of size is put
  // back after the division, so a negative size also truncates toward zero.
  uint64_t magnitude = static_cast<uint64_t>(offset) * static_cast<uint64_t>(size < 0 ? -size : size);
  int64_t q = static_cast<int64_t>(magnitude / static_cast<uint64_t>(span));
  return size < 0 ? -q : q;
}

// The mapping of a scaled blit, pixel by pixel over the destination surface: destination
// (dl + j, dt + i) takes source (sl + j * sw / dw, st + i * sh / dh) wherever both lie inside
// their surfaces.
void reference_blt(Image& d, R dr, const Image& s, R sr, bool keyed, uint8_t key) {
  int64_t dw = int64_t{dr.right} - dr.left, dh = int64_t{dr.bottom} - dr.top;
  int64_t sw = int64_t{sr.right} - sr.left, sh = int64_t{sr.bottom} - sr.top;
  // Only the destination span is rejected, as it is the divisor in scale. An empty source is still
  // a valid case: its span of 0 makes every offset 0, so the whole destination takes the one pixel
  // at the source's left top corner.
  if (dw <= 0 || dh <= 0) return;
  for (int64_t y = 0; y < d.height; ++y) {
    for (int64_t x = 0; x < d.width; ++x) {
      int64_t j = x - dr.left, i = y - dr.top;
      if (j < 0 || j >= dw || i < 0 || i >= dh) continue;
      int64_t sx = sr.left + scale(j, sw, dw), sy = sr.top + scale(i, sh, dh);
      // Clipping skips pixels but never shifts the mapping. With a destination from -100 to 740
      // and a source 320 wide, surface column 0 has j = 100 and takes source column 100 * 320 /
      // 840 = 38, not column 0.
      if (!s.inside(sx, sy)) continue;
      uint8_t v = s.at(sx, sy);
      if (keyed && v == key) continue;
      d.set(x, y, v);
    }
  }
}

// Unscaled counterpart of reference_blt: the source rectangle gives the size, and bx, by place its
// left top corner. An inverted or empty rectangle needs no early return, because w or h is then at
// most 0 and the k >= w or r >= h test rejects every pixel.
void reference_blt_fast(Image& d, int32_t bx, int32_t by, const Image& s, R sr, bool keyed, uint8_t key) {
  Image from = s;  // a snapshot: a move within one surface reads the pixels as they were
  int64_t w = int64_t{sr.right} - sr.left, h = int64_t{sr.bottom} - sr.top;
  for (int64_t y = 0; y < d.height; ++y) {
    for (int64_t x = 0; x < d.width; ++x) {
      int64_t k = x - bx, r = y - by;
      if (k < 0 || k >= w || r < 0 || r >= h) continue;
      int64_t sx = sr.left + k, sy = sr.top + r;
      if (!from.inside(sx, sy)) continue;
      uint8_t v = from.at(sx, sy);
      if (keyed && v == key) continue;
      d.set(x, y, v);
    }
  }
}

class DdrawBlitTest : public DdrawTest {
 protected:
  // A surface whose pixels follow `pattern` and whose spare columns hold kSpareMark.
  template <typename Fn>
  uint32_t painted(uint32_t width, uint32_t height, Fn pattern) {
    uint32_t s = create_surface(width, height);
    const EmuSurface& e = surface(s);
    for (uint32_t y = 0; y < height; ++y) {
      // The row starts at its left spare columns, ahead of the first visible pixel. The mark is
      // laid over the full pitch first and the visible pixels are written over it; the other order
      // would wipe the pattern.
      uint32_t row = e.pixels - e.spare + y * e.pitch;
      std::memset(guest_ptr(row), kSpareMark, e.pitch);
      for (uint32_t x = 0; x < width; ++x) guest_w8(e.pixels + y * e.pitch + x, pattern(x, y));
    }
    return s;
  }
  Image image(uint32_t object) {
    const EmuSurface& e = surface(object);
    Image im;
    im.width = e.width;
    im.height = e.height;
    im.px.resize(size_t{e.width} * e.height);
    // Rows are packed without pitch or spare columns, so two images compare equal on visible
    // pixels alone. Writes into the spare columns are caught separately by
    // expect_spare_columns_untouched.
    for (uint32_t y = 0; y < e.height; ++y) guest_read(e.pixels + y * e.pitch, &im.px[size_t{y} * e.width], e.width);
    return im;
  }
  // Holds only for surfaces made by painted, which lays the marks. A failed ASSERT leaves just
  // this helper, so the calling test goes on to its next statement.
  void expect_spare_columns_untouched(uint32_t object) {
    const EmuSurface& e = surface(object);
    for (uint32_t y = 0; y < e.height; ++y) {
      for (uint32_t k = 0; k < e.spare; ++k) {
        ASSERT_EQ(guest_r8(e.pixels - e.spare + y * e.pitch + k), kSpareMark) << "left, row " << y;
        ASSERT_EQ(guest_r8(e.pixels + e.width + y * e.pitch + k), kSpareMark) << "right, row " << y;
      }
    }
  }
  void set_key(uint32_t object, uint32_t key) {
    uint32_t k = scratch(8);
    // The low and high values of the key are the same, which makes it a single colour and not a
    // range.
    guest_w32(k, key);
    guest_w32(k + 4, key);
    ASSERT_EQ(com(object, kSurfSetColorKey, {8, k}), kDdOk);
  }
  uint32_t rect_of(R r) { return rect(r.left, r.top, r.right, r.bottom); }
};

// Source values stay in 0 to 199 and destination values in 200 to 219. The ranges do not meet, so
// a pixel copied by mistake or left out by mistake always shows up in the comparison.
uint8_t source_pattern(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 7 + y * 13) % 200); }
uint8_t dest_pattern(uint32_t x, uint32_t y) { return static_cast<uint8_t>(200 + (x + y) % 20); }

TEST_F(DdrawBlitTest, ScaledAndClippedBltMatchesTheReference) {
  struct Row {
    const char* what;
    R dr, sr;
    bool use_key;
    uint32_t flags;
  };
  // Every row expects kDdOk, even where nothing is drawn. In "enlarged 2.5x" destination columns 0
  // to 2 take source column 3 and columns 3 and 4 take column 4. In "mirrored source" column 0
  // reads source column 100 and column 99 reads column 1. In "huge rectangles" the height of 200
  // is spread over 4000000000 rows, so all 480 visible rows read source row 100.
  const Row rows[] = {
      {"same size", {10, 20, 110, 70}, {5, 6, 105, 56}, false, 0},
      {"same size, keyed", {10, 20, 110, 70}, {5, 6, 105, 56}, true, kDdBltKeySrc},
      {"key set but not asked for", {0, 0, 64, 64}, {0, 0, 64, 64}, true, 0},
      {"enlarged 2.5x", {0, 0, 250, 125}, {3, 4, 103, 54}, false, 0},
      {"enlarged and keyed", {0, 0, 250, 125}, {3, 4, 103, 54}, true, kDdBltKeySrc},
      {"reduced", {40, 40, 90, 65}, {0, 0, 320, 200}, false, 0},
      {"destination partly left and above", {-30, -20, 70, 80}, {0, 0, 100, 100}, false, 0},
      {"destination partly right and below", {600, 450, 700, 550}, {0, 0, 100, 100}, false, 0},
      {"destination partly outside, scaled", {-100, 400, 740, 600}, {0, 0, 320, 200}, true, kDdBltKeySrc},
      {"source partly outside", {0, 0, 200, 200}, {-50, -50, 150, 150}, false, 0},
      {"source partly beyond, scaled", {0, 0, 100, 100}, {250, 150, 450, 350}, false, 0},
      {"both partly outside", {-10, -10, 650, 490}, {-20, -5, 340, 210}, false, 0},
      {"destination wholly outside", {700, 0, 800, 100}, {0, 0, 100, 100}, false, 0},
      {"source wholly outside", {0, 0, 100, 100}, {400, 0, 500, 100}, false, 0},
      {"empty destination", {50, 50, 50, 90}, {0, 0, 10, 10}, false, 0},
      {"inverted destination", {90, 90, 50, 50}, {0, 0, 10, 10}, false, 0},
      {"mirrored source", {0, 0, 100, 100}, {100, 0, 0, 100}, false, 0},
      {"empty source", {0, 0, 100, 100}, {10, 10, 10, 10}, false, 0},
      {"huge rectangles", {-2000000000, -2000000000, 2000000000, 2000000000},
       {-2000000000, 0, 2000000000, 200}, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from a fresh fixture, so surfaces and keys of the row before cannot affect
    // it.
    TearDown();
    SetUp();
    uint32_t src = painted(320, 200, source_pattern);
    uint32_t dst = painted(640, 480, dest_pattern);
    // source_pattern(8, 4) is (56 + 52) % 200 = 108, a value that does occur in the source. The
    // bits set above the low byte must not stop it from matching.
    if (row.use_key) set_key(src, 0x1F00 | source_pattern(8, 4));
    Image want = image(dst);
    // The expected image is worked out before the call, from the untouched destination. The
    // reference applies the key only when the row both sets one and asks for it in the flags.
    reference_blt(want, row.dr, image(src), row.sr, row.use_key && row.flags, source_pattern(8, 4));
    Image src_before = image(src);
    EXPECT_EQ(com(dst, kSurfBlt, {rect_of(row.dr), src, rect_of(row.sr), row.flags | 0x1000000, 0}), kDdOk);
    EXPECT_EQ(image(dst).px, want.px);
    EXPECT_EQ(image(src).px, src_before.px);
    expect_spare_columns_untouched(dst);
  }
}

// Checked against the pattern itself and not reference_blt, so a mistake in the reference's
// scaling cannot hide here.
TEST_F(DdrawBlitTest, DoublingBltRepeatsEveryPixelInBothDirections) {
  uint32_t src = painted(320, 200, source_pattern);
  uint32_t dst = painted(640, 400, dest_pattern);
  EXPECT_EQ(com(dst, kSurfBlt, {rect(0, 0, 640, 400), src, rect(0, 0, 320, 200), 0, 0}), kDdOk);
  Image d = image(dst);
  for (uint32_t y = 0; y < 400; ++y) {
    for (uint32_t x = 0; x < 640; ++x) ASSERT_EQ(d.at(x, y), source_pattern(x / 2, y / 2)) << x << "," << y;
  }
}

// Zero is a key like any other and must not be taken for "no key set". Even columns hold 9 and are
// copied; odd columns hold 0 and keep the destination.
TEST_F(DdrawBlitTest, KeyZeroLeavesTheDestinationUnderZeroSourcePixels) {
  uint32_t src = painted(64, 64, [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x % 2 ? 0 : 9); });
  uint32_t dst = painted(64, 64, dest_pattern);
  set_key(src, 0);
  EXPECT_EQ(com(dst, kSurfBlt, {0, src, 0, kDdBltKeySrc, 0}), kDdOk);  // whole rectangles
  Image d = image(dst);
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(d.at(x, y), x % 2 ? dest_pattern(x, y) : 9) << x << "," << y;
  }
}

TEST_F(DdrawBlitTest, OnlyTheKeysLowByteIsCompared) {
  uint32_t src = painted(16, 1, [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x); });
  uint32_t dst = painted(16, 1, [](uint32_t, uint32_t) { return uint8_t{99}; });
  // The low byte is 0x05, so only column 5 matches and keeps 99; a comparison of the whole key
  // would match no pixel and copy them all.
  set_key(src, 0xABCD05);
  EXPECT_EQ(com(dst, kSurfBlt, {0, src, 0, kDdBltKeySrc, 0}), kDdOk);
  Image d = image(dst);
  for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(d.at(x, 0), x == 5 ? 99 : x) << x;
}

TEST_F(DdrawBlitTest, ColourFillUsesTheLowByteAndStaysInside) {
  struct Row {
    const char* what;
    bool whole;
    R r;
  };
  const Row rows[] = {
      {"inside", false, {10, 10, 30, 20}},
      {"partly outside", false, {-50, 470, 100, 900}},
      {"partly beyond the right", false, {600, 0, 700, 3}},
      {"wholly outside", false, {-100, -100, -1, -1}},
      {"whole surface", true, {0, 0, 640, 480}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TearDown();
    SetUp();
    uint32_t dst = painted(640, 480, dest_pattern);
    uint32_t fx = scratch(100);
    guest_w32(fx, 100);
    // The fill colour is read at byte 80 of the effects block. Its low byte, 0x37, is what each
    // filled pixel must hold.
    guest_w32(fx + 80, 0x12345637);
    Image want = image(dst);
    // The expected fill visits the rectangle and drops what lies outside: {-50, 470, 100, 900}
    // leaves columns 0 to 99 of rows 470 to 479.
    for (int64_t y = row.r.top; y < row.r.bottom; ++y) {
      for (int64_t x = row.r.left; x < row.r.right; ++x) {
        if (want.inside(x, y)) want.set(x, y, 0x37);
      }
    }
    // A null rectangle pointer stands for the whole surface; the row's rectangle then serves only
    // the expected image.
    uint32_t r = row.whole ? 0 : rect_of(row.r);
    EXPECT_EQ(com(dst, kSurfBlt, {r, 0, 0, kDdBltColorFill | 0x1000000, fx}), kDdOk);
    EXPECT_EQ(image(dst).px, want.px);
    expect_spare_columns_untouched(dst);
  }
}

// Two outcomes are kept apart: a null source without a fill succeeds and does nothing, while a
// source address that names no surface is an error.
TEST_F(DdrawBlitTest, BltWithoutSourceOrFillCopiesNothing) {
  uint32_t dst = painted(32, 32, dest_pattern);
  Image before = image(dst);
  EXPECT_EQ(com(dst, kSurfBlt, {0, 0, 0, 0, 0}), kDdOk);
  EXPECT_EQ(image(dst).px, before.px);
  // An unknown source: failure, nothing copied.
  EXPECT_EQ(com(dst, kSurfBlt, {0, 0x7A0000, 0, 0, 0}), kDdErrGeneric);
  EXPECT_EQ(image(dst).px, before.px);
}

TEST_F(DdrawBlitTest, BltFastCopiesUnscaledAndClipped) {
  struct Row {
    const char* what;
    int32_t x, y;
    bool whole;
    R sr;
    bool use_key;
    uint32_t flags;
  };
  // Bit 0 of the flags asks for the source key, so 0x11 is keyed and 0x10 is not, even with a key
  // set. In "source rectangle partly outside" the first 20 columns and 10 rows have no source
  // pixel: source pixel (0, 0) lands at (30, 20), and the destination before it stays as it was.
  const Row rows[] = {
      {"inside", 100, 50, false, {10, 20, 110, 70}, false, 0x10},
      {"keyed", 100, 50, false, {10, 20, 110, 70}, true, 0x11},
      {"key set, not asked for", 100, 50, false, {10, 20, 110, 70}, true, 0x10},
      {"whole source", 3, 4, true, {0, 0, 320, 200}, false, 0x10},
      {"left and above the destination", -40, -30, false, {0, 0, 100, 100}, false, 0x10},
      {"beyond right and bottom", 600, 450, false, {0, 0, 100, 100}, true, 0x11},
      {"source rectangle partly outside", 10, 10, false, {-20, -10, 340, 220}, false, 0x10},
      {"wholly outside the destination", 640, 0, false, {0, 0, 10, 10}, false, 0x10},
      {"wholly outside the source", 0, 0, false, {320, 0, 400, 10}, false, 0x10},
      {"inverted source", 0, 0, false, {30, 30, 10, 10}, false, 0x10},
      {"far away", -2000000000, 2000000000, false, {0, 0, 320, 200}, false, 0x10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TearDown();
    SetUp();
    uint32_t src = painted(320, 200, source_pattern);
    uint32_t dst = painted(640, 480, dest_pattern);
    if (row.use_key) set_key(src, source_pattern(8, 4));
    Image want = image(dst);
    reference_blt_fast(want, row.x, row.y, image(src), row.sr, row.use_key && (row.flags & 1), source_pattern(8, 4));
    uint32_t r = row.whole ? 0 : rect_of(row.sr);
    // Positions are signed but travel as 32-bit argument words: -40 is passed as 0xFFFFFFD8 and
    // must be read back as negative.
    EXPECT_EQ(com(dst, kSurfBltFast, {static_cast<uint32_t>(row.x), static_cast<uint32_t>(row.y), src, r, row.flags}),
              kDdOk);
    EXPECT_EQ(image(dst).px, want.px);
    expect_spare_columns_untouched(dst);
  }
}

// Source and destination overlap in every combination, so the copy order matters. With dx = 5 and
// dy = 0, a plain left to right copy would read pixels it had already overwritten and repeat the
// first five columns; with dy = 7 the same happens to rows copied from the top down.
TEST_F(DdrawBlitTest, BltFastWithinOneSurfaceMovesTheBlock) {
  for (int32_t dy : {-7, 0, 7}) {
    for (int32_t dx : {-5, 5}) {
      SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
      TearDown();
      SetUp();
      uint32_t s = painted(640, 100, source_pattern);
      Image want = image(s);
      R sr{20, 20, 220, 80};
      // The same image is passed as destination and source, which works only because
      // reference_blt_fast takes its snapshot first.
      reference_blt_fast(want, 20 + dx, 20 + dy, want, sr, false, 0);
      EXPECT_EQ(com(s, kSurfBltFast, {static_cast<uint32_t>(20 + dx), static_cast<uint32_t>(20 + dy), s, rect_of(sr), 0x10}),
                kDdOk);
      EXPECT_EQ(image(s).px, want.px);
      expect_spare_columns_untouched(s);
    }
  }
}

TEST_F(DdrawBlitTest, BltFastNeedsBothSurfaces) {
  uint32_t dst = painted(32, 32, dest_pattern);
  Image before = image(dst);
  // A COM object begins with the pointer to its method table. Writing it lets the second call
  // below reach BltFast through this address, so the failure comes from the unknown surface and
  // not from a missing method.
  guest_w32(0x7A0000, ddraw_method_tables().surface);  // an object of the surface kind, but unknown
  EXPECT_EQ(com(dst, kSurfBltFast, {0, 0, 0x7A0000, 0, 0x10}), kDdErrGeneric);
  EXPECT_EQ(com(0x7A0000, kSurfBltFast, {0, 0, dst, 0, 0x10}), kDdErrGeneric);
  EXPECT_EQ(image(dst).px, before.px);
}

TEST_F(DdrawBlitTest, BlitsOntoThePrimaryPresent) {
  uint32_t primary = create_primary(true);
  uint32_t back = ddraw_surface_at(1)->object;
  uint32_t src = painted(16, 16, source_pattern);
  uint32_t fx = scratch(100);
  EXPECT_EQ(com(back, kSurfBlt, {0, src, 0, 0, 0}), kDdOk);
  EXPECT_EQ(com(back, kSurfBltFast, {0, 0, src, 0, 0x10}), kDdOk);
  EXPECT_EQ(com(src, kSurfBlt, {0, 0, 0, kDdBltColorFill, fx}), kDdOk);
  // Copies and fills onto the back buffer or an ordinary surface have succeeded by now, yet none
  // may count as a present.
  EXPECT_EQ(present_stats().kind[kPresentBlt], 0u);
  EXPECT_EQ(present_stats().kind[kPresentBltFast], 0u);
  // A copy and a fill through Blt each present once, giving 2, and BltFast is counted under its
  // own kind.
  EXPECT_EQ(com(primary, kSurfBlt, {0, src, 0, 0, 0}), kDdOk);
  EXPECT_EQ(com(primary, kSurfBlt, {0, 0, 0, kDdBltColorFill, fx}), kDdOk);
  EXPECT_EQ(com(primary, kSurfBltFast, {0, 0, src, 0, 0x10}), kDdOk);
  EXPECT_EQ(present_stats().kind[kPresentBlt], 2u);
  EXPECT_EQ(present_stats().kind[kPresentBltFast], 1u);
  // An unknown source fails before any present.
  EXPECT_EQ(com(primary, kSurfBlt, {0, 0x7A0000, 0, 0, 0}), kDdErrGeneric);
  EXPECT_EQ(present_stats().kind[kPresentBlt], 2u);
}

}  // namespace
