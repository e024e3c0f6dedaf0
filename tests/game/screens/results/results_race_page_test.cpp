// The race results page with the records bookkeeping, the run-time's formatter and the toolkit's
// number formatters real, its other callees recorded: the texts it draws (string, place, colour)
// against a reference of its layout, the announcement by the clip tables, the lap times visit and
// the track records page after fresh results.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/flow/flow_neighbours.h"
#include "game/frontend/fe_format.h"
#include "game/screens/results/results_entries.h"
#include "game/screens/results/results_race_page.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/results_contracts.h"
#include "tests/kit/contracts/screens_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/stand_in_shapes.h"

namespace {

constexpr uint32_t kRpArchive = 0x3000000, kRpBitmap = 0x3100000, kRpCube = 0x3300000;
// Addresses of the test's own routines. SetUp puts them in the mouse slots, so the page's indirect
// calls through those slots end up in the log.
constexpr uint32_t kRpHide = 0x4771E0, kRpShow = 0x4771E4, kRpPoll = 0x4771E8;
constexpr uint32_t kRpCarNames = 0x3400000;

// One drawn text with the colour selected at the time. Equality includes the fitted width, so a
// text drawn through the wrong one of the two drawing routines does not match.
struct DrawnText {
  std::string s;
  uint32_t x, y, colour, width;  // width 0: not fitted
  bool operator==(const DrawnText& o) const {
    return s == o.s && x == o.x && y == o.y && colour == o.colour && width == o.width;
  }
};
// Lets a failed comparison print the texts in readable form. It has to stay in the namespace of
// DrawnText, because that is where the test library's lookup finds it.
std::ostream& operator<<(std::ostream& o, const DrawnText& d) {
  return o << "\"" << d.s << "\" at (" << d.x << "," << d.y << ") colour " << d.colour
           << (d.width ? " fitted " + std::to_string(d.width) : "");
}

// The formatters' closed forms over the test's format texts.
std::string rp_time(int32_t t) {
  char b[64];
  // Zero, negative times and the two filler values 99999 and 999999 all count as no time.
  if (t <= 0 || t == 99999 || t == 999999) return "--";
  // Time runs at 60 units a second and the last digit is tenths, cut off and not rounded. 3500
  // gives "58.3"; 4000 is past a minute and gives "1:06.6".
  if (t < 3600)
    std::snprintf(b, sizeof b, "%d.%d", t / 60, (t % 60) / 6);
  else
    std::snprintf(b, sizeof b, "%d:%02d.%d", t / 3600, (t % 3600) / 60, (t % 60) / 6);
  return b;
}
std::string rp_speed(int32_t s) {
  char b[64];
  // Speeds are 16.16 fixed point, and this limit lies just under 10.0, so anything slower shows as
  // no speed.
  if (s < 0x9FFF7) return "--";
  // Only the whole part is scaled; the decimal comes straight from the raw fraction. 42.0 gives 42
  // * 224 / 100 = 94, plus 1, so "95.0", and 42.5 gives "95.5".
  std::snprintf(b, sizeof b, "%d.%d", (s >> 16) * 224 / 100 + 1, static_cast<int32_t>(((s & 0xFFFF) * 10) >> 16));
  return b;
}
std::string rp_average(int32_t t, int32_t d) {
  char b[64];
  // Ruling out a time of zero here also protects the division below.
  if (t <= 0 || t == 99999 || t == 999999 || d <= 0) return "--";
  // The result is in tenths: distance 4000 in 5200 units gives 1033, shown as "103.3". The product
  // has to fit in 32 bits, which holds for distances up to about 1.59 million.
  const int32_t v = d * 1344 / t;
  std::snprintf(b, sizeof b, "%d.%d", v / 10, v % 10);
  return b;
}

// Runs the page against guest memory and records what its callees are given. layout() then works
// out the expected texts from the same memory, so it has to be called after run(): fresh results
// change the record tables that both of them read.
class ResultsRacePageTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The tests call SetUp again on the same object to start another case, so whatever the last
    // run recorded has to be dropped here.
    keys.clear();
    log.clear();
    sounds.clear();
    draws.clear();
    clips.clear();
    moves.clear();
    drawn.clear();
    lap_times_answer = 0;
    install_routines(results_routines, results_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);
    install_routines(fe_palette_routines, fe_palette_routine_count);  // the number formatters
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);  // shape_find
    // The program's texts.
    const std::pair<uint32_t, const char*> texts[] = {
        {kFeFormatBlank, "--"}, {kFeFormatMph, "%d.%d"}, {kFeFormatSeconds, "%d.%d"},
        {kFeFormatMinutes, "%d:%02d.%d"}, {kRacePageFaster, "FASTER"}, {kRacePageSlower, "SLOWER"},
        {kRacePageDnfFirst, "DNF"}, {kRacePageDnfSecond, "dnf"}, {kRacePagePlaceFormat, "P%d"},
        {kRacePageLapsFirst, "LAPS %d"}, {kRacePageLapsSecond, "laps %d"}, {kRacePageRecordTitleFirst, "RECORD"},
        {kRacePageRecordTitleSecond, "record"}, {kRacePageRivalFormat, "R%s"}, {kRacePageMarkType0First, "M0"},
        {kRacePageMarkType0Second, "m0"}, {kRacePageMarkType1First, "M1"}, {kRacePageMarkType1Second, "m1"}};
    // The two language versions of a text differ only in letter case, so a text taken from the
    // wrong language fails the comparison.
    for (auto [a, s] : texts) guest_string_write(a, s);
    for (uint32_t k = 0; k < 12; ++k) {
      guest_string_write(kRpCarNames + 16 * k, ("car" + std::to_string(k)).c_str());
      guest_w32(kCarNameTable + 4 * k, kRpCarNames + 16 * k);
    }
    // Car numbers 12 to 15 lead to a readable string on purpose. The page should draw nothing for
    // them, and if it did draw one, "NOT A CAR" would turn up among the texts.
    for (uint32_t k = 12; k < 16; ++k) guest_w32(kCarNameTable + 4 * k, kRpCarNames + 0x1000);  // no names
    guest_string_write(kRpCarNames + 0x1000, "NOT A CAR");
    // Pointer places of the left button (40) and the right button (600), both at y 450. The lap
    // times test expects the pointer to end on the right one.
    guest_w16(kRacePagePointerX, 40);
    guest_w16(kRacePagePointerX + 2, 600);
    guest_w16(kRacePagePointerY, 450);
    guest_w16(kRacePagePointerY + 2, 450);
    guest_w32(kMenuScreenBitmap, kRpBitmap);
    guest_w32(kRpBitmap + 44, kRpBitmap + 0x100);
    guest_w32(kMouseSlotHide2, kRpHide);
    guest_w32(kMouseSlotShow, kRpShow);
    guest_w32(kMouseSlotPoll, kRpPoll);
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 200);
    // The page's shapes in an archive the real shape_find reads (the rival format, four bytes before
    // the right button's name, is kept to three letters).
    shapes.write(kRpArchive, {kRacePagePalette, kRacePageBackground, kRacePageTrackPictures[0],
                              kRacePageTrackPictures[1], kRacePageTrackPictures[2], kRacePageTrackPictures[3],
                              kRacePageTrackPictures[4], kRacePageTrackPictures[5], kRacePageLeftLit,
                              kRacePageLeftPlain, kRacePageRightLit, kRacePageRightPlain});
    for (auto [a, n] : std::vector<std::pair<uint32_t, std::string>>{
             {kFeClearScreens, "clear"}, {kFePaletteClear, "palette_clear"}, {kFeFadeOut, "fade_out"},
             {kFeMusicPrebuffer, "prebuffer"}, {kFePointerWake, "wake"}, {kFePointerHide, "pointer_hide"},
             {kFeMouseNotePosition, "note_position"}, {kGfxBegin, "begin"}, {kGfxBeginBack, "begin_back"},
             {kGfxVblankSync, "vblank_sync"}, {kGfxPresent, "present"}, {kPalFreeInverseCube, "free_cube"},
             {kSysPrePresentNop, "nop"}, {kMemFree, "mem_free"}, {kTextInitColours, "text_colours"},
             {kPalSetEntries6bit, "black_palette"}, {kFeSpeechStart, "speech_start"},
             {kFeSpeechStop, "speech_stop"}, {kFeSpeechFree, "speech_free"}})
      log_as(a, n);
    log_as(kFeFadeIn, "fade_in", fe_fade_in_answer);
    log_as(kFeCursorDraw, "cursor_draw", fe_cursor_draw_answer);
    log_as(kFeClickFeedback, "click", fe_click_feedback_answer);
    log_as(kFePointerPoll, "pointer_poll", fe_pointer_poll_answer);
    // The MouseRoutines slots hold the test's own routines.
    for (auto [a, n] : std::vector<std::pair<uint32_t, std::string>>{{kRpHide, "hide"}, {kRpShow, "show"},
                                                                     {kRpPoll, "poll_slot"}})
      fake_routine(a).body = [this, n](GuestCpuState&) { log.push_back(n); };
    // Records the clip pointer passed in eax, which the announcer test compares with the clip
    // tables.
    contract_fake(kFeSpeechPlayContract, [this](GuestCpuState& c) { clips.push_back(c.eax); });
    // The shape is the first stack argument, just above the return address. It is turned back into
    // the address of its name, so draws can be compared with the page's name constants.
    contract_fake(kShapeDrawPlacedContract,
                  [this](GuestCpuState& c) { draws.push_back(shapes.name_of(guest_r32(c.esp + 4))); });
    contract_fake(kFeLoadShapeFileContract, [this](GuestCpuState& c) {
      log.push_back("load_shapes");
      c.eax = kRpArchive;
    });
    contract_fake(kFeLoadFileContract, [this](GuestCpuState& c) {
      log.push_back("load_cube");
      c.eax = kRpCube;
    });
    contract_fake(kFePaletteLoadContract, [this](GuestCpuState&) { log.push_back("palette"); });
    contract_fake(kFeMouseSetPositionContract, [this](GuestCpuState& c) {
      fe_mouse_set_position_answer(c);
      moves.push_back({c.eax, c.edx});
    });
    contract_fake(kFePlaySoundContract, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    // Keys depend on the tick counter and not on the number of reads, so a script stays valid
    // however often the page polls.
    contract_fake(kMenuReadKeyContract, [this](GuestCpuState& c) { c.eax = at(keys); });
    // The music pump is the test's clock: each call moves the tick counter on by one. The limit
    // turns a page that misses its exit into an exception instead of a hang.
    contract_fake(kFeMusicPumpContract, [](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      if (guest_r32(kTickCounter) > 100000) throw std::runtime_error("a page that never ends");
    });
    contract_fake(kTextSelectColourContract, [this](GuestCpuState& c) { colour = c.eax; });
    // The string is copied during the call, so a buffer the page later reuses for another text
    // cannot change what was recorded.
    contract_fake(kTextDrawShadowedContract, [this](GuestCpuState& c) {
      drawn.push_back({text_of(c.eax), c.edx, c.ebx, colour, 0});
    });
    contract_fake(kTextDrawFittedContract, [this](GuestCpuState& c) {
      drawn.push_back({text_of(c.eax), c.edx, c.ebx, colour, c.ecx});
    });
    track_records = &contract_fake(kScrTrackRecordsContract, [this](GuestCpuState& c) {
      log.push_back("track_records " + std::to_string(static_cast<int32_t>(c.eax)) + " " + std::to_string(c.edx));
    });
    // The answer left in eax decides what the page does next: 0 brings it back up, 1 makes it end.
    lap_times = &contract_fake(kScrLapTimesContract, [this](GuestCpuState& c) {
      log.push_back("lap_times " + std::to_string(c.eax) + " " + std::to_string(c.edx));
      c.eax = lap_times_answer;
    });
    // A plain event: eight racers, the local player in slot 2 on track 5, segment choice 1.
    guest_w32(kLocalPlayerIndex, 2);
    // Totals rise with the slot, so unless a test changes one the finishing order is the slot
    // order, and the player in slot 2 has 5200.
    for (uint32_t k = 0; k < 8; ++k) {
      guest_string_write(race_result(k), ("racer" + std::to_string(k)).c_str());
      guest_w32(race_result(k) + kRrEventTotal, 5000 + 100 * k);
      guest_w32(race_result(k) + kRrDriverBest, (40 + k) << 16);
    }
    // The player's distance. The other slots get none, and the averages in both columns are worked
    // out from this one.
    guest_w32(race_result(2) + kRr105, 4000);
    guest_w16(rs(kRsTrack), 5);
    guest_w16(rs(kRsSegmentChoice), 1);
    guest_w16(rs(kRsLaps), 3);
    guest_w16(rs(kRsCarChoice), 4);
    guest_w16(rs(kRsOpponentCar), 6);
    guest_w16(kRaceEndCopy, 1);
    guest_w16(kLanguageFlag, 1);
    const uint32_t row0 = records_table();
    // Ten rows of 39 bytes with times from 4000 to 13000 in steps of 1000. The player's plain
    // total of 5200 would therefore enter at row 2, and it takes less than 4000 to reach row 0.
    for (uint32_t r = 0; r < 10; ++r) {
      guest_string_write(row0 + 39 * r, ("holder" + std::to_string(r)).c_str());
      guest_w32(row0 + 39 * r + kReCar, 7);
      guest_w32(row0 + 39 * r + kReTime, 4000 + 1000 * r);
      guest_w32(row0 + 39 * r + kReTime + 4, 30 << 16);
      guest_w32(row0 + 39 * r + kReTime + 8, 1);
    }
    const uint32_t best = kTrackRecords + kTrackRecordsBytes * 5 + kTrBest;
    guest_string_write(best, "fastest");
    guest_w32(best + kReCar, 9);
    // A top speed of 90 is above the 40 to 47 of the eight racers, so only a test that sets 95
    // makes a new one.
    guest_w32(best + kReTime + 4, 90 << 16);
    // Marker 0 here and marker 1 in the top-ten rows, so both marker texts appear in the drawn
    // layout.
    guest_w32(best + kReTime + 8, 0);
    // Esc is held from tick 5 on, so a test that sets no keys of its own still leaves the page.
    keys[5] = kMenuKeyEsc;
  }
  // Fixed to track 5 and table 1, matching the track and the segment choice in SetUp. A test that
  // changes either of them needs another address.
  static uint32_t records_table() { return kTrackRecords + kTrackRecordsBytes * 5 + kTrTopTen + kTrTopTenBytes * 1; }
  static std::string text_of(uint32_t a) { return std::string(reinterpret_cast<const char*>(guest_base + a)); }
  // A recording stand-in through the routine's contract, giving the contract's answer when it has one.
  void log_as(uint32_t address, const std::string& name, void (*answer)(GuestCpuState&) = nullptr) {
    const RoutineContract* contract = kit_contract_at(address);
    ASSERT_NE(contract, nullptr) << name << " has no contract";
    contract_fake(*contract, [this, name, answer](GuestCpuState& c) {
      log.push_back(name);
      if (answer != nullptr) answer(c);
    });
  }
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    const uint32_t t = guest_r32(kTickCounter);
    // Finds the last entry at or before the current tick, and each entry holds until the next one.
    // With {5: Right, 6: 0} the key is down during tick 5 only; before the first entry no key is
    // down.
    auto it = script.upper_bound(t);
    return it == script.begin() ? 0 : std::prev(it)->second;
  }
  void run(uint32_t mode) {
    cpu.eax = mode;
    // Recognisable values in the registers the page has to hand back unchanged. eax carries the
    // mode in and is not checked afterwards.
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    const uint32_t esp = cpu.esp;
    call(cpu, kScrRaceResults, 0x401234);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
  }
  size_t count(const std::string& name) const { return static_cast<size_t>(std::count(log.begin(), log.end(), name)); }

  // The reference layout, written from the page's table, over guest memory as the page reads it.
  std::vector<DrawnText> layout(uint32_t top_ten_row, uint32_t top_speed_result) const {
    // The texts are added in the order the page draws them, and that order is part of the
    // comparison. Passing 0 as the first argument or 1 as the second turns that record row white;
    // review uses 20 for both.
    std::vector<DrawnText> out;
    uint32_t col = 1;
    auto text = [&](const std::string& s, uint32_t x, uint32_t y) { out.push_back({s, x, y, col, 0}); };
    auto fit = [&](const std::string& s, uint32_t x, uint32_t y, uint32_t w) { out.push_back({s, x, y, col, w}); };
    auto car = [&](int32_t k, uint32_t x, uint32_t y) {
      // A car number outside the twelve names adds no text at all, not even a blank.
      if (k >= 0 && k < 12) text("car" + std::to_string(k), x, y);
    };
    const bool lang = guest_r16(kLanguageFlag) != 0;
    // The other slot of a two-car race. For a player in slot 2 or above this unsigned value wraps
    // round, so it may be used only in type 1 with the player in slot 0 or 1.
    const uint32_t v = guest_r32(kLocalPlayerIndex), o = 1 - v;
    const int32_t type = guest_rs16(rs(kRsRaceType));
    // Only 1 means a completed race; the cases use both 0 and 2 for one that was not.
    const bool finished = guest_r16(kRaceEndCopy) == 1;
    auto out_of_race = [](uint32_t s) { return guest_r16(kRacerOutFlags + 2 * s) != 0; };
    auto total = [](uint32_t s) { return guest_rs32(race_result(s) + kRrEventTotal); };
    auto top = [](uint32_t s) { return guest_rs32(race_result(s) + kRrDriverBest); };
    const bool retired = out_of_race(v);
    const uint32_t row0 = records_table();
    const uint32_t best = kTrackRecords + kTrackRecordsBytes * 5 + kTrBest;
    const std::string dnf = lang ? "DNF" : "dnf", F = "FASTER", S = "SLOWER";
    // The finishing order by total, as the sort leaves it.
    std::array<uint32_t, 8> order{};
    std::iota(order.begin(), order.end(), 0u);
    // The sort is stable, so equal totals keep the lower slot first.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return total(a) < total(b); });
    int lead = 0;
    if (!finished) {
      text(dnf, 305, 137);
    } else if (type == 2 || type == 3) {
      // When the player has won, the right column shows the second finisher. Otherwise it shows
      // the winner, so the player is not compared with himself.
      lead = guest_rs16(kLocalPlace) == 0;
      // Places are stored from zero, so a stored 2 is shown as "P3".
      text(retired ? dnf : "P" + std::to_string(guest_rs16(kLocalPlace) + 1), 305, 137);
      text(out_of_race(guest_r16(kRival)) ? dnf : "P" + std::to_string(guest_rs16(kRivalPlace) + 1), 470, 137);
    } else if (type == 1) {
      if (retired) {
        text(dnf, 305, 137);
      } else {
        // Strictly less, so two totals of 5100 give the player SLOWER and the opponent FASTER.
        const bool ahead = total(v) < total(o);
        text(ahead ? F : S, 305, 137);
        text(ahead ? S : F, 470, 137);
      }
    } else {
      // Equality counts as faster here, unlike in type 1. It matters after fresh results too: a
      // new record of 3500 is already in row 0 when the page compares the player's 3500 with it.
      const bool faster = total(v) <= guest_rs32(row0 + kReTime);
      text(faster ? F : S, 305, 137);
      text(faster ? S : F, 470, 137);
    }
    text((lang ? "LAPS " : "laps ") + std::to_string(guest_rs16(rs(kRsLaps))), 8, 95);
    fit(text_of(race_result(v)), 305, 90, 150);
    car(guest_rs16(rs(kRsCarChoice)), 305, 110);
    if (type == 2 || type == 3) {
      text("R" + text_of(race_result(guest_r16(kRival))), 470, 90);
      car(guest_rs16(kRivalCarEntry), 470, 110);
    } else if (type == 0) {
      text(lang ? "RECORD" : "record", 470, 90);
      car(guest_rs32(row0 + kReCar), 470, 110);
    } else {
      text(text_of(race_result(o)), 470, 90);
      car(guest_rs16(rs(kRsOpponentCar)), 470, 110);
    }
    const bool excluded = guest_r16(kEventSave + kEsExclusions + 2 * v) != 0;
    // Used for the averages of both columns, since the reference's average is taken over the
    // player's distance as well.
    const int32_t d = guest_rs32(race_result(v) + kRr105);
    // An exclusion blanks the total and the average but leaves the top speed. Retiring or not
    // completing the race does the opposite.
    text(rp_time(excluded ? 0 : total(v)), 305, 157);
    text(rp_average(excluded ? 0 : total(v), excluded ? 0 : d), 305, 188);
    text(rp_speed(finished && !retired ? top(v) : 0), 305, 208);
    // Against the record the right column is filled whatever state the player's race is in.
    if (type == 0) {
      text(rp_time(guest_rs32(row0 + kReTime)), 470, 157);
      text(rp_average(guest_rs32(row0 + kReTime), d), 470, 188);
      text(rp_speed(guest_rs32(row0 + kReTime + 4)), 470, 208);
    } else {
      // With the player first on 1000, order[0] is slot 2 and the reference is order[1], slot 0
      // with 5000. For a player in third place the reference is order[0].
      const uint32_t ref = type == 1 ? o : order[lead ? 1 : 0];
      // This depends on the player's state, not the reference's: if the player did not finish, the
      // other racer's figures are blanked too.
      const bool blank = !finished || retired;
      text(rp_time(blank ? 0 : total(ref)), 470, 157);
      text(rp_average(blank ? 0 : total(ref), blank ? 0 : d), 470, 188);
      text(rp_speed(blank ? 0 : top(ref)), 470, 208);
    }
    // Values other than 0 and 1 draw no marker.
    auto marker = [&](int32_t t, uint32_t y) {
      if (t == 0) text(lang ? "M0" : "m0", 575, y);
      if (t == 1) text(lang ? "M1" : "m1", 575, y);
    };
    // This page shows only row 0 of the top ten, so a result that entered at a lower row leaves it
    // in gold.
    col = top_ten_row == 0 ? 3 : 1;
    fit(text_of(row0), 7, 285, 200);
    text(rp_time(guest_rs32(row0 + kReTime)), 305, 285);
    car(guest_rs32(row0 + kReCar), 470, 285);
    marker(guest_rs32(row0 + kReTime + 8), 285);
    col = top_speed_result == 1 ? 3 : 1;
    fit(text_of(best), 7, 375, 200);
    text(rp_speed(guest_rs32(best + kReTime + 4)), 305, 375);
    car(guest_rs32(best + kReCar), 470, 375);
    marker(guest_rs32(best + kReTime + 8), 375);
    return out;
  }

  // Maps a tick to the key held from that tick on.
  std::map<uint32_t, uint32_t> keys;
  std::vector<std::string> log;
  std::vector<uint32_t> sounds, draws, clips;
  std::vector<std::pair<uint32_t, uint32_t>> moves;
  std::vector<DrawnText> drawn;
  uint32_t colour = 0;
  StandInShapes shapes;
  uint32_t lap_times_answer = 0;
  FakeRoutine* track_records = nullptr;
  FakeRoutine* lap_times = nullptr;
};

// Each case changes the plain event; the page in review mode draws the reference layout once.
TEST_F(ResultsRacePageTest, TheTextsOfEachRaceTypeAndStateAgainstTheLayout) {
  struct Case {
    const char* what;
    // A plain function pointer, so the changes cannot capture anything and work only on guest
    // memory.
    void (*change)();
  };
  // The type 1 cases move the player to slot 0 or 1, because the page takes slot 1 - v as the
  // opponent and the plain event has the player in slot 2.
  const Case cases[] = {
      {"type 0, ahead of the record", [] { guest_w16(rs(kRsRaceType), 0); guest_w32(race_result(2) + kRrEventTotal, 3000); }},
      {"type 0, equal to the record: faster", [] { guest_w16(rs(kRsRaceType), 0); guest_w32(race_result(2) + kRrEventTotal, 4000); }},
      {"type 0, behind the record, second language", [] { guest_w16(rs(kRsRaceType), 0); guest_w16(kLanguageFlag, 0); }},
      {"type 0, race not completed", [] { guest_w16(rs(kRsRaceType), 0); guest_w16(kRaceEndCopy, 0); }},
      {"type 1, ahead", [] {
         guest_w16(rs(kRsRaceType), 1);
         guest_w32(kLocalPlayerIndex, 1);
         guest_w32(race_result(1) + kRr105, 900);
         guest_w32(race_result(1) + kRrEventTotal, 4000);
       }},
      {"type 1, a tie counts as behind", [] {
         guest_w16(rs(kRsRaceType), 1);
         guest_w32(kLocalPlayerIndex, 0);
         guest_w32(race_result(0) + kRrEventTotal, 5100);
       }},
      {"type 1, retired", [] {
         guest_w16(rs(kRsRaceType), 1);
         guest_w32(kLocalPlayerIndex, 0);
         guest_w16(kRacerOutFlags, 1);
       }},
      {"type 1, an opponent car without a name", [] {
         guest_w16(rs(kRsRaceType), 1);
         guest_w32(kLocalPlayerIndex, 1);
         guest_w16(rs(kRsOpponentCar), 15);
       }},
      {"type 2, the player first", [] {
         guest_w16(rs(kRsRaceType), 2);
         guest_w32(race_result(2) + kRrEventTotal, 1000);
         guest_w16(kLocalPlace, 0);
         guest_w16(kRivalPlace, 1);
         guest_w16(kRival, 0);
         guest_w16(kRivalCarEntry, 3);
       }},
      {"type 3, the player third, the rival retired", [] {
         guest_w16(rs(kRsRaceType), 3);
         guest_w16(kLocalPlace, 2);
         guest_w16(kRivalPlace, 0);
         guest_w16(kRival, 0);
         guest_w16(kRacerOutFlags, 1);
         guest_w16(kRivalCarEntry, 13);
       }},
      {"type 3, retired and excluded", [] {
         guest_w16(rs(kRsRaceType), 3);
         guest_w16(kLocalPlace, 4);
         guest_w16(kRival, 1);
         guest_w16(kRacerOutFlags + 4, 1);
         guest_w16(kEventSave + kEsExclusions + 4, 1);
       }},
      {"type 2, race not completed", [] {
         guest_w16(rs(kRsRaceType), 2);
         guest_w16(kRaceEndCopy, 2);
         guest_w16(kRival, 3);
       }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    // Rebuilds the plain event for each case, so the changes of one case do not carry over to the
    // next.
    SetUp();
    t.change();
    run(0);
    // 20 lies outside the ten rows and is not the top-speed result either, so both record rows are
    // expected in gold.
    EXPECT_EQ(drawn, layout(20, 20));
    EXPECT_EQ(count("track_records 20 20"), 0u);
    EXPECT_TRUE(clips.empty());
    TearDown();
  }
}

// Fresh results enter the records before anything is drawn; the rows entered show in white and
// the track records page opens with the results at the end.
TEST_F(ResultsRacePageTest, FreshResultsEnterTheRecordsAndOpenTheTrackRecords) {
  guest_w16(rs(kRsRaceType), 0);
  guest_w16(kEsRaceSettings + kRsCarChoice, 4);
  // 3500 beats the 4000 in row 0, and the 95 set below beats the stored top speed of 90, so both
  // record rows should change hands.
  guest_w32(race_result(2) + kRrEventTotal, 3500);       // row 0
  guest_w32(race_result(2) + kRrDriverBest, 95 << 16);   // a new top speed
  run(1);
  EXPECT_EQ(text_of(records_table()), "racer2");
  // The reference reads the tables after the page has entered the results, so it expects racer2 as
  // the holder in both rows.
  EXPECT_EQ(drawn, layout(0, 1));
  EXPECT_EQ(count("track_records 0 1"), 1u);
  // Review of the same: no record touched, both rows gold, no track records page.
  drawn.clear();
  log.clear();
  // Puts the clock back so that the Esc set for tick 5 is again still to come when the page
  // starts.
  guest_w32(kTickCounter, 0);
  // A total of 100 would take row 0 if review entered results, so the 3500 still found there shows
  // that it does not.
  guest_w32(race_result(2) + kRrEventTotal, 100);
  run(0);
  EXPECT_EQ(drawn, layout(20, 20));
  EXPECT_EQ(guest_rs32(records_table() + kReTime), 3500);
  EXPECT_EQ(count("track_records 20 20"), 0u);
}

// The announcement by the clip tables: record news (speech on and a new best time or top speed),
// ahead of the reference, a complete series with the player leading, the speech flag and the mode.
TEST_F(ResultsRacePageTest, TheAnnouncerClipByTheTables) {
  struct Case {
    const char* what;
    uint32_t mode;
    int16_t type, speech;
    bool row0, speed;     // a new best time, a new top speed
    int16_t place;        // the player's finishing place (types 2, 3), or ahead (type 1: 0 ahead)
    int16_t points_lead;  // 1 the player leads the series
    int completed;        // tracks completed; 8 or 9 with the bonus track word set by `bonus`
    bool bonus;
    uint32_t clip;        // 0: none
    // The two are separate: with speech off, a player who is ahead gets a clip queued and the flag
    // set, but the speech is not started.
    bool started, flag;
  };
  // Each clip table is indexed by the news: 0 for both records, 1 for the top speed alone, 2 for
  // the best time alone. A player leading a completed series gets the leader clips; failing that,
  // being ahead gives the ahead clips. Types 0 and 1 fall back on the record clips, while a type 3
  // player who is behind has nothing queued.
  const Case cases[] = {
      {"type 0, both records", 1, 0, 1, true, true, 1, 0, 0, false, kRacePageClipsRecord[0], true, true},
      {"type 0, top speed only", 1, 0, 1, false, true, 1, 0, 0, false, kRacePageClipsRecord[1], true, true},
      {"type 0, best time only", 1, 0, 1, true, false, 1, 0, 0, false, kRacePageClipsRecord[2], true, true},
      {"type 0, no record", 1, 0, 1, false, false, 1, 0, 0, false, 0, false, false},
      {"type 0, speech off", 1, 0, 0, true, true, 1, 0, 0, false, 0, false, false},
      {"type 1 ahead, no record", 1, 1, 1, false, false, 0, 0, 0, false, kRacePageClipAheadPlain, true, true},
      {"type 1 ahead, both records", 1, 1, 1, true, true, 0, 0, 0, false, kRacePageClipsAhead[0], true, true},
      {"type 1 ahead, speech off: queued, not started", 1, 1, 0, false, false, 0, 0, 0, false, kRacePageClipAheadPlain, false, true},
      {"type 1 behind, top speed", 1, 1, 1, false, true, 1, 0, 0, false, kRacePageClipsRecord[1], true, true},
      {"type 3 complete, leading, no record", 1, 3, 1, false, false, 1, 1, 8, false, kRacePageClipLeaderPlain, true, true},
      {"type 3 complete, leading, top speed", 1, 3, 1, false, true, 2, 1, 8, false, kRacePageClipsLeader[1], true, true},
      // Nothing is queued, but a new record still lets the queue run.
      {"type 3 complete, not leading, behind", 1, 3, 1, true, false, 2, 0, 8, false, 0, true, true},
      {"type 3, eight with the bonus open: not complete; ahead", 1, 3, 1, true, false, 0, 1, 8, true, kRacePageClipsAhead[2], true, true},
      {"type 3 complete with the bonus: nine", 1, 3, 1, true, true, 0, 1, 9, true, kRacePageClipsLeader[0], true, true},
      {"type 2 ahead, review", 0, 2, 1, false, false, 0, 1, 0, false, 0, false, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    SetUp();
    guest_w16(rs(kRsRaceType), t.type);
    guest_w16(rs(kResultsRsSpeech), t.speech);
    guest_w16(kEsRaceSettings + kRsCarChoice, 1);
    if (t.row0) guest_w32(race_result(2) + kRrEventTotal, 3500);
    if (t.speed) guest_w32(race_result(2) + kRrDriverBest, 95 << 16);
    if (t.type == 1) {
      // In a two-car race the player takes slot 1 to be ahead and slot 0 to be behind, so the
      // values written to slot 2 above do not apply and are written again for the new slot.
      guest_w32(kLocalPlayerIndex, t.place == 0 ? 1 : 0);
      // 4500 misses the record of 4000 but still beats the 5000 in slot 0, so the player is ahead
      // without setting a best time.
      guest_w32(race_result(t.place == 0 ? 1 : 0) + kRrEventTotal, t.row0 ? 3500 : 4500);
      if (t.row0) guest_w32(race_result(t.place == 0 ? 1 : 0) + kRrEventTotal, 3400);
      if (t.speed) guest_w32(race_result(t.place == 0 ? 1 : 0) + kRrDriverBest, 95 << 16);
      // Without this, the player's 3500 or 4500 in slot 0 would beat slot 1's 5100 and he would
      // not be behind.
      if (t.place != 0) guest_w32(race_result(1) + kRrEventTotal, 1000);
    }
    guest_w16(kLocalPlace, t.place);
    for (uint32_t k = 0; k < 8; ++k) guest_w16(kSeriesPoints + 2 * k, 5);
    // Everyone else has 5 points, so 9 makes the player the clear leader and 1 puts him last, with
    // no tie in either case.
    guest_w16(kSeriesPoints + 2 * guest_r32(kLocalPlayerIndex), t.points_lead ? 9 : 1);
    // With the bonus track word set, nine completed tracks are needed for a finished series
    // instead of eight.
    for (int k = 0; k < 9; ++k) guest_w16(kEventSave + kEsEventTableB + 2 * k, k < t.completed ? 1 : 0);
    guest_w32(kBonusTrackWord, t.bonus ? 1 : 0);
    run(t.mode);
    // Compares the whole list, so queueing a second clip fails as well as queueing the wrong one.
    EXPECT_EQ(clips, t.clip ? std::vector<uint32_t>{t.clip} : std::vector<uint32_t>{});
    EXPECT_EQ(count("speech_start"), t.started ? 1u : 0u);
    EXPECT_EQ(guest_r16(kResultsSpeechFlag), t.flag ? 1u : 0u);
    // A clip that may still play is stopped and freed on the way out.
    EXPECT_EQ(count("speech_stop"), t.started ? 1u : 0u);
    TearDown();
  }
}

// The right button opens the lap times; back with 0 the page is set up again with the right
// button lit and no clip again; back with 1 the page ends at once, the track records still after.
TEST_F(ResultsRacePageTest, TheLapTimesVisit) {
  guest_w16(rs(kRsRaceType), 0);
  guest_w16(rs(kResultsRsSpeech), 1);
  guest_w16(kEsRaceSettings + kRsCarChoice, 1);
  guest_w32(race_result(2) + kRrEventTotal, 3500);
  // Three laps of 1000, 1001 and 1002, with the rest empty. The best, 1000, beats the stored 99999
  // set below, and the lap times page is told so by its first argument.
  for (uint32_t n = 0; n < 20; ++n) guest_w32(race_result(2) + kRrLapTimes + 4 * n, n < 3 ? 1000 + n : 0);
  guest_w32(kTrackRecords + kTrackRecordsBytes * 5 + kReTime, 99999);  // the best lap stored
  keys.clear();
  // Right at tick 5 moves to the right button, Enter at 40 opens the lap times, and Esc at 80 ends
  // the page after it has come back. The zeros in between release each key.
  keys[5] = kMenuKeyRight;
  keys[6] = 0;
  keys[40] = kMenuKeyEnter;
  keys[41] = 0;
  keys[80] = kMenuKeyEsc;
  run(1);
  EXPECT_EQ(count("lap_times 1 1"), 1u);  // a new best lap, the first visit
  EXPECT_EQ(count("speech_start"), 1u);
  EXPECT_EQ(count("speech_stop"), 1u);    // before the visit, not again at the end
  EXPECT_EQ(count("fade_in"), 4u);        // set-up and first frame, twice
  EXPECT_EQ(count("fade_out"), 2u);
  EXPECT_EQ(count("track_records 0 0"), 1u);
  EXPECT_EQ(std::count(draws.begin(), draws.end(), kRacePageRightLit), 3);  // moved, first frame again, ...
  EXPECT_EQ(moves.back(), (std::pair<uint32_t, uint32_t>{600, 450}));

  // Leaving through the lap times page's left button.
  SetUp();
  // SetUp has put the total back to 5200 and the speech setting is not turned on again, so this
  // half tests only the way out.
  guest_w16(rs(kRsRaceType), 0);
  lap_times_answer = 1;
  keys.clear();
  keys[5] = kMenuKeyRight;
  keys[6] = 0;
  keys[40] = kMenuKeyEnter;
  run(1);
  // The page ends without setting itself up again, so there is one fade-out here against two in
  // the visit that came back.
  EXPECT_EQ(count("fade_out"), 1u);
  EXPECT_EQ(count("mem_free"), 1u);
  EXPECT_EQ(log.back(), "note_position");
  // 5200 comes after 4000 and 5000 and so enters at row 2. The player's top speed of 42 does not
  // beat 90, hence the 0.
  EXPECT_EQ(log[log.size() - 2], "track_records 2 0");
}

}  // namespace

namespace {

// Slots the page reads by index stay inside the eight records: the opponent of a two-car race
// (slot 1 - v), the rival and the finishing order; one outside reads slot 0 and is logged.
TEST_F(ResultsRacePageTest, SlotsReadByIndexStayInsideTheRecords) {
  CapturedLog captured;
  guest_w16(rs(kRsRaceType), 1);
  guest_w32(kLocalPlayerIndex, 3);  // the opponent would be slot -2
  run(0);
  const DrawnText opponent{"racer0", 470, 90, 1, 0};
  // Only this one text is looked for. layout() works out the opponent with the same 1 - v and
  // would itself read outside the records.
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), opponent), drawn.end());
  EXPECT_GE(captured.count_containing("opponent slot -2 out of range"), 1u);

  SetUp();
  guest_w16(rs(kRsRaceType), 2);
  // Slot 40 is past the eight records, so the name drawn is that of slot 0 behind the rival
  // format's "R".
  guest_w16(kRival, 40);  // from a damaged event file
  guest_w16(kLocalPlace, 3);
  run(0);
  const DrawnText rival{"Rracer0", 470, 90, 1, 0};
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), rival), drawn.end());
  EXPECT_GE(captured.count_containing("rival slot 40 out of range"), 1u);
}

}  // namespace
