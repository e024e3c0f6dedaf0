// The track facts page's frames over the real display: both pages cleared and shown black as the
// picture's palette is set, then the page (the background, the ten rows of the race length's
// records table in the front end's shadowed gold text over the font routines, the hovered button
// lit), and a move to another button (the old one plain and keyed, the new one lit); every frame the
// presenter shows against a reference painting of the stand-in art and text.
#include <cstdio>

#include "game/flow/flow_config.h"
#include "game/frontend/fe_format.h"
#include "game/frontend/fe_text.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/screens/track_select/track_select.h"
#include "game/screens/track_select/track_select_neighbours.h"
#include "tests/game/screens/control/screen_frames_fixture.h"

namespace {

constexpr uint32_t kTffCube = 0x6A00000;   // the colour-cube file the loader hands out (no block)
constexpr uint32_t kTffFont = 0x6B00000;
constexpr uint32_t kTffBlend = 0x6B10000;
constexpr uint32_t kTffTrack = 4;           // a circuit: its records table is the race length's
constexpr int16_t kTffPointerX[5] = {65, 225, 395, 560, 320}, kTffPointerY[5] = {455, 455, 455, 455, 200};

struct TffRecord {
  std::string name;
  int32_t car, time, race_type;
};

// The time as the image's patterns give it: seconds and tenths below a minute, else minutes too;
// none shown as the blank text.
std::string tff_time_text(int32_t t) {
  char b[64];
  if (t <= 0 || t == 99999 || t == 999999) return "-";
  if (t < 3600) {
    std::snprintf(b, sizeof b, "%d.%d", t / 60, (t % 60) / 6);
  } else {
    std::snprintf(b, sizeof b, "%d:%02d.%d", t / 3600, (t % 3600) / 60, (t % 60) / 6);
  }
  return b;
}

class TrackFactsFramesTest : public ScreenFramesTest {
 protected:
  void SetUp() override {
    ScreenFramesTest::SetUp();
    menu_services();
    dispatch_table_set(kScrTrackFacts, scr_track_facts);
    for (size_t i = 0; i < fe_screen_routine_count; ++i) {
      const uint32_t a = fe_screen_routines[i].address;
      if (a == kTextInitColours || a == kTextSelectColour || a == kTextDrawShadowed || a == kTextDrawFitted ||
          a == kFeClearScreens)
        dispatch_table_set(a, fe_screen_routines[i].routine);
    }
    for (size_t i = 0; i < fe_palette_routine_count; ++i)
      if (fe_palette_routines[i].address == kFeFormatTime) dispatch_table_set(kFeFormatTime, fe_palette_routines[i].routine);
    install_routines(r3d_raster_routines, r3d_raster_routine_count);  // the clear's fill
    install_routines(crt_text_routines, crt_text_routine_count);      // the fitted text's copy
    const uint32_t solid[] = {kRasterSolidRow8, kRasterSolidRow16, kRasterSolidRow24, kRasterSolidRow32};
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kSolidDrawMode + 4 + 4 * i, solid[i]);
    contract_fake(kFeLoadFileContract, [](GuestCpuState& c) { c.eax = kTffCube; });
    contract_fake(kPalBuildInverseCubeContract);
    const std::pair<uint32_t, const char*> texts[] = {
        {kTfPictureName, "%s.fsh"}, {kTrackCubeName, "%s.cub"}, {kTrackPaletteShape, "!pal"},
        {kTrackBackgroundShape, "back"}, {kFeFormatBlank, "-"}, {kFeFormatMinutes, "%d:%02d.%d"},
        {kFeFormatSeconds, "%d.%d"}, {kTfLabelsFirst[0], "R0b"}, {kTfLabelsFirst[1], "R1b"},
        {kTfLabelsSecond[0], "R0a"}, {kTfLabelsSecond[1], "R1a"}};
    for (const auto& [a, s] : texts) guest_string_write(a, s);
    for (uint32_t t = 0; t < 9; ++t) guest_w32(kTfNameParts + 4 * t, name("trk" + std::to_string(t)));
    for (uint32_t k = 0; k < 8; ++k) guest_w32(kTfCarNames + 4 * k, name("car" + std::to_string(k)));
    const int16_t left[5] = {3, 0, 1, 2, 2}, right[5] = {1, 2, 3, 0, 1};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w16(kTfLeftMoves + 2 * i, static_cast<uint16_t>(left[i]));
      guest_w16(kTfRightMoves + 2 * i, static_cast<uint16_t>(right[i]));
      guest_w16(kTfPointerX + 2 * i, static_cast<uint16_t>(kTffPointerX[i]));
      guest_w16(kTfPointerY + 2 * i, static_cast<uint16_t>(kTffPointerY[i]));
    }
    // The art: a background, each button's lit look and its plain look with transparent corners.
    art["back"] = screenkit::pattern_image("back", 600, 300, 20, 100, 5);
    for (uint32_t i = 0; i < 4; ++i) {
      const auto x = static_cast<int16_t>(kTfSpots[i].left), y = static_cast<int16_t>(kTfSpots[i].top);
      const auto w = static_cast<int16_t>(kTfSpots[i].right - kTfSpots[i].left);
      art["flt" + std::to_string(i)] = screenkit::pattern_image("flt" + std::to_string(i), w, 40, x, y, 60 + i);
      shapefile::Image plain = screenkit::keyed_image("fpl" + std::to_string(i), w, 40, 70 + i);
      plain.x_pos = x;
      plain.y_pos = y;
      art["fpl" + std::to_string(i)] = plain;
      guest_string_write(kTfLitShapes[i], ("flt" + std::to_string(i)).c_str());
      guest_string_write(kTfPlainShapes[i], ("fpl" + std::to_string(i)).c_str());
    }
    // The track and its race length's table: three records (one of a car with no name, one of a
    // race type with no label), the rest empty.
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(kTffTrack));
    guest_w16(rs(kRsSegmentChoice), 1);
    guest_w16(kLanguageFlag, 0);
    records = {{"KESTI", 5, 5000, 1}, {"ANNA", 9, 3300, 0}, {"OTSO", 2, 7777, 2}};
    for (uint32_t i = 0; i < 10; ++i) {
      const uint32_t e = track_record(kTffTrack) + kTrTopTen + kTrTopTenBytes + kRecordEntryBytes * i;
      const TffRecord r = i < records.size() ? records[i] : TffRecord{"", 0, 0, 0};
      for (uint32_t k = 0; k < kReNameBytes; ++k) guest_w8(e + k, k < r.name.size() ? static_cast<uint8_t>(r.name[k]) : 0);
      guest_w32(e + kReCar, static_cast<uint32_t>(r.car));
      guest_w32(e + kReEntered, 1);
      guest_w32(e + kReTime, static_cast<uint32_t>(r.time));
      guest_w32(e + kReRaceType, static_cast<uint32_t>(r.race_type));
    }
    guest_w32(track_record(kTffTrack) + kTrBest + kReEntered, 0);  // no top speed yet
    // The text's palette: the pages' palette with the front end's three colours at 250..252.
    std::vector<uint8_t> pal = test_palette();
    const uint32_t front[3] = {0xE8D3B7, 0xFFCE06, 0x000000};
    for (uint32_t k = 0; k < 3; ++k)
      for (uint32_t s = 0; s < 3; ++s) pal[3 * (250 + k) + s] = static_cast<uint8_t>(front[k] >> (16 - 8 * s));
    page_palette = pal;
    for (uint32_t i = 0; i < 256; ++i)
      screenkit::set_palette_entry(i, static_cast<uint32_t>(pal[3 * i]) << 16 | pal[3 * i + 1] << 8 | pal[3 * i + 2]);
    art_palette(pal);
  }

  // The palette shape of the art holds `pal`.
  void art_palette(const std::vector<uint8_t>& pal) {
    std::vector<shapefile::Image> images;
    for (const auto& [n, im] : art) images.push_back(im);
    shapefile::Image p = palette_shape("!pal");
    p.pixels.assign(pal.begin(), pal.end());
    images.push_back(p);
    lay_art(images, true);
  }

  // The page as its first full redraw paints it on the menu screen bitmap.
  Picture page(int32_t lit_item) const {
    Picture p = before;
    screenkit::paint_placed(p, art.at("back"));
    for (int32_t i = 0; i < 10; ++i) {
      const int32_t y = kTfRowTop + kTfRowStep * i;
      const TffRecord r = i < static_cast<int32_t>(records.size()) ? records[static_cast<size_t>(i)] : TffRecord{"", 0, 0, 0};
      text.paint_shadowed(p, r.name, kTfNameX, y, text.gold);
      text.paint_shadowed(p, tff_time_text(r.time), kTfValueX, y, text.gold);
      if (r.car >= 0 && r.car < 8) text.paint_shadowed(p, "car" + std::to_string(r.car), kTfCarX, y, text.gold);
      if (r.race_type == 0 || r.race_type == 1)
        text.paint_shadowed(p, "R" + std::to_string(r.race_type) + "b", kTfRaceTypeX, y, text.gold);
    }
    screenkit::paint_placed(p, art.at("flt" + std::to_string(lit_item)));
    return p;
  }
  void run_page() {
    run_on_display([this](GuestCpuState& c) {
      text.set_up(framestest::kMenuRecord, kTffFont, kTffBlend, kTffCube);
      call_args(c, kScrTrackFacts, kKitEntryAddress, {});
    });
  }

  std::map<std::string, shapefile::Image> art;
  std::vector<TffRecord> records;
  std::vector<uint8_t> page_palette;
  screenkit::MenuText text;
};

TEST_F(TrackFactsFramesTest, TheClearedPagesTheRecordsPageAndAMoveToAnotherButton) {
  keys = {{50, kMenuKeyLeft}, {51, 0}, {80, kMenuKeyEsc}};  // after the text colours' pumps
  run_page();
  EXPECT_EQ(loaded, std::vector<std::string>{"trk4.fsh"});
  ASSERT_EQ(fade_palettes.size(), 1u);
  EXPECT_EQ(fade_palettes[0], page_palette) << "the page fades in to its picture's palette";
  const Picture black{framestest::kW, framestest::kH, std::vector<uint8_t>(framestest::kW * framestest::kH, 0)};
  std::vector<Picture> want = {black, black};
  // The pointer starts on the back button, lit; Left moves to the next-track button: the back
  // button plain (keyed), the new one lit, then the redraw presents it.
  Picture p = page(kTfItemBack);
  want.push_back(p);
  const shapefile::Image& plain = art.at("fpl3");
  screenkit::paint(p, plain, plain.x_pos, plain.y_pos, {0, framestest::kW, 0, framestest::kH}, true);
  screenkit::paint_placed(p, art.at("flt2"));
  want.push_back(p);
  expect_frames(want, "facts page");
}

}  // namespace
