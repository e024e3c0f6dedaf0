// A three-segment open-road event after real races, with no game routine faked: the race kit's
// program (its routine table, start-up wiring, import binding, the generated copy with the kit's
// open road in three segments, its cars, the police car and the traffic models) runs the game's
// start-up, then the flow's event driver runs the three segment races of a head-to-head event
// under the autopilot, each to its end by the race's own rules, with the race summary page and
// the checkpoint menu between them, the race outcome page and the track records page at the end,
// and the finish menu's replay of the last segment. Only devices are scripted: the calendar time,
// the driven clock with a busy step, and the player's keys through the host's key path once a
// page is open. Watchers in front of the pages, the segment records routine and the text drawers
// note what ran and what was drawn, and run the routine they stand before unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devices/ddraw/frame_handoff.h"
#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/tools/autopilot.h"
#include "enhance/tools/race_step.h"
#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_format.h"
#include "game/race/race_cars.h"
#include "game/frontend/fe_palette.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_text.h"
#include "game/race/race_results.h"
#include "game/race/race_state.h"
#include "game/race/race_timing.h"
#include "game/race/replay/replay.h"
#include "game/screens/options/options.h"
#include "game/screens/results/results_break_menu.h"
#include "game/screens/results/results_entries.h"
#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_race_page.h"
#include "host/config/host_switches.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"
#include "host/win32/file_system.h"
#include "host/win32/message_queue.h"
#include "tests/game/screens/results/results_pages_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"
#include "tests/kit/race_kit_files.h"

namespace {

namespace fs = std::filesystem;

// The player's thread of keys: the kit's own code address.
constexpr uint32_t kOrrWatcher = kKitEntryAddress + 0xC0;
// An open-road track: the event driver names its segments from the copy's track text.
constexpr uint32_t kOrrTrack = 0;
constexpr uint32_t kOrrSegments = 3;
constexpr uint32_t kOrrKeyEnter = 0x0D, kOrrKeyEsc = 0x1B, kOrrKeyLeft = 0x25, kOrrKeyUp = 0x26,
                   kOrrKeyRight = 0x27, kOrrKeyDown = 0x28;
// Race steps of the replay watched before Esc leaves it.
constexpr uint32_t kOrrReplaySteps = 300;

// A routine the watchers stand before: a page, a menu, the launcher.
struct OrrWatched {
  uint32_t address;
  const char* name;
};
const OrrWatched kOrrWatched[] = {
    {kScrRaceResults, "race results"},   {kScrLapTimes, "lap times"},       {kScrTrackRecords, "track records"},
    {kScrRaceSummary, "race summary"},   {kScrRaceOutcome, "race outcome"}, {kScrSeriesStandings, "standings"},
    {kScrFinishMenu, "finish menu"},     {kScrCheckpointMenu, "checkpoint"}, {kGameRunRace, "launcher"},
    {kScrSessionOptions, "session options"}, {kRaceRecordSegmentBests, "segment bests"},
};
constexpr size_t kOrrWatchedCount = sizeof kOrrWatched / sizeof kOrrWatched[0];

// A page or menu entered (or left), with its eax and edx on entry.
struct OrrVisit {
  std::string name;
  uint32_t eax, edx;
  bool entered;
};

// A text drawn: the page it was drawn on, its string, place and the colour chosen before it
// (1 gold, 2 red, 3 white, other beige).
struct OrrText {
  std::string page;
  size_t visit;  // the page's visit it was drawn in (1 the first)
  std::string text;
  int32_t x, y;
  uint32_t colour;
};

// What the event, its results and its replay left, taken at the moments a player sees them.
struct OrrSnapshot {
  std::vector<uint8_t> event_save;
  uint16_t points[8]{};
  uint16_t end_copy = 0;
  std::vector<uint8_t> records;  // the track's records block
  std::vector<uint8_t> splits;   // the segment split table: three top speeds, three totals
  int16_t segment = 0;           // the current-segment setting
};

// One segment race: how it ended, and the records routine's answer at its summary page.
struct OrrSegment {
  uint32_t steps = 0, state = 0;
  uint32_t traffic = 0, pursuit = 0;  // the race's traffic cars and its police pursuit switch
  uint32_t models[9]{};               // the model value of each car slot
  uint32_t mask = 99;
  OrrSnapshot at_summary, after_summary;
};

struct OrrWatch {
  GuestRoutine inner[kOrrWatchedCount]{};
  GuestRoutine text_inner[3]{};
  GuestRoutine colour_inner = nullptr;
  std::vector<OrrVisit> visits;
  std::vector<std::string> open;  // pages open, innermost last
  std::vector<OrrText> texts;
  uint32_t colour = 0;
  std::string stuck;  // the page the key script waited for in vain
  uint32_t race_steps = 0, race_state = 0;
  uint32_t replay_first_step = 0, replay_steps = 0, replay_phase = 0;
  OrrSnapshot at_finish_menu, after_replay, after_finish_menu, at_outcome, after_outcome;
  std::vector<OrrSegment> segments;  // the segment races in their order
  uint32_t frames = 0;
  std::map<std::string, uint32_t> page_frames;  // frames presented while a page was open
  uint32_t menu_frames_before_replay_left = 0;
  fs::path replay_file;  // the replay the race writes
  fs::path config_file;  // the settings file
  std::string config_after_options;  // the settings file as the session options left it
};
OrrWatch g_orr;

OrrSnapshot orr_snapshot() {
  OrrSnapshot s;
  s.event_save.resize(kEventSaveBytes);
  guest_read(kEventSave, s.event_save.data(), kEventSaveBytes);
  for (uint32_t k = 0; k < 8; ++k) s.points[k] = guest_r16(car_timing(k) + kCtSeriesPoints);
  s.end_copy = guest_r16(kRaceEndCopy);
  s.records.resize(kTrackRecordsBytes);
  guest_read(track_record(kOrrTrack), s.records.data(), kTrackRecordsBytes);
  s.splits.resize(24);
  guest_read(kSegmentTimes, s.splits.data(), 24);
  s.segment = guest_rs16(rs(kRsSegment));
  return s;
}

std::string orr_string_of(const std::vector<uint8_t>& bytes, uint32_t at) {
  std::string s;
  for (uint32_t i = at; i < bytes.size() && bytes[i] != 0; ++i) s += static_cast<char>(bytes[i]);
  return s;
}

template <size_t I>
void orr_watched(GuestCpuState& c) {
  const OrrWatched& w = kOrrWatched[I];
  const uint32_t eax = c.eax, edx = c.edx;
  g_orr.visits.push_back({w.name, eax, edx, true});
  g_orr.open.push_back(w.name);
  if (w.address == kScrFinishMenu) g_orr.at_finish_menu = orr_snapshot();
  if (w.address == kScrRaceOutcome) g_orr.at_outcome = orr_snapshot();
  const bool summary = w.address == kScrRaceSummary && (eax & 0xFFFF) != 0 && !g_orr.segments.empty() &&
                       g_orr.segments.back().mask == 99;
  if (summary) g_orr.segments.back().at_summary = orr_snapshot();
  const bool replay = w.address == kGameRunRace && guest_rs16(rs(kRsReplayMode)) != 0;
  if (replay) g_orr.replay_first_step = race_step_count();
  const uint32_t first_step = race_step_count();
  g_orr.inner[I](c);
  if (replay) {
    g_orr.replay_steps = race_step_count() - g_orr.replay_first_step;
    g_orr.after_replay = orr_snapshot();
    g_orr.menu_frames_before_replay_left = g_orr.page_frames["finish menu"];
  } else if (w.address == kGameRunRace) {
    OrrSegment s;
    s.steps = race_step_count() - first_step;
    s.state = guest_r32(kRaceStateWord);
    s.traffic = guest_r32(rc(kRcOpenRoadSix));
    s.pursuit = guest_r32(kPursuitSwitch);
    for (uint32_t k = 0; k < 9; ++k) s.models[k] = guest_r32(kRaceCarModels + 4 * k);
    g_orr.segments.push_back(s);
  }
  if (w.address == kRaceRecordSegmentBests && !g_orr.segments.empty()) g_orr.segments.back().mask = c.eax;
  if (summary) g_orr.segments.back().after_summary = orr_snapshot();
  if (w.address == kScrRaceOutcome) g_orr.after_outcome = orr_snapshot();
  if (w.address == kScrFinishMenu) g_orr.after_finish_menu = orr_snapshot();
  if (w.address == kScrSessionOptions) {
    std::ifstream in(g_orr.config_file, std::ios::binary);
    g_orr.config_after_options.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  g_orr.open.pop_back();
  g_orr.visits.push_back({w.name, eax, edx, false});
}

template <size_t... I>
constexpr std::array<GuestRoutine, sizeof...(I)> orr_watchers(std::index_sequence<I...>) {
  return {orr_watched<I>...};
}

// How often a page was entered, and left.
size_t orr_entries(const std::string& name) {
  size_t n = 0;
  for (const OrrVisit& v : g_orr.visits) n += v.entered && v.name == name;
  return n;
}
size_t orr_exits(const std::string& name) {
  size_t n = 0;
  for (const OrrVisit& v : g_orr.visits) n += !v.entered && v.name == name;
  return n;
}

// The text drawers: eax the text, edx x, ebx y.
template <size_t I>
void orr_text(GuestCpuState& c) {
  const std::string page = g_orr.open.empty() ? std::string() : g_orr.open.back();
  g_orr.texts.push_back({page, orr_entries(page), rp_string(c.eax),
                         static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), g_orr.colour});
  g_orr.text_inner[I](c);
}
void orr_colour(GuestCpuState& c) {
  g_orr.colour = c.eax;
  g_orr.colour_inner(c);
}

// ---- the player's keys ----
bool orr_never(void*) { return false; }
void orr_sleep(double ms) {
  const double until = host_clock_ms() + ms;
  while (host_clock_ms() < until) {
    guest_wait(orr_never, nullptr, std::min(until, host_clock_ms() + 50));
    FrameHandoff f{};
    if (frame_handoff_take(&f) && f.pixels != nullptr) {
      ++g_orr.frames;
      if (!g_orr.open.empty()) ++g_orr.page_frames[g_orr.open.back()];
    }
  }
}
// Waits until `name` was entered (or left) `count` times, then lets the page settle.
bool orr_wait(const std::string& name, size_t count, bool left = false) {
  const double until = host_clock_ms() + 1800000;
  while ((left ? orr_exits(name) : orr_entries(name)) < count) {
    if (host_clock_ms() > until) {
      g_orr.stuck = name;
      return false;
    }
    orr_sleep(50);
  }
  orr_sleep(1500);
  return true;
}
void orr_press(uint32_t key) {
  host_key_event_push(key, kKeySourceKeyboard, true);
  orr_sleep(100);
  host_key_event_push(key, kKeySourceKeyboard, false);
  orr_sleep(900);
}

// Presses the keys one after another, then waits for the page's `count`-th entry (or exit).
bool orr_keys_then(std::initializer_list<uint32_t> keys, const std::string& page, size_t count, bool left = false) {
  for (uint32_t k : keys) orr_press(k);
  return orr_wait(page, count, left);
}

// The text fe_format_time shows for a time in 1/60 s, by its rules, with the program's formats.
std::string orr_time_text(int32_t t) {
  char b[96];
  if (t >= 3600 && t != 99999 && t != 999999) {
    std::snprintf(b, sizeof b, rp_string(kFeFormatMinutes).c_str(), t / 3600, (t % 3600) / 60, (t % 60) / 6);
  } else if (t >= 1 && t <= 3599) {
    std::snprintf(b, sizeof b, rp_string(kFeFormatSeconds).c_str(), t / 60, (t % 60) / 6);
  } else {
    std::snprintf(b, sizeof b, "%s", rp_string(kFeFormatBlank).c_str());
  }
  return b;
}

// The pages' values this test lays over the generated copy's: the lap times page's and the
// session options' files, pictures and places, which the copy does not lay yet, and values the
// copy lays otherwise (the records and results pages' files and places, the replay file's name,
// the player's and the cars' names), laid here as the test's checks expect them.
constexpr const char* kOrrPlayerName = "Kestila";
constexpr uint32_t kOrrCarNames = 0x5BF000;
std::string orr_car_name(uint32_t car) { return "Car " + std::to_string(car); }
void orr_places(uint32_t xs, uint32_t ys, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  guest_w16(xs, static_cast<uint16_t>(x0));
  guest_w16(xs + 2, static_cast<uint16_t>(x1));
  guest_w16(ys, static_cast<uint16_t>(y0));
  guest_w16(ys + 2, static_cast<uint16_t>(y1));
}
void orr_lay_pages() {
  // The race outcome page on the summary page's art, its button at the bottom left.
  rp_put(kOutcomeShapeFile, "stats/standseg.qfs");
  rp_put(kOutcomeCubeFile, "stats/standseg.inv");
  orr_places(kOutcomePlaceX, kOutcomePlaceY, 65, 457, 320, 240);
  const char* art = "stats/standtrk.qfs";
  const char* cube = "stats/standtrk.inv";
  rp_put(kRecordsShapeFile, art);
  rp_put(kPagesCubeFile, cube);
  rp_put(kLapsShapeFile, art);
  rp_put(kLapsCubeFile, cube);
  rp_put(kLapsPanel, "btnp");
  rp_put(kLapsRightLit, "btnl");
  rp_put(kLapsRightPlain, "btnp");
  rp_put(kRacePageRightLit, "btnl");
  rp_put(kRacePageRightPlain, "btnp");
  rp_put(kLapsNumberFormat, "%d");
  rp_put(kLapsJoinFormat, "%s %s");
  rp_put(kRacePageLapsFirst, "Laps %d");
  rp_put(kRacePageLapsSecond, "Laps %d");
  for (uint32_t t = 0; t < kTrackCount; ++t)
    guest_w32(kRecordsPictureTable + 4 * t, t < 3 ? kPagesOpenRoadPictures[t] : kRacePageTrackPictures[t - 3]);
  // The left button at the bottom left, the right one at the bottom right.
  orr_places(kRacePagePointerX, kRacePagePointerY, 65, 457, 520, 457);
  orr_places(kLapsPlaceX, kLapsPlaceY, 65, 457, 520, 457);
  orr_places(kRecordsPlaceX, kRecordsPlaceY, 65, 457, 320, 240);
  // The session options: the finish menu's art and colour table, its items' pictures, the
  // pointer's place on each item.
  rp_put(kSesShapeFile, "check/finmenu.qfs");
  rp_put(kSesCubeFile, "check/finmenu.inv");
  rp_put(kSesPaletteShape, "!pal");
  rp_put(kSesBackground, "back");
  rp_put(kSesLinkCover, "lnk1");
  const int16_t spot_x[kSesItemCount] = {320, 320, 320, 320, 160, 480};
  const int16_t spot_y[kSesItemCount] = {77, 195, 272, 366, 451, 450};
  for (uint32_t i = 0; i < kSesItemCount; ++i) {
    const uint32_t picture = i == 5 ? 6 : i;  // the finish menu's sixth band is its chat item's
    rp_put(kSesItemLit + 8 * i, "h" + std::to_string(picture));
    rp_put(kSesItemPlain + 8 * i, "n" + std::to_string(picture));
    guest_w16(kSesSpotX + 2 * i, static_cast<uint16_t>(spot_x[i]));
    guest_w16(kSesSpotY + 2 * i, static_cast<uint16_t>(spot_y[i]));
  }
  // The replay the race writes and the finish menu names for playback.
  rp_put(kReplayFileFormat, "%s%s");
  rp_put(kReplayFileName, "last.rpl");
  rp_put(kReplayWriteMode, "wb");
  rp_put(kReplayReadMode, "rb");
  rp_put(kReplayPathPattern, "%s%s");
  rp_put(kBreakReplayName, "last.rpl");
  rp_put(kPlayerName, kOrrPlayerName);
  // The car names, as the pages' texts are checked by them.
  uint32_t at = kOrrCarNames;
  for (uint32_t i = 0; i < kCarNameCount; ++i) {
    rp_put(at, orr_car_name(i));
    guest_w32(kCarNameTable + 4 * i, at);
    at += 16;
  }
}

// The player's keys through the event: Enter leaves each segment's race summary page and goes on
// at each checkpoint menu; after the third segment Enter leaves the race outcome page and Esc the
// track records page it opens. At the finish menu Down and Enter play the last segment's replay,
// Esc held leaves it once it ran a while; twice Down and Enter open the session options, which Esc
// leaves (saving the settings file); three times Up and Enter leave the menu.
void orr_script(GuestCpuState& c) {
  bool ok = true;
  for (uint32_t s = 1; ok && s <= kOrrSegments; ++s) {
    ok = orr_wait("race summary", s) && orr_keys_then({kOrrKeyEnter}, "race summary", s, true);
    if (ok && s < kOrrSegments) ok = orr_wait("checkpoint", s) && orr_keys_then({kOrrKeyEnter}, "checkpoint", s, true);
  }
  ok = ok && orr_wait("race outcome", 1) && orr_keys_then({kOrrKeyEnter}, "track records", 1) &&
       orr_keys_then({kOrrKeyEsc}, "finish menu", 1) &&
       orr_keys_then({kOrrKeyDown, kOrrKeyEnter}, "launcher", kOrrSegments + 1);
  if (ok) {
    while (race_step_count() < g_orr.replay_first_step + kOrrReplaySteps && orr_exits("launcher") <= kOrrSegments)
      orr_sleep(50);
    g_orr.replay_phase = guest_r32(kRacePhase);
    host_key_event_push(kOrrKeyEsc, kKeySourceKeyboard, true);
    ok = orr_wait("launcher", kOrrSegments + 1, true);
    host_key_event_push(kOrrKeyEsc, kKeySourceKeyboard, false);
  }
  ok = ok && orr_keys_then({kOrrKeyDown, kOrrKeyDown, kOrrKeyEnter}, "session options", 1) &&
       orr_keys_then({kOrrKeyEsc}, "session options", 1, true);
  if (ok)
    for (uint32_t k : {kOrrKeyUp, kOrrKeyUp, kOrrKeyUp, kOrrKeyEnter}) orr_press(k);
  c.eax = 0;
  ret(c);
}

// The records of the session before, chosen so that the rules' both answers show: the first
// segment's best time and top speed within any real race's reach, the second's beyond it, the
// third's best time within reach and its top speed beyond. The top ten's rows from 0:20.0 in steps
// of 0:20.0, the track's top speed 0.
constexpr int32_t kOrrReachable = 360000, kOrrFastest = 1, kOrrUnbeatableSpeed = 0x7FFFFFFF;
const int32_t kOrrSeedTime[3] = {kOrrReachable, kOrrFastest, kOrrReachable};
const int32_t kOrrSeedSpeed[3] = {0, kOrrUnbeatableSpeed, kOrrUnbeatableSpeed};
void orr_seed_entry(uint32_t e, const std::string& name, int32_t car, int32_t time, int32_t speed) {
  for (uint32_t i = 0; i < kRecordEntryBytes; ++i) guest_w8(e + i, 0);
  rp_put(e + kReName, name);
  guest_w32(e + kReCar, static_cast<uint32_t>(car));
  guest_w32(e + kReTime, static_cast<uint32_t>(time));
  guest_w32(e + kReSecond, static_cast<uint32_t>(speed));
  guest_w32(e + kReRaceType, 1);
}
void orr_seed_records() {
  const uint32_t t = track_record(kOrrTrack);
  for (uint32_t s = 0; s < 3; ++s) {
    orr_seed_entry(t + kTrEntriesA + kRecordEntryBytes * s, "Seg " + std::to_string(s), 2, kOrrSeedTime[s], 0);
    orr_seed_entry(t + kTrEntriesB + kRecordEntryBytes * s, "Top " + std::to_string(s), 3, 100, kOrrSeedSpeed[s]);
  }
  for (uint32_t k = 0; k < 10; ++k)
    orr_seed_entry(t + kTrTopTen + kRecordEntryBytes * k, "Rec " + std::to_string(k), static_cast<int32_t>(k), 1200 * static_cast<int32_t>(k + 1), 0);
  orr_seed_entry(t + kTrBest, "Fast", 4, 5000, 0);
  for (uint32_t s = 0; s < 3; ++s) {
    guest_w32(t + kTrSegmentA + 4 * s, 777);
    guest_w32(t + kTrSegmentB + 4 * s, 888);
  }
}

// An independent model of the records bookkeeping, over a copy of the track's block.
struct OrrRecords {
  std::vector<uint8_t> block;
  int32_t word(uint32_t at) const {
    int32_t v = 0;
    std::memcpy(&v, block.data() + at, 4);
    return v;
  }
  void put(uint32_t at, int32_t v) { std::memcpy(block.data() + at, &v, 4); }
  // An entry written from the player's result: the name up to its NUL, the event's car choice,
  // option and race type, the entered flag, the time and the speed.
  void write(uint32_t at, const std::string& name, int32_t car, int32_t option, int32_t type, int32_t time, int32_t speed) {
    std::memcpy(block.data() + at, name.c_str(), name.size() + 1);
    put(at + kReCar, car);
    put(at + kReSetting, option);
    put(at + kReEntered, 1);
    put(at + kReTime, time);
    put(at + kReSecond, speed);
    put(at + kReRaceType, type);
  }
};

int32_t orr_result_word(const std::vector<uint8_t>& save, uint32_t slot, uint32_t field) {
  int32_t v = 0;
  std::memcpy(&v, save.data() + kRaceResultBytes * slot + field, 4);
  return v;
}

// What the event left and what the test saw before it.
struct OrrEvent {
  fs::path user;
  uint32_t car_choice = 0;
  int32_t option = 0;
  std::vector<uint8_t> records_before, records_after, records_read;
  uint32_t load_answer = 99;
  uintmax_t config_bytes = 0, replay_bytes = 0;
};

class ResultsOpenRoadScenario : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    autopilot_reset();
    game_fix_reset();
    switches_ = host_switches();
    host_switches().autopilot = true;
    g_orr = OrrWatch{};
  }
  void TearDown() override {
    host_switches() = switches_;
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    autopilot_reset();
    game_fix_reset();
    GuestTest::TearDown();
  }

  // The watchers in front of the pages, menus, launcher, segment records routine and text drawers.
  static void watch() {
    static constexpr auto watchers = orr_watchers(std::make_index_sequence<kOrrWatchedCount>());
    for (size_t i = 0; i < kOrrWatchedCount; ++i) {
      g_orr.inner[i] = dispatch_table_get(kOrrWatched[i].address);
      ASSERT_NE(g_orr.inner[i], nullptr) << kOrrWatched[i].name;
      dispatch_table_set(kOrrWatched[i].address, watchers[i]);
    }
    const uint32_t drawers[3] = {kTextDrawShadowed, kTextDrawFitted, kTextDrawDirect};
    const GuestRoutine text_watchers[3] = {orr_text<0>, orr_text<1>, orr_text<2>};
    for (size_t i = 0; i < 3; ++i) {
      g_orr.text_inner[i] = dispatch_table_get(drawers[i]);
      dispatch_table_set(drawers[i], text_watchers[i]);
    }
    g_orr.colour_inner = dispatch_table_get(kTextSelectColour);
    dispatch_table_set(kTextSelectColour, orr_colour);
  }

  // The event on the kit's open road from the game's start-up, the key script on its own thread;
  // then the settings file read back as the next start reads it.
  OrrEvent run_event(GuestRoutine script) {
    RaceKitOptions options;
    options.track = kOrrTrack;
    options.automatic = true;
    RaceKit kit(options);
    kit.install();
    watch();
    fake_routine(kOrrWatcher).body = script;
    OrrEvent e;
    e.user = kit.user_folder();
    g_orr.replay_file = e.user / "gamedata" / "replay" / "last.rpl";
    g_orr.config_file = e.user / "gamedata" / "config" / "config.dat";
    e.records_before.resize(kTrackRecordsBytes);
    e.records_after.resize(kTrackRecordsBytes * kTrackCount);
    e.records_read.resize(e.records_after.size());
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      race_kit_configure(options);
      orr_lay_pages();
      call_regs(c, kRaceResetSeries, kKitEntryAddress, 0, 0);
      e.car_choice = guest_r16(rs(kRsCarChoice));
      e.option = guest_rs16(rs(kRsSetting142));
      orr_seed_records();
      guest_read(track_record(kOrrTrack), e.records_before.data(), kTrackRecordsBytes);
      guest_thread_create(kOrrWatcher, 0, nullptr, false, false);
      call(c, kGameRunRaceEvent, kKitEntryAddress);
      guest_read(kTrackRecords, e.records_after.data(), static_cast<uint32_t>(e.records_after.size()));
      for (uint32_t i = 0; i < kGameConfigBytes; ++i) guest_w8(kGameConfig + i, 0);
      call(c, kCfgLoadConfig, kKitEntryAddress);
      e.load_answer = c.eax;
      guest_read(kTrackRecords, e.records_read.data(), static_cast<uint32_t>(e.records_read.size()));
    });
    e.config_bytes = fs::exists(g_orr.config_file) ? fs::file_size(g_orr.config_file) : 0;
    e.replay_bytes = fs::exists(g_orr.replay_file) ? fs::file_size(g_orr.replay_file) : 0;
    return e;
  }

  // The texts drawn at (x, y) during the `visit`-th visit of a page (1 the first), each once.
  static std::vector<std::pair<std::string, uint32_t>> drawn(const std::string& page, size_t visit, int32_t x,
                                                             int32_t y) {
    std::vector<std::pair<std::string, uint32_t>> v;
    for (const OrrText& t : g_orr.texts) {
      if (t.page != page || t.visit != visit || t.x != x || t.y != y) continue;
      const std::pair<std::string, uint32_t> one{t.text, t.colour};
      if (std::find(v.begin(), v.end(), one) == v.end()) v.push_back(one);
    }
    return v;
  }
  static std::vector<std::pair<std::string, uint32_t>> one(const std::string& text, uint32_t colour) {
    return {{text, colour}};
  }

  HostSwitches switches_{};
  CapturedLog log_;
};

// A head-to-head event of three segment races on the kit's open road, each driven to its end by
// the autopilot among the police car and the traffic, then what a player sees between and after
// them: each segment's race summary page entering the segment's best time and top speed, the
// checkpoint menu going on, the race outcome page entering the top ten (table 0) and the track's
// top speed with the segment splits, the track records page with the new row, the finish menu's
// replay of the last segment, and the settings file the next start reads. What the records
// routines entered is checked against a model of their rules run on the races' own results.
TEST_F(ResultsOpenRoadScenario, ThreeSegmentEventEntersTheSegmentRecordsAndTheTopTen) {
  const OrrEvent e = run_event(orr_script);
  ASSERT_EQ(g_orr.stuck, "") << "the key script waited in vain for this page\n" << log_.text();
  EXPECT_EQ(log_.text().find("FATAL"), std::string::npos) << log_.text();
  EXPECT_EQ(log_.text().find("dialog ("), std::string::npos) << log_.text();
  EXPECT_EQ(log_.text().find("replay: "), std::string::npos) << log_.text();
  ASSERT_EQ(g_orr.segments.size(), kOrrSegments);

  const std::string name = kOrrPlayerName;
  const auto car = static_cast<int32_t>(e.car_choice);
  constexpr int32_t kType = 1;  // head-to-head, the settings' race type
  OrrRecords model{e.records_before};
  for (uint32_t i = 0; i < kOrrSegments; ++i) {
    const OrrSegment& seg = g_orr.segments[i];
    SCOPED_TRACE("segment " + std::to_string(i + 1));
    // The race ended by its own rules, with its results taken.
    EXPECT_EQ(seg.state, kRaceOverTimed);
    EXPECT_EQ(seg.at_summary.end_copy, 1u);
    // The race ran with its police car and six traffic cars, each of its own traffic model
    // (0..11), loaded from the kit's model files; the police car's slot value is its own, less 400.
    EXPECT_EQ(seg.traffic, 6u);
    EXPECT_EQ(seg.pursuit, 1u);
    EXPECT_EQ(seg.models[2], 0u);
    std::vector<uint32_t> traffic(seg.models + 3, seg.models + 9);
    for (uint32_t m : traffic) EXPECT_LT(m, 12u);
    std::sort(traffic.begin(), traffic.end());
    EXPECT_EQ(std::adjacent_find(traffic.begin(), traffic.end()), traffic.end()) << "a traffic model twice";
    const std::vector<uint8_t>& save = seg.at_summary.event_save;
    const int32_t time = orr_result_word(save, 0, kRrRaceTime), top = orr_result_word(save, 0, kRrDriverValue);
    const int32_t total = orr_result_word(save, 0, kRrEventTotal);
    ASSERT_GT(time, 0);
    ASSERT_GT(top, 0);
    // The event's total is the sum of its segments' times so far.
    int32_t sum = 0;
    for (uint32_t k = 0; k <= i; ++k) sum += orr_result_word(g_orr.segments[k].at_summary.event_save, 0, kRrRaceTime);
    EXPECT_EQ(total, sum);
    // The current segment the summary reads: the segments run, 0 once the event is complete; the
    // records of segment s, the one just raced.
    EXPECT_EQ(seg.at_summary.segment, i + 1 < kOrrSegments ? static_cast<int16_t>(i + 1) : 0);
    const int32_t current = seg.at_summary.segment;
    const uint32_t sgi = current != 0 ? static_cast<uint32_t>(current - 1) : 2;
    EXPECT_EQ(sgi, i);
    // The rules: a strictly faster race time enters the best-time entry, a strictly higher top
    // speed the top-speed entry, both with the race's time and speed.
    uint32_t mask = 0;
    const uint32_t best = kTrEntriesA + kRecordEntryBytes * sgi, fastest = kTrEntriesB + kRecordEntryBytes * sgi;
    if (time < model.word(best + kReTime)) {
      model.write(best, name, car, e.option, kType, time, top);
      mask |= 1;
    }
    if (top > model.word(fastest + kReSecond)) {
      model.write(fastest, name, car, e.option, kType, time, top);
      mask |= 2;
    }
    EXPECT_EQ(seg.mask, mask);
    EXPECT_TRUE(seg.after_summary.records == model.block) << "the records after the summary page";
    // The page: the race's time and total, and the segment's two records, white when entered.
    const size_t visit = i + 1;
    EXPECT_EQ(drawn("race summary", visit, 305, 155), one(orr_time_text(time), 1));
    EXPECT_EQ(drawn("race summary", visit, 305, 173), one(orr_time_text(total), 1));
    EXPECT_EQ(drawn("race summary", visit, 7, 310),
              one((mask & 1) != 0 ? name : "Seg " + std::to_string(sgi), (mask & 1) != 0 ? 3u : 1u));
    EXPECT_EQ(drawn("race summary", visit, 305, 310), one(orr_time_text(model.word(best + kReTime)), (mask & 1) != 0 ? 3u : 1u));
    EXPECT_EQ(drawn("race summary", visit, 7, 380),
              one((mask & 2) != 0 ? name : "Top " + std::to_string(sgi), (mask & 2) != 0 ? 3u : 1u));
    std::printf("segment %u: %u race steps, race time %d, top speed %d, total %d, records entered %u\n", i + 1,
                seg.steps, time, top, total, mask);
  }
  // Each segment is longer than the one before: its race takes longer.
  for (uint32_t i = 1; i < kOrrSegments; ++i)
    EXPECT_GT(orr_result_word(g_orr.segments[i].at_summary.event_save, 0, kRrRaceTime),
              orr_result_word(g_orr.segments[i - 1].at_summary.event_save, 0, kRrRaceTime))
        << "segment " << i + 1;
  // The seeds give both answers of both rules: the first segment enters both, the second neither,
  // the third its best time alone.
  EXPECT_EQ(g_orr.segments[0].mask, 3u);
  EXPECT_EQ(g_orr.segments[1].mask, 0u);
  EXPECT_EQ(g_orr.segments[2].mask, 1u);

  // The segment split table the event driver kept: each segment's top speed and running total.
  const std::vector<uint8_t>& splits = g_orr.at_outcome.splits;
  auto split = [&](uint32_t k) {
    int32_t v = 0;
    std::memcpy(&v, splits.data() + 4 * k, 4);
    return v;
  };
  for (uint32_t i = 0; i < kOrrSegments; ++i) {
    const std::vector<uint8_t>& save = g_orr.segments[i].at_summary.event_save;
    EXPECT_EQ(split(i), orr_result_word(save, 0, kRrDriverValue)) << "top speed of segment " << i + 1;
    EXPECT_EQ(split(3 + i), orr_result_word(save, 0, kRrEventTotal)) << "total after segment " << i + 1;
  }

  // The race outcome page's records: the top ten of table 0 by the event's total (ties below, the
  // rows after moving down, the last dropping out) with the splits, and the track's top speed.
  const std::vector<uint8_t>& final_save = g_orr.at_outcome.event_save;
  const int32_t total = orr_result_word(final_save, 0, kRrEventTotal);
  const int32_t event_top = orr_result_word(final_save, 0, kRrDriverBest);
  uint32_t row = kRecordTopTenNone;
  for (uint32_t k = 0; k < 10 && row == kRecordTopTenNone; ++k)
    if (total > 0 && total < model.word(kTrTopTen + kRecordEntryBytes * k + kReTime)) row = k;
  ASSERT_NE(row, kRecordTopTenNone) << "the seeded rows cover the event's total " << total;
  for (uint32_t k = 9; k > row; --k)
    std::memcpy(model.block.data() + kTrTopTen + kRecordEntryBytes * k,
                e.records_before.data() + kTrTopTen + kRecordEntryBytes * (k - 1), kRecordEntryBytes);
  model.write(kTrTopTen + kRecordEntryBytes * row, name, car, e.option, kType, total, event_top);
  for (uint32_t k = 0; k < 3; ++k) {
    model.put(kTrSegmentB + 4 * k, split(k));
    model.put(kTrSegmentA + 4 * k, split(3 + k));
  }
  uint32_t speed_entered = 0;
  if (event_top > model.word(kTrBest + kReSecond)) {
    model.write(kTrBest, name, car, e.option, kType, total, event_top);
    speed_entered = 1;
  }
  EXPECT_EQ(speed_entered, 1u) << "the seeded top speed is 0";
  EXPECT_TRUE(g_orr.at_outcome.records == g_orr.segments[2].after_summary.records);
  EXPECT_TRUE(g_orr.after_outcome.records == model.block) << "the records after the race outcome page";

  // The pages in their order, with their arguments: each segment's summary entering its records,
  // the checkpoint menu between the segments, the outcome page, the track records page it opens
  // with the row and the top speed entered, the finish menu, the replay's launch, the session
  // options.
  std::vector<std::string> entries;
  for (const OrrVisit& v : g_orr.visits) {
    if (!v.entered) continue;
    if (v.name == "segment bests") {
      entries.push_back(v.name);
      continue;
    }
    const std::string edx = v.name == "track records" ? " " + std::to_string(v.edx) : "";
    entries.push_back(v.name + " " + std::to_string(v.eax & 0xFFFF) + edx);
  }
  const std::vector<std::string> expected = {
      "launcher 2",     "race summary 1", "segment bests", "checkpoint 0",
      "launcher 2",     "race summary 1", "segment bests", "checkpoint 0",
      "launcher 2",     "race summary 1", "segment bests", "race outcome 1",
      "track records " + std::to_string(row) + " " + std::to_string(speed_entered),
      "finish menu 0",  "launcher 2",     "session options 1"};
  EXPECT_EQ(entries, expected);
  for (const char* page : {"race summary", "checkpoint", "race outcome", "track records", "finish menu"})
    EXPECT_GT(g_orr.page_frames[page], 0u) << page;

  // The race outcome page: the player's name and event total, the track's best time (the top
  // ten's first row) white only when the event took it, and the track's top speed, which it took.
  EXPECT_EQ(drawn("race outcome", 1, 305, 90), one(name, 1));
  EXPECT_EQ(drawn("race outcome", 1, 305, 157), one(orr_time_text(total), 1));
  EXPECT_EQ(drawn("race outcome", 1, 7, 285), one(row == 0 ? name : "Rec 0", row == 0 ? 3u : 1u));
  EXPECT_EQ(drawn("race outcome", 1, 7, 375), one(name, 3));

  // The track records page shows table 0 of the open-road track: the new row in white at its
  // place, the rows above as they were, those below moved down by one.
  for (uint32_t k = 0; k < 10; ++k) {
    const int32_t y = 130 + 21 * static_cast<int32_t>(k);
    const std::string want = k < row ? "Rec " + std::to_string(k) : k == row ? name : "Rec " + std::to_string(k - 1);
    EXPECT_EQ(drawn("track records", 1, 7, y), one(want, k == row ? 3u : 1u)) << "row " << k;
  }
  EXPECT_EQ(drawn("track records", 1, 305, 130 + 21 * static_cast<int32_t>(row)), one(orr_time_text(total), 3));

  // The records in the settings file the session options saved, as the next start reads them.
  const uint32_t block = track_record(kOrrTrack) - kTrackRecords;
  EXPECT_TRUE(std::vector<uint8_t>(e.records_after.begin() + block, e.records_after.begin() + block + kTrackRecordsBytes) ==
              model.block);
  EXPECT_EQ(e.load_answer, 0u) << "the settings came from the file";
  EXPECT_TRUE(e.records_read == e.records_after) << "the records read back are the event's";
  EXPECT_EQ(e.config_bytes, kGameConfigBytes);
  ASSERT_EQ(g_orr.config_after_options.size(), kGameConfigBytes);
  EXPECT_EQ(orr_string_of(std::vector<uint8_t>(g_orr.config_after_options.begin(), g_orr.config_after_options.end()),
                          (track_record(kOrrTrack) - kGameConfig) + kTrTopTen + kRecordEntryBytes * row + kReName),
            name);

  // The replay of the last segment's file: played back for its steps, then left; the event's
  // results, the points and the end state as before it.
  EXPECT_EQ(e.replay_bytes, kReplayFileBytes);
  EXPECT_EQ(g_orr.replay_phase, 2u) << "played back";
  EXPECT_GE(g_orr.replay_steps, kOrrReplaySteps);
  EXPECT_TRUE(g_orr.after_finish_menu.event_save == g_orr.at_finish_menu.event_save);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(g_orr.after_finish_menu.points[k], g_orr.at_finish_menu.points[k]) << k;
  EXPECT_EQ(g_orr.after_finish_menu.end_copy, 1u);
  std::printf("event total %d, top speed %d: top-ten row %u; replay steps %u, frames %u\n", total, event_top, row,
              g_orr.replay_steps, g_orr.frames);
}

}  // namespace
