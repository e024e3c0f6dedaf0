// The load and save screen and its series twin: the front end's usual menu loop over eight
// items; the saved files themselves are handled by the saved-files list, the flow's two save
// dialogs and the race session launcher, which plays a chosen replay.
#include "game/screens/control/load_save.h"

#include <string>

#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_saves.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_text.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/screens/control/control_neighbours.h"
#include "game/screens/control/saves_files.h"
#include "game/sound/music/snd_music_choice.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace load_save_screen {
constexpr uint32_t kSoundMove = 71, kSoundAccept = 72;
constexpr uint32_t kButtonLeft = 1, kButtonRight = 2;
constexpr uint32_t kItems = 8;
enum Item : uint32_t {
  kSaveEvent = 0, kLoadEvent = 1, kDeleteEvent = 2, kSaveReplay = 3, kWatchFirst = 4, kWatchSecond = 5,
  kDeleteReplay = 6, kLeave = 7
};
// Hot-spot tops and bottoms by layout (x 0 to 640).
constexpr uint32_t kSpots[2][kItems][2] = {
    {{0, 135}, {140, 175}, {180, 215}, {220, 255}, {260, 295}, {300, 335}, {340, 400}, {410, 480}},
    {{0, 135}, {140, 175}, {180, 215}, {220, 280}, {285, 320}, {325, 360}, {365, 420}, {430, 480}},
};
// The frame: the two palettes and the name buffer handed to the save dialogs, and the launcher's
// scratch area.
constexpr uint32_t kFrameBlack = 0, kFramePalette = 768, kFrameText = 1536, kFrameScratch = 1536 + kLoadSaveTextBytes;
// The two palettes take 768 bytes each and the text 80, so the scratch area starts at 1616 and the
// frame is 1680 bytes.
constexpr uint32_t kFrameBytes = kFrameScratch + 64;

// One visit to either screen. run() sets up and repeats pass() until done_ is set; pass() picks
// the item under the pointer, draws, then handles buttons and keys. Drawing has two stages:
// redraw_ asks for the quick change of two items, which in turn asks for the full redraw on the
// next pass.
class LoadSaveScreen {
 public:
  LoadSaveScreen(GuestCpuState& c, uint32_t frame, bool series)
      : c_(c), frame_(frame), series_(series), self_(series ? kScrLoadSaveSeries : kScrLoadSave) {}

  void run(uint32_t mode) {
    // Only the low word of eax carries the mode.
    mode_ = mode & 0xFFFF;
    const uint32_t language = guest_rs16(kLanguageFlag) != 0 ? 1 : 0;
    layout_ = language;
    const auto& anchors = series_ ? kLoadSaveSeriesAnchors[language] : kLoadSaveAnchors[language];
    for (uint32_t i = 0; i < kItems; ++i) {
      anchor_x_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(anchors[0] + 2 * i)));
      anchor_y_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(anchors[1] + 2 * i)));
    }
    // The series is complete when the completion words add up to one per track: 8 for tracks 0 to
    // 7, or 9 when the bonus track is offered and its word is counted too.
    if (series_) {
      int32_t sum = 0;
      for (uint32_t t = 0; t < 8; ++t) sum += guest_rs16(kLoadSaveCompletion + 2 * t);
      series_complete_ = guest_r32(kBonusTrackWord) != 0 ? sum + guest_rs16(kLoadSaveCompletion + 16) == 9 : sum == 8;
    }
    current_ = previous_ = initial_item();
    // The pointer has to start on the chosen item, because pass() selects whatever available item
    // lies under it.
    pointer_to(current_);
    load_files();
    guest_w16(kSavedFilesArtSet, mode_ == 1 ? 1 : 0);
    plain(kFeMusicPrebuffer);
    // This cleared palette stays in the frame for the whole visit; watch_replay() uploads it again
    // to keep the display dark while the menu is rebuilt.
    call_eax(c_, kFePaletteClear, self_, frame_ + kFrameBlack);
    const uint32_t p = picture(kLoadSavePalette);
    // The palette entries are read from 16 bytes past the start of the found shape, and the
    // shape's first byte goes along as the stack argument.
    c_.eax = frame_ + kFramePalette;
    c_.edx = 0;
    c_.ebx = kFePaletteEntries;
    c_.ecx = p + 16;
    call_stdcall(c_, kFePaletteLoad, self_, {guest_r8(p)});
    if (pointer_visible()) call(c_, guest_r32(kMouseSlotPoll), self_);
    plain(kFeMouseNotePosition);

    while (!done_) {
      pass();
      guest_loop_tick();
    }
    // The picture is faded out before the colour table and the shapes are freed.
    regs(kFeFadeOut, 0, kFePaletteEntries);
    plain(kFeMusicPrebuffer);
    plain(kPalFreeInverseCube);
    call_args(c_, kMemFree, self_, {shapes_});
    call_args(c_, kTickSetDeadline, self_, {kLoadSaveIdleTicks});
    plain(kFeMouseNotePosition);
  }

 private:
  void plain(uint32_t target) { call(c_, target, self_); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, self_, eax, edx, ebx, ecx);
  }
  // pass() adds the result to its tick count; disarm() and accept() drop it, so time already gone
  // is not counted towards the next wait.
  uint32_t lap() { return call_args(c_, kTickLap, self_, {}); }
  uint32_t picture(uint32_t name) { return call_args(c_, kShapeFind, self_, {shapes_, name}); }
  void draw(uint32_t name) { call_args(c_, kShapeDrawPlaced, self_, {picture(name)}); }
  void pointer_to(uint32_t item) { regs(kFeMouseSetPosition, anchor_x_[item], anchor_y_[item]); }
  static bool pointer_visible() { return guest_r16(kMenuPointerVisible) != 0; }
  static bool linked() { return guest_r16(kLinkModeWord) != 0; }
  static bool event_on() { return guest_r16(kEventWord) != 0; }
  static bool race_type_3() { return guest_rs16(rs(kRsRaceType)) == 3; }
  // Saving the event from the twin depends on this: race type 3 with completion words still short
  // of the full sum.
  bool series_open() const { return race_type_3() && !series_complete_; }
  void deadline() { call_args(c_, kTickSetDeadline, self_, {kLoadSaveIdleTicks}); }

  uint32_t initial_item() const {
    if (series_) {
      if (linked()) return kDeleteEvent;
      if (event_on()) return series_open() ? kSaveEvent : kDeleteEvent;
      return kLoadEvent;
    }
    if (linked() || mode_ == 1) return kSaveReplay;
    return event_on() && race_type_3() ? kSaveEvent : kLoadEvent;
  }

  // Used by the mouse only. move() has its own skipping rules and accept() does not ask again, so
  // a change here has to be matched in move().
  bool available(uint32_t item) const {
    if (series_) {
      if (item == kSaveEvent) return series_open() && !linked();
      if (item == kLoadEvent) return false;
    } else {
      if (item == kSaveEvent) return event_on() && mode_ == 0 && !linked();
      if (item == kLoadEvent) return !event_on() && !linked();
    }
    if (item == kWatchFirst || item == kWatchSecond) return !linked();
    return true;
  }

  // The shape file and the colour table of the mode; the colour table must be a whole cube.
  void load_files() {
    shapes_ = regs(kFeLoadShapeFile, mode_ == 1 ? kLoadSaveShapeSession : kLoadSaveShapeHub);
    const uint32_t cube_name = mode_ == 1 ? kLoadSaveCubeSession : kLoadSaveCubeHub;
    const uint32_t cube = regs(kFeLoadFile, cube_name);
    const uint32_t size = call_args(c_, kMemBlockSize, self_, {cube});
    // A short table stops the program here, before its address is stored in the guest's pointer
    // word.
    if (size < kLoadSaveCubeBytes) {
      const std::string name = crt_guest_text(cube_name, 260);
      host_log("load and save: the colour table %s holds %u bytes, not %u", name.c_str(), size, kLoadSaveCubeBytes);
      host_fatal("The colour table %s is damaged: %u bytes instead of %u.", name.c_str(), size, kLoadSaveCubeBytes);
    }
    guest_w32(kInverseCubePointer, cube);
  }

  // Brings the finished menu bitmap to the display; the drawing itself has already gone into that
  // bitmap. The cursor is drawn after the present.
  void present() {
    call_args(c_, kGfxBeginBack, self_, {});
    call(c_, guest_r32(kMouseSlotHide2), self_);
    call_args(c_, kGfxVblankSync, self_, {});
    call_args(c_, kShapeDrawPlaced, self_, {guest_r32(guest_r32(kMenuScreenBitmap) + kControlBitmapImage)});
    plain(kSysPrePresentNop);
    call_args(c_, kGfxPresent, self_, {});
    plain(kFeCursorDraw);
  }

  // The picture names lie 8 bytes apart, but those of the first two items are swapped: item 0 uses
  // 0x4AF2A4 and item 1 uses 0x4AF29C. From item 2 on the formula holds, giving 0x4AF29C + 16 =
  // 0x4AF2AC.
  uint32_t plain_look(uint32_t item) const {
    if (item == kSaveEvent) return kLoadSavePlain0;
    if (item == kLoadEvent) return kLoadSavePlain1;
    return kLoadSavePlain1 + 8 * item;
  }

  // Redraws the menu from the background up, in layers: the highlight goes over the background and
  // the greyed pictures go over both, so this order matters.
  void full_pass() {
    call_args(c_, kGfxBegin, self_, {guest_r32(kMenuScreenBitmap)});
    draw(kLoadSaveBackground);
    draw(kLoadSaveHighlighted + 8 * current_);
    bool grey0, grey1;
    if (series_) {
      grey0 = !series_open();
      // The twin does not offer loading, so that item is greyed whatever the state.
      grey1 = true;
    } else {
      grey0 = mode_ == 1 || (mode_ == 0 && !event_on());
      grey1 = mode_ != 0 || event_on() || linked();
    }
    if (grey0) draw(kLoadSaveGreyed[0]);
    if (grey1) draw(kLoadSaveGreyed[1]);
    if (linked()) {
      draw(kLoadSaveGreyed[2]);
      draw(kLoadSaveGreyed[3]);
    }
    present();
    // The first picture is presented before the fade, so the palette brings up a screen that is
    // already complete. watch_replay() sets the flag again to get the same entry after a race.
    if (first_frame_) {
      if (pointer_visible()) regs(kFePointerPoll, 0);
      regs(kFeFadeIn, 0, kFePaletteEntries, frame_ + kFramePalette);
      plain(kTextInitColours);
      first_frame_ = false;
    }
    // The idle time counts from the last full redraw, so moving the selection also extends it.
    deadline();
    full_redraw_ = false;
  }

  // Draws just the item left and the item entered, without presenting; the full redraw it requests
  // follows in the next pass.
  void change_pass() {
    regs(kFePlaySound, kSoundMove);
    full_redraw_ = true;
    call_args(c_, kGfxBegin, self_, {guest_r32(kMenuScreenBitmap)});
    call(c_, guest_r32(kMouseSlotHide2), self_);
    call_args(c_, kGfxVblankSync, self_, {});
    // A load item that cannot be used is left as it is, since its plain picture would cover the
    // greyed one.
    if (previous_ != kLoadEvent || (!series_ && !event_on())) draw(plain_look(previous_));
    draw(kLoadSaveHighlighted + 8 * current_);
    redraw_ = false;
  }

  // Makes a held key wait the full repeat time again, counted from now.
  void disarm() {
    lap();
    keys_armed_ = false;
    armed_ticks_ = 0;
  }

  void pass() {
    for (uint32_t i = 0; i < kItems; ++i) {
      // The first available spot under the pointer wins. Over a gap or an unavailable item the
      // selection stays where it was.
      if (regs(kFeMouseInRect, 0, 640, kSpots[layout_][i][0], kSpots[layout_][i][1]) == 0) continue;
      if (!available(i)) continue;
      if (i != current_) {
        previous_ = current_;
        current_ = i;
        redraw_ = true;
      }
      break;
    }
    // The full redraw comes first, so one requested by change_pass() below waits for the next
    // pass.
    if (full_redraw_) full_pass();
    if (redraw_) change_pass();
    if (!keys_armed_) {
      armed_ticks_ += lap();
      // A key held down counts again after 26 ticks; a pass that reads no key arms the keys at
      // once, further down.
      if (static_cast<int16_t>(armed_ticks_) >= static_cast<int16_t>(kLoadSaveRepeatTicks)) keys_armed_ = true;
    }
    uint32_t buttons;
    if (pointer_visible()) {
      buttons = regs(kFePointerPoll, 0) & 0xFFFF;
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(buttons));
    } else {
      // With the pointer hidden nothing is polled here, and the last stored button state is used.
      buttons = guest_r16(kMenuMouseButtons);
    }
    // The buttons must be seen released before a press counts, so holding one down does not repeat
    // its action.
    if (buttons == 0) mouse_armed_ = true;
    plain(kFePointerWake);
    const uint32_t key = regs(kMenuReadKey, 0) & 0xFFFF;
    // Enter and Space are not held back by keys_armed_ here; accept() tests it itself.
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons == kButtonLeft && mouse_armed_)) {
      accept();
    } else if (key == 0) {
      keys_armed_ = true;
    } else if (keys_armed_) {
      if (key == kMenuKeyUp || key == kMenuKeyDown) {
        move(key == kMenuKeyUp);
      } else if (key == kMenuKeyEsc) {
        regs(kFePlaySound, kSoundAccept);
        done_ = true;
        disarm();
      } else {
        // A key with no meaning here still uses up the armed state.
        disarm();
      }
    }
    plain(kFeMusicPump);
    // The flag is set at this point only when a replay has just returned in this pass. The exit
    // test is then skipped, so the button state read before the race cannot close the screen.
    if (!first_frame_) {
      if (call_args(c_, kTickDeadlinePassed, self_, {}) != 0 || (buttons == kButtonRight && mouse_armed_)) {
        regs(kFePlaySound, kSoundAccept);
        done_ = true;
      }
    }
  }

  // Steps the selection by key, passing over items that are not offered. The corrections run in
  // sequence on the same number, so their order counts.
  void move(bool up) {
    plain(kFePointerHide);
    previous_ = current_;
    int32_t item = static_cast<int32_t>(current_);
    if (up) {
      --item;
      if (linked()) {
        if (item == 1) item = 7;
        // A linked session cannot watch replays: up from 6 gives 5 and then 3, and down from 3
        // gives 4 and then 6.
        if (item == 5) item = 3;
      }
      if (series_) {
        if (item == 1) item = series_open() ? 0 : 7;
      } else if (mode_ == 0 && event_on()) {
        if (item == 1) item = 0;
      } else if (mode_ == 0) {
        // Without an event there is nothing to save, so up from 1 goes past 0 to 7.
        if (item == 0) item = 7;
      } else if (item == 1) {
        item = 7;
      }
      if (item < 0) item = 7;
    } else {
      // Down from 7 gives 8 % 8 = 0, which the rules below may move on to the first item offered.
      item = (item + 1) % static_cast<int32_t>(kItems);
      if (linked()) {
        if (item == 0) item = 2;
        if (item == 4) item = 6;
      }
      if (series_) {
        if (series_open()) {
          if (item == 1) item = 2;
        } else if (item == 0) {
          item = 2;
        }
      } else {
        // Must come before the step from 0 to 1 below; placed after it, this line would push that
        // 1 on to 2 and the load item could not be reached going down.
        if (!event_on() && item == 1) item = 2;
        if (mode_ != 0) {
          if (item == 0) item = 2;
        } else if (event_on()) {
          if (item == 1) item = 2;
        } else if (item == 0) {
          item = 1;
        }
      }
    }
    current_ = static_cast<uint32_t>(item);
    // The pointer follows the selection; left behind, it could make the hit test in pass() pull
    // the selection back.
    pointer_to(current_);
    redraw_ = true;
    disarm();
  }

  // Runs the current item's action if the keys are armed, and disarms keys and mouse either way. A
  // held Enter comes here on each pass and restarts the count, so it does not repeat at the rate
  // of the arrow keys.
  void accept() {
    plain(kFeClickFeedback);
    if (keys_armed_) {
      regs(kFePlaySound, kSoundAccept);
      const uint32_t table = series_ ? kLoadSaveSeriesActions : kLoadSaveActions;
      const uint32_t code = guest_r32(table + 4 * current_);
      // Code addresses known to action() are handled in C++; another address found in the table is
      // dispatched as guest code, with self_ pushed as its return address.
      if (!action(code)) {
        push(c_, self_);
        guest_dispatch(c_, code);
      }
      // An action may have drawn over the menu, so it is redrawn, except when the leave item is
      // closing the screen.
      if (!leaving_) full_redraw_ = true;
      leaving_ = false;
    }
    lap();
    mouse_armed_ = keys_armed_ = false;
    armed_ticks_ = 0;
  }

  // Where the pointer goes after an action: the twin moves it only while it is hidden.
  void back_to_item(bool after_list) {
    if (series_) {
      if (after_list) plain(kFeMouseNotePosition);
      if (!pointer_visible()) pointer_to(current_);
    } else {
      pointer_to(current_);
    }
    deadline();
  }

  uint32_t saved_files(uint32_t mode) { return regs(kScrSavedFiles, mode); }

  // A name field copied into the dialogs' buffer: at most its 50 bytes, always terminated.
  uint32_t name_copy(uint32_t offset) {
    const std::string name = crt_guest_text(rs(offset), kRsNameBytes);
    const uint32_t buffer = frame_ + kFrameText;
    // Clearing the 80 bytes first supplies the terminator, as the name is written without one.
    for (uint32_t i = 0; i < kLoadSaveTextBytes; ++i) guest_w8(buffer + i, 0);
    guest_write(buffer, name.c_str(), static_cast<uint32_t>(name.size()));
    return buffer;
  }

  // Tells actions apart by code address, not by item number. Returns false for an unlisted
  // address, which accept() then dispatches.
  bool action(uint32_t code) {
    const uint32_t* codes = series_ ? kLoadSaveSeriesActionCode : kLoadSaveActionCode;
    if (code == codes[0]) {
      regs(kGameSaveEventDialog, name_copy(kRsEventName));
      back_to_item(false);
    } else if (code == codes[1]) {
      saved_files(kSavedFilesLoadEvent);
      if (series_) {
        // Loading is not offered in the twin, so the selection moves from that item to the next
        // one.
        if (!pointer_visible() && current_ == kLoadEvent) current_ = kDeleteEvent;
        back_to_item(true);
      } else {
        guest_w16(rs(kRsSegment), 0);
        // After the load list the selection goes to the leave item.
        current_ = kLeave;
        back_to_item(false);
      }
    } else if (code == codes[2]) {
      saved_files(kSavedFilesDeleteEvent);
      back_to_item(true);
    } else if (code == codes[3]) {
      regs(kGameSaveReplayDialog, name_copy(kRsReplayName));
      back_to_item(false);
    } else if (code == codes[4]) {
      watch_replay();
    } else if (code == codes[5]) {
      saved_files(kSavedFilesDeleteReplay);
      back_to_item(true);
    } else if (code == codes[6]) {
      done_ = true;
      leaving_ = true;
    } else {
      return false;
    }
    return true;
  }

  // Lets the player pick a replay, takes the menu down, plays the replay through the race launcher
  // and builds the menu up again. If nothing is picked, nothing has been freed and the menu simply
  // goes on.
  void watch_replay() {
    guest_w16(kSavedFilesReplayText, current_ == kWatchFirst ? 0 : 1);
    if ((saved_files(kSavedFilesPickReplay) & 0xFFFF) != 0) {
      // What is released from here on is created again after the race: colour table and shapes by
      // load_files(), then the menu bitmap, the sounds and the music. The two lists have to stay
      // in step.
      plain(kPalFreeInverseCube);
      call_args(c_, kMemFree, self_, {shapes_});
      plain(kFeMusicFadeOut);
      regs(kFeFadeOut, 0, kFePaletteEntries);
      plain(kFeMusicClose);
      call_args(c_, kBmpDestroy, self_, {guest_r32(kMenuScreenBitmap)});
      plain(kFeSoundsFree);
      plain(kFeBlankScreen);
      call_args(c_, kMouseSetArea, self_, {32, 200, 192, 288});
      // 1 or 2 names the kind of replay for the launcher; both paths below set the word back to 0
      // after the race.
      guest_w16(rs(kRsReplayMode), static_cast<uint16_t>(current_ == kWatchFirst ? 1 : 2));
      // Copied out before the race so that the plain screen can put the player's own choices back.
      // The twin does not restore them.
      const uint32_t mirrored = guest_r32(kLoadSaveMirrored), rally = guest_r32(kLoadSaveRally);
      uint8_t kept[kLoadSaveRaceConfigKeptBytes];
      for (uint32_t i = 0; i < kLoadSaveRaceConfigKeptBytes; ++i) kept[i] = guest_r8(kLoadSaveRaceConfigKept + i);
      // While the mute flag is set, the stored volumes are put back and the flag cleared before
      // the race starts.
      if (guest_r16(kLoadSaveMuteFlag) != 0) {
        guest_w32(rs(kRsMusicVolume), guest_r32(kLoadSaveMutedVolume32));
        guest_w16(rs(kRsVolume108), guest_r16(kLoadSaveMutedVolume16));
        guest_w16(kLoadSaveMuteFlag, 0);
      }
      regs(kGameRunRace, 2, frame_ + kFrameScratch);
      if (series_) {
        guest_w16(rs(kRsReplayMode), 0);
      } else {
        guest_w32(kLoadSaveMirrored, mirrored);
        guest_w32(kLoadSaveRally, rally);
        for (uint32_t i = 0; i < kLoadSaveRaceConfigKeptBytes; ++i) guest_w8(kLoadSaveRaceConfigKept + i, kept[i]);
        guest_w16(rs(kRsReplayMode), 0);
      }
      call_args(c_, kMouseSetArea, self_, {0, 0, 640, 480});
      call_args(c_, kGfxVblankWait, self_, {});
      call_args(c_, kPalSetEntries6bit, self_, {0, kFePaletteEntries, frame_ + kFrameBlack});
      plain(kFeBlankScreen);
      // A nonzero resolution word calls for setting the menu's 640 by 480 mode with 8 bits again,
      // after which the dark palette is uploaded and the screen blanked once more.
      if (guest_r16(rs(kRsResolution)) != 0) {
        call_args(c_, kDispSetMode, self_, {640, 480, 8});
        call_args(c_, kGfxVblankWait, self_, {});
        call_args(c_, kPalSetEntries6bit, self_, {0, kFePaletteEntries, frame_ + kFrameBlack});
        plain(kFeBlankScreen);
      }
      guest_w32(kMenuScreenBitmap, call_args(c_, kBmpCreate, self_, {640, 480, 0}));
      plain(kFeSoundsLoad);
      plain(kSndPlayMenuMusic);
      load_files();
      // Makes the next full redraw fade in from the dark palette; accept() requests that redraw
      // when this action returns.
      first_frame_ = true;
    }
    back_to_item(true);
  }

  GuestCpuState& c_;
  uint32_t frame_;
  bool series_;
  // The running screen's own entry address, given as the caller in the guest calls.
  uint32_t self_;
  uint32_t mode_ = 0, layout_ = 0;
  uint32_t current_ = 0, previous_ = 0;
  // full_redraw_ and first_frame_ start set so that the first pass draws the whole menu and fades
  // it in.
  bool redraw_ = false, full_redraw_ = true, first_frame_ = true, done_ = false, leaving_ = false;
  bool keys_armed_ = true, mouse_armed_ = true, series_complete_ = false;
  uint32_t armed_ticks_ = 0;
  uint32_t shapes_ = 0;
  uint32_t anchor_x_[kItems] = {}, anchor_y_[kItems] = {};
};

// Shared entry of both screens. Leave, Esc, the right button and the idle time-out all return 0,
// so the caller cannot tell them apart.
void run_screen(GuestCpuState& c, bool series) {
  KeepAllButEax keep(c);
  // The mode is read before the guest calls below reuse eax.
  const uint32_t mode = c.eax;
  GuestFrame frame(c, kFrameBytes);
  LoadSaveScreen screen(c, frame.at(0), series);
  screen.run(mode);
  ret_eax(c, 0);
}
}  // namespace load_save_screen

void scr_load_save(GuestCpuState& c) { load_save_screen::run_screen(c, false); }
void scr_load_save_series(GuestCpuState& c) { load_save_screen::run_screen(c, true); }
