#pragma once
// Fixture of the car showcase and the car information pages: the three routines from their table,
// the real tick routines, hot-spot test, mouse moves, pointer wake and hide, palette buffer loads,
// car options, sprintf, strcmp and shape look-up, over the game's strings and tables written from
// the screens' layout, and shape files from the kit's writer, one per name the screens load. The
// rest (drawing, the display palette, fades, music, speech, movie, the cursor) are recording
// stand-ins that write one log in call order. Each music pump moves the tick counter one tick on;
// keys, buttons and the mouse are scripted by tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/frontend/fe_title.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/screens/car_showcase/car_showcase.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/guest_test.h"

namespace carshow {

constexpr uint32_t kStrings = 0x2000000;     // the cars' name parts and stems
constexpr uint32_t kArchives = 0x3000000;    // shape files, 512 KB apart
constexpr uint32_t kArchiveSpacing = 0x80000;
constexpr uint32_t kScreen = 0x6000000;      // the menu screen bitmap
constexpr uint32_t kScreenImage = 0x6000100;
constexpr uint32_t kHideSlot = 0x4771E0;     // the routines put in the mouse slots
constexpr uint32_t kPollSlot = 0x4771F0;
constexpr uint32_t kTickLimit = 60000;       // a screen that runs longer has not ended

// The showcase's items: hot spot (left, right, top, bottom) and the names of their lit and plain
// shapes, as the screen's layout gives them.
struct ItemSpot {
  int32_t left, right, top, bottom;
};
constexpr ItemSpot kItemSpots[8] = {{451, 615, 246, 366}, {308, 444, 209, 321}, {134, 300, 164, 281},
                                    {308, 530, 78, 203},  {82, 335, 326, 412},  {360, 420, 430, 480},
                                    {200, 260, 430, 480}, {0, 130, 430, 480}};
constexpr uint32_t kItemLit[8] = {0x4AD4C4, 0x4AD4BC, 0x4AD4CC, 0x4AD4D4, 0x4AD4DC, 0x4AD418, 0x4AD410, 0x4AD420};
constexpr uint32_t kItemPlain[8] = {0x4AD4EC, 0x4AD4E4, 0x4AD4F4, 0x4AD4FC, 0x4AD504, 0x4AD444, 0x4AD43C, 0x4AD44C};
// A point inside item i's hot spot only (item 8: outside them all).
inline std::pair<int32_t, int32_t> inside(uint32_t item) {
  if (item >= 8) return {630, 10};
  const ItemSpot& s = kItemSpots[item];
  return {(s.left + s.right) / 2, (s.top + s.bottom) / 2};
}

inline std::string text(uint32_t a) {
  std::string s;
  for (uint32_t i = 0; a != 0 && i < 200 && guest_r8(a + i) != 0; ++i) s += static_cast<char>(guest_r8(a + i));
  return s;
}
inline void put(uint32_t a, const std::string& s) { guest_write(a, s.c_str(), static_cast<uint32_t>(s.size() + 1)); }
// A shape name of four characters as the screens compare it.
inline std::string shape_name(uint32_t a) {
  std::string s;
  for (uint32_t i = 0; i < 4; ++i) s += static_cast<char>(guest_r8(a + i));
  return s;
}

}  // namespace carshow

class CarScreensTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(car_showcase_routines, car_showcase_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(sys_util_routines, sys_util_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);
    install_routines(crt_text_routines, crt_text_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    dispatch_table_set(kShapeFind, shape_find);
    install_more();
    write_game_data();
    set_up_stand_ins();
  }
  // Routines a fixture derived from this one installs before the stand-ins take their places.
  virtual void install_more() {}

  // A fresh start inside one test (for tables of cases).
  void restart() {
    GuestTest::TearDown();
    keys.clear();
    buttons.clear();
    mouse.clear();
    log.clear();
    sounds.clear();
    key_sites.clear();
    display_palette.clear();
    faded_to.clear();
    archive_at.clear();
    file_of.clear();
    shape_at.clear();
    SetUp();
  }

  // ---- the game's data ----
  void write_game_data() {
    using carshow::put;
    put(path_entry(kCarShowFolderEntry), "frontend/show/");
    put(kShowcaseFilePattern, "%s%s.fsh");
    put(kShowcaseMoviePattern, "%s.tgv");
    put(kShowcaseMusicAfterMovie, "SHOW.ASF");
    put(kCarPageFilePattern, "%s%s%s.fsh");
    put(kCarSpeechPattern, "%s%s.wav");
    put(kCarUpperPicturePattern, "up_%d");
    put(kCarLowerPicturePattern, "lo_%d");
    put(kCarPageMain, "P0");
    put(kCarPagePanels, "P1");
    put(kCarPageSpecs, "P2");
    put(kCarPageDetails, "P3");
    for (uint32_t i = 0; i < 8; ++i) {
      name4(carshow::kItemLit[i], i < 5 ? "it" + std::to_string(i) + "L" : "");
      name4(carshow::kItemPlain[i], i < 5 ? "it" + std::to_string(i) + "P" : "");
    }
    name4(kCarShapePalette, "pal_");
    name4(kCarShapeBackground, "back");
    name4(kCarLeaveLit, "lvL_");
    name4(kCarLeavePlain, "lvP_");
    name4(kCarPrevLit, "prL_");
    name4(kCarPrevPlain, "prP_");
    name4(kCarNextLit, "nxL_");
    name4(kCarNextPlain, "nxP_");
    name4(kCarUpperFrameLit, "uFL_");
    name4(kCarUpperFramePlain, "uFP_");
    name4(kCarUpperArrowLeft, "uAL_");
    name4(kCarUpperArrowRight, "uAR_");
    name4(kCarLowerFrameLit, "lFL_");
    name4(kCarLowerFramePlain, "lFP_");
    name4(kCarLowerArrowLeft, "lAL_");
    name4(kCarLowerArrowRight, "lAR_");
    name4(kCarPanelFrameLit, "pFL_");
    name4(kCarPanelFramePlain, "pFP_");
    name4(kCarPanelArrowLeft, "pAL_");
    name4(kCarPanelArrowRight, "pAR_");
    // The cars' name parts and stems, and the info pages' picture name tables.
    uint32_t at = carshow::kStrings;
    auto string = [&at](const std::string& s) {
      carshow::put(at, s);
      const uint32_t here = at;
      at += 16;
      return here;
    };
    for (uint32_t car = 0; car < 8; ++car) {
      guest_w32(kShowcaseNameParts + 4 * car, string("CAR" + std::to_string(car)));
      guest_w32(kCarInfo1Stems + 4 * car, string("s" + std::to_string(car)));
      guest_w32(kCarInfo2Stems + 4 * car, string("t" + std::to_string(car)));
    }
    for (uint32_t n = 0; n < 3; ++n) {
      guest_w32(kCarInfo2SpecsPictures + 4 * n, string("sp" + std::to_string(n) + "_"));
      guest_w32(kCarInfo2SpecsSecond + 4 * n, string("sd" + std::to_string(n) + "_"));
      guest_w32(kCarInfo2DetailsPictures + 4 * n, string("dt" + std::to_string(n) + "_"));
    }
    // The showcase's arrow tables: up and down through 1, 0, 2, 3, 4, 7, 6, 5 in a ring, left and
    // right to the neighbour numbers; the pointer spots inside each item (item 8 outside all).
    const uint32_t ring[8] = {1, 0, 2, 3, 4, 7, 6, 5};
    for (uint32_t i = 0; i < 8; ++i) {
      guest_w16(kShowcaseDown + 2 * ring[i], static_cast<uint16_t>(ring[(i + 1) % 8]));
      guest_w16(kShowcaseUp + 2 * ring[(i + 1) % 8], static_cast<uint16_t>(ring[i]));
      guest_w16(kShowcaseRight + 2 * i, static_cast<uint16_t>((i + 1) % 8));
      guest_w16(kShowcaseLeft + 2 * i, static_cast<uint16_t>((i + 7) % 8));
    }
    guest_w16(kShowcaseDown + 16, 3);
    guest_w16(kShowcaseUp + 16, 4);
    guest_w16(kShowcaseLeft + 16, 6);
    guest_w16(kShowcaseRight + 16, 5);
    for (uint32_t i = 0; i < 9; ++i) {
      guest_w16(kShowcaseSpotX + 2 * i, static_cast<uint16_t>(carshow::inside(i).first));
      guest_w16(kShowcaseSpotY + 2 * i, static_cast<uint16_t>(carshow::inside(i).second));
    }
    // The pages' spots and up and down tables.
    const std::pair<int32_t, int32_t> info1_spots[6] = {{480, 140}, {400, 300}, {65, 455}, {230, 455}, {390, 455}, {630, 10}};
    const uint16_t info1_up[6] = {2, 0, 1, 1, 1, 0}, info1_down[6] = {1, 2, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 6; ++i) {
      guest_w16(kCarInfo1SpotX + 2 * i, static_cast<uint16_t>(info1_spots[i].first));
      guest_w16(kCarInfo1SpotY + 2 * i, static_cast<uint16_t>(info1_spots[i].second));
      guest_w16(kCarInfo1Up + 2 * i, info1_up[i]);
      guest_w16(kCarInfo1Down + 2 * i, info1_down[i]);
    }
    const std::pair<int32_t, int32_t> info2_spots[5] = {{300, 300}, {50, 455}, {230, 455}, {390, 455}, {630, 10}};
    const uint16_t info2_up[5] = {1, 0, 0, 0, 0}, info2_down[5] = {1, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w16(kCarInfo2SpotX + 2 * i, static_cast<uint16_t>(info2_spots[i].first));
      guest_w16(kCarInfo2SpotY + 2 * i, static_cast<uint16_t>(info2_spots[i].second));
      guest_w16(kCarInfo2Up + 2 * i, info2_up[i]);
      guest_w16(kCarInfo2Down + 2 * i, info2_down[i]);
    }
    guest_w32(kMenuScreenBitmap, carshow::kScreen);
    guest_w32(carshow::kScreen + kBmpImage, carshow::kScreenImage);
    guest_w32(kMouseSlotHide2, carshow::kHideSlot);
    guest_w32(kMouseSlotPoll, carshow::kPollSlot);
    guest_w16(kMovieSetting, 1);
    guest_w16(rs(kRsRaceType), 1);
    guest_w16(rs(kRsTrack), 0);
    guest_w16(rs(kRsCarChoice), 2);
  }

  // Writes a 4-character shape name (empty: leaves the address alone).
  static void name4(uint32_t at, const std::string& n) {
    if (n.empty()) return;
    for (uint32_t i = 0; i < 4; ++i) guest_w8(at + i, static_cast<uint8_t>(i < n.size() ? n[i] : '_'));
  }

  // Every shape any of the files holds: the same names in each file.
  std::vector<std::string> all_shape_names() const {
    std::vector<std::string> names = {"back", "lvL_", "lvP_", "prL_", "prP_", "nxL_", "nxP_", "uFL_", "uFP_", "uAL_",
                                      "uAR_", "lFL_", "lFP_", "lAL_", "lAR_", "pFL_", "pFP_", "pAL_", "pAR_"};
    for (uint32_t i = 0; i < 5; ++i) {
      names.push_back("it" + std::to_string(i) + "L");
      names.push_back("it" + std::to_string(i) + "P");
      names.push_back("up_" + std::to_string(i));
      names.push_back("lo_" + std::to_string(i));
    }
    for (uint32_t n = 0; n < 3; ++n) {
      names.push_back("sp" + std::to_string(n) + "_");
      names.push_back("sd" + std::to_string(n) + "_");
      names.push_back("dt" + std::to_string(n) + "_");
    }
    return names;
  }

  // The palette of file number n: 6-bit components (its shape's type is not the 8-bit kind).
  static uint8_t palette_byte(uint32_t file, uint32_t i) { return static_cast<uint8_t>((i * 7 + file * 11) % 64); }

  // The shape file for `name`, placed at its own address the first time it is loaded.
  uint32_t archive_for(const std::string& name) {
    auto it = archive_at.find(name);
    if (it != archive_at.end()) return it->second;
    const uint32_t n = static_cast<uint32_t>(archive_at.size());
    const uint32_t base = carshow::kArchives + carshow::kArchiveSpacing * n;
    std::vector<shapefile::Image> images;
    shapefile::Image palette;
    palette.name = {'p', 'a', 'l', '_'};
    palette.format = shapefile::kFormat8;
    palette.width = 768;
    palette.height = 1;
    for (uint32_t i = 0; i < 768; ++i) palette.pixels.push_back(palette_byte(n, i));
    images.push_back(palette);
    const std::vector<std::string> names = all_shape_names();
    for (const std::string& s : names) {
      shapefile::Image im;
      const auto custom = custom_images.find(s);
      if (custom != custom_images.end()) {
        im = custom->second;
      } else {
        im.width = 2;
        im.height = 1;
        im.pixels = {n, 1};
      }
      for (uint32_t i = 0; i < 4; ++i) im.name[i] = s[i];
      images.push_back(im);
    }
    const std::string bytes = shapefile::archive_bytes(images);
    guest_write(base, bytes.data(), static_cast<uint32_t>(bytes.size()));
    for (uint32_t i = 1; i < images.size(); ++i) shape_at[base + shapefile::image_offset(bytes, i)] = names[i - 1];
    archive_at[name] = base;
    file_of[base] = name;
    return base;
  }

  // ---- stand-ins ----
  void logged(uint32_t address, const std::string& name, std::function<std::string(GuestCpuState&)> detail = nullptr) {
    listed_fake(address, [this, name, detail](GuestCpuState& c) {
      std::string entry = name;
      if (detail) {
        const std::string d = detail(c);
        if (!d.empty()) entry += " " + d;
      }
      log.push_back(entry);
    });
  }

  // Runs a routine's own code from inside a fake at its address (which returns afterwards itself).
  static void real_call(GuestCpuState& c, void (*routine)(GuestCpuState&)) {
    const uint32_t back = guest_r32(c.esp);
    routine(c);
    push(c, back);
  }
  // Logs each call of a routine through its contract's stand-in, then runs the routine itself.
  void spy(uint32_t address, const std::string& name, void (*routine)(GuestCpuState&),
           std::function<std::string(GuestCpuState&)> detail = nullptr) {
    listed_fake(address, [this, name, routine, detail](GuestCpuState& c) {
      std::string entry = name;
      if (detail) {
        const std::string d = detail(c);
        if (!d.empty()) entry += " " + d;
      }
      log.push_back(entry);
      real_call(c, routine);
    });
  }

  void set_up_stand_ins() {
    for (auto [a, n] : std::initializer_list<std::pair<uint32_t, const char*>>{
             {kGfxBeginBack, "begin_back"},
             {kGfxPresent, "present"},
             {kGfxVblankSync, "vblank"},
             {kPalBuildInverseCube, "cube"},
             {kTextInitColours, "text_colours"},
             {kFeClearScreens, "clear"},
             {carshow::kHideSlot, "hide"},
             {kMouseMoveCursor, "move_cursor"}}) {
      logged(a, n);
    }
    logged(kGfxBegin, "begin", [](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), carshow::kScreen);
      return std::string();
    });
    for (bool keyed : {false, true}) {
      logged(keyed ? kShapeDrawKeyedPlaced : kShapeDrawPlaced, keyed ? "keyed" : "draw", [this](GuestCpuState& c) {
        const uint32_t shape = arg<0>(c);
        if (shape == carshow::kScreenImage) return std::string("screen");
        auto it = shape_at.find(shape);
        return it == shape_at.end() ? std::string("?") : it->second;
      });
    }
    logged(kShapeLoad, "load", [this](GuestCpuState& c) {
      const std::string name = carshow::text(arg<0>(c));
      EXPECT_EQ(arg<1>(c), 0u);
      c.eax = archive_for(name);
      return name;
    });
    logged(kMemFree, "free", [this](GuestCpuState& c) {
      auto it = file_of.find(arg<0>(c));
      return it == file_of.end() ? std::string("?") : it->second;
    });
    logged(kPalSetEntries, "palette", [this](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), 0u);
      EXPECT_EQ(arg<1>(c), 256u);
      display_palette.assign(guest_ptr(arg<2>(c)), guest_ptr(arg<2>(c)) + 768);
      return std::string();
    });
    logged(kPalSetEntries6bit, "palette6", [](GuestCpuState& c) {
      bool black = true;
      for (uint32_t i = 0; i < 768; ++i) black = black && guest_r8(arg<2>(c) + i) == 0;
      return std::string(black ? "black" : "colours");
    });
    logged(kFeFadeIn, "fade_in", [this](GuestCpuState& c) {
      EXPECT_EQ(c.eax, 0u);
      EXPECT_EQ(c.edx, 256u);
      faded_to.assign(guest_ptr(c.ebx), guest_ptr(c.ebx) + 768);
      return std::string();
    });
    logged(kFeFadeOut, "fade_out", [](GuestCpuState& c) {
      EXPECT_EQ(c.eax, 0u);
      EXPECT_EQ(c.edx, 256u);
      return std::string();
    });
    logged(kFeCursorDraw, "cursor", [](GuestCpuState&) {
      guest_w16(kMenuPointerVisible, 1);
      return std::string();
    });
    logged(kFeMouseNotePosition, "note", [](GuestCpuState&) {
      guest_w16(kMenuMouseX, static_cast<uint16_t>(guest_r32(kCursorX)));
      guest_w16(kMenuMouseY, static_cast<uint16_t>(guest_r32(kCursorY)));
      return std::string();
    });
    logged(kFePointerPoll, "poll", [this](GuestCpuState& c) {
      c.eax = at(buttons);
      return std::string();
    });
    logged(carshow::kPollSlot, "poll_slot", [this](GuestCpuState& c) {
      c.eax = at(buttons);
      return std::string();
    });
    logged(kFeClickFeedback, "feedback", [](GuestCpuState&) {
      guest_w32(kTickDeadline, guest_r32(kTickCounter) + kFeIdleTicks);
      return std::string();
    });
    // The front end's music and speech: their own routines, which with the sound off (as the
    // fresh memory has it) test their switches and do nothing; each call is logged on the way in.
    spy(kFeMusicPrebuffer, "prebuffer", fe_music_prebuffer);
    spy(kFeMusicFadeOut, "music_fade", fe_music_fade_out);
    spy(kFeMusicClose, "music_close", fe_music_close);
    spy(kFeSpeechStart, "speech_start", fe_speech_start);
    spy(kFeSpeechStop, "speech_stop", fe_speech_stop);
    spy(kFeSpeechFree, "speech_free", fe_speech_free);
    spy(kFeMusicStart, "music_start", fe_music_start, [](GuestCpuState& c) {
      return carshow::text(c.eax) + " @" + std::to_string(guest_return_address(c));
    });
    spy(kFeSpeechPlay, "speech", fe_speech_play, [](GuestCpuState& c) { return carshow::text(c.eax); });
    listed_fake(kFePlayMovie, [this](GuestCpuState& c) {
      log.push_back("movie " + carshow::text(c.eax));
      fe_play_movie_answer(c);
    });
    listed_fake(kFeApplyCarOptions, [this](GuestCpuState& c) {
      log.push_back("car_options " + std::to_string(guest_rs16(rs(kRsCarChoice))));
      fe_apply_car_options_answer(c);
    });
    contract_fake(kFePlaySoundContract, [this](GuestCpuState& c) {
      sounds.push_back(c.eax & 0xFFFF);
      log.push_back("sound " + std::to_string(c.eax & 0xFFFF));
    });
    listed_fake(kMenuReadKey, [this](GuestCpuState& c) {
      key_sites.push_back(guest_return_address(c));
      c.eax = at(keys);
    });
    listed_fake(kFeMusicPump, [this](GuestCpuState& c) {
      real_call(c, fe_music_pump);
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      auto m = mouse.find(t);
      if (m != mouse.end()) {
        guest_w32(kCursorX, static_cast<uint32_t>(m->second.first));
        guest_w32(kCursorY, static_cast<uint32_t>(m->second.second));
      }
      if (t > carshow::kTickLimit) throw std::runtime_error("a screen that never ends");
    });
    listed_fake(kDiagFatal, [](GuestCpuState& c) {
      throw std::runtime_error("diag_fatal: " + carshow::text(arg<0>(c)));
    });
  }

  // The value a script holds at the current tick (the last entry at or before it).
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    const uint32_t t = guest_r32(kTickCounter);
    auto it = script.upper_bound(t);
    return it == script.begin() ? 0 : std::prev(it)->second;
  }
  static uint32_t now() { return guest_r32(kTickCounter); }

  void mouse_at(uint32_t tick, std::pair<int32_t, int32_t> p) {
    if (tick == 0) {
      guest_w32(kCursorX, static_cast<uint32_t>(p.first));
      guest_w32(kCursorY, static_cast<uint32_t>(p.second));
    } else {
      mouse[tick] = p;
    }
  }
  // A key held from `tick` for one tick.
  void tap(uint32_t tick, uint32_t key) {
    keys[tick] = key;
    if (keys.find(tick + 1) == keys.end()) keys[tick + 1] = 0;
  }

  // Calls a routine through the table as its caller does; checks the registers it keeps.
  uint32_t enter(uint32_t routine, uint32_t eax = 0) {
    cpu.eax = eax;
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    const uint32_t esp = cpu.esp;
    const uint32_t r = call_routine(routine, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u);
    return r;
  }

  // The log entries that start with one of `prefixes`, in order.
  std::vector<std::string> only(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& e : log)
      for (const char* p : prefixes)
        if (e == p || e.rfind(std::string(p) + " ", 0) == 0) {
          out.push_back(e);
          break;
        }
    return out;
  }
  size_t count(const std::string& entry) const {
    size_t n = 0;
    for (const std::string& e : log) n += e == entry;
    return n;
  }
  // Index of the first log entry equal to `entry` at or after `from` (log.size() when none).
  size_t find(const std::string& entry, size_t from = 0) const {
    for (size_t i = from; i < log.size(); ++i)
      if (log[i] == entry) return i;
    return log.size();
  }
  // The palette the screens fade to for file number n: its 6-bit components times 4.
  static std::vector<uint8_t> palette_of(uint32_t file) {
    std::vector<uint8_t> p(768);
    for (uint32_t i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>(palette_byte(file, i) * 4);
    return p;
  }
  uint32_t file_number(const std::string& name) const {
    const auto it = archive_at.find(name);
    return it == archive_at.end() ? 0xFFFFFFFFu : (it->second - carshow::kArchives) / carshow::kArchiveSpacing;
  }

  std::map<uint32_t, uint32_t> keys, buttons;
  std::map<uint32_t, std::pair<int32_t, int32_t>> mouse;
  std::vector<std::string> log;
  std::vector<uint32_t> sounds, key_sites;
  std::vector<uint8_t> display_palette, faded_to;
  std::map<std::string, shapefile::Image> custom_images;  // shapes of every file, by name
  std::map<std::string, uint32_t> archive_at;
  std::map<uint32_t, std::string> file_of;
  std::map<uint32_t, std::string> shape_at;
};
