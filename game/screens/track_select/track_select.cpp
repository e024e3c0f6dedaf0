// The track selection screen: the track's own picture full screen with its palette and speech
// clip, track steps, the race length of a circuit track (with its laps), the segment views of an
// open-road track, the art variant toggle and the facts and records page. The race settings are
// edited in place; Esc writes back the copy taken on entry.
#include "game/screens/track_select/track_select_neighbours.h"

namespace {
constexpr uint32_t kTsSelf = kScrTrackSelect;

// The frame: the entry copy of the race settings, the two palettes and the two text buffers.
constexpr uint32_t kTsFrEntryCopy = 0;
// The 176 bytes are the room for the entry copy; kRaceSettingsBytes must not exceed them, or the
// copy would run into the palette.
constexpr uint32_t kTsFrPalette = kTsFrEntryCopy + 176;
constexpr uint32_t kTsFrBlack = kTsFrPalette + kFePaletteBufferBytes;
constexpr uint32_t kTsFrText = kTsFrBlack + kFePaletteBufferBytes;
// Shape names are formatted here, apart from the text buffer used for file names and the lap text.
constexpr uint32_t kTsFrName = kTsFrText + kTrackTextBytes;
constexpr uint32_t kTsFrBytes = kTsFrName + kTsNameBytes;

constexpr int16_t kTsFirstCircuit = 3;
constexpr int16_t kTsSegmentViews = 3;

// run() repeats pass() until result_ is set. Input changes the settings or the track and raises a
// flag, and full_redraw() later rebuilds the whole picture from the current state. The loaded
// picture, its inverse cube and the speech clip belong to the current track and are released
// together whenever it changes.
class TrackSelectScreen {
 public:
  TrackSelectScreen(GuestCpuState& c, uint32_t frame) : c_(c), frame_(frame) {}

  // Returns 1 however the screen ends, since that is the only value result_ is given besides its
  // initial 0; the caller cannot tell Esc from the leave button by it.
  uint32_t run() {
    // Taken before the first pass can edit anything, as Esc restores exactly this state.
    guest_copy_forward(frame_ + kTsFrEntryCopy, kRaceSettings, kRaceSettingsBytes);
    if (!track_pointer_visible()) pointer_to(kTsItemLeave);
    load_picture(false);
    if (track_pointer_visible()) track_mouse_slot(c_, kMouseSlotPoll, kTsSelf);
    call(c_, kFeMouseNotePosition, kTsSelf);
    for (;;) {
      pass();
      if (result_ != 0) break;
      guest_loop_tick();
    }
    // A nonzero facts result means open_facts() has already freed the speech, cube and archive and
    // the facts page has closed the music. Running this block then would release them a second
    // time.
    if (facts_result_ == 0) {
      call(c_, kFeSpeechStop, kTsSelf);
      call(c_, kFeSpeechFree, kTsSelf);
      call(c_, kFeMusicFadeOut, kTsSelf);
      call_regs(c_, kFeFadeOut, kTsSelf, 0, kFePaletteEntries);
      call(c_, kFeMusicClose, kTsSelf);
      call_args(c_, kPalFreeInverseCube, kTsSelf, {});
      call_args(c_, kMemFree, kTsSelf, {archive_});
    }
    call(c_, kFeMouseNotePosition, kTsSelf);
    return static_cast<uint32_t>(static_cast<int32_t>(result_));
  }

 private:
  // ---- what the screen reads ----
  static int16_t table16(uint32_t table, int32_t index) {
    return guest_rs16(table + 2 * static_cast<uint32_t>(index));
  }
  static uint32_t table32(uint32_t table, int32_t index) { return guest_r32(table + 4 * static_cast<uint32_t>(index)); }
  static bool circuit() { return track_current() >= kTsFirstCircuit; }
  // Either flag withdraws the art variant toggle: its marker is not drawn and its spot is not
  // tested.
  static bool variant_flags_set() { return guest_r32(kMirroredFlag) != 0 || guest_r32(kRallyFlag) != 0; }
  // Item 9 is offered on every track but the bonus track while neither variant flag is set.
  static bool variant_offered() { return track_current() != kTrackBonus && !variant_flags_set(); }
  // Gives the address of the track's word, not its value, so act() can read and write the same
  // place; track 3 is at offset 12.
  static uint32_t variant_word() { return kTrackArtVariants + 4 * static_cast<uint32_t>(track_current()); }
  static int32_t variant_index() { return track_art_index(static_cast<int32_t>(guest_r32(variant_word()))); }
  static bool kmh() { return guest_r16(kSpeedUnitKmh) != 0; }

  uint32_t text() const { return frame_ + kTsFrText; }
  uint32_t palette() const { return frame_ + kTsFrPalette; }

  void pointer_to(int16_t item) {
    call_regs(c_, kFeMouseSetPosition, kTsSelf, static_cast<uint32_t>(table16(kTsPointerX, item)),
              static_cast<uint32_t>(table16(kTsPointerY, item)));
  }
  uint32_t shape(uint32_t name) { return call_args(c_, kShapeFind, kTsSelf, {archive_, name}); }
  void draw_placed(uint32_t name) { call_args(c_, kShapeDrawPlaced, kTsSelf, {shape(name)}); }
  void draw_keyed(uint32_t name) { call_args(c_, kShapeDrawKeyedPlaced, kTsSelf, {shape(name)}); }
  void begin_menu_bitmap() { call_args(c_, kGfxBegin, kTsSelf, {track_menu_bitmap()}); }
  void draw_text(uint32_t s, int32_t x, int32_t y) {
    call_regs(c_, kTextDrawShadowed, kTsSelf, s, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  }
  uint32_t lap() { return call_args(c_, kTickLap, kTsSelf, {}); }
  // Called after a redraw and after an activation, so both restart the idle time.
  void arm_deadline() { call_args(c_, kTickSetDeadline, kTsSelf, {kTrackIdleTicks}); }

  // ---- loading the current track's picture ----
  void load_picture(bool reload) {
    const int16_t t = track_current();
    const uint32_t part = table32(kTsNameParts, t);
    track_format(c_, kTsSelf, text(), kTrackTextBytes, kTrackPicturePath, {path_entry(5), part});
    archive_ = call_args(c_, kShapeLoad, kTsSelf, {text(), 0});
    // Reuses the text buffer, which is possible because the picture has been loaded by now.
    track_format(c_, kTsSelf, text(), kTrackTextBytes, kTrackCubeName, {part});
    guest_w32(kInverseCubePointer, call_eax(c_, kFeLoadFile, kTsSelf, text()));
    if (reload) call(c_, kFeMusicPrebuffer, kTsSelf);
    track_palette_from(c_, kTsSelf, archive_, palette());
  }

  // ---- one pass ----
  int16_t hover_test() {
    // Spots are tried in a fixed order and the first hit wins: the four fixed buttons, the segment
    // views, the length, then the variant toggle.
    const int16_t t = track_current();
    auto in = [this](int32_t l, int32_t r, int32_t top, int32_t b) {
      return call_regs(c_, kFeMouseInRect, kTsSelf, static_cast<uint32_t>(l), static_cast<uint32_t>(r),
                       static_cast<uint32_t>(top), static_cast<uint32_t>(b)) != 0;
    };
    for (int16_t i = 0; i < 4; ++i) {
      const TrackHotSpot& s = kTsFixedSpots[i];
      if (in(s.left, s.right, s.top, s.bottom)) return i;
    }
    // The left and right edges are stored once per track, the top and bottom once per view, three
    // to a track: view index 1 of track 2 is entry 3 * 2 + 1 = 7.
    const int16_t left = table16(kTsSegmentLeft, t), right = table16(kTsSegmentRight, t);
    for (int16_t k = 0; k < kTsSegmentViews; ++k) {
      if (in(left, right, table16(kTsSegmentTop, 3 * t + k), table16(kTsSegmentBottom, 3 * t + k)))
        return static_cast<int16_t>(kTsItemSegment1 + k);
    }
    // The race length can be hit only on circuit tracks, that is from track 3 up.
    if (t >= kTsFirstCircuit && in(kTsLengthSpot.left, kTsLengthSpot.right, kTsLengthSpot.top, kTsLengthSpot.bottom))
      return kTsItemLength;
    if (variant_offered() &&
        in(kTsVariantSpot.left, kTsVariantSpot.right, kTsVariantSpot.top, kTsVariantSpot.bottom))
      return kTsItemVariant;
    return kTsItemNone;
  }

  void pass() {
    const int16_t hit = hover_test();
    if (hit != hover_) {
      previous_ = hover_;
      hover_ = hit;
      hover_changed_ = true;
    }
    // A hover change on its own only plays the sound and requests a redraw, which the next pass
    // carries out. If a redraw is already due, it picks up the new item without the sound.
    if (redraw_pending_) {
      full_redraw();
    } else if (hover_changed_) {
      redraw_pending_ = true;
      begin_menu_bitmap();
      call_eax(c_, kFePlaySound, kTsSelf, kTrackSoundMove);
      track_mouse_slot(c_, kMouseSlotHide2, kTsSelf);
      call_args(c_, kGfxVblankSync, kTsSelf, {});
    }
    // Cleared before the input is handled, so a change flagged by act() or move() further down
    // survives into the next pass.
    hover_changed_ = false;

    if (!key_ready_) {
      hold_ticks_ += lap();
      // Reached by a key that stays down; a pass without a key sets key_ready_ directly.
      if (static_cast<int16_t>(hold_ticks_) >= kTrackRepeatTicks) key_ready_ = true;
    }
    if (track_pointer_visible()) {
      call(c_, kFePointerPoll, kTsSelf);
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(c_.eax));
    }
    if (track_buttons() == 0) click_armed_ = true;
    call(c_, kFePointerWake, kTsSelf);
    call(c_, kMenuReadKey, kSiteTrackSelectKey);
    const uint32_t key = c_.eax & 0xFFFF;

    // activation() is entered even when key_ready_ is false, and it resets the hold count. A held
    // Enter thus does not build up a repeat across passes, while a held arrow key does.
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (track_buttons() == kTrackButtonLeft && click_armed_)) {
      activation();
    } else if (key == 0) {
      key_ready_ = true;
    } else if (key_ready_) {
      handle_key(key);
      key_ready_ = false;
      hold_ticks_ = 0;
      lap();
    }

    call(c_, kFeMusicPump, kTsSelf);
    // Until the first frame is shown the deadline has not been renewed for this picture, so
    // neither it nor the right button may end the screen.
    if (!first_frame_pending_) {
      if (call_args(c_, kTickDeadlinePassed, kTsSelf, {}) != 0) {
        call_eax(c_, kFePlaySound, kTsSelf, kTrackSoundAccept);
        // Leaving by timeout or by the right button keeps the edited race settings; only Esc
        // writes the entry copy back.
        result_ = 1;
      } else if (track_buttons() == kTrackButtonRight && click_armed_) {
        call_eax(c_, kFePlaySound, kTsSelf, kTrackSoundAccept);
        result_ = 1;
      }
    }
  }

  // ---- the whole screen ----
  void full_redraw() {
    // Repaints everything, background included, so unlike the facts page it needs no step to turn
    // the previous item plain.
    const int16_t t = track_current();
    begin_menu_bitmap();
    draw_placed(kTrackBackgroundShape);
    if (t != kTrackBonus && !variant_flags_set()) draw_keyed(table32(kTsPlainMarker, variant_index()));
    call_eax(c_, kTextSelectColour, kTsSelf, kTextSelectBeige);
    if (t < kTsFirstCircuit) {
      // A row is four string pointers of 4 bytes. Column 0 is drawn for the track whatever the
      // view, columns 1 to 3 belong to the segment views: track 2 with view 3 reads offset 16 * 2
      // + 4 * 3 = 44.
      const uint32_t row = (kmh() ? kTsOpenRoadKm : kTsOpenRoadMiles) + 16 * static_cast<uint32_t>(t);
      draw_text(table32(row, segment_view_), kTsDistanceX, kTsDistanceY);
      draw_text(table32(row, 0), kTsOpenRoadTextX, kTsOpenRoadTextY);
      // The view number is formatted into two shape names, so each view needs a matching pair of
      // shapes in the track's archive.
      track_format(c_, kTsSelf, frame_ + kTsFrName, kTsNameBytes, kTsSegmentPatternA,
                   {static_cast<uint32_t>(static_cast<int32_t>(segment_view_))});
      draw_placed(frame_ + kTsFrName);
      track_format(c_, kTsSelf, frame_ + kTsFrName, kTsNameBytes, kTsSegmentPatternB,
                   {static_cast<uint32_t>(static_cast<int32_t>(segment_view_))});
      draw_placed(frame_ + kTsFrName);
    } else {
      // The circuit tables begin with the first circuit, so track 3 reads entry 0.
      draw_text(table32(kmh() ? kTsCircuitKm : kTsCircuitMiles, t - kTsFirstCircuit), kTsDistanceX, kTsDistanceY);
      // Switched after the distance is drawn, so only the lap text turns gold.
      if (hover_ == kTsItemLength) call_eax(c_, kTextSelectColour, kTsSelf, kTextSelectGold);
      track_format(c_, kTsSelf, text(), kTrackTextBytes, kTsLapPattern,
                   {static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(rs(kRsLaps))))});
      draw_text(text(), kTsLapsX, kTsLapsY);
    }
    // The table covers just the items below kTsItemNone. The variant toggle has its own branch
    // because it also needs the lit marker of the variant now chosen.
    if (hover_ >= 0 && hover_ < kTsItemNone) {
      draw_keyed(kTsLitShapes[hover_]);
    } else if (hover_ == kTsItemVariant && t != kTrackBonus) {
      draw_keyed(kTsVariantLitShape);
      draw_keyed(table32(kTsLitMarker, variant_index()));
    }
    // Blackens the palette before the present so that a new picture is first seen through the
    // fade.
    if (first_frame_pending_) {
      call_eax(c_, kFePaletteClear, kTsSelf, frame_ + kTsFrBlack);
      call_args(c_, kPalSetEntries, kTsSelf, {0, kFePaletteEntries, frame_ + kTsFrBlack});
    }
    call_args(c_, kGfxBeginBack, kTsSelf, {});
    track_mouse_slot(c_, kMouseSlotHide2, kTsSelf);
    call_args(c_, kGfxVblankSync, kTsSelf, {});
    call_args(c_, kShapeDrawPlaced, kTsSelf, {guest_r32(track_menu_bitmap() + kTrackBitmapImage)});
    call(c_, kSysPrePresentNop, kTsSelf);
    call_args(c_, kGfxPresent, kTsSelf, {});
    begin_menu_bitmap();
    call(c_, kFeCursorDraw, kTsSelf);
    if (first_frame_pending_) {
      call(c_, kFeMouseNotePosition, kTsSelf);
      if (track_pointer_visible()) call(c_, kFePointerPoll, kTsSelf);
      // The clip is handed over before the fade in and started after it, so speech does not begin
      // over a dark screen.
      call_eax(c_, kFeSpeechPlay, kTsSelf, table32(kTsSpeechClips, t));
      call_regs(c_, kFeFadeIn, kTsSelf, 0, kFePaletteEntries, palette());
      call(c_, kTextInitColours, kTsSelf);
      call(c_, kFeSpeechStart, kTsSelf);
      first_frame_pending_ = false;
    }
    arm_deadline();
    redraw_pending_ = false;
    hover_changed_ = false;
  }

  // ---- input ----
  void activation() {
    call(c_, kFeClickFeedback, kTsSelf);
    if (key_ready_) {
      call_eax(c_, kFePlaySound, kTsSelf, kTrackSoundAccept);
      act();
    }
    // Reset whether or not anything was done: the next click needs a release first, and the next
    // key a pause or a long enough hold.
    click_armed_ = false;
    key_ready_ = false;
    hold_ticks_ = 0;
    lap();
    arm_deadline();
  }

  void change_track(bool forward) {
    track_set_with_laps(c_, kTsSelf, track_step(track_current(), forward));
    // The speech, archive and cube of the old track are given up before load_picture() replaces
    // their references. segment_view_ is not reset and carries over to the new track.
    call(c_, kFeSpeechStop, kTsSelf);
    call(c_, kFeSpeechFree, kTsSelf);
    call_regs(c_, kFeFadeOut, kTsSelf, 0, kFePaletteEntries);
    track_mouse_slot(c_, kMouseSlotHide2, kTsSelf);
    call(c_, kFeMusicPrebuffer, kTsSelf);
    call_args(c_, kMemFree, kTsSelf, {archive_});
    call_args(c_, kPalFreeInverseCube, kTsSelf, {});
    load_picture(true);
    redraw_pending_ = true;
    first_frame_pending_ = true;
  }

  // Everything this screen has loaded is released first, because the facts page loads its own
  // archive and overwrites the same inverse cube pointer.
  void open_facts() {
    call(c_, kFeSpeechStop, kTsSelf);
    call(c_, kFeSpeechFree, kTsSelf);
    call_args(c_, kPalFreeInverseCube, kTsSelf, {});
    call_args(c_, kMemFree, kTsSelf, {archive_});
    call_regs(c_, kFeFadeOut, kTsSelf, 0, kFePaletteEntries);
    call(c_, kFeMusicPrebuffer, kTsSelf);
    call(c_, kScrTrackFacts, kTsSelf);
    facts_result_ = static_cast<int16_t>(c_.eax);
    if (facts_result_ == 0) {
      // The picture is loaded again from the current track, which the page's previous and next
      // buttons may have changed.
      load_picture(true);
      // The page may have placed a hidden pointer on its own buttons, so it is put back on the
      // item selected here.
      if (!track_pointer_visible()) pointer_to(hover_);
      redraw_pending_ = true;
      first_frame_pending_ = true;
    } else {
      // Ends this screen too; run() sees the nonzero facts_result_ and skips its clean-up.
      result_ = 1;
    }
  }

  void act() {
    switch (hover_) {
      case kTsItemLeave:
        result_ = 1;
        break;
      case kTsItemPrevious:
        change_track(false);
        break;
      case kTsItemNext:
        change_track(true);
        break;
      case kTsItemFacts:
        open_facts();
        break;
      case kTsItemSegment1:
      case kTsItemSegment1 + 1:
      case kTsItemSegment3:
        // Turns the item into a view number counted from 1: the first segment item gives 1, the
        // third gives 3.
        segment_view_ = static_cast<int16_t>(hover_ - kTsItemSegment1 + 1);
        // Nothing has been hovered; the flag is used to get a redraw through the next pass.
        hover_changed_ = true;
        break;
      case kTsItemLength:
        // The length stays locked for this race type. Otherwise it cycles 0, 1, 2 and back to 0,
        // as (2 + 1) % 3 = 0, and the lap count is worked out again to match.
        if (guest_rs16(rs(kRsRaceType)) != kTrackTypeCarFollowsTrack) {
          const int16_t length = static_cast<int16_t>((guest_rs16(rs(kRsSegmentChoice)) + 1) % 3);
          guest_w16(rs(kRsSegmentChoice), static_cast<uint16_t>(length));
          guest_w16(rs(kRsLaps), static_cast<uint16_t>(track_laps_for(length, track_current())));
        }
        hover_changed_ = true;
        break;
      case kTsItemVariant:
        if (track_current() != kTrackBonus) {
          const uint32_t word = variant_word();
          const uint32_t other = table32(kTsOtherVariant, track_current());
          // Toggles between the standard art and the track's other variant; any value that is not
          // standard goes back to standard.
          guest_w32(word, static_cast<int32_t>(guest_r32(word)) == kTrackArtStandard ? other
                                                                                     : static_cast<uint32_t>(kTrackArtStandard));
          hover_changed_ = true;
        }
        break;
      default:
        break;
    }
  }

  // direction indexes the move tables: 0 is up, 1 down, 2 left and 3 right, in the order
  // handle_key() passes them.
  void move(int direction) {
    call(c_, kFePointerHide, kTsSelf);
    previous_ = hover_;
    const uint32_t table = (circuit() ? kTsMovesCircuit : kTsMovesOpenRoad)[direction];
    int16_t next = table16(table, hover_);
    // The tables are fixed and may lead to the toggle when it is not offered. Up then goes on to
    // the length on a circuit or the first segment on an open road, and down goes to the leave
    // button.
    if (next == kTsItemVariant && !variant_offered()) {
      if (direction == 0) next = circuit() ? kTsItemLength : kTsItemSegment1;
      if (direction == 1) next = kTsItemLeave;
    }
    hover_ = next;
    hover_changed_ = true;
    // Keeps the pointer on the selected item, or the next hover test would undo the move.
    pointer_to(hover_);
  }

  void handle_key(uint32_t key) {
    switch (key) {
      case kMenuKeyEsc:
        // The same copy as on entry with source and destination swapped; it undoes the edits to
        // the race settings before the screen ends.
        guest_copy_forward(kRaceSettings, frame_ + kTsFrEntryCopy, kRaceSettingsBytes);
        call_eax(c_, kFePlaySound, kTsSelf, kTrackSoundAccept);
        result_ = 1;
        break;
      case kMenuKeyUp:
        move(0);
        break;
      case kMenuKeyDown:
        move(1);
        break;
      case kMenuKeyLeft:
        move(2);
        break;
      case kMenuKeyRight:
        move(3);
        break;
      default:
        break;
    }
  }

  GuestCpuState& c_;
  uint32_t frame_;
  uint32_t archive_ = 0;
  int16_t hover_ = 0;
  int32_t previous_ = 0;
  bool hover_changed_ = false, redraw_pending_ = true, first_frame_pending_ = true;
  // Runs from 1 to 3, because column 0 of the distance rows is not a segment view.
  int16_t segment_view_ = 1;
  bool click_armed_ = true, key_ready_ = true;
  uint32_t hold_ticks_ = 0;
  // Stays 0 unless the facts page was left by its exit button, so run() does its normal clean-up.
  int16_t facts_result_ = 0;
  int16_t result_ = 0;
};
}  // namespace

// The result is taken before the locals are destroyed; the screen uses buffers inside the frame,
// which is therefore declared first.
void scr_track_select(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, kTsFrBytes);
  TrackSelectScreen screen(c, frame.at(0));
  const uint32_t result = screen.run();
  ret_eax(c, result);
}
