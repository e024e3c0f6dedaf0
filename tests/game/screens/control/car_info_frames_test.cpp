// The car information pages' frames over the real display: the page with two panels (the
// background, each panel's current picture, the lit leave button), the move to the upper panel
// (the button plain, the panel's frame lit and keyed, then the redraw), and the upper panel leafed
// on by the right arrow key (the arrow lit on the bitmap, the next picture in the redraw); the
// technical data page of the second routine in the second language with its second pictures.
// Every frame the presenter shows against a reference painting of the stand-in art.
#include "game/lib/crt/crt_text.h"
#include "game/screens/car_showcase/car_showcase.h"
#include "game/screens/car_showcase/car_showcase_neighbours.h"
#include "tests/game/screens/control/screen_frames_fixture.h"

namespace {

constexpr int16_t kCifSpotX[6] = {480, 400, 60, 230, 390, 320}, kCifSpotY[6] = {130, 380, 455, 455, 455, 50};
constexpr uint32_t kCifCar = 3;

class CarInfoFramesTest : public ScreenFramesTest {
 protected:
  void SetUp() override {
    ScreenFramesTest::SetUp();
    menu_services();
    install_routines(crt_text_routines, crt_text_routine_count);  // the page names compared
    dispatch_table_set(kScrCarInfo1, scr_car_info_1);
    dispatch_table_set(kScrCarInfo2, scr_car_info_2);
    for (const RoutineContract* k : {&kFeSpeechPlayContract, &kFeSpeechStartContract, &kFeSpeechStopContract,
                                     &kFeSpeechFreeContract})
      contract_fake(*k);
    guest_string_write(path_entry(kCarShowFolderEntry), "show/");
    const std::pair<uint32_t, const char*> texts[] = {
        {kCarPageFilePattern, "%s%s%s.fsh"}, {kCarSpeechPattern, "%s%s"}, {kCarShapePalette, "pal_"},
        {kCarShapeBackground, "back"},       {kCarPageMain, "mai"},       {kCarPagePanels, "pnl"},
        {kCarPageSpecs, "spc"},              {kCarPageDetails, "dtl"},    {kCarUpperPicturePattern, "upp%d"},
        {kCarLowerPicturePattern, "low%d"},  {kCarLeaveLit, "lvL_"},      {kCarLeavePlain, "lvP_"},
        {kCarPrevLit, "pvL_"},               {kCarPrevPlain, "pvP_"},     {kCarNextLit, "nxL_"},
        {kCarNextPlain, "nxP_"},             {kCarUpperFrameLit, "ufL_"}, {kCarUpperFramePlain, "ufP_"},
        {kCarUpperArrowLeft, "uaL_"},        {kCarUpperArrowRight, "uaR_"}, {kCarLowerFrameLit, "lfL_"},
        {kCarLowerFramePlain, "lfP_"},       {kCarLowerArrowLeft, "laL_"}, {kCarLowerArrowRight, "laR_"},
        {kCarPanelFrameLit, "pfL_"},         {kCarPanelFramePlain, "pfP_"}, {kCarPanelArrowLeft, "paL_"},
        {kCarPanelArrowRight, "paR_"}};
    for (const auto& [a, s] : texts) guest_string_write(a, s);
    for (uint32_t car = 0; car < 8; ++car) {
      guest_w32(kCarInfo1Stems + 4 * car, name("c" + std::to_string(car)));
      guest_w32(kCarInfo2Stems + 4 * car, name("d" + std::to_string(car)));
    }
    for (uint32_t s = 0; s < 6; ++s) {
      guest_w16(kCarInfo1SpotX + 2 * s, static_cast<uint16_t>(kCifSpotX[s]));
      guest_w16(kCarInfo1SpotY + 2 * s, static_cast<uint16_t>(kCifSpotY[s]));
      guest_w16(kCarInfo1Up + 2 * s, static_cast<uint16_t>(s == 2 ? 0 : s));  // Up from leave: the upper panel
      guest_w16(kCarInfo1Down + 2 * s, static_cast<uint16_t>(s));
    }
    // The second routine's one panel: its spot on the panel (0), leave (1) and the others.
    const int16_t x2[5] = {300, 50, 230, 390, 320}, y2[5] = {150, 455, 455, 455, 50};
    for (uint32_t s = 0; s < 5; ++s) {
      guest_w16(kCarInfo2SpotX + 2 * s, static_cast<uint16_t>(x2[s]));
      guest_w16(kCarInfo2SpotY + 2 * s, static_cast<uint16_t>(y2[s]));
      guest_w16(kCarInfo2Up + 2 * s, static_cast<uint16_t>(s == 1 ? 0 : s));
      guest_w16(kCarInfo2Down + 2 * s, static_cast<uint16_t>(s));
    }
    for (uint32_t k = 0; k < 3; ++k) {
      guest_w32(kCarInfo2SpecsPictures + 4 * k, name("sp" + std::to_string(k) + "_"));
      guest_w32(kCarInfo2SpecsSecond + 4 * k, name("ss" + std::to_string(k) + "_"));
      guest_w32(kCarInfo2DetailsPictures + 4 * k, name("dp" + std::to_string(k) + "_"));
    }
    // The art: the background leaves the panels' edges in view; the pictures, buttons, frames
    // (keyed) and arrows (keyed) where the pages' spots are.
    using screenkit::pattern_image;
    add(pattern_image("back", 640, 100, 0, 0, 1));
    for (uint32_t k = 0; k < 5; ++k) {
      add(pattern_image("upp" + std::to_string(k), 200, 100, 385, 121, 10 + k));
      add(pattern_image("low" + std::to_string(k), 380, 160, 210, 250, 20 + k));
    }
    const std::pair<const char*, int16_t> buttons[] = {{"lv", 0}, {"pv", 200}, {"nx", 360}};
    for (const auto& [b, x] : buttons) {
      add(pattern_image(std::string(b) + "L_", 60, 40, x, 435, static_cast<uint32_t>(30 + x)));
      add(pattern_image(std::string(b) + "P_", 60, 40, x, 435, static_cast<uint32_t>(31 + x)));
    }
    add(frame_image("ufL_", 230, 125, 370, 108, 40));
    add(frame_image("ufP_", 230, 125, 370, 108, 41));
    add(keyed(screenkit::keyed_image("uaL_", 26, 28, 42), 372, 158));
    add(keyed(screenkit::keyed_image("uaR_", 26, 28, 43), 570, 158));
    add(frame_image("lfL_", 420, 190, 190, 236, 44));
    add(frame_image("lfP_", 420, 190, 190, 236, 45));
    add(keyed(screenkit::keyed_image("laL_", 26, 22, 46), 195, 320));
    add(keyed(screenkit::keyed_image("laR_", 26, 22, 47), 580, 320));
    add(frame_image("pfL_", 570, 236, 30, 100, 48));
    add(frame_image("pfP_", 570, 236, 30, 100, 49));
    add(keyed(screenkit::keyed_image("paL_", 28, 36, 50), 35, 200));
    add(keyed(screenkit::keyed_image("paR_", 28, 36, 51), 565, 200));
    for (uint32_t k = 0; k < 3; ++k) {
      add(pattern_image("sp" + std::to_string(k) + "_", 300, 200, 60, 110, 60 + k));
      add(pattern_image("ss" + std::to_string(k) + "_", 150, 100, 400, 120, 70 + k));
      add(pattern_image("dp" + std::to_string(k) + "_", 500, 280, 60, 110, 80 + k));
    }
    std::vector<shapefile::Image> images;
    for (const auto& [n, im] : art) images.push_back(im);
    images.push_back(palette_shape("pal_"));
    lay_art(images, true);
    guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(kCifCar));
    guest_w16(rs(kRsRaceType), 1);
  }

  // A panel's frame: a border 4 pixels wide, transparent inside.
  static shapefile::Image frame_image(const std::string& n, int16_t w, int16_t h, int16_t x, int16_t y, uint32_t seed) {
    shapefile::Image im = screenkit::pattern_image(n, w, h, x, y, seed);
    for (int32_t j = 4; j < h - 4; ++j)
      for (int32_t i = 4; i < w - 4; ++i) im.pixels[static_cast<size_t>(j * w + i)] = 255;
    return im;
  }
  void add(const shapefile::Image& im) { art[std::string(im.name.begin(), im.name.end())] = im; }
  static shapefile::Image keyed(shapefile::Image im, int16_t x, int16_t y) {
    im.x_pos = x;
    im.y_pos = y;
    return im;
  }
  void placed(Picture& p, const std::string& n) const { screenkit::paint_placed(p, art.at(n)); }
  void keyed_placed(Picture& p, const std::string& n) const {
    const shapefile::Image& im = art.at(n);
    screenkit::paint(p, im, im.x_pos, im.y_pos, {0, framestest::kW, 0, framestest::kH}, true);
  }
  uint32_t run_page(uint32_t routine, uint32_t page) {
    uint32_t result = 0;
    run_on_display([&](GuestCpuState& c) {
      c.eax = page;
      call(c, routine, kKitEntryAddress);
      result = c.eax;
    });
    return result;
  }

  std::map<std::string, shapefile::Image> art;
};

TEST_F(CarInfoFramesTest, ThePanelsPageItsMoveToAPanelAndAPictureLeafedOn) {
  keys = {{5, kMenuKeyUp}, {6, 0}, {10, kMenuKeyRight}, {11, 0}, {15, kMenuKeyEsc}};
  EXPECT_EQ(run_page(kScrCarInfo1, kCarPagePanels), 1u);
  EXPECT_EQ(loaded, std::vector<std::string>{"show/c3pnl.fsh"});
  ASSERT_EQ(fade_palettes.size(), 1u);
  EXPECT_EQ(fade_palettes[0], test_palette());
  std::vector<Picture> want;
  Picture p = before;
  auto full = [&](uint32_t upper, uint32_t lower) {
    placed(p, "back");
    placed(p, "upp" + std::to_string(upper));
    placed(p, "low" + std::to_string(lower));
  };
  full(0, 0);
  placed(p, "lvL_");  // the pointer starts on the leave button
  want.push_back(p);
  // Up: the leave button plain, the upper panel's frame lit; the redraw.
  placed(p, "lvP_");
  keyed_placed(p, "ufL_");
  full(0, 0);
  keyed_placed(p, "ufL_");
  want.push_back(p);
  // Right: the right arrow lit on the bitmap at once, the next picture in the redraw.
  keyed_placed(p, "uaR_");
  full(1, 0);
  keyed_placed(p, "ufL_");
  want.push_back(p);
  expect_frames(want, "car information, panels");
}

TEST_F(CarInfoFramesTest, TheTechnicalDataPageInTheSecondLanguageShowsItsSecondPictures) {
  guest_w16(kLanguageFlag, 1);
  // Up from leave to the panel, Right twice: pictures 1 and back to 0 (two in the second language).
  keys = {{5, kMenuKeyUp}, {6, 0}, {10, kMenuKeyRight}, {11, 0}, {15, kMenuKeyRight}, {16, 0}, {20, kMenuKeyEsc}};
  EXPECT_EQ(run_page(kScrCarInfo2, kCarPageSpecs), 1u);
  EXPECT_EQ(loaded, std::vector<std::string>{"show/d3spc.fsh"});
  std::vector<Picture> want;
  Picture p = before;
  auto full = [&](uint32_t picture) {
    placed(p, "back");
    placed(p, "sp" + std::to_string(picture) + "_");
    placed(p, "ss" + std::to_string(picture) + "_");
  };
  full(0);
  placed(p, "lvL_");
  want.push_back(p);
  placed(p, "lvP_");
  keyed_placed(p, "pfL_");
  full(0);
  keyed_placed(p, "pfL_");
  want.push_back(p);
  for (uint32_t picture : {1u, 0u}) {
    keyed_placed(p, "paR_");
    full(picture);
    keyed_placed(p, "pfL_");
    want.push_back(p);
  }
  expect_frames(want, "car information, technical data");
}

}  // namespace
