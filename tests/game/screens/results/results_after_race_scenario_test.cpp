// The results after a real race, with no game routine faked: the race kit's program (its routine
// table, start-up wiring, import binding, the generated copy with the kit's circuit and cars) runs
// the game's start-up, then the flow's event driver runs one race on the circuit under the
// autopilot to its end by the race's own rules, opens the results pages, and the finish menu
// plays back the replay the race wrote and is left; and a series of two events of eight cars,
// with its standings, points and end. The pages' files, pictures and texts are the generated
// copy's own. Only devices are scripted: the calendar time, the driven clock with a busy step,
// and the player's keys through the host's key path once a page is open. Watchers in front of
// the pages and the text drawers note what ran and what was drawn, and run the routine they
// stand before unchanged.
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
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_format.h"
#include "game/frontend/fe_loaders.h"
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
#include "game/screens/control/control_words.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/generated_copy_files.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"
#include "tests/kit/race_kit_files.h"

namespace {

namespace fs = std::filesystem;

// The player's thread of keys: the kit's own code address.
constexpr uint32_t kRarWatcher = kKitEntryAddress + 0xC0;
// The generated copy names the kit's circuit "tr3" at this track's entry of the track name table.
constexpr uint32_t kRarTrack = 5;
constexpr uint32_t kRarLaps = 2;
constexpr uint32_t kRarKeyEnter = 0x0D, kRarKeyEsc = 0x1B, kRarKeyLeft = 0x25, kRarKeyUp = 0x26,
                   kRarKeyRight = 0x27, kRarKeyDown = 0x28;
// Race steps of the replay watched before Esc leaves it.
constexpr uint32_t kRarReplaySteps = 300;
// A replay file cut short: its race configuration whole, its buffer not.
constexpr uint32_t kRarReplayCut = 50000;

// A routine the watchers stand before: a page, a menu, the launcher.
struct RarWatched {
  uint32_t address;
  const char* name;
};
const RarWatched kRarWatched[] = {
    {kScrRaceResults, "race results"},   {kScrLapTimes, "lap times"},       {kScrTrackRecords, "track records"},
    {kScrRaceSummary, "race summary"},   {kScrRaceOutcome, "race outcome"}, {kScrSeriesStandings, "standings"},
    {kScrFinishMenu, "finish menu"},     {kScrCheckpointMenu, "checkpoint"}, {kGameRunRace, "launcher"},
    {kScrSessionOptions, "session options"}, {kRaceAwardSeriesPoints, "award"},
};
constexpr size_t kRarWatchedCount = sizeof kRarWatched / sizeof kRarWatched[0];

// A page or menu entered (or left), with its eax and edx on entry.
struct RarVisit {
  std::string name;
  uint32_t eax, edx;
  bool entered;
  std::vector<uint8_t> event_save;  // EventSave as the routine found it (or left it)
  std::vector<uint16_t> race_points;  // each slot's points of the race, as the timing holds them
};

// A text drawn: the page it was drawn on, its string, place and the colour chosen before it
// (1 gold, 2 red, 3 white, other beige).
struct RarText {
  std::string page;
  size_t visit;  // the page's visit it was drawn in (1 the first)
  std::string text;
  int32_t x, y;
  uint32_t colour;
};

// What the event, its results and its replay left, taken at the moments a player sees them.
struct RarSnapshot {
  std::vector<uint8_t> event_save;
  uint16_t points[8]{};
  uint16_t end_copy = 0;
};

struct RarWatch {
  GuestRoutine inner[kRarWatchedCount]{};
  GuestRoutine text_inner[3]{};
  GuestRoutine colour_inner = nullptr;
  GuestRoutine shape_file_inner = nullptr;
  std::vector<std::pair<std::string, std::string>> shape_files;  // page, file name loaded while it was open
  std::vector<RarVisit> visits;
  std::vector<std::string> open;  // pages open, innermost last
  std::vector<RarText> texts;
  uint32_t colour = 0;
  std::string stuck;  // the page the key script waited for in vain
  uint32_t race_steps = 0, race_state = 0;
  uint32_t replay_first_step = 0, replay_steps = 0, replay_phase = 0;
  RarSnapshot at_finish_menu, after_replay, after_finish_menu;
  uint32_t frames = 0;
  std::map<std::string, uint32_t> page_frames;  // frames presented while a page was open
  uint32_t menu_frames_before_replay_left = 0;
  fs::path replay_file;  // the replay the race writes
  fs::path config_file;  // the settings file
  std::string config_after_options;  // the settings file as the session options left it
};
RarWatch g_rar;

RarSnapshot rar_snapshot() {
  RarSnapshot s;
  s.event_save.resize(kEventSaveBytes);
  guest_read(kEventSave, s.event_save.data(), kEventSaveBytes);
  for (uint32_t k = 0; k < 8; ++k) s.points[k] = guest_r16(car_timing(k) + kCtSeriesPoints);
  s.end_copy = guest_r16(kRaceEndCopy);
  return s;
}

std::string rar_string_of(const std::vector<uint8_t>& bytes, uint32_t at) {
  std::string s;
  for (uint32_t i = at; i < bytes.size() && bytes[i] != 0; ++i) s += static_cast<char>(bytes[i]);
  return s;
}

RarVisit rar_visit(const char* name, uint32_t eax, uint32_t edx, bool entered) {
  RarVisit v{name, eax, edx, entered, std::vector<uint8_t>(kEventSaveBytes), std::vector<uint16_t>(8)};
  guest_read(kEventSave, v.event_save.data(), kEventSaveBytes);
  for (uint32_t k = 0; k < 8; ++k) v.race_points[k] = guest_r16(car_timing(k) + kCtSeriesPoints);
  return v;
}

template <size_t I>
void rar_watched(GuestCpuState& c) {
  const RarWatched& w = kRarWatched[I];
  const uint32_t eax = c.eax, edx = c.edx;
  g_rar.visits.push_back(rar_visit(w.name, eax, edx, true));
  g_rar.open.push_back(w.name);
  if (w.address == kScrFinishMenu) g_rar.at_finish_menu = rar_snapshot();
  const bool replay = w.address == kGameRunRace && guest_rs16(rs(kRsReplayMode)) != 0;
  if (replay) g_rar.replay_first_step = race_step_count();
  g_rar.inner[I](c);
  if (replay) {
    g_rar.replay_steps = race_step_count() - g_rar.replay_first_step;
    g_rar.after_replay = rar_snapshot();
    g_rar.menu_frames_before_replay_left = g_rar.page_frames["finish menu"];
  } else if (w.address == kGameRunRace) {
    g_rar.race_steps = race_step_count();
    g_rar.race_state = guest_r32(kRaceStateWord);
  }
  if (w.address == kScrFinishMenu) g_rar.after_finish_menu = rar_snapshot();
  if (w.address == kScrSessionOptions) {
    std::ifstream in(g_rar.config_file, std::ios::binary);
    g_rar.config_after_options.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  g_rar.open.pop_back();
  g_rar.visits.push_back(rar_visit(w.name, eax, edx, false));
}

template <size_t... I>
constexpr std::array<GuestRoutine, sizeof...(I)> rar_watchers(std::index_sequence<I...>) {
  return {rar_watched<I>...};
}

// How often a page was entered, and left.
size_t rar_entries(const std::string& name) {
  size_t n = 0;
  for (const RarVisit& v : g_rar.visits) n += v.entered && v.name == name;
  return n;
}
size_t rar_exits(const std::string& name) {
  size_t n = 0;
  for (const RarVisit& v : g_rar.visits) n += !v.entered && v.name == name;
  return n;
}

// The text drawers: eax the text, edx x, ebx y.
template <size_t I>
void rar_text(GuestCpuState& c) {
  const std::string page = g_rar.open.empty() ? std::string() : g_rar.open.back();
  g_rar.texts.push_back({page, rar_entries(page), rp_string(c.eax),
                         static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), g_rar.colour});
  g_rar.text_inner[I](c);
}
void rar_colour(GuestCpuState& c) {
  g_rar.colour = c.eax;
  g_rar.colour_inner(c);
}
// The shape file loader: eax the file's name.
void rar_shape_file(GuestCpuState& c) {
  g_rar.shape_files.push_back({g_rar.open.empty() ? std::string() : g_rar.open.back(), rp_string(c.eax)});
  g_rar.shape_file_inner(c);
}

// ---- the player's keys ----
bool rar_never(void*) { return false; }
void rar_sleep(double ms) {
  const double until = host_clock_ms() + ms;
  while (host_clock_ms() < until) {
    guest_wait(rar_never, nullptr, std::min(until, host_clock_ms() + 50));
    FrameHandoff f{};
    if (frame_handoff_take(&f) && f.pixels != nullptr) {
      ++g_rar.frames;
      if (!g_rar.open.empty()) ++g_rar.page_frames[g_rar.open.back()];
    }
  }
}
// Waits until `name` was entered (or left) `count` times, then lets the page settle.
bool rar_wait(const std::string& name, size_t count, bool left = false) {
  const double until = host_clock_ms() + 1800000;
  while ((left ? rar_exits(name) : rar_entries(name)) < count) {
    if (host_clock_ms() > until) {
      g_rar.stuck = name;
      return false;
    }
    rar_sleep(50);
  }
  rar_sleep(1500);
  return true;
}
void rar_press(uint32_t key) {
  host_key_event_push(key, kKeySourceKeyboard, true);
  rar_sleep(100);
  host_key_event_push(key, kKeySourceKeyboard, false);
  rar_sleep(900);
}

// Presses the keys one after another, then waits for the page's `count`-th entry (or exit).
bool rar_keys_then(std::initializer_list<uint32_t> keys, const std::string& page, size_t count, bool left = false) {
  for (uint32_t k : keys) rar_press(k);
  return rar_wait(page, count, left);
}

// The results page opens with the pointer on its left button: Right picks the lap times button,
// Enter opens the lap times; Esc comes back; Left and Enter leave for the track records page; Esc
// leaves it. At the finish menu Down and Enter play the first replay, Esc held leaves it once it
// ran a while; twice Down and Enter open the session options, which Esc leaves (saving the
// settings file); Down and Enter show the pages again, whose results page Enter leaves; four
// times Up and Enter leave the menu.
void rar_script(GuestCpuState& c) {
  bool ok = rar_wait("race results", 1) && rar_keys_then({kRarKeyRight, kRarKeyEnter}, "lap times", 1) &&
            rar_keys_then({kRarKeyEsc}, "lap times", 1, true) &&
            rar_keys_then({kRarKeyLeft, kRarKeyEnter}, "track records", 1) &&
            rar_keys_then({kRarKeyEsc}, "finish menu", 1) && rar_keys_then({kRarKeyDown, kRarKeyEnter}, "launcher", 2);
  if (ok) {
    while (race_step_count() < g_rar.replay_first_step + kRarReplaySteps && rar_exits("launcher") < 2) rar_sleep(50);
    g_rar.replay_phase = guest_r32(kRacePhase);
    host_key_event_push(kRarKeyEsc, kKeySourceKeyboard, true);
    ok = rar_wait("launcher", 2, true);
    host_key_event_push(kRarKeyEsc, kKeySourceKeyboard, false);
  }
  ok = ok && rar_keys_then({kRarKeyDown, kRarKeyDown, kRarKeyEnter}, "session options", 1) &&
       rar_keys_then({kRarKeyEsc}, "session options", 1, true) &&
       rar_keys_then({kRarKeyDown, kRarKeyEnter}, "race results", 2) &&
       rar_keys_then({kRarKeyEnter}, "race results", 2, true);
  if (ok)
    for (uint32_t k : {kRarKeyUp, kRarKeyUp, kRarKeyUp, kRarKeyUp, kRarKeyEnter}) rar_press(k);
  c.eax = 0;
  ret(c);
}

// Enter leaves the results page and Esc the track records page; at the finish menu the replay
// file is cut short before Down and Enter ask for it; once the launch is back, Up and Enter leave.
void rar_damaged_replay_script(GuestCpuState& c) {
  bool ok = rar_wait("race results", 1) && rar_keys_then({kRarKeyEnter}, "track records", 1) &&
            rar_keys_then({kRarKeyEsc}, "finish menu", 1);
  if (ok) {
    fs::resize_file(g_rar.replay_file, kRarReplayCut);
    ok = rar_keys_then({kRarKeyDown, kRarKeyEnter}, "launcher", 2, true);
  }
  if (ok)
    for (uint32_t k : {kRarKeyUp, kRarKeyEnter}) rar_press(k);
  c.eax = 0;
  ret(c);
}

// A series event: for each event, Enter leaves the results page, Esc the track records page it
// opens, Enter each standings page (times, then in race type 3 points after the award), and Enter
// leaves the finish menu at its first item.
size_t g_rar_series_events = 2, g_rar_series_standings = 2;  // events, standings pages an event
void rar_series_script(GuestCpuState& c) {
  bool ok = true;
  const size_t s = g_rar_series_standings;
  for (size_t n = 1; ok && n <= g_rar_series_events; ++n) {
    ok = rar_wait("race results", n) && rar_keys_then({kRarKeyEnter}, "track records", n) &&
         rar_keys_then({kRarKeyEsc}, "standings", s * (n - 1) + 1);
    for (size_t k = 2; ok && k <= s; ++k) ok = rar_keys_then({kRarKeyEnter}, "standings", s * (n - 1) + k);
    ok = ok && rar_keys_then({kRarKeyEnter}, "finish menu", n) && rar_keys_then({kRarKeyEnter}, "finish menu", n, true);
  }
  c.eax = 0;
  ret(c);
}

// The text fe_format_time shows for a time in 1/60 s, by its rules, with the program's formats.
std::string rar_time_text(int32_t t) {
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

// The car names the pages draw, as the generated copy's table names them by car choice.
std::string rar_car_name(uint32_t car) { return rp_string(guest_r32(kCarNameTable + 4 * car)); }
// The player's name, as the generated copy's settings file gives it at the start.
std::string rar_player_name() { return rp_string(kPlayerName); }
// The laps line of the race results page, by the copy's format for the language flag.
std::string rar_laps_text(uint32_t laps) {
  char b[64];
  std::snprintf(b, sizeof b, rp_string(guest_r16(kLanguageFlag) == 0 ? kRacePageLapsSecond : kRacePageLapsFirst).c_str(),
                laps);
  return b;
}
// The replay file every race writes, by the copy's name.
std::string rar_replay_name() { return rp_string(kReplayFileName); }

// The records of the session before: ten rows of the circuit's top ten from 1:00.0 to 2:30.0, so
// that the race's total finds its row among them by the times alone.
void rar_seed_top_ten(uint32_t table) {
  for (uint32_t k = 0; k < 10; ++k) {
    const uint32_t e = table + kRecordEntryBytes * k;
    for (uint32_t i = 0; i < kRecordEntryBytes; ++i) guest_w8(e + i, 0);
    rp_put(e + kReName, "Rec " + std::to_string(k));
    guest_w32(e + kReCar, k % 10);
    guest_w32(e + kReTime, 3600 + 600 * k);
    guest_w32(e + kReRaceType, 1);
  }
}

// The track's best lap before: 1:10.0.
constexpr int32_t kRarBestLapBefore = 4200;
void rar_seed_best_lap(uint32_t entry) {
  for (uint32_t i = 0; i < kRecordEntryBytes; ++i) guest_w8(entry + i, 0);
  rp_put(entry + kReName, "Lap");
  guest_w32(entry + kReCar, 1);
  guest_w32(entry + kReTime, static_cast<uint32_t>(kRarBestLapBefore));
  guest_w32(entry + kReRaceType, 1);
}

// ---- the series rules, as an independent model ----

// The eight racers of a snapshot of the event.
struct RarRacers {
  int32_t total[8]{}, race_time[8]{};
  int16_t points[8]{};
  bool excluded[8]{};
  std::string name[8];
};
int32_t rar_word(const std::vector<uint8_t>& es, uint32_t at) {
  int32_t v = 0;
  std::memcpy(&v, es.data() + at, 4);
  return v;
}
RarRacers rar_racers(const std::vector<uint8_t>& es) {
  RarRacers r;
  for (uint32_t k = 0; k < 8; ++k) {
    r.total[k] = rar_word(es, kRaceResultBytes * k + kRrEventTotal);
    r.race_time[k] = rar_word(es, kRaceResultBytes * k + kRrRaceTime);
    int16_t v = 0;
    std::memcpy(&v, es.data() + kEsSeriesPoints + 2 * k, 2);
    r.points[k] = v;
    std::memcpy(&v, es.data() + kEsExclusions + 2 * k, 2);
    r.excluded[k] = v != 0;
    r.name[k] = rar_string_of(es, kRaceResultBytes * k + kRrName);
  }
  return r;
}
// The slots by total time, fastest first; equal totals keep the lower slot first.
std::vector<uint32_t> rar_by_total(const RarRacers& r) {
  std::vector<uint32_t> order = {0, 1, 2, 3, 4, 5, 6, 7};
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return r.total[a] < r.total[b]; });
  return order;
}
// The slots by series points, most first; equal points keep the lower slot first.
std::vector<uint32_t> rar_by_points(const int16_t (&points)[8]) {
  std::vector<uint32_t> order = {0, 1, 2, 3, 4, 5, 6, 7};
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return points[a] > points[b]; });
  return order;
}
// The points each slot wins by its place by total, none for an excluded racer.
std::array<int16_t, 8> rar_award(const RarRacers& r) {
  std::array<int16_t, 8> won{};
  const std::vector<uint32_t> order = rar_by_total(r);
  for (uint32_t p = 0; p < 8; ++p)
    won[order[p]] = r.excluded[order[p]] ? 0 : static_cast<int16_t>(kGeneratedPlacePoints[p]);
  return won;
}
// A slot leads the series when no slot has more points (ties lead together; all 0 leads too).
bool rar_leads(const int16_t (&points)[8], uint32_t slot) {
  for (uint32_t k = 0; k < 8; ++k)
    if (points[k] > points[slot]) return false;
  return points[slot] >= 0;
}
// A slot's place in the race's finishing order (0 first): the racers with a smaller race time.
int32_t rar_race_place(const RarRacers& r, uint32_t slot) {
  int32_t place = 0;
  for (uint32_t k = 0; k < 8; ++k) place += r.race_time[k] > 0 && r.race_time[k] < r.race_time[slot];
  return place;
}
// The player's rival: the other slot with the strictly smallest total, the earlier one on a tie.
uint32_t rar_rival(const RarRacers& r) {
  uint32_t rival = 1;
  for (uint32_t k = 1; k < 8; ++k)
    if (r.total[k] < r.total[rival]) rival = k;
  return rival;
}
std::string rar_format(uint32_t format, int32_t v) {
  char b[64];
  std::snprintf(b, sizeof b, rp_string(format).c_str(), v);
  return b;
}

// The series before the two events: six tracks of it raced, so that the circuits of tracks 5 and 4
// complete it (eight tracks while no series has been won), and the points of those races.
constexpr uint32_t kRarSeriesTracks[2] = {5, 4};
constexpr uint32_t kRarEarlierTracks[6] = {0, 1, 2, 3, 6, 7};
constexpr int16_t kRarEarlierPoints[8] = {49, 45, 35, 30, 25, 20, 15, 10};

// What each event of the series left.
struct RarSeriesEnd {
  int16_t points[8]{};
  int16_t completed[9]{};
  int16_t unlock = 0;
  uint32_t bonus = 0;
  int32_t totals_left = 0;  // the sum of the results' totals
};
RarSeriesEnd rar_series_end() {
  RarSeriesEnd e;
  for (uint32_t k = 0; k < 8; ++k) e.points[k] = guest_rs16(kSeriesPoints + 2 * k);
  for (uint32_t t = 0; t < 9; ++t) e.completed[t] = guest_rs16(kTracksCompleted + 2 * t);
  e.unlock = guest_rs16(kUnlockLevel);
  e.bonus = guest_r32(kBonusTrackWord);
  for (uint32_t k = 0; k < 8; ++k) e.totals_left += guest_rs32(race_result(k) + kRrEventTotal);
  return e;
}

// What the event left and what the test saw before it.
struct RarEvent {
  fs::path user;
  uint32_t car_choice = 0, table = 0;
  std::vector<uint8_t> top_ten_before, best_before, best_lap_before, records_after, records_read;
  uint32_t load_answer = 99;
  uintmax_t config_bytes = 0, replay_bytes = 0;
};

class ResultsAfterRaceScenario : public GuestTest {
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
    g_rar = RarWatch{};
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

  // The watchers in front of the pages, menus, launcher and text drawers.
  static void watch() {
    static constexpr auto watchers = rar_watchers(std::make_index_sequence<kRarWatchedCount>());
    for (size_t i = 0; i < kRarWatchedCount; ++i) {
      g_rar.inner[i] = dispatch_table_get(kRarWatched[i].address);
      ASSERT_NE(g_rar.inner[i], nullptr) << kRarWatched[i].name;
      dispatch_table_set(kRarWatched[i].address, watchers[i]);
    }
    const uint32_t drawers[3] = {kTextDrawShadowed, kTextDrawFitted, kTextDrawDirect};
    const GuestRoutine text_watchers[3] = {rar_text<0>, rar_text<1>, rar_text<2>};
    for (size_t i = 0; i < 3; ++i) {
      g_rar.text_inner[i] = dispatch_table_get(drawers[i]);
      dispatch_table_set(drawers[i], text_watchers[i]);
    }
    g_rar.colour_inner = dispatch_table_get(kTextSelectColour);
    dispatch_table_set(kTextSelectColour, rar_colour);
    g_rar.shape_file_inner = dispatch_table_get(kFeLoadShapeFile);
    dispatch_table_set(kFeLoadShapeFile, rar_shape_file);
  }

  // The event on the kit's circuit from the game's start-up, the key script on its own thread;
  // then the settings file read back as the next start reads it.
  RarEvent run_event(GuestRoutine script) {
    RaceKitOptions options;
    options.laps = kRarLaps;
    options.track = kRarTrack;
    options.automatic = true;  // the car shifts up, so that its laps fall among the seeded rows
    RaceKit kit(options);
    kit.install();
    watch();
    fake_routine(kRarWatcher).body = script;
    RarEvent e;
    e.user = kit.user_folder();
    g_rar.replay_file = e.user / "gamedata" / "replay" / rp_string(kReplayFileName);
    g_rar.config_file = e.user / "gamedata" / "config" / "config.dat";
    e.top_ten_before.resize(kTrTopTenBytes);
    e.best_before.resize(kRecordEntryBytes);
    e.best_lap_before.resize(kRecordEntryBytes);
    e.records_after.resize(kTrackRecordsBytes * kTrackCount);
    e.records_read.resize(e.records_after.size());
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      race_kit_configure(options);
      // The outer loop's series reset before Control Central: the player's name into the results.
      call_regs(c, kRaceResetSeries, kKitEntryAddress, 0, 0);
      e.car_choice = guest_r16(rs(kRsCarChoice));
      e.table = track_record(kRarTrack) + kTrTopTen + kTrTopTenBytes * guest_r16(rs(kRsSegmentChoice));
      rar_seed_top_ten(e.table);
      rar_seed_best_lap(track_record(kRarTrack) + kTrEntriesA);
      guest_read(e.table, e.top_ten_before.data(), kTrTopTenBytes);
      guest_read(track_record(kRarTrack) + kTrBest, e.best_before.data(), kRecordEntryBytes);
      guest_thread_create(kRarWatcher, 0, nullptr, false, false);
      call(c, kGameRunRaceEvent, kKitEntryAddress);
      guest_read(kTrackRecords, e.records_after.data(), static_cast<uint32_t>(e.records_after.size()));
      for (uint32_t i = 0; i < kGameConfigBytes; ++i) guest_w8(kGameConfig + i, 0);
      call(c, kCfgLoadConfig, kKitEntryAddress);
      e.load_answer = c.eax;
      guest_read(kTrackRecords, e.records_read.data(), static_cast<uint32_t>(e.records_read.size()));
    });
    e.config_bytes = fs::exists(e.user / "gamedata" / "config" / "config.dat")
                         ? fs::file_size(e.user / "gamedata" / "config" / "config.dat")
                         : 0;
    e.replay_bytes = fs::exists(g_rar.replay_file) ? fs::file_size(g_rar.replay_file) : 0;
    return e;
  }

  // A series (race type 3) of two events on the kit's circuit, laid for the second as track 4's
  // circuit too, from the game's start-up with the series six tracks in; the key script on its own
  // thread. What each event left is taken after it.
  std::array<RarSeriesEnd, 2> run_series(int16_t type = 3, uint32_t events = 2) {
    g_rar_series_events = events;
    g_rar_series_standings = type == 3 ? 2 : 1;
    RaceKitOptions options;
    options.laps = kRarLaps;
    options.track = kRarSeriesTracks[0];
    options.automatic = true;
    RaceKit kit(options);
    kit.install();
    // The second event's circuit: the kit's track and its art under the second track's name.
    const std::string second = rp_string(guest_r32(kTrackNameTable + 4 * kRarSeriesTracks[1]));
    for (const auto& f : fs::recursive_directory_iterator(kit.game_folder())) {
      const std::string n = f.path().filename().string();
      const size_t at = n.find(kRaceKitTrackName);
      if (f.is_regular_file() && at != std::string::npos)
        fs::copy_file(f.path(), f.path().parent_path() / (n.substr(0, at) + second + n.substr(at + 3)),
                      fs::copy_options::overwrite_existing);
    }
    watch();
    fake_routine(kRarWatcher).body = rar_series_script;
    std::array<RarSeriesEnd, 2> ends{};
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      race_kit_configure(options);
      guest_w16(rs(kRsRaceType), static_cast<uint16_t>(type));
      call_regs(c, kRaceResetSeries, kKitEntryAddress, 0, 0);
      guest_w16(kUnlockLevel, 0);
      guest_w32(kBonusTrackWord, 0);
      for (uint32_t t : kRarEarlierTracks) guest_w16(kTracksCompleted + 2 * t, 1);
      for (uint32_t k = 0; k < 8; ++k) guest_w16(kSeriesPoints + 2 * k, static_cast<uint16_t>(kRarEarlierPoints[k]));
      guest_thread_create(kRarWatcher, 0, nullptr, false, false);
      for (uint32_t n = 0; n < events; ++n) {
        guest_w16(rs(kRsTrack), static_cast<uint16_t>(kRarSeriesTracks[n]));
        call(c, kGameRunRaceEvent, kKitEntryAddress);
        ends[n] = rar_series_end();
      }
    });
    return ends;
  }

  // The standings by times on the kit's circuit, its `visit`-th visit: the laps caption in red,
  // then each place's total in gold and name in white, fastest first.
  static void expect_standings_by_times(size_t visit, const RarVisit& entered) {
    SCOPED_TRACE("standings visit " + std::to_string(visit));
    EXPECT_EQ(drawn("standings", visit, 8, 90),
              one(rar_format(guest_r16(kLanguageFlag) != 0 ? kStandingsLapsFormatSet : kStandingsLapsFormatClear,
                             kRarLaps),
                  2));
    const RarRacers shown = rar_racers(entered.event_save);
    const std::vector<uint32_t> by_total = rar_by_total(shown);
    for (uint32_t p = 0; p < 8; ++p) {
      const int32_t y = 166 + 29 * static_cast<int32_t>(p);
      const uint32_t k = by_total[p];
      EXPECT_EQ(drawn("standings", visit, 309, y), one(rar_time_text(shown.total[k]), 1)) << "place " << p;
      EXPECT_EQ(drawn("standings", visit, 123, y), one(shown.name[k], 3)) << "place " << p;
      EXPECT_TRUE(drawn("standings", visit, 495, y).empty()) << "no segment column on a circuit";
    }
  }

  // The texts drawn at (x, y) during the `visit`-th visit of a page (1 the first), each once: a
  // page draws its texts again whenever a button changes.
  static std::vector<std::pair<std::string, uint32_t>> drawn(const std::string& page, size_t visit, int32_t x,
                                                             int32_t y) {
    std::vector<std::pair<std::string, uint32_t>> v;
    for (const RarText& t : g_rar.texts) {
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

// A two-lap race on the circuit from the event driver to its end under the autopilot, then what a
// player sees after it: the race results page entering the records from the race's own times and
// naming both cars' totals, the lap times page with each lap, the track records page with the
// new row, the finish menu's replay of the file the race wrote (the event's results, the points
// and the end state as before it), the pages again in review, and the leave. The settings file
// the next start reads holds the new records.
TEST_F(ResultsAfterRaceScenario, AfterARealRaceThePagesRecordsAndReplayFollowTheRace) {
  const RarEvent e = run_event(rar_script);
  ASSERT_EQ(g_rar.stuck, "") << "the key script waited in vain for this page\n" << log_.text();
  EXPECT_EQ(log_.text().find("FATAL"), std::string::npos) << log_.text();
  EXPECT_EQ(log_.text().find("dialog ("), std::string::npos) << log_.text();
  EXPECT_EQ(log_.text().find("replay: "), std::string::npos) << log_.text();
  const uint32_t car_choice = e.car_choice, table = e.table;
  const std::vector<uint8_t>& top_ten_before = e.top_ten_before;
  const std::vector<uint8_t>& best_before = e.best_before;
  const std::vector<uint8_t>& records_after = e.records_after;
  const std::vector<uint8_t>& records_read = e.records_read;
  const uint32_t load_answer = e.load_answer;

  // The race ended by its own rules, with the player's car past the line.
  EXPECT_EQ(g_rar.race_state, kRaceOverTimed);
  EXPECT_EQ(g_rar.at_finish_menu.end_copy, 1u);
  const RarSnapshot& after_race = g_rar.at_finish_menu;
  auto result_word = [&](uint32_t slot, uint32_t field) {
    int32_t v = 0;
    std::memcpy(&v, after_race.event_save.data() + kRaceResultBytes * slot + field, 4);
    return v;
  };
  const int32_t total = result_word(0, kRrEventTotal), rival_total = result_word(1, kRrEventTotal);
  ASSERT_GT(total, 0);
  ASSERT_GT(rival_total, 0);
  int32_t lap_sum = 0;
  for (uint32_t i = 0; i < kRarLaps; ++i) {
    EXPECT_GT(result_word(0, kRrLapTimes + 4 * i), 0) << "lap " << i + 1;
    lap_sum += result_word(0, kRrLapTimes + 4 * i);
  }
  EXPECT_EQ(lap_sum, total) << "the total is the sum of the laps";
  int32_t best_lap_time = 0;
  for (uint32_t i = 0; i < kRarLaps; ++i) {
    const int32_t t = result_word(0, kRrLapTimes + 4 * i);
    if (t > 0 && (best_lap_time == 0 || t < best_lap_time)) best_lap_time = t;
  }
  const uint32_t best_lap_entered = best_lap_time < kRarBestLapBefore ? 1 : 0;

  // The row the total belongs in: the first whose time is above it (ties go below).
  uint32_t row = kRecordTopTenNone;
  for (uint32_t k = 0; k < 10 && row == kRecordTopTenNone; ++k) {
    int32_t t = 0;
    std::memcpy(&t, top_ten_before.data() + kRecordEntryBytes * k + kReTime, 4);
    if (total < t) row = k;
  }
  ASSERT_NE(row, kRecordTopTenNone) << "the seeded rows cover the race's total " << total;
  int32_t best_speed_before = 0;
  std::memcpy(&best_speed_before, best_before.data() + kReSecond, 4);
  const int32_t top = result_word(0, kRrDriverBest);
  const uint32_t speed_entered = top > best_speed_before ? 1 : 0;

  // The pages in their order: the race results page with fresh results, the lap times visit from
  // it, the track records page it opens at its end with the new row and speed, the finish menu,
  // the replay's launch, and the pages again in review.
  std::vector<std::string> entries;
  for (const RarVisit& v : g_rar.visits) {
    if (!v.entered) continue;
    const std::string edx = v.name == "track records" ? " " + std::to_string(v.edx) : "";
    entries.push_back(v.name + " " + std::to_string(v.eax) + edx);
  }
  const std::vector<std::string> expected = {
      "launcher 2",
      "race results 1",
      "lap times " + std::to_string(best_lap_entered),
      "track records " + std::to_string(row) + " " + std::to_string(speed_entered),
      "finish menu 0",
      "launcher 2",
      "session options 1",
      "race results 0"};
  EXPECT_EQ(entries, expected);

  // Every page and the menu presented its pictures.
  for (const char* page : {"race results", "lap times", "track records", "finish menu"})
    EXPECT_GT(g_rar.page_frames[page], 0u) << page;

  // The race results page: both racers' names, cars and totals, who was faster, the laps.
  const std::string name = rar_player_name();
  const bool ahead = total < rival_total;
  EXPECT_EQ(drawn("race results", 1, 305, 90), one(name, 1));
  EXPECT_EQ(drawn("race results", 1, 305, 110), one(rar_car_name(car_choice), 1));
  EXPECT_EQ(drawn("race results", 1, 305, 157), one(rar_time_text(total), 1));
  EXPECT_EQ(drawn("race results", 1, 470, 157), one(rar_time_text(rival_total), 1));
  EXPECT_EQ(drawn("race results", 1, 305, 137), one(rp_string(ahead ? kRacePageFaster : kRacePageSlower), 1));
  EXPECT_EQ(drawn("race results", 1, 470, 137), one(rp_string(ahead ? kRacePageSlower : kRacePageFaster), 1));
  EXPECT_EQ(drawn("race results", 1, 8, 95), one(rar_laps_text(kRarLaps), 1));
  // Its record rows: the top ten's first row, white when the race took it.
  EXPECT_EQ(drawn("race results", 1, 7, 285),
            one(row == 0 ? name : "Rec 0", row == 0 ? 3u : 1u));
  // In review the same race, nothing new: every record row in gold.
  EXPECT_EQ(drawn("race results", 2, 305, 157), one(rar_time_text(total), 1));
  EXPECT_EQ(drawn("race results", 2, 7, 375).size(), 1u);
  EXPECT_EQ(drawn("race results", 2, 7, 375)[0].second, 1u);

  // The lap times page: every lap of the race, its number and time in its row.
  for (uint32_t i = 0; i < kRarLaps; ++i) {
    const int32_t y = 125 + 20 * static_cast<int32_t>(i);
    const std::vector<std::pair<std::string, uint32_t>> number = drawn("lap times", 1, 7, y);
    ASSERT_EQ(number.size(), 1u) << "lap " << i + 1;
    EXPECT_EQ(number[0].first, std::to_string(i + 1));
    const std::vector<std::pair<std::string, uint32_t>> time = drawn("lap times", 1, 104, y);
    ASSERT_EQ(time.size(), 1u) << "lap " << i + 1;
    EXPECT_EQ(time[0].first, rar_time_text(result_word(0, kRrLapTimes + 4 * i))) << "lap " << i + 1;
  }

  // Its best-lap row: the race's fastest lap, white when it beat the track's.
  const uint32_t best_colour = best_lap_entered == 1 ? 3u : 1u;
  EXPECT_EQ(drawn("lap times", 1, 7, 324), one(best_lap_entered == 1 ? name : "Lap", best_colour));
  EXPECT_EQ(drawn("lap times", 1, 305, 324),
            one(rar_time_text(best_lap_entered == 1 ? best_lap_time : kRarBestLapBefore), best_colour));

  // The track records page: the new row in white at its place, the rows above as they were, the
  // ones below moved down by one.
  for (uint32_t k = 0; k < 10; ++k) {
    const int32_t y = 130 + 21 * static_cast<int32_t>(k);
    const std::string want = k < row ? "Rec " + std::to_string(k) : k == row ? name : "Rec " + std::to_string(k - 1);
    EXPECT_EQ(drawn("track records", 1, 7, y), one(want, k == row ? 3u : 1u)) << "row " << k;
  }
  EXPECT_EQ(drawn("track records", 1, 305, 130 + 21 * static_cast<int32_t>(row)), one(rar_time_text(total), 3));
  if (speed_entered == 1) {
    EXPECT_EQ(drawn("track records", 1, 7, 375), one(name, 3));
  }

  // The records the event entered, in the settings file the session options saved and the next
  // start read back.
  const uint32_t entry = (table - kTrackRecords) + kRecordEntryBytes * row;
  EXPECT_EQ(rar_string_of(records_after, entry + kReName), name);
  int32_t word = 0;
  std::memcpy(&word, records_after.data() + entry + kReTime, 4);
  EXPECT_EQ(word, total);
  std::memcpy(&word, records_after.data() + entry + kReCar, 4);
  EXPECT_EQ(word, static_cast<int32_t>(car_choice));
  const uint32_t best_entry = track_record(kRarTrack) - kTrackRecords + kTrEntriesA;
  std::memcpy(&word, records_after.data() + best_entry + kReTime, 4);
  EXPECT_EQ(word, best_lap_entered == 1 ? best_lap_time : kRarBestLapBefore);
  EXPECT_EQ(load_answer, 0u) << "the settings came from the file";
  EXPECT_TRUE(records_read == records_after) << "the records read back are the event's";
  // The session options saved them on their way out.
  ASSERT_EQ(g_rar.config_after_options.size(), kGameConfigBytes);
  EXPECT_EQ(std::vector<uint8_t>(g_rar.config_after_options.begin() + (kTrackRecords - kGameConfig),
                                 g_rar.config_after_options.begin() + (kTrackRecords - kGameConfig) +
                                     static_cast<std::ptrdiff_t>(records_after.size())),
            records_after);
  EXPECT_EQ(e.config_bytes, kGameConfigBytes);

  // The replay of the file the race wrote: played back for its steps, then left; the event's
  // results, the race's points and its end state are as before it.
  EXPECT_EQ(e.replay_bytes, kReplayFileBytes);
  EXPECT_EQ(g_rar.replay_phase, 2u) << "played back";
  EXPECT_GE(g_rar.replay_steps, kRarReplaySteps);
  EXPECT_TRUE(g_rar.after_finish_menu.event_save == g_rar.at_finish_menu.event_save);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(g_rar.after_finish_menu.points[k], g_rar.at_finish_menu.points[k]) << k;
  // The viewing ends the launch with an end state of its own: the menu puts the race's back.
  EXPECT_NE(g_rar.after_replay.end_copy, 1u);
  EXPECT_EQ(g_rar.after_finish_menu.end_copy, 1u);
  std::printf("race steps %u, replay steps %u, frames %u; the replay's launch left the event's results %s\n",
              g_rar.race_steps, g_rar.replay_steps, g_rar.frames,
              g_rar.after_replay.event_save == g_rar.at_finish_menu.event_save ? "as they were" : "changed");
}

// A replay file cut short after the race wrote it: the finish menu's replay is refused with one
// log line naming the file, the menu comes back and draws again, and the event's results, the
// points and the end state are as before; leaving works as ever.
TEST_F(ResultsAfterRaceScenario, ADamagedReplayIsRefusedAndTheFinishMenuComesBack) {
  const RarEvent e = run_event(rar_damaged_replay_script);
  ASSERT_EQ(g_rar.stuck, "") << "the key script waited in vain for this page\n" << log_.text();
  EXPECT_EQ(log_.text().find("FATAL"), std::string::npos) << log_.text();
  EXPECT_EQ(g_rar.race_state, kRaceOverTimed);
  std::vector<std::string> entries;
  for (const RarVisit& v : g_rar.visits)
    if (v.entered) entries.push_back(v.name);
  const std::vector<std::string> expected = {"launcher", "race results", "track records", "finish menu", "launcher"};
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(rar_exits("finish menu"), 1u);
  EXPECT_EQ(log_.count_containing(rar_replay_name() + "\" is not played"), 1u) << log_.text();
  EXPECT_LT(g_rar.replay_steps, 10u) << "nothing was played";
  EXPECT_GT(g_rar.page_frames["finish menu"], g_rar.menu_frames_before_replay_left) << "the menu drew again";
  EXPECT_EQ(g_rar.at_finish_menu.end_copy, 1u);
  EXPECT_TRUE(g_rar.after_finish_menu.event_save == g_rar.at_finish_menu.event_save);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(g_rar.after_finish_menu.points[k], g_rar.at_finish_menu.points[k]) << k;
  EXPECT_EQ(g_rar.after_finish_menu.end_copy, 1u);
  EXPECT_EQ(e.replay_bytes, kRarReplayCut) << "the damaged file is left as it was";
}


// A series of two events over real races on the circuit, the last two tracks of a series: after
// each race the results page with the places, the standings by times, the award of the points and
// the standings by points, checked against a model of the series rules from the race's own
// totals; the first event leaves the points standing, the second completes the series, which
// grants the unlock to a leading player and starts a new series.
TEST_F(ResultsAfterRaceScenario, ASeriesOverTwoRealRacesAwardsPointsAndEndsByItsRules) {
  const std::array<RarSeriesEnd, 2> ends = run_series();
  ASSERT_EQ(g_rar.stuck, "") << "the key script waited in vain for this page\n" << log_.text();
  EXPECT_EQ(log_.text().find("FATAL"), std::string::npos) << log_.text();
  EXPECT_EQ(log_.text().find("dialog ("), std::string::npos) << log_.text();

  // The visits of each event, in order.
  std::vector<std::vector<const RarVisit*>> events(1);
  for (const RarVisit& v : g_rar.visits) {
    if (!v.entered) continue;
    if (v.name == "launcher" && !events.back().empty()) events.emplace_back();
    events.back().push_back(&v);
  }
  ASSERT_EQ(events.size(), 2u);
  auto left_of = [](const RarVisit* entry) -> const RarVisit* {
    for (auto it = g_rar.visits.begin(); it != g_rar.visits.end(); ++it)
      if (&*it == entry)
        for (auto out = it + 1; out != g_rar.visits.end(); ++out)
          if (!out->entered && out->name == entry->name) return &*out;
    return nullptr;
  };

  int16_t points[8];
  std::copy(std::begin(kRarEarlierPoints), std::end(kRarEarlierPoints), points);
  int16_t final_points[8]{};
  for (size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE("event " + std::to_string(n + 1));
    std::vector<std::string> names;
    for (const RarVisit* v : events[n]) names.push_back(v->name + (v->name == "track records" ? "" : " " + std::to_string(v->eax)));
    ASSERT_EQ(names, (std::vector<std::string>{"launcher 2", "race results 1", "track records", "standings 1", "award 0",
                                               "standings 0", "finish menu 0"}));
    const RarVisit& results = *events[n][1];
    const RarVisit& times = *events[n][3];
    const RarVisit& award = *events[n][4];
    const RarVisit& by_points = *events[n][5];
    const RarVisit* award_left = left_of(&award);
    ASSERT_NE(award_left, nullptr);

    // The race ran to its end; every racer has a time and the points stand as the series left them.
    const RarRacers race = rar_racers(results.event_save);
    for (uint32_t k = 0; k < 8; ++k) {
      EXPECT_GT(race.total[k], 0) << "slot " << k;
      EXPECT_EQ(race.total[k], race.race_time[k]) << "one race an event: slot " << k;
      EXPECT_EQ(race.points[k], points[k]) << "slot " << k;
      EXPECT_FALSE(race.excluded[k]) << "slot " << k;
    }
    EXPECT_EQ(race.name[0], rar_player_name());
    for (uint32_t k = 1; k < 8; ++k) EXPECT_EQ(race.name[k], kGeneratedDriverNames[k - 1]) << "slot " << k;

    // The results page: both racers' names and their places in the race.
    const uint32_t rival = rar_rival(race);
    EXPECT_EQ(drawn("race results", n + 1, 305, 90), one(race.name[0], 1));
    EXPECT_EQ(drawn("race results", n + 1, 470, 90), one(race.name[rival], 1));
    EXPECT_EQ(drawn("race results", n + 1, 305, 137), one(rar_format(kRacePagePlaceFormat, rar_race_place(race, 0) + 1), 1));
    EXPECT_EQ(drawn("race results", n + 1, 470, 137),
              one(rar_format(kRacePagePlaceFormat, rar_race_place(race, rival) + 1), 1));
    // Beside the player's total the winner's, or the second's when the player won.
    const uint32_t reference = rar_by_total(race)[rar_race_place(race, 0) == 0 ? 1 : 0];
    EXPECT_EQ(drawn("race results", n + 1, 305, 157), one(rar_time_text(race.total[0]), 1));
    EXPECT_EQ(drawn("race results", n + 1, 470, 157), one(rar_time_text(race.total[reference]), 1));

    const size_t times_visit = 2 * n + 1, points_visit = 2 * n + 2;
    expect_standings_by_times(times_visit, times);

    // The award: each place's points added to the series, the race's points kept by the timing.
    const RarRacers before = rar_racers(award.event_save);
    const RarRacers after = rar_racers(award_left->event_save);
    const std::array<int16_t, 8> won = rar_award(before);
    for (uint32_t k = 0; k < 8; ++k) {
      EXPECT_EQ(before.points[k], points[k]) << "slot " << k;
      points[k] = static_cast<int16_t>(points[k] + won[k]);
      EXPECT_EQ(after.points[k], points[k]) << "slot " << k;
      EXPECT_EQ(static_cast<int16_t>(award_left->race_points[k]), won[k]) << "slot " << k;
    }

    // The standings by points: most points first, each row's series points and race points in
    // gold, the name in white.
    const RarRacers standing = rar_racers(by_points.event_save);
    const std::vector<uint32_t> order = rar_by_points(points);
    for (uint32_t p = 0; p < 8; ++p) {
      const int32_t y = 166 + 29 * static_cast<int32_t>(p);
      const uint32_t k = order[p];
      EXPECT_EQ(drawn("standings", points_visit, 495, y), one(rar_format(kStandingsPointsFormat, points[k]), 1))
          << "place " << p;
      EXPECT_EQ(drawn("standings", points_visit, 318, y), one(rar_format(kStandingsPointsFormat, won[k]), 1))
          << "place " << p;
      EXPECT_EQ(drawn("standings", points_visit, 123, y), one(standing.name[k], 3)) << "place " << p;
    }
    std::printf("event %zu: places by total", n + 1);
    for (uint32_t k : rar_by_total(before)) std::printf(" %u", k);
    std::printf("; points");
    for (int16_t v : points) std::printf(" %d", v);
    std::printf("\n");
    if (n == 1) std::copy(std::begin(points), std::end(points), final_points);
  }

  // The pages' art: the standings by times, then by points with the series open after the first
  // event and complete after the second.
  std::vector<std::string> standings_files;
  for (const auto& [page, file] : g_rar.shape_files)
    if (page == "standings") standings_files.push_back(file);
  EXPECT_EQ(standings_files, (std::vector<std::string>{rp_string(kStandingsShapeTimes), rp_string(kStandingsShapeOpen),
                                                       rp_string(kStandingsShapeTimes),
                                                       rp_string(kStandingsShapeComplete)}));

  // After the first event the series goes on: its points stand, its track is in, the results are
  // cleared for the next event, nothing is granted.
  for (uint32_t k = 0; k < 8; ++k) {
    const RarRacers first_award = rar_racers(left_of(events[0][4])->event_save);
    EXPECT_EQ(ends[0].points[k], first_award.points[k]) << "slot " << k;
  }
  int32_t in = 0;
  for (int16_t t : ends[0].completed) in += t;
  EXPECT_EQ(in, 7);
  EXPECT_EQ(ends[0].completed[kRarSeriesTracks[0]], 1);
  EXPECT_EQ(ends[0].totals_left, 0);
  EXPECT_EQ(ends[0].unlock, 0);

  // The second completes it: a leading player (ties included) earns the first unlock level, which
  // opens the bonus track; either way a new series starts with no points and no track in.
  const bool leads = rar_leads(final_points, 0);
  uint32_t leaders = 0;
  for (uint32_t k = 0; k < 8; ++k) leaders += final_points[k] == *std::max_element(std::begin(final_points), std::end(final_points));
  std::printf("the player %s the completed series (%u leaders)\n", leads ? "leads" : "does not lead", leaders);
  EXPECT_EQ(leaders, 2u) << "the earlier points were chosen so that the player ties another racer for the lead";
  EXPECT_EQ(ends[1].unlock, leads ? 1 : 0);
  EXPECT_EQ(ends[1].bonus != 0, leads);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(ends[1].points[k], 0) << "slot " << k;
  for (uint32_t t = 0; t < 9; ++t) EXPECT_EQ(ends[1].completed[t], 0) << "track " << t;
  EXPECT_EQ(ends[1].totals_left, 0);
}


// Race type 2, the series by times: after the real race the results page and the standings by
// times, no award and no points page; as any event but a points series, it ends with a new series.
TEST_F(ResultsAfterRaceScenario, ASeriesByTimesShowsTheStandingsAndAwardsNoPoints) {
  const std::array<RarSeriesEnd, 2> ends = run_series(2, 1);
  ASSERT_EQ(g_rar.stuck, "") << "the key script waited in vain for this page\n" << log_.text();
  EXPECT_EQ(log_.text().find("FATAL"), std::string::npos) << log_.text();
  std::vector<std::string> names;
  const RarVisit* times = nullptr;
  const RarVisit* menu = nullptr;
  for (const RarVisit& v : g_rar.visits) {
    if (!v.entered) continue;
    names.push_back(v.name + (v.name == "track records" ? "" : " " + std::to_string(v.eax)));
    if (v.name == "standings") times = &v;
    if (v.name == "finish menu") menu = &v;
  }
  ASSERT_EQ(names, (std::vector<std::string>{"launcher 2", "race results 1", "track records", "standings 1",
                                             "finish menu 0"}));
  const RarRacers race = rar_racers(times->event_save);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_GT(race.total[k], 0) << "slot " << k;
  expect_standings_by_times(1, *times);
  std::vector<std::string> standings_files;
  for (const auto& [page, file] : g_rar.shape_files)
    if (page == "standings") standings_files.push_back(file);
  EXPECT_EQ(standings_files, std::vector<std::string>{rp_string(kStandingsShapeTimes)});
  // At the finish menu the points are the series' as before and the track is in.
  const RarRacers at_menu = rar_racers(menu->event_save);
  int16_t completed = 0;
  for (uint32_t t = 0; t < 9; ++t) {
    int16_t v = 0;
    std::memcpy(&v, menu->event_save.data() + kEsEventTableB + 2 * t, 2);
    completed = static_cast<int16_t>(completed + v);
  }
  EXPECT_EQ(completed, 7);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(at_menu.points[k], kRarEarlierPoints[k]) << "slot " << k;
  // After it a new series: no points, no track in, nothing granted.
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(ends[0].points[k], 0) << "slot " << k;
  for (uint32_t t = 0; t < 9; ++t) EXPECT_EQ(ends[0].completed[t], 0) << "track " << t;
  EXPECT_EQ(ends[0].unlock, 0);
}

}  // namespace
