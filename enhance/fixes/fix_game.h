#pragma once
// Small game fixes, each a hook in place of one game routine: proportional steering from a wheel,
// a pad or the autopilot while the player steers with the keys; a stream marker refused where an
// audio block belongs; the open road's streaming window kept inside the road; the text entry
// marking the settings as changed; the km/h label put into the two dashboard masks; and, with the
// file log on, a line for each of the first chunk records that are not track chunks.
#include <cstdint>

#include "host/runtime/cpu_state.h"

struct GameFixState {
  bool settings_changed = false;      // a text entry ran; never cleared
  bool stream_marker_logged = false;  // once per run
  bool open_road_logged = false;      // once per run
  int32_t untagged_chunks_logged = 0;  // at most six lines
};
GameFixState& game_fix_state();

// What start-up connects: the analogue steering value of a wheel or a pad (-1000..1000, 0 none)
// and the autopilot's steering value (read instead with KVR_AUTOPILOT). nullptr answers 0.
struct GameFixSources {
  int32_t (*analog_steer)();
  int32_t (*autopilot_stick)();
};
void game_fix_set_sources(const GameFixSources& sources);

// The steering value written into a control word for an analogue value v on a plain or mirrored
// track: 1..30 (never 3) or 33..62 (never 60).
uint32_t fix_steer_value(int32_t v, bool mirrored);

void fix_read_driving_controls(GuestCpuState& c);  // in place of the player's control reader
void fix_steer_toward_input(GuestCpuState& c);     // in place of the digital steering step
void fix_stream_block_feed(GuestCpuState& c);      // in place of the audio stream block feed
void fix_track_stream_window(GuestCpuState& c);    // in place of the track chunk window keeper
void fix_track_wait_chunk(GuestCpuState& c);       // in place of the track chunk wait
void fix_text_entry_edit(GuestCpuState& c);        // in place of the on-screen text entry
void fix_shape_load(GuestCpuState& c);             // in place of the shape file loader

// Where the km/h label of the mask loaded last is kept.
constexpr uint32_t kKmhLabelArea = 0x5C2000;
constexpr uint32_t kKmhLabelAreaBytes = 0x1000;

void game_fix_reset();  // tests
