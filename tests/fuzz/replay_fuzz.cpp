// libFuzzer target for the replay file reader: the input's first byte sets up the race the replay
// is watched in (players, cars, whether the configuration is read before the set-up), the rest is
// the replay file. The real reader runs over stand-in streams; then, for a file it took, the real
// playback puts every snapshot a playback can reach back onto stand-in cars and starts every clip.
//
// Checks: the stack is balanced; the reader writes the image only in the blocks it reads into
// (and the words it owns); a refused file leaves every block as it was and ends the viewing race;
// what a taken file puts back onto the cars indexes the routine tables, the track and the gear
// tables, its car orders are orders of the cars, its countdowns run; the highlight selection on a
// taken file makes clips within the recording.
#include <cstring>
#include <vector>

#include "game/race/replay/replay.h"
#include "game/race/replay/replay_neighbours.h"
#include "game/race/replay/vcr.h"
#include "game/car/car_driver.h"
#include "host/runtime/routine_components.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {
using namespace fuzz_reader;
using namespace replay_nb;

constexpr uint32_t kBuffer = 0x06200000;
constexpr uint32_t kCars = 0x06000000, kCarBytes = 0x800;
constexpr uint32_t kTrackBlock = 0x06300000;
constexpr uint32_t kChunks = 100;
constexpr uint32_t kStream = 0x100;
constexpr uint32_t kFuzzCarGear = 1005;  // the car record's gear

ImageBaseline& baseline() {
  static ImageBaseline b;
  return b;
}
std::vector<uint8_t> g_file;
size_t g_at = 0;
bool g_open = false;

void fake_fopen(GuestCpuState& c) {
  if (g_open) finding("a replay file opened twice");
  g_open = true;
  g_at = 0;
  c.eax = kStream;
  ret(c);
}
void fake_fread(GuestCpuState& c) {
  if (c.ecx != kStream || !g_open) finding("a read of a stream that is not open", c.ecx);
  uint32_t whole = 0;
  for (uint32_t k = 0; k < c.ebx; ++k) {
    const size_t n = std::min<size_t>(c.edx, g_file.size() - g_at);
    if (c.eax + k * c.edx < 0x400000) finding("a read into low memory", c.eax);
    guest_write(c.eax + k * c.edx, g_file.data() + g_at, static_cast<uint32_t>(n));
    g_at += n;
    if (n < c.edx) break;
    ++whole;
  }
  c.eax = whole;
  ret(c);
}
void fake_fclose(GuestCpuState& c) {
  if (c.eax != kStream || !g_open) finding("a close of a stream that is not open", c.eax);
  g_open = false;
  c.eax = 0;
  ret(c);
}

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(race_replay_routines, race_replay_routine_count);
  enter_rows(race_vcr_routines, race_vcr_routine_count);
  dispatch_table_set(kRtFopen, fake_fopen);
  dispatch_table_set(kRtFread, fake_fread);
  dispatch_table_set(kRtFclose, fake_fclose);
  const char* path = "replays/race1.rpl";
  guest_write(kReplayPlaybackPath, path, static_cast<uint32_t>(std::strlen(path) + 1));
  guest_w32(kRaceHosting, 1);
  guest_w32(kReplayBufferPointer, kBuffer);
  guest_w32(kTsHeader, kTrackBlock);
  guest_w32(kTsChunkCount, kChunks);
  for (uint32_t i = 0; i < kReplayCars; ++i) {
    guest_w32(kCarTable + 4 * i, kCars + kCarBytes * i);
    guest_w32(kCars + kCarBytes * i + car::kBodyPointer, kCars + 0x10000 + 0x100 * i);
  }
  baseline().take();
  made = true;
}

std::vector<uint8_t> blocks() {
  std::vector<uint8_t> v;
  for (auto [a, n] : {std::pair<uint32_t, uint32_t>{kRaceConfig, kRaceConfigBytes},
                      {kReplayStateBlock, kReplayStateBlockBytes},
                      {kBuffer, kReplayBufferBytes},
                      {kReplaySnapshotArea, kReplaySnapshotAreaBytes},
                      {kCarTimingRecords, kCarTimingCount * kCarTimingBytes},
                      {kLocalPlayerIndex, 4}}) {
    const size_t at = v.size();
    v.resize(at + n);
    guest_read(a, v.data() + at, n);
  }
  return v;
}

void call_checked(GuestCpuState& c, uint32_t routine, const char* what) {
  try {
    call(c, routine, kCaller);
  } catch (const Stop& stop) {
    finding((std::string("a stop in ") + what + ": " + stop.message).c_str());
  }
  check_stack(c);
}

// Every snapshot a playback reaches, put back; every clip started.
void play_everything(GuestCpuState& c, uint32_t cars) {
  const int32_t recorded = guest_rs32(kReplayRecordingEnd);
  guest_w32(kRacePhase, kReplayPlaying);
  for (uint32_t s = 0; s < kReplaySlots; ++s) {
    if (static_cast<uint32_t>(recorded) < kReplayRing - kReplaySlotClock && s * kReplaySlotClock > static_cast<uint32_t>(recorded))
      break;
    guest_w32(kRaceClock, s * kReplaySlotClock);
    c.eax = s * kReplaySlotClock;
    c.edx = 0xFFFFFFFFu;
    call_checked(c, kReplaySeek, "a snapshot restore");
    for (uint32_t i = 0; i < cars; ++i) {
      const uint32_t car = kCars + kCarBytes * i;
      if (guest_r32(car + car::kInputKind) >= kRcarInputKinds) finding("a car put back with an input kind out of range");
      if (guest_r32(car + car::kMotionKind) >= kRcarMotionStates) finding("a car put back with a motion state out of range");
      if (guest_r32(car + car::kNode) >= 4 * kChunks) finding("a car put back off the track");
      if (i < guest_r32(kPlayerCount) && i < kReplayPlayers) {
        const int32_t gear = guest_rs32(car + kFuzzCarGear);
        if (gear < -2 || gear > 5) finding("a player car put back in a gear outside the gear tables");
      }
    }
    // The race-wide words the race steps take as car indexes, loop bounds and countdowns.
    bool road[kReplayCars] = {}, race[kReplayCars] = {};
    for (uint32_t i = 0; i < cars; ++i) {
      const uint32_t a = guest_r32(kRoadOrder + 4 * i), b = guest_r32(rstate(kRsPositionOrder) + 4 * i);
      if (a >= cars || road[a]) finding("a road order put back that is not an order of the cars");
      if (b >= cars || race[b]) finding("a race order put back that is not an order of the cars");
      if (a < cars) road[a] = true;
      if (b < cars) race[b] = true;
    }
    const int32_t plan = guest_rs32(kAiPlanCountdown);
    if (plan < 1 || plan > 4) finding("a planning countdown put back out of range");
    if (guest_rs32(kAiLastPoliceScanNode) < 0) finding("a police scan node put back before the road");
  }
  // The highlight selection on what the file holds: every clip it makes starts and ends within
  // the recording.
  call_checked(c, kReplaySelectHighlights, "the highlight selection");
  const int32_t made = guest_rs32(kReplayClipCount);
  if (made < 0 || made > static_cast<int32_t>(kReplayClipCapacity)) finding("the highlight selection made a clip count out of range");
  for (int32_t i = 0; i < made && i < static_cast<int32_t>(kReplayClipCapacity); ++i) {
    const uint32_t clip = kReplayClips + kReplayClipBytes * static_cast<uint32_t>(i);
    const int32_t start = guest_rs32(clip), end = guest_rs32(clip + 4);
    if (start < 0 || start > recorded || end > recorded) finding("a highlight clip outside the recording");
  }
  const int32_t clips = guest_rs32(kReplayClipCount);
  for (int32_t i = 0; i < clips; ++i) {
    const uint32_t clip = kReplayClips + kReplayClipBytes * static_cast<uint32_t>(i);
    c.eax = guest_r32(clip);
    c.edx = guest_r32(clip + 4);
    call_checked(c, kReplayStartPlayback, "a clip's start");
    if (guest_rs32(kRaceClock) < 0 || guest_rs32(kReplayPlaybackEnd) < 0) finding("a clip started before the race");
    c.eax = 0;
    call_checked(c, kReplayPlayStep, "a playback run");
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size < 1 || size > kReplayFileBytes + 64) return 0;
  baseline().restore();
  const uint8_t setup_byte = data[0];
  g_file.assign(data + 1, data + size);
  g_open = false;
  const uint32_t players = 1 + (setup_byte & 1), cars = 2 + (setup_byte >> 1) % 8;
  guest_w32(kPlayerCount, players);
  guest_w32(rc(race_nb::kRcCarCount), cars);
  GuestCpuState& c = fresh_cpu();
  if (setup_byte & 0x80) {
    call_checked(c, kReplayReadRaceConfig, "the configuration read");
    if (g_open) finding("the configuration read left its file open");
    // The race is set up from what it read (the launcher refuses what it cannot race).
    guest_w32(kPlayerCount, players);
    guest_w32(rc(race_nb::kRcCarCount), cars);
  }
  const std::vector<uint8_t> before = blocks();
  const ImageBaseline& image = image_at_run_start();
  guest_w32(kRaceStateWord, 0);
  call_checked(c, kReplayReadFile, "the replay read");
  if (g_open) finding("the replay read left its file open");
  check_image_writes(image, {{kRaceConfig, kRaceConfigBytes},
                             {kReplayStateBlock, kReplayStateBlockBytes},
                             {kReplaySnapshotArea, kReplaySnapshotAreaBytes},
                             {kCarTimingRecords, kCarTimingCount * kCarTimingBytes},
                             {kLocalPlayerIndex, 4},
                             {kRaceStateWord, 4},
                             {kReplayPendingCommand, 4}});
  if (c.eax == 0) {
    if (blocks() != before) finding("a refused replay changed its blocks");
    if (guest_r32(kRaceStateWord) != kReplayViewingMode) finding("a refused replay did not end the viewing");
    return 0;
  }
  if (guest_r32(kLocalPlayerIndex) >= players) finding("a replay taken with a local player outside its players");
  play_everything(c, cars);
  return 0;
}
