// The notice, the scanline pass, movie frames and frame dumps on the reference pipeline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "devices/present/presenter.h"
#include "tests/devices/present/present_fixture.h"
#include "tests/kit/temp_tree.h"

namespace {

// Checks the presenter's output against values worked out here by a separate route: glyph bit
// rows, integer texel arithmetic, double-precision colour formulas and a BMP parsed by hand. The
// tests size the window through start(), hand over a frame and read the back buffer with back().
// The notice is in the picture as soon as the frame call returns, while the scanline pass and the
// dump happen inside present_frame_end, so the order of these calls decides what back() sees.
const Bgra kBlack{0, 0, 0, 255};
constexpr uint32_t kNoticeBlack = 0xFF000000u, kNoticeWhite = 0xFFFFFFFFu;

// A row is 262 texels and the index is not checked, so x must stay in 0..261 and y in 0..29. The
// value 0 is a transparent texel.
uint32_t notice_at(int32_t x, int32_t y) { return present_state().notice_image[y * 262 + x]; }

// ---- the notice ----

TEST_F(PresentTest, NoticeOfFourteenCharactersFillsFromColumnSeven) {
  start(640, 480);
  // Characters advance by 18 texels, a 15-wide glyph and a gap of 3. Fourteen of them take 14 x 18
  // - 3 = 249 columns, 10 to 258, and the black box starts 3 columns earlier, at 7.
  present_notice_set("Widescreen off");
  ASSERT_EQ(present_state().notice_shown, 1u);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 262; ++x) {
      uint32_t p = notice_at(x, y);
      if (x < 7) {
        ASSERT_EQ(p, 0u) << x << "," << y;
      } else {
        ASSERT_TRUE(p == kNoticeBlack || p == kNoticeWhite) << x << "," << y;
      }
      // The margins around the text and the space (character 10 at columns 190..207) stay black.
      if (x >= 7 && (x < 10 || x > 258 || y < 3 || y > 23 || (x >= 190 && x < 208))) {
        ASSERT_EQ(p, kNoticeBlack) << x << "," << y;
      }
    }
  }
  // "W": rows 11 11 11 15 15 15 0A, 3x3 blocks from column 10.
  const uint8_t w_rows[7] = {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A};
  for (int32_t j = 0; j < 7; ++j) {
    for (int32_t k = 0; k < 5; ++k) {
      // Bit 4 is the leftmost of the five columns. 0x11 is 10001 in binary, so k = 0 and k = 4 are
      // white: columns 10..12 and 22..24.
      uint32_t expected = (w_rows[j] >> (4 - k)) & 1 ? kNoticeWhite : kNoticeBlack;
      for (int32_t d = 0; d < 9; ++d) ASSERT_EQ(notice_at(10 + 3 * k + d % 3, 3 + 3 * j + d / 3), expected) << j << k;
    }
  }
}

// Text is set against the right edge, so a single glyph takes the last of the fourteen places:
// columns 244..258, with the box from 241.
TEST_F(PresentTest, NoticeWithOneGlyphEndsAtColumn258) {
  start(640, 480);
  present_notice_set("E");
  const uint8_t e_rows[7] = {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F};
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 262; ++x) {
      uint32_t expected = x < 241 ? 0u : kNoticeBlack;
      int32_t gx = x - 244, gy = y - 3;
      // The range tests must come first: they keep gy / 3 within the seven rows and the shift
      // count within 0..4.
      if (gx >= 0 && gx < 15 && gy >= 0 && gy < 21 && ((e_rows[gy / 3] >> (4 - gx / 3)) & 1)) expected = kNoticeWhite;
      ASSERT_EQ(notice_at(x, y), expected) << x << "," << y;
    }
  }
}

// A text that fits is set before the overlong one and the null one, so the zero shows that a
// refused call also takes down the notice that was up.
TEST_F(PresentTest, NoticeNotShown) {
  start(640, 480);
  present_notice_set("Widescreen off");
  present_notice_set("Widescreen off!");  // 15 characters
  EXPECT_EQ(present_state().notice_shown, 0u);
  present_notice_set("Enhanced 3D");
  present_notice_set(nullptr);
  EXPECT_EQ(present_state().notice_shown, 0u);
  present_release();
  present_notice_set("Original 3D");  // not ready
  EXPECT_EQ(present_state().notice_shown, 0u);
}

// The notice covers 262 x 30 of the picture's 480 units against its top right corner: on a
// 1080-high picture a notice texel is 2.25 pixels.
struct NoticePlacementCase {
  // At 1080 rows the picture is 2.25 x frame_w wide and centred: 640 gives 1440 columns ending at
  // 240 + 1440 = 1680, and 848 gives 1908 ending at 6 + 1908 = 1914.
  int32_t frame_w;
  int32_t picture_right;  // back-buffer column just right of the picture
};

class PresentNoticePlacementTest : public PresentTest, public ::testing::WithParamInterface<NoticePlacementCase> {};

TEST_P(PresentNoticePlacementTest, CoversItsScaledBoxOnly) {
  const NoticePlacementCase& c = GetParam();
  start(1920, 1080);
  std::vector<uint8_t> pal(768, 0);
  pal[2] = 200;  // index 0: blue
  std::vector<uint8_t> frame(static_cast<size_t>(c.frame_w) * 480, 0);
  present_notice_set("Widescreen off");
  present_indexed_frame(frame.data(), c.frame_w, 480, static_cast<uint32_t>(c.frame_w), pal.data());
  std::vector<Bgra> b = back();
  const Bgra blue{200, 0, 0, 255}, white{255, 255, 255, 255};
  // Left edge at picture_right - 589.5: in half pixels, 2 x picture_right - 1179.
  int64_t left2 = 2 * int64_t{c.picture_right} - 1179;
  uint32_t white_count = 0;
  for (int32_t y = 0; y < 80; ++y) {
    for (int32_t x = c.picture_right - 620; x < c.picture_right; ++x) {
      int64_t cx2 = 2 * int64_t{x} + 1, cy2 = 2 * int64_t{y} + 1;  // the centre in half pixels
      Bgra got = at(b, x, y);
      // 135 is twice the notice's height of 30 x 2.25 = 67.5 pixels. The box is half open: a
      // centre on the left edge is inside (column 1090 when picture_right is 1680), one on the
      // bottom edge (row 67) is not.
      bool inside = cx2 >= left2 && cy2 < 135;
      if (!inside) {
        ASSERT_EQ(got, blue) << x << "," << y;
        continue;
      }
      // Texel = floor((centre - left) / 2.25) = floor(2 x (cx2 - left2) / 9).
      TexelHit tx = texel_hit(2 * (cx2 - left2), 9), ty = texel_hit(2 * cy2, 9);
      auto expect = [&](int64_t nx, int64_t ny) {
        uint32_t p = notice_at(static_cast<int32_t>(nx), static_cast<int32_t>(ny));
        return p == 0 ? blue : (p == kNoticeWhite ? white : kBlack);
      };
      // Row 4 has its centre at 4.5 / 2.25 = 2 exactly, so texel 1 is accepted as well as texel 2.
      // The index > 0 tests keep the neighbour inside the image.
      bool ok = got == expect(tx.index, ty.index) ||
                (tx.on_boundary && tx.index > 0 && got == expect(tx.index - 1, ty.index)) ||
                (ty.on_boundary && ty.index > 0 && got == expect(tx.index, ty.index - 1));
      ASSERT_TRUE(ok) << x << "," << y;
      if (got == white) ++white_count;
    }
  }
  // A fully transparent notice image would match blue everywhere in the loop; requiring white
  // pixels rules that out.
  EXPECT_GT(white_count, 1000u);
  EXPECT_EQ(at(b, c.picture_right - 1, 0), kBlack);  // the notice's last column is black
}

INSTANTIATE_TEST_SUITE_P(Frames, PresentNoticePlacementTest,
                         ::testing::Values(NoticePlacementCase{640, 1680}, NoticePlacementCase{848, 1914}));

// ---- scanlines ----

// The pass's expected output for one source colour on picture row e, in double (0..255).
struct Rgb {
  double r, g, b;
};
// c is the encoded source colour, r2 the number of scanlines over the picture and h its height in
// pixels; e counts from the picture's top, not the back buffer's. The row's distance from a
// scanline gives a weight that scales the colour in linear light, then a tone curve lifts the
// dimmed colour and it is encoded again.
Rgb crt_expected(const uint8_t c[3], int64_t e, bool alternate, double r2, double h) {
  const double pi = 3.14159265358979323846;
  // A raised cosine, 1 at t = 0 and 0 at t = 0.5. The min holds it at 0 beyond that, where the
  // cosine would climb again.
  auto s = [&](double t) { return 0.5 + 0.5 * std::cos(2 * pi * std::min(t, 0.5)); };
  double a;
  if (alternate) {
    // An even row gets s(0) + s(0.65) = 1 and keeps its full light; an odd row gets 2 x s(0.325),
    // about 0.55.
    a = (e % 2) ? 0.5 : 0.0;
  } else {
    // With r2 = 960 and h = 1440, rows 0, 1 and 2 land at 1/3, 1 and 5/3, which gives a = 1/6, 1/2
    // and 1/6, a pattern that repeats after three rows.
    double py = (static_cast<double>(e) + 0.5) * r2 / h;
    a = std::fabs(py - (std::floor(py) + 0.5));
  }
  double w = std::min(1.0, s(0.65 * a) + s(0.65 * (1 - a)));
  double l[3];
  // This is the power part of the sRGB curve alone. It is enough for the bytes 60, 128 and 230
  // used here, which lie above the curve's short linear piece near black.
  for (int i = 0; i < 3; ++i) l[i] = std::pow((c[i] / 255.0 + 0.055) / 1.055, 2.4);
  // The brightest weighted channel sets one gain for all three, so the ratios between channels
  // survive the curve. The floor keeps the peak above zero for black.
  double p = std::max(w * std::max({l[0], l[1], l[2]}), 1.0 / (256.0 * 65536.0));
  // The constants make a peak of 0.18 come out as mo, about 0.212, while a peak of 1 stays 1
  // because ty + tz = 1.
  double mo = 0.18 / (1.5 - 0.65);
  double ty = (mo - 0.18) / ((1 - 0.18) * mo);
  double tz = (0.18 - 0.18 * mo) / (mo - 0.18 * mo);
  double out[3];
  for (int i = 0; i < 3; ++i) {
    double x = std::clamp(l[i] * w / (p * ty + tz), 0.0, 1.0);
    out[i] = std::clamp(1.055 * std::pow(x, 1 / 2.4) - 0.055, 0.0, 1.0) * 255.0;
  }
  return Rgb{out[0], out[1], out[2]};
}

struct ScanlineCase {
  int32_t back_w, back_h, frame_w, frame_h;
  // The mode does not simply follow from the height: 4 pixel rows to a frame row alternate, while
  // 3 and 4.5 use the continuous profile. Each case therefore states its mode.
  bool alternate;
};

class PresentScanlineTest : public PresentTest, public ::testing::WithParamInterface<ScanlineCase> {};

TEST_P(PresentScanlineTest, RowsFollowTheModeOfTheirHeight) {
  const ScanlineCase& c = GetParam();
  start(c.back_w, c.back_h);
  present_scanlines_set(1);
  std::vector<uint8_t> pal(768, 0);
  pal[0] = 128, pal[1] = 60, pal[2] = 230;
  std::vector<uint8_t> frame(static_cast<size_t>(c.frame_w) * c.frame_h, 0);
  present_indexed_frame(frame.data(), c.frame_w, c.frame_h, static_cast<uint32_t>(c.frame_w), pal.data());
  GpuRect p = present_state().picture;
  present_frame_end();
  std::vector<Bgra> b = back();
  // Two scanlines lie over each frame row, so 480 rows give 960.
  double r2 = 2.0 * c.frame_h;
  // The mode the rows show: alternate keeps even rows and darkens odd ones by one weight.
  for (int32_t y = 0; y < p.height; ++y) {
    Bgra got = at(b, p.x + p.width / 2, p.y + y);
    const uint8_t source[3] = {128, 60, 230};
    Rgb e = crt_expected(source, y, c.alternate, r2, p.height);
    ASSERT_NEAR(got.r, e.r, 1.0) << "row " << y;
    ASSERT_NEAR(got.g, e.g, 1.0) << "row " << y;
    ASSERT_NEAR(got.b, e.b, 1.0) << "row " << y;
    ASSERT_EQ(got, at(b, p.x, p.y + y)) << "row " << y;  // the same across the row
  }
  // Outside the picture the letterbox stays black.
  if (p.x > 0) {
    EXPECT_EQ(at(b, p.x - 1, 0), kBlack);
  }
}

INSTANTIATE_TEST_SUITE_P(Heights, PresentScanlineTest,
                         ::testing::Values(ScanlineCase{1440, 1080, 640, 480, true},    // 2.25 rows a row
                                           ScanlineCase{1920, 1440, 640, 480, false},   // 3
                                           ScanlineCase{1600, 1600, 640, 480, true},    // 1200 high: 2.5
                                           ScanlineCase{2880, 2160, 640, 480, false},   // 4.5
                                           ScanlineCase{2560, 1920, 640, 480, true},    // 4
                                           ScanlineCase{1440, 1080, 320, 200, false}));  // 5.4

TEST_F(PresentTest, ScanlinesOffOrTooLowLeaveThePicture) {
  start(640, 480);
  std::vector<uint8_t> pal(768, 90);
  std::vector<uint8_t> frame(640 * 480, 0);
  present_indexed_frame(frame.data(), 640, 480, 640, pal.data());
  uint32_t draws = gpu_ref_counts().draws;
  present_frame_end();
  EXPECT_EQ(gpu_ref_counts().draws, draws);
  EXPECT_EQ(present_state().scanline_copy.texture, nullptr);
  for (const Bgra& p : back()) ASSERT_EQ(p, (Bgra{90, 90, 90, 255}));
  // On, but nothing drawn since the last present.
  present_scanlines_set(1);
  present_frame_end();
  EXPECT_EQ(gpu_ref_counts().draws, draws);
}

// ---- movies ----

// An NV12 image of one colour: luma rows, then interleaved blue- and red-difference rows.
std::vector<uint8_t> nv12(int32_t w, int32_t h, uint32_t pitch, uint8_t y, uint8_t cb, uint8_t cr) {
  // The difference plane has half the rows, so 64 x 36 at pitch 80 takes 80 x 54 = 4320 bytes,
  // with that plane starting at byte 2880. w and h must be even. The 0x55 left beyond w would
  // alter the colour if it were sampled.
  std::vector<uint8_t> img(static_cast<size_t>(pitch) * (h + h / 2), 0x55);
  for (int32_t r = 0; r < h; ++r) std::memset(&img[r * pitch], y, static_cast<size_t>(w));
  for (int32_t r = 0; r < h / 2; ++r) {
    for (int32_t x = 0; x < w / 2; ++x) {
      img[(h + r) * pitch + 2 * x] = cb;
      img[(h + r) * pitch + 2 * x + 1] = cr;
    }
  }
  return img;
}

struct YuvCase {
  uint8_t y, cb, cr;
  bool bt709;
};

class PresentMovieColourTest : public PresentTest, public ::testing::WithParamInterface<YuvCase> {};

TEST_P(PresentMovieColourTest, MatchesTheStandardsFormulas) {
  const YuvCase& c = GetParam();
  start(320, 180);
  std::vector<uint8_t> img = nv12(64, 36, 80, c.y, c.cb, c.cr);
  present_movie_frame(img.data(), 80, 64, 36, 64, 36, c.bt709);
  // Luma spans 16..235 and the differences span 224 steps around 128. For 81, 90, 240 without
  // bt709, y = 0.297, cb = -0.170 and cr = 0.5, so r = 0.998 while g and b fall just below 0 and
  // clamp: nearly pure red.
  double y = (c.y - 16.0) / 219.0, cb = (c.cb - 128.0) / 224.0, cr = (c.cr - 128.0) / 224.0;
  double r, g, bl;
  if (c.bt709) {
    r = y + 1.5748 * cr, g = y - 0.1873 * cb - 0.4681 * cr, bl = y + 1.8556 * cb;
  } else {
    r = y + 1.402 * cr, g = y - 0.344136 * cb - 0.714136 * cr, bl = y + 1.772 * cb;
  }
  auto q = [](double v) { return std::clamp(v, 0.0, 1.0) * 255.0; };
  std::vector<Bgra> b = back();
  for (int32_t py : {0, 90, 179}) {
    for (int32_t px : {0, 160, 319}) {
      Bgra got = at(b, px, py);
      EXPECT_NEAR(got.r, q(r), 1.0) << px << "," << py;
      EXPECT_NEAR(got.g, q(g), 1.0) << px << "," << py;
      EXPECT_NEAR(got.b, q(bl), 1.0) << px << "," << py;
      EXPECT_EQ(got.a, 255);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Colours, PresentMovieColourTest,
                         ::testing::Values(YuvCase{16, 128, 128, false}, YuvCase{235, 128, 128, true},
                                           YuvCase{81, 90, 240, false}, YuvCase{81, 90, 240, true},
                                           YuvCase{145, 54, 34, false}, YuvCase{145, 54, 34, true},
                                           YuvCase{200, 200, 60, false}, YuvCase{0, 255, 255, true}));

struct MovieBoxCase {
  int32_t back_w, back_h, display_w, display_h;
};

class PresentMovieBoxTest : public PresentTest, public ::testing::WithParamInterface<MovieBoxCase> {};

TEST_P(PresentMovieBoxTest, LetterboxedByTheDisplayAspect) {
  const MovieBoxCase& c = GetParam();
  start(c.back_w, c.back_h);
  std::vector<uint8_t> img = nv12(c.display_w, c.display_h, static_cast<uint32_t>(c.display_w), 180, 128, 128);
  present_movie_frame(img.data(), static_cast<uint32_t>(c.display_w), static_cast<uint32_t>(c.display_w),
                      static_cast<uint32_t>(c.display_h), static_cast<uint32_t>(c.display_w),
                      static_cast<uint32_t>(c.display_h), false);
  // Full height is tried first. For 1280 x 720 on 1000 x 1000 that would need 1777 columns, so the
  // width becomes 1000 and the height 720 x 1000 / 1280 = 562, leaving 219 black rows above.
  int64_t pw = int64_t{c.display_w} * c.back_h / c.display_h, ph = c.back_h;
  if (c.back_w < pw) pw = c.back_w, ph = int64_t{c.display_h} * c.back_w / c.display_w;
  GpuRect expected{static_cast<int32_t>((c.back_w - pw) / 2), static_cast<int32_t>((c.back_h - ph) / 2),
                   static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
  EXPECT_TRUE(same_rect(present_state().picture, expected));
  EXPECT_EQ(present_state().movie, 1u);
  std::vector<Bgra> b = back();
  EXPECT_NE(at(b, expected.x, expected.y), kBlack);
  if (expected.x > 0) {
    EXPECT_EQ(at(b, expected.x - 1, expected.y), kBlack);
  }
  if (expected.y > 0) {
    EXPECT_EQ(at(b, expected.x, expected.y - 1), kBlack);
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, PresentMovieBoxTest,
                         ::testing::Values(MovieBoxCase{1920, 1080, 1280, 720}, MovieBoxCase{1000, 1000, 1280, 720},
                                           MovieBoxCase{1920, 1080, 640, 480}, MovieBoxCase{500, 300, 320, 320}));

TEST_F(PresentTest, MovieShowsOnlyTheDisplayRowsOfALargerFrame) {
  start(1920, 1080);
  // 1280x720 decoded into 1280x736: the 16 rows below the picture are black, the rest light.
  std::vector<uint8_t> img = nv12(1280, 736, 1280, 200, 128, 128);
  std::memset(&img[720 * 1280], 16, 16 * 1280);
  present_movie_frame(img.data(), 1280, 1280, 736, 1280, 720, true);
  EXPECT_TRUE(same_rect(present_state().picture, (GpuRect{0, 0, 1920, 1080})));
  std::vector<Bgra> b = back();
  // The top row is the reference for the rest. Row 1078 samples at 1078.5 x 720 / 1080 = 719.0,
  // still between visible rows 718 and 719. Row 1079 samples at 719.67 and blends in black row
  // 720, so the loop stops before it.
  Bgra top = at(b, 960, 0);
  EXPECT_GT(top.r, 200);
  // Sampling with V = 720/736 reaches the hidden rows only by the last row's filter footprint.
  for (int32_t y = 0; y < 1079; ++y) ASSERT_EQ(at(b, 960, y), top) << y;
}

// An indexed frame in a window of this size has its odd rows darkened, so a pass applied here by
// mistake would show both as an extra draw and as unequal rows.
TEST_F(PresentTest, MovieFramesAreNeverScanlined) {
  start(1440, 1080);
  present_scanlines_set(1);
  std::vector<uint8_t> img = nv12(64, 48, 64, 120, 128, 128);
  present_movie_frame(img.data(), 64, 64, 48, 64, 48, false);
  uint32_t draws = gpu_ref_counts().draws;
  present_frame_end();
  EXPECT_EQ(gpu_ref_counts().draws, draws);
  std::vector<Bgra> b = back();
  for (int32_t y = 0; y < 1080; ++y) ASSERT_EQ(at(b, 700, y), at(b, 700, 0)) << y;
}

TEST_F(PresentTest, MovieRedrawAndForget) {
  start(320, 240);
  std::vector<uint8_t> img = nv12(32, 24, 32, 150, 100, 160);
  present_movie_frame(img.data(), 32, 32, 24, 32, 24, false);
  Bgra shown = at(back(), 160, 120);
  ASSERT_NE(shown, kBlack);
  // A null image with a width above 0 repeats the stored frame; with a width of 0, as in the last
  // call below, it drops it.
  present_movie_frame(nullptr, 0, 32, 0, 0, 0, false);  // the last frame again
  EXPECT_EQ(at(back(), 160, 120), shown);
  present_movie_frame(img.data(), 32, 1, 24, 32, 24, false);  // too small: the last one again
  EXPECT_EQ(at(back(), 160, 120), shown);
  present_movie_frame(nullptr, 0, 0, 0, 0, 0, false);  // forget
  for (const Bgra& p : back()) ASSERT_EQ(p, kBlack);
  EXPECT_TRUE(same_rect(present_state().picture, (GpuRect{0, 0, 320, 240})));
}

// ---- frame dumps ----

uint32_t le16(const std::string& s, size_t at) {
  // char may be signed, so each byte goes through uint8_t first; otherwise a byte of 0x80 or more
  // would set all the upper bits.
  return static_cast<uint8_t>(s[at]) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8;
}
uint32_t le32(const std::string& s, size_t at) { return le16(s, at) | le16(s, at + 2) << 16; }

struct DumpCase {
  int32_t w, h;
};

class PresentDumpTest : public PresentTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(PresentDumpTest, BmpHoldsTheBackBufferBottomUp) {
  const DumpCase& c = GetParam();
  TempTree tree("present");
  start(c.w, c.h);
  std::vector<uint8_t> pal = test_palette();
  std::vector<uint8_t> frame = test_frame(640, 480, 640);
  present_indexed_frame(frame.data(), 640, 480, 640, pal.data());
  std::string path = tree.text("dump.bmp");
  ASSERT_TRUE(present_dump_request(path.c_str()));
  std::vector<Bgra> b = back();
  present_frame_end();
  EXPECT_EQ(present_state().dump_path[0], 0);

  std::string f = tree.read("dump.bmp");
  // Rows are padded to a multiple of four bytes: 13 pixels take 39 bytes and are stored as 40,
  // while 16 take 48 and need no padding.
  uint32_t row = (3 * static_cast<uint32_t>(c.w) + 3) / 4 * 4;
  // This has to stop the test when it fails, because the reads below index the string without
  // bounds checks.
  ASSERT_EQ(f.size(), 54 + static_cast<size_t>(row) * c.h);
  EXPECT_EQ(f.substr(0, 2), "BM");
  EXPECT_EQ(le32(f, 2), f.size());
  EXPECT_EQ(le32(f, 6), 0u);
  EXPECT_EQ(le32(f, 10), 54u);
  EXPECT_EQ(le32(f, 14), 40u);
  EXPECT_EQ(le32(f, 18), static_cast<uint32_t>(c.w));
  EXPECT_EQ(le32(f, 22), static_cast<uint32_t>(c.h));
  EXPECT_EQ(le16(f, 26), 1u);
  EXPECT_EQ(le16(f, 28), 24u);
  for (size_t i = 30; i < 54; ++i) EXPECT_EQ(f[i], 0) << i;
  for (int32_t y = 0; y < c.h; ++y) {
    // Picture row 0 comes last in the file: in the 13 x 7 case it starts at 54 + 6 x 40 = 294.
    size_t start_at = 54 + static_cast<size_t>(c.h - 1 - y) * row;
    for (int32_t x = 0; x < c.w; ++x) {
      Bgra p = at(b, x, y);
      ASSERT_EQ(static_cast<uint8_t>(f[start_at + 3 * x]), p.b) << x << "," << y;
      ASSERT_EQ(static_cast<uint8_t>(f[start_at + 3 * x + 1]), p.g);
      ASSERT_EQ(static_cast<uint8_t>(f[start_at + 3 * x + 2]), p.r);
    }
    for (size_t pad = 3 * static_cast<size_t>(c.w); pad < row; ++pad) ASSERT_EQ(f[start_at + pad], 0);
  }

#ifndef _WIN32
  // A second opinion from ImageMagick when the machine has it.
  if (std::system("command -v identify >/dev/null 2>&1") == 0) {
    std::string cmd = "identify -format '%m %w %h' '" + path + "' > '" + tree.text("id.txt") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(tree.read("id.txt"), "BMP3 " + std::to_string(c.w) + " " + std::to_string(c.h));
    // Every pixel as ImageMagick reads it: lines "x,y: (...)  #RRGGBB ...".
    cmd = "convert '" + path + "' -depth 8 txt:- > '" + tree.text("px.txt") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(tree.text("px.txt"));
    std::string line;
    size_t seen = 0;
    while (std::getline(in, line)) {
      int x = 0, y = 0;
      size_t hash = line.find('#');
      // The text listing opens with a header line that starts with '#'; that line, and others that
      // do not parse as a pixel, are passed over.
      if (line[0] == '#' || std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2 || hash == std::string::npos) continue;
      unsigned long rgb = std::strtoul(line.substr(hash + 1, 6).c_str(), nullptr, 16);
      Bgra p = at(b, x, y);
      ASSERT_EQ(rgb, (static_cast<unsigned long>(p.r) << 16) | (p.g << 8) | p.b) << x << "," << y;
      ++seen;
    }
    // Without this count, pixels lost to the skipping above would go unnoticed.
    EXPECT_EQ(seen, static_cast<size_t>(c.w) * c.h);
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Sizes, PresentDumpTest,
                         ::testing::Values(DumpCase{13, 7}, DumpCase{16, 12}, DumpCase{321, 240}, DumpCase{1, 1}));

TEST_F(PresentTest, DumpRequestsRefusedOrSkipped) {
  TempTree tree("present");
  start(32, 24);
  std::string long_path(600, 'a');
  EXPECT_FALSE(present_dump_request(long_path.c_str()));
  EXPECT_EQ(present_state().dump_path[0], 0);
  // 599 characters and their terminator make 600 bytes, the longest path taken; the 600-character
  // one above is refused and leaves no request behind.
  std::string fits(599, 'a');
  EXPECT_TRUE(present_dump_request(fits.c_str()));
  EXPECT_EQ(std::strlen(present_state().dump_path), 599u);

  // A file that cannot be opened is skipped, and the request is gone all the same.
  std::string bad = tree.text("no/such/folder/x.bmp");
  ASSERT_TRUE(present_dump_request(bad.c_str()));
  present_indexed_frame(nullptr, 0, 0, 0, nullptr);
  present_frame_end();
  EXPECT_EQ(present_state().dump_path[0], 0);
  EXPECT_FALSE(tree.exists("no/such/folder/x.bmp"));
  // The failed dump does not hold back the present.
  EXPECT_EQ(gpu_ref_counts().presents, 1u);
}

}  // namespace
