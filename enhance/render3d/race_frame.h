#pragma once
// The race frame hook: around the game's race frame entry it keeps the view set at 0 while
// Enhanced 3D is in force, serves the draw-chunk diagnostics, takes the tracked-word snapshot for
// extra frames, watches whether the player's car is drawn, brackets the frame with the capture's
// begin and end, and keeps the frame statistics with their 5-second log lines (KVR_DIAG).
#include <cstdint>

#include "host/runtime/cpu_state.h"

struct RaceFrameStats {
  uint32_t own_frames, extra_frames;
  double draw_ms_sum;
  double frame_end_ms;
  uint32_t dropped_no_car, dropped_short;
  uint32_t steps_no_time;
  double period_start_ms;
};

struct RaceFrameState {
  bool in_race_frame;
  double last_race_frame_ms;
  bool view_set_forced;
  bool log_env_read;
  bool draw_log;
  int32_t chunks_override;
  uint32_t logged_mask;  // starts at 1
  int32_t logged_chunks;
  uint32_t largest[3];   // points, objects, second points
  int32_t np_log;        // -1: not read yet
  uint32_t np_line;
  bool chunks_clamp_logged;
  RaceFrameStats stats;
};

void enh_race_frame(GuestCpuState& c);

RaceFrameState& race_frame_state();

// Where each race frame's host time is noted (the input pump's race-frame time); set by start-up.
void race_frame_set_note(void (*note)(double host_ms));

// Tests: the start state.
void race_frame_reset();
