#pragma once
// The autopilot (KVR_AUTOPILOT): drives the player's car in every race along the trail another car
// of the race leaves. Each race step it records that car's path as points, steers toward a point
// ahead on the trail, works the accelerator and brake by a simple rule, shifts out of neutral and
// reverse, and backs off in reverse when the car is stuck. It acts only through its two outputs:
// a steering value the steering fix writes into the player's control word, and key bits the
// input pump turns into key presses.
#include <cstdint>

struct AutopilotPoint {
  float x, z;
};

constexpr int32_t kAutopilotTrailPoints = 20000;

struct AutopilotState {
  int32_t ap_last_race_step;  // starts at -100
  double ap_last_ms;
  float ap_prev_x, ap_prev_z;
  int32_t backoff_steps;
  int32_t stuck_steps;
  int32_t ap_step;
  int32_t trail_index;
  int32_t trail_count;
  AutopilotPoint trail[kAutopilotTrailPoints];
  int32_t autopilot_stick;  // -1000..1000, negative steers as the steer-left key; 0 none
  int32_t autopilot_keys;   // 1 accelerator, 2 brake, 4 gear up, 8 gear down
};

// Key bits of autopilot_keys.
constexpr int32_t kAutopilotAccelerator = 1;
constexpr int32_t kAutopilotBrake = 2;
constexpr int32_t kAutopilotGearUp = 4;
constexpr int32_t kAutopilotGearDown = 8;

// One autopilot step; the race step hook runs it after the game's race step.
void tool_autopilot_step();

int32_t autopilot_stick();
int32_t autopilot_keys();
const AutopilotState& autopilot_state();

void autopilot_reset();  // tests: the start state
