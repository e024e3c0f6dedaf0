#pragma once
// The race step hook: runs the game's race step and keeps, around it, the step timing and counts,
// the diagnostic lines (KVR_DIAG), the game's force-effects flag in line with the host's setting,
// the autopilot's turn (KVR_AUTOPILOT), the network check line while a linked game is on, and the
// step interval that the Enhanced 3D extra frames are scheduled by.
#include <cstdint>

#include "host/runtime/cpu_state.h"

struct RaceStepState {
  uint32_t race_step_count;  // since the program started; never reset
  double step_time_sum_ms;   // time in the game's race step since the statistics last logged
  uint32_t step_time_count;
  double diag_last_step_ms;
  int32_t diag_gear;         // starts at 99
  bool diag_moved;
  int32_t diag_start_x, diag_start_z;
  uint32_t net_step;
  uint32_t net_check;
  double net_last_ms;
  double step_interval_ms;   // smoothed interval between steps; starts at 30
  double last_step_end_ms;
  bool step_ran;             // a step ran since the last own race frame
};

void tool_race_step(GuestCpuState& c);

RaceStepState& race_step_state();

// What start-up connects: where each step's host time is noted (a race is on while the latest is
// young), and the autopilot's step.
struct RaceStepHooks {
  void (*step_noted)(double host_ms);
  void (*autopilot_step)();
  bool (*net_game_active)();  // a linked game is on (IPX)
};
void race_step_set_hooks(const RaceStepHooks& hooks);
const RaceStepHooks& race_step_hooks();

uint32_t race_step_count();

// Tests: the start state, hooks cleared.
void race_step_reset();
