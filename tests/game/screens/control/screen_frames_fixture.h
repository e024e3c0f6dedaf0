#pragma once
// Control Central's screens drawing over the real display: the display layer set to 640 x 480 x 8
// over the emulated DirectDraw (the graphics library's display fixture, its window layer on a
// second guest thread), the menu screen bitmap a fenced bitmap record as bmp_create makes it, the
// library's own begin, shape look-up, shape drawing, clip and row routines, and its own present,
// whose flip offers the back surface to the frame hand-off. After each present the test takes the
// frame from the hand-off; once the screen is done each frame is drawn by the presenter's CPU
// reference pipeline through the palette the screen faded in to, read back and compared with a
// reference painter's picture of the stand-in art (both pictures written as BMP files on a
// mismatch). The front end's fades, music and loaders stand in through their contracts.
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/ddraw/frame_handoff.h"
#include "devices/present/presenter.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/sys/sys_tick.h"
#include "game/race/race_main.h"
#include "platform/reference/gpu_reference.h"
#include "tests/game/lib/gfx/display_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/screen_kit.h"

namespace framestest {
constexpr uint32_t kMenuRecord = 0x6000000;  // the menu screen bitmap's record (image at +0x100)
constexpr uint32_t kMenuTables = 0x6100000;  // its row and column tables
constexpr uint32_t kArt = 0x6200000;         // the shape file the loader stand-in hands out
constexpr uint32_t kArtBytes = 0x300000;
constexpr uint32_t kNames = 0x6600000;       // names the test writes for the screens' tables
// A code address of the test's own: the library's present, which the test's wrapper at the
// present's address calls before it takes the frame the flip offered.
constexpr uint32_t kLibraryPresent = 0x4ACE70;
constexpr uint32_t kMouseSlots = 0x4ACE74;  // the mouse slots' routine, the test's own
constexpr int32_t kW = 640, kH = 480;
}  // namespace framestest

class ScreenFramesTest : public DisplayTest {
 protected:
  using Picture = screenkit::Picture;

  void SetUp() override {
    DisplayTest::SetUp();
    screenkit::install_shape_drawing();
    dispatch_table_set(kSysPrePresentNop, sys_pre_present_nop);
    dispatch_table_set(kFePaletteLoad, fe_palette_load);
    dispatch_table_set(kFePaletteClear, fe_palette_clear);
    screenkit::make_bitmap(framestest::kMenuRecord, framestest::kW, framestest::kH, framestest::kMenuTables, 1);
    guest_w32(kMenuScreenBitmap, framestest::kMenuRecord);
    before = screenkit::picture_of(framestest::kMenuRecord);
    next_name = framestest::kNames;
    frames.clear();
    fade_palettes.clear();
    loaded.clear();
    // The library's present, then the frame its flip offered (a copy of the surface's rows).
    dispatch_table_set(framestest::kLibraryPresent, gfx_present);
    contract_fake(kGfxPresentContract, [this](GuestCpuState& c) {
      call(c, framestest::kLibraryPresent, kGfxPresent);
      FrameHandoff f{};
      if (!frame_handoff_take(&f) || f.pixels == nullptr) {
        ADD_FAILURE() << "a present that offered no frame";
        return;
      }
      Picture p{static_cast<int32_t>(f.width), static_cast<int32_t>(f.height), {}};
      for (uint32_t y = 0; y < f.height; ++y) p.px.insert(p.px.end(), f.pixels + y * f.pitch, f.pixels + y * f.pitch + f.width);
      frames.push_back(p);
    });
    // The fade in: the palette the screen fades to is the one its frames are seen in.
    contract_fake(kFeFadeInContract, [this](GuestCpuState& c) {
      fade_palettes.emplace_back(guest_ptr(c.ebx), guest_ptr(c.ebx) + 768);
      fe_fade_in_answer(c);
    });
    contract_fake(kFeFadeOutContract);
    contract_fake(kFeLoadShapeFileContract, [this](GuestCpuState& c) {
      loaded.push_back(guest_c_string(c.eax));
      blocks.push_back({loaded.back(), framestest::kArt, framestest::kArtBytes, 0, false});  // freed by the screen
      c.eax = framestest::kArt;
    });
    // shape_load (name, flags) from a folder of the game's: the same shape file, its block record
    // in edx.
    contract_fake(kShapeLoadContract, [this](GuestCpuState& c) {
      loaded.push_back(guest_c_string(arg<0>(c)));
      const uint32_t record = gfxtest::kHandles + 16 * static_cast<uint32_t>(blocks.size());
      guest_w32(record, framestest::kArt);
      blocks.push_back({loaded.back(), framestest::kArt, framestest::kArtBytes, 0, false});
      c.eax = framestest::kArt;
      c.edx = record;
    });
    for (const RoutineContract* k : {&kFeMusicPrebufferContract, &kFeMusicFadeOutContract, &kFeMusicCloseContract,
                                     &kFeMouseNotePositionContract, &kPalFreeInverseCubeContract})
      contract_fake(*k);
  }
  void TearDown() override {
    present_reset();
    gpu_ref_reset();
    DisplayTest::TearDown();
  }

  // The menu services a screen's passes call: the pointer, its slots, the click feedback, the
  // sounds, the vertical blank and the text colours through their contracts; the tick routines
  // (deadline, lap) real; each music pump one tick on; the menu key from `keys` by tick.
  void menu_services() {
    for (uint32_t a : {kTickSetDeadline, kTickLap, kTickDeadlinePassed})
      for (size_t i = 0; i < sys_tick_routine_count; ++i)
        if (sys_tick_routines[i].address == a) dispatch_table_set(a, sys_tick_routines[i].routine);
    dispatch_table_set(kFeMouseInRect, fe_mouse_in_rect);
    contract_fake(kFeCursorDrawContract, fe_cursor_draw_answer);
    contract_fake(kFeMouseSetPositionContract, fe_mouse_set_position_answer);
    contract_fake(kFeClickFeedbackContract, fe_click_feedback_answer);
    contract_fake(kFePointerPollContract, fe_pointer_poll_answer);
    for (const RoutineContract* k : {&kFePointerWakeContract, &kFePointerHideContract, &kFePlaySoundContract,
                                     &kGfxVblankSyncContract, &kTextInitColoursContract})
      contract_fake(*k);
    // The mouse slots' routine (the pointer's own, of the test's): no button.
    fake_routine(framestest::kMouseSlots).body = [](GuestCpuState& c) { c.eax = 0; };
    guest_w32(kMouseSlotHide2, framestest::kMouseSlots);
    guest_w32(kMouseSlotPoll, framestest::kMouseSlots);
    guest_w16(kMenuPointerVisible, 0);
    guest_w16(kMenuMouseButtons, 0);
    contract_fake(kFeMusicPumpContract, [](GuestCpuState&) {
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      guest_w32(kMusicNumberCounter, guest_r32(kMusicNumberCounter) + 1);
      if (t > 100000) throw std::runtime_error("a screen that never ends");
    });
    contract_fake(kMenuReadKeyContract, [this](GuestCpuState& c) { c.eax = screenkit::script_value(keys, guest_r32(kTickCounter)); });
  }

  // A name in guest memory for a screen's table.
  uint32_t name(const std::string& s) {
    const uint32_t a = next_name;
    guest_string_write(a, s.c_str());
    next_name += static_cast<uint32_t>(s.size()) + 1;
    return a;
  }
  // A palette of 256 distinct colours (red tells the entry), as a palette shape of 8-bit entries.
  static std::vector<uint8_t> test_palette() {
    std::vector<uint8_t> p(768);
    for (uint32_t i = 0; i < 256; ++i) {
      p[3 * i] = static_cast<uint8_t>(i);
      p[3 * i + 1] = static_cast<uint8_t>(255 - i);
      p[3 * i + 2] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
    }
    return p;
  }
  static shapefile::Image palette_shape(const std::string& shape_name) {
    shapefile::Image pal;
    for (size_t k = 0; k < 4 && k < shape_name.size(); ++k) pal.name[k] = shape_name[k];
    pal.width = 768;
    pal.height = 1;
    for (uint8_t v : test_palette()) pal.pixels.push_back(v);
    return pal;
  }
  // Lays the shape file the loader hands out; the last image, when `palette_last`, is a palette
  // of 8-bit entries.
  static void lay_art(const std::vector<shapefile::Image>& images, bool palette_last) {
    std::string bytes = shapefile::archive_bytes(images);
    if (palette_last)
      bytes[shapefile::image_offset(bytes, static_cast<uint32_t>(images.size() - 1))] =
          static_cast<char>(kFePaletteKind8bit);
    ASSERT_LT(bytes.size(), framestest::kArtBytes);
    guest_write(framestest::kArt, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  // Runs `body` as the game's main thread on the display set to 640 x 480 x 8.
  void run_on_display(const std::function<void(GuestCpuState&)>& body) {
    run_main([&](GuestCpuState& c) {
      ASSERT_EQ(call_on(c, kDispSetMode, {640, 480, 8}), 1u);
      frame_handoff_drop();
      body(c);
    });
  }

  // Frame i drawn by the presenter's reference pipeline through `palette` and read back, as the
  // entries whose colours it shows (the palette's colours are distinct; an unknown colour shows
  // as 0 and fails the frame).
  Picture through_presenter(size_t i, const std::vector<uint8_t>& palette, bool* colours_known) {
    return presenter_view(frames[i], palette.data(), palette, colours_known);
  }

  // A frame drawn by the presenter's reference pipeline with the colours `offered`, in a 4:3
  // window where each of its pixels covers a whole block (640 x 480 one to one, 320 x 200 in
  // 1600 x 1200, five by six), read back block by block as entries of `palette` (distinct
  // colours; a colour outside it, or a block not of one colour, reads as 0 and clears *known).
  Picture presenter_view(const Picture& f, const uint8_t* offered, const std::vector<uint8_t>& palette, bool* known) {
    const int32_t ww = f.w == 320 ? 1600 : f.w, wh = f.h == 200 ? 1200 : f.h;
    const int32_t bx = ww / f.w, by = wh / f.h;
    present_reset();
    gpu_ref_reset();
    present_set_gpu(present_gpu_reference());
    gpu_ref_set_window_size(ww, wh);
    int token = 0;
    EXPECT_EQ(present_init(&token), 1);
    present_indexed_frame(f.px.data(), f.w, f.h, static_cast<uint32_t>(f.w), offered);
    std::vector<uint8_t> back(static_cast<size_t>(ww) * static_cast<size_t>(wh) * 4);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(gpu_ref_read_back_buffer(back.data(), back.size(), &w, &h));
    EXPECT_EQ(w, ww);
    EXPECT_EQ(h, wh);
    std::map<uint32_t, uint8_t> entry_of;  // each colour's lowest entry
    for (uint32_t e = 256; e-- > 0;) entry_of[palette[3 * e] << 16 | palette[3 * e + 1] << 8 | palette[3 * e + 2]] = static_cast<uint8_t>(e);
    auto rgb = [&](int32_t x, int32_t y) {
      const uint8_t* px = &back[4 * (static_cast<size_t>(y) * static_cast<size_t>(ww) + static_cast<size_t>(x))];
      return static_cast<uint32_t>(px[2] << 16 | px[1] << 8 | px[0]);
    };
    Picture shown{f.w, f.h, std::vector<uint8_t>(static_cast<size_t>(f.w * f.h))};
    *known = w == ww && h == wh;
    for (int32_t y = 0; y < f.h && *known; ++y)
      for (int32_t x = 0; x < f.w; ++x) {
        const uint32_t colour = rgb(x * bx, y * by);
        bool one = true;
        for (int32_t j = 0; j < by; ++j)
          for (int32_t i = 0; i < bx; ++i) one = one && rgb(x * bx + i, y * by + j) == colour;
        const auto e = entry_of.find(colour);
        *known = *known && one && e != entry_of.end();
        shown.px[static_cast<size_t>(y * f.w + x)] = one && e != entry_of.end() ? e->second : 0;
      }
    return shown;
  }

  // Each presented frame, as the presenter shows it through the palette the screen faded in to,
  // against the reference picture of the same number.
  void expect_frames(const std::vector<Picture>& want, const std::string& what) {
    ASSERT_EQ(frames.size(), want.size()) << what << ": frames presented";
    ASSERT_FALSE(fade_palettes.empty()) << what << ": the screen never faded in";
    for (size_t i = 0; i < want.size(); ++i) {
      bool known = false;
      const Picture shown = through_presenter(i, fade_palettes.back(), &known);
      EXPECT_TRUE(known) << what << " frame " << i << ": a colour outside the palette";
      screenkit::expect_picture(shown, want[i], what + " frame " + std::to_string(i));
    }
    EXPECT_TRUE(screenkit::fence_intact(framestest::kMenuRecord)) << what << ": the menu screen bitmap's fence";
    for (const gfxtest::Block& b : blocks) {
      if (b.data != framestest::kArt) continue;
      EXPECT_TRUE(b.freed) << what << ": the shape file " << b.name << " freed";
    }
  }

  Picture before;                                  // the menu screen bitmap before the screen
  std::vector<Picture> frames;                     // the frames the presents offered
  std::vector<std::vector<uint8_t>> fade_palettes;  // each fade in's palette
  std::vector<std::string> loaded;                 // shape files asked for
  std::map<uint32_t, uint32_t> keys;               // the menu key from a tick on (0 none)
  uint32_t next_name = framestest::kNames;
};
