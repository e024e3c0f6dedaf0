// The series standings page: the eight racers of the event in the order of their event totals
// (times mode, under the track's picture and a laps or segment caption) or of their series points
// with the points of the last race (points mode); one leave button. Its texts go straight to the
// screen as they are drawn.
#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_pages_entries.h"
#include "game/screens/results/results_pages_neighbours.h"
#include "game/screens/results/results_pages_page.h"
#include "host/runtime/routine.h"

namespace pages_standings {
constexpr int32_t kCaptionX = 8, kCaptionY = 90;
constexpr int32_t kRowY = 166, kRowStep = 29;
// Segment times and series points can share x 495 because a page draws either times or points, not
// both.
constexpr int32_t kNameX = 123, kTotalX = 309, kSegmentTimeX = 495, kSeriesPointsX = 495, kRacePointsX = 318;
constexpr uint32_t kColourRed = 2;
constexpr int32_t kOpenRoadTracks = 3;
constexpr int32_t kSeriesTracks = 9, kSeriesTracksWithoutBonus = 8;

// Works as a loop of passes steered by flags: a pass finds the place under the pointer, presents
// if present_ is set, redraws the button if change_ is set, then handles input. times_ is fixed at
// construction and decides both the shape file and which compose method fills the rows.
class SeriesStandingsPage : public ResultsPage {
 public:
  SeriesStandingsPage(GuestCpuState& c, uint32_t frame, bool times)
      : ResultsPage(c, kScrSeriesStandings, frame), times_(times) {}

  void run() {
    for (uint32_t t = 0; t < kTrackCount; ++t) pictures_[t] = guest_r32(kStandingsPictureTable + 4 * t);
    const int16_t segment = guest_rs16(rs(kRsSegment));
    // Segment 0 is captioned as 3; other values are shown as they are, so 2 stays 2.
    segment_shown_ = segment == 0 ? 3 : segment;
    for (uint32_t i = 0; i < 2; ++i) {
      x_[i] = guest_rs16(kStandingsPlaceX + 2 * i);
      y_[i] = guest_rs16(kStandingsPlaceY + 2 * i);
    }
    int32_t sum = 0;
    for (uint32_t t = 0; t < kTrackCount; ++t) sum += guest_rs16(kTracksCompleted + 2 * t);
    // The completion words are added up: a sum of 9 counts as complete, and 8 does too while the
    // unlock level is 0. The result matters in points mode alone, since times mode has its own
    // shape file.
    const bool complete = sum == kSeriesTracks || (sum == kSeriesTracksWithoutBonus && guest_rs16(kUnlockLevel) == 0);
    const uint32_t shapes = times_ ? kStandingsShapeTimes : (complete ? kStandingsShapeComplete : kStandingsShapeOpen);
    load(shapes, kPagesCubeFile, x_[0], y_[0]);
    // The cube build takes no arguments, so it depends on state set beforehand; the page palette
    // therefore goes in first. black_palette follows later to keep the page dark until fade_in.
    stack(kPalSetEntries, {0, kFePaletteEntries, palette_});
    stack(kPalBuildInverseCube, {});
    plain(kTextInitColours);
    black_palette();
    if (pointer_visible()) mouse_slot(kMouseSlotPoll);
    while (!leave_) {
      pass();
      guest_loop_tick();
    }
    unload();
  }

 private:
  void direct(uint32_t text, int32_t x, int32_t y) {
    regs(kTextDrawDirect, text, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  }
  // Passes on at most one value, and a second would be ignored. The text is built in text_, so it
  // must be drawn before the next cell reuses the buffer.
  void direct_format(uint32_t fmt, std::initializer_list<uint32_t> values, int32_t x, int32_t y) {
    const uint32_t* v = values.begin();
    if (values.size() == 0) {
      stack(kRtSprintf, {text_, fmt});
    } else {
      stack(kRtSprintf, {text_, fmt, v[0]});
    }
    direct(text_, x, y);
  }
  void direct_time(int32_t t, int32_t x, int32_t y) {
    regs(kFeFormatTime, text_, static_cast<uint32_t>(t));
    direct(text_, x, y);
  }

  void pass() {
    const bool inside = in_rect(kPagesButtonLeft, kPagesButtonRight, kPagesButtonTop, kPagesButtonBottom);
    if (!inside && place_ != 1) {
      place_ = 1;
      change_ = true;
    } else if (inside && place_ != 0) {
      place_ = 0;
      change_ = true;
    }
    if (present_) present();
    if (change_) {
      sound(kPageSoundMove);
      // present has already had its turn in this pass, so the redrawn button reaches the display
      // on the next one.
      present_ = true;
      mouse_slot(kMouseSlotHide2);
      begin_screen();
      if (place_ == 0) {
        draw(kStandingsButtonLit);
      } else {
        draw_keyed(kStandingsButtonPlain);
      }
      mouse_slot(kMouseSlotShow);
      change_ = false;
      set_deadline();
    }
    if (input()) return;
    plain(kFeMusicPump);
    if (first_) return;
    // Three ways out besides the keys and the button: 12000 idle ticks, a fresh right click, or
    // the link word reading 1. The idle time starts again with each presentation and each change
    // of highlight.
    if (deadline_passed() || (buttons() == kPageButtonRightMouse && released_) ||
        guest_rs16(kLinkLeaveWord) == 1) {
      sound(kPageSoundLeave);
      leave_ = true;
    }
  }

  void present() {
    begin_screen();
    if (first_) {
      // Composing comes before the black palette and the presentation, and happens once; later
      // presentations reuse the bitmap, with just the button redrawn.
      compose();
      black_palette();
      mouse_slot(kMouseSlotShow);
    }
    present_bitmap();
    if (first_) {
      plain(kFeMouseNotePosition);
      if (pointer_visible()) plain(kFePointerPoll);
      fade_in();
      first_ = false;
    }
    set_deadline();
    present_ = false;
    change_ = false;
  }

  void compose() {
    draw(kPagesBackground);
    // pass has already set place_ from the pointer, so the first picture shows the button in the
    // right state.
    if (place_ == 0) draw(kStandingsButtonLit);
    if (times_) {
      compose_times();
    } else {
      compose_points();
    }
  }

  void compose_times() {
    const int32_t track = guest_rs16(rs(kRsTrack));
    const bool set = guest_rs16(kLanguageFlag) != 0;
    const bool open_road = track < kOpenRoadTracks;
    if (track >= 0 && track < static_cast<int32_t>(kTrackCount)) draw(pictures_[track]);
    colour(kColourRed);
    if (open_road) {
      draw(kStandingsSegmentLabel);
      direct_format(set ? kPagesSegmentFormatSet : kPagesSegmentFormatClear,
                    {static_cast<uint32_t>(int32_t{segment_shown_})}, kCaptionX, kCaptionY);
    } else {
      direct_format(set ? kStandingsLapsFormatSet : kStandingsLapsFormatClear,
                    {static_cast<uint32_t>(int32_t{guest_rs16(rs(kRsLaps))})}, kCaptionX, kCaptionY);
    }
    // Sorting must come before the loop, which takes the racers from the order words. Those are
    // read as 16-bit values but lie 4 bytes apart.
    call_args(c_, kSortRaceResults, self_, {});
    for (uint32_t p = 0; p < kRacerCount; ++p) {
      const int32_t k = guest_rs16(kRecordsResultOrder + 4 * p);
      guest_loop_tick();
      if (!page_slot_ok(k)) continue;  // only the eight result records have rows
      const uint32_t slot = static_cast<uint32_t>(k);
      // The row follows the place and not the slot: place 2 is at 166 + 58 = 224. A skipped place
      // leaves its row blank without moving the others.
      const int32_t y = kRowY + kRowStep * static_cast<int32_t>(p);
      const bool excluded = guest_rs16(kEventSave + kEsExclusions + 2 * slot) != 0;
      colour(kPageColourGold);
      // An excluded racer keeps the row, but the total is formatted from 0; the segment time
      // beside it is not affected.
      direct_time(excluded ? 0 : guest_rs32(race_result(slot) + kRrEventTotal), kTotalX, y);
      if (open_road) direct_time(guest_rs32(race_result(slot) + kRrRaceTime), kSegmentTimeX, y);
      colour(kPageColourWhite);
      direct(race_result(slot) + kRrName, kNameX, y);
    }
  }

  static int16_t series_points(uint32_t slot) { return guest_rs16(kSeriesPoints + 2 * slot); }

  // Sorts slot numbers and leaves the guest's points untouched. Points of 5, 9, 9 and then zeros
  // give the order 1, 2, 0, 3 and so on.
  void compose_points() {
    uint32_t order[kRacerCount];
    for (uint32_t i = 0; i < kRacerCount; ++i) order[i] = i;
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (uint32_t j = 0; j + 1 < kRacerCount; ++j) {
        // The strict comparison leaves equal racers in slot order; swapping equals as well would
        // keep the outer loop running forever.
        if (series_points(order[j]) < series_points(order[j + 1])) {
          const uint32_t t = order[j];
          order[j] = order[j + 1];
          order[j + 1] = t;
          swapped = true;
        }
      }
      guest_loop_tick();
    }
    // Race points are shown just when this word is 1; otherwise the column gets a fixed text,
    // while series points appear either way.
    const bool ended = guest_rs16(kRaceEndCopy) == 1;
    for (uint32_t p = 0; p < kRacerCount; ++p) {
      const uint32_t k = order[p];
      const int32_t y = kRowY + kRowStep * static_cast<int32_t>(p);
      colour(kPageColourGold);
      direct_format(kStandingsPointsFormat, {static_cast<uint32_t>(int32_t{series_points(k)})}, kSeriesPointsX, y);
      if (ended) {
        const int16_t race_points = guest_rs16(kCarTimingRecords + kCarTimingBytes * k + kCtSeriesPoints);
        direct_format(kStandingsPointsFormat, {static_cast<uint32_t>(int32_t{race_points})}, kRacePointsX, y);
      } else {
        direct_format(kStandingsNoPoints, {}, kRacePointsX, y);
      }
      colour(kPageColourWhite);
      direct(race_result(k) + kRrName, kNameX, y);
      guest_loop_tick();
    }
  }

  // True when the page leaves at once.
  bool input() {
    // Counting comes before the key is read, so a pause that runs out in this pass lets the key
    // act at once.
    count_repeat();
    poll_buttons();
    const uint32_t key = read_key();
    // Enter and Space leave wherever the highlight is, while a left click must be on the button
    // and follow a release.
    if (key == kMenuKeyEnter || key == kMenuKeySpace ||
        (buttons() == kPageButtonLeftMouse && released_ && place_ == 0)) {
      plain(kFeClickFeedback);
      // The pause holds back mouse clicks too, not just keys; a click made too early clears
      // released_ and has to be made again.
      if (key_ready_) {
        sound(kPageSoundLeave);
        leave_ = true;
        return true;
      }
      lap();
      released_ = false;
      repeat_ = 0;
      return false;
    }
    two_place_keys(key, place_, x_, y_, change_, leave_);
    return false;
  }

  bool times_;
  uint32_t pictures_[kTrackCount] = {};
  int16_t segment_shown_ = 3;
  int16_t x_[2] = {}, y_[2] = {};
  uint32_t place_ = 0;
  bool leave_ = false, first_ = true, present_ = true, change_ = false;
};
}  // namespace pages_standings

void scr_series_standings(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Any nonzero eax selects times mode. It is read before the page's calls, which use eax for
  // arguments and results.
  const bool times = c.eax != 0;
  GuestFrame frame(c, kPageFrameBytes);
  pages_standings::SeriesStandingsPage page(c, frame.at(0), times);
  page.run();
  ret(c);
}
