// The race results page after a race on a lap track: the local player's event beside a reference
// (the track record, the opponent of a two-car race, or the best other racer of a series) and
// beside the track's records, with the left button leaving and the right one opening the lap
// times; with fresh results it enters the records first, announces them and shows the track
// records page at the end.
#include <initializer_list>

#include "game/screens/results/results_neighbours.h"
#include "game/screens/results/results_race_page.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

// Enters the records of a fresh race, then repeats pass() until leave_ is set. A pass compares the
// pointer with selection_, does a full or a button-only drawing if one is due, and then reads keys
// and buttons. draw_texts() works out who is ahead and leaves ahead_ for announce() and lead_ for
// the reference column, so it has to run before the announcement. A visit to the lap times frees
// the page's files and loads them again if the player comes back.
constexpr uint32_t kPageSelf = kScrRaceResults;
// Lies outside the two-entry pointer arrays, so it must be turned into 0 or 1 before it serves as
// an index.
constexpr uint32_t kNoSelection = 2;
constexpr uint32_t kLeftX = 305, kRightX = 470;
constexpr int32_t kSlotCount = static_cast<int32_t>(kRacerCount);

void page_plain(GuestCpuState& c, uint32_t target) { call(c, target, kPageSelf); }
uint32_t page_regs(GuestCpuState& c, uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0,
                   uint32_t ecx = 0) {
  return call_regs(c, target, kPageSelf, eax, edx, ebx, ecx);
}
uint32_t page_stack(GuestCpuState& c, uint32_t target, std::initializer_list<uint32_t> args) {
  return call_args(c, target, kPageSelf, args);
}

// Keeps the sign when widening to a register value: a stored -1 becomes 0xFFFFFFFF, not 0xFFFF.
uint32_t page_sext16(uint32_t address) { return static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(address))); }
int32_t page_setting(uint32_t offset) { return guest_rs16(rs(offset)); }

// A racer slot the page reads by index: one outside the eight records reads slot 0 (logged).
uint32_t page_slot(int32_t slot, const char* what) {
  if (slot >= 0 && slot < kSlotCount) return static_cast<uint32_t>(slot);
  host_log("results: %s slot %d out of range: slot 0 shown", what, slot);
  return 0;
}

class RaceResultsPage {
 public:
  // Only the low 16 bits of the mode count. The three buffers belong to the caller's frame and
  // must outlive the page.
  RaceResultsPage(GuestCpuState& c, uint32_t mode, uint32_t page_palette, uint32_t black, uint32_t text)
      : c_(c), mode_(mode & 0xFFFF), palette_(page_palette), black_(black), text_(text) {}

  void run() {
    // Mode 0 shows results without entering records, so there is nothing new to announce.
    no_announcement_ = mode_ == 0;
    for (uint32_t i = 0; i < 2; ++i) {
      pos_x_[i] = page_sext16(kRacePagePointerX + 2 * i);
      pos_y_[i] = page_sext16(kRacePagePointerY + 2 * i);
    }
    guest_w16(kResultsSpeechFlag, 0);
    // This comes before any drawing, so the record rows and the comparison with the record already
    // include this race.
    if (mode_ != 0) {
      top_ten_ = static_cast<int16_t>(call_eax(c_, kRaceRecordTopTen, kPageSelf, 0) & 0xFFFF);
      top_speed_ = static_cast<int16_t>(call_eax(c_, kRaceRecordTopSpeed, kPageSelf, 0));
      best_lap_ = static_cast<int16_t>(call_eax(c_, kRaceRecordBestLap, kPageSelf, 0));
    }
    page_plain(c_, kFeClearScreens);
    page_regs(c_, kFePaletteClear, black_);
    page_regs(c_, kFeMouseSetPosition, pos_x_[selection_], pos_y_[selection_]);
    load_files();
    load_palette_and_fade();
    if (pointer_visible()) slot(kMouseSlotPoll);
    while (!leave_) {
      pass();
      guest_loop_tick();
    }
    // After a nonzero result lap_times_visit() has already freed the files, faded out and stopped
    // any clip; doing it again here would free the archive twice.
    if (lap_times_result_ == 0) {
      if (clip_due()) {
        page_plain(c_, kFeSpeechStop);
        page_plain(c_, kFeSpeechFree);
      }
      page_regs(c_, kFeFadeOut, 0, kFePaletteEntries);
      page_plain(c_, kFeMusicPrebuffer);
      page_stack(c_, kMemFree, {archive_});
      page_plain(c_, kPalFreeInverseCube);
    }
    // Only mode 1 goes on to the track records page; any other nonzero mode has still entered its
    // records above.
    if (mode_ == 1)
      page_regs(c_, kScrTrackRecords, static_cast<uint32_t>(static_cast<int32_t>(top_ten_)),
                static_cast<uint32_t>(static_cast<int32_t>(top_speed_)));
    page_plain(c_, kFeMouseNotePosition);
  }

 private:
  bool pointer_visible() const { return guest_r16(kMenuPointerVisible) != 0; }
  uint32_t buttons() const { return guest_r16(kMenuMouseButtons); }
  bool second() const { return guest_r16(kLanguageFlag) == 0; }
  // The address holds a pointer to the routine, so the target is read afresh at each call.
  void slot(uint32_t address) {
    c_.eax = 0;
    call(c_, guest_r32(address), kPageSelf);
  }
  uint32_t picture(uint32_t name) { return page_stack(c_, kShapeFind, {archive_, name}); }
  void draw(uint32_t name) { page_stack(c_, kShapeDrawPlaced, {picture(name)}); }
  void begin_screen() { page_stack(c_, kGfxBegin, {guest_r32(kMenuScreenBitmap)}); }
  uint32_t lap() { return page_stack(c_, kTickLap, {}); }
  bool speech_on() const { return page_setting(kResultsRsSpeech) != 0; }
  // Decides both whether a clip is started and whether one is stopped and freed. clip_requested_
  // covers clips played without a new record.
  bool clip_due() const {
    return speech_on() && !no_announcement_ && (top_speed_ == 1 || top_ten_ == 0 || clip_requested_);
  }

  // Pictures are looked up by name in archive_, so this must precede any draw(). Whoever leaves
  // the page has to free both the archive and the cube.
  void load_files() {
    archive_ = page_regs(c_, kFeLoadShapeFile, kRacePageShapeFile);
    guest_w32(kInverseCubePointer, page_regs(c_, kFeLoadFile, kRacePageCubeFile));
    page_plain(c_, kFeMusicPrebuffer);
  }
  void load_palette_and_fade() {
    // The palette is kept as a picture: its first byte goes on the stack, and the data to load
    // starts kResultsShapePalette bytes in.
    const uint32_t p = picture(kRacePagePalette);
    c_.eax = palette_;
    c_.edx = 0;
    c_.ebx = kFePaletteEntries;
    c_.ecx = p + kResultsShapePalette;
    call_stdcall(c_, kFePaletteLoad, kPageSelf, {guest_r8(p)});
    page_regs(c_, kFeFadeIn, 0, kFePaletteEntries, palette_);
    page_plain(c_, kTextInitColours);
  }

  // Texts.
  void text(uint32_t s, uint32_t x, uint32_t y) { page_regs(c_, kTextDrawShadowed, s, x, y); }
  void fitted(uint32_t s, uint32_t x, uint32_t y, uint32_t width) { page_regs(c_, kTextDrawFitted, s, x, y, width); }
  void colour(uint32_t n) { page_regs(c_, kTextSelectColour, n); }
  void car_name(int32_t car, uint32_t x, uint32_t y) {
    const uint32_t name = results_car_name(car);
    if (name != 0) text(name, x, y);
  }
  // Formats into the shared text_ buffer and draws at once, because the next formatted text
  // overwrites it.
  void time(int32_t t, uint32_t x, uint32_t y) {
    page_regs(c_, kFeFormatTime, text_, static_cast<uint32_t>(t));
    text(text_, x, y);
  }
  void average(int32_t t, int32_t distance, uint32_t x, uint32_t y) {
    page_regs(c_, kFeFormatAverageSpeed, text_, static_cast<uint32_t>(t), static_cast<uint32_t>(distance));
    text(text_, x, y);
  }
  void speed(int32_t s, uint32_t x, uint32_t y) {
    page_regs(c_, kFeFormatSpeed, text_, static_cast<uint32_t>(s));
    text(text_, x, y);
  }
  void number(uint32_t format, int32_t n, uint32_t x, uint32_t y) {
    page_stack(c_, kRtSprintf, {text_, format, static_cast<uint32_t>(n)});
    text(text_, x, y);
  }
  // Race types other than 0 and 1 get no mark.
  void marker(int32_t type, uint32_t y) {
    if (type == 0) text(second() ? kRacePageMarkType0Second : kRacePageMarkType0First, 575, y);
    if (type == 1) text(second() ? kRacePageMarkType1Second : kRacePageMarkType1First, 575, y);
  }

  static int32_t total(uint32_t slot) { return guest_rs32(race_result(slot) + kRrEventTotal); }
  static int32_t top(uint32_t slot) { return guest_rs32(race_result(slot) + kRrDriverBest); }
  static bool out(uint32_t slot) { return guest_r16(kRacerOutFlags + 2 * slot) != 0; }

  void draw_texts() {
    const uint32_t v = page_slot(guest_rs32(kLocalPlayerIndex), "local player");
    // Gives the other car when the slots are 0 and 1. A local index of 4 gives -3, which
    // page_slot() logs and replaces with 0; types 2 and 3 use kRival instead.
    const uint32_t other = page_slot(1 - guest_rs32(kLocalPlayerIndex), "opponent");
    const int32_t type = page_setting(kRsRaceType);
    const bool finished = guest_r16(kRaceEndCopy) == 1;
    const bool retired = out(v);
    const int32_t track = page_setting(kRsTrack);
    const uint32_t block = kTrackRecords + kTrackRecordsBytes * static_cast<uint32_t>(track);
    const uint32_t row0 = block + kTrTopTen + kTrTopTenBytes * static_cast<uint32_t>(page_setting(kRsSegmentChoice));
    const uint32_t best = block + kTrBest;
    const uint32_t dnf = second() ? kRacePageDnfSecond : kRacePageDnfFirst;

    colour(1);
    if (!finished) {
      text(dnf, kLeftX, 137);
    } else if (type == 2 || type == 3) {
      // Fills kRaceResultOrder, which the reference column below reads, so the sort has to stay
      // ahead of it.
      call_eax(c_, kSortRaceResults, kPageSelf, 0);
      if (guest_rs16(kLocalPlace) == 0) {
        // Place 0 is the win. A race that did not finish sets neither field.
        ahead_ = 1;
        lead_ = 1;
      } else {
        lead_ = 0;
      }
      if (retired)
        text(dnf, kLeftX, 137);
      else
        number(kRacePagePlaceFormat, guest_rs16(kLocalPlace) + 1, kLeftX, 137);
      if (out(page_slot(guest_rs16(kRival), "rival")))
        text(dnf, kRightX, 137);
      else
        number(kRacePagePlaceFormat, guest_rs16(kRivalPlace) + 1, kRightX, 137);
    } else if (type == 1) {
      if (retired) {
        text(dnf, kLeftX, 137);
      } else if (total(v) < total(other)) {
        ahead_ = 1;
        lead_ = 1;
        text(kRacePageFaster, kLeftX, 137);
        text(kRacePageSlower, kRightX, 137);
      } else {
        lead_ = 0;
        text(kRacePageSlower, kLeftX, 137);
        text(kRacePageFaster, kRightX, 137);
      }
    } else {
      // Equality must pass: if this race has just become the record, row 0 holds the same total,
      // say 5400 <= 5400, and the player still gets the faster label.
      const bool faster = total(v) <= guest_rs32(row0 + kReTime);
      text(faster ? kRacePageFaster : kRacePageSlower, kLeftX, 137);
      text(faster ? kRacePageSlower : kRacePageFaster, kRightX, 137);
    }

    number(second() ? kRacePageLapsSecond : kRacePageLapsFirst, page_setting(kRsLaps), 8, 95);

    fitted(race_result(v) + kRrName, kLeftX, 90, 150);
    car_name(page_setting(kRsCarChoice), kLeftX, 110);
    const uint32_t rival = page_slot(guest_rs16(kRival), "rival");
    if (type == 2 || type == 3) {
      page_stack(c_, kRtSprintf, {text_, kRacePageRivalFormat, race_result(rival) + kRrName});
      text(text_, kRightX, 90);
      car_name(guest_rs16(kRivalCarEntry), kRightX, 110);
    } else if (type == 0) {
      text(second() ? kRacePageRecordTitleSecond : kRacePageRecordTitleFirst, kRightX, 90);
      car_name(guest_rs32(row0 + kReCar), kRightX, 110);
    } else {
      text(race_result(other) + kRrName, kRightX, 90);
      car_name(page_setting(kRsOpponentCar), kRightX, 110);
    }

    colour(1);
    const bool excluded = guest_r16(kEventSave + kEsExclusions + 2 * v) != 0;
    const int32_t distance = guest_rs32(race_result(v) + kRr105);
    // Exclusion zeroes the time and the average, while the top speed depends on finishing and not
    // being out.
    time(excluded ? 0 : total(v), kLeftX, 157);
    average(excluded ? 0 : total(v), excluded ? 0 : distance, kLeftX, 188);
    speed(finished && !retired ? top(v) : 0, kLeftX, 208);
    if (type == 0) {
      time(guest_rs32(row0 + kReTime), kRightX, 157);
      average(guest_rs32(row0 + kReTime), distance, kRightX, 188);
      // The speed lies 4 bytes after the time and the race type 8 bytes after it, as
      // records_write_entry() stores them.
      speed(guest_rs32(row0 + kReTime + 4), kRightX, 208);
    } else {
      uint32_t reference = other;
      if (type != 1) {
        // A winner is compared with entry 1 of the order, anyone else with entry 0, so the
        // reference is the best other racer.
        const int32_t entry = guest_rs32(kRaceResultOrder + 4 * (lead_ != 0 ? 1u : 0u));
        reference = page_slot(entry, "result order");
      }
      // An unfinished race skips the sort above, so the order entry may be old; zeros are shown in
      // its place.
      const bool blank = !finished || retired;
      time(blank ? 0 : total(reference), kRightX, 157);
      average(blank ? 0 : total(reference), blank ? 0 : distance, kRightX, 188);
      speed(blank ? 0 : top(reference), kRightX, 208);
    }

    // Only row 0 is shown, so only a new first place gets colour 3. A run entered at row 4 leaves
    // the row in colour 1.
    colour(top_ten_ == 0 ? 3 : 1);
    fitted(row0 + kReName, 7, 285, 200);
    time(guest_rs32(row0 + kReTime), kLeftX, 285);
    car_name(guest_rs32(row0 + kReCar), kRightX, 285);
    marker(guest_rs32(row0 + kReTime + 8), 285);
    colour(top_speed_ == 1 ? 3 : 1);
    fitted(best + kReName, 7, 375, 200);
    speed(guest_rs32(best + kReTime + 4), kLeftX, 375);
    car_name(guest_rs32(best + kReCar), kRightX, 375);
    marker(guest_rs32(best + kReTime + 8), 375);
  }

  void lit_button() {
    if (selection_ == 0) draw(kRacePageLeftLit);
    if (selection_ == 1) draw(kRacePageRightLit);
  }

  void queue(uint32_t clip) { page_regs(c_, kFeSpeechPlay, clip); }
  void queue_of(const uint32_t (&clips)[3]) {
    // The last case relies on the callers having checked for news; without a record it would still
    // pick the best-time clip.
    queue(top_speed_ == 1 && top_ten_ == 0 ? clips[0] : top_speed_ == 1 ? clips[1] : clips[2]);
  }

  void announce() {
    const bool news = speech_on() && (top_speed_ == 1 || top_ten_ == 0);
    // Being ahead, or race type 3, takes precedence over plain record news, and within it the
    // leader clip comes before the ahead clip.
    if (ahead_ != 0 || page_setting(kRsRaceType) == 3) {
      guest_w16(kResultsSpeechFlag, 1);
      if (no_announcement_) return;
      int32_t done = 0;
      for (uint32_t t = 0; t < kEsEventTableEntries; ++t) done += guest_rs16(kEventSave + kEsEventTableB + 2 * t);
      int32_t eight = 0;
      for (uint32_t t = 0; t < 8; ++t) eight += guest_rs16(kEventSave + kEsEventTableB + 2 * t);
      // The table values are summed, so with 1 for each event run the series is complete at 9 with
      // the bonus track, or at 8 over the first eight entries without it.
      const bool complete = guest_r32(kBonusTrackWord) != 0 ? done == 9 : eight == 8;
      if (complete && call_eax(c_, kRaceViewedIsSeriesLeader, kPageSelf, 0) != 0) {
        if (news) {
          queue_of(kRacePageClipsLeader);
        } else {
          // No record was set, so without this clip_due() would stay false and the queued clip
          // would be neither started nor freed.
          clip_requested_ = 1;
          queue(kRacePageClipLeaderPlain);
        }
        return;
      }
      if (ahead_ == 0) return;
      if (news) {
        queue_of(kRacePageClipsAhead);
      } else {
        queue(kRacePageClipAheadPlain);
        clip_requested_ = 1;
      }
      return;
    }
    if (news && !no_announcement_) {
      guest_w16(kResultsSpeechFlag, 1);
      queue_of(kRacePageClipsRecord);
    }
  }

  void full_drawing() {
    begin_screen();
    if (first_) {
      draw(kRacePageBackground);
      const int32_t track = page_setting(kRsTrack);
      // The picture table begins at track 3, so track 5 reads entry 2; tracks outside 3 to 8 get
      // no picture.
      if (track >= 3 && track <= 8) draw(kRacePageTrackPictures[track - 3]);
    }
    draw_texts();
    lit_button();
    if (first_) {
      // With a black palette the page is copied to the screen unseen and then fades in.
      page_stack(c_, kPalSetEntries6bit, {0, kFePaletteEntries, black_});
      slot(kMouseSlotShow);
    }
    page_stack(c_, kGfxBeginBack, {});
    // The pointer is hidden while the bitmap is copied over it, and the copy waits for the
    // vertical blank to avoid tearing.
    slot(kMouseSlotHide2);
    page_stack(c_, kGfxVblankSync, {});
    page_stack(c_, kShapeDrawPlaced, {guest_r32(guest_r32(kMenuScreenBitmap) + kResultsBitmapImage)});
    slot(kMouseSlotShow);
    page_plain(c_, kSysPrePresentNop);
    page_stack(c_, kGfxPresent, {});
    begin_screen();
    page_plain(c_, kFeCursorDraw);
    if (first_) {
      page_plain(c_, kFeMouseNotePosition);
      if (pointer_visible()) page_plain(c_, kFePointerPoll);
      // Needs ahead_ from draw_texts(). The clip is queued before the fade and started only after
      // it.
      announce();
      page_regs(c_, kFeFadeIn, 0, kFePaletteEntries, palette_);
      first_ = false;
      if (clip_due()) page_plain(c_, kFeSpeechStart);
    }
    page_stack(c_, kTickSetDeadline, {kRacePageIdleTicks});
    redraw_ = false;
    changed_ = false;
  }

  void button_drawing() {
    page_regs(c_, kFePlaySound, kResultsSoundMove);
    // Only the buttons are drawn now; the next pass then does a full drawing.
    redraw_ = true;
    slot(kMouseSlotHide2);
    page_stack(c_, kGfxVblankSync, {});
    begin_screen();
    // The button left behind goes plain before the new one is lit. With kNoSelection neither test
    // matches and nothing is drawn.
    if (previous_ == 0) draw(kRacePageLeftPlain);
    if (previous_ == 1) draw(kRacePageRightPlain);
    lit_button();
    slot(kMouseSlotShow);
    page_stack(c_, kTickSetDeadline, {kRacePageIdleTicks});
    changed_ = false;
  }

  void lap_times_visit() {
    if (clip_due()) {
      page_plain(c_, kFeSpeechStop);
      page_plain(c_, kFeSpeechFree);
      // Coming back sets first_, which runs announce() again; this keeps the clip from being
      // repeated.
      no_announcement_ = true;
    }
    page_stack(c_, kMemFree, {archive_});
    page_plain(c_, kPalFreeInverseCube);
    page_regs(c_, kFeFadeOut, 0, kFePaletteEntries);
    ++visits_;
    page_plain(c_, kFeMusicPrebuffer);
    // visits_ is raised before the call, so the first visit passes 1.
    lap_times_result_ = page_regs(c_, kScrLapTimes, static_cast<uint32_t>(static_cast<int32_t>(best_lap_)), visits_);
    // The files are already freed, so a request to leave returns without loading them again, and
    // run() skips its own cleanup.
    if ((lap_times_result_ & 0xFFFF) != 0) {
      leave_ = true;
      return;
    }
    page_plain(c_, kFeClearScreens);
    page_regs(c_, kFePaletteClear, black_);
    load_files();
    selection_ = 1;
    load_palette_and_fade();
    previous_ = 1;
    if (!pointer_visible()) page_regs(c_, kFeMouseSetPosition, pos_x_[1], pos_y_[1]);
    slot(kMouseSlotHide2);
    redraw_ = true;
    // Together with redraw_ this makes the next pass rebuild the page from the background and fade
    // it in again.
    first_ = true;
  }

  void pass() {
    uint32_t hovered = kNoSelection;
    if (page_regs(c_, kFeMouseInRect, 0, 130, 435, 480) != 0)
      hovered = 0;
    else if (page_regs(c_, kFeMouseInRect, 400, 640, 435, 480) != 0)
      hovered = 1;
    // The pointer is tested on each pass, so the keyboard branches below also move it; otherwise
    // their choice could be undone here.
    if (hovered != selection_) {
      previous_ = selection_;
      changed_ = true;
      selection_ = hovered;
    }
    if (redraw_) full_drawing();
    if (changed_) button_drawing();
    if (!key_ready_) {
      idle_ += lap();
      // A key that has acted waits until the lap() values reach 26: 10, 9 and 8 make 27 and arm it
      // again. Reading no key arms it at once.
      if (static_cast<int16_t>(idle_) >= static_cast<int16_t>(kRacePageRepeatTicks)) key_ready_ = true;
    }
    if (pointer_visible()) {
      const uint32_t b = page_regs(c_, kFePointerPoll, 0) & 0xFFFF;
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
      // A click counts only after the buttons were seen up, so one long press acts once.
      if (b == 0) released_ = true;
    } else if (buttons() == 0) {
      released_ = true;
    }
    page_plain(c_, kFePointerWake);
    const uint32_t key = page_regs(c_, kMenuReadKey, 0) & 0xFFFF;
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons() == kResultsButtonLeft && released_)) {
      page_plain(c_, kFeClickFeedback);
      if (key_ready_) {
        page_regs(c_, kFePlaySound, kResultsSoundAccept);
        if (selection_ == 0) leave_ = true;
        if (selection_ == 1) lap_times_visit();
      }
      lap();
      released_ = false;
      key_ready_ = false;
      // Enter and Space clear idle_ on each pass that reads them, so holding one does not repeat
      // while passes stay short. A held arrow lets idle_ grow and acts again.
      idle_ = 0;
    } else if (key != 0 && key_ready_) {
      if (key == kMenuKeyEsc) {
        page_regs(c_, kFePlaySound, kResultsSoundAccept);
        leave_ = true;
      } else if (key == kMenuKeyLeft || key == kMenuKeyRight) {
        page_plain(c_, kFePointerHide);
        previous_ = selection_;
        // 1 - selection_ swaps 0 and 1. kNoSelection needs its own case, because 1 - 2 wraps in an
        // unsigned value and would index far outside pos_x_.
        selection_ = selection_ == kNoSelection ? 0 : 1 - selection_;
        page_regs(c_, kFeMouseSetPosition, pos_x_[selection_], pos_y_[selection_]);
        changed_ = true;
      } else if ((key == kMenuKeyUp || key == kMenuKeyDown) && selection_ == kNoSelection) {
        page_plain(c_, kFePointerHide);
        page_regs(c_, kFeMouseSetPosition, pos_x_[0], pos_y_[0]);
        selection_ = 0;
        changed_ = true;
      }
      key_ready_ = false;
      idle_ = 0;
      lap();
    } else if (key == 0) {
      key_ready_ = true;
    }
    page_plain(c_, kFeMusicPump);
    // After a lap times visit the deadline is still the one set before it. first_ stays true until
    // the page is drawn again, so the old deadline cannot close it.
    if (!first_) {
      const bool idle = page_stack(c_, kTickDeadlinePassed, {}) != 0;
      if (idle || (buttons() == kResultsButtonRight && released_) || guest_r16(kLinkHostBarrier) == 1) {
        page_regs(c_, kFePlaySound, kResultsSoundAccept);
        leave_ = true;
      }
    }
  }

  GuestCpuState& c_;
  const uint32_t mode_, palette_, black_, text_;
  uint32_t archive_ = 0;
  uint32_t pos_x_[2] = {}, pos_y_[2] = {};
  bool no_announcement_ = false;
  uint32_t selection_ = 0, previous_ = 0;
  bool changed_ = false, redraw_ = true, first_ = true, leave_ = false, key_ready_ = true, released_ = true;
  uint32_t idle_ = 0;
  uint32_t ahead_ = 0, lead_ = 0;
  // top_ten_ is a row counted from 0; the other two are 1 for a new record and 0 for none. The
  // start value serves mode 0, where the record routines do not run.
  int16_t top_ten_ = kRecordTopTenNone, top_speed_ = kRecordTopTenNone, best_lap_ = kRecordTopTenNone;
  uint32_t clip_requested_ = 0, visits_ = 0, lap_times_result_ = 0;
};

}  // namespace

void scr_race_results(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // One frame holds the page palette, the black palette and the text buffer, in that order. A
  // formatted text has 40 bytes including its NUL.
  GuestFrame frame(c, 2 * kFePaletteBufferBytes + kRacePageTextBytes);
  RaceResultsPage page(c, c.eax, frame.at(0), frame.at(kFePaletteBufferBytes), frame.at(2 * kFePaletteBufferBytes));
  page.run();
  ret(c);
}
