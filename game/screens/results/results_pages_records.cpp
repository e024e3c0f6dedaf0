// The track records page: the track's top-ten table of event totals and its top-speed record, the
// rows just entered in white, with an announcement for a new top-ten row; one leave button.
#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_pages_entries.h"
#include "game/screens/results/results_pages_neighbours.h"
#include "game/screens/results/results_pages_page.h"
#include "host/runtime/routine.h"

namespace pages_records {
constexpr uint32_t kTopTenRows = 10;
// Row k stands at 130 + 21 * k, so the tenth row is at 319, above the top-speed row at 375.
constexpr int32_t kTopTenY = 130, kTopTenStep = 21, kTopSpeedY = 375;
constexpr uint32_t kRecordsNameWidth = 285;
constexpr uint32_t kOpenRoadTracks = 3;

// new_row_ counts from 0, and a value above 9 lights no row and keeps the announcement silent.
// Four flags drive the loop: present_ requests a presentation, change_ a redraw of the button,
// first_ holds until the opening presentation is done, and leave_ ends the loop.
class TrackRecordsPage : public ResultsPage {
 public:
  TrackRecordsPage(GuestCpuState& c, uint32_t frame, int16_t new_row, int16_t new_speed)
      : ResultsPage(c, kScrTrackRecords, frame), new_row_(new_row), new_speed_(new_speed) {}

  void run() {
    for (uint32_t i = 0; i < 2; ++i) {
      x_[i] = guest_rs16(kRecordsPlaceX + 2 * i);
      y_[i] = guest_rs16(kRecordsPlaceY + 2 * i);
    }
    load(kRecordsShapeFile, kPagesCubeFile, x_[0], y_[0]);
    fade_in();
    plain(kTextInitColours);
    if (pointer_visible()) mouse_slot(kMouseSlotPoll);
    while (!leave_) {
      pass();
      guest_loop_tick();
    }
    // Same test as in present, so the speech is stopped and freed to match the clip that was
    // prepared there.
    if (announces()) {
      plain(kFeSpeechStop);
      plain(kFeSpeechFree);
    }
    unload();
  }

 private:
  bool announces() const { return guest_r16(rs(kRsSpeechSetting)) != 0 && new_row_ <= 9; }

  void pass() {
    const bool inside = in_rect(kPagesButtonLeft, kPagesButtonRight, kPagesButtonTop, kPagesButtonBottom);
    // Place 0 is the leave button and place 1 is anywhere outside it; change_ is raised just when
    // the pointer crosses the edge.
    if (!inside && place_ != 1) {
      place_ = 1;
      change_ = true;
    } else if (inside && place_ != 0) {
      place_ = 0;
      change_ = true;
    }
    if (present_) present();
    if (change_) highlight();
    if (input()) return;
    plain(kFeMusicPump);
    if (first_) return;
    // The button word is compared as a whole, so a value of 3 matches neither the left nor the
    // right button.
    if (deadline_passed() || (buttons() == kPageButtonRightMouse && released_) ||
        guest_rs16(kLinkLeaveWord) == 1) {
      sound(kPageSoundLeave);
      leave_ = true;
    }
  }

  void present() {
    begin_screen();
    if (first_) compose();
    if (place_ == 0) draw(kPagesButtonLit);
    if (first_) {
      // Black goes in before the first presentation, so the finished page comes up through the
      // fade below and not at once.
      black_palette();
      mouse_slot(kMouseSlotShow);
    }
    present_bitmap();
    if (first_) {
      plain(kFeMouseNotePosition);
      if (pointer_visible()) plain(kFePointerPoll);
      if (announces()) {
        // Picks one of four clips in a row: a new speed adds 0 and none adds 1 step, while a clear
        // speech flag adds 2. No new speed with the flag clear gives clip 3.
        const uint32_t clip = kRecordsClips + kRecordsClipStep * (new_speed_ == 0 ? 1 : 0) +
                              2 * kRecordsClipStep * (guest_r16(kResultsSpeechFlag) == 0 ? 1 : 0);
        regs(kFeSpeechPlay, clip);
      }
      fade_in();
      first_ = false;
      if (announces()) plain(kFeSpeechStart);
    }
    set_deadline();
    present_ = false;
    change_ = false;
  }

  void highlight() {
    // The button is drawn into the menu bitmap here; the next pass sees this flag and brings the
    // bitmap to the display.
    present_ = true;
    sound(kPageSoundMove);
    mouse_slot(kMouseSlotHide2);
    begin_screen();
    if (place_ == 1) {
      draw_keyed(kPagesButtonPlain);
    } else {
      draw(kPagesButtonLit);
    }
    mouse_slot(kMouseSlotShow);
    set_deadline();
    change_ = false;
  }

  void compose() {
    const int32_t track = guest_rs16(rs(kRsTrack));
    draw(kPagesBackground);
    draw(guest_r32(kRecordsPictureTable + 4 * static_cast<uint32_t>(track)));
    colour(kPageColourGold);
    const uint32_t block = track_record(static_cast<uint32_t>(track));
    uint32_t table = block + kTrTopTen;
    // From track 3 up, the segment choice selects one of several tables lying one after another;
    // lower tracks use the first.
    if (track >= static_cast<int32_t>(kOpenRoadTracks))
      table += kTrTopTenBytes * static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(rs(kRsSegmentChoice))));
    for (uint32_t k = 0; k < kTopTenRows; ++k) {
      // For new_row_ 2 the row at y 172 is white, and gold is restored straight after for the rows
      // below.
      const bool lit = static_cast<int32_t>(k) == new_row_;
      if (lit) colour(kPageColourWhite);
      record_row(table + kRecordEntryBytes * k, kTopTenY + kTopTenStep * static_cast<int32_t>(k), kRecordsNameWidth,
                 false, kPagesRaceTypeWordClear[1]);
      if (lit) colour(kPageColourGold);
      guest_loop_tick();
    }
    colour(new_speed_ != 0 ? kPageColourWhite : kPageColourGold);
    record_row(block + kTrBest, kTopSpeedY, kRecordsNameWidth, true, kPagesRaceTypeWordClear[1]);
  }

  // True when the page leaves at once.
  bool input() {
    count_repeat();
    poll_buttons();
    const uint32_t key = read_key();
    if (key == kMenuKeyEnter || key == kMenuKeySpace ||
        (buttons() == kPageButtonLeftMouse && released_ && place_ == 0)) {
      plain(kFeClickFeedback);
      if (key_ready_) {
        sound(kPageSoundLeave);
        leave_ = true;
        return true;
      }
      // A press that comes during the pause is used up: the button must be seen up again, and the
      // count restarts, so holding Enter does not build up towards 26.
      released_ = false;
      repeat_ = 0;
      lap();
      return false;
    }
    two_place_keys(key, place_, x_, y_, change_, leave_);
    return false;
  }

  int16_t new_row_, new_speed_;
  int16_t x_[2] = {}, y_[2] = {};
  uint32_t place_ = 0;
  bool leave_ = false, first_ = true, present_ = true, change_ = false;
};
}  // namespace pages_records

// The new row arrives in the low half of eax and the speed mark in the low half of edx; both are
// taken before the page's calls overwrite the registers.
void scr_track_records(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int16_t new_row = static_cast<int16_t>(c.eax & 0xFFFF);
  const int16_t new_speed = static_cast<int16_t>(c.edx & 0xFFFF);
  GuestFrame frame(c, kPageFrameBytes);
  pages_records::TrackRecordsPage page(c, frame.at(0), new_row, new_speed);
  page.run();
  ret(c);
}
