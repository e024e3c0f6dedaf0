// The lap times page: every lap of the local player's race with its time and average speed, the
// fastest in white, the track's best-lap record under them and, on track 3 in race type 0, a block
// of further figures of the race; two buttons. And the three formatters of its figures.
#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_pages_entries.h"
#include "game/screens/results/results_pages_neighbours.h"
#include "game/screens/results/results_pages_page.h"
#include "host/runtime/routine.h"

namespace pages_laps {
// Just under 10 in 16.16 fixed point (9 whole, 65527 of 65536); values below it print as the blank
// text.
constexpr int32_t kSlowestTenths = 0x9FFF7;
// A value below 100 or of exactly 999 stands for no figure, and scaled() prints the blank text for
// it.
constexpr int32_t kScaledLeast = 100, kScaledMissing = 999;
constexpr int32_t kScaledDivisor = 12000;

// rt_sprintf into eax's buffer; eax = its answer, the text's length.
void tenths_or_blank(GuestCpuState& c, uint32_t self, int32_t v) {
  // The buffer address has to be taken before the call, because rt_sprintf's answer replaces it in
  // eax.
  const uint32_t buffer = c.eax;
  if (v < kSlowestTenths) {
    call_args(c, kRtSprintf, self, {buffer, kScaledBlank});
    return;
  }
  // The upper half is the whole part. It is scaled by 2.24 with truncation and raised by one:
  // 0xA8000 has 10 there, 10 * 224 / 100 = 22, so 23 is printed.
  const int32_t whole = (v >> 16) * 224 / 100 + 1;
  // The low 16 bits times ten, shifted down by 16, leave one digit from 0 to 9: 0x8000 gives 5.
  // The unsigned type keeps the sign of v out of the mask and the shift.
  const int32_t tenths = static_cast<int32_t>(((static_cast<uint32_t>(v) & 0xFFFF) * 10) >> 16);
  call_args(c, kRtSprintf, self, {buffer, kTenthsFormat, static_cast<uint32_t>(whole), static_cast<uint32_t>(tenths)});
}

// Prints edx * factor / 12000 into eax's buffer, as it stands with the language flag set and times
// 3.3 with it clear. Both registers are read before the first call can change them.
void scaled(GuestCpuState& c, uint32_t self, int32_t factor) {
  const uint32_t buffer = c.eax;
  const int32_t v = static_cast<int32_t>(c.edx);
  if (v < kScaledLeast || v == kScaledMissing) {
    call_args(c, kRtSprintf, self, {buffer, kScaledBlank});
    return;
  }
  // 32-bit signed products, as the processor's imul leaves them; truncating divisions.
  const int32_t q = static_cast<int32_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(factor)) / kScaledDivisor;
  if (guest_rs16(kLanguageFlag) != 0) {
    call_args(c, kRtSprintf, self, {buffer, kScaledFormatSet, static_cast<uint32_t>(q)});
  } else {
    // Works on the already truncated q, so both roundings add up: q = 385 gives 12705 / 10 = 1270.
    // The unsigned product wraps instead of overflowing a signed integer.
    const int32_t shown = static_cast<int32_t>(static_cast<uint32_t>(q) * 33u) / 10;
    call_args(c, kRtSprintf, self, {buffer, kScaledFormatClear, static_cast<uint32_t>(shown)});
  }
}

constexpr uint32_t kLapColumnRows = 8;   // up to this many laps fit one column
// A column of ten rows ends at y = 125 + 20 * 9 = 305, which leaves the record row at 324 free.
constexpr int32_t kLapY = 125, kLapStep = 20, kRecordY = 324;
// Each pair is indexed by the column, 0 left and 1 right.
constexpr int32_t kLapNumberX[2] = {7, 328}, kLapTimeX[2] = {104, 422}, kLapSpeedX[2] = {199, 517};
constexpr uint32_t kRecordNameWidth = 200;
// Also the track of the first entry in kLapsTrackPictures, so it is subtracted to index that
// table.
constexpr int32_t kStatsTrack = 3;
// Neither button. It lies outside x_ and y_, so it must be ruled out before choice_ is used as an
// index.
constexpr uint32_t kNoChoice = 2;

// The page runs as a loop of passes until leave_ is set. A pass does the hit test, draws what is
// pending, then reads keys and buttons. A highlight change is drawn at once and sets present_, so
// that the next pass presents it; a change made by a key is picked up one pass later through
// change_.
class LapTimesPage : public ResultsPage {
 public:
  LapTimesPage(GuestCpuState& c, uint32_t frame, int16_t record, int16_t visit)
      : ResultsPage(c, kScrLapTimes, frame), record_(record), visit_(visit) {}

  int16_t run() {
    // The slot comes first: fastest_lap() and compose() find the result record through it.
    slot_ = guest_rs32(kLocalPlayerIndex);
    fastest_ = fastest_lap();
    for (uint32_t i = 0; i < 2; ++i) {
      x_[i] = guest_rs16(kLapsPlaceX + 2 * i);
      y_[i] = guest_rs16(kLapsPlaceY + 2 * i);
    }
    // The right button's place is handed over, matching choice_, which starts at 1.
    load(kLapsShapeFile, kLapsCubeFile, x_[1], y_[1]);
    fade_in();
    plain(kTextInitColours);
    if (pointer_visible()) mouse_slot(kMouseSlotPoll);
    while (!leave_) {
      pass();
      guest_loop_tick();
    }
    if (announces()) {
      plain(kFeSpeechStop);
      plain(kFeSpeechFree);
    }
    unload();
    return result_;
  }

 private:
  uint32_t result_record() const { return race_result(static_cast<uint32_t>(slot_)); }
  int32_t lap_time(uint32_t i) const { return guest_rs32(result_record() + kRrLapTimes + 4 * i); }
  // True only for a newly entered best lap on the first visit, so coming back to the page does not
  // repeat the clip. Play, start, stop and free all hang on this one test and stay paired.
  bool announces() const { return guest_r16(rs(kRsSpeechSetting)) != 0 && record_ == 1 && visit_ == 1; }

  // Index of the smallest positive time, or -1. The comparison is strict, so the earlier of two
  // equal laps wins: 5200, 5100, 5100 gives 1. With a first time of zero or less no later lap can
  // be smaller and positive, and the answer is -1.
  int32_t fastest_lap() const {
    uint32_t candidate = 0;
    for (uint32_t i = 0; i < kRrLapTimeCount; ++i) {
      const int32_t t = lap_time(i);
      if (t > 0 && t < lap_time(candidate)) candidate = i;
    }
    return lap_time(candidate) < 1 ? -1 : static_cast<int32_t>(candidate);
  }

  // Both helpers take 0 or 1; any other value would pick the right button, so callers test for
  // kNoChoice first.
  static uint32_t lit_button(uint32_t choice) { return choice == 0 ? kPagesButtonLit : kLapsRightLit; }
  static uint32_t plain_button(uint32_t choice) { return choice == 0 ? kPagesButtonPlain : kLapsRightPlain; }

  void pass() {
    uint32_t now = kNoChoice;
    if (in_rect(kPagesButtonLeft, kPagesButtonRight, kPagesButtonTop, kPagesButtonBottom)) {
      now = 0;
    } else if (in_rect(kLapsRightButtonLeft, kLapsRightButtonRight, kPagesButtonTop, kPagesButtonBottom)) {
      now = 1;
    }
    if (now != choice_) {
      previous_ = choice_;
      choice_ = now;
      change_ = true;
    }
    // A pending present goes before a new highlight. present_ starts out true, which makes the
    // first pass compose the whole page.
    if (present_) {
      present();
      change_ = false;
    } else if (change_) {
      sound(kPageSoundMove);
      // The cursor is hidden while the buttons are drawn over and shown again afterwards.
      mouse_slot(kMouseSlotHide2);
      stack(kGfxVblankSync, {});
      present_ = true;
      begin_screen();
      if (previous_ != kNoChoice) draw(plain_button(previous_));
      if (choice_ != kNoChoice) draw(lit_button(choice_));
      mouse_slot(kMouseSlotShow);
      set_deadline();
      change_ = false;
    }
    input();
    plain(kFeMusicPump);
    // The deadline, a right click and the link leave word do not touch result_, so unless the left
    // button was accepted the page answers 0.
    if (deadline_passed() || (buttons() == kPageButtonRightMouse && released_) ||
        guest_rs16(kLinkLeaveWord) == 1) {
      sound(kPageSoundLeave);
      leave_ = true;
    }
  }

  // The first call builds the page under a black palette, presents it and only then fades in, so
  // the drawing is not seen. Later calls add just the lit button.
  void present() {
    begin_screen();
    if (first_) compose();
    if (choice_ != kNoChoice) draw(lit_button(choice_));
    if (first_) {
      black_palette();
      mouse_slot(kMouseSlotShow);
    }
    present_bitmap();
    if (first_) {
      plain(kFeMouseNotePosition);
      if (pointer_visible()) plain(kFePointerPoll);
      if (announces()) {
        // The race outcome page tests the same word to choose between its two sets of clips, so a
        // clip played here counts as the first announcement there too.
        if (guest_r16(kResultsSpeechFlag) == 0) guest_w16(kResultsSpeechFlag, 1);
        regs(kFeSpeechPlay, kLapsClip);
      }
      // The clip is queued before the fade and started after it, once the page can be seen.
      fade_in();
      first_ = false;
      if (announces()) plain(kFeSpeechStart);
    }
    // Each present and each highlight change starts the waiting time anew.
    set_deadline();
    present_ = false;
  }

  // Runs a formatter on one field of the result record and draws the text at once, since the next
  // figure overwrites text_.
  void figure(uint32_t formatter, uint32_t field, int32_t x, int32_t y) {
    regs(formatter, text_, static_cast<uint32_t>(guest_rs32(result_record() + field)));
    text(text_, x, y);
  }

  // With the language flag set, three figures stand in one column; with it clear, six entries
  // stand in two columns, the first on the right joined from a time and a speed.
  void statistics() {
    const uint32_t r = result_record();
    if (guest_rs16(kLanguageFlag) != 0) {
      figure(kFeFormatSpeed, kRrDriverBest, 305, 370);
      figure(kFeFormatTime, kRrStats, 305, 390);
      figure(kFeFormatScaled3000, kRrStats + 8, 305, 410);
      return;
    }
    figure(kFeFormatSpeed, kRrDriverBest, 200, 369);
    figure(kFeFormatTime, kRrStats, 200, 390);
    figure(kFeFormatTime, kRrStats + 4, 200, 410);
    regs(kFeFormatTime, text2_, static_cast<uint32_t>(guest_rs32(r + kRrStats + 16)));
    regs(kFeFormatSpeedTenths, text3_, static_cast<uint32_t>(guest_rs32(r + kRrStats + 20)));
    // The two parts have buffers of their own because rt_sprintf must not read from the buffer it
    // writes.
    stack(kRtSprintf, {text_, kLapsJoinFormat, text2_, text3_});
    text(text_, 496, 369);
    figure(kFeFormatScaled3000, kRrStats + 8, 495, 390);
    figure(kFeFormatScaled3857, kRrStats + 12, 495, 410);
  }

  void compose() {
    const int32_t track = guest_rs16(rs(kRsTrack));
    const int32_t type = guest_rs16(rs(kRsRaceType));
    draw(kPagesBackground);
    if (track >= kStatsTrack && track <= 8) {
      draw(kLapsTrackPictures[track - kStatsTrack]);
      // The panel is left out for track 3 in race type 0, the one combination in which
      // statistics() can draw.
      if (track != kStatsTrack || type != 0) draw(kLapsPanel);
    }
    colour(kPageColourGold);
    if (track == kStatsTrack && type == 0 && guest_r32(kReversedVariant) == 0) statistics();

    // A result record holds 20 laps: no more rows than that.
    int32_t laps = guest_rs16(rs(kRsLaps));
    if (laps > static_cast<int32_t>(kRrLapTimeCount)) laps = static_cast<int32_t>(kRrLapTimeCount);
    // Up to 8 laps stay in the left column. Beyond that the left one takes the larger half: 9 laps
    // split into 5 and 4, 20 into 10 and 10.
    const int32_t first_column = laps <= static_cast<int32_t>(kLapColumnRows) ? laps : (laps + 1) / 2;
    const int32_t distance = guest_rs32(result_record() + kRrDistance);
    for (int32_t i = 0; i < laps; ++i) {
      const uint32_t column = i < first_column ? 0 : 1;
      const int32_t row = column == 0 ? i : i - first_column;
      const int32_t y = kLapY + kLapStep * row;
      // With no fastest lap fastest_ is -1, which matches no row.
      const bool lit = i == fastest_;
      if (lit) colour(kPageColourWhite);
      format(kLapsNumberFormat, {static_cast<uint32_t>(i + 1)}, kLapNumberX[column], y);
      time(lap_time(static_cast<uint32_t>(i)), kLapTimeX[column], y);
      average(lap_time(static_cast<uint32_t>(i)), distance, kLapSpeedX[column], y);
      if (lit) colour(kPageColourGold);
      guest_loop_tick();
    }

    // The record row is white when this race set the record and gold otherwise.
    colour(record_ == 1 ? kPageColourWhite : kPageColourGold);
    record_row(track_record(static_cast<uint32_t>(track)) + kTrEntriesA, kRecordY, kRecordNameWidth, false,
               kPagesRaceTypeWordClear[1]);
  }

  // Reading no key sets key_ready_, and while that is false neither a key nor a click has an
  // effect.
  void input() {
    count_repeat();
    poll_buttons();
    const uint32_t key = read_key();
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons() == kPageButtonLeftMouse && released_)) {
      plain(kFeClickFeedback);
      if (key_ready_) {
        sound(kPageSoundLeave);
        // Only the left button answers 1. With no button chosen neither branch is taken and the
        // page stays open.
        if (choice_ == 0) {
          result_ = 1;
          leave_ = true;
        } else if (choice_ == 1) {
          result_ = 0;
          leave_ = true;
        }
      }
      released_ = false;
      disarm();
      return;
    }
    if (key == 0) {
      key_ready_ = true;
      return;
    }
    if (!key_ready_) return;
    if (key == kMenuKeyEsc) {
      sound(kPageSoundLeave);
      leave_ = true;
    } else if (key == kMenuKeyLeft || key == kMenuKeyRight) {
      plain(kFePointerHide);
      previous_ = choice_;
      // Left and right both swap 0 and 1; from no choice either key goes to the left button.
      choice_ = choice_ == kNoChoice ? 0 : choice_ ^ 1;
      // The pointer has to follow the choice, or the next hit test would set choice_ back to
      // whatever lies under it.
      pointer_to(x_[choice_], y_[choice_]);
      // Needed because the next hit test finds choice_ already equal and would not notice the
      // change itself.
      change_ = true;
    } else if ((key == kMenuKeyUp || key == kMenuKeyDown) && choice_ == kNoChoice) {
      plain(kFePointerHide);
      choice_ = 0;
      pointer_to(x_[0], y_[0]);
      change_ = true;
    }
    disarm();
  }

  int16_t record_, visit_;
  int32_t slot_ = 0, fastest_ = -1;
  int16_t x_[2] = {}, y_[2] = {};
  uint32_t choice_ = 1, previous_ = 1;
  int16_t result_ = 0;
  bool leave_ = false, first_ = true, present_ = true, change_ = false;
};
}  // namespace pages_laps

void fe_format_speed_tenths(GuestCpuState& c) {
  KeepAllButEax keep(c);
  pages_laps::tenths_or_blank(c, kFeFormatSpeedTenths, static_cast<int32_t>(c.edx));
  ret(c);
}

void fe_format_scaled_3000(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // 3000 / 12000 is a quarter: 1200 prints as 300 with the language flag set, as 990 with it
  // clear.
  pages_laps::scaled(c, kFeFormatScaled3000, 3000);
  ret(c);
}

void fe_format_scaled_3857(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // 1200 * 3857 / 12000 truncates to 385, printed as it is with the flag set and as 1270 with it
  // clear.
  pages_laps::scaled(c, kFeFormatScaled3857, 3857);
  ret(c);
}

void scr_lap_times(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Only the low halves of eax and edx count; whatever the upper halves hold is dropped.
  const int16_t record = static_cast<int16_t>(c.eax & 0xFFFF);
  const int16_t visit = static_cast<int16_t>(c.edx & 0xFFFF);
  GuestFrame frame(c, kPageFrameBytes);
  pages_laps::LapTimesPage page(c, frame.at(0), record, visit);
  const int16_t result = page.run();
  ret_eax(c, static_cast<uint32_t>(int32_t{result}));
}
