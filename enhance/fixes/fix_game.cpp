/*
 * Wraps game routines for steering, sound streaming, track streaming, text entry and shape
 * loading, changing registers or guest words around the game's own code. The two steering hooks
 * form a pair: one encodes an analog value into the control bits, the other recognises such values
 * and sends them to the proportional step. Shared state keeps the log limits and the flag that
 * makes the exit save run. Hooks that pass a call on must do so with the registers the game
 * routine expects.
 */
#include "enhance/fixes/fix_game.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_entry.h"
#include "game/frontend/fe_format.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_track_internal.h"
#include "game/sound/stream/snd_stream.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/win32/file_system.h"
#include "platform/file.h"

namespace {

// Holds the log limits and the settings flag; the flag is raised here and read by the exit save.
GameFixState g_fix;
GameFixSources g_fix_sources{};

constexpr uint32_t kSteerBits = 0x3F;
constexpr uint32_t kViewedPlayers = 8;

// Stream blocks lie in this range; anything else is one of the stream's markers.
constexpr uint32_t kStreamBlockLow = 0x10000;
constexpr uint32_t kStreamBlockHigh = 0xFFFFFFC;

constexpr int32_t kWindowLeast = 30;
constexpr int32_t kWindowMost = 62;
constexpr int32_t kWindowKeptExtra = 5;
constexpr int32_t kWindowDrawnLess = 2;
constexpr int32_t kUntaggedChunkLines = 6;

constexpr uint32_t kTextShownBytes = 47;
constexpr uint32_t kLabelFileMostBytes = 524288;
constexpr uint32_t kLabelMostBytes = 4096;
constexpr uint32_t kArchiveEntriesLooked = 1024;
constexpr uint32_t kShpiTag = 0x49504853;  // "SHPI"

// An unset source reads as 0, which the steering hook takes as no input.
int32_t fix_source(int32_t (*fn)()) { return fn ? fn() : 0; }

// The part after the last '/', '\' or ':'.
const char* fix_base_name(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  return base;
}

uint32_t fix_le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
bool fix_named_mile(const uint8_t* name) { return std::memcmp(name, "mile", 4) == 0; }

// The label bytes [d, e) of a label file: false when the file holds no usable one.
bool fix_label_range(const std::vector<uint8_t>& b, uint32_t& d, uint32_t& e) {
  const size_t size = b.size();
  if (size < 16 || fix_le32(b, 0) != kShpiTag) return false;
  const uint32_t count = fix_le32(b, 8);
  // Dividing the room left by the entry size avoids the overflow that multiplying a huge count
  // could cause.
  if (count == 0 || (size - 16) / 8 < count) return false;
  d = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (fix_named_mile(&b[16 + 8 * i])) d = fix_le32(b, 16 + 8 * i + 4);
  if (d == 0 || d >= size) return false;
  // The file gives no length, so the label ends at the nearest higher offset, or at the file's
  // end. With the label at 100 and others at 500 and 900, it is bytes 100 to 499.
  e = static_cast<uint32_t>(size);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t o = fix_le32(b, 16 + 8 * i + 4);
    if (o > d && o < size && o < e) e = o;
  }
  return e - d <= kLabelMostBytes;
}

// Reads the label file into `bytes`: false when it is missing, a folder or does not open.
bool fix_label_file_read(const char* label, std::vector<uint8_t>& bytes) {
  char relative[kEmuGuestPathSize];
  std::snprintf(relative, sizeof relative, "simdata/misc/%s", label);
  char normalised[kEmuGuestPathSize];
  if (!emu_path_normalise(relative, normalised, sizeof normalised)) return false;
  char host[kEmuHostPathSize];
  int folder = 0;
  if (emu_path_map(normalised, host, sizeof host, &folder) == 0 || folder) return false;
  PlatformFile* f = platform_file_open(host, kPlatformFileRead);
  if (!f) return false;
  // Reads at most this much, then trims to what came; an offset past the trimmed end is refused by
  // the range check.
  bytes.resize(kLabelFileMostBytes);
  size_t got = 0;
  while (got < bytes.size()) {
    const size_t n = platform_file_read(f, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  platform_file_close(f);
  bytes.resize(got);
  return true;
}

// Swaps the label in a loaded archive by pointing its entry at a copy kept elsewhere in guest
// memory. If the replacement file is missing or unusable, the archive is left untouched.
void fix_kmh_label(uint32_t archive, const char* name) {
  const char* base = fix_base_name(name);
  const char* label;
  if (emu_stricmp(base, "maskhi.fsh") == 0) {
    label = "maskhig.fsh";
  } else if (emu_stricmp(base, "masklo.fsh") == 0) {
    label = "masklog.fsh";
  } else {
    return;
  }
  std::vector<uint8_t> bytes;
  if (!fix_label_file_read(label, bytes)) {
    host_log("km/h: %s is missing, the label stays MILES", label);
    return;
  }
  uint32_t d = 0, e = 0;
  if (!fix_label_range(bytes, d, e)) {
    host_log("km/h: no label in %s", label);
    return;
  }
  uint32_t count = guest_r32(archive + 8);
  // Bounds the walk through guest memory whatever count the archive states.
  if (count > kArchiveEntriesLooked) count = kArchiveEntriesLooked;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = archive + 16 + 8 * i;
    uint8_t entry_name[4];
    guest_read(entry, entry_name, 4);
    if (!fix_named_mile(entry_name)) continue;
    guest_write(kKmhLabelArea, bytes.data() + d, e - d);
    // Entry offsets count from the archive's start. The subtraction is modulo 2^32, so adding the
    // archive's address back gives the label area even when that lies lower in memory.
    guest_w32(entry + 4, kKmhLabelArea - archive);
    return;
  }
}

}  // namespace

GameFixState& game_fix_state() { return g_fix; }

void game_fix_set_sources(const GameFixSources& sources) { g_fix_sources = sources; }

// Maps a stick value to the six control bits: 30 down to 1 for left and 33 up to 62 for right,
// larger being further from centre. For v = 500, d = 15000 / 1000 + 2 = 17, giving 48; v = -500
// gives 15. Values beyond 1000 count as 1000, and mirroring swaps the sides.
uint32_t fix_steer_value(int32_t v, bool mirrored) {
  // Widened before negating, because the lowest 32-bit value has no positive counterpart.
  const int64_t magnitude = v < 0 ? -static_cast<int64_t>(v) : v;
  const int64_t m = magnitude < 1000 ? magnitude : 1000;
  int64_t d = (29 * m + 500) / 1000 + 2;
  // On the right, 29 would give 60, which the steering step below treats as digital. A magnitude
  // of 930 therefore yields 59.
  if (d == 29) d = 28;
  const bool left = mirrored ? v > 0 : v < 0;
  return static_cast<uint32_t>(left ? 32 - d : 31 + d);
}

void fix_read_driving_controls(GuestCpuState& c) {
  // The game reads its controls first; the analog value then replaces only the six steering bits,
  // and the other bits of the result stay.
  ctl_read_driving_controls(c);
  const int32_t v = host_switches().autopilot ? fix_source(g_fix_sources.autopilot_stick)
                                              : fix_source(g_fix_sources.analog_steer);
  const int32_t viewed = guest_rs32(kLocalPlayerIndex);
  // The index taken unsigned: only the eight players' device entries are read.
  if (static_cast<uint32_t>(viewed) >= kViewedPlayers || v == 0 || c.eax == kControlOutDword) return;
  // Only a player whose device entry is 0 gets the analog value; with another device the game's
  // reading stands.
  if (guest_r32(kPlayerDevices + kPlayerDevicesBytes * static_cast<uint32_t>(viewed)) != 0) return;
  const bool mirrored = guest_r32(kMirroredTrack) != 0;
  c.eax = (c.eax & ~kSteerBits) | fix_steer_value(v, mirrored);
}

void fix_steer_toward_input(GuestCpuState& c) {
  // The values 0, 32 and 60 stay with the digital step. The encoder above never produces them, so
  // each analog value reaches the proportional one.
  if ((c.edx & 0x1F) == 0 || (c.edx & kSteerBits) == 60) {
    ctl_steer_toward_input(c);
    return;
  }
  // In the digital step's place with the caller's registers and return address.
  guest_dispatch(c, kCtlSteerProportional);
}

void fix_stream_block_feed(GuestCpuState& c) {
  if (c.eax >= kStreamBlockLow && c.eax <= kStreamBlockHigh) {
    snd_stream_feed_block(c);
    return;
  }
  if (!g_fix.stream_marker_logged) {
    g_fix.stream_marker_logged = true;
    host_log("sound: stream marker %08x passed as a block, left out", c.eax);
  }
  // Returns to the caller with -1 in place of running the feed, so the marker is never used as an
  // address.
  ret_eax(c, 0xFFFFFFFFu);
}

// On an open road, fits the streaming window to the chunks left ahead, from 30 to 62. With the
// last chunk at 200 and the camera at 160, the window is 40, 45 are kept and at most 38 drawn. At
// camera 190 only 10 remain, so the least of 30 applies. A circuit has no end and keeps the game's
// own values.
void fix_track_stream_window(GuestCpuState& c) {
  if (guest_r32(kTsCircuit) != 0) {
    track_stream_window(c);
    return;
  }
  const uint32_t header = guest_r32(kTsHeader);
  const uint32_t last = guest_r32(header + kThRecordBlockBytes) / kChunkRecordBytes - 1;
  const uint32_t camera = c.eax;
  // The chunks left to the road's end: a camera past it has none left.
  int32_t window = static_cast<int32_t>(last - camera);
  if (window < kWindowLeast) window = kWindowLeast;
  if (window > kWindowMost) window = kWindowMost;
  if (window != guest_rs32(kTsWindow)) {
    if (!g_fix.open_road_logged) {
      g_fix.open_road_logged = true;
      host_log("open road: streaming stops at its last chunk %d (camera at %d)", static_cast<int32_t>(last),
               static_cast<int32_t>(camera));
    }
    guest_w32(kTsWindow, static_cast<uint32_t>(window));
    guest_w32(kTsKept, static_cast<uint32_t>(window + kWindowKeptExtra));
  }
  // The drawn count is only ever lowered here, to stay two short of the window.
  if (guest_rs32(kTsDrawn) > window - kWindowDrawnLess) guest_w32(kTsDrawn, static_cast<uint32_t>(window - kWindowDrawnLess));
  // Runs last so that it works with the words just set; eax still holds the camera's chunk.
  track_stream_window(c);
}

void fix_track_wait_chunk(GuestCpuState& c) {
  // Purely diagnostic: at most six lines a run, and the wait below goes ahead unchanged in every
  // case.
  if (emu_file_log_on() && g_fix.untagged_chunks_logged < kUntaggedChunkLines) {
    const int32_t n = static_cast<int32_t>(c.eax & guest_r32(kTsChunkMask));
    const uint32_t record = scene_track::chunk_record(n);
    if (record != 0 && guest_r32(record + kCrTag) != kTrackChunkTag) {
      ++g_fix.untagged_chunks_logged;
      host_log("track: chunk %d record is tagged %08x, not TRKD", n, guest_r32(record + kCrTag));
    }
  }
  track_wait_chunk(c);
}

void fix_text_entry_edit(GuestCpuState& c) {
  // Kept now, because the text entry leaves its result in eax.
  const uint32_t text = c.eax;
  text_entry_run(c);
  // Set even when the entry was left without accepting; the exit save compares the file and skips
  // an unchanged block.
  g_fix.settings_changed = true;
  // The upper bound leaves room for the full 48 bytes that may be read below 0x10000000.
  if (host_switches().diag && text >= 0x400000 && text <= 0xFFFFFCF) {
    char shown[kTextShownBytes + 1];
    guest_string_read(text, shown, sizeof shown);
    host_log("text entry closed with \"%s\" (%s)", shown, (c.eax & 0xFF) != 0 ? "accepted" : "left");
  }
}

void fix_shape_load(GuestCpuState& c) {
  char name[kEmuGuestPathSize];
  // The name comes from the stack argument, so it is read before the load returns and moves the
  // stack.
  guest_string_read(arg<0>(c), name, sizeof name);
  shape_load(c);
  if (c.eax == 0 || guest_r16(kSpeedUnitKmh) == 0) return;
  fix_kmh_label(c.eax, name);
}

// Clears the sources too, so until they are set again steering falls back to the game's own
// reading.
void game_fix_reset() {
  g_fix = GameFixState{};
  g_fix_sources = GameFixSources{};
}
