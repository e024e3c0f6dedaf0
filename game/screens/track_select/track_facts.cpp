// The track facts and records page: the track's picture with the ten best results of its current
// top-ten table and its top-speed record, and four buttons along the bottom: exit (ends the track
// selection too), previous and next track (the page is built again for the new track) and back.
#include "game/screens/track_select/track_select_neighbours.h"

namespace {
constexpr uint32_t kTfSelf = kScrTrackFacts;

// Each offset starts where the previous buffer ends, so a buffer can grow without overlap; the
// last sum is the size asked of GuestFrame.
constexpr uint32_t kTfFrPalette = 0;
constexpr uint32_t kTfFrBlack = kTfFrPalette + kFePaletteBufferBytes;
constexpr uint32_t kTfFrText = kTfFrBlack + kFePaletteBufferBytes;
constexpr uint32_t kTfFrBytes = kTfFrText + kTrackTextBytes;

// Tracks numbered from 3 up pick their top-ten table by the segment choice; lower ones use table
// 0.
constexpr int16_t kTfFirstCircuit = 3;

// One visit to the page. run() loads the picture and repeats pass() until leave_ is set; act(),
// handle_key() and the idle check only set flags or swap the track, and the drawing follows in a
// later pass. archive_ has to hold the current track's shapes whenever something is drawn.
class TrackFactsPage {
 public:
  TrackFactsPage(GuestCpuState& c, uint32_t frame) : c_(c), frame_(frame) {}

  // Returns 0 to go back to the track selection and 1 to end that as well. Only the exit button
  // sets 1, so Esc, the right button and the idle timeout all count as going back.
  uint32_t run() {
    if (!track_pointer_visible()) pointer_to(kTfItemBack);
    const uint32_t part = name_part();
    track_format(c_, kTfSelf, text(), kTrackTextBytes, kTfPictureName, {part});
    // The file must be loaded before cube_and_palette(), which formats another name into the same
    // text buffer and reads the palette out of archive_.
    archive_ = call_eax(c_, kFeLoadShapeFile, kTfSelf, text());
    cube_and_palette(part);
    if (track_pointer_visible()) track_mouse_slot(c_, kMouseSlotPoll, kTfSelf);
    call(c_, kFeMouseNotePosition, kTfSelf);
    for (;;) {
      pass();
      if (leave_) break;
      guest_loop_tick();
    }
    // With a result of 1 the caller skips its own shutdown, so the music is faded and closed here.
    // With 0 the selection screen carries on and the music is kept going.
    if (result_ != 0) {
      call(c_, kFeMusicFadeOut, kTfSelf);
      call_regs(c_, kFeFadeOut, kTfSelf, 0, kFePaletteEntries);
      call(c_, kFeMusicClose, kTfSelf);
    } else {
      call_regs(c_, kFeFadeOut, kTfSelf, 0, kFePaletteEntries);
      call(c_, kFeMusicPrebuffer, kTfSelf);
    }
    call_args(c_, kMemFree, kTfSelf, {archive_});
    call_args(c_, kPalFreeInverseCube, kTfSelf, {});
    call(c_, kFeMouseNotePosition, kTfSelf);
    return static_cast<uint32_t>(static_cast<int32_t>(result_));
  }

 private:
  static int16_t table16(uint32_t table, int32_t index) {
    return guest_rs16(table + 2 * static_cast<uint32_t>(index));
  }
  // Entries are four bytes wide, so track 3 is read at offset 12. The track is looked up afresh on
  // each call, which is why change_track() sets the new track first.
  static uint32_t name_part() { return guest_r32(kTfNameParts + 4 * static_cast<uint32_t>(track_current())); }
  uint32_t text() const { return frame_ + kTfFrText; }
  uint32_t palette() const { return frame_ + kTfFrPalette; }

  void pointer_to(int16_t item) {
    call_regs(c_, kFeMouseSetPosition, kTfSelf, static_cast<uint32_t>(table16(kTfPointerX, item)),
              static_cast<uint32_t>(table16(kTfPointerY, item)));
  }
  uint32_t shape(uint32_t name) { return call_args(c_, kShapeFind, kTfSelf, {archive_, name}); }
  void draw_placed(uint32_t name) { call_args(c_, kShapeDrawPlaced, kTfSelf, {shape(name)}); }
  void draw_keyed(uint32_t name) { call_args(c_, kShapeDrawKeyedPlaced, kTfSelf, {shape(name)}); }
  void begin_menu_bitmap() { call_args(c_, kGfxBegin, kTfSelf, {track_menu_bitmap()}); }
  void draw_text(uint32_t s, int32_t x, int32_t y) {
    call_regs(c_, kTextDrawShadowed, kTfSelf, s, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  }
  // The results are summed into hold_ticks_; calls that ignore the result only discard the time
  // gone by.
  uint32_t lap() { return call_args(c_, kTickLap, kTfSelf, {}); }

  // The cube file, the music, the palette, the inverse cube and the text colours of a picture.
  void cube_and_palette(uint32_t part) {
    track_format(c_, kTfSelf, text(), kTrackTextBytes, kTrackCubeName, {part});
    guest_w32(kInverseCubePointer, call_eax(c_, kFeLoadFile, kTfSelf, text()));
    call(c_, kFeMusicPrebuffer, kTfSelf);
    track_palette_from(c_, kTfSelf, archive_, palette());
  }

  // ---- one pass ----
  int16_t hover_test() {
    // The first rectangle that holds the pointer wins, and its index is the item number.
    for (int16_t i = 0; i < 4; ++i) {
      const TrackHotSpot& s = kTfSpots[i];
      if (call_regs(c_, kFeMouseInRect, kTfSelf, static_cast<uint32_t>(s.left), static_cast<uint32_t>(s.right),
                    static_cast<uint32_t>(s.top), static_cast<uint32_t>(s.bottom)) != 0)
        return i;
    }
    return kTfItemNone;
  }

  void draw_button(int32_t item, bool lit) {
    // Rejects "no item" before the shape tables are indexed, so a move from or to empty space
    // draws one button or none.
    if (item < 0 || item >= kTfItemNone) return;
    const uint32_t name = (lit ? kTfLitShapes : kTfPlainShapes)[item];
    if (item == kTfItemBack) {
      draw_keyed(name);
    } else {
      draw_placed(name);
    }
  }

  // The order matters: the redraw comes before the hover change, so a change seen now is painted
  // into the menu bitmap in this pass and presented in the next one.
  void pass() {
    const int16_t hit = hover_test();
    if (hit != item_) {
      prev_item_ = item_;
      item_ = hit;
      hover_changed_ = true;
    }
    if (redraw_) redraw_and_present();
    if (hover_changed_) {
      call_eax(c_, kFePlaySound, kTfSelf, kTrackSoundMove);
      track_mouse_slot(c_, kMouseSlotHide2, kTfSelf);
      call_args(c_, kGfxVblankSync, kTfSelf, {});
      redraw_ = true;
      begin_menu_bitmap();
      // Outside a full redraw the background is not repainted, so the button that was lit has to
      // be overdrawn with its plain shape.
      draw_button(prev_item_, false);
      draw_button(item_, true);
      hover_changed_ = false;
    }
    // A held arrow key repeats once the summed ticks reach kTrackRepeatTicks; a pass without any
    // key arms the input at once.
    if (!armed_) {
      hold_ticks_ = static_cast<int16_t>(hold_ticks_ + static_cast<int16_t>(lap()));
      if (hold_ticks_ >= kTrackRepeatTicks) armed_ = true;
    }
    if (track_pointer_visible()) {
      call(c_, kFePointerPoll, kTfSelf);
      // The poll answers in eax, which has to be stored before the next guest call can replace it.
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(c_.eax));
    }
    // A button held down after an activation does not click again until one pass has seen all
    // buttons up.
    if (track_buttons() == 0) button_released_ = true;
    call(c_, kFePointerWake, kTfSelf);
    call(c_, kMenuReadKey, kSiteTrackFactsKey);
    const uint32_t key = c_.eax & 0xFFFF;

    // The state is reset even when the input is not armed. Enter reported in pass after pass
    // therefore keeps setting hold_ticks_ back to 0 and does not build up a repeat over several
    // passes, as an arrow key does.
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (track_buttons() == kTrackButtonLeft && button_released_)) {
      call(c_, kFeClickFeedback, kTfSelf);
      if (armed_) {
        call_eax(c_, kFePlaySound, kTfSelf, kTrackSoundAccept);
        act();
      }
      lap();
      button_released_ = false;
      armed_ = false;
      hold_ticks_ = 0;
    } else if (key == 0) {
      armed_ = true;
    } else if (armed_) {
      handle_key(key);
      lap();
      armed_ = false;
      hold_ticks_ = 0;
    }

    call(c_, kFeMusicPump, kTfSelf);
    // The deadline is set at the end of a redraw. While a new picture is still waiting for its
    // fade, the old deadline would be the one tested, so leaving is held back until the page has
    // been shown.
    if (!fade_pending_) {
      if (call_args(c_, kTickDeadlinePassed, kTfSelf, {}) != 0 ||
          (track_buttons() == kTrackButtonRight && button_released_)) {
        call_eax(c_, kFePlaySound, kTfSelf, kTrackSoundAccept);
        leave_ = true;
      }
    }
  }

  // ---- the page ----
  void records_row(uint32_t entry, int32_t y, uint32_t value_routine, uint32_t value_offset) {
    // Serves both the top-ten rows and the speed record: the caller passes the formatting routine
    // and the offset of the value it formats.
    call_regs(c_, kTextDrawFitted, kTfSelf, entry + kReName, static_cast<uint32_t>(kTfNameX), static_cast<uint32_t>(y),
              static_cast<uint32_t>(kTfNameWidth));
    // The value goes through the shared text buffer and is drawn at once, so the next row may
    // overwrite it.
    call_regs(c_, value_routine, kTfSelf, text(), guest_r32(entry + value_offset));
    draw_text(text(), kTfValueX, y);
    // Only the eight cars have names; a record of another car shows none.
    const int32_t car = static_cast<int32_t>(guest_r32(entry + kReCar));
    if (car >= 0 && car < kTfCarNameCount) draw_text(guest_r32(kTfCarNames + 4 * static_cast<uint32_t>(car)), kTfCarX, y);
    const int32_t type = static_cast<int32_t>(guest_r32(entry + kReRaceType));
    // The label arrays are indexed by type, so other types get no label.
    if (type == 0 || type == 1) {
      const uint32_t* labels = guest_rs16(kLanguageFlag) != 0 ? kTfLabelsSecond : kTfLabelsFirst;
      draw_text(labels[type], kTfRaceTypeX, y);
    }
    guest_loop_tick();
  }

  void draw_records() {
    const int16_t t = track_current();
    const uint32_t block = track_record(static_cast<uint32_t>(t));
    // On track 2 the list starts at the first table; on track 4 with segment choice 2 it starts
    // two kTrTopTenBytes further on.
    const int32_t table = t >= kTfFirstCircuit ? guest_rs16(rs(kRsSegmentChoice)) : 0;
    const uint32_t first = block + kTrTopTen + static_cast<uint32_t>(table) * kTrTopTenBytes;
    for (int32_t i = 0; i < kTfRows; ++i)
      records_row(first + static_cast<uint32_t>(i) * kRecordEntryBytes, kTfRowTop + kTfRowStep * i, kFeFormatTime, kReTime);
    const uint32_t best = block + kTrBest;
    // An empty speed record leaves its row out.
    if (guest_r32(best + kReEntered) != 0) records_row(best, kTfTopSpeedY, kFeFormatSpeed, kReSecond);
  }

  // Works in two ways. With a fade pending it composes the whole page, presents it under a black
  // palette and fades it in; otherwise it adds the lit button to the existing bitmap and presents
  // that.
  void redraw_and_present() {
    begin_menu_bitmap();
    if (fade_pending_) {
      draw_placed(kTrackBackgroundShape);
      call_eax(c_, kTextSelectColour, kTfSelf, kTextSelectGold);
      draw_records();
    }
    if (item_ >= 0 && item_ < kTfItemNone) draw_placed(kTfLitShapes[item_]);
    // The palette goes black before the present, or the new picture would appear at full
    // brightness ahead of its fade.
    if (fade_pending_) {
      call_eax(c_, kFePaletteClear, kTfSelf, frame_ + kTfFrBlack);
      call_args(c_, kPalSetEntries, kTfSelf, {0, kFePaletteEntries, frame_ + kTfFrBlack});
    }
    call_args(c_, kGfxBeginBack, kTfSelf, {});
    track_mouse_slot(c_, kMouseSlotHide2, kTfSelf);
    call_args(c_, kGfxVblankSync, kTfSelf, {});
    call_args(c_, kShapeDrawPlaced, kTfSelf, {guest_r32(track_menu_bitmap() + kTrackBitmapImage)});
    call(c_, kSysPrePresentNop, kTfSelf);
    call_args(c_, kGfxPresent, kTfSelf, {});
    begin_menu_bitmap();
    call(c_, kFeCursorDraw, kTfSelf);
    if (fade_pending_) {
      call(c_, kFeMouseNotePosition, kTfSelf);
      call(c_, kFePointerPoll, kTfSelf);
      call_regs(c_, kFeFadeIn, kTfSelf, 0, kFePaletteEntries, palette());
      call(c_, kTextInitColours, kTfSelf);
      fade_pending_ = false;
    }
    // Every redraw restarts the idle time, so moving between the buttons keeps the page open.
    call_args(c_, kTickSetDeadline, kTfSelf, {kTrackIdleTicks});
    redraw_ = false;
  }

  // ---- input ----
  void change_track(bool forward) {
    // The track is set first because name_part() below reads it. The old cube and archive are
    // released before the loads replace the only references kept to them.
    track_set_with_laps(c_, kTfSelf, track_step(track_current(), forward));
    call_regs(c_, kFeFadeOut, kTfSelf, 0, kFePaletteEntries);
    track_mouse_slot(c_, kMouseSlotHide2, kTfSelf);
    call(c_, kFeMusicPrebuffer, kTfSelf);
    call_args(c_, kPalFreeInverseCube, kTfSelf, {});
    call_args(c_, kMemFree, kTfSelf, {archive_});
    const uint32_t part = name_part();
    track_format(c_, kTfSelf, text(), kTrackTextBytes, kTrackPicturePath, {path_entry(5), part});
    archive_ = call_args(c_, kShapeLoad, kTfSelf, {text(), 0});
    cube_and_palette(part);
    redraw_ = true;
    // Asks for the full composition; without it the next redraw would keep the old background and
    // records.
    fade_pending_ = true;
  }

  void act() {
    switch (item_) {
      case kTfItemExit:
        result_ = 1;
        leave_ = true;
        break;
      case kTfItemPrevious:
        change_track(false);
        break;
      case kTfItemNext:
        change_track(true);
        break;
      case kTfItemBack:
        result_ = 0;
        leave_ = true;
        break;
      default:
        break;
    }
  }

  // The pointer is moved along with the item, since the hover test of the next pass would
  // otherwise put back whatever lies under the pointer.
  void select(int16_t item) {
    item_ = item;
    hover_changed_ = true;
    pointer_to(item_);
  }

  void handle_key(uint32_t key) {
    switch (key) {
      case kMenuKeyEsc:
        call_eax(c_, kFePlaySound, kTfSelf, kTrackSoundAccept);
        leave_ = true;
        break;
      case kMenuKeyUp:
      case kMenuKeyDown:
        // Up and down only bring the selection back when nothing is selected; they do not move
        // between buttons.
        if (item_ == kTfItemNone) {
          call(c_, kFePointerHide, kTfSelf);
          prev_item_ = kTfItemExit;
          select(kTfItemExit);
        }
        break;
      case kMenuKeyLeft:
        call(c_, kFePointerHide, kTfSelf);
        prev_item_ = item_;
        // item_ may be kTfItemNone here, so both move tables need an entry for that value too.
        select(table16(kTfLeftMoves, item_));
        break;
      case kMenuKeyRight:
        call(c_, kFePointerHide, kTfSelf);
        prev_item_ = item_;
        select(table16(kTfRightMoves, item_));
        break;
      default:
        break;
    }
  }

  GuestCpuState& c_;
  uint32_t frame_;
  uint32_t archive_ = 0;
  int16_t result_ = 0;
  // redraw_ and fade_pending_ start true, so the first pass composes the page and fades it in.
  bool redraw_ = true, leave_ = false, fade_pending_ = true, hover_changed_ = false;
  bool button_released_ = true, armed_ = true;
  int16_t hold_ticks_ = 0;
  // Both items start at Back, the button a hidden pointer is placed on in run().
  int32_t prev_item_ = kTfItemBack;
  int16_t item_ = kTfItemBack;
};
}  // namespace

// The page keeps only the address of the frame's buffers, so the frame is declared before it and
// outlives it.
void scr_track_facts(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, kTfFrBytes);
  TrackFactsPage page(c, frame.at(0));
  const uint32_t result = page.run();
  ret_eax(c, result);
}
