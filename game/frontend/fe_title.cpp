// The title and attract sequence, one movie played full screen, and the picture show.
#include "game/frontend/fe_title.h"

#include <initializer_list>
#include <vector>

#include "game/call_sites.h"
#include "game/controls/controls_keys.h"  // key_flush, mouse_set_area, the mouse routine slots
#include "game/flow/flow_config.h"        // RaceSettings
#include "game/flow/flow_main.h"          // the movie switch
#include "game/flow/flow_session.h"       // game_run_race
#include "game/frontend/fe_calls.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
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
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kTitlePaletteBytes = 768;
constexpr uint32_t kTitleScratchBytes = 256;  // a formatted path before it is copied to its field
constexpr uint32_t kTitleWorkBytes = 64;      // the launcher's work area

bool title_movies_on() { return guest_rs16(kMovieSetting) != 0; }

// Copies the text at `from` into the field at `to` of `bytes` bytes, cut to fit and ended.
void title_copy_text(uint32_t to, uint32_t from, uint32_t bytes) {
  uint32_t i = 0;
  for (; i + 1 < bytes; ++i) {
    const uint8_t ch = guest_r8(from + i);
    if (ch == 0) break;
    guest_w8(to + i, ch);
  }
  guest_w8(to + i, 0);
}

// Formats into a scratch buffer on the stack, then into the field `to` of `bytes` bytes: a long
// folder or name is cut at the field's end instead of running over what follows it.
void title_format(GuestCpuState& c, uint32_t self, uint32_t to, uint32_t bytes, std::initializer_list<uint32_t> args) {
  GuestFrame scratch(c, kTitleScratchBytes * 2);
  // The scratch buffer holds well over a folder (80 bytes) and any name the program passes.
  std::vector<uint32_t> list{scratch.at(0)};
  list.insert(list.end(), args.begin(), args.end());
  switch (list.size()) {
    case 2: call_args(c, kRtSprintf, self, {list[0], list[1]}); break;
    case 3: call_args(c, kRtSprintf, self, {list[0], list[1], list[2]}); break;
    default: call_args(c, kRtSprintf, self, {list[0], list[1], list[2], list[3]}); break;
  }
  title_copy_text(to, scratch.at(0), bytes);
}

// Waits for the vertical blank, sets the black palette, clears both pages.
void title_black_out(GuestCpuState& c, uint32_t self, uint32_t palette) {
  call_args(c, kGfxVblankWait, self, {});
  call_args(c, kPalSetEntries6bit, self, {0, 256, palette});
  call_args(c, kFeClearScreens, self, {});
}

void title_set_mode(GuestCpuState& c, uint32_t self, uint32_t width, uint32_t height) {
  call_args(c, kDispSetMode, self, {width, height, 8});
}

uint32_t title_play(GuestCpuState& c, uint32_t self) {
  c.eax = kFeMoviePath;
  return call_args(c, kTgvPlayMovie, self, {});
}

// The pointer hidden, the local palette black, the key queue flushed.
void title_prepare(GuestCpuState& c, uint32_t self, uint32_t palette) {
  fe_call_slot(c, kMouseSlotHide2, self);
  c.eax = palette;
  call_args(c, kFePaletteClear, self, {});
  call_args(c, kKeyFlush, self, {});
}

// The demonstration race when due; answers the launcher's result, or `r` when none ran. The
// sequence runs it at two places, after the title picture or before the intro movies, and the
// launcher's call pushes the return address of the place.
uint32_t title_demo_race(GuestCpuState& c, uint32_t r, bool after_picture) {
  constexpr uint32_t self = kFeTitleSequence;
  if (guest_rs16(kAttractRanOnce) == 0) {
    guest_w16(kAttractRanOnce, 1);
    return r;
  }
  call_args(c, kMouseSetArea, self, {32, 200, 192, 288});
  guest_w16(rs(kRsReplayMode), static_cast<uint16_t>(kFeReplayModeDemo));
  const int32_t n = (guest_rs16(kAttractDemoCounter) + 1) % 3;
  guest_w16(kAttractDemoCounter, static_cast<uint16_t>(n));
  {
    GuestFrame frame(c, kTitleScratchBytes + kTitleWorkBytes);
    const uint32_t path = frame.at(0);
    const uint32_t work = frame.at(kTitleScratchBytes);
    title_format(c, self, rs(kRsReplayName), kFeReplayNameBytes, {kFeFormatReplayName, static_cast<uint32_t>(n + 1)});
    title_format(c, self, path, kTitleScratchBytes, {kFeFormatReplayPath, rs(kRsReplayName)});
    if (call_args(c, kFileExists, self, {path}) != 0) {
      c.eax = 2;
      c.edx = work;
      r = after_picture ? call_args(c, kGameRunRace, kSiteDemoRacePicture, {})
                        : call_args(c, kGameRunRace, kSiteDemoRaceMovies, {});
    }
  }
  guest_w16(rs(kRsReplayMode), 0);
  call_args(c, kMouseSetArea, self, {0, 0, 640, 480});
  return r;
}

// Loads the picture file `name` and its palette into `palette`; answers the shape archive.
uint32_t title_load_picture(GuestCpuState& c, uint32_t self, uint32_t name, uint32_t palette) {
  c.eax = name;
  const uint32_t archive = call_args(c, kFeLoadShapeFile, self, {});
  const uint32_t colours = call_args(c, kShapeFind, self, {archive, kFePictureShapePalette});
  c.eax = palette;
  c.edx = 0;
  c.ebx = 256;
  c.ecx = colours + 16;
  call_stdcall(c, kFePaletteLoad, self, {guest_r8(colours)});
  return archive;
}

// Draws the picture into the menu screen bitmap, copies that to the back buffer and presents.
void title_draw_picture(GuestCpuState& c, uint32_t self, uint32_t archive) {
  const uint32_t screen = guest_r32(kMenuScreenBitmap);
  call_args(c, kGfxBegin, self, {screen});
  call_args(c, kShapeDrawPlaced, self, {call_args(c, kShapeFind, self, {archive, kFePictureShapeImage})});
  call_args(c, kGfxBeginBack, self, {});
  call_args(c, kShapeDraw, self, {guest_r32(screen + kBmpImage), 0, 0});
  call_args(c, kGfxPresent, self, {});
}

// Hides the pointer and presents a page cleared to colour 0.
void title_blank(GuestCpuState& c, uint32_t self) {
  fe_call_slot(c, kMouseSlotHide2, self);
  call_args(c, kRasterFillClipRect, self, {0});
  call_args(c, kSysPrePresentNop, self, {});
  call_args(c, kGfxPresent, self, {});
}

void title_fade_in(GuestCpuState& c, uint32_t self, uint32_t palette) {
  c.eax = 0;
  c.edx = 256;
  c.ebx = palette;
  call_args(c, kFeFadeIn, self, {});
}

}  // namespace

void fe_play_movie(GuestCpuState& c) {
  constexpr uint32_t self = kFePlayMovie;
  FeKeep keep(c);
  const uint32_t name = c.eax;
  if (title_movies_on()) {
    GuestFrame frame(c, kTitlePaletteBytes);
    const uint32_t palette = frame.at(0);
    title_prepare(c, self, palette);
    title_black_out(c, self, palette);
    call_args(c, kGfxVblankWait, self, {});
    title_set_mode(c, self, 320, 200);
    title_black_out(c, self, palette);
    title_format(c, self, kFeMoviePath, kFeMoviePathBytes, {kFeFormatMoviePath, kFeMovieFolder, name});
    title_play(c, self);
    title_black_out(c, self, palette);
    title_set_mode(c, self, 640, 480);
    title_black_out(c, self, palette);
  }
  c.eax = 1;
  ret(c);
}

void fe_title_sequence(GuestCpuState& c) {
  constexpr uint32_t self = kFeTitleSequence;
  FeKeep keep(c);
  {
    GuestFrame frame(c, kTitlePaletteBytes);
    const uint32_t palette = frame.at(0);
    uint32_t r = 0;
    title_prepare(c, self, palette);
    if (!title_movies_on()) {
      c.eax = kFeTitlePictureName;
      c.edx = static_cast<uint32_t>(kFePictureWait);
      c.ebx = 0;
      if ((call_args(c, kFeShowPicture, self, {}) & 0xFFFF) == 0) title_demo_race(c, r, true);
    } else {
      r = title_demo_race(c, r, false);
      title_black_out(c, self, palette);
      title_set_mode(c, self, 320, 200);
      title_black_out(c, self, palette);
      if ((r & 0xFFFF) == 0) {
        title_format(c, self, kFeMoviePath, kFeMoviePathBytes, {kFeFormatIntroFirst, kFeMovieFolder});
        r = title_play(c, self);
      }
      if ((r & 0xFFFF) == 0) {
        int32_t n;
        if (guest_rs16(kAttractMiddleChosen) == 0) {
          guest_w16(kAttractMiddleChosen, 1);
          n = static_cast<int32_t>(call_args(c, kFeRandomThree, self, {}));
        } else {
          n = (guest_rs16(kAttractMiddleCounter) + 1) % 3;
        }
        guest_w16(kAttractMiddleCounter, static_cast<uint16_t>(n));
        title_format(c, self, kFeMoviePath, kFeMoviePathBytes,
                     {kFeFormatIntroMiddle, kFeMovieFolder, static_cast<uint32_t>(n + 1)});
        r = title_play(c, self);
      }
      if ((r & 0xFFFF) == 0) {
        title_format(c, self, kFeMoviePath, kFeMoviePathBytes, {kFeFormatIntroLast, kFeMovieFolder});
        title_play(c, self);
      }
    }
    call_args(c, kPalSetEntries6bit, self, {0, 256, palette});
    call_args(c, kFeClearScreens, self, {});
    title_set_mode(c, self, 640, 480);
    title_black_out(c, self, palette);
  }
  c.eax = 1;
  ret(c);
}

void fe_show_picture(GuestCpuState& c) {
  constexpr uint32_t self = kFeShowPicture;
  FeKeep keep(c);
  const uint32_t name = c.eax;
  const int32_t mode = fe_s16(c.edx);
  const bool music = fe_s16(c.ebx) != 0;
  uint32_t stop = 0;
  {
    GuestFrame frame(c, kTitlePaletteBytes);
    const uint32_t palette = frame.at(0);
    if (mode != kFePictureInPlace) title_blank(c, self);
    const uint32_t archive = title_load_picture(c, self, name, palette);
    if (music) call_args(c, kFeMusicPrebuffer, self, {});
    title_draw_picture(c, self, archive);
    if (mode != kFePictureInPlace) title_fade_in(c, self, palette);
    if (mode == kFePictureWait) {
      call_args(c, kTickSetDeadline, self, {music ? kFePictureTicksMusic : kFePictureTicks});
      for (;;) {
        if (call_args(c, kTickDeadlinePassed, self, {}) != 0 || stop != 0) {
          c.eax = 0;
          c.edx = 256;
          call_args(c, kFeFadeOut, self, {});
          break;
        }
        if (music) {
          c.eax = 0;
          call_args(c, kFeMusicPump, self, {});
        }
        if (guest_rs16(kMenuPointerVisible) != 0) {
          fe_call_slot(c, kMouseSlotPoll, self);
          guest_w16(kMenuMouseButtons, static_cast<uint16_t>(c.eax));
        }
        const int32_t key = fe_s16(call_args(c, kMenuReadKey, self, {}));
        if (key == 13 || key == 27 || key == 32 || guest_rs16(kMenuMouseButtons) != 0) stop = 1;
        guest_loop_tick();
      }
    }
    if (music) call_args(c, kFeMusicPrebuffer, self, {});
    call_args(c, kMemFree, self, {archive});
  }
  c.eax = stop;
  ret(c);
}

void fe_present_speed_test(GuestCpuState& c) {
  constexpr uint32_t self = kFeSpeedTest;
  FeKeep keep(c);
  uint32_t ticks = 0;
  {
    GuestFrame frame(c, kTitlePaletteBytes);
    const uint32_t palette = frame.at(0);
    title_blank(c, self);
    fe_call_slot(c, kMouseSlotHide2, self);
    const uint32_t archive = title_load_picture(c, self, kFeSpeedTestPictureName, palette);
    title_draw_picture(c, self, archive);
    title_fade_in(c, self, palette);
    call_args(c, kTickLap, self, {});
    for (uint32_t i = 0; i < kFeSpeedTestFrames; ++i) {
      title_draw_picture(c, self, archive);
      guest_loop_tick();
    }
    ticks = call_args(c, kTickLap, self, {});
    call_args(c, kMemFree, self, {archive});
  }
  c.eax = ticks;
  ret(c);
}
