// The kit's reader of the frame dumps: it reads back what the presenter's dump wrote (the back
// buffer, pixel for pixel), its writer's files are what ImageMagick reads, and a file that is not
// an uncompressed 24-bit BMP, or is cut short, is refused with a reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "devices/present/presenter.h"
#include "platform/reference/gpu_reference.h"
#include "tests/kit/bmp_file.h"
#include "tests/kit/frame_dumps.h"
#include "tests/kit/temp_tree.h"

namespace {

// A picture whose every pixel tells its place.
bmpfile::Rgb24 fdr_pattern(int32_t w, int32_t h) {
  bmpfile::Rgb24 p{w, h, {}};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      p.bgr.insert(p.bgr.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x * 7 + y * 3)});
  return p;
}

TEST(FrameDumpReader, ReadsThePresentersDumpAsTheBackBuffer) {
  TempTree tree("dumpread");
  // An odd width, so that the rows carry padding.
  present_reset();
  gpu_ref_reset();
  present_set_gpu(present_gpu_reference());
  gpu_ref_set_window_size(331, 250);
  int token = 0;
  ASSERT_EQ(present_init(&token), 1);
  std::vector<uint8_t> frame(640 * 480), palette(768);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 640);
  for (uint32_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 5);
  present_indexed_frame(frame.data(), 640, 480, 640, palette.data());
  std::vector<uint8_t> back(331 * 250 * 4);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(gpu_ref_read_back_buffer(back.data(), back.size(), &w, &h));
  const std::string path = tree.text("w0001_0000012.bmp");
  ASSERT_TRUE(present_dump_request(path.c_str()));
  present_frame_end();
  present_reset();
  gpu_ref_reset();

  bmpfile::Rgb24 read;
  std::string why;
  ASSERT_TRUE(bmpfile::read(path, &read, &why)) << why;
  ASSERT_EQ(read.w, 331);
  ASSERT_EQ(read.h, 250);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(read.bgr[3 * i + k], back[4 * i + k]) << "pixel " << i << " byte " << k;
  // The pump's name: its counter and host clock.
  const std::vector<framedumps::Dump> dumps = framedumps::list(tree.text());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].counter, 1u);
  EXPECT_EQ(dumps[0].host_ms, 12u);
}

TEST(FrameDumpReader, TheWritersFileIsWhatImageMagickReads) {
  TempTree tree("dumpread");
  const bmpfile::Rgb24 p = fdr_pattern(13, 5);
  const std::string path = tree.text("p.bmp");
  ASSERT_TRUE(bmpfile::write(path, p));
  bmpfile::Rgb24 back;
  std::string why;
  ASSERT_TRUE(bmpfile::read(path, &back, &why)) << why;
  EXPECT_EQ(back, p);
#ifdef _WIN32
  GTEST_SKIP() << "ImageMagick is asked on the native build";
#else
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick (convert) is not installed";
  const std::string raw = tree.text("p.rgb");
  ASSERT_EQ(std::system(("convert '" + path + "' -depth 8 rgb:'" + raw + "'").c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(rgb.size(), p.bgr.size());
  for (size_t i = 0; i < rgb.size(); i += 3) {
    EXPECT_EQ(rgb[i], p.bgr[i + 2]) << "pixel " << i / 3;
    EXPECT_EQ(rgb[i + 1], p.bgr[i + 1]) << "pixel " << i / 3;
    EXPECT_EQ(rgb[i + 2], p.bgr[i]) << "pixel " << i / 3;
  }
#endif
}

// A top-down file (negative height) reads with its first stored row on top.
TEST(FrameDumpReader, ATopDownFileReadsFirstRowOnTop) {
  TempTree tree("dumpread");
  const bmpfile::Rgb24 p = fdr_pattern(6, 3);
  const std::string path = tree.text("p.bmp");
  ASSERT_TRUE(bmpfile::write(path, p));
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Rows reversed in the file and the height made -3.
  const size_t row = 20;
  std::string flipped = bytes.substr(0, 54);
  for (int r = 2; r >= 0; --r) flipped += bytes.substr(54 + row * r, row);
  const int32_t minus = -3;
  std::memcpy(&flipped[22], &minus, 4);
  tree.write("top.bmp", flipped);
  bmpfile::Rgb24 back;
  std::string why;
  ASSERT_TRUE(bmpfile::read(tree.text("top.bmp"), &back, &why)) << why;
  EXPECT_EQ(back, p);
}

// The comparison the whole run makes: a picture presented through a palette at a fade level is
// found at that level with no pixel differing, at the dumps' own size; a picture one column off,
// or one with a single pixel changed, is not, unless that pixel's entry is the one left out.
struct FdrFadeCase {
  const char* name;
  int32_t level;
  int32_t shift;       // columns the presented picture is moved right
  bool changed_pixel;  // one pixel of another entry in the presented picture
  int32_t left_out;
  bool matches;
};

class FrameDumpFadeMatch : public ::testing::TestWithParam<FdrFadeCase> {};

TEST_P(FrameDumpFadeMatch, FindsTheLevelOnlyForTheSamePicture) {
  const FdrFadeCase& c = GetParam();
  screenkit::Picture want{640, 480, std::vector<uint8_t>(640 * 480)};
  for (size_t i = 0; i < want.px.size(); ++i) want.px[i] = static_cast<uint8_t>(1 + (i * 31 + i / 640 * 7) % 250);
  framedumps::Palette palette(256);
  for (uint32_t i = 0; i < 256; ++i)
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>((i + 5) & 0xFF), static_cast<uint8_t>(255 - i)};
  screenkit::Picture shown = want;
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 639; x >= 0; --x) shown.px[y * 640 + x] = want.px[y * 640 + (x >= c.shift ? x - c.shift : 0)];
  if (c.changed_pixel) {
    shown.px[200 * 640 + 300] = 252;
    want.px[200 * 640 + 300] = 253;
  }
  const bmpfile::Rgb24 dump = framedumps::presented(shown, framedumps::faded(palette, c.level), 1109, 832);
  const framedumps::FadeMatch m = framedumps::match_fade(dump, want, palette, c.left_out);
  if (c.matches) {
    EXPECT_EQ(m.differing, 0u);
    EXPECT_EQ(m.level, c.level);
  } else {
    EXPECT_GT(m.differing, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDumpFadeMatch,
    ::testing::Values(FdrFadeCase{"Full", 32, 0, false, -1, true}, FdrFadeCase{"NearlyFull", 30, 0, false, -1, true},
                      FdrFadeCase{"Half", 16, 0, false, -1, true}, FdrFadeCase{"Darkest", 2, 0, false, -1, true},
                      FdrFadeCase{"OneColumnOff", 32, 1, false, -1, false},
                      FdrFadeCase{"OnePixelChanged", 32, 0, true, -1, false},
                      FdrFadeCase{"ThatPixelLeftOut", 32, 0, true, 253, true}),
    [](const ::testing::TestParamInfo<FdrFadeCase>& i) { return std::string(i.param.name); });

struct FdrDamage {
  const char* name;
  size_t at;        // byte changed (or the length cut to, for `cut`)
  uint8_t value;
  bool cut;
  const char* why;  // the reason the reader gives
};

class FrameDumpReaderDamage : public ::testing::TestWithParam<FdrDamage> {};

TEST_P(FrameDumpReaderDamage, IsRefusedWithItsReason) {
  const FdrDamage& d = GetParam();
  TempTree tree("dumpread");
  const std::string path = tree.text("p.bmp");
  ASSERT_TRUE(bmpfile::write(path, fdr_pattern(6, 3)));
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  if (d.cut)
    bytes.resize(d.at);
  else
    bytes[d.at] = static_cast<char>(d.value);
  tree.write("bad.bmp", bytes);
  bmpfile::Rgb24 back;
  std::string why;
  EXPECT_FALSE(bmpfile::read(tree.text("bad.bmp"), &back, &why));
  EXPECT_EQ(why, d.why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDumpReaderDamage,
    ::testing::Values(FdrDamage{"NoMagic", 0, 'X', false, "not a BMP file"},
                      FdrDamage{"HeaderCut", 40, 0, true, "not a BMP file"},
                      FdrDamage{"EightBits", 28, 8, false, "not an uncompressed 24-bit BMP"},
                      FdrDamage{"Compressed", 30, 1, false, "not an uncompressed 24-bit BMP"},
                      FdrDamage{"ZeroWidth", 18, 0, false, "a picture size out of range"},
                      FdrDamage{"HugeWidth", 21, 0x7F, false, "a picture size out of range"},
                      FdrDamage{"LastRowCut", 54 + 2 * 20 + 10, 0, true, "the pixel rows run past the file's end"},
                      FdrDamage{"OffsetPastTheEnd", 11, 0x10, false, "the pixel rows run past the file's end"}),
    [](const ::testing::TestParamInfo<FdrDamage>& i) { return std::string(i.param.name); });

}  // namespace
