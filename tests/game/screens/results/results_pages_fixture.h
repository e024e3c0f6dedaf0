#pragma once
// The results pages on a stand-in program image: every name, text and format the pages use
// written at its address, a shape archive holding every shape they draw, colour tables marked so
// that a drawn text tells its colour, the real formatters, text routines, shape lookup, tick and
// hot-spot routines, and recording stand-ins for the graphics, sound, pointer and key services.
// Each pass of a page pumps the music once, which moves the tick counter one tick on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_pages_entries.h"
#include "game/screens/results/results_pages_neighbours.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_util.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/results_contracts.h"
#include "tests/kit/contracts/settings_screen_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

constexpr uint32_t pg_kRpArchive = 0x3000000;
constexpr uint32_t pg_kRpCube = 0x3100000;
constexpr uint32_t pg_kRpBitmap = 0x3200000;
constexpr uint32_t kRpBlend = 0x3300000;     // the font's current blend table
constexpr uint32_t kRpStrings = 0x3400000;   // car names and other texts of the test
constexpr uint32_t pg_kRpHide = 0x4ACE00, pg_kRpShow = 0x4ACE10, pg_kRpPoll = 0x4ACE20;  // MouseRoutines stand-ins
constexpr uint32_t kRpCharWidth = 8;         // the stand-in font: every character 8 pixels wide

// A text drawn: its string, place and colour (the colour table's marker: G gold, R red, W white, B
// beige).
struct RpText {
  std::string text;
  int32_t x, y;
  char colour;
  bool operator==(const RpText& o) const { return text == o.text && x == o.x && y == o.y && colour == o.colour; }
};
inline std::ostream& operator<<(std::ostream& os, const RpText& t) {
  return os << "{\"" << t.text << "\" " << t.x << "," << t.y << " " << t.colour << "}";
}

inline std::string rp_string(uint32_t a) {
  std::string s;
  for (uint32_t i = 0; i < 200; ++i) {
    const char ch = static_cast<char>(guest_r8(a + i));
    if (ch == 0) break;
    s += ch;
  }
  return s;
}
inline void rp_put(uint32_t a, const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) guest_w8(a + static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
  guest_w8(a + static_cast<uint32_t>(s.size()), 0);
}

// Every shape name the pages draw, by the address its name stands at.
inline std::vector<uint32_t> rp_shape_names() {
  std::vector<uint32_t> v = {kPagesPaletteShape, kPagesBackground, kPagesButtonLit, kPagesButtonPlain,
                             kLapsPanel, kLapsRightLit, kLapsRightPlain, kStandingsButtonLit,
                             kStandingsButtonPlain, kStandingsSegmentLabel};
  for (uint32_t t = 0; t < 9; ++t) v.push_back(0x4B1240 + 8 * t);
  v.push_back(0x4B1288);  // track 5's picture
  return v;
}

// The fixture over a base fixture of the test's choice (the guest alone, or with the file layer).
template <class Base>
class RpPageOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    install_routines(results_pages_routines, results_pages_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(sys_util_routines, sys_util_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(crt_text_routines, crt_text_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);
    install_routines(fe_palette_routines, fe_palette_routine_count);  // the formatters
    install_routines(fe_sound_routines, fe_sound_routine_count);      // the mouse position note
    install_routines(gfx_shape_routines, gfx_shape_routine_count);    // shape_find
    write_image();
    stand_ins();
  }

  // A fresh start within one test: new guest memory, nothing recorded.
  void fresh() {
    this->TearDown();
    keys.clear();
    buttons_at.clear();
    mouse_at.clear();
    texts.clear();
    shapes.clear();
    sounds.clear();
    keyed_draws.clear();
    events.clear();
    loaded.clear();
    presents = 0;
    top_ten_answer = kRecordsNoRow;
    top_speed_answer = leader_answer = segment_answer = 0;
    shape_of_.clear();
    SetUp();
  }

  // ---- the program image ----
  void write_image() {
    // Shapes: a name at each name address and an archive entry for it.
    const std::vector<uint32_t> names = rp_shape_names();
    guest_write(pg_kRpArchive, "SHPI", 4);
    guest_w32(pg_kRpArchive + 8, static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string n = "S" + std::to_string(100 + i);
      rp_put(names[i], n);
      const uint32_t offset = 0x1000 + 0x400 * static_cast<uint32_t>(i);
      guest_write(pg_kRpArchive + 16 + 8 * static_cast<uint32_t>(i), n.data(), 4);
      guest_w32(pg_kRpArchive + 20 + 8 * static_cast<uint32_t>(i), offset);
      shape_of_[pg_kRpArchive + offset] = names[i];
    }
    guest_w8(shape_address(kPagesPaletteShape), kFePaletteKind8bit);
    // The two picture tables: track t's name at 0x4B1240 + 8 t, but track 5's at 0x4B1288.
    for (uint32_t t = 0; t < 9; ++t) {
      const uint32_t name = t == 5 ? 0x4B1288 : 0x4B1240 + 8 * t;
      guest_w32(kRecordsPictureTable + 4 * t, name);
      guest_w32(kStandingsPictureTable + 4 * t, name);
    }
    // Pointer places.
    const int16_t places[][4] = {{40, 320, 450, 240}};
    for (uint32_t table : {kRecordsPlaceX, kOutcomePlaceX, kStandingsPlaceX}) {
      for (uint32_t i = 0; i < 2; ++i) {
        guest_w16(table + 2 * i, static_cast<uint16_t>(places[0][i]));
        guest_w16(table + 4 + 2 * i, static_cast<uint16_t>(places[0][2 + i]));
      }
    }
    guest_w16(kSummaryPlaceX, 40);
    guest_w16(kSummaryPlaceY, 450);
    guest_w16(kLapsPlaceX, 40);
    guest_w16(kLapsPlaceX + 2, 600);
    guest_w16(kLapsPlaceY, 450);
    guest_w16(kLapsPlaceY + 2, 450);
    // Texts and formats.
    const std::pair<uint32_t, const char*> image_texts[] = {
        {kPagesRaceTypeWordSet[0], "TA"}, {kPagesRaceTypeWordSet[1], "TB"}, {kPagesRaceTypeWordClear[0], "TC"},
        {kPagesRaceTypeWordClear[1], "TD"}, {kSummarySpeedTypeWordClear, "TE"},
        {kPagesOutTextSet, "OUTS"}, {kPagesOutTextClear, "OC"}, {kPagesPlaceFormat, "P%d"},
        {kPagesBetterLabel, "BETTER"}, {kPagesWorseLabel, "WORSE"},
        {kPagesSegmentFormatSet, "SEGS %d"}, {kPagesSegmentFormatClear, "SEGC %d"},
        {kPagesRecordHeadingSet, "RECS"}, {kPagesRecordHeadingClear, "RECC"},
        {kLapsNumberFormat, "%d"}, {kLapsJoinFormat, "%s|%s"},
        {kTenthsFormat, "%d.%d"}, {kScaledFormatSet, "S%d"}, {kScaledFormatClear, "C%d"}, {kScaledBlank, "-"},
        {kStandingsLapsFormatSet, "LAPSS %d"}, {kStandingsLapsFormatClear, "LAPSC %d"}, {kStandingsNoPoints, "--"},
        {kFeFormatKmh, "%d.%dK"}, {kFeFormatBlank, "--"}, {kFeFormatMph, "%d.%dM"},
        {kFeFormatMinutes, "%d:%02d.%d"}, {kFeFormatSeconds, "%d.%d"},
        {kRecordsShapeFile, "REC.SHP"}, {kOutcomeShapeFile, "OUT.SHP"}, {kSummaryShapeFile, "SUM.SHP"},
        {kLapsShapeFile, "LAP.SHP"}, {kStandingsShapeTimes, "STT.SHP"}, {kStandingsShapeComplete, "STC.SHP"},
        {kStandingsShapeOpen, "STO.SHP"}, {kPagesCubeFile, "CUBE"}, {kOutcomeCubeFile, "CUBEO"},
        {kSummaryCubeFile, "CUBES"}, {kLapsCubeFile, "CUBEL"},
        {kSummaryClipTime, "ST.WAV"}, {kSummaryClipSpeed, "SS.WAV"}, {kSummaryClipBoth, "SB.WAV"},
        {kLapsClip, "LAP.WAV"},
    };
    for (const auto& [a, s] : image_texts) rp_put(a, s);
    for (uint32_t k = 0; k < 4; ++k) rp_put(kRecordsClips + kRecordsClipStep * k, "RC" + std::to_string(k));
    for (uint32_t k = 0; k < 22; ++k) rp_put(kOutcomeClips + kOutcomeClipStep * k, "OC" + std::to_string(k));
    // Car names: 12, then the words after the table.
    for (uint32_t k = 0; k < 16; ++k) {
      const uint32_t a = kRpStrings + 16 * k;
      rp_put(a, "CAR" + std::to_string(k));
      guest_w32(kCarNameTable + 4 * k, a);
    }
    // The colour tables, each marked in its first byte; the font's blend table where they go.
    const std::pair<uint32_t, char> colours[] = {{kTextColourWorking, 'G'}, {kTextColourRed, 'R'},
                                                 {kTextColourShadow, 'K'},  {kTextColourWhite, 'W'},
                                                 {kTextColourBeige, 'B'},   {kTextColourGold, 'G'}};
    for (const auto& [a, m] : colours) guest_w8(a, static_cast<uint8_t>(m));
    guest_w32(kTextState + kTsBlendTable, kRpBlend);
    // The screen bitmap and the mouse routines.
    guest_w32(kMenuScreenBitmap, pg_kRpBitmap);
    guest_w32(pg_kRpBitmap + 44, pg_kRpBitmap + 0x100);
    guest_w32(kMouseSlotHide2, pg_kRpHide);
    guest_w32(kMouseSlotShow, pg_kRpShow);
    guest_w32(kMouseSlotPoll, pg_kRpPoll);
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 240);
    guest_w16(kSoundOn, 1);
    guest_w16(rs(kRsSpeechSetting), 1);
  }

  uint32_t shape_address(uint32_t name) const {
    for (const auto& [a, n] : shape_of_)
      if (n == name) return a;
    return 0;
  }

  // ---- the stand-ins ----
  void note(const std::string& what) { events.push_back(what); }

  void stand_ins() {
    contract_fake(kFontDrawStringAtContract, [this](GuestCpuState& c) {
      const char colour = static_cast<char>(guest_r8(kRpBlend));
      if (colour == 'K') return;  // the shadow, two pixels right and down
      texts.push_back({rp_string(guest_r32(c.esp + 4)), static_cast<int32_t>(guest_r32(c.esp + 8)),
                       static_cast<int32_t>(guest_r32(c.esp + 12)), colour});
    });
    contract_fake(kFontTextWidthContract, [](GuestCpuState& c) {
      c.eax = kRpCharWidth * static_cast<uint32_t>(rp_string(guest_r32(c.esp + 4)).size());
    });
    contract_fake(kTextDrawDirectContract, [this](GuestCpuState& c) {
      texts.push_back({rp_string(c.eax), static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx),
                       static_cast<char>(guest_r8(kTextColourWorking))});
    });
    contract_fake(kShapeDrawPlacedContract, [this](GuestCpuState& c) { drew(guest_r32(c.esp + 4), false); });
    contract_fake(kShapeDrawKeyedPlacedContract, [this](GuestCpuState& c) { drew(guest_r32(c.esp + 4), true); });
    for (const RoutineContract* k : {&kGfxBeginContract, &kGfxBeginBackContract, &kGfxVblankSyncContract,
                                     &kPalSetEntriesContract, &kPalBuildInverseCubeContract, &kMemFreeContract,
                                     &kMouseMoveCursorContract, &kFeClearScreensContract, &kTextInitColoursContract,
                                     &kFeMusicPrebufferContract})
      contract_fake(*k);
    contract_fake(kFeCursorDrawContract, [](GuestCpuState&) { guest_w16(kMenuPointerVisible, 1); });
    contract_fake(kFeClickFeedbackContract, [](GuestCpuState& c) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + kFeClickTicks);  // the tick thread meanwhile
      fe_click_feedback_answer(c);
    });
    contract_fake(kGfxPresentContract, [this](GuestCpuState&) { ++presents; });
    contract_fake(kPalSetEntries6bitContract, [this](GuestCpuState&) { note("black"); });
    contract_fake(kPalFreeInverseCubeContract, [](GuestCpuState&) { guest_w32(kInverseCubePointer, 0); });
    contract_fake(kFeLoadShapeFileContract, [this](GuestCpuState& c) {
      loaded.push_back(rp_string(c.eax));
      c.eax = pg_kRpArchive;
    });
    contract_fake(kFeLoadFileContract, [](GuestCpuState& c) { c.eax = pg_kRpCube; });
    contract_fake(kFeFadeInContract, [this](GuestCpuState&) { note("fade_in"); });
    contract_fake(kFeFadeOutContract, [this](GuestCpuState&) { note("fade_out"); });
    // The speech stand-ins record what the pages ask; with the sound on they go past their
    // contracts' case (the sound off), queueing nothing.
    contract_fake(kFeSpeechPlayContract, [this](GuestCpuState& c) { note("play " + rp_string(c.eax)); });
    contract_fake(kFeSpeechStartContract, [this](GuestCpuState&) { note("start"); });
    contract_fake(kFeSpeechStopContract, [this](GuestCpuState&) { note("stop"); });
    contract_fake(kFeSpeechFreeContract, [this](GuestCpuState&) { note("free"); });
    contract_fake(kFePlaySoundContract, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    contract_fake(kFePointerPollContract, [this](GuestCpuState& c) { c.eax = at(buttons_at); });
    contract_fake(kMenuReadKeyContract, [this](GuestCpuState& c) { c.eax = at(keys); });
    contract_fake(kFeMusicPumpContract, [this](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      auto moved = mouse_at.find(guest_r32(kTickCounter));
      if (moved != mouse_at.end()) {
        guest_w32(kCursorX, static_cast<uint32_t>(moved->second.first));
        guest_w32(kCursorY, static_cast<uint32_t>(moved->second.second));
      }
      if (guest_r32(kTickCounter) > 100000) throw std::runtime_error("a page that never ends");
    });
    for (uint32_t a : {pg_kRpHide, pg_kRpShow, pg_kRpPoll}) fake_routine(a);
    // The records bookkeeping: scripted answers.
    top_ten = &contract_fake(kRaceRecordTopTenContract, [this](GuestCpuState& c) { c.eax = top_ten_answer; });
    top_speed = &contract_fake(kRaceRecordTopSpeedContract, [this](GuestCpuState& c) { c.eax = top_speed_answer; });
    leader = &contract_fake(kRaceViewedIsSeriesLeaderContract, [this](GuestCpuState& c) { c.eax = leader_answer; });
    segment_bests =
        &contract_fake(kRaceRecordSegmentBestsContract, [this](GuestCpuState& c) { c.eax = segment_answer; });
    sort = &contract_fake(kSortRaceResultsContract);
  }

  void drew(uint32_t shape, bool keyed) {
    auto it = shape_of_.find(shape);
    shapes.push_back(it == shape_of_.end() ? 0 : it->second);
    keyed_draws.push_back(keyed);
  }

  // The value a script holds at the current tick (the last entry at or before it).
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    const uint32_t t = guest_r32(kTickCounter);
    auto it = script.upper_bound(t);
    return it == script.begin() ? 0 : std::prev(it)->second;
  }

  // Runs a page with eax and edx; checks the registers it keeps and the stack; returns eax.
  uint32_t run_page(uint32_t address, uint32_t eax, uint32_t edx = 0) {
    GuestCpuState& c = this->cpu;
    c.eax = eax;
    c.edx = edx;
    c.ebx = 0xB0B0B0B0;
    c.ecx = 0xC0C0C0C0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xB5B5B5B5;
    const uint32_t esp = c.esp;
    call(c, address, kKitEntryAddress);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(c.ebp, 0xB5B5B5B5u);
    EXPECT_EQ(guest_r32(kInverseCubePointer), 0u) << "the colour cube is freed";
    return c.eax;
  }

  // The texts drawn at (x, y).
  std::vector<RpText> at_place(int32_t x, int32_t y) const {
    std::vector<RpText> v;
    for (const RpText& t : texts)
      if (t.x == x && t.y == y) v.push_back(t);
    return v;
  }
  bool drawn(uint32_t name) const {
    for (uint32_t s : shapes)
      if (s == name) return true;
    return false;
  }
  size_t index_of(const std::string& event) const {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i] == event) return i;
    return events.size();
  }
  std::vector<std::string> events_with(const std::string& prefix) const {
    std::vector<std::string> v;
    for (const std::string& e : events)
      if (e.rfind(prefix, 0) == 0) v.push_back(e);
    return v;
  }

  // A record entry.
  static void rp_entry(uint32_t entry, const std::string& name, int32_t car, int32_t time, int32_t speed, int32_t type) {
    rp_put(entry + kReName, name);
    guest_w32(entry + kReCar, static_cast<uint32_t>(car));
    guest_w32(entry + kReTime, static_cast<uint32_t>(time));
    guest_w32(entry + kReSecond, static_cast<uint32_t>(speed));
    guest_w32(entry + kReRaceType, static_cast<uint32_t>(type));
  }

  std::map<uint32_t, uint32_t> keys, buttons_at;
  std::map<uint32_t, std::pair<int32_t, int32_t>> mouse_at;  // the mouse moved there at that tick
  std::vector<RpText> texts;
  std::vector<uint32_t> shapes, sounds;
  std::vector<bool> keyed_draws;
  std::vector<std::string> events, loaded;
  uint32_t presents = 0;
  uint32_t top_ten_answer = kRecordsNoRow, top_speed_answer = 0, leader_answer = 0, segment_answer = 0;
  FakeRoutine *top_ten = nullptr, *top_speed = nullptr, *leader = nullptr, *segment_bests = nullptr, *sort = nullptr;
  std::map<uint32_t, uint32_t> shape_of_;  // shape address -> the address of its name
};
using RpPageTest = RpPageOn<GuestTest>;

// The text fe_format_time shows for a time, with the stand-in formats.
inline std::string pg_rp_time(int32_t t) {
  char b[96];
  if (t <= 0 || t == 99999 || t == 999999) return "--";
  if (t < 3600) {
    std::snprintf(b, sizeof b, "%d.%d", t / 60, (t % 60) / 6);
  } else {
    std::snprintf(b, sizeof b, "%d:%02d.%d", t / 3600, (t % 3600) / 60, (t % 60) / 6);
  }
  return b;
}
// The text fe_format_speed shows in mph.
inline std::string pg_rp_speed(int32_t v) {
  char b[96];
  if (v < 0x9FFF7) return "--";
  std::snprintf(b, sizeof b, "%d.%dM", (v >> 16) * 224 / 100 + 1, static_cast<int32_t>(((v & 0xFFFF) * 10) >> 16));
  return b;
}
// The text fe_format_average_speed shows in mph.
inline std::string pg_rp_average(int32_t t, int32_t d) {
  char b[96];
  if (t <= 0 || t == 99999 || t == 999999 || d <= 0) return "--";
  const int32_t v = d * 1344 / t;
  std::snprintf(b, sizeof b, "%d.%dM", v / 10, v % 10);
  return b;
}

}  // namespace
