// libFuzzer target for the session flow's readers of saves: an event file read by the event
// loader, or the head of a replay file (the race configuration) taken by the race launcher for
// playback. The first byte chooses which, and whether the name is the input's too.
//
// Event file: it is read whole into the event record or refused by the game's fatal-error
// routine (only for a file of the wrong size or none); a name that is not a file of the savegame
// folder loads nothing. Afterwards the settings copy inside it is in range.
//
// Replay head: the launcher plays a configuration whose player count, track number and track
// name index their tables, or refuses the replay and puts the configuration back as it was.
// The routines around the launch are no-op stand-ins; the track name the race is given ends
// inside its field.
#include <array>
#include <cstring>

#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_saves.h"
#include "game/flow/flow_session.h"
#include "host/runtime/routine_components.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {
using namespace fuzz_reader;

constexpr uint32_t kNameBuffer = 0x05A00000;
constexpr uint32_t kNameBufferBytes = 256;

ImageBaseline& baseline() {
  static ImageBaseline b;
  return b;
}

struct ReplayRun {
  std::vector<uint8_t> head;
  std::array<uint8_t, kRaceConfigBytes> before{};
  bool read = false, raced = false, named = false;
};
ReplayRun g_replay;

void fake_read_race_config(GuestCpuState& c) {
  guest_read(kRaceConfig, g_replay.before.data(), kRaceConfigBytes);
  if (!g_replay.head.empty())
    guest_write(kRaceConfig, g_replay.head.data(), static_cast<uint32_t>(g_replay.head.size()));
  g_replay.read = true;
  ret(c);
}

void fake_track_set_name(GuestCpuState& c) {
  if (c.eax != rc(kRcTrackName)) finding("the race given a track name outside the configuration", c.eax);
  bool ended = false;
  for (uint32_t i = 0; i < kRcTrackNameBytes && !ended; ++i) ended = guest_r8(c.eax + i) == 0;
  if (!ended) finding("the race given a track name with no end", c.eax);
  g_replay.named = true;
  ret(c);
}

void fake_race_main(GuestCpuState& c) {
  const auto players = static_cast<int32_t>(guest_r32(rc(kRcPlayers)));
  const auto track = static_cast<int32_t>(guest_r32(rc(kRcTrack)));
  if (players < 1 || players > static_cast<int32_t>(kMaxPlayers)) finding("a race with a player count out of range");
  if (track < 0 || track >= static_cast<int32_t>(kTrackCount)) finding("a race on a track number out of range");
  g_replay.raced = true;
  ret(c);
}

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(flow_routines, flow_routine_count);
  dispatch_table_set(kRtSprintf, rt_sprintf);
  dispatch_table_set(kRtAtoi, rt_atoi);
  enter_file_and_memory_fakes();
  // The launcher's steps before the replay is opened are not readers of it.
  for (uint32_t a : {kGameConfigureRace, kGameSetKeyBindings, kGameSetOpponentRanks, kGameExchangePlayerSetups})
    dispatch_table_set(a, no_op);
  dispatch_table_set(kReplayReadRaceConfig, fake_read_race_config);
  dispatch_table_set(kTrackSetName, fake_track_set_name);
  dispatch_table_set(kRaceMain, fake_race_main);
  put_text(kEventLoadPattern, "gamedata/savegame/%s");
  put_text(kReplayPathPattern, "%s%s");
  put_text(path_entry(8), "gamedata/replay/");
  put_text(kTrackNamePrefix, "bonu");
  baseline().take();
  made = true;
}

// The name the routine is given: the input's own (up to 80 bytes, ended here), or a plain one.
void place_name(Input& in, bool from_input, const char* plain) {
  for (uint32_t i = 0; i < kNameBufferBytes; ++i) guest_w8(kNameBuffer + i, 0);
  if (!from_input) {
    put_text(kNameBuffer, plain);
    return;
  }
  const uint8_t n = in.byte() % 80;
  const std::vector<uint8_t> name = in.take(n);
  if (!name.empty()) guest_write(kNameBuffer, name.data(), static_cast<uint32_t>(name.size()));
}

void event_file(Input& in, uint8_t flags) {
  place_name(in, (flags & 2) != 0, "cup.sav");
  const bool fit = (flags & 4) != 0, missing = (flags & 8) != 0;
  const std::string name = guest_text(kNameBuffer, kNameBufferBytes);
  const std::vector<uint8_t> file = shaped(in.rest(), fit, kEventSaveBytes);
  if (!missing) files().files["gamedata/savegame/" + name] = file;
  if (flags & 16) files().read_limit = static_cast<uint32_t>(file.size() / 2);  // a read that ends early
  const ImageBaseline& before = image_at_run_start();

  GuestCpuState& c = fresh_cpu();
  c.eax = kNameBuffer;
  bool stopped = false;
  try {
    call(c, kGameLoadEventFile, kCaller);
  } catch (const Stop& stop) {
    if (!stop.meant) finding(("a stop while loading an event file: " + stop.message).c_str());
    stopped = true;
    c.esp = kStackTop;  // the stop left the routine's frame behind
  }
  if (!stopped) check_stack(c);
  check_image_writes(before, {{kEventSave, kEventSaveBytes}});
  arena().check_all_given_back();
  const bool name_ok = flow_save_name_ok(kNameBuffer, kRsNameBytes - 1);
  const bool usable = name_ok && !missing && file.size() == kEventSaveBytes;
  // A name outside the savegame folder is refused as a missing or mis-sized file is: the fatal stop.
  if (stopped != !usable) finding("an event file refused or taken against its size and name");
  if (!stopped && files().open_count != 0) finding("an event file left open");
  if (usable) {
    const struct {
      uint32_t offset;
      int16_t low, high;
    } words[] = {{kRsRaceType, 0, 3}, {kRsViewSet, 0, 3}, {kRsDetail, 0, 2},   {kRsOpponentCar, 0, 15},
                 {kRsSegment, 0, 2},  {kRsTrack, 0, 8},   {kRsCarChoice, 0, 15}, {kRsReplayMode, 0, 3},
                 {kRsSegmentChoice, 0, 2}};
    for (const auto& w : words) {
      const int32_t v = guest_rs16(kEsRaceSettings + w.offset);
      if (v < w.low || v > w.high) finding("an event's settings field out of range", kEsRaceSettings + w.offset);
    }
  } else if (std::memcmp(guest_ptr(kEventSave), before.bytes.data() + (kEventSave - kImageStart), kEventSaveBytes) != 0) {
    finding("a refused event file changed the event record");
  }
}

void replay_head(Input& in, uint8_t flags) {
  const uint32_t mode = 1 + (flags >> 1) % 3;
  guest_w16(rs(kRsReplayMode), mode);
  guest_w16(rs(kRsSegment), (flags & 0x40) ? 1 : 0);
  for (uint32_t i = 0; i < kRsNameBytes; ++i) guest_w8(rs(kRsReplayName) + i, 0);
  put_text(rs(kRsReplayName), "race1");
  g_replay = ReplayRun{};
  g_replay.head = in.take(kRaceConfigBytes);
  const uint32_t local = in.byte() % 12;  // the launcher's local player word, now and then out of range
  guest_w32(kLocalPlayerIndex, local);
  const ImageBaseline& before = image_at_run_start();

  GuestCpuState& c = fresh_cpu();
  try {
    call(c, kGameRunRace, kCaller);
  } catch (const Stop& stop) {
    finding(("a stop while starting a replay: " + stop.message).c_str());
  }
  check_stack(c);
  check_files_and_memory();
  if (!g_replay.read) finding("the replay head was never read");
  if (!g_replay.raced) {
    if (std::memcmp(guest_ptr(kRaceConfig), g_replay.before.data(), kRaceConfigBytes) != 0)
      finding("a refused replay left its configuration behind");
  } else if (!g_replay.named) {
    finding("a replay raced without its track name");
  }
  // What the launcher itself writes around the race.
  check_image_writes(before, {{kRaceConfig, kRaceConfigBytes},
                              {kPlayerDevices, kPlayerDevicesBytes * kMaxPlayers},
                              {kOnRoadSurface, 4},
                              {kRaceHighResolution, 16},
                              {kRaceLowResolution, 4},
                              {kRaceLayoutByte, 6},
                              {kSysRandomState, 4 * kSysRandomWords},
                              {kRaceLinkLost, 4},
                              {kReplayPlaybackPath, 260},
                              {kRaceTrackWord, 4},
                              {kRandomMultiplier, 4},
                              {kRandomState, 4},
                              {kEventDisplayCopy, 10},
                              {rs(kRsLayout), 10},
                              {kRaceEndCopy, 2}});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > 2 * kEventSaveBytes) return 0;
  Input in{data, size};
  const uint8_t flags = in.byte();
  baseline().restore();
  arena().reset();
  files().reset();
  if ((flags & 1) == 0)
    event_file(in, flags);
  else
    replay_head(in, flags);
  return 0;
}
