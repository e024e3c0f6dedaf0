// The HUD's release around an in-race menu and the police stop notice, its reload afterwards, and
// the free of its blocks at the end of a race.
#include "game/race/hud/hud_release.h"
#include "game/race/hud/hud_setup.h"
#include "game/race/hud/hud_setup_neighbours.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

// Swaps the HUD's shape bank for a stop notice picture and back, and the palette with it. Showing
// the notice frees the bank, saves the palette on screen and loads the notice file; the release
// blanks the screen, puts the saved entries back and frees that file; the reload brings the car's
// shapes back and repaints. The bank word and the notice file word hold block addresses, 0 meaning
// none, and the routines test them to decide what is left to free or load.
constexpr uint32_t kReleaseSavedEntries = 254;  // entries 254 and 255 stay as they are

bool release_overlay() { return guest_r32(kRaceLowResolution) != 0; }

void release_free(GuestCpuState& c, uint32_t word, uint32_t from) {
  // The word is zeroed along with the free, because a zero word is what makes hud_show_stop_notice
  // and hud_reload load again; a word already 0 is skipped.
  const uint32_t block = guest_r32(word);
  if (block == 0) return;
  call_args(c, kMemFree, from, {block});
  guest_w32(word, 0);
}

// Drawing begins on the overlay bitmap in the 320x200 layout, else on the screen.
void release_begin_target(GuestCpuState& c, uint32_t from) {
  if (release_overlay()) {
    call_args(c, kGfxBegin, from, {guest_r32(kRaceOverlayBitmap)});
  } else {
    call(c, kGfxBeginScreen, from);
  }
}

// Puts back what hud_show_stop_notice stored in kHudPaletteSaved, so that buffer must have been
// filled first.
void release_set_saved_palette(GuestCpuState& c, uint32_t from) {
  call_args(c, kPalSetEntries6bit, from, {0, kReleaseSavedEntries, kHudPaletteSaved});
}

uint32_t release_append(uint32_t buffer, uint32_t at, uint32_t text, uint32_t room) {
  // Stops one byte short of `room` to keep space for the terminator: with 260 bytes at most 259
  // characters are stored. The returned offset is that of the terminator, where the next append
  // continues.
  for (uint32_t i = 0; at + 1 < room; ++i, ++at) {
    const uint8_t ch = guest_r8(text + i);
    if (ch == 0) break;
    guest_w8(buffer + at, ch);
  }
  guest_w8(buffer + at, 0);
  return at;
}

// The notice's file name in the game image's tables by kind, layout, language and the live race.
uint32_t release_notice_name() {
  const bool small = guest_r32(kRaceHighResolution) == 0;
  const bool english = guest_r16(kLanguageFlag) == 0;
  const bool racing = guest_r32(kRacePhase) == 1;
  // For example 320x200, English and not racing gives 4 + 2 + 1 = 7, so kind a reads at 0x4ADEA4 +
  // 84 and kind b at 0x4ADF04 + 56, the last name of each table. Kind a wins when both requests
  // are set.
  const uint32_t index = (small ? 4 : 0) + (english ? 2 : 0) + (racing ? 0 : 1);
  return guest_r32(kHudStopNoticeA) != 0 ? kHudNoticeNamesA + 12 * index : kHudNoticeNamesB + 8 * index;
}

}  // namespace

void hud_release(GuestCpuState& c) {
  KeepAllButEax keep(c);
  release_free(c, kHudShapeBank, kHudRelease);
  if (guest_r32(kHudStopNoticeFile) != 0) {
    const uint32_t width = guest_r32(kRaceScreenWidth), height = guest_r32(kRaceScreenHeight);
    // The clip is opened to the whole race screen before the fill, since a narrower clip left by
    // earlier drawing would leave parts of the notice standing.
    auto blank = [&] {
      c.eax = 0;
      c.edx = 0;
      c.ebx = width;
      c.ecx = height;
      call(c, kViewClipRect, kHudRelease);
      call_args(c, kRasterFillClipRect, kHudRelease, {0});
    };
    if (release_overlay()) {
      call(c, kFeClearScreens, kHudRelease);
      call_args(c, kGfxBegin, kHudRelease, {guest_r32(kRaceOverlayBitmap)});
      blank();
      call(c, kGfxBeginBack, kHudRelease);
      call_args(c, kShapeDrawPlaced, kHudRelease, {guest_r32(guest_r32(kRaceOverlayBitmap) + 44)});
      call(c, kGfxPresent, kHudRelease);
    } else {
      call(c, kGfxBeginScreen, kHudRelease);
      blank();
      call(c, kGfxEnd, kHudRelease);
    }
    // The palette changes only after the picture is blanked, so the notice is not seen in the
    // race's colours.
    release_set_saved_palette(c, kHudRelease);
    release_free(c, kHudStopNoticeFile, kHudRelease);
  }
  ret(c);
}

void hud_show_stop_notice(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Loading happens only on the first call; later calls find the file word set and just draw the
  // picture again.
  if (guest_r32(kHudStopNoticeFile) == 0) {
    guest_w32(kTimerHold, 1);
    release_free(c, kHudShapeBank, kHudShowStopNotice);
    GuestFrame frame(c, kHudPathBytes);
    const uint32_t path = frame.at(0);
    uint32_t at = release_append(path, 0, kMiscFolder, kHudPathBytes);
    at = release_append(path, at, release_notice_name(), kHudPathBytes);
    release_append(path, at, kHudNoticeEnding, kHudPathBytes);
    c.eax = path;
    call_args(c, kShapeLoad, kHudShowStopNotice, {path, 0});
    const uint32_t file = c.eax;
    guest_w32(kHudStopNoticeFile, file);
    call_args(c, kShapeFind, kHudShowStopNotice, {file, kHudNoticePictureName});
    guest_w32(kHudStopNoticePicture, c.eax);
    // All 256 entries are saved before any is replaced, though only the first 254 are ever put
    // back.
    call_args(c, kPalGetEntries6bit, kHudShowStopNotice, {0, 256, kHudPaletteSaved});
    call_args(c, kShapeFindOrNull, kHudShowStopNotice, {file, kHudPaletteName});
    const uint32_t palette = c.eax;
    if (palette == 0) {
      // Without its palette record the notice is shown in the palette on screen.
      host_log("race: stop notice file has no palette record; the palette is left as it is");
    } else if (guest_r32(kRacePhase) == 1) {
      // In the live race the notice brings its own colours, which start 16 bytes into the record.
      // In other phases the file's shapes go through the remap instead and no palette entries are
      // set here.
      call_args(c, kPalSetEntries6bit, kHudShowStopNotice, {0, kReleaseSavedEntries, palette + 16});
    } else {
      c.eax = file;
      c.edx = palette + 16;
      call(c, kFeShapeRemap, kHudShowStopNotice);
    }
    guest_w32(kTimerHold, 0);
  }
  release_begin_target(c, kHudShowStopNotice);
  if (guest_r16(rs(kRsMusicOn)) != 0) call(c, kFeMusicPumpRace, kHudShowStopNotice);
  call(c, kHudSetStripClip, kHudShowStopNotice);
  call_args(c, kShapeDrawPlaced, kHudShowStopNotice, {guest_r32(kHudStopNoticePicture)});
  ret(c);
}

void hud_set_panel_flag(GuestCpuState& c) {
  // While this is 1, hud_reload leaves out the dash panel; hud_clear_panel_flag lifts it.
  guest_w32(kHudPanelDrawSuppressed, 1);
  ret(c);
}

void hud_clear_panel_flag(GuestCpuState& c) {
  guest_w32(kHudPanelDrawSuppressed, 0);
  ret(c);
}

void hud_reload(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // A bank still loaded means nothing was released, so there is nothing to restore; eax is not
  // given a result on this path.
  if (guest_r32(kHudShapeBank) != 0) {
    ret(c);
    return;
  }
  release_free(c, kHudStopNoticeFile, kHudReload);
  if (release_overlay()) {
    call(c, kFeClearScreens, kHudReload);
    call_args(c, kGfxBegin, kHudReload, {guest_r32(kRaceOverlayBitmap)});
  } else {
    call(c, kGfxBeginScreen, kHudReload);
  }
  call_args(c, kRasterFillClipRect, kHudReload, {0});
  if (!release_overlay()) call(c, kGfxEnd, kHudReload);

  // The name was kept by the first load. With edx = 0 the loader leaves the dial rectangles, point
  // tables and run lists of that load in place.
  c.eax = kHudCarName;
  c.edx = 0;
  call(c, kLoadCarHudShapes, kHudReload);
  if (guest_r32(kRaceStateWord) != 0) {
    ret(c);
    return;
  }
  release_set_saved_palette(c, kHudReload);
  c.eax = guest_r32(kHudShapeBank);
  c.edx = guest_r32(kHudPaletteSource);
  call(c, kFeShapeRemap, kHudReload);
  release_begin_target(c, kHudReload);

  uint32_t result = 1;
  // A notice still requested returns 0 and leaves the panel undrawn; otherwise the result is 1,
  // whether or not the panel's own conditions let it be drawn.
  if (guest_r32(kHudStopNoticeA) != 0 || guest_r32(kHudStopNoticeB) != 0) {
    result = 0;
  } else if (guest_r32(kHudOverlayShown) == 0 && guest_r32(kMainCamera) == 0 && guest_r32(kHudPanelDrawSuppressed) == 0) {
    c.eax = 1;
    call(c, kHudDrawDashPanel, kHudReload);
  }
  guest_w32(guest_r32(kRacePhase) == 1 ? kOverlayRedraw : kVcrRedrawRequest, 1);
  c.eax = result;
  ret(c);
}

void hud_free_race_blocks(GuestCpuState& c) {
  KeepAllButEax keep(c);
  release_free(c, kHudShapeBank, kHudFreeRaceBlocks);
  release_free(c, kHudStopNoticeFile, kHudFreeRaceBlocks);
  release_free(c, kHudShadeTable, kHudFreeRaceBlocks);
  call(c, kPalFreeInverseCube, kHudFreeRaceBlocks);
  for (uint32_t e : kHudFreedEntries) guest_w8(kUsableEntries + e, 1);
  guest_w32(kHudStopNoticeA, 0);
  guest_w32(kHudStopNoticeB, 0);
  // Only a hold of exactly 1 is lifted; other values stay.
  if (guest_r32(kWorldUpdateHold) == 1) guest_w32(kWorldUpdateHold, 0);
  guest_w32(kHudMirrorAllowed, 0);
  // The run lists' block is cleared once freed, so that a second race end cannot free it again.
  release_free(c, kHudDashRunlistBlock, kHudFreeRaceBlocks);
  ret(c);
}
