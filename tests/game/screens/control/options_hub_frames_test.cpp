// The options hub's frames over the real display: the full redraw (background, the chosen item
// lit with its value lit, the other in-place settings' values plain, the link overlay in linked
// play), the move to another item drawn on the menu screen bitmap before the next full redraw, and
// a value toggled in place; every frame the presenter shows against a reference painting of the
// stand-in art.
#include "game/link/session/link_session.h"
#include "game/screens/options/options.h"
#include "game/screens/options/options_neighbours.h"
#include "tests/game/screens/control/screen_frames_fixture.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/link_contracts.h"

namespace {

constexpr uint32_t kHubCube = 0x6A00000;  // what the colour-cube loader hands out (no block)
constexpr int16_t kHubSpotY[kOptItemCount] = {60, 150, 185, 220, 250, 290, 320, 365, 430, 430};

class HubFramesTest : public ScreenFramesTest {
 protected:
  void SetUp() override {
    ScreenFramesTest::SetUp();
    menu_services();
    dispatch_table_set(kScrOptions, scr_options);
    contract_fake(kFeLoadFileContract, [](GuestCpuState& c) { c.eax = kHubCube; });
    contract_fake(kFeMusicFadeToContract);
    contract_fake(kLinkSyncRaceSettingsContract);
    guest_string_write(kOptShapeFile, "opt.fsh");
    guest_string_write(kOptCubeFile, "opt.cub");
    const std::pair<uint32_t, const char*> shapes[] = {
        {kOptPaletteShape, "!pal"}, {kOptBackground, "obak"}, {kOptLinkOverlay, "olnk"}};
    for (const auto& [a, n] : shapes) guest_string_write(a, n);
    for (uint32_t i = 0; i < kOptItemCount; ++i) {
      guest_w16(kOptSpotX + 2 * i, static_cast<uint16_t>(i == 8 ? 160 : i == 9 ? 480 : 320));
      guest_w16(kOptSpotY + 2 * i, static_cast<uint16_t>(kHubSpotY[i]));
      guest_string_write(kOptItemLit + 8 * i, ("oli" + std::to_string(i)).c_str());
      guest_string_write(kOptItemPlain + 8 * i, ("opl" + std::to_string(i)).c_str());
    }
    // The art: a background that leaves the items' column in view, each item's lit and plain
    // look, two or three value pictures of each in-place setting, lit and plain, and the overlay.
    art["obak"] = screenkit::pattern_image("obak", 440, 400, 180, 40, 3);
    art["olnk"] = screenkit::pattern_image("olnk", 200, 60, 300, 200, 4);
    for (uint32_t i = 0; i < kOptItemCount; ++i) {
      const auto y = static_cast<int16_t>(kHubSpotY[i] - 10);
      art["oli" + std::to_string(i)] = screenkit::pattern_image("oli" + std::to_string(i), 150, 24, 10, y, 10 + i);
      art["opl" + std::to_string(i)] = screenkit::pattern_image("opl" + std::to_string(i), 150, 24, 10, y, 30 + i);
    }
    const uint32_t lit[3] = {kOptValueLit0, kOptValueLit1, kOptValueLit2};
    const uint32_t plain[3] = {kOptValuePlain0, kOptValuePlain1, kOptValuePlain2};
    for (uint32_t i = 0; i < 3; ++i)
      for (uint32_t v = 0; v < 3; ++v) {
        const auto y = static_cast<int16_t>(kHubSpotY[i] - 8);
        for (const bool is_lit : {true, false}) {
          const std::string n = std::string(is_lit ? "vl" : "vp") + std::to_string(i) + std::to_string(v);
          art[n] = screenkit::pattern_image(n, 90, 20, 400, y, 50 + 7 * i + 3 * v + (is_lit ? 1 : 0));
          guest_w32((is_lit ? lit : plain)[i] + 4 * v, name(n));
        }
      }
    std::vector<shapefile::Image> images;
    for (const auto& [n, im] : art) images.push_back(im);
    images.push_back(palette_shape("!pal"));
    lay_art(images, true);
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 60);  // over the first item
    guest_w16(kEventRunning, 0);
  }

  static std::string value(uint32_t item, bool lit, int32_t v) {
    return std::string(lit ? "vl" : "vp") + std::to_string(item) + std::to_string(v);
  }
  // The full redraw with item `chosen` lit and the settings' values `v`.
  void full_redraw(Picture& p, uint32_t chosen, const int32_t v[3], bool linked) const {
    screenkit::paint_placed(p, art.at("obak"));
    for (uint32_t i = 0; i < 3; ++i) {
      if (i == chosen) screenkit::paint_placed(p, art.at("oli" + std::to_string(i)));
      screenkit::paint_placed(p, art.at(value(i, i == chosen, v[i])));
    }
    if (chosen >= 3) screenkit::paint_placed(p, art.at("oli" + std::to_string(chosen)));
    if (linked) screenkit::paint_placed(p, art.at("olnk"));
  }
  // The move from item `from` to item `to`, drawn on the bitmap between the full redraws.
  void item_change(Picture& p, uint32_t from, uint32_t to, const int32_t v[3]) const {
    screenkit::paint_placed(p, art.at("opl" + std::to_string(from)));
    if (from < 3) screenkit::paint_placed(p, art.at(value(from, false, v[from])));
    screenkit::paint_placed(p, art.at("oli" + std::to_string(to)));
    if (to < 3) screenkit::paint_placed(p, art.at(value(to, true, v[to])));
  }
  void run_hub() {
    run_on_display([](GuestCpuState& c) { call_args(c, kScrOptions, kKitEntryAddress, {}); });
  }

  std::map<std::string, shapefile::Image> art;
};

TEST_F(HubFramesTest, TheFullRedrawTheMoveAndAToggledValue) {
  guest_w16(rs(kRsSetting142), 1);
  guest_w16(rs(kRsSetting144), 0);
  guest_w16(rs(kRsSetting134), 2);
  keys = {{5, kMenuKeyDown}, {6, 0}, {10, kMenuKeyEnter}, {11, 0}, {15, kMenuKeyEsc}};
  run_hub();
  EXPECT_EQ(loaded, std::vector<std::string>{"opt.fsh"});
  EXPECT_EQ(fade_palettes.size(), 1u);
  EXPECT_EQ(fade_palettes[0], test_palette());
  std::vector<Picture> want;
  Picture p = before;
  int32_t v[3] = {1, 0, 2};
  full_redraw(p, 0, v, false);
  want.push_back(p);
  // Down: the move drawn at once, the next pass's full redraw presented.
  item_change(p, 0, 1, v);
  full_redraw(p, 1, v, false);
  want.push_back(p);
  // Enter on the first car option: its lit value drawn at once, then the move's drawing again
  // (from the item chosen before) and the full redraw.
  v[1] = 1;
  screenkit::paint_placed(p, art.at(value(1, true, 1)));
  item_change(p, 0, 1, v);
  full_redraw(p, 1, v, false);
  want.push_back(p);
  expect_frames(want, "options hub");
  EXPECT_EQ(guest_rs16(rs(kRsSetting144)), 0) << "Esc put the toggled setting back";
}

TEST_F(HubFramesTest, LinkedPlayAddsTheOverlayAndUpPassesOverTheLoadAndSaveItem) {
  guest_w16(kLinkModeWord, 1);
  for (uint32_t w : {kRsSetting142, kRsSetting144, kRsSetting134}) guest_w16(rs(w), 0);
  // Up from the first item to done, to the credits, then over load and save to the keys.
  keys = {{5, kMenuKeyUp}, {6, 0}, {10, kMenuKeyUp}, {11, 0}, {15, kMenuKeyUp}, {16, 0}, {20, kMenuKeyEsc}};
  run_hub();
  std::vector<Picture> want;
  Picture p = before;
  const int32_t v[3] = {0, 0, 0};
  full_redraw(p, 0, v, true);
  want.push_back(p);
  const uint32_t path[4] = {0, 8, 7, 5};
  for (uint32_t k = 1; k < 4; ++k) {
    item_change(p, path[k - 1], path[k], v);
    full_redraw(p, path[k], v, true);
    want.push_back(p);
  }
  expect_frames(want, "options hub, linked");
}

}  // namespace
