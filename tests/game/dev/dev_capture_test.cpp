// The screen capture: Targa files of 8-bit and 16-bit screens and of a clipped target, read back
// with ImageMagick (skipped with a message where it is missing) and compared pixel for pixel with
// the screen, the file's header fields against the rules, and the Ctrl+V hotkey through the key
// path with its notice bar putting the screen's bottom rows back.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/game/dev/dev_hotkeys_fixture.h"

#ifdef _WIN32
#define popen _popen
#define pclose _pclose
#endif

namespace {

constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kIdentify = "/usr/bin/identify";

// The Windows build (under Wine) cannot start the host's programs: it checks the header only.
bool capture_have_imagemagick() {
#ifdef _WIN32
  return false;
#else
  return std::filesystem::exists(kConvert) && std::filesystem::exists(kIdentify);
#endif
}

std::string capture_run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// The picture as ImageMagick reads it: red, green, blue bytes, rows from the top.
std::string capture_decoded(const std::filesystem::path& file) {
  return capture_run(std::string(kConvert) + " 'tga:" + file.string() + "' -auto-orient -depth 8 rgb:- 2>/dev/null");
}

uint32_t capture_u16(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8;
}

class DevCaptureTest : public DevHotkeysTest {
 protected:
  // The palette's 8-bit triplets as the screen set them.
  std::vector<uint8_t> palette_rgb(GuestCpuState& c) {
    const uint32_t out = scratch(768);
    call_on(c, kPalGetEntries, {0, 256, out});
    std::vector<uint8_t> p(768);
    guest_read(out, p.data(), 768);
    return p;
  }

  // Checks the header fields against the rules and the decoded picture against the screen's
  // pixels in the area, through `rgb` (the colour of a pixel value).
  template <class Rgb>
  void expect_file(const std::string& name, uint32_t depth, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   const std::vector<uint32_t>& screen, Rgb rgb) {
    const std::filesystem::path path = tree.root() / name;
    const std::string bytes = tree.read(name);
    const uint32_t w = static_cast<uint32_t>(right - left), h = static_cast<uint32_t>(bottom - top);
    const size_t size = w * h * depth / 8 + 18 + (depth == 8 ? 768 : 0);
    ASSERT_EQ(bytes.size(), size);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), depth == 8 ? 1 : 0);
    EXPECT_EQ(static_cast<uint8_t>(bytes[2]), depth == 8 ? 1 : 2);
    EXPECT_EQ(capture_u16(bytes, 3), 0u);
    EXPECT_EQ(capture_u16(bytes, 5), depth == 8 ? 256u : 0u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[7]), 24);
    EXPECT_EQ(capture_u16(bytes, 8), static_cast<uint32_t>(left));
    EXPECT_EQ(capture_u16(bytes, 10), static_cast<uint32_t>(480 - bottom));
    EXPECT_EQ(capture_u16(bytes, 12), w);
    EXPECT_EQ(capture_u16(bytes, 14), h);
    EXPECT_EQ(static_cast<uint8_t>(bytes[16]), depth);
    EXPECT_EQ(static_cast<uint8_t>(bytes[17]), 0);
    if (!capture_have_imagemagick()) {
      GTEST_SKIP() << "ImageMagick's convert and identify are missing or cannot be started from this build: the picture is not read back";
    }
    EXPECT_EQ(capture_run(std::string(kIdentify) + " -format '%m %w %h' 'tga:" + path.string() + "'"),
              "TGA " + std::to_string(w) + " " + std::to_string(h));
    const std::string picture = capture_decoded(path);
    ASSERT_EQ(picture.size(), size_t{w} * h * 3);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t want = rgb(screen[(top + y) * 640 + left + x]);
        const uint8_t* got = reinterpret_cast<const uint8_t*>(&picture[(y * w + x) * 3]);
        const uint32_t have = uint32_t{got[0]} << 16 | uint32_t{got[1]} << 8 | got[2];
        if (have != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " " << have << " not " << want;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
};

TEST_F(DevCaptureTest, AnEightBitScreenIsAColourMappedFileOf307986Bytes) {
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    const std::vector<uint32_t> screen = screen_pixels(c);
    const std::vector<uint8_t> palette = palette_rgb(c);
    const size_t held = live_blocks();
    ASSERT_NE(call_on(c, kGfxBeginScreen), 0u);
    call_on(c, kDevCaptureScreen, {text("shot8.tga")});
    call_on(c, kGfxEnd);
    EXPECT_EQ(live_blocks(), held);
    EXPECT_EQ(tree.read("shot8.tga").size(), 307986u);
    // The colour map: blue, green, red of every palette entry.
    const std::string bytes = tree.read("shot8.tga");
    for (uint32_t i = 0; i < 256; ++i) {
      for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(static_cast<uint8_t>(bytes[18 + 3 * i + k]), palette[3 * i + 2 - k]) << i;
    }
    // The first pixel byte is the bottom-left pixel.
    EXPECT_EQ(static_cast<uint8_t>(bytes[786]), screen[479 * 640]);
    expect_file("shot8.tga", 8, 0, 0, 640, 480, screen, [&](uint32_t v) {
      return uint32_t{palette[3 * v]} << 16 | uint32_t{palette[3 * v + 1]} << 8 | palette[3 * v + 2];
    });
  });
}

// The emulated DirectDraw offers 8-bit screens only: the 16-bit picture is a 16-bit target bitmap
// of the screen's size, which the capture takes as it takes the screen (the drawing target's clip).
TEST_F(DevCaptureTest, ASixteenBitTargetIsATrueColourFileOf921618BytesWidenedByShifting) {
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    const uint32_t bitmap = call_on(c, kBmpCreateDepth, {640, 480, 16, 0});
    ASSERT_NE(call_on(c, kGfxBegin, {bitmap}), 0u);
    ASSERT_EQ(guest_r8(kDrawContext + kBmpBits), 16u);
    std::vector<uint32_t> picture;
    for (uint32_t y = 0; y < 480; ++y) {
      for (uint32_t x = 0; x < 640; ++x) {
        const uint32_t v = ((x * 97 + y * 1031) ^ (y << 5)) & 0xFFFF;
        guest_w16(screen_address(x, y), static_cast<uint16_t>(v));
        picture.push_back(v);
      }
    }
    call_on(c, kDevCaptureScreen, {text("shot16.tga")});
    call_on(c, kGfxEnd);
    EXPECT_EQ(tree.read("shot16.tga").size(), 921618u);
    // 5-6-5 widened by shifting.
    expect_file("shot16.tga", 24, 0, 0, 640, 480, picture, [](uint32_t v) {
      return ((v >> 11) & 31) << 19 | ((v >> 5) & 63) << 10 | (v & 31) << 3;
    });
  });
}

TEST_F(DevCaptureTest, AClippedTargetGivesItsClipAreaWithItsOrigin) {
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    const std::vector<uint32_t> screen = screen_pixels(c);
    const std::vector<uint8_t> palette = palette_rgb(c);
    ASSERT_NE(call_on(c, kGfxBeginScreen), 0u);
    call_on(c, kGfxSetClip, {100, 301, 50, 170});
    call_on(c, kDevCaptureScreen, {text("clip.tga")});
    call_on(c, kGfxEnd);
    expect_file("clip.tga", 8, 100, 50, 301, 170, screen, [&](uint32_t v) {
      return uint32_t{palette[3 * v]} << 16 | uint32_t{palette[3 * v + 1]} << 8 | palette[3 * v + 2];
    });
  });
}

TEST_F(DevCaptureTest, CtrlVWritesTheWholeScreenUnderItsNameAndTheNoticePutsTheRowsBack) {
  place_text(kDevCaptureFileName, "kvr.tga");
  place_text(kDevCaptureNotice, "ABBA");
  call_routine(kDevHotkeysInit);
  script("10 down 0x11\n20 down 0x56\n30 up 0x56\n40 up 0x11\n", 4);
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    // A clipped drawing target of the caller: the capture takes the whole screen all the same.
    const std::vector<uint32_t> screen = screen_pixels(c);
    const std::vector<uint8_t> palette = palette_rgb(c);
    const size_t held = live_blocks();
    // While the notice waits, the bottom 10 rows are the bar: black, and white where the text is.
    // (The ticker also runs at time-slice points before and after the notice: there the screen is
    // as it was.)
    ASSERT_NE(call_on(c, kGfxBeginScreen), 0u);
    const uint32_t black = call_on(c, kGfxRgbToPixel, {0xFF000000u}), white = call_on(c, kGfxRgbToPixel, {0xFFFFFFFFu});
    call_on(c, kGfxEnd);
    uint32_t bar_checks = 0;
    on_tick = [&]() {
      uint32_t w = 0, h = 0, pitch = 0;
      const uint32_t pixels = ddraw_primary_get(&w, &h, &pitch);
      ASSERT_NE(pixels, 0u);
      bool bar = false;
      for (uint32_t x = 0; x < 640 && !bar; ++x) bar = guest_r8(pixels + 479 * pitch + x) != screen[479 * 640 + x];
      if (!bar || bar_checks++ != 0) return;
      uint32_t whites = 0, wrong = 0;
      for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
          const uint32_t got = guest_r8(pixels + y * pitch + x);
          if (y >= 470 && got == white) {
            ++whites;
          } else if (got != (y >= 470 ? black : screen[y * 640 + x]) && wrong++ < 5) {
            ADD_FAILURE() << "during the notice, pixel " << x << "," << y << " is " << got;
          }
        }
      }
      EXPECT_GT(whites, 0u);
    };
    start_ticker();
    for (uint32_t i = 0; i < 20; ++i) call_on(c, kMenuReadKeyChar);
    on_tick = nullptr;
    EXPECT_GT(bar_checks, 0u);
    ticker_stop = true;
    EXPECT_GE(ticks_made, 4u);
    EXPECT_EQ(live_blocks(), held);
    EXPECT_EQ(screen_pixels(c), screen);
    EXPECT_EQ(guest_r32(kScreenHeader + kBmpClipTop), 0u);
    EXPECT_EQ(guest_r32(kScreenHeader + kBmpClipBottom), 480u);
    expect_file("kvr.tga", 8, 0, 0, 640, 480, screen, [&](uint32_t v) {
      return uint32_t{palette[3 * v]} << 16 | uint32_t{palette[3 * v + 1]} << 8 | palette[3 * v + 2];
    });
  });
}

}  // namespace
