// The showcase's movie button through the game's own movie player: a stand-in movie in the game's
// format, read by the real streaming reader on its own guest thread, decoded and shown by the real
// player between the full-screen routine's mode switches, with the soundtrack through the real
// audio stream and mixer; then the showcase's music started at its own call site and its picture
// back from black. The display below the player and the showcase's other neighbours are recording
// stand-ins.
#include <algorithm>

#include "game/flow/flow_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_title.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/screens/car_showcase/car_showcase.h"
#include "tests/game/sound/movie/player_fixture.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/data/shape_archive_writer.h"

namespace {

constexpr uint32_t kMovieTestArchive = 0x3000000;
constexpr uint32_t kMovieTestScreen = 0x3F00000;
constexpr uint32_t kMovieTestHide = 0x4771E0;
constexpr uint32_t kMovieW = 32, kMovieH = 16;

std::vector<uint8_t> movie_test_picture(uint32_t n) {
  std::vector<uint8_t> p(kMovieW * kMovieH);
  for (uint32_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 3 + n * 17);
  return p;
}

struct MovieTestMovie {
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> pictures;
};

// A key frame and delta frames, each followed by one soundtrack block, after a lead of sound long
// enough for the player to start its soundtrack clock.
MovieTestMovie movie_test_movie(uint32_t frames) {
  MovieTestMovie m;
  auto add = [&m](const std::vector<uint8_t>& b) { m.bytes.insert(m.bytes.end(), b.begin(), b.end()); };
  uint32_t blocks = 0;
  auto audio = [&] {
    const std::vector<uint8_t> samples(147, static_cast<uint8_t>(blocks % 90 + 1));
    if (blocks++ == 0) {
      SampleSpec s;
      s.rate = 2205;
      s.stream_voice = 2;
      s.volume = 127;
      s.data = samples;
      add(stream_header_block(s));
    } else {
      add(stream_data_block(samples));
    }
  };
  for (uint32_t i = 0; i < 50; ++i) audio();
  for (uint32_t n = 0; n < frames; ++n) {
    m.pictures.push_back(movie_test_picture(n));
    if (n == 0) {
      TgvKeySpec k;
      k.width = kMovieW;
      k.height = kMovieH;
      for (uint32_t i = 0; i < 768; ++i) k.palette.push_back(static_cast<uint8_t>(i * 5));
      k.pixels = m.pictures[0];
      add(tgv_key_chunk(k));
    } else {
      add(tgv_delta_chunk(tgv_encode_delta(m.pictures[n - 1], m.pictures[n], kMovieW, kMovieH, {{0, 0}})));
    }
    audio();
  }
  add(stream_end_block());
  return m;
}

class ShowcaseMovieTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    for (size_t i = 0; i < car_showcase_routine_count; ++i)
      dispatch_table_set(car_showcase_routines[i].address, car_showcase_routines[i].routine);
    dispatch_table_set(kFePlayMovie, fe_play_movie);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    dispatch_table_set(kFePaletteClear, fe_palette_clear);
    dispatch_table_set(kShapeFind, shape_find);
    dispatch_table_set(kFeMouseInRect, fe_mouse_in_rect);
    dispatch_table_set(kTickLap, tick_lap);
    write_text(kFeMovieFolder, "frontend/movie/");
    write_text(kFeFormatMoviePath, "%s%s");
    write_text(path_entry(kCarShowFolderEntry), "frontend/show/");
    write_text(kShowcaseFilePattern, "%s%s.fsh");
    write_text(kShowcaseMoviePattern, "%s.tgv");
    write_text(kShowcaseMusicAfterMovie, "SHOW.ASF");
    write_text(kCarShapePalette, "pal_");
    write_text(kCarShapeBackground, "back");
    write_text(0x4AD4BC, "it1L");  // the movie button's lit shape
    write_text(0x4AD4E4, "it1P");
    write_text(0x4AD500 - 0x200, "CAR2");
    guest_w32(kShowcaseNameParts + 8, 0x4AD300);
    guest_w16(kShowcaseSpotX + 2, 376);
    guest_w16(kShowcaseSpotY + 2, 265);
    guest_w16(kMovieSetting, 1);
    guest_w16(rs(kRsCarChoice), 2);
    guest_w32(kMenuScreenBitmap, kMovieTestScreen);
    guest_w32(kMovieTestScreen + kBmpImage, kMovieTestScreen + 0x100);
    guest_w32(kMouseSlotHide2, kMovieTestHide);
    // The showcase file: its palette and the shapes the screen draws.
    std::vector<shapefile::Image> images;
    for (const char* n : {"pal_", "back", "it1L", "it1P"}) {
      shapefile::Image im;
      for (uint32_t i = 0; i < 4; ++i) im.name[i] = n[i];
      im.width = 4;
      im.height = 1;
      images.push_back(im);
    }
    const std::string bytes = shapefile::archive_bytes(images);
    guest_write(kMovieTestArchive, bytes.data(), static_cast<uint32_t>(bytes.size()));

    auto note = [this](uint32_t address, const std::string& name) {
      listed_fake(address, [this, address, name](GuestCpuState& c) {
        events.push_back(name);
        if (address == kKeyFlush) key_flush_answer(c);
      });
    };
    for (auto [a, n] : std::initializer_list<std::pair<uint32_t, const char*>>{
             {kFeMusicPrebuffer, "prebuffer"}, {kFeMusicFadeOut, "music_fade"}, {kFeMusicClose, "music_close"},
             {kFeFadeOut, "fade_out"}, {kFeFadeIn, "fade_in"}, {kFeCursorDraw, "cursor"}, {kGfxBegin, "begin"},
             {kShapeDrawPlaced, "draw_placed"}, {kShapeDrawKeyedPlaced, "draw_keyed"}, {kPalBuildInverseCube, "cube"},
             {kTextInitColours, "text_colours"}, {kFeMouseNotePosition, "note"}, {kFePointerWake, "wake"},
             {kFeClickFeedback, "feedback"}, {kFeMusicPump, "pump"},
             {kKeyFlush, "key_flush"}, {kGfxVblankWait, "vblank_wait"}, {kMovieTestHide, "hide"}}) {
      note(a, n);
    }
    listed_fake(kFeMouseSetPosition, [this](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
      events.push_back("mouse");
    });
    listed_fake(kFePaletteLoad);
    listed_fake(kPalSetEntries6bit, [this](GuestCpuState& c) {
      bool black = true;
      for (uint32_t i = 0; i < 768; ++i) black = black && guest_r8(arg<2>(c) + i) == 0;
      events.push_back(black ? "black" : "palette6");
    });
    listed_fake(kDispSetMode, [this](GuestCpuState& c) {
      events.push_back("mode " + std::to_string(arg<0>(c)) + "x" + std::to_string(arg<1>(c)));
      c.eax = 1;
    });
    listed_fake(kShapeLoad, [this](GuestCpuState& c) {
      events.push_back("load " + read_text(arg<0>(c)));
      c.eax = kMovieTestArchive;
    });
    listed_fake(kFeMusicStart, [this](GuestCpuState& c) {
      events.push_back("music_start " + read_text(c.eax) + " @" + std::to_string(guest_return_address(c)));
    });
    contract_fake(kFePlaySoundContract);
    // The showcase reads Enter, then no key, then Esc; the movie player reads no key.
    menu_key->body = [this](GuestCpuState& c) {
      c.eax = 0;
      if (guest_return_address(c) != kSiteShowcaseKey) return;
      ++showcase_reads;
      if (showcase_reads == 1) c.eax = kMenuKeyEnter;
      if (showcase_reads == 3) c.eax = kMenuKeyEsc;
    };
  }

  uint32_t showcase() {
    uint32_t result = 0;
    run([&](GuestCpuState& c) {
      const uint32_t zero = 0;
      guest_thread_create(kTicker, 1, &zero, false, false);
      call(c, kScrCarShowcase, 0x432FF4);
      result = c.eax;
      ticker_stop = true;
      guest_yield_now();
    });
    return result;
  }

  size_t at(const std::string& e, size_t from = 0) const {
    for (size_t i = from; i < events.size(); ++i)
      if (events[i] == e) return i;
    return events.size();
  }

  uint32_t showcase_reads = 0;
};

TEST_F(ShowcaseMovieTest, TheMovieButtonPlaysTheCarsMovieThroughTheGamesPlayer) {
  const MovieTestMovie movie = movie_test_movie(6);
  add_file("frontend/movie/CAR2.tgv", movie.bytes, 512);
  EXPECT_EQ(showcase(), 1u);
  // Every picture of the movie, in order, at the centre of the 320x200 mode.
  ASSERT_EQ(drawn.size(), movie.pictures.size());
  for (size_t k = 0; k < drawn.size(); ++k) {
    EXPECT_EQ(drawn[k].picture, movie.pictures[k]) << k;
    EXPECT_EQ(drawn[k].x, 144u);
    EXPECT_EQ(drawn[k].y, 92u);
  }
  EXPECT_TRUE(fatals.empty());
  EXPECT_TRUE(guards_intact());
  // The music down before the movie, the modes switched around it, the showcase's music after it
  // from its own call site, and its picture presented on black and faded in.
  const size_t fade = at("music_fade");
  const size_t low = at("mode 320x200", fade);
  const size_t high = at("mode 640x480", low);
  const size_t music = at("music_start SHOW.ASF @" + std::to_string(kSiteShowcaseMusic), high);
  ASSERT_LT(music, events.size());
  EXPECT_LT(at("music_close", fade), low);
  const size_t black = at("black", music);
  EXPECT_LT(black, at("present", music));
  EXPECT_LT(at("present", music), at("fade_in", music));
  EXPECT_LT(at("fade_in", music), events.size());
  EXPECT_EQ(std::count(events.begin(), events.end(), "load frontend/show/CAR2.fsh"), 1)
      << "the picture stays loaded across the movie";
}

}  // namespace
