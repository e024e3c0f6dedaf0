// The credits pages' frames over the real display: each page drawn at its stored position on the
// menu screen bitmap, over what the pages before it left there, and the whole bitmap copied to the
// back buffer and flipped; every frame the presenter shows against a reference painting of the
// stand-in pages. Pages turn by the page time and by Enter; Esc on the last page ends them.
#include "game/lib/crt/crt_io.h"
#include "game/screens/options/options.h"
#include "game/screens/options/options_neighbours.h"
#include "tests/game/screens/control/screen_frames_fixture.h"

namespace {

class CreditsFramesTest : public ScreenFramesTest {
 protected:
  void SetUp() override {
    ScreenFramesTest::SetUp();
    dispatch_table_set(kScrCredits, scr_credits);
    guest_string_write(kCreditsShapeFile, "cred.fsh");
    guest_string_write(kCreditsPaletteShape, "!pal");
    guest_string_write(kCreditsPagePattern, "pg%02d");
    guest_w16(kMenuPointerVisible, 0);
    guest_w16(kMenuMouseButtons, 0);
    guest_w16(kLinkHostBarrier, 0);
    // Pages of their own sizes and places, each leaving parts of the ones before it in view.
    const int16_t x[5] = {0, 40, 300, 120, 500}, y[5] = {0, 60, 20, 250, 400};
    const int16_t w[5] = {640, 300, 340, 400, 140}, h[5] = {480, 200, 300, 230, 80};
    std::vector<shapefile::Image> images;
    for (uint32_t k = 0; k < 5; ++k)
      pages.push_back(screenkit::pattern_image("pg0" + std::to_string(k + 1), w[k], h[k], x[k], y[k], 20 + k));
    images = pages;
    images.push_back(palette_shape("!pal"));
    lay_art(images, true);
    // Each music pump is one tick of the page time; keys by page, read after a few passes.
    contract_fake(kFeMusicPumpContract, [](GuestCpuState&) {
      guest_w32(kMusicNumberCounter, guest_r32(kMusicNumberCounter) + 1);
    });
    contract_fake(kMenuReadKeyContract, [this](GuestCpuState& c) {
      const uint32_t page = static_cast<uint32_t>(fade_palettes.size());
      const auto k = page_keys.find(page);
      c.eax = k != page_keys.end() && guest_r32(kMusicNumberCounter) == 5 ? k->second : 0;
    });
  }

  std::vector<shapefile::Image> pages;
  std::map<uint32_t, uint32_t> page_keys;  // the key pressed on page n
};

TEST_F(CreditsFramesTest, EachPageIsPaintedOverTheLastAndPresentedWhole) {
  page_keys[3] = kMenuKeyEnter;
  page_keys[5] = kMenuKeyEsc;
  run_on_display([](GuestCpuState& c) { call_args(c, kScrCredits, kKitEntryAddress, {}); });
  EXPECT_EQ(loaded, std::vector<std::string>{"cred.fsh"});
  ASSERT_EQ(fade_palettes.size(), 5u) << "each page faded in";
  EXPECT_EQ(fade_palettes[0], test_palette()) << "the pages' palette as the shape file gives it";
  std::vector<Picture> want;
  Picture screen = before;
  for (const shapefile::Image& page : pages) {
    screenkit::paint_placed(screen, page);
    want.push_back(screen);
  }
  expect_frames(want, "credits");
}

}  // namespace
