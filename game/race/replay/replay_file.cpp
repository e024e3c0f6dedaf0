// The replay file: the whole replay written at the end of a recorded race, its race configuration
// read before a replay-viewing race is set up, and the rest read once that race runs.
//
// A replay file comes from outside: before anything of it is used, every count, index, car
// number, time and the track name in it is checked against the tables it indexes and the race
// now set up. A damaged file is refused with one log line naming it; the blocks it was read into
// get their old bytes back and the viewing race ends at its next step.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "game/car/car_record.h"
#include "game/car/car_spec.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_file_replace.h"
#include "game/flow/flow_session.h"
#include "game/lib/crt/crt_format.h"
#include "game/race/replay/replay_calls.h"
#include "host/runtime/log.h"

namespace replay_file_detail {
using namespace replay_nb;

constexpr int32_t kFileTicksPerSecond = 60;
constexpr int32_t kFileAiPlanMost = 4;      // the planning countdown runs 4, 3, 2, 1
constexpr uint32_t kFileGearByte = 389;     // in a player car's snapshot: the gear + 2

struct FileBlock {
  uint32_t address;  // 0: the replay buffer
  uint32_t bytes;
};
constexpr FileBlock kFileBlocks[] = {
    {kRaceConfig, kRaceConfigBytes},
    {kReplayStateBlock, kReplayStateBlockBytes},
    {0, kReplayBufferBytes},
    {kReplaySnapshotArea, kReplaySnapshotAreaBytes},
};

uint32_t file_block_address(const FileBlock& b) { return b.address != 0 ? b.address : guest_r32(kReplayBufferPointer); }

// Host copy of every block a read changes, to put back when the file is refused.
struct FileSaved {
  std::vector<uint8_t> bytes;
  uint32_t local = 0;
  void take() {
    bytes.clear();
    for (const FileBlock& b : kFileBlocks) {
      const size_t at = bytes.size();
      bytes.resize(at + b.bytes);
      guest_read(file_block_address(b), bytes.data() + at, b.bytes);
    }
    const size_t at = bytes.size();
    bytes.resize(at + kCarTimingCount * kCarTimingBytes);
    guest_read(kCarTimingRecords, bytes.data() + at, kCarTimingCount * kCarTimingBytes);
    local = guest_r32(kLocalPlayerIndex);
  }
  void put_back() const {
    size_t at = 0;
    for (const FileBlock& b : kFileBlocks) {
      guest_write(file_block_address(b), bytes.data() + at, b.bytes);
      at += b.bytes;
    }
    guest_write(kCarTimingRecords, bytes.data() + at, kCarTimingCount * kCarTimingBytes);
    guest_w32(kLocalPlayerIndex, local);
  }
};

uint32_t file_open(GuestCpuState& c, uint32_t name, uint32_t mode, uint32_t from) {
  c.eax = name;
  c.edx = mode;
  call(c, kRtFopen, from);
  return c.eax;
}
// One element of `bytes` through rt_fread or rt_fwrite; true when it went whole.
bool file_move(GuestCpuState& c, uint32_t routine, uint32_t buffer, uint32_t bytes, uint32_t stream, uint32_t from) {
  c.eax = buffer;
  c.edx = bytes;
  c.ebx = 1;
  c.ecx = stream;
  call(c, routine, from);
  return c.eax == 1;
}
uint32_t file_close(GuestCpuState& c, uint32_t stream, uint32_t from) {
  c.eax = stream;
  call(c, kRtFclose, from);
  return c.eax;
}

// Why the race configuration now in place cannot be a replay's, or an empty text.

const char* file_car_fault(uint32_t snapshot, uint32_t cars, uint32_t nodes) {
  const int32_t number = guest_rs8(snapshot + kCarSnapshotNumber);
  if (number < 0 || static_cast<uint32_t>(number) >= cars) return "a car snapshot names a car outside the race";
  if (guest_r32(snapshot + 0) >= kRcarInputKinds) return "a car snapshot has an input kind out of range";
  if (guest_r32(snapshot + 4) >= kRcarMotionStates) return "a car snapshot has a motion state out of range";
  if (nodes != 0 && guest_r32(snapshot + 84) >= nodes) return "a car snapshot stands on a track node outside the track";
  // The lap (restored to the car's lap word) picks the car's lap marks by lap - 1 and lap - 2:
  // a lap past the timing record reads another car's timing or beyond the game's memory.
  if (guest_rs32(snapshot + 88) > static_cast<int32_t>(kCarTimingBytes / 4))
    return "a car snapshot's lap is past the car's timing record";
  return "";
}

// Whether the first n dwords at `table` are each of 0..n-1 once: the race steps use them as car
// indexes.
bool file_is_order(uint32_t table, uint32_t n) {
  bool seen[kReplayCars] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = guest_r32(table + 4 * i);
    if (v >= n || seen[v]) return false;
    seen[v] = true;
  }
  return true;
}

// The race-wide words of a snapshot that loops and counters of the race steps use, against the
// values a race gives them.
const char* file_snapshot_fault(uint32_t snapshot, uint32_t cars) {
  if (!file_is_order(snapshot + kSnNodeOrder, cars)) return "a snapshot's road order is not an order of the cars";
  if (!file_is_order(snapshot + kSnPositionOrder, cars)) return "a snapshot's race order is not an order of the cars";
  const int32_t plan = guest_rs32(snapshot + kSnAiPlan);
  if (plan < 1 || plan > kFileAiPlanMost) return "a snapshot's planning countdown is out of range";
  if (guest_rs32(snapshot + kSnWord128) < 0) return "a snapshot's police scan node is before the road";
  return "";
}

// A player car's gear indexes its car data's gear tables: from -2 up to the top gear the data
// has (the most a car data file may have when the car has none yet).
const char* file_gear_fault(uint32_t snapshot, uint32_t q) {
  const int32_t gear = static_cast<int32_t>(guest_r8(snapshot + kFileGearByte)) - 2;
  const uint32_t spec = guest_r32(race_car_at(q) + car::kSpec);
  const int32_t entries = spec != 0 ? guest_rs32(spec + spec::kGearCount) : spec::kGearCountLimit;
  if (gear > std::min(entries, spec::kGearCountLimit) - 3) return "a car snapshot has a gear out of range";
  return "";
}

// Writes the replay file; answers the result of rt_fclose, or 0 when nothing was written.
uint32_t file_write_all(GuestCpuState& c) {
  // The name is made in a buffer of 80 bytes: the format, the folder and the fixed name must fit.
  const size_t length = crt_guest_text(kReplayFileFormat, kReplayNameBytes).size() +
                        crt_guest_text(kReplayFolderPath, kReplayNameBytes).size() +
                        crt_guest_text(kReplayFileName, kReplayNameBytes).size();
  if (length >= kReplayNameBytes) {
    host_log("replay: the replay folder's name is too long for the replay file's name; the replay is not written");
    return 0;
  }
  GuestFrame frame(c, kReplayNameBytes + kCfgNameBufferBytes);
  const uint32_t path = frame.at(0), temporary = frame.at(kReplayNameBytes);
  call_args(c, kRtSprintf, kReplayWriteFile, {path, kReplayFileFormat, kReplayFolderPath, kReplayFileName});
  // Written beside the old replay and then put in its place, so that a failed write keeps it.
  if (!flow_temporary_name(path, temporary, kCfgNameBufferBytes)) return 0;
  const uint32_t stream = file_open(c, temporary, kReplayWriteMode, kReplayWriteFile);
  if (stream == 0) return 0;
  guest_w32(kRaceConfigLocalPlayer, guest_r32(kLocalPlayerIndex));
  bool whole = true;
  for (const FileBlock& b : kFileBlocks)
    whole = file_move(c, kRtFwrite, file_block_address(b), b.bytes, stream, kReplayWriteFile) && whole;
  for (uint32_t i = 0; i < kCarTimingCount; ++i)
    whole = file_move(c, kRtFwrite, car_timing(i), kCarTimingBytes, stream, kReplayWriteFile) && whole;
  const uint32_t closed = file_close(c, stream, kReplayWriteFile);
  const std::string name = crt_guest_text(path, kReplayNameBytes);
  bool replaced = false;
  if (!whole) {
    host_log("replay: \"%s\" was not written whole: the old replay is kept", name.c_str());
  } else if (!replay_replace_file(temporary, path)) {
    host_log("replay: \"%s\" could not replace the old replay", name.c_str());
  } else {
    replaced = true;
  }
  if (!replaced) {
    c.eax = temporary;
    call(c, kRtRemove, kReplayWriteFile);
  }
  return closed;
}

}  // namespace replay_file_detail

const char* replay_config_fault() {
  using namespace replay_file_detail;
  bool ended = false;
  for (uint32_t i = 0; i < kRcTrackNameBytes && !ended; ++i) ended = guest_r8(rc(kRcTrackName) + i) == 0;
  if (!ended) return "its track name has no end";
  if (guest_r8(rc(kRcTrackName)) != 0 && !flow_save_name_ok(rc(kRcTrackName), kRcTrackNameBytes - 1))
    return "its track name is not a file name";
  const int32_t players = guest_rs32(rc(kRcPlayers));
  if (players < 1 || players > static_cast<int32_t>(kMaxPlayers)) return "its player count is out of range";
  const int32_t track = guest_rs32(rc(kRcTrack));
  if (track < 0 || track >= static_cast<int32_t>(kTrackCount)) return "its track number is out of range";
  // The segment raced and the segment choice pick one of a track's three split tables, record
  // tables and segment times.
  const int32_t segment = guest_rs32(rc(kRcSegment));
  if (segment < 0 || segment >= static_cast<int32_t>(kReplayTrackSegments)) return "its segment number is out of range";
  const int32_t choice = guest_rs32(rc(kRcSegmentChoice));
  if (choice < 0 || choice >= static_cast<int32_t>(kReplayTrackSegments)) return "its segment choice is out of range";
  const int32_t cars = guest_rs32(rc(race_nb::kRcCarCount));
  if (cars < players || cars > static_cast<int32_t>(kReplayCars)) return "its car count is out of range";
  const int32_t local = guest_rs32(kRaceConfigLocalPlayer);
  if (local < 0 || local >= players) return "its local player is not one of its players";
  // A player's car is a value of the game's car choice table (16-bit words): the loading picture
  // takes its name by it from a table of the game image.
  for (int32_t p = 0; p < players; ++p)
    if (guest_r32(player_setup(static_cast<uint32_t>(p)) + kPsCar) > 0xFFFF) return "a player's car is out of range";
  // A car model value picks a model file by its range; below 0 it picks none.
  for (int32_t i = 0; i < cars; ++i)
    if (guest_rs32(rc(kRcCars) + 4 * static_cast<uint32_t>(i)) < 0) return "a car model value is out of range";
  return "";
}

bool (*replay_replace_file)(uint32_t temporary, uint32_t name) = flow_file_rename_over;

const char* replay_file_fault() {
  using namespace replay_file_detail;
  const char* fault = replay_config_fault();
  if (*fault) return fault;
  const uint32_t cars = static_cast<uint32_t>(guest_rs32(rc(race_nb::kRcCarCount)));
  // The clips, the highlight scores and the playback times.
  const int32_t clips = guest_rs32(kReplayClipCount);
  if (clips < 0 || clips > static_cast<int32_t>(kReplayClipCapacity)) return "its clip count is out of range";
  const int32_t current = guest_rs32(kReplayCurrentClip);
  if (current < -2 || current >= static_cast<int32_t>(kReplayClipCapacity)) return "its current clip is out of range";
  for (uint32_t a : {kReplayLoopStart, kReplayPlaybackEnd, kReplaySeekTarget, kReplayRecordingEnd})
    if (guest_rs32(a) < 0) return "a playback time is before the race";
  const int32_t recorded = guest_rs32(kReplayRecordingEnd);
  if (guest_rs32(kReplayLoopStart) > recorded) return "its loop start is after its recording";
  for (int32_t i = 0; i < clips; ++i) {
    const uint32_t clip = kReplayClips + kReplayClipBytes * static_cast<uint32_t>(i);
    const int32_t start = guest_rs32(clip), end = guest_rs32(clip + 4), score = guest_rs32(clip + 8);
    if (start < 0 || end < start || start > recorded || score < 0 || score > 255)
      return "a clip has times or a score out of range";
  }
  for (uint32_t i = 0; i < kReplayClipCapacity; ++i)
    if (guest_rs32(kReplayChosenSeconds + 4 * i) < 0) return "a chosen second is before the race";
  // A highlight's second (entry >> 8) becomes a clip's start: within the recording, in the
  // entries the highlight selection reads (one a second recorded).
  const uint32_t read = std::min<uint32_t>(kReplayHighlightCount, static_cast<uint32_t>(recorded / kFileTicksPerSecond));
  for (uint32_t i = 0; i < kReplayHighlightCount; ++i) {
    const int32_t e = guest_rs32(kReplayHighlights + 4 * i);
    if (e < 0) return "a highlight entry is before the race";
    if (i < read && (e >> 8) > recorded / kFileTicksPerSecond) return "a highlight entry is after the recording";
  }
  if (guest_r32(kReplayLastHighlight) >= kReplayHighlightCount) return "its last highlight index is out of range";
  if (guest_r32(kReplayLitButton) > 10) return "its lit VCR button is out of range";
  if (guest_r32(kSnapshotCountdown) > kReplaySnapshotRuns) return "its snapshot countdown is out of range";
  // The snapshots a playback can reach (every slot once the ring has gone round, else those up
  // to the recording end): counts and the car numbers, routines and nodes they put back.
  const uint32_t buffer = guest_r32(kReplayBufferPointer);
  const uint32_t nodes = guest_r32(kTsChunkCount) * 4;
  const uint32_t players = replay_player_slots();
  const uint32_t used = static_cast<uint32_t>(recorded) >= kReplayRing - kReplaySlotClock
                            ? kReplaySlots
                            : static_cast<uint32_t>(recorded) / kReplaySlotClock + 1;
  for (uint32_t s = 0; s < used; ++s) {
    const uint32_t others = guest_r32(replay_snapshot(s) + kSnOtherCars);
    if (others > kReplayOtherCars || others > cars) return "a snapshot counts more cars than the race has";
    fault = file_snapshot_fault(replay_snapshot(s), replay_car_count());
    if (*fault) return fault;
    for (uint32_t q = 0; q < players; ++q) {
      fault = file_car_fault(buffer + replay_player_car(q, s), cars, nodes);
      if (!*fault) fault = file_gear_fault(buffer + replay_player_car(q, s), q);
      if (*fault) return fault;
    }
    for (uint32_t n = 0; n < others; ++n) {
      fault = file_car_fault(buffer + replay_other_car(s, n), cars, nodes);
      if (*fault) return fault;
    }
  }
  for (uint32_t i = 0; i < kCarTimingCount; ++i) {
    const int32_t position = guest_rs32(car_timing(i) + kCtPosition);
    if (position < 0 || position > static_cast<int32_t>(kReplayCars)) return "a race position is out of range";
  }
  return "";
}

void replay_read_race_config(GuestCpuState& c) {
  using namespace replay_file_detail;
  KeepAllRegisters keep(c);
  const uint32_t stream = file_open(c, kReplayPlaybackPath, kReplayReadMode, kReplayReadRaceConfig);
  bool missing = stream == 0;
  if (missing) {
    host_log("replay: \"%s\" is not played: it cannot be opened",
             crt_guest_text(kReplayPlaybackPath, kReplayPlaybackPathBytes).c_str());
  } else {
    std::array<uint8_t, kRaceConfigBytes> before{};
    guest_read(kRaceConfig, before.data(), kRaceConfigBytes);
    const bool whole = file_move(c, kRtFread, kRaceConfig, kRaceConfigBytes, stream, kReplayReadRaceConfig);
    const char* fault = whole ? replay_config_fault() : "it ends inside its race configuration";
    if (*fault) {
      host_log("replay: \"%s\" is not played: %s", crt_guest_text(kReplayPlaybackPath, kReplayPlaybackPathBytes).c_str(),
               fault);
      guest_write(kRaceConfig, before.data(), kRaceConfigBytes);
      missing = true;
    }
  }
  if (missing) {
    guest_w32(kReplayPendingCommand, kReplayCommandMissing);
    guest_w32(kRaceStateWord, kReplayViewingMode);
  }
  const uint32_t local = guest_r32(kRaceConfigLocalPlayer);
  if (local < kMaxPlayers) guest_w32(kLocalPlayerIndex, local);
  if (stream != 0) file_close(c, stream, kReplayReadRaceConfig);
  ret(c);
}

void replay_read_file(GuestCpuState& c) {
  using namespace replay_file_detail;
  KeepAllRegisters keep(c, false);
  const std::string name = crt_guest_text(kReplayPlaybackPath, kReplayPlaybackPathBytes);
  auto refuse = [&](const char* why) {
    host_log("replay: \"%s\" is not played: %s", name.c_str(), why);
    guest_w32(kReplayPendingCommand, kReplayCommandMissing);
    guest_w32(kRaceStateWord, kReplayViewingMode);
    c.eax = 0;
    ret(c);
  };
  if (guest_r32(kReplayBufferPointer) == 0) return refuse("this race keeps no replay");
  const uint32_t stream = file_open(c, kReplayPlaybackPath, kReplayReadMode, kReplayReadFile);
  if (stream == 0) return refuse("it cannot be opened");
  const int32_t race_cars = guest_rs32(rc(race_nb::kRcCarCount)), race_players = guest_rs32(kPlayerCount);
  FileSaved saved;
  saved.take();
  bool whole = true;
  for (const FileBlock& b : kFileBlocks)
    whole = whole && file_move(c, kRtFread, file_block_address(b), b.bytes, stream, kReplayReadFile);
  for (uint32_t i = 0; i < kCarTimingCount; ++i)
    whole = whole && file_move(c, kRtFread, car_timing(i), kCarTimingBytes, stream, kReplayReadFile);
  file_close(c, stream, kReplayReadFile);
  const char* fault = !whole ? "it is shorter than a replay" : replay_config_fault();
  if (!*fault && (guest_rs32(rc(race_nb::kRcCarCount)) != race_cars || guest_rs32(kPlayerCount) != race_players))
    fault = "its cars are not the race's";
  if (!*fault) fault = replay_file_fault();
  if (*fault) {
    saved.put_back();
    return refuse(fault);
  }
  const uint32_t local = guest_r32(kRaceConfigLocalPlayer);
  guest_w32(kLocalPlayerIndex, local);
  const uint32_t setup = player_setup(local);
  const uint16_t sound = guest_r16(kSoundFlagWord);
  const int32_t effects = sound != 0 ? guest_rs16(kEffectsVolume) : 0;
  const int32_t music = sound != 0 ? guest_rs16(kVolumeSetting) : 0;
  guest_w32(setup + kPsVolume31, static_cast<uint32_t>(effects));
  guest_w32(setup + kPsVolume35, static_cast<uint32_t>(music));
  guest_w32(setup + kPsSoundFlag, sound);
  c.eax = 1;
  ret(c);
}

void replay_write_file(GuestCpuState& c) {
  using namespace replay_file_detail;
  KeepAllRegisters keep(c, false);
  const uint32_t buffer = guest_r32(kReplayBufferPointer);
  if (!replay_recording_on() || buffer == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  c.eax = file_write_all(c);
  ret(c);
}

void replay_clear_loaded_flag(GuestCpuState& c) {
  guest_w32(kReplayLoadedFlag, 0);
  ret(c);
}

void replay_set_command(GuestCpuState& c) {
  guest_w32(kReplayPendingCommand, c.eax);
  if (c.eax == 4 || c.eax == 5 || c.eax == 8) guest_w32(kReplayLoadedFlag, 1);
  ret(c);
}
