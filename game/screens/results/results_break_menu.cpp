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
// Item numbers double as indexes into the anchor, band and picture tables, and the replay numbers
// 1 and 2 are also written as the replay mode, so they can't be renumbered alone.
constexpr uint32_t kItemLeave = 0, kItemReplayFirst = 1, kItemReplaySecond = 2, kItemOptions = 3, kItemPages = 4,
                   kItemChat = 5, kItemEndEvent = 6;
constexpr uint32_t kFinishRefreshItem = kItemPages;  // where the finish menu's highlight goes off the chat item
constexpr uint32_t kLauncherRunMode = 2;
constexpr uint32_t kScreenWidth = 640, kScreenHeight = 480, kScreenBits = 8;
constexpr uint32_t kReplayArea[4] = {32, 200, 192, 288};
constexpr uint32_t kFullArea[4] = {0, 0, 640, 480};
constexpr uint32_t kPointsWords = 8;

void brk_plain(GuestCpuState& c, uint32_t target, uint32_t self) { call(c, target, self); }
uint32_t brk_regs(GuestCpuState& c, uint32_t target, uint32_t self, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0,
                  uint32_t ecx = 0) {
  return call_regs(c, target, self, eax, edx, ebx, ecx);
}
uint32_t brk_stack(GuestCpuState& c, uint32_t target, uint32_t self, std::initializer_list<uint32_t> args) {
  return call_args(c, target, self, args);
}

// Runs one menu from loading to release. Highlight and link changes set changed_ or redraw_, which
// the drawing steps of pass() act on; done_ ends the loop, and result_ is 1 to go on or leave and
// 0 to end the event.
class BreakMenu {
 public:
  BreakMenu(GuestCpuState& c, bool checkpoint, uint32_t black, uint32_t palette)
      : c_(c), checkpoint_(checkpoint), black_(black), palette_(palette),
        self_(checkpoint ? kScrCheckpointMenu : kScrFinishMenu),
        items_(checkpoint ? kCheckpointItemCount : kFinishItemCount),
        shape_file_(checkpoint ? kCheckpointShapeFile : kFinishShapeFile),
        cube_file_(checkpoint ? kCheckpointCubeFile : kFinishCubeFile) {}

  // leave_checkpoint() has to come before release(), because it can still change result_ and
  // music_close_, and it pumps the music while its message shows.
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
  void slot(uint32_t address) {
    c_.eax = 0;
    call(c_, guest_r32(address), self_);
  }
  uint32_t picture(uint32_t name) { return brk_stack(c_, kShapeFind, self_, {archive_, name}); }
  void draw(uint32_t name) { brk_stack(c_, kShapeDrawPlaced, self_, {picture(name)}); }
  void draw_keyed(uint32_t name) { brk_stack(c_, kShapeDrawKeyedPlaced, self_, {picture(name)}); }
  void begin_screen() { brk_stack(c_, kGfxBegin, self_, {guest_r32(kMenuScreenBitmap)}); }
  void arm_deadline() { brk_stack(c_, kTickSetDeadline, self_, {kBreakIdleTicks}); }
  uint32_t lap() { return brk_stack(c_, kTickLap, self_, {}); }
  void fade_out() { brk_regs(c_, kFeFadeOut, self_, 0, kFePaletteEntries); }
  bool linked() const { return guest_r16(kLinkModeWord) != 0; }
  bool pointer_visible() const { return guest_r16(kMenuPointerVisible) != 0; }
  uint32_t buttons() const { return guest_r16(kMenuMouseButtons); }
  bool in_range(uint32_t item) const { return item < items_; }
  // Puts the pointer on the item's anchor so that the hot-spot test of the next pass() agrees with
  // the selection; left elsewhere, it could pull the highlight back to the item under it.
  void pointer_to(uint32_t item) {
    if (!in_range(item)) return;
    brk_regs(c_, kFeMouseSetPosition, self_, anchor_x_[item], anchor_y_[item]);
  }

  // Replays are offered without a link and chat with one. move_up() and move_down() keep the same
  // rule by hand, so a change here must be made there too.
  bool available(uint32_t item) const {
    if (item == kItemReplayFirst || item == kItemReplaySecond) return !linked();
    if (item == kItemChat) return linked();
    return true;
  }

  // Overwrites archive_ and the cube pointer without freeing the old ones; callers free them
  // first.
  void load_files() {
    archive_ = brk_regs(c_, kFeLoadShapeFile, self_, shape_file_);
    guest_w32(kInverseCubePointer, brk_regs(c_, kFeLoadFile, self_, cube_file_));
  }
  void load_cube() { guest_w32(kInverseCubePointer, brk_regs(c_, kFeLoadFile, self_, cube_file_)); }
  // Fills the guest buffer at palette_, which the fade-in uses, from the palette picture: its
  // first byte goes as the stack argument, and its colours start kResultsShapePalette bytes in.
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
    brk_plain(c_, kFeMusicPrebuffer, self_);
    brk_regs(c_, kFePaletteClear, self_, black_);
    load_palette();
    if (pointer_visible()) slot(kMouseSlotPoll);
    brk_plain(c_, kFeMouseNotePosition, self_);
    guest_w32(kBreakBlinkClock, 0);
  }

  void select(uint32_t item) {
    previous_ = selection_;
    selection_ = item;
    changed_ = true;
  }

  // Draws the menu into the menu bitmap, then copies that to the back buffer and presents it. The
  // new highlight is already in it, so changed_ is cleared too, and a change that meets a redraw
  // makes no move sound.
  void full_drawing() {
    begin_screen();
    draw(kBreakBackground);
    if (linked())
      for (uint32_t overlay : kBreakLinkOverlays) draw(overlay);
    if (brk_regs(c_, kLinkAnyPlayerInChat, self_, 0) == 1 && blink_ == 1) draw_keyed(kBreakChatIndicator);
    if (in_range(selection_)) draw(kBreakHighlighted[selection_]);
    brk_stack(c_, kGfxBeginBack, self_, {});
    slot(kMouseSlotHide2);
    brk_stack(c_, kShapeDrawPlaced, self_, {guest_r32(guest_r32(kMenuScreenBitmap) + kResultsBitmapImage)});
    brk_plain(c_, kSysPrePresentNop, self_);
    brk_stack(c_, kGfxPresent, self_, {});
    brk_plain(c_, kFeCursorDraw, self_);
    // The fade-in waits until the picture has been presented, so that the colours rise on the new
    // picture and not on the old one.
    if (fade_pending_) {
      brk_plain(c_, kFeMouseNotePosition, self_);
      if (pointer_visible()) slot(kMouseSlotPoll);
      load_palette();
      brk_regs(c_, kFeFadeIn, self_, 0, kFePaletteEntries, palette_);
      brk_plain(c_, kTextInitColours, self_);
      fade_pending_ = false;
    }
    arm_deadline();
    changed_ = false;
    redraw_ = false;
  }

  // Swaps the two highlight pictures in the menu bitmap and sets redraw_, so the next pass
  // presents the result through full_drawing().
  void highlight_drawing() {
    redraw_ = true;
    begin_screen();
    brk_regs(c_, kFePlaySound, self_, kResultsSoundMove);
    slot(kMouseSlotHide2);
    brk_stack(c_, kGfxVblankSync, self_, {});
    if (in_range(previous_)) draw(kBreakPlain[previous_]);
    if (in_range(selection_)) draw(kBreakHighlighted[selection_]);
    changed_ = false;
  }

  // The replay of the race just run, one of two ways; the event's results, the race's points and
  // a completed race's end state come back as they were.
  void replay(uint32_t way) {
    // The menu's bitmap, archive, cube and sounds are given up before the race and built again
    // after it.
    if (checkpoint_) {
      brk_plain(c_, kFeMusicFadeOut, self_);
      fade_out();
      brk_plain(c_, kFeMusicClose, self_);
      brk_stack(c_, kBmpDestroy, self_, {guest_r32(kMenuScreenBitmap)});
      brk_stack(c_, kMemFree, self_, {archive_});
      brk_plain(c_, kPalFreeInverseCube, self_);
    } else {
      brk_plain(c_, kFeMusicFadeOut, self_);
      fade_out();
      brk_plain(c_, kFeMusicClose, self_);
      brk_stack(c_, kMemFree, self_, {archive_});
      brk_plain(c_, kPalFreeInverseCube, self_);
      brk_stack(c_, kBmpDestroy, self_, {guest_r32(kMenuScreenBitmap)});
    }
    brk_plain(c_, kFeSoundsFree, self_);
    brk_stack(c_, kRtSprintf, self_, {rs(kRsReplayName), kBreakReplayName});
    if (pointer_visible()) slot(kMouseSlotHide2);
    brk_plain(c_, kFeBlankScreen, self_);
    brk_stack(c_, kMouseSetArea, self_, {kReplayArea[0], kReplayArea[1], kReplayArea[2], kReplayArea[3]});
    guest_w16(rs(kRsReplayMode), static_cast<uint16_t>(way));
    if (guest_r16(kMuteFlag) != 0) {
      guest_w16(rs(kRsVolume108), guest_r16(kMutedVolume));
      guest_w32(rs(kRsMusicVolume), guest_r32(kMutedMusicVolume));
      guest_w16(kMuteFlag, 0);
    }
    // The replay is run by kGameRunRace, so the points of eight cars and the event block are
    // copied to host memory, out of its reach, and written back after it.
    uint16_t points[kPointsWords];
    for (uint32_t k = 0; k < kPointsWords; ++k) points[k] = guest_r16(car_timing(k) + kCtSeriesPoints);
    std::vector<uint8_t> event(kEventSaveBytes);
    guest_read(kEventSave, event.data(), kEventSaveBytes);
    // Just the value 1 is put back; with any other value the word stays as the replay leaves it.
    const bool completed = guest_r16(kRaceEndCopy) == 1;
    brk_regs(c_, kGameRunRace, self_, kLauncherRunMode);
    if (completed) guest_w16(kRaceEndCopy, 1);
    guest_write(kEventSave, event.data(), kEventSaveBytes);
    for (uint32_t k = 0; k < kPointsWords; ++k) guest_w16(car_timing(k) + kCtSeriesPoints, points[k]);
    brk_stack(c_, kMouseSetArea, self_, {kFullArea[0], kFullArea[1], kFullArea[2], kFullArea[3]});
    guest_w16(rs(kRsReplayMode), 0);
    brk_stack(c_, kGfxVblankWait, self_, {});
    brk_stack(c_, kPalSetEntries6bit, self_, {0, kFePaletteEntries, black_});
    brk_plain(c_, kFeBlankScreen, self_);
    if (guest_r16(rs(kRsResolution)) != 0) {
      brk_stack(c_, kDispSetMode, self_, {kScreenWidth, kScreenHeight, kScreenBits});
      brk_stack(c_, kGfxVblankWait, self_, {});
      brk_stack(c_, kPalSetEntries6bit, self_, {0, kFePaletteEntries, black_});
      brk_plain(c_, kFeBlankScreen, self_);
    }
    brk_regs(c_, kFeCursorLoad, self_, 0);
    guest_w32(kMenuScreenBitmap, brk_stack(c_, kBmpCreate, self_, {kScreenWidth, kScreenHeight, 0}));
    brk_plain(c_, kFeSoundsLoad, self_);
    brk_plain(c_, kSndPlayMenuMusic, self_);
    load_files();
    resume();
  }

  // The results pages of the race just run, again.
  void pages() {
    // Types 2 and 3 add the series standings. In the finish menu without a link, type 3 on track 5
    // shows the race results, standings 1, then standings 0; on track 1 it shows summary 1,
    // standings 1, the outcome, then standings 0. With a link, a series leaves out the summary and
    // the race results.
    const int32_t type = guest_rs16(rs(kRsRaceType));
    const bool series = type == 2 || type == 3;
    if (checkpoint_) {
      if (series) {
        if (!linked()) brk_regs(c_, kScrRaceSummary, self_, 0);
        brk_regs(c_, kScrSeriesStandings, self_, 1);
      } else {
        brk_regs(c_, kScrRaceSummary, self_, 0);
      }
      return;
    }
    const bool lap_track = guest_rs16(rs(kRsTrack)) >= 3;
    if (lap_track) {
      if (linked() && series) {
        brk_regs(c_, kScrSeriesStandings, self_, 1);
      } else {
        brk_regs(c_, kScrRaceResults, self_, 0);
        if (series) brk_regs(c_, kScrSeriesStandings, self_, 1);
      }
      if (type == 3) brk_regs(c_, kScrSeriesStandings, self_, 0);
      return;
    }
    if (linked() && series) {
      brk_regs(c_, kScrSeriesStandings, self_, 1);
    } else {
      brk_regs(c_, kScrRaceSummary, self_, 1);
      if (series) brk_regs(c_, kScrSeriesStandings, self_, 1);
      brk_regs(c_, kScrRaceOutcome, self_, 0);
    }
    if (type == 3) brk_regs(c_, kScrSeriesStandings, self_, 0);
  }

  // Common way back from another screen: the pointer returns to the selected item, and the next
  // pass draws everything, loads the palette and fades in.
  void resume() {
    brk_plain(c_, kFeMusicPrebuffer, self_);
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
        brk_plain(c_, kFeMusicPrebuffer, self_);
        brk_plain(c_, kPalFreeInverseCube, self_);
        brk_stack(c_, kMemFree, self_, {archive_});
        brk_regs(c_, kScrSessionOptions, self_, checkpoint_ ? 0 : 1);
        load_files();
        load_palette();
        resume();
        break;
      case kItemPages:
        fade_out();
        brk_plain(c_, kFeMusicPrebuffer, self_);
        brk_plain(c_, kPalFreeInverseCube, self_);
        pages();
        load_cube();
        resume();
        break;
      case kItemChat:
        fade_out();
        brk_plain(c_, kFeMusicPrebuffer, self_);
        brk_plain(c_, kPalFreeInverseCube, self_);
        // The checkpoint menu keeps its archive during chat and reloads just the cube; the finish
        // menu frees and reloads both.
        if (checkpoint_) {
          brk_plain(c_, kScrLinkChat, self_);
          load_cube();
        } else {
          brk_stack(c_, kMemFree, self_, {archive_});
          brk_plain(c_, kScrLinkChat, self_);
          load_files();
          load_palette();
          brk_plain(c_, kTextInitColours, self_);
        }
        resume();
        break;
      // A non-zero answer ends the event with result 0 and makes release() prebuffer the music
      // instead of fading and closing it. Zero returns to the menu.
      case kItemEndEvent: {
        if (!checkpoint_) break;
        const uint32_t question = guest_r16(kLanguageFlag) != 0 ? kCheckpointQuitFirst : kCheckpointQuitSecond;
        if (brk_regs(c_, kMenuPopupChoose, self_, question) != 0) {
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

  // Wraps at the top and steps over unavailable items. Linked, going up from item 3 gives 2, which
  // becomes 0; unlinked, going up from item 0 of the finish menu gives 5, which becomes 4.
  void move_up() {
    uint32_t s = selection_ == 0 ? items_ - 1 : selection_ - 1;
    if (linked() && s == kItemReplaySecond) s = kItemLeave;
    if (!linked() && s == kItemChat) s = kItemPages;
    select(s);
  }
  // Linked, 0 goes to 3; unlinked, 4 goes to 6 in the checkpoint menu and to 0 in the finish menu.
  void move_down() {
    uint32_t s = (selection_ + 1) % items_;
    if (!linked() && s == kItemChat) s = checkpoint_ ? kItemEndEvent : kItemLeave;
    if (linked() && s == kItemReplayFirst) s = kItemOptions;
    select(s);
  }

  // Drawing comes before input, so what a key or an action changes here shows in the next pass.
  void pass() {
    brk_plain(c_, kLinkSyncRaceSettings, self_);
    // The first available band under the pointer wins. The bands have gaps: y 150 lies between 145
    // and 156, so the highlight stays where it was.
    for (uint32_t i = 0; i < items_; ++i) {
      if (!available(i)) continue;
      if (brk_regs(c_, kFeMouseInRect, self_, 0, kScreenWidth, kBreakBands[i].top, kBreakBands[i].bottom) != 0) {
        if (i != selection_) select(i);
        break;
      }
    }
    // blink_ flips between 0 and 1 once 31 ticks have passed. A redraw follows while someone is in
    // chat, and once more after the last one left, to take the indicator off.
    if (guest_rs32(kBreakBlinkClock) >= static_cast<int32_t>(kBreakBlinkTicks)) {
      guest_w32(kBreakBlinkClock, 0);
      blink_ = 1 - blink_;
      if (brk_regs(c_, kLinkAnyPlayerInChat, self_, 0) != 0) {
        chat_shown_ = true;
        redraw_ = true;
      } else if (chat_shown_) {
        chat_shown_ = false;
        redraw_ = true;
      }
    }
    if (redraw_) full_drawing();
    if (changed_) highlight_drawing();
    // A held key repeats once lap() has added up 26 ticks; letting go sets input_ready_ at once
    // further down.
    if (!input_ready_) {
      repeat_ticks_ += lap();
      if (static_cast<int16_t>(repeat_ticks_) >= static_cast<int16_t>(kBreakRepeatTicks)) input_ready_ = true;
    }
    // released_ must see the buttons at 0 before another click counts, so a held button acts once.
    if (pointer_visible()) {
      const uint32_t b = brk_regs(c_, kFePointerPoll, self_, 0) & 0xFFFF;
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
      if (b == 0) released_ = true;
    } else if (buttons() == 0) {
      released_ = true;
    }
    brk_plain(c_, kFePointerWake, self_);
    const uint32_t key = brk_regs(c_, kMenuReadKey, self_, 0) & 0xFFFF;
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons() == kResultsButtonLeft && released_)) {
      brk_plain(c_, kFeClickFeedback, self_);
      if (input_ready_) {
        brk_regs(c_, kFePlaySound, self_, kResultsSoundAccept);
        action();
        // Time spent in another screen must not count as idle time, nor, thanks to the lap()
        // below, towards the repeat delay.
        arm_deadline();
      }
      released_ = false;
      input_ready_ = false;
      repeat_ticks_ = 0;
      lap();
    } else if (key != 0) {
      if (input_ready_) {
        // Esc ends the menu with result_ still 1, the same as the first item, and is ignored in
        // linked play.
        if (key == kMenuKeyEsc) {
          if (!linked()) {
            brk_regs(c_, kFePlaySound, self_, kResultsSoundAccept);
            done_ = true;
          }
        } else if (key == kMenuKeyUp || key == kMenuKeyDown) {
          brk_plain(c_, kFePointerHide, self_);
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
    brk_plain(c_, kFeMusicPump, self_);
    if (guest_r16(kLinkSettingsRefresh) != 0) {
      // If the link has gone while chat is highlighted, the highlight moves to an item that is
      // still available. changed_ is left alone, so this plays no move sound.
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
      // Tested after the input, so it overrides the result of a key in the same pass; the barrier
      // wins over the abort when both are set.
      if (guest_r16(kLinkHostBarrier) == 1) {
        result_ = 1;
        done_ = true;
      } else if (checkpoint_ && guest_r16(kLinkAbort) != 0) {
        result_ = 0;
        done_ = true;
      }
    }
    // The checkpoint menu has no idle exit. The test is held back while a fade-in is pending, as
    // the menu is not on screen again yet. Both ways out keep result 1.
    if (!checkpoint_ && !fade_pending_) {
      const bool idle = brk_stack(c_, kTickDeadlinePassed, self_, {}) != 0;
      if ((idle || (buttons() == kResultsButtonRight && released_)) && !linked()) done_ = true;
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
    brk_regs(c_, kMenuPopupDraw, self_, second ? kCheckpointWaitSecond : kCheckpointWaitFirst);
    brk_regs(c_, kLinkStartWait, self_, 0xFFFFFFFFu);
    if (brk_regs(c_, kLinkWaitAllPlayers, self_, 1) != 0) {
      // Left at 1, the barrier word would close the next linked menu in its first pass.
      guest_w16(kLinkHostBarrier, 0);
    } else {
      // Read before the abort word is set below, so the message can tell an abort from a failed
      // wait.
      const bool aborted = guest_r16(kLinkAbort) != 0;
      const uint32_t text = aborted ? (second ? kCheckpointAbortedSecond : kCheckpointAbortedFirst)
                                    : (second ? kCheckpointFailedSecond : kCheckpointFailedFirst);
      brk_regs(c_, kMenuPopupDraw, self_, text);
      music_close_ = false;
      result_ = 0;
      guest_w16(kLinkAbort, 1);
    }
    // The message stays up for 200 ticks after a successful wait as well.
    brk_stack(c_, kTickSetDeadline, self_, {kCheckpointHoldTicks});
    while (brk_stack(c_, kTickDeadlinePassed, self_, {}) == 0) {
      if (pointer_visible()) slot(kMouseSlotPoll);
      brk_plain(c_, kFeMusicPump, self_);
      guest_loop_tick();
    }
  }

  // In the checkpoint menu music_close_ decides between closing the music and prebuffering it; the
  // finish menu prebuffers it. The menu bitmap is destroyed after the fade-out.
  void release() {
    brk_stack(c_, kMemFree, self_, {archive_});
    brk_plain(c_, kPalFreeInverseCube, self_);
    if (checkpoint_) {
      if (music_close_) brk_plain(c_, kFeMusicFadeOut, self_);
      brk_plain(c_, kFeSoundsFree, self_);
      fade_out();
      (music_close_ ? brk_plain(c_, kFeMusicClose, self_) : brk_plain(c_, kFeMusicPrebuffer, self_));
    } else {
      brk_plain(c_, kFeSoundsFree, self_);
      fade_out();
      brk_plain(c_, kFeMusicPrebuffer, self_);
    }
    brk_stack(c_, kBmpDestroy, self_, {guest_r32(kMenuScreenBitmap)});
    brk_plain(c_, kFeMouseNotePosition, self_);
  }

  GuestCpuState& c_;
  const bool checkpoint_;
  const uint32_t black_, palette_, self_, items_, shape_file_, cube_file_;
  uint32_t archive_ = 0;
  uint32_t anchor_x_[kCheckpointItemCount] = {}, anchor_y_[kCheckpointItemCount] = {};
  uint32_t selection_ = 0, previous_ = 0, blink_ = 0, repeat_ticks_ = 0;
  int16_t result_ = 1;
  // redraw_ and fade_pending_ start true so that the first pass draws the menu and fades it in.
  bool changed_ = false, redraw_ = true, fade_pending_ = true, input_ready_ = true, released_ = true;
  bool chat_shown_ = false, done_ = false, music_close_ = true;
};

// The guest frame holds two palette buffers, the cleared one first and the picture's palette after
// it; the menu keeps their addresses, so the frame must outlive it.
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
