// libFuzzer target for the settings file reader: the input is config.dat (as given, fitted to the
// block's size, or as patches over a block of zeros, so that the range check is reached), read by the game's settings loader over
// a file layer held here. The load must end in the block read and checked, or in the defaults;
// afterwards every field a reader takes as an index, a length or a text is in its range, and
// nothing outside the settings block was written.
#include <string>

#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "host/runtime/routine_components.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {
using namespace fuzz_reader;

const char* const kFileName = "gamedata/config/config.dat";
uint32_t g_speed_ticks = 0;

void fake_speed_test(GuestCpuState& c) {
  c.eax = g_speed_ticks;
  ret(c);
}

ImageBaseline& baseline() {
  static ImageBaseline b;
  return b;
}

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(flow_routines, flow_routine_count);
  dispatch_table_set(kRtSprintf, rt_sprintf);
  dispatch_table_set(kRtAtoi, rt_atoi);
  enter_file_and_memory_fakes();
  dispatch_table_set(kFeSpeedTest, fake_speed_test);
  // The game's texts the settings read (stand-ins at their addresses).
  put_text(kCfgFileNameFormat, "%sconfig.dat");
  put_text(kCfgBlockName, "cfg");
  put_text(kCfgPlayerNameFirst, "Player");
  put_text(kCfgPlayerNameSecond, "Spieler");
  put_text(kCfgLinkText0, "ATZ");
  put_text(kCfgLinkText50, "C2");
  put_text(kCfgLinkText110, "96");
  put_text(path_entry(0), "gamedata/config/");
  constexpr uint32_t texts = 0x05800000;
  for (uint32_t r = 0; r < kRecordDefaultRowCount; ++r) {
    const std::string fields[6] = {"N" + std::to_string(r), std::to_string(1000 + r), std::to_string(r % 16),
                                   std::to_string(2000 + r), std::to_string(r % 3), std::to_string(r % 4)};
    for (uint32_t f = 0; f < 6; ++f) {
      const uint32_t at = texts + 0x100 * r + 0x20 * f;
      put_text(at, fields[f].c_str());
      guest_w32(kRecordDefaultRows + kRecordDefaultRowBytes * r + 4 * f, at);
    }
  }
  baseline().take();
  made = true;
}

bool ends_within(uint32_t text, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i)
    if (guest_r8(text + i) == 0) return true;
  return false;
}

void in_range(uint32_t address, int32_t low, int32_t high) {
  const int32_t v = guest_rs16(address);
  if (v < low || v > high) finding("a settings field out of its range after the load", address);
}

// What every reader of the settings block may rely on once it is loaded.
void check_block(bool joystick) {
  const struct {
    uint32_t offset;
    int16_t low, high;
  } words[] = {{kRsRaceType, 0, 3}, {kRsViewSet, 0, 3}, {kRsDetail, 0, 2},   {kRsOpponentCar, 0, 15},
               {kRsSegment, 0, 2},  {kRsTrack, 0, 8},   {kRsCarChoice, 0, 15}, {kRsReplayMode, 0, 3},
               {kRsSegmentChoice, 0, 2}};
  for (const auto& w : words) in_range(rs(w.offset), w.low, w.high);
  in_range(kUnlockLevel, 0, 2);
  if (!ends_within(kPlayerName, kPlayerNameBytes)) finding("the player name has no end", kPlayerName);
  if (!ends_within(rs(kRsEventName), kRsNameBytes)) finding("the event name has no end", rs(kRsEventName));
  if (!ends_within(rs(kRsReplayName), kRsNameBytes)) finding("the replay name has no end", rs(kRsReplayName));
  for (uint32_t t = 0; t < kTrackCount; ++t)
    for (uint32_t e = 0; e < (kTrSegmentA - kTrEntriesA) / kRecordEntryBytes; ++e) {
      const uint32_t name = track_record(t) + e * kRecordEntryBytes + kReName;
      if (!ends_within(name, kReNameBytes)) finding("a record name has no end", name);
    }
  if (!joystick)
    for (uint32_t i = 0; i < 3; ++i) {
      const int16_t kind = guest_rs16(kControlSettings + 2 * i);
      if (kind >= 1 && kind <= 3) finding("a joystick device kind kept without a joystick", kControlSettings + 2 * i);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > 2 * kGameConfigBytes) return 0;
  Input in{data, size};
  const uint8_t flags = in.byte();
  const uint32_t shape = flags & 3;
  const bool short_read = (flags & 4) != 0, joystick = (flags & 8) != 0;
  const bool second_language = (flags & 16) != 0, missing = (flags & 32) != 0;
  g_speed_ticks = static_cast<uint32_t>(in.byte()) << 2 | static_cast<uint32_t>(in.byte()) << 10;
  std::vector<uint8_t> file;
  if (shape >= 2) {
    // Patches over a block of zeros (every field in range): three bytes each, an offset and a
    // value, so that small inputs reach any field.
    file.assign(kGameConfigBytes, 0);
    while (in.at + 3 <= in.size) {
      const uint32_t offset = (in.byte() | static_cast<uint32_t>(in.byte()) << 8) % kGameConfigBytes;
      file[offset] = in.byte();
    }
  } else {
    file = shaped(in.rest(), shape == 1, kGameConfigBytes);
  }

  baseline().restore();
  arena().reset();
  files().reset();
  if (!missing) files().files[kFileName] = file;
  if (short_read) files().read_limit = static_cast<uint32_t>(file.size() / 2);
  guest_w32(kJoyInUse, joystick ? 1 : 0);
  guest_w16(kLanguageFlag, second_language ? 1 : 0);
  const ImageBaseline& before = image_at_run_start();

  GuestCpuState& c = fresh_cpu();
  try {
    call(c, kCfgLoadConfig, kCaller);
  } catch (const Stop& stop) {
    finding(("a stop while loading the settings: " + stop.message).c_str());
  }
  check_stack(c);
  check_files_and_memory();
  check_image_writes(before, {{kGameConfig, kGameConfigBytes}});
  const bool whole = !missing && file.size() == kGameConfigBytes && !short_read;
  if (c.eax != (whole ? 0u : 1u)) finding("the load's answer does not say whether the file was used", c.eax);
  const bool wrong_size = !missing && file.size() != kGameConfigBytes;
  if (wrong_size != !files().removed.empty()) finding("a settings file of the wrong size kept, or a good one removed");
  check_block(joystick);
  return 0;
}
