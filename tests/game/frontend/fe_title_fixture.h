#pragma once
// Fixture for the title sequence, the full-screen movie routine and the picture show: the
// component's routines at their addresses, the tick deadline routines over a counter the test
// drives, rt_sprintf of the run-time, and recording stand-ins for everything else (one log of the
// calls in order, with the argument that matters). `menu_read_key` answers from a script and
// moves the tick counter one tick on per call; the demonstration race and the movie player answer
// scripted results.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/controls/controls_keys.h"
#include "tests/kit/contract_fake.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_title.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/sound/movie/snd_movie.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/guest_test.h"

namespace fetitle {

constexpr uint32_t kReturn = 0x401FF0;
constexpr uint32_t kHideRoutine = 0x4771E0;  // placed in the second hide slot
constexpr uint32_t kPollRoutine = 0x4771F0;  // placed in the poll slot
constexpr uint32_t kArchive = 0x3000000;     // what the shape file loader answers
constexpr uint32_t kColours = 0x3000100;     // the palette shape
constexpr uint32_t kImage = 0x3000800;       // the picture shape
constexpr uint32_t kScreen = 0x3100000;      // the menu screen bitmap
constexpr uint32_t kScreenImage = 0x3100100;

inline std::string text(uint32_t a) {
  std::string s;
  for (uint32_t i = 0; a != 0 && i < 400 && guest_r8(a + i) != 0; ++i) s += static_cast<char>(guest_r8(a + i));
  return s;
}

inline void put_text(uint32_t a, const std::string& s) { guest_write(a, s.c_str(), static_cast<uint32_t>(s.size() + 1)); }

}  // namespace fetitle

class FeTitleTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_title_routines, fe_title_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    guest_w32(kTickCounter, 0);
    using fetitle::put_text;
    put_text(kFeMovieFolder, "MOVIES\\");
    put_text(kFeFormatMoviePath, "%s%s");
    put_text(kFeFormatReplayName, "DEMO%d.RPL");
    put_text(kFeFormatReplayPath, "REPLAYS\\%s");
    put_text(kFeFormatIntroFirst, "%sLOGO.TGV");
    put_text(kFeFormatIntroMiddle, "%sINTRO%d.TGV");
    put_text(kFeFormatIntroLast, "%sTITLE.TGV");
    put_text(kFeTitlePictureName, "TITLE.SHP");
    put_text(kFePictureShapePalette, "!pal");
    put_text(kFePictureShapeImage, "titl");
    guest_w32(kMouseSlotHide2, fetitle::kHideRoutine);
    guest_w32(kMouseSlotPoll, fetitle::kPollRoutine);
    guest_w32(kMenuScreenBitmap, fetitle::kScreen);
    guest_w32(fetitle::kScreen + kBmpImage, fetitle::kScreenImage);
    guest_w8(fetitle::kColours, 1);

    for (auto [address, name] : std::initializer_list<std::pair<uint32_t, const char*>>{
             {fetitle::kHideRoutine, "hide"},
             {kKeyFlush, "key_flush"},
             {kGfxVblankWait, "vblank"},
             {kFeClearScreens, "clear"},
             {kRasterFillClipRect, "fill"},
             {kSysPrePresentNop, "pre_present"},
             {kFeMusicPrebuffer, "prebuffer"},
             {kFeMusicPump, "pump"},
             {kGfxBegin, "begin"},
             {kGfxBeginBack, "begin_back"},
             {kShapeDrawPlaced, "draw_placed"},
             {kShapeDraw, "draw"},
             {kFeFadeIn, "fade_in"},
             {kFeFadeOut, "fade_out"},
             {kMemFree, "free"},
             {kFePaletteClear, "palette_clear"}}) {
      record(address, name);
    }
    check_on(kGfxPresent, "present", [this](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + present_ticks);
    });
    record(kMouseSetArea, "area", [](GuestCpuState& c) {
      std::string s;
      for (uint32_t i = 1; i <= 4; ++i) s += (i > 1 ? "," : "") + std::to_string(guest_r32(c.esp + 4 * i));
      return s;
    });
    check_on(kPalSetEntries6bit, "black", [](GuestCpuState& c) {
      // Every palette the routines set here is black.
      for (uint32_t i = 0; i < 768; ++i) EXPECT_EQ(guest_r8(guest_r32(c.esp + 12) + i), 0) << i;
    });
    record(kDispSetMode, "mode", [](GuestCpuState& c) {
      c.eax = 1;
      return std::to_string(guest_r32(c.esp + 4)) + "x" + std::to_string(guest_r32(c.esp + 8));
    });
    record(kTgvPlayMovie, "movie", [this](GuestCpuState& c) {
      const std::string path = fetitle::text(c.eax);
      c.eax = 0;
      if (!movie_results.empty()) {
        c.eax = movie_results.front();
        movie_results.pop_front();
      }
      return path;
    });
    record(kFeShowPicture, "picture", [this](GuestCpuState& c) {
      const std::string what = fetitle::text(c.eax) + " " + std::to_string(c.edx) + " " + std::to_string(c.ebx);
      c.eax = picture_result;
      return what;
    });
    record(kFileExists, "exists", [this](GuestCpuState& c) {
      const std::string path = fetitle::text(guest_r32(c.esp + 4));
      c.eax = demo_file_present ? 1 : 0;
      return path;
    });
    record(kGameRunRace, "race", [this](GuestCpuState& c) {
      EXPECT_EQ(c.eax, 2u);
      EXPECT_EQ(guest_rs16(rs(kRsReplayMode)), 3);
      const std::string name = fetitle::text(rs(kRsReplayName));
      c.eax = race_result;
      return name;
    });
    record(kFeRandomThree, "random", [this](GuestCpuState& c) {
      c.eax = random_pick;
      return std::string();
    });
    record(kFeLoadShapeFile, "load", [](GuestCpuState& c) {
      const std::string name = fetitle::text(c.eax);
      c.eax = fetitle::kArchive;
      return name;
    });
    record(kShapeFind, "find", [](GuestCpuState& c) {
      const std::string name = fetitle::text(guest_r32(c.esp + 8)).substr(0, 4);
      c.eax = name == "!pal" ? fetitle::kColours : fetitle::kImage;
      return name;
    });
    check_on(kFePaletteLoad, "palette_load", [](GuestCpuState& c) {
      EXPECT_EQ(c.edx, 0u);
      EXPECT_EQ(c.ebx, 256u);
      EXPECT_EQ(c.ecx, fetitle::kColours + 16);
      EXPECT_EQ(guest_r32(c.esp + 4), 1u);
    }).pop_bytes = 4;
    record(kMenuReadKey, "key", [this](GuestCpuState& c) {
      c.eax = 0;
      if (!keys.empty()) {
        c.eax = keys.front();
        keys.pop_front();
      }
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      return std::string();
    });
    record(fetitle::kPollRoutine, "poll", [this](GuestCpuState& c) {
      c.eax = 0;
      if (!buttons.empty()) {
        c.eax = buttons.front();
        buttons.pop_front();
      }
      return std::string();
    });
  }

  // Puts the picture show itself back at its address in place of its stand-in.
  // The stand-in made at `address` (its recorded calls).
  FakeRoutine& stand_in(uint32_t address) { return *fakes.at(address); }

  void use_picture_show() { dispatch_table_set(kFeShowPicture, fe_show_picture); }

  using Detail = std::function<std::string(GuestCpuState&)>;

  // A recording stand-in at `address`; `detail` (when given) sets eax and names the argument that
  // goes into the log after the name; without it eax is the stand-in's `eax`.
  // A routine with a contract is stood in for through it (its kept registers come back as they
  // came, its argument bytes removed).
  FakeRoutine& record(uint32_t address, const std::string& name, Detail detail = nullptr) {
    FakeRoutine& f = listed_fake(address, [this, address, name, detail](GuestCpuState& c) {
      std::string entry = name;
      if (detail) {
        const std::string d = detail(c);
        if (!d.empty()) entry += " " + d;
      } else {
        c.eax = fakes.at(address)->eax;
      }
      log.push_back(entry);
      ticks_at[name] = guest_r32(kTickCounter);
    });
    fakes[address] = &f;
    f.stack_words = 4;
    return f;
  }
  // A recording stand-in that runs `check` on each call.
  FakeRoutine& check_on(uint32_t address, const std::string& name, std::function<void(GuestCpuState&)> check) {
    return record(address, name, Detail([check](GuestCpuState& c) {
                    check(c);
                    c.eax = 0;
                    return std::string();
                  }));
  }

  // Calls a routine with eax, edx and ebx as the game would; checks the registers it must keep.
  uint32_t run(uint32_t routine, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0) {
    GuestCpuState& c = cpu;
    c.eax = eax;
    c.edx = edx;
    c.ebx = ebx;
    c.ecx = 0x2222;
    c.esi = 0x3333;
    c.edi = 0x4444;
    c.ebp = 0x5555;
    const uint32_t esp = c.esp;
    call(c, routine, fetitle::kReturn);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.edx, edx);
    EXPECT_EQ(c.ebx, ebx);
    EXPECT_EQ(c.ecx, 0x2222u);
    EXPECT_EQ(c.esi, 0x3333u);
    EXPECT_EQ(c.edi, 0x4444u);
    EXPECT_EQ(c.ebp, 0x5555u);
    return c.eax;
  }

  // The log without the entries named in `drop`.
  std::vector<std::string> log_without(std::initializer_list<const char*> drop) const {
    std::vector<std::string> out;
    for (const std::string& e : log) {
      bool keep = true;
      for (const char* d : drop) keep = keep && e.rfind(d, 0) != 0;
      if (keep) out.push_back(e);
    }
    return out;
  }

  std::vector<std::string> log;
  std::map<uint32_t, FakeRoutine*> fakes;
  std::map<std::string, uint32_t> ticks_at;  // tick counter at each stand-in's last call
  std::deque<uint32_t> movie_results, keys, buttons;
  uint32_t present_ticks = 0;  // ticks each present takes
  uint32_t picture_result = 0, race_result = 0, random_pick = 0;
  bool demo_file_present = true;
};
