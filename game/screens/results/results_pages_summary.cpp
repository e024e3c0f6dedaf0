// The race summary page after each segment of an open-road track: the player's race time, event
// total, average and top speed beside a comparison column, a status row, and the segment's best-time
// and best-top-speed records, a record set by this race in white and announced.
#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_pages_entries.h"
#include "game/screens/results/results_pages_neighbours.h"
#include "game/screens/results/results_pages_page.h"
#include "host/runtime/routine.h"

namespace pages_summary {
// Runs the page as a loop: run() enters the segment records, loads the pictures and repeats pass()
// until it returns true or leave_ is set. A pass handles the button hover first, then a pending
// drawing, then keys, mouse and timeout. The first present() has compose() draw the whole sheet;
// later ones only add the lit button. The record mask m_ ties the parts together, as it picks the
// colour of the record rows, the announcer clip and whether speech is released at the end.
constexpr int32_t kColumn1 = 305, kColumn2 = 470;
constexpr int32_t kHeadingX = 8, kNameY = 90, kCarY = 110, kStatusY = 137;
constexpr int32_t kRaceTimeY = 155, kTotalY = 173, kAverageY = 203, kSpeedY = 221;
constexpr int32_t kBestTimeY = 310, kBestSpeedY = 380;
constexpr uint32_t kPlayerNameWidth = 150, kRecordNameWidth = 200;
// Row 0 of table 0 is enough here, because race_record_top_ten files open-road runs under table 0
// whatever the segment choice.
constexpr uint32_t kTopTenRow0Car = kTrTopTen + kReCar;  // +249


class RaceSummaryPage : public ResultsPage {
 public:
  RaceSummaryPage(GuestCpuState& c, uint32_t frame, bool enter) : ResultsPage(c, kScrRaceSummary, frame), enter_(enter) {}

  void run() {
    guest_w16(kResultsSpeechFlag, 0);
    const int32_t segment = guest_rs16(rs(kRsSegment));
    // Setting 1 gives index 0, 2 gives 1, and 0 stands for the third segment and gives 2.
    // race_record_segment_bests maps it the same way, so the rows shown are the rows it may have
    // written.
    s_ = segment != 0 ? segment - 1 : 2;
    // The records are entered before any drawing, so compose() already reads the new entries.
    // Without enter_ the mask stays 0 and nothing is highlighted or spoken.
    if (enter_) m_ = call_args(c_, kRaceRecordSegmentBests, self_, {});
    const int16_t x = guest_rs16(kSummaryPlaceX), y = guest_rs16(kSummaryPlaceY);
    load(kSummaryShapeFile, kSummaryCubeFile, x, y);
    fade_in();
    plain(kTextInitColours);
    if (pointer_visible()) mouse_slot(kMouseSlotPoll);
    while (!leave_) {
      if (pass()) break;
      guest_loop_tick();
    }
    if (speaks()) {
      plain(kFeSpeechStop);
      plain(kFeSpeechFree);
    }
    unload();
  }

 private:
  // The same test starts the clip in present() and frees it in run(), so its inputs must not
  // change in between.
  bool speaks() const { return guest_r16(rs(kRsSpeechSetting)) != 0 && static_cast<int32_t>(m_) > 0; }

  // True when the page leaves at once.
  bool pass() {
    // state_ is 0 for the lit button and 1 for the plain one. Only crossing the edge sets
    // changed_, so a resting pointer causes no sound or redraw.
    const bool inside = in_rect(kPagesButtonLeft, kPagesButtonRight, kPagesButtonTop, kPagesButtonBottom);
    if (inside && state_ == 1) {
      state_ = 0;
      changed_ = true;
    } else if (!inside && state_ == 0) {
      state_ = 1;
      changed_ = true;
    }
    // A pending present goes first and clears changed_, so a hover change found on the first pass
    // makes no sound. A later change draws the button at once and sets present_ for the next pass.
    if (present_) {
      present();
      set_deadline();
      present_ = false;
      changed_ = false;
    }
    if (changed_) {
      sound(kPageSoundMove);
      present_ = true;
      mouse_slot(kMouseSlotHide2);
      stack(kGfxVblankSync, {});
      begin_screen();
      draw(state_ == 0 ? kPagesButtonLit : kPagesButtonPlain);
      mouse_slot(kMouseSlotShow);
      set_deadline();
      changed_ = false;
    }
    count_repeat();
    poll_buttons();
    const uint32_t key = read_key();
    // Enter and Space work wherever the pointer is; a click needs the lit button and an earlier
    // release. Without key_ready_ the press only restarts the repeat count.
    if (key == kMenuKeyEnter || key == kMenuKeySpace ||
        (buttons() == kPageButtonLeftMouse && released_ && state_ == 0)) {
      plain(kFeClickFeedback);
      if (key_ready_) {
        sound(kPageSoundLeave);
        return true;
      }
      released_ = false;
      repeat_ = 0;
      lap();
    } else if (key == 0) {
      key_ready_ = true;
    } else if (key_ready_) {
      if (key == kMenuKeyEsc) {
        sound(kPageSoundLeave);
        leave_ = true;
      } else if ((key == kMenuKeyUp || key == kMenuKeyDown || key == kMenuKeyLeft || key == kMenuKeyRight) &&
                 state_ == 1) {
        // Any arrow lights the button and also moves the pointer, since the next pass tests the
        // pointer again and could otherwise undo the choice.
        state_ = 0;
        plain(kFePointerHide);
        pointer_to(guest_rs16(kSummaryPlaceX), guest_rs16(kSummaryPlaceY));
        changed_ = true;
      }
      disarm();
    }
    plain(kFeMusicPump);
    if (deadline_passed() || (buttons() == kPageButtonRightMouse && released_) ||
        guest_rs16(kLinkLeaveWord) == 1) {
      // Leaving through leave_ lets the loop do its tick first, unlike the direct return above.
      sound(kPageSoundLeave);
      leave_ = true;
    }
    return false;
  }

  void present() {
    begin_screen();
    if (first_) compose();
    if (state_ == 0) draw(kPagesButtonLit);
    if (first_) {
      // The palette goes black before the bitmap is shown, so the finished page appears only with
      // the fade-in below.
      black_palette();
      mouse_slot(kMouseSlotShow);
    }
    present_bitmap();
    if (first_) {
      plain(kFeMouseNotePosition);
      plain(kFePointerPoll);
      if (speaks()) {
        guest_w16(kResultsSpeechFlag, 1);
        // Mask 1 is a time record, 2 a speed record and 3 both.
        const uint32_t clip = m_ == 1 ? kSummaryClipTime : (m_ == 2 ? kSummaryClipSpeed : kSummaryClipBoth);
        regs(kFeSpeechPlay, clip);
      }
      fade_in();
      first_ = false;
      if (speaks()) plain(kFeSpeechStart);
    }
  }

  uint32_t no_place() const { return guest_rs16(kLanguageFlag) != 0 ? kPagesOutTextSet : kPagesOutTextClear; }

  void compose() {
    const int32_t track = guest_rs16(rs(kRsTrack));
    const int32_t type = guest_rs16(rs(kRsRaceType));
    const bool set = guest_rs16(kLanguageFlag) != 0;
    const int32_t p = guest_rs32(kLocalPlayerIndex);
    const int32_t o = guest_rs16(kRival);
    const uint32_t block = track_record(static_cast<uint32_t>(track));
    const uint32_t s = static_cast<uint32_t>(s_);
    // The running totals of the run that last entered the top ten.
    const int32_t run_total = guest_rs32(block + kTrSegmentA + 4 * s);
    // The stored values are running totals, so one segment is the difference of two neighbours:
    // totals of 100, 250 and 420 give 420 - 250 = 170 for index 2. Unsigned subtraction wraps
    // where a signed one could overflow.
    const int32_t run_time =
        s == 0 ? run_total
               : static_cast<int32_t>(static_cast<uint32_t>(run_total) -
                                      static_cast<uint32_t>(guest_rs32(block + kTrSegmentA + 4 * (s - 1))));
    const bool ended = guest_rs16(kRaceEndCopy) == 1;
    const bool out = page_slot_out(p);

    draw(kPagesBackground);
    if (track >= 0 && track < 3) draw(kPagesOpenRoadPictures[track]);
    colour(kPageColourGold);

    // Status row.
    if (!ended) {
      text(no_place(), kColumn1, kStatusY);
    } else if (type == 0) {
      // A tie counts for the player here, while against an opponent the player's time must be
      // strictly lower.
      const bool faster = page_slot_value(p, kRrEventTotal) <= run_total;
      text(faster ? kPagesBetterLabel : kPagesWorseLabel, kColumn1, kStatusY);
      text(faster ? kPagesWorseLabel : kPagesBetterLabel, kColumn2, kStatusY);
    } else if (type == 1) {
      if (out) {
        text(no_place(), kColumn1, kStatusY);
      } else {
        const bool faster = page_slot_value(p, kRrRaceTime) < page_slot_value(1 - p, kRrRaceTime);
        text(faster ? kPagesBetterLabel : kPagesWorseLabel, kColumn1, kStatusY);
        text(faster ? kPagesWorseLabel : kPagesBetterLabel, kColumn2, kStatusY);
      }
    } else {
      if (out) {
        text(no_place(), kColumn1, kStatusY);
      } else {
        // Standings count from 0, so a stored 0 is shown as 1.
        format(kPagesPlaceFormat, {static_cast<uint32_t>(guest_rs16(kLocalStanding) + 1)}, kColumn1, kStatusY);
      }
      if (page_slot_out(o)) {
        text(no_place(), kColumn2, kStatusY);
      } else {
        format(kPagesPlaceFormat, {static_cast<uint32_t>(guest_rs16(kRivalStanding) + 1)}, kColumn2, kStatusY);
      }
    }

    // Headings.
    format(set ? kPagesSegmentFormatSet : kPagesSegmentFormatClear, {s + 1}, kHeadingX, kNameY);
    if (page_slot_ok(p)) fitted(race_result(static_cast<uint32_t>(p)) + kRrName, kColumn1, kNameY, kPlayerNameWidth);
    car_name(guest_rs16(rs(kRsCarChoice)), kColumn1, kCarY);
    if (type == 0) {
      format(set ? kPagesRecordHeadingSet : kPagesRecordHeadingClear, {}, kColumn2, kNameY);
      car_name(guest_rs32(block + kTopTenRow0Car), kColumn2, kCarY);
    } else {
      if (page_slot_ok(o)) text(race_result(static_cast<uint32_t>(o)) + kRrName, kColumn2, kNameY);
      car_name(type == 1 ? guest_rs16(rs(kRsOpponentCar)) : guest_rs16(kRivalCarEntry), kColumn2, kCarY);
    }

    // Values.
    colour(kPageColourGold);
    const bool excluded = page_slot_excluded(p);
    const int32_t distance = page_slot_value(p, kRrDistance);
    time(page_slot_value(p, kRrRaceTime), kColumn1, kRaceTimeY);
    time(type == 0 ? run_time : page_slot_value(o, kRrRaceTime), kColumn2, kRaceTimeY);
    // Exclusion turns only the event total into 0; the average and the speed depend on out
    // instead.
    time(excluded ? 0 : page_slot_value(p, kRrEventTotal), kColumn1, kTotalY);
    time(type == 0 ? run_total : page_slot_value(o, kRrEventTotal), kColumn2, kTotalY);
    average(out ? 0 : page_slot_value(p, kRrRaceTime), out ? 0 : distance, kColumn1, kAverageY);
    // The comparison column takes the player's distance too; only the time is its own.
    average(type == 0 ? run_time : page_slot_value(o, kRrRaceTime), distance, kColumn2, kAverageY);
    speed(ended && !out ? page_slot_value(p, kRrDriverValue) : 0, kColumn1, kSpeedY);
    speed(type == 0 ? guest_rs32(block + kTrSegmentB + 4 * s) : page_slot_value(o, kRrDriverValue), kColumn2, kSpeedY);

    // Record rows.
    colour((m_ & 1) != 0 ? kPageColourWhite : kPageColourGold);
    record_row(block + kTrEntriesA + kRecordEntryBytes * s, kBestTimeY, kRecordNameWidth, false,
               kPagesRaceTypeWordClear[1]);
    colour((m_ & 2) != 0 ? kPageColourWhite : kPageColourGold);
    record_row(block + kTrEntriesB + kRecordEntryBytes * s, kBestSpeedY, kRecordNameWidth, true,
               kSummarySpeedTypeWordClear);
  }

  bool enter_;
  uint32_t m_ = 0;
  int32_t s_ = 2;
  uint32_t state_ = 0;
  // present_ starts true so that the first pass draws the page without waiting for a change.
  bool leave_ = false, first_ = true, present_ = true, changed_ = false;
};
}  // namespace pages_summary

void scr_race_summary(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // The argument is the low 16 bits of eax, read before run() makes calls through the same CPU
  // state.
  const bool enter = (c.eax & 0xFFFF) != 0;
  GuestFrame frame(c, kPageFrameBytes);
  pages_summary::RaceSummaryPage page(c, frame.at(0), enter);
  page.run();
  ret(c);
}
