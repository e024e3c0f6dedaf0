// The loading picture of the local player's car, the car palette pieces and the car art remap:
// pictures from stand-in shape files through the shape library's own look-up, a scripted random
// source, and the palette pieces against a list written from the rules.
#include <array>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "game/lib/crt/crt_io.h"
#include "tests/game/race/race_cars_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/fe_palette_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

using namespace race_cars_test;

namespace {

// One call to the palette list routine as the fake saw it: first comes from eax, count from edx
// and data from ebx. The defaulted comparison lets a whole recorded list be held against an
// expected one, so the order and the number of calls are checked along with the values.
struct LoadingPicturePiece {
  uint32_t first, count, data;
  bool operator==(const LoadingPicturePiece&) const = default;
};

// A shape file with the picture `name` (two by two pixels, placed at 10, 20), and an attached
// palette of the given type unless `palette` is false.
std::string loading_picture_file(const char* name, bool palette, uint8_t type = shapefile::kPalette6bit) {
  shapefile::Image picture;
  // Exactly four characters are copied and no terminator, so `name` must be at least four
  // characters long.
  for (int k = 0; k < 4; ++k) picture.name[static_cast<size_t>(k)] = name[k];
  picture.width = 2;
  picture.height = 2;
  picture.x_pos = 10;
  picture.y_pos = 20;
  picture.pixels = {1, 2, 3, 4};
  if (palette) {
    std::vector<std::array<uint8_t, 3>> colours(256);
    // Entry i is (i, i ^ 0x55, 200). Green differs from red, so a look at the wrong byte of an
    // entry shows: entry 9 has red 9 and green 0x5C.
    for (uint32_t i = 0; i < 256; ++i) colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0x55), 200};
    picture.attached.push_back(shapefile::palette_block(type, colours));
  }
  return shapefile::archive_bytes({picture});
}

// Runs the picture and palette routines with their neighbours faked. Files are served from `files`
// by path, random numbers come from `answers` first and then from a small generator, and the fakes
// append to `events`, `loaded`, `drawn` and `added`, which the tests read back. A test must fill
// `files` before it calls a routine that loads.
class LoadingPictureTest : public RaceCarsFixture {
 protected:
  void SetUp() override {
    RaceCarsFixture::SetUp();
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    // Filled with the folder, the car's name, "_l" and the picture number, this gives for model 4
    // and picture 3 "simdata/slides/car4_l3.fsh", the same path picture_files() builds.
    text_at(kPicturePathFormat, "%s%s%s%d.fsh");
    text_at(kPicturePathText, "_l");
    text_at(kPictureShapeName, "pict");
    text_at(path_entry(kPictureFolderEntry), "simdata/slides/");
    text_at(path_entry(car_model::kFolderEntry), "simdata/carfams/");
    text_at(kCarPaletteFileFormat, "%scp.fsh");  // 12 bytes before the next text
    text_at(kObjectModelPaletteName, "!pal");
    // Models 0 to 7 are named "car0" to "car7", so the name in a loaded path tells which model
    // number the routine read.
    for (uint32_t m = 0; m < 8; ++m) guest_w32(car_model::kNames + 4 * m, text("car" + std::to_string(m)));
    random = &contract_fake(kRandBelowContract, [this](GuestCpuState& c) {
      EXPECT_EQ(c.eax, 7u);
      uint32_t draw = 0;
      if (!answers.empty()) {
        draw = answers.front();
        answers.pop_front();
      } else {
        // With no scripted answer left, a generator that starts at 1 in each test takes over, so
        // every run draws the same numbers; the first is 3. The draw uses the upper 16 bits
        // because the low bits of such a generator repeat after very few steps.
        rng = rng * 1103515245u + 12345u;
        draw = (rng >> 16) % 7;
      }
      rand_below_draw_answer(c, draw);
      // Recorded after the answer has been written, so `drawn` holds what the caller finds in eax.
      drawn.push_back(c.eax);
    });
    load = &contract_fake(kShapeLoadContract, [this](GuestCpuState& c) {
      const std::string name = guest_string(arg<0>(c));
      loaded.push_back(name);
      events.push_back("load");
      auto it = files.find(name);
      // A path that is not in `files` answers 0, as a failed load does, but its name and its event
      // have been recorded by then.
      c.eax = 0;
      if (it == files.end()) return;
      // Each load gets a new block, which counts in `live` until it is freed. That is how a test
      // sees whether a file was released or kept.
      const uint32_t at = block(static_cast<uint32_t>(it->second.size()));
      guest_write(at, it->second.data(), static_cast<uint32_t>(it->second.size()));
      c.eax = at;
    });
    for (uint32_t a : {kGfxClearScreens, kGfxBeginScreen, kShapeDrawPlacedCopy, kGfxEnd}) {
      listed_fake(a, [this, a](GuestCpuState&) { events.push_back(std::to_string(a)); });
    }
    palette = &contract_fake(kPalSetEntries6bitContract, [this](GuestCpuState&) { events.push_back("palette"); });
    pieces = &contract_fake(kFePaletteListAddContract, [this](GuestCpuState& c) {
      // The registers are copied before the answer is given, so nothing the answer writes can
      // change the record.
      added.push_back({c.eax, c.edx, c.ebx});
      fe_palette_list_add_answer(c);
    });
    filter = &contract_fake(kFeColourFilterApplyContract);
  }

  // Shows a picture; answers its number, read from the path.
  uint32_t show(uint32_t clear) {
    cpu.eax = clear;
    call_routine(kRaceShowLoadingPicture);
    const std::string& path = loaded.back();
    // The digit stands just before the four characters of ".fsh", which is fifth from the end.
    // This holds for one-digit numbers, and the call must have loaded at least one file.
    return static_cast<uint32_t>(path[path.size() - 5] - '0');
  }
  void picture_files(uint32_t model) {
    for (uint32_t k = 0; k < 7; ++k)
      files["simdata/slides/car" + std::to_string(model) + "_l" + std::to_string(k) + ".fsh"] = loading_picture_file("pict", true);
  }

  FakeRoutine *random = nullptr, *load = nullptr, *palette = nullptr, *pieces = nullptr, *filter = nullptr;
  std::deque<uint32_t> answers;
  uint32_t rng = 1;
  std::vector<uint32_t> drawn;
  std::vector<std::string> loaded, events;
  std::map<std::string, std::string> files;
  std::vector<LoadingPicturePiece> added;
};

TEST_F(LoadingPictureTest, ASeriesShowsEveryPictureOnceInTheOrderDrawn) {
  // Player 1 drives model 4 and only model 4 has files, so reading another player's record would
  // end in a failed load.
  guest_w32(kLocalPlayerIndex, 1);
  guest_w32(player_setup(1) + kPsCar, 4);
  picture_files(4);
  guest_w8(kLoadingPictureHistory + 15, 1);  // beyond the seven: cleared with them
  std::set<uint32_t> shown;
  for (uint32_t call = 0; call < 7; ++call) {
    SCOPED_TRACE(call);
    // The sizes before the call mark where this call's draws begin in `drawn`, and how many blocks
    // must be live again once it returns.
    const size_t first_draw = drawn.size();
    const size_t blocks = live.size();
    events.clear();
    // The first call passes 1 and the six after it pass 0. Those six must remember what was shown,
    // or a number would come twice and the insert below would fail.
    const uint32_t k = show(call == 0 ? 1 : 0);
    // The picture is the first draw not shown before in the series.
    uint32_t want = 99;
    // With 3 already shown and draws of 3, 3 and 5, the expected picture is 5. If no draw is new,
    // `want` stays 99, which no picture number equals, and the comparison fails.
    for (size_t d = first_draw; d < drawn.size(); ++d)
      if (shown.count(drawn[d]) == 0) {
        want = drawn[d];
        break;
      }
    EXPECT_EQ(k, want);
    EXPECT_EQ(drawn.back(), k) << "no draw after the picture is found";
    EXPECT_TRUE(shown.insert(k).second);
    EXPECT_EQ(live.size(), blocks) << "the picture file is freed";
    // The expected order is the same for eax 1 and 0: the screens are cleared before the load, and
    // the palette is set before the screen is begun and the picture drawn.
    const std::vector<std::string> order = {std::to_string(kGfxClearScreens), "load", "palette",
                                            std::to_string(kGfxBeginScreen), std::to_string(kShapeDrawPlacedCopy),
                                            std::to_string(kGfxEnd)};
    EXPECT_EQ(events, order);
    // The palette attached to the picture: 256 entries from entry 0.
    const FakeCall& set = palette->calls.back();
    EXPECT_EQ(set.stack[0], 0u);
    EXPECT_EQ(set.stack[1], 256u);
    // An entry is three bytes, so 3 * 9 + 1 is the green of entry 9, written as 9 ^ 0x55 by
    // loading_picture_file().
    EXPECT_EQ(guest_r8(set.stack[2] + 3 * 9 + 1), 9u ^ 0x55u);
  }
  EXPECT_EQ(guest_r8(kLoadingPictureHistory + 15), 0u);
  // The seventh picture leaves all seven marks set. Starting again is left to the next call, which
  // the following test makes.
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(guest_r8(kLoadingPictureHistory + k), 1u);
}

TEST_F(LoadingPictureTest, AnEighthPictureStartsTheSeriesAgain) {
  CapturedLog log;
  picture_files(0);
  for (uint32_t k = 0; k < 7; ++k) guest_w8(kLoadingPictureHistory + k, 1);
  answers = {5};
  EXPECT_EQ(show(0), 5u);
  EXPECT_NE(log.text().find("race: every loading picture has been shown"), std::string::npos);
  // The marks are cleared before the new picture is marked, so 5 alone stands afterwards.
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(guest_r8(kLoadingPictureHistory + k), k == 5 ? 1u : 0u);
  // A random source that keeps answering a shown picture is not asked for ever.
  answers.assign(20000, 5);
  const uint32_t k = show(0);
  EXPECT_EQ(k, 0u) << "the first picture left";
  EXPECT_NE(log.text().find("race: the random numbers found no loading picture left"), std::string::npos);
}

TEST_F(LoadingPictureTest, PicturesThatCannotBeUsedStopNamingThem) {
  // Picture 3 exists without a palette and picture 1 has no file at all, so the scripted draw
  // alone chooses which failure is met.
  files["simdata/slides/car2_l3.fsh"] = loading_picture_file("pict", false);
  guest_w32(player_setup(0) + kPsCar, 2);
  struct Case {
    uint32_t answer;
    const char* message;
  };
  const Case cases[] = {
      {1, "race: loading picture \"simdata/slides/car2_l1.fsh\" is missing"},
      {3, "race: loading picture \"simdata/slides/car2_l3.fsh\" has no palette"},
  };
  for (const Case& k : cases) {
    answers = {k.answer};
    const std::string message = fatal_message_of([&] { show(1); });
    // The message only has to begin with this text; more may follow it.
    EXPECT_EQ(message.rfind(k.message, 0), 0u) << message;
    EXPECT_EQ(palette->calls.size(), 0u);
  }
}

// Adds a table of cars whose fields hold marks made from the field and the car, so a wrong value
// tells where it came from: 0x302 is the second archive of car 2, and 0x5A00400 the second palette
// of car 1.
class LoadingPicturePaletteTest : public LoadingPictureTest {
 protected:
  // Cars with models, second palettes and flags; the game tables of the pieces.
  void cars(uint32_t count, uint32_t further_from) {
    guest_w32(kCarsInRace, count);
    for (uint32_t a = 0; a < count; ++a) {
      const uint32_t car = block(race_car::kBytes);
      guest_w32(kCarTable + 4 * a, car);
      guest_w32(car + car::kCarModel, 3 + a);
      guest_w32(car + car::kSecondPalette, 0x5A00000 + 0x400 * a);
      // Cars from index `further_from` on carry the flag. A value past the count, such as 9 with
      // four cars, gives it to none.
      guest_w8(car + car::kFlags372, a >= further_from ? race_car::kFlagFurther : 0);
      guest_w32(car + car::kMainArchive, 0x100 + a);
      guest_w32(car + car::kMainPalette, 0x200 + a);
      guest_w32(car + car::kSecondArchive, 0x300 + a);
      guest_w32(car + car::kSecondPaletteOfModel, 0x400 + a);
      guest_w32(car + car::kDetailedObject, 0x500 + a);
      guest_w32(kCarPaletteFirst + 4 * a, 100 + 10 * a);
      guest_w32(kCarPaletteCount + 4 * a, 8);
      // The bits above the low byte must be dropped: car 1 holds 0xFFA1 and its entry is 161. Cars
      // 0 and 3 have a low byte of 0, which means no colour entry of their own.
      guest_w32(kCarColourEntry + 4 * a, a % 3 == 0 ? 0xFF00 : 0xFF00 + 160 + a);  // low byte only
      // 0xEE is none of the expected colours, so a byte that still holds it was not written.
      guest_w8(kCarColourBytes + a, 0xEE);
    }
  }
};

TEST_F(LoadingPicturePaletteTest, RaceTypesZeroAndOneGiveEveryCarTheFirstCarsColour) {
  struct Case {
    uint32_t type;
    int16_t link;
  };
  // The link word matters for type 1 alone: {1, 2} leaves out car 2, while {0, 1} still builds it.
  const Case cases[] = {{0, 0}, {1, 0}, {1, 2}, {0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.type) + " link " + std::to_string(k.link));
    added.clear();
    cars(6, 5);
    guest_w32(kRaceType, k.type);
    guest_w16(kLinkModeWord, static_cast<uint16_t>(k.link));
    call_routine(kRaceBuildCarPalette);
    std::vector<LoadingPicturePiece> want;
    // A colour is three bytes and the first car has model 3, so its colour is 9 bytes into the
    // table. Car 1 has model 4 but is expected to get this same address, not the one at 12.
    const uint32_t first_colour = kBrakeColoursOff + 3 * 3;
    for (uint32_t a = 0; a < 6; ++a) {
      const bool skipped = a == 5 || (k.type == 1 && k.link != 0 && a == 2);
      if (skipped) {
        EXPECT_EQ(guest_r8(kCarColourBytes + a), 0xEEu) << a;
        continue;
      }
      // Car 1 gives {110, 8, 0x5A00400} and then {161, 1, first_colour}. Car 0 has colour entry 0,
      // so it gives its palette piece only, and 0 is stored for it.
      want.push_back({100 + 10 * a, 8, 0x5A00000 + 0x400 * a});
      const uint32_t colour = a % 3 == 0 ? 0 : 160 + a;
      EXPECT_EQ(guest_r8(kCarColourBytes + a), colour) << a;
      if (colour != 0) want.push_back({colour, 1, first_colour});
    }
    // The beacon piece comes once, after the last car, and not once per car.
    want.push_back({250, 4, kBeaconColoursOn});
    EXPECT_EQ(added, want);
    EXPECT_EQ(load->calls.size(), 0u);
  }
}

TEST_F(LoadingPicturePaletteTest, RaceTypeTwoLoadsThePaletteFileAndColoursTheLocalCarOnly) {
  for (uint8_t type : {shapefile::kPalette6bit, shapefile::kPalette8bit}) {
    SCOPED_TRACE(static_cast<int>(type));
    added.clear();
    filter->calls.clear();
    files["simdata/carfams/cp.fsh"] = loading_picture_file("!pal", false);
    // The palette shape itself: a 768-byte image whose record type is the palette's.
    shapefile::Image pal;
    pal.name = {'!', 'p', 'a', 'l'};
    // 768 pixels in one row are 256 colours of three bytes, and byte i holds the low byte of i, so
    // byte 200 is 200.
    pal.width = 768;
    pal.height = 1;
    for (uint32_t i = 0; i < 768; ++i) pal.pixels.push_back(i & 0xFF);
    std::string bytes = shapefile::archive_bytes({pal});
    // The writer makes an ordinary image record. Its first byte is the record type, and replacing
    // it turns the same pixels into a palette of the type under test.
    bytes[shapefile::image_offset(bytes, 0)] = static_cast<char>(type);
    files["simdata/carfams/cp.fsh"] = bytes;
    cars(4, 9);
    guest_w32(kRaceType, 2);
    guest_w32(kLocalPlayerIndex, 2);
    guest_w32(kCarPaletteFilePieceFirst, 96);
    guest_w32(kCarPaletteFilePieceCount, 144);
    call_routine(kRaceBuildCarPalette);
    const uint32_t file = guest_r32(kCarPaletteFile);
    ASSERT_EQ(live.count(file), 1u) << "the palette file stays loaded for the race";
    // The colours begin 16 bytes into the record, after its header.
    const uint32_t colours = file + shapefile::image_offset(bytes, 0) + 16;
    ASSERT_EQ(filter->calls.size(), 1u);
    EXPECT_EQ(filter->calls[0].regs.eax, 0u);
    EXPECT_EQ(filter->calls[0].regs.edx, 256u);
    EXPECT_EQ(filter->calls[0].regs.ebx, colours);
    // An 8-bit palette is brought down to 6 bits in place, so 200 becomes 50. The 6-bit type must
    // be left as it is.
    EXPECT_EQ(guest_r8(colours + 200), type == shapefile::kPalette8bit ? 200u >> 2 : 200u);
    // The local car is car 2. Its palette goes to the fixed entries 48 to 71 and not to the 120
    // and 8 that cars() gave it, and its colour takes the last of them, 71. Its model is 5, hence
    // 3 * 5.
    const std::vector<LoadingPicturePiece> want = {
        {96, 144, colours}, {48, 24, 0x5A00000 + 0x400 * 2}, {71, 1, kBrakeColoursOff + 3 * 5}};
    EXPECT_EQ(added, want);
    // The cars that are not the local one get 0 and do not keep 0xEE, so their bytes are written
    // too.
    for (uint32_t a = 0; a < 4; ++a) EXPECT_EQ(guest_r8(kCarColourBytes + a), a == 2 ? 71u : 0u);
    EXPECT_EQ(loaded.back(), "simdata/carfams/cp.fsh");
  }
}

TEST_F(LoadingPicturePaletteTest, TheCarArtIsRemappedCarByCar) {
  cars(3, 9);
  // The remap through its contract, over a colour map whose pixel of a colour is its red.
  contract_fake(kPalBuildColourMap6bitContract, [](GuestCpuState& m) {
    // The map answers bits 16 to 23 of a colour, its red, which makes a remapped pixel easy to
    // foretell.
    pal_build_colour_map_6bit_answer(m, [](uint32_t rgb) { return static_cast<uint8_t>(rgb >> 16); });
  });
  FakeRoutine& remap = contract_fake(kFeCarArtRemapContract, fe_car_art_remap_answer);
  // (Beyond its contract: the objects are marks; their colours are only recorded.)
  FakeRoutine& colours = contract_fake(kObj3dMapMaterialColoursContract);
  call_routine(kRaceRemapCarArt);
  // Two calls per car: the main archive with the main palette, then the second archive with the
  // second palette, both with the car's index in ebx. Car 1 therefore owns calls 2 and 3.
  ASSERT_EQ(remap.calls.size(), 6u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(remap.calls[2 * i].regs.eax, 0x100 + i);
    EXPECT_EQ(remap.calls[2 * i].regs.edx, 0x200 + i);
    EXPECT_EQ(remap.calls[2 * i].regs.ebx, i);
    EXPECT_EQ(remap.calls[2 * i + 1].regs.eax, 0x300 + i);
    EXPECT_EQ(remap.calls[2 * i + 1].regs.edx, 0x400 + i);
    EXPECT_EQ(remap.calls[2 * i + 1].regs.ebx, i);
  }
  // Of the three cars, 0 and 1 have the colours of their detailed object mapped; 0x502 of car 2 is
  // expected in no call.
  ASSERT_EQ(colours.calls.size(), 2u);
  EXPECT_EQ(colours.calls[0].stack[0], 0x500u);
  EXPECT_EQ(colours.calls[1].stack[0], 0x501u);
}

}  // namespace
