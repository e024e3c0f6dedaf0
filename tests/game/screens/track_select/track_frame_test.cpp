// The track selection's frames drawn by the graphics library's own shape routines into an 8-bit
// menu screen bitmap and copied to a back buffer, from a shape file of stand-in art with pixels:
// each presented frame against a reference painter of that art (the background copied whole, the
// variant marker and the lit look of the hovered item keyed on their transparent index 255).
#include "game/lib/gfx/gfx_rows.h"
#include "tests/game/screens/track_select/track_screen_fixture.h"
#include "tests/kit/data/shape_archive_writer.h"

namespace {

constexpr int32_t kTfrW = 640, kTfrH = 480;
constexpr uint32_t kTfrRows = 0x6400000;
constexpr uint32_t kTfrColumns = 0x6401000;
constexpr uint32_t kTfrBack = 0x6500000;  // the back buffer's image (header, then pixels)
constexpr uint8_t kTfrKey = 255;
constexpr uint8_t kTfrBlank = 0xEE;       // what both images hold before the screen draws

using TfrFrame = std::vector<uint8_t>;

shapefile::Image tfr_shape(const std::string& name, int16_t w, int16_t h, int16_t x, int16_t y, uint32_t seed,
                           bool holes) {
  shapefile::Image im;
  for (size_t k = 0; k < 4 && k < name.size(); ++k) im.name[k] = name[k];
  im.format = shapefile::kFormat8;
  im.width = w;
  im.height = h;
  im.x_pos = x;
  im.y_pos = y;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      im.pixels.push_back(holes && (i + 2 * j) % 5 == 0 ? kTfrKey : (i * 7 + j * 3 + seed) % 250);
  return im;
}

// The reference painter: a shape at its stored position, a keyed one without its index 255.
void tfr_paint(TfrFrame& f, const shapefile::Image& im, bool keyed) {
  for (int32_t j = 0; j < im.height; ++j)
    for (int32_t i = 0; i < im.width; ++i) {
      const uint32_t v = im.pixels[static_cast<size_t>(j * im.width + i)];
      const int32_t x = im.x_pos + i, y = im.y_pos + j;
      if ((keyed && v == kTfrKey) || x < 0 || y < 0 || x >= kTfrW || y >= kTfrH) continue;
      f[static_cast<size_t>(y * kTfrW + x)] = static_cast<uint8_t>(v);
    }
}

class TrackFrameTest : public TrackScreenTest {
 protected:
  void SetUp() override {
    TrackScreenTest::SetUp();
    guest_w8(kPixelFormatBits + (shapefile::kFormat8 & 0x7F), 8);
    const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
    const uint32_t keyed[] = {kShapeRowKeyed4, kShapeRowKeyed8, kShapeRowKeyed16, kShapeRowKeyed24, kShapeRowKeyed32};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
      guest_w32(kKeyedDrawMode + 4 * i, keyed[i]);
    }
    guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
    guest_w8(kKeyedDrawMode + kDrawModeConversion, 1);
    for (uint32_t image : {tracktest::kMenuImage, kTfrBack}) {
      guest_w8(image, shapefile::kFormat8);
      guest_w16(image + 4, kTfrW);
      guest_w16(image + 6, kTfrH);
      for (int32_t i = 0; i < kTfrW * kTfrH; ++i) guest_w8(image + 16 + static_cast<uint32_t>(i), kTfrBlank);
    }
    for (int32_t y = 0; y < kTfrH; ++y) guest_w32(kTfrRows + 4 * static_cast<uint32_t>(y), 16 + static_cast<uint32_t>(y * kTfrW));
    for (int32_t x = 0; x < kTfrW; ++x) guest_w32(kTfrColumns + 4 * static_cast<uint32_t>(x), static_cast<uint32_t>(x));
    // The library's own shape drawing; the targets and the present stand in for the display.
    dispatch_table_set(kShapeDrawPlaced, shape_draw_placed);
    dispatch_table_set(kShapeDrawKeyedPlaced, shape_draw_keyed_placed);
    contract_fake(kGfxBeginContract, [](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), tracktest::kMenuBitmap);
      target(tracktest::kMenuImage);
    });
    contract_fake(kGfxBeginBackContract, [](GuestCpuState&) { target(kTfrBack); });
    contract_fake(kGfxPresentContract, [this](GuestCpuState&) {
      presented.emplace_back(guest_ptr(kTfrBack + 16), guest_ptr(kTfrBack + 16) + kTfrW * kTfrH);
    });
  }

  // Track t's shape file with pixels: every name the screens look up, the ones a first frame
  // draws with art of their own, the others small.
  void write_art(uint32_t t) {
    art.clear();
    art["back"] = tfr_shape("back", 200, 120, 40, 60, 5 + t, false);
    for (uint32_t v = 0; v < 3; ++v) {
      art["pm" + std::to_string(v)] = tfr_shape("pm" + std::to_string(v), 30, 20, 300, 100, 17 + v, true);
      art["lm" + std::to_string(v)] = tfr_shape("lm" + std::to_string(v), 30, 20, 300, 100, 41 + v, true);
    }
    for (uint32_t i = 0; i < 8; ++i)
      art["lit" + std::to_string(i)] =
          tfr_shape("lit" + std::to_string(i), 80, 30, static_cast<int16_t>(20 + 70 * i), 440, 60 + i, true);
    art["litv"] = tfr_shape("litv", 40, 16, 10, 395, 90, true);
    for (uint32_t k = 1; k <= 3; ++k) {
      art["sa" + std::to_string(k)] = tfr_shape("sa" + std::to_string(k), 20, 10, 420, 100, 100 + k, false);
      art["sb" + std::to_string(k)] = tfr_shape("sb" + std::to_string(k), 20, 10, 420, 120, 110 + k, false);
    }
    for (uint32_t i = 0; i < 4; ++i) {
      art["fp" + std::to_string(i)] = tfr_shape("fp" + std::to_string(i), 4, 4, 0, 0, 120 + i, false);
      if (i > 0) art["fl" + std::to_string(i)] = tfr_shape("fl" + std::to_string(i), 4, 4, 0, 0, 130 + i, false);
    }
    std::vector<shapefile::Image> images;
    for (const auto& [name, im] : art) images.push_back(im);
    shapefile::Image pal;
    pal.name = {'!', 'p', 'a', 'l'};
    pal.width = 768;
    pal.height = 1;
    for (uint32_t k = 0; k < 768; ++k) pal.pixels.push_back(tracktest::palette_byte(t, k) & 0x3F);
    images.push_back(pal);
    std::string bytes = shapefile::archive_bytes(images);
    bytes[shapefile::image_offset(bytes, static_cast<uint32_t>(images.size() - 1))] =
        static_cast<char>(t % 2 == 0 ? kFePaletteKind8bit : 0x22);
    ASSERT_LT(bytes.size(), tracktest::kArchiveBytes);
    guest_write(archive_of(t), bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  static void target(uint32_t image) {
    guest_w32(kDrawContext + kBmpWidth, kTfrW);
    guest_w32(kDrawContext + kBmpHeight, kTfrH);
    guest_w32(kDrawContext + kBmpClipLeft, 0);
    guest_w32(kDrawContext + kBmpClipTop, 0);
    guest_w32(kDrawContext + kBmpClipRight, kTfrW);
    guest_w32(kDrawContext + kBmpClipBottom, kTfrH);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w8(kDrawContext + kBmpFormat, shapefile::kFormat8);
    guest_w32(kDrawContext + kBmpRowLength, kTfrW);
    guest_w32(kDrawContext + kBmpRowTable, kTfrRows);
    guest_w32(kDrawContext + kBmpImage, image);
    guest_w32(kDrawContext + kBmpColumnTable, kTfrColumns);
    guest_w32(kDrawContext + kBmpSurface, 0);
  }

  // A full redraw as the screen's rules give it: the background, the marker of the art variant
  // (plain), the segment views of an open-road track, the lit look of the hovered item, and for
  // the toggle's hover the lit toggle and the lit marker; on what the bitmap held before.
  TfrFrame reference(const TfrFrame& before, int32_t track, int32_t variant, int32_t hover, int32_t segment) const {
    TfrFrame f = before;
    tfr_paint(f, art.at("back"), false);
    tfr_paint(f, art.at("pm" + std::to_string(variant)), true);
    if (track < 3) {
      tfr_paint(f, art.at("sa" + std::to_string(segment)), false);
      tfr_paint(f, art.at("sb" + std::to_string(segment)), false);
    }
    if (hover >= 0 && hover <= 7) tfr_paint(f, art.at("lit" + std::to_string(hover)), true);
    if (hover == 9) {
      tfr_paint(f, art.at("litv"), true);
      tfr_paint(f, art.at("lm" + std::to_string(variant)), true);
    }
    return f;
  }

  static std::string first_difference(const TfrFrame& a, const TfrFrame& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i])
        return "x " + std::to_string(i % kTfrW) + " y " + std::to_string(i / kTfrW) + ": " + std::to_string(a[i]) +
               " against " + std::to_string(b[i]);
    return a.size() == b.size() ? "none" : "sizes differ";
  }

  std::map<std::string, shapefile::Image> art;
  std::vector<TfrFrame> presented;
};

TEST_F(TrackFrameTest, TheFirstFrameAndTheHoversFrameAgainstTheReferencePainter) {
  struct Row {
    int32_t track, variant, item;
  };
  // A circuit track on its standard art moving to the toggle, an open-road track on its other
  // art moving to a segment view (lit; the view shown changes only when it is chosen).
  for (const Row& r : {Row{3, 1, 9}, Row{1, 2, 5}}) {
    SCOPED_TRACE("track " + std::to_string(r.track));
    TearDown();
    presented.clear();
    SetUp();
    set_setting(kRsTrack, r.track);
    guest_w32(kTrackArtVariants + 4 * static_cast<uint32_t>(r.track), static_cast<uint32_t>(r.variant));
    write_art(static_cast<uint32_t>(r.track));
    mouse[3] = tracktest::kTsInside[r.item];
    click(40, 2);
    EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
    ASSERT_GE(presented.size(), 2u);
    const TfrFrame blank(static_cast<size_t>(kTfrW * kTfrH), kTfrBlank);
    const TfrFrame first = reference(blank, r.track, r.variant, 0, 1);
    EXPECT_TRUE(presented[0] == first) << "the first frame: " << first_difference(presented[0], first);
    const TfrFrame second = reference(first, r.track, r.variant, r.item, 1);
    EXPECT_TRUE(presented[1] == second) << "the hover's frame: " << first_difference(presented[1], second);
  }
}

}  // namespace
