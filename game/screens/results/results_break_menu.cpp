// The race-break menus: the finish menu after an event (leave, two replays of the race just run,
// the session options, the results pages again, chat in linked play) and the checkpoint menu
// between the segments of an open-road event (the same items, go on in place of leave, and an end
// of the event after a question), with the barrier before the next segment in linked play.
#include <initializer_list>
#include <vector>

#include "game/race/race_main.h"  // the timer tick counter the menus blink by
#include "game/screens/results/results_break_menu.h"
#include "game/screens/results/results_neighbours.h"
#include "game/screens/results/results_session_options.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kBreakBlinkClock = kMusicNumberCounter;  // the timer callback's i32 tick count
constexpr uint32_t kSoundMove = 71, kSoundAccept = 72;
constexpr uint32_t kButtonLeft = 1, kButtonRight = 2;
constexpr uint32_t kItemLeave = 0, kItemReplayFirst = 1, kItemReplaySecond = 2, kItemOptions = 3, kItemPages = 4,
                   kItemChat = 5, kItemEndEvent = 6;
constexpr uint32_t kFinishRefreshItem = kItemPages;  // where the finish menu's highlight goes off the chat item
constexpr uint32_t kLauncherRunMode = 2;
constexpr uint32_t kScreenWidth = 640, kScreenHeight = 480, kScreenBits = 8;
constexpr uint32_t kReplayArea[4] = {32, 200, 192, 288};
constexpr uint32_t kFullArea[4] = {0, 0, 640, 480};
constexpr uint32_t kPointsWords = 8;

class BreakMenu {
 public:
  BreakMenu(GuestCpuState& c, bool checkpoint, uint32_t black, uint32_t palette)
      : c_(c), checkpoint_(checkpoint), black_(black), palette_(palette),
        self_(checkpoint ? kScrCheckpointMenu : kScrFinishMenu),
        items_(checkpoint ? kCheckpointItemCount : kFinishItemCount),
        shape_file_(checkpoint ? kCheckpointShapeFile : kFinishShapeFile),
        cube_file_(checkpoint ? kCheckpointCubeFile : kFinishCubeFile) {}

  uint32_t run() {
    set_up();
    for (;;) {
      pass();
      if (done_) break;
      guest_loop_tick();
    }
    if (checkpoint_) leave_checkpoint();
    release();
    return static_cast<uint32_t>(static_cast<int32_t>(result_));
  }

 private:
  // Calls.
  void plain(uint32_t target) { call(c_, target, self_); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, self_, eax, edx, ebx, ecx);
  }
  uint32_t stack(uint32_t target, std::initializer_list<uint32_t> args) { return call_args(c_, target, self_, args); }
  void slot(uint32_t address) {
    c_.eax = 0;
    call(c_, guest_r32(address), self_);
  }
  uint32_t picture(uint32_t name) { return stack(kShapeFind, {archive_, name}); }
  void draw(uint32_t name) { stack(kShapeDrawPlaced, {picture(name)}); }
  void draw_keyed(uint32_t name) { stack(kShapeDrawKeyedPlaced, {picture(name)}); }
  void begin_screen() { stack(kGfxBegin, {guest_r32(kMenuScreenBitmap)}); }
  void arm_deadline() { stack(kTickSetDeadline, {kBreakIdleTicks}); }
  uint32_t lap() { return stack(kTickLap, {}); }
  void fade_out() { regs(kFeFadeOut, 0, kFePaletteEntries); }
  bool linked() const { return guest_r16(kLinkModeWord) != 0; }
  bool pointer_visible() const { return guest_r16(kMenuPointerVisible) != 0; }
  uint32_t buttons() const { return guest_r16(kMenuMouseButtons); }
  bool in_range(uint32_t item) const { return item < items_; }
  void pointer_to(uint32_t item) {
    if (!in_range(item)) return;
    regs(kFeMouseSetPosition, anchor_x_[item], anchor_y_[item]);
  }

  bool available(uint32_t item) const {
    if (item == kItemReplayFirst || item == kItemReplaySecond) return !linked();
    if (item == kItemChat) return linked();
    return true;
  }

  void load_files() {
    archive_ = regs(kFeLoadShapeFile, shape_file_);
    guest_w32(kInverseCubePointer, regs(kFeLoadFile, cube_file_));
  }
  void load_cube() { guest_w32(kInverseCubePointer, regs(kFeLoadFile, cube_file_)); }
  void load_palette() {
    const uint32_t p = picture(kBreakPalettePicture);
    c_.eax = palette_;
    c_.edx = 0;
    c_.ebx = kFePaletteEntries;
    c_.ecx = p + kResultsShapePalette;
    call_stdcall(c_, kFePaletteLoad, self_, {guest_r8(p)});
  }

  void set_up() {
    const uint32_t xs = checkpoint_ ? kCheckpointAnchorX : kFinishAnchorX;
    const uint32_t ys = checkpoint_ ? kCheckpointAnchorY : kFinishAnchorY;
    for (uint32_t i = 0; i < items_; ++i) {
      anchor_x_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(xs + 2 * i)));
      anchor_y_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(ys + 2 * i)));
    }
    pointer_to(0);
    load_files();
    plain(kFeMusicPrebuffer);
    regs(kFePaletteClear, black_);
    load_palette();
    if (pointer_visible()) slot(kMouseSlotPoll);
    plain(kFeMouseNotePosition);
    guest_w32(kBreakBlinkClock, 0);
  }

  void select(uint32_t item) {
    previous_ = selection_;
    selection_ = item;
    changed_ = true;
  }

  void full_drawing() {
    begin_screen();
    draw(kBreakBackground);
    if (linked())
      for (uint32_t overlay : kBreakLinkOverlays) draw(overlay);
    if (regs(kLinkAnyPlayerInChat, 0) == 1 && blink_ == 1) draw_keyed(kBreakChatIndicator);
    if (in_range(selection_)) draw(kBreakHighlighted[selection_]);
    stack(kGfxBeginBack, {});
    slot(kMouseSlotHide2);
    stack(kShapeDrawPlaced, {guest_r32(guest_r32(kMenuScreenBitmap) + kResultsBitmapImage)});
    plain(kSysPrePresentNop);
    stack(kGfxPresent, {});
    plain(kFeCursorDraw);
    if (fade_pending_) {
      plain(kFeMouseNotePosition);
      if (pointer_visible()) slot(kMouseSlotPoll);
      load_palette();
      regs(kFeFadeIn, 0, kFePaletteEntries, palette_);
      plain(kTextInitColours);
      fade_pending_ = false;
    }
    arm_deadline();
    changed_ = false;
    redraw_ = false;
  }

  void highlight_drawing() {
    redraw_ = true;
    begin_screen();
    regs(kFePlaySound, kSoundMove);
    slot(kMouseSlotHide2);
    stack(kGfxVblankSync, {});
    if (in_range(previous_)) draw(kBreakPlain[previous_]);
    if (in_range(selection_)) draw(kBreakHighlighted[selection_]);
    changed_ = false;
  }

  // The replay of the race just run, one of two ways; the event's results, the race's points and
  // a completed race's end state come back as they were.
  void replay(uint32_t way) {
    if (checkpoint_) {
      plain(kFeMusicFadeOut);
      fade_out();
      plain(kFeMusicClose);
      stack(kBmpDestroy, {guest_r32(kMenuScreenBitmap)});
      stack(kMemFree, {archive_});
      plain(kPalFreeInverseCube);
    } else {
      plain(kFeMusicFadeOut);
      fade_out();
      plain(kFeMusicClose);
      stack(kMemFree, {archive_});
      plain(kPalFreeInverseCube);
      stack(kBmpDestroy, {guest_r32(kMenuScreenBitmap)});
    }
    plain(kFeSoundsFree);
    stack(kRtSprintf, {rs(kRsReplayName), kBreakReplayName});
    if (pointer_visible()) slot(kMouseSlotHide2);
    plain(kFeBlankScreen);
    stack(kMouseSetArea, {kReplayArea[0], kReplayArea[1], kReplayArea[2], kReplayArea[3]});
    guest_w16(rs(kRsReplayMode), static_cast<uint16_t>(way));
    if (guest_r16(kMuteFlag) != 0) {
      guest_w16(rs(kRsVolume108), guest_r16(kMutedVolume));
      guest_w32(rs(kRsMusicVolume), guest_r32(kMutedMusicVolume));
      guest_w16(kMuteFlag, 0);
    }
    uint16_t points[kPointsWords];
    for (uint32_t k = 0; k < kPointsWords; ++k) points[k] = guest_r16(car_timing(k) + kCtSeriesPoints);
    std::vector<uint8_t> event(kEventSaveBytes);
    guest_read(kEventSave, event.data(), kEventSaveBytes);
    const bool completed = guest_r16(kRaceEndCopy) == 1;
    regs(kGameRunRace, kLauncherRunMode);
    if (completed) guest_w16(kRaceEndCopy, 1);
    guest_write(kEventSave, event.data(), kEventSaveBytes);
    for (uint32_t k = 0; k < kPointsWords; ++k) guest_w16(car_timing(k) + kCtSeriesPoints, points[k]);
    stack(kMouseSetArea, {kFullArea[0], kFullArea[1], kFullArea[2], kFullArea[3]});
    guest_w16(rs(kRsReplayMode), 0);
    stack(kGfxVblankWait, {});
    stack(kPalSetEntries6bit, {0, kFePaletteEntries, black_});
    plain(kFeBlankScreen);
    if (guest_r16(rs(kRsResolution)) != 0) {
      stack(kDispSetMode, {kScreenWidth, kScreenHeight, kScreenBits});
      stack(kGfxVblankWait, {});
      stack(kPalSetEntries6bit, {0, kFePaletteEntries, black_});
      plain(kFeBlankScreen);
    }
    regs(kFeCursorLoad, 0);
    guest_w32(kMenuScreenBitmap, stack(kBmpCreate, {kScreenWidth, kScreenHeight, 0}));
    plain(kFeSoundsLoad);
    plain(kSndPlayMenuMusic);
    load_files();
    resume();
  }

  void page(uint32_t address, uint32_t mode) { call_eax(c_, address, self_, mode); }

  // The results pages of the race just run, again.
  void pages() {
    const int32_t type = guest_rs16(rs(kRsRaceType));
    const bool series = type == 2 || type == 3;
    if (checkpoint_) {
      if (series) {
        if (!linked()) page(kScrRaceSummary, 0);
        page(kScrSeriesStandings, 1);
      } else {
        page(kScrRaceSummary, 0);
      }
      return;
    }
    const bool lap_track = guest_rs16(rs(kRsTrack)) >= 3;
    if (lap_track) {
      if (linked() && series) {
        page(kScrSeriesStandings, 1);
      } else {
        page(kScrRaceResults, 0);
        if (series) page(kScrSeriesStandings, 1);
      }
      if (type == 3) page(kScrSeriesStandings, 0);
      return;
    }
    if (linked() && series) {
      page(kScrSeriesStandings, 1);
    } else {
      page(kScrRaceSummary, 1);
      if (series) page(kScrSeriesStandings, 1);
      page(kScrRaceOutcome, 0);
    }
    if (type == 3) page(kScrSeriesStandings, 0);
  }

  void resume() {
    plain(kFeMusicPrebuffer);
    pointer_to(selection_);
    redraw_ = true;
    fade_pending_ = true;
  }

  void action() {
    switch (selection_) {
      case kItemLeave:
        result_ = 1;
        done_ = true;
        break;
      case kItemReplayFirst:
      case kItemReplaySecond:
        replay(selection_);
        break;
      case kItemOptions:
        fade_out();
        plain(kFeMusicPrebuffer);
        plain(kPalFreeInverseCube);
        stack(kMemFree, {archive_});
        regs(kScrSessionOptions, checkpoint_ ? 0 : 1);
        load_files();
        load_palette();
        resume();
        break;
      case kItemPages:
        fade_out();
        plain(kFeMusicPrebuffer);
        plain(kPalFreeInverseCube);
        pages();
        load_cube();
        resume();
        break;
      case kItemChat:
        fade_out();
        plain(kFeMusicPrebuffer);
        plain(kPalFreeInverseCube);
        if (checkpoint_) {
          plain(kScrLinkChat);
          load_cube();
        } else {
          stack(kMemFree, {archive_});
          plain(kScrLinkChat);
          load_files();
          load_palette();
          plain(kTextInitColours);
        }
        resume();
        break;
      case kItemEndEvent: {
        if (!checkpoint_) break;
        const uint32_t question = guest_r16(kLanguageFlag) != 0 ? kCheckpointQuitFirst : kCheckpointQuitSecond;
        if (regs(kMenuPopupChoose, question) != 0) {
          result_ = 0;
          music_close_ = false;
          done_ = true;
        }
        break;
      }
      default:
        break;
    }
  }

  void move_up() {
    uint32_t s = selection_ == 0 ? items_ - 1 : selection_ - 1;
    if (linked() && s == kItemReplaySecond) s = kItemLeave;
    if (!linked() && s == kItemChat) s = kItemPages;
    select(s);
  }
  void move_down() {
    uint32_t s = (selection_ + 1) % items_;
    if (!linked() && s == kItemChat) s = checkpoint_ ? kItemEndEvent : kItemLeave;
    if (linked() && s == kItemReplayFirst) s = kItemOptions;
    select(s);
  }

  void pass() {
    plain(kLinkSyncRaceSettings);
    for (uint32_t i = 0; i < items_; ++i) {
      if (!available(i)) continue;
      if (regs(kFeMouseInRect, 0, kScreenWidth, kBreakBands[i].top, kBreakBands[i].bottom) != 0) {
        if (i != selection_) select(i);
        break;
      }
    }
    if (guest_rs32(kBreakBlinkClock) >= static_cast<int32_t>(kBreakBlinkTicks)) {
      guest_w32(kBreakBlinkClock, 0);
      blink_ = 1 - blink_;
      if (regs(kLinkAnyPlayerInChat, 0) != 0) {
        chat_shown_ = true;
        redraw_ = true;
      } else if (chat_shown_) {
        chat_shown_ = false;
        redraw_ = true;
      }
    }
    if (redraw_) full_drawing();
    if (changed_) highlight_drawing();
    if (!input_ready_) {
      repeat_ticks_ += lap();
      if (static_cast<int16_t>(repeat_ticks_) >= static_cast<int16_t>(kBreakRepeatTicks)) input_ready_ = true;
    }
    if (pointer_visible()) {
      const uint32_t b = regs(kFePointerPoll, 0) & 0xFFFF;
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
      if (b == 0) released_ = true;
    } else if (buttons() == 0) {
      released_ = true;
    }
    plain(kFePointerWake);
    const uint32_t key = regs(kMenuReadKey, 0) & 0xFFFF;
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons() == kButtonLeft && released_)) {
      plain(kFeClickFeedback);
      if (input_ready_) {
        regs(kFePlaySound, kSoundAccept);
        action();
        arm_deadline();
      }
      released_ = false;
      input_ready_ = false;
      repeat_ticks_ = 0;
      lap();
    } else if (key != 0) {
      if (input_ready_) {
        if (key == kMenuKeyEsc) {
          if (!linked()) {
            regs(kFePlaySound, kSoundAccept);
            done_ = true;
          }
        } else if (key == kMenuKeyUp || key == kMenuKeyDown) {
          plain(kFePointerHide);
          if (key == kMenuKeyUp) move_up(); else move_down();
          pointer_to(selection_);
        }
        lap();
        input_ready_ = false;
        repeat_ticks_ = 0;
      }
    } else {
      input_ready_ = true;
    }
    plain(kFeMusicPump);
    if (guest_r16(kLinkSettingsRefresh) != 0) {
      if (selection_ == kItemChat && !linked()) {
        const uint32_t to = checkpoint_ ? kItemEndEvent : kFinishRefreshItem;
        selection_ = to;
        previous_ = to;
        pointer_to(to);
      }
      redraw_ = true;
      guest_w16(kLinkSettingsRefresh, 0);
    }
    if (linked()) {
      if (guest_r16(kLinkHostBarrier) == 1) {
        result_ = 1;
        done_ = true;
      } else if (checkpoint_ && guest_r16(kLinkAbort) != 0) {
        result_ = 0;
        done_ = true;
      }
    }
    if (!checkpoint_ && !fade_pending_) {
      const bool idle = stack(kTickDeadlinePassed, {}) != 0;
      if ((idle || (buttons() == kButtonRight && released_)) && !linked()) done_ = true;
    }
  }

  // Before the next segment of a linked event every machine waits for the others.
  void leave_checkpoint() {
    if (!linked()) return;
    const bool second = guest_r16(kLanguageFlag) == 0;
    if (result_ != 1) {
      guest_w16(kLinkAbort, 1);
      return;
    }
    regs(kMenuPopupDraw, second ? kCheckpointWaitSecond : kCheckpointWaitFirst);
    regs(kLinkStartWait, 0xFFFFFFFFu);
    if (regs(kLinkWaitAllPlayers, 1) != 0) {
      guest_w16(kLinkHostBarrier, 0);
    } else {
      const bool aborted = guest_r16(kLinkAbort) != 0;
      const uint32_t text = aborted ? (second ? kCheckpointAbortedSecond : kCheckpointAbortedFirst)
                                    : (second ? kCheckpointFailedSecond : kCheckpointFailedFirst);
      regs(kMenuPopupDraw, text);
      music_close_ = false;
      result_ = 0;
      guest_w16(kLinkAbort, 1);
    }
    stack(kTickSetDeadline, {kCheckpointHoldTicks});
    while (stack(kTickDeadlinePassed, {}) == 0) {
      if (pointer_visible()) slot(kMouseSlotPoll);
      plain(kFeMusicPump);
      guest_loop_tick();
    }
  }

  void release() {
    stack(kMemFree, {archive_});
    plain(kPalFreeInverseCube);
    if (checkpoint_) {
      if (music_close_) plain(kFeMusicFadeOut);
      plain(kFeSoundsFree);
      fade_out();
      plain(music_close_ ? kFeMusicClose : kFeMusicPrebuffer);
    } else {
      plain(kFeSoundsFree);
      fade_out();
      plain(kFeMusicPrebuffer);
    }
    stack(kBmpDestroy, {guest_r32(kMenuScreenBitmap)});
    plain(kFeMouseNotePosition);
  }

  GuestCpuState& c_;
  const bool checkpoint_;
  const uint32_t black_, palette_, self_, items_, shape_file_, cube_file_;
  uint32_t archive_ = 0;
  uint32_t anchor_x_[kCheckpointItemCount] = {}, anchor_y_[kCheckpointItemCount] = {};
  uint32_t selection_ = 0, previous_ = 0, blink_ = 0, repeat_ticks_ = 0;
  int16_t result_ = 1;
  bool changed_ = false, redraw_ = true, fade_pending_ = true, input_ready_ = true, released_ = true;
  bool chat_shown_ = false, done_ = false, music_close_ = true;
};

void break_menu_run(GuestCpuState& c, bool checkpoint) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, 2 * kFePaletteBufferBytes);
  BreakMenu menu(c, checkpoint, frame.at(0), frame.at(kFePaletteBufferBytes));
  const uint32_t result = menu.run();
  ret_eax(c, result);
}

}  // namespace

void scr_finish_menu(GuestCpuState& c) { break_menu_run(c, false); }
void scr_checkpoint_menu(GuestCpuState& c) { break_menu_run(c, true); }
