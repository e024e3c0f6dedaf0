// The menu screen's frames as pixels: the menu's art and the track map laid as shape files, found
// and drawn by the graphics library's real shape routines into a fenced 640x480 8-bit race bitmap,
// and the frame the menu presents (its bitmap drawn into the back buffer) compared pixel for pixel
// with a picture painted here from the drawing rules: the background, the map, the panel, the car
// markers keyed and centred on their outline points (the viewed car's mark on top, the eighth car's
// last), the item's highlight. On a mismatch both pictures are written as BMP files.
#include <map>
#include <string>
#include <vector>

#include "tests/game/screens/pause_menu/pause_menu_fixture.h"
#include "tests/kit/screen_kit.h"

namespace pause_menu_test {
namespace {

using screenkit::Picture;

constexpr int32_t kPixW = 640, kPixH = 480;
constexpr uint32_t kPixTrack = 3;                  // origin index 9 with segment 0
constexpr uint32_t kPixRaceTables = 0x3500000;     // the race bitmap's row and column tables
constexpr uint32_t kPixBack = 0x3600000;           // the back buffer's bitmap
constexpr uint32_t kPixBackTables = 0x3700000;

std::string pix_name(const char* tag, uint32_t n) { return std::string(tag) + static_cast<char>('0' + n); }

class PauseMenuPixelTest : public PauseMenuTest {
 protected:
  void SetUp() override {
    PauseMenuTest::SetUp();
    presented.clear();
    begun.clear();
    art = screenkit::MenuArt();
    map = screenkit::MenuArt();
    screenkit::install_shape_drawing();
    // Drawing targets: the race bitmap (the menu's own at 640x480) and the back buffer; the frame
    // handed off at each present is the back buffer's picture.
    screenkit::make_bitmap(kRaceBitmap, kPixW, kPixH, kPixRaceTables, 1);
    screenkit::make_bitmap(kPixBack, kPixW, kPixH, kPixBackTables, 2);
    screenkit::stand_in_targets(
        kPixBack, [this](uint32_t) { begun.push_back(screenkit::picture_of(kRaceBitmap)); },
        [this](const Picture& frame) { presented.push_back(frame); });

    // The stand-in world of the outline: car c on outline point c, map position (c + 1, c + 1).
    guest_w16(kEsRaceSettings + kRsTrack, kPixTrack);
    guest_w16(kPauseOutlineCountB, 8);
    for (uint32_t c = 0; c < 8; ++c) {
      guest_w16(0x4C1250 + 4 * c, static_cast<uint16_t>(6 * (c + 1)));
      guest_w16(0x4C1250 + 4 * c + 2, static_cast<uint16_t>(-6 * static_cast<int32_t>(c + 1)));
      guest_w32(car(c) + car::kNode, 4 * c);
    }
    lay_art();
  }

  // The menu art and the track map as shape files where the loader hands them out.
  void lay_art() {
    using screenkit::keyed_image;
    using screenkit::pattern_image;
    art.add(kPausePaletteShape, pattern_image("Ppal", 1, 1, 0, 0, 1));
    art.add(kPauseBackgroundShape, pattern_image("Pbkg", 600, 440, 20, 20, 2));
    art.add(kPauseSoloPanelShape, pattern_image("Psol", 180, 300, 430, 60, 3));
    art.add(kPauseLinkedPanelShape, pattern_image("Plnk", 180, 300, 430, 60, 4));
    art.add(kPauseChatShape, pattern_image("Pcht", 40, 20, 300, 400, 5));
    art.add(kPauseViewedCarShape, keyed_image("Pvwd", 9, 7, 6));
    art.add(kPauseEighthCarShape, keyed_image("Pe8t", 7, 9, 7));
    for (uint32_t k = 0; k < kPauseItemCount; ++k) {
      const auto y = static_cast<int16_t>(70 + 50 * k);
      art.add(kPauseHighlightShapes[k], pattern_image(pix_name("Ph", k), 160, 30, 440, y, 10 + k));
      art.add(kPausePlainShapes[k], pattern_image(pix_name("Pp", k), 160, 30, 440, y, 20 + k));
    }
    for (uint32_t c = 0; c < 8; ++c) art.add(kMarkerNames + 8 * c, keyed_image(pix_name("Pm", c), 5, 5, 30 + c));
    map.add(kPauseMapShape, pattern_image("Pmap", 300, 200, 60, 150, 40));
    art.lay(kMenuArt);
    map.lay(kMapArt);
  }

  // ---- the reference painter ----
  void placed(uint32_t name) {
    screenkit::paint_placed(want, name == kPauseMapShape ? map.at(name) : art.at(name));
  }
  // A marker keyed and centred on car c's map position.
  void marker(uint32_t name, int32_t c) {
    screenkit::paint_keyed_centred(want, art.at(name), origin_x(3 * kPixTrack) + c + 1, origin_y(3 * kPixTrack) + c + 1);
  }
  // The full redraw of the menu over the race's frame, as the drawing rules give it.
  void reference(int32_t type, int32_t viewed, int32_t eighth, uint32_t item) {
    want = screenkit::picture_of(kRaceBitmap);
    placed(kPauseBackgroundShape);
    placed(kPauseMapShape);
    placed(kPauseSoloPanelShape);
    const auto name = [](int32_t c) { return kMarkerNames + 8 * static_cast<uint32_t>(c); };
    if (type == 2 || type == 3) {
      for (int32_t c = 0; c < 8; ++c) marker(name(c), c);
      marker(kPauseViewedCarShape, viewed);
      marker(kPauseEighthCarShape, eighth);
    } else if (type == 1) {
      marker(name(1 - viewed), 1 - viewed);
      marker(name(viewed), viewed);
      marker(kPauseViewedCarShape, viewed);
    } else {
      marker(name(viewed), viewed);
      marker(kPauseViewedCarShape, viewed);
    }
    placed(kPauseHighlightShapes[item]);
  }

  void expect_frame(const Picture& got, const std::string& what) {
    screenkit::expect_picture(got, want, "pause_menu " + what);
  }

  screenkit::MenuArt art, map;
  std::vector<Picture> presented, begun;
  Picture want;
};

TEST_F(PauseMenuPixelTest, TheFirstFrameIsTheReferencePictureForEveryRaceType) {
  struct Row {
    int32_t type, viewed, eighth;
  };
  const Row rows[] = {{0, 3, 0}, {1, 0, 0}, {1, 1, 0}, {2, 2, 5}, {3, 7, 0}, {4, 1, 0}, {-1, 2, 0}};
  for (const Row& row : rows) {
    const std::string what = "race type " + std::to_string(row.type) + " viewed " + std::to_string(row.viewed);
    SCOPED_TRACE(what);
    guest_w32(kRaceType, static_cast<uint32_t>(row.type));
    guest_w32(kLocalPlayerIndex, static_cast<uint32_t>(row.viewed));
    guest_w32(rstate(kRsPositionOrder) + 4 * 7, static_cast<uint32_t>(row.eighth));
    reference(row.type, row.viewed, row.eighth, 0);
    enter_at(3);
    run();
    ASSERT_FALSE(presented.empty());
    expect_frame(presented.front(), what);
    EXPECT_TRUE(screenkit::fence_intact(kRaceBitmap)) << "nothing drawn outside the menu's bitmap";
    EXPECT_TRUE(screenkit::fence_intact(kPixBack));
    restart();
  }
}

TEST_F(PauseMenuPixelTest, AHighlightMovedByTheArrowIsRepaintedPlainAndTheNextLit) {
  // Down at tick 5: item 0 goes back to its plain picture and item 1 is lit, over the frame in
  // the menu's bitmap; the next full redraw presents the menu with item 1 lit.
  guest_w32(kRaceType, 0);
  guest_w32(kLocalPlayerIndex, 0);
  keys[5] = kMenuKeyDown;
  keys[6] = 0;
  enter_at(60);
  reference(0, 0, 0, 0);
  const Picture first = want;
  placed(kPausePlainShapes[0]);
  placed(kPauseHighlightShapes[1]);
  const Picture moved = want;
  reference(0, 0, 0, 1);
  const Picture second = want;
  run();
  ASSERT_GE(presented.size(), 2u);
  want = first;
  expect_frame(presented.front(), "first frame");
  // The highlight update's drawing, seen in the bitmap when the next drawing begins.
  size_t at = 0;
  while (at < begun.size() && begun[at] != moved) ++at;
  if (at == begun.size()) {
    want = moved;
    expect_frame(begun.back(), "the highlight update");
  }
  want = second;
  expect_frame(presented.back(), "the frame after the move");
  EXPECT_TRUE(screenkit::fence_intact(kRaceBitmap));
}

}  // namespace
}  // namespace pause_menu_test
