// The race outcome page at the end of an open-road event: the player's event result beside the
// best opponent's (race types 1 to 3) or the track's best time (race type 0), the track's best-time
// and top-speed records, and one announcement: the series won, the race won, or a record.
#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_pages_entries.h"
#include "game/screens/results/results_pages_neighbours.h"
#include "game/screens/results/results_pages_page.h"
#include "host/runtime/routine.h"

namespace pages_outcome {
// The player's figures stand in the first column, those of the opponent or the record in the
// second.
constexpr int32_t kColumn1 = 305, kColumn2 = 470;
constexpr int32_t kNameY = 90, kCarY = 110, kLabelY = 137, kTimeY = 157, kAverageY = 188, kSpeedY = 208;
constexpr int32_t kBestTimeY = 285, kTopSpeedY = 375;
constexpr uint32_t kPlayerNameWidth = 150, kRecordNameWidth = 200;
// The clip groups (first clip of each) and the clips' order inside a group.
constexpr uint32_t kGroupSeriesWon = 0, kGroupRaceWon = 8, kGroupRecord = 16;
// Within a group, 0 to 2 are the record clips and 3 to 5 the same kinds for the first
// announcement; 6 is a win without a record and 7 its first-announcement form. The record group
// uses only 0 to 5, so its last clip is 16 + 5 = 21, the last of the 22 names.
constexpr uint32_t kClipBoth = 0, kClipSpeed = 1, kClipTime = 2, kClipFirst = 3, kClipNoRecord = 6;
// How many tracks must be completed before the series counts as complete, with and without the
// bonus track.
constexpr uint32_t kCompleteWithBonus = 9, kCompleteWithoutBonus = 8;


// Fresh results enter the records first, then the page loops over passes until leave_ is set.
// highlight() draws a change at once and sets redraw_, so the next pass calls present(). After the
// page is unloaded, mode 1 goes on to the track records page with the same two record results.
class RaceOutcomePage : public ResultsPage {
 public:
  RaceOutcomePage(GuestCpuState& c, uint32_t frame, uint32_t mode)
      : ResultsPage(c, kScrRaceOutcome, frame), mode_(mode) {}

  void run() {
    // The records are entered before anything is drawn, so compose() shows tables that already
    // hold this result. In review the calls are skipped and both results keep their starting
    // value.
    if (mode_ != 0) {
      top_ten_ = static_cast<int16_t>(call_args(c_, kRaceRecordTopTen, self_, {}) & 0xFFFF);
      top_speed_ = static_cast<int16_t>(call_args(c_, kRaceRecordTopSpeed, self_, {}) & 0xFFFF);
    }
    for (uint32_t i = 0; i < 2; ++i) {
      x_[i] = guest_rs16(kOutcomePlaceX + 2 * i);
      y_[i] = guest_rs16(kOutcomePlaceY + 2 * i);
    }
    load(kOutcomeShapeFile, kOutcomeCubeFile, x_[0], y_[0]);
    fade_in();
    plain(kTextInitColours);
    if (pointer_visible()) mouse_slot(kMouseSlotPoll);
    while (!leave_) {
      pass();
      guest_loop_tick();
    }
    // speaks() still gives the answer it gave after the fade-in, because the record results and
    // spoken_ no longer change; stop and free thus match the start.
    if (speaks()) {
      plain(kFeSpeechStop);
      plain(kFeSpeechFree);
    }
    // This page's resources are given back before the next page runs.
    unload();
    if (mode_ == 1) {
      // The records page takes the top-ten row in eax and the top-speed result in edx.
      c_.eax = static_cast<uint32_t>(int32_t{top_ten_});
      c_.edx = static_cast<uint32_t>(int32_t{top_speed_});
      call(c_, kScrTrackRecords, self_);
    }
    plain(kFeMouseNotePosition);
  }

 private:
  bool speech_on() const { return guest_r16(rs(kRsSpeechSetting)) != 0; }
  // Row 0 is the best time of the table; a place further down is not announced or shown in white.
  bool time_record() const { return top_ten_ == 0; }
  bool speed_record() const { return top_speed_ == 1; }
  // spoken_ covers a win without a record, which the two record tests would miss.
  bool speaks() const { return speech_on() && (time_record() || speed_record() || spoken_); }

  void pass() {
    // 0 means the pointer is over the leave button, 1 that it is elsewhere.
    const uint32_t state =
        in_rect(kPagesButtonLeft, kPagesButtonRight, kPagesButtonTop, kPagesButtonBottom) ? 0 : 1;
    if (state != state_) {
      state_ = state;
      changed_ = true;
    }
    if (redraw_) present();
    if (changed_) highlight();
    count_repeat();
    poll_buttons();
    const uint32_t key = read_key();
    // keys() has already played the leave sound and set leave_, so the checks below must not do it
    // a second time.
    if (keys(key)) return;
    plain(kFeMusicPump);
    if (deadline_passed() || (buttons() == kPageButtonRightMouse && released_) ||
        guest_rs16(kLinkLeaveWord) == 1) {
      sound(kPageSoundLeave);
      leave_ = true;
    }
  }

  void present() {
    begin_screen();
    if (first_) compose();
    if (state_ == 0) draw(kPagesButtonLit);
    if (first_) {
      // The palette is black before the bitmap is presented, so the page first becomes visible in
      // fade_in().
      black_palette();
      mouse_slot(kMouseSlotShow);
    }
    present_bitmap();
    if (first_) {
      plain(kFeMouseNotePosition);
      if (pointer_visible()) plain(kFePointerPoll);
      announce();
      fade_in();
      first_ = false;
      if (speaks()) plain(kFeSpeechStart);
    }
    set_deadline();
    redraw_ = false;
    changed_ = false;
  }

  void highlight() {
    sound(kPageSoundMove);
    // Asks the next pass to present the change as well.
    redraw_ = true;
    mouse_slot(kMouseSlotHide2);
    stack(kGfxVblankSync, {});
    begin_screen();
    draw(state_ == 1 ? kPagesButtonPlain : kPagesButtonLit);
    mouse_slot(kMouseSlotShow);
    set_deadline();
    changed_ = false;
  }

  // The announcement: queued now, started after the fade-in.
  void announce() {
    const bool with_record = speech_on() && (time_record() || speed_record());
    // Only meaningful when there is a record: without one it falls through to the time clip, and
    // the code below does not use it.
    const uint32_t kind = time_record() && speed_record() ? kClipBoth : (speed_record() ? kClipSpeed : kClipTime);
    const int32_t type = guest_rs16(rs(kRsRaceType));
    uint32_t group = kGroupRecord;
    // Standing 0 is first place. Race type 0 never counts as a win here, whatever the standing.
    if (guest_rs16(kLocalStanding) == 0 && type != 0) {
      int32_t sum = 0;
      const bool bonus = guest_r32(kBonusTrackWord) != 0;
      const uint32_t tracks = bonus ? kCompleteWithBonus : kCompleteWithoutBonus;
      // Adds up the completion words and compares the sum with the track count, 9 with the bonus
      // track or 8 without.
      for (uint32_t t = 0; t < tracks; ++t) sum += guest_rs16(kTracksCompleted + 2 * t);
      const bool complete = sum == static_cast<int32_t>(tracks);
      // The leader check is called only when the series is complete; a win before that is
      // announced as a race win.
      group = complete && call_args(c_, kRaceViewedIsSeriesLeader, self_, {}) != 0 ? kGroupSeriesWon : kGroupRaceWon;
    }
    uint32_t clip_in_group;
    // A record clip goes before the plain win clip, but it is still taken from the group of the
    // win.
    if (with_record) {
      clip_in_group = kind;
    } else if (group != kGroupRecord && mode_ != 0) {
      spoken_ = true;
      clip_in_group = kClipNoRecord;
    } else {
      return;
    }
    const bool first_variant = guest_r16(kResultsSpeechFlag) == 0;
    if (first_variant) {
      guest_w16(kResultsSpeechFlag, 1);
      // Moves to the first-announcement form: 6 becomes 7, and 0 to 2 become 3 to 5.
      clip_in_group += clip_in_group == kClipNoRecord ? 1 : kClipFirst;
    }
    // A race win with both records as the first announcement is 8 + 0 + 3 = 11, so the name lies
    // 16 * 11 = 176 bytes into the table.
    regs(kFeSpeechPlay, kOutcomeClips + kOutcomeClipStep * (group + clip_in_group));
  }

  uint32_t out_text() const { return guest_rs16(kLanguageFlag) == 0 ? kPagesOutTextClear : kPagesOutTextSet; }

  void compose() {
    const int32_t track = guest_rs16(rs(kRsTrack));
    const int32_t type = guest_rs16(rs(kRsRaceType));
    const int32_t p = guest_rs32(kLocalPlayerIndex);
    const int32_t rival = guest_rs16(kRival);
    // Turns slot 0 into 1 and 1 into 0, so it names the opponent only when the two racers hold
    // those slots, as race type 1 uses it.
    const int32_t other = 1 - p;
    const uint32_t block = track_record(static_cast<uint32_t>(track));
    const uint32_t best = block + kTrTopTen;  // top-ten table 0, row 0
    const uint32_t top_speed = block + kTrBest;
    const int32_t best_time = guest_rs32(best + kReTime);
    const bool ended = guest_rs16(kRaceEndCopy) == 1;

    draw(kPagesBackground);
    // The range check keeps the index inside the three open-road pictures.
    if (track >= 0 && track < 3) draw(kPagesOpenRoadPictures[track]);
    colour(kPageColourGold);

    // Result labels.
    const int32_t total = page_slot_value(p, kRrEventTotal);
    if (!ended) {
      text(out_text(), kColumn1, kLabelY);
    } else if (type == 0) {
      // A tie counts as better. For fresh results the table may already hold this very time, and a
      // new best then compares equal to itself.
      const bool better = total <= best_time;
      text(better ? kPagesBetterLabel : kPagesWorseLabel, kColumn1, kLabelY);
      text(better ? kPagesWorseLabel : kPagesBetterLabel, kColumn2, kLabelY);
    } else if (type == 1) {
      if (page_slot_out(p)) {
        text(out_text(), kColumn1, kLabelY);
      } else {
        // Here a tie goes the other way: with equal totals the player gets the worse label.
        const bool worse = page_slot_value(other, kRrEventTotal) <= total;
        text(worse ? kPagesWorseLabel : kPagesBetterLabel, kColumn1, kLabelY);
        text(worse ? kPagesBetterLabel : kPagesWorseLabel, kColumn2, kLabelY);
      }
    } else {
      if (page_slot_out(p)) {
        text(out_text(), kColumn1, kLabelY);
      } else {
        // Standings count from 0, places from 1: standing 0 is shown as 1.
        format(kPagesPlaceFormat, {static_cast<uint32_t>(guest_rs16(kLocalStanding) + 1)}, kColumn1, kLabelY);
      }
      if (page_slot_out(rival)) {
        text(out_text(), kColumn2, kLabelY);
      } else {
        format(kPagesPlaceFormat, {static_cast<uint32_t>(guest_rs16(kRivalStanding) + 1)}, kColumn2, kLabelY);
      }
    }

    // Names and cars.
    if (page_slot_ok(p)) fitted(race_result(static_cast<uint32_t>(p)) + kRrName, kColumn1, kNameY, kPlayerNameWidth);
    car_name(guest_rs16(rs(kRsCarChoice)), kColumn1, kCarY);
    // In race type 0 the second column stands for the best-time record, so it gets a heading and
    // the record's car in place of an opponent.
    if (type == 0) {
      format(guest_rs16(kLanguageFlag) == 0 ? kPagesRecordHeadingClear : kPagesRecordHeadingSet, {}, kColumn2, kNameY);
      car_name(guest_rs32(best + kReCar), kColumn2, kCarY);
    } else {
      const int32_t named = type == 1 ? other : rival;
      if (page_slot_ok(named)) text(race_result(static_cast<uint32_t>(named)) + kRrName, kColumn2, kNameY);
      car_name(type == 1 ? guest_rs16(rs(kRsOpponentCar)) : guest_rs16(kRivalCarEntry), kColumn2, kCarY);
    }

    // Values.
    colour(kPageColourGold);
    const bool excluded = page_slot_excluded(p);
    const int32_t distance = page_slot_value(p, kRrCleared105);
    // An excluded player's time and average are passed as 0 instead of the stored values.
    time(excluded ? 0 : total, kColumn1, kTimeY);
    time(type == 0 ? best_time : page_slot_value(rival, kRrEventTotal), kColumn2, kTimeY);
    average(excluded ? 0 : total, excluded ? 0 : distance, kColumn1, kAverageY);
    average(type == 0 ? best_time : page_slot_value(rival, kRrEventTotal), distance, kColumn2, kAverageY);
    // The player's speed is passed only when the race ended and the player is not out; otherwise
    // it is 0.
    speed(ended && !page_slot_out(p) ? page_slot_value(p, kRrDriverBest) : 0, kColumn1, kSpeedY);
    speed(type == 0 ? guest_rs32(best + kReSecond) : page_slot_value(rival, kRrDriverBest), kColumn2, kSpeedY);

    // Record rows.
    colour(time_record() ? kPageColourWhite : kPageColourGold);
    record_row(best, kBestTimeY, kRecordNameWidth, false, kPagesRaceTypeWordClear[1]);
    colour(speed_record() ? kPageColourWhite : kPageColourGold);
    record_row(top_speed, kTopSpeedY, kRecordNameWidth, true, kPagesRaceTypeWordClear[1]);
  }

  // True when the page leaves at once.
  bool keys(uint32_t key) {
    // Enter and Space work wherever the pointer is, while a click counts only on the button.
    if (key == kMenuKeyEnter || key == kMenuKeySpace ||
        (buttons() == kPageButtonLeftMouse && released_ && state_ == 0)) {
      plain(kFeClickFeedback);
      if (key_ready_) {
        sound(kPageSoundLeave);
        leave_ = true;
        return true;
      }
      // A press that came too early is used up here, so the same click does not act in a later
      // pass.
      released_ = false;
      repeat_ = 0;
      lap();
      return false;
    }
    two_place_keys(key, state_, x_, y_, changed_, leave_);
    return false;
  }

  uint32_t mode_;
  // 20 is neither row 0 nor result 1, so in review both record tests are false: the rows stay gold
  // and no record clip plays.
  int16_t top_ten_ = static_cast<int16_t>(kRecordsNoRow), top_speed_ = static_cast<int16_t>(kRecordsNoRow);
  int16_t x_[2] = {}, y_[2] = {};
  uint32_t state_ = 0;
  // redraw_ starts true so that the first pass composes the page without waiting for a highlight
  // change.
  bool leave_ = false, redraw_ = true, first_ = true, changed_ = false, spoken_ = false;
};
}  // namespace pages_outcome

void scr_race_outcome(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // The mode is the low half of eax. Any nonzero value enters the records, but only 1 leads on to
  // the records page.
  const uint32_t mode = c.eax & 0xFFFF;
  GuestFrame frame(c, kPageFrameBytes);
  pages_outcome::RaceOutcomePage page(c, frame.at(0), mode);
  page.run();
  ret(c);
}
