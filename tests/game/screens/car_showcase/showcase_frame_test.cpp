// The showcase's frames drawn by the graphics library's own shape routines into an 8-bit menu
// screen bitmap and copied to a back buffer: each presented frame against a reference painter of
// the stand-in art (the background opaque, the lit shape keyed on its transparent index 255).
#include "game/lib/gfx/gfx_rows.h"
#include "tests/game/screens/car_showcase/car_screens_fixture.h"

namespace {

constexpr int32_t kFrameW = 640, kFrameH = 480;
constexpr uint32_t kFrameRows = 0x6400000;
constexpr uint32_t kFrameColumns = 0x6401000;
constexpr uint32_t kFrameBack = 0x6500000;  // the back buffer's image (header, then pixels)
constexpr uint8_t kFrameKey = 255;

using Frame = std::vector<uint8_t>;

shapefile::Image frame_shape(int16_t w, int16_t h, int16_t x, int16_t y, uint32_t seed, bool holes) {
  shapefile::Image im;
  im.format = shapefile::kFormat8;
  im.width = w;
  im.height = h;
  im.x_pos = x;
  im.y_pos = y;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      im.pixels.push_back(holes && (i + j) % 3 == 0 ? kFrameKey : (i * 7 + j * 13 + seed) % 250);
  return im;
}

// The reference painter: a shape at its stored position, keyed ones without their index 255.
void frame_paint(Frame& f, const shapefile::Image& im, bool keyed) {
  for (int32_t j = 0; j < im.height; ++j)
    for (int32_t i = 0; i < im.width; ++i) {
      const uint32_t v = im.pixels[static_cast<size_t>(j * im.width + i)];
      const int32_t x = im.x_pos + i, y = im.y_pos + j;
      if ((keyed && v == kFrameKey) || x < 0 || y < 0 || x >= kFrameW || y >= kFrameH) continue;
      f[static_cast<size_t>(y * kFrameW + x)] = static_cast<uint8_t>(v);
    }
}

class ShowcaseFrameTest : public CarScreensTest {
 protected:
  void install_more() override {
    install_routines(gfx_routines, gfx_routine_count);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
  }

  void SetUp() override {
    custom_images["back"] = frame_shape(kFrameW, kFrameH, 0, 0, 5, false);
    custom_images["it1L"] = frame_shape(60, 40, 330, 230, 11, true);
    custom_images["it1P"] = frame_shape(60, 40, 330, 230, 23, true);
    custom_images["it0L"] = frame_shape(80, 50, 470, 260, 37, true);
    custom_images["it0P"] = frame_shape(80, 50, 470, 260, 41, true);
    CarScreensTest::SetUp();
    guest_w8(kPixelFormatBits + (shapefile::kFormat8 & 0x7F), 8);
    const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
    const uint32_t keyed[] = {kShapeRowKeyed4, kShapeRowKeyed8, kShapeRowKeyed16, kShapeRowKeyed24, kShapeRowKeyed32};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
      guest_w32(kKeyedDrawMode + 4 * i, keyed[i]);
    }
    guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
    guest_w8(kKeyedDrawMode + kDrawModeConversion, 1);
    // The menu screen bitmap's image and the back buffer's: 8-bit, rows after their 16-byte headers.
    for (uint32_t image : {carshow::kScreenImage, kFrameBack}) {
      guest_w8(image, shapefile::kFormat8);
      guest_w16(image + 4, kFrameW);
      guest_w16(image + 6, kFrameH);
      for (int32_t i = 0; i < kFrameW * kFrameH; ++i) guest_w8(image + 16 + static_cast<uint32_t>(i), 0xEE);
    }
    for (int32_t y = 0; y < kFrameH; ++y) guest_w32(kFrameRows + 4 * static_cast<uint32_t>(y), 16 + static_cast<uint32_t>(y * kFrameW));
    for (int32_t x = 0; x < kFrameW; ++x) guest_w32(kFrameColumns + 4 * static_cast<uint32_t>(x), static_cast<uint32_t>(x));
    dispatch_table_set(kShapeDrawPlaced, shape_draw_placed);
    dispatch_table_set(kShapeDrawKeyedPlaced, shape_draw_keyed_placed);
    listed_fake(kGfxBegin, [](GuestCpuState&) { target(carshow::kScreenImage); });
    listed_fake(kGfxBeginBack, [](GuestCpuState&) { target(kFrameBack); });
    listed_fake(kGfxPresent, [this](GuestCpuState&) {
      presented.emplace_back(guest_ptr(kFrameBack + 16), guest_ptr(kFrameBack + 16) + kFrameW * kFrameH);
    });
  }

  // The drawing target: one of the two images, as the library's begin copies a bitmap's header.
  static void target(uint32_t image) {
    guest_w32(kDrawContext + kBmpWidth, kFrameW);
    guest_w32(kDrawContext + kBmpHeight, kFrameH);
    guest_w32(kDrawContext + kBmpClipLeft, 0);
    guest_w32(kDrawContext + kBmpClipTop, 0);
    guest_w32(kDrawContext + kBmpClipRight, kFrameW);
    guest_w32(kDrawContext + kBmpClipBottom, kFrameH);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w8(kDrawContext + kBmpFormat, shapefile::kFormat8);
    guest_w32(kDrawContext + kBmpRowLength, kFrameW);
    guest_w32(kDrawContext + kBmpRowTable, kFrameRows);
    guest_w32(kDrawContext + kBmpImage, image);
    guest_w32(kDrawContext + kBmpColumnTable, kFrameColumns);
    guest_w32(kDrawContext + kBmpSurface, 0);
  }

  Frame reference(std::initializer_list<const char*> keyed_shapes) const {
    Frame f(static_cast<size_t>(kFrameW * kFrameH), 0xEE);
    frame_paint(f, custom_images.at("back"), false);
    for (const char* s : keyed_shapes) frame_paint(f, custom_images.at(s), true);
    return f;
  }

  // The first pixel where two frames differ, for the failure message.
  static std::string first_difference(const Frame& a, const Frame& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i])
        return "x " + std::to_string(i % kFrameW) + " y " + std::to_string(i / kFrameW) + ": " + std::to_string(a[i]) +
               " against " + std::to_string(b[i]);
    return a.size() == b.size() ? "none" : "sizes differ";
  }

  std::vector<Frame> presented;
};

TEST_F(ShowcaseFrameTest, EachPresentedFrameIsTheBackgroundWithTheLitShapeKeyedOnIt) {
  tap(5, kMenuKeyDown);  // from the movie (item 1) to item 0
  tap(30, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarShowcase), 1u);
  ASSERT_EQ(presented.size(), 2u);
  const Frame first = reference({"it1L"});
  EXPECT_TRUE(presented[0] == first) << first_difference(presented[0], first);
  const Frame second = reference({"it0L"});
  EXPECT_TRUE(presented[1] == second) << first_difference(presented[1], second);
  // The menu screen bitmap holds the last composed frame.
  const Frame screen(guest_ptr(carshow::kScreenImage + 16), guest_ptr(carshow::kScreenImage + 16) + kFrameW * kFrameH);
  EXPECT_TRUE(screen == second) << first_difference(screen, second);
}

}  // namespace
