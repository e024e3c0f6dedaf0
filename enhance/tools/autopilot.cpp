/*
 * Makes the player's car follow the path of another car in the race. Each call reads both cars
 * from guest memory, extends the other car's trail, finds the trail point nearest the player, aims
 * at one further on and turns angle and speed into a stick value and key bits. What is kept
 * between calls is in g_ap, and the results are read through autopilot_stick and autopilot_keys.
 * It must run once per race step, after the step is counted, because speed and the stuck and key
 * timers are measured in calls.
 */
#include "enhance/tools/autopilot.h"

#include <cmath>
#include <memory>

#include "enhance/tools/race_step.h"
#include "game/flow/flow_race_config.h"
#include "game/race/hud/hud_state.h"
#include "game/race/race_cars.h"
#include "game/controls/controls_car_fields.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"

namespace {

constexpr int32_t kApFirstLastStep = -100;
constexpr int64_t kApNewRaceSteps = 100;
constexpr double kApNewRacePauseMs = 1000.0;
constexpr float kApNewRaceJumpSq = 400.0f;
constexpr float kApTrailSpacingSq = 4.0f;
constexpr int32_t kApNearestLook = 200;
constexpr float kApSteerScale = 1400.0f;
constexpr int32_t kApSteerMost = 1000;
constexpr int32_t kApSteerDead = 14;
constexpr float kApArrived = 6.0f;
constexpr int32_t kApStuckFrom = 301;
constexpr float kApStuckSpeed = 0.2f;
constexpr int32_t kApStuckSteps = 101;
constexpr int32_t kApBackoffSteps = 70;
constexpr int32_t kApDiagEvery = 330;
constexpr int32_t kApGearNeutral = -1;
constexpr int32_t kApGearReverse = -2;

// make_unique zeroes the state, so only the one start value that is not 0 is set here.
std::unique_ptr<AutopilotState> ap_fresh() {
  auto s = std::make_unique<AutopilotState>();
  s->ap_last_race_step = kApFirstLastStep;
  return s;
}
std::unique_ptr<AutopilotState> g_ap = ap_fresh();

bool ap_usable(uint32_t car) { return car >= 0x400000 && car < 0xFFFFC00; }
// Guest values here are 16.16 fixed point: 0x18000 reads as 1.5.
float ap_unit(uint32_t address) { return static_cast<float>(guest_rs32(address)) / 65536.0f; }
float ap_dist_sq(const AutopilotPoint& p, float x, float z) {
  const float dx = p.x - x, dz = p.z - z;
  return dx * dx + dz * dz;
}

}  // namespace

void tool_autopilot_step() {
  AutopilotState& s = *g_ap;
  s.autopilot_stick = 0;
  s.autopilot_keys = 0;
  const int32_t count = guest_rs32(kCarsInRace);
  const int32_t viewed = guest_rs32(kLocalPlayerIndex);
  if (count < 2 || viewed >= count) return;
  const uint32_t car = guest_r32(kCarTable + 4 * static_cast<uint32_t>(viewed));
  const uint32_t other = guest_r32(kCarTable + 4 * (viewed == 0 ? 1u : 0u));
  if (!ap_usable(car) || !ap_usable(other)) return;

  const float x = ap_unit(car), z = ap_unit(car + 8);
  const float ox = ap_unit(other), oz = ap_unit(other + 8);
  const float fx = ap_unit(car + 60), fz = ap_unit(car + 68);
  const double now = host_clock_ms();

  const uint32_t steps = race_step_count();
  const float jump_x = x - s.ap_prev_x, jump_z = z - s.ap_prev_z;
  // The first call starts a race through the -100: a step count of 1 is 101 past it, over the
  // limit of 100. Later it takes more than 100 steps without a call, or a pause of over a second
  // together with a jump of more than 20 units (400 is the square).
  const bool start = static_cast<int64_t>(steps) - s.ap_last_race_step > kApNewRaceSteps ||
                     (now - s.ap_last_ms > kApNewRacePauseMs && jump_x * jump_x + jump_z * jump_z > kApNewRaceJumpSq);
  s.ap_last_ms = now;
  if (start) {
    s.backoff_steps = 0;
    s.stuck_steps = 0;
    s.ap_step = 0;
    s.trail_index = 0;
    s.trail_count = 0;
    s.ap_prev_x = x;
    s.ap_prev_z = z;
    host_log("autopilot: race start, player car %u of %d at %.1f %.1f, opponent at %.1f %.1f",
             static_cast<unsigned>(viewed), count, x, z, ox, oz);
  }
  s.ap_last_race_step = static_cast<int32_t>(steps);
  s.ap_step += 1;

  // A point is added when the other car is over 2 units from the last one; once the array is full
  // the trail stops growing.
  if (s.trail_count == 0 ||
      (s.trail_count <= kAutopilotTrailPoints - 1 && ap_dist_sq(s.trail[s.trail_count - 1], ox, oz) > kApTrailSpacingSq)) {
    s.trail[s.trail_count] = {ox, oz};
    s.trail_count += 1;
  }

  const float moved_x = x - s.ap_prev_x, moved_z = z - s.ap_prev_z;
  const float speed = std::sqrt(moved_x * moved_x + moved_z * moved_z);
  s.ap_prev_x = x;
  s.ap_prev_z = z;

  // Looking only forward, at 200 points at most, keeps the index from ever going back.
  const int32_t look_end = s.trail_index + kApNearestLook < s.trail_count ? s.trail_index + kApNearestLook : s.trail_count;
  int32_t nearest = s.trail_index;
  float nearest_sq = ap_dist_sq(s.trail[nearest], x, z);
  for (int32_t i = s.trail_index + 1; i < look_end; ++i) {
    const float d = ap_dist_sq(s.trail[i], x, z);
    if (d < nearest_sq) {
      nearest_sq = d;
      nearest = i;
    }
  }
  s.trail_index = nearest;

  AutopilotPoint target = s.trail[s.trail_index];
  if (s.trail_count > s.trail_index + 1) {
    // Looks further ahead at speed: 2 units per step gives 34 units. The first point at least that
    // far off is the target, or the newest one if none is.
    const float ahead = 12.0f * speed + 10.0f;
    target = s.trail[s.trail_count - 1];
    for (int32_t i = s.trail_index; i <= s.trail_count - 2; ++i) {
      if (ap_dist_sq(s.trail[i], x, z) >= ahead * ahead) {
        target = s.trail[i];
        break;
      }
    }
  }
  const float dx = target.x - x, dz = target.z - z;
  const float dist = std::sqrt(dx * dx + dz * dz);

  // The signed angle from the car's forward vector to the target, from cross and dot product, so
  // neither vector needs unit length. Facing +z, a target toward +x gives a positive angle.
  float angle = std::atan2(dx * fz - dz * fx, dx * fx + dz * fz);
  if (guest_r32(kMirroredTrack) != 0) angle = -angle;

  const float scaled = kApSteerScale * angle;
  int32_t steer = scaled >= static_cast<float>(kApSteerMost)    ? kApSteerMost
                  : scaled <= -static_cast<float>(kApSteerMost) ? -kApSteerMost
                                                                : static_cast<int32_t>(scaled);
  if (steer >= -kApSteerDead && steer <= kApSteerDead) steer = 0;

  // Stays 0, so the car coasts, close to the target and between the two rules below: at speed 2 an
  // angle of 0.4 neither brakes nor accelerates.
  int32_t drive = 0;
  if (dist < kApArrived) {
    steer = 0;
  } else if (std::fabs(angle) > 0.5f && speed > 0.5f) {
    drive = kAutopilotBrake;
  } else if (speed <= 1.0f || std::fabs(angle) <= 0.25f) {
    drive = kAutopilotAccelerator;
  }

  const int32_t gear = guest_rs32(kHudDrawnGear);
  // Changes between 0 and 1 every 8 steps, so a gear bit is released between presses instead of
  // being held.
  const int32_t half = (s.ap_step / 8) % 2;
  int32_t keys;
  if (s.backoff_steps > 0) {
    s.backoff_steps -= 1;
    steer = -steer;
    keys = gear == kApGearReverse ? kAutopilotBrake : kAutopilotBrake + kAutopilotGearDown * half;
    if (s.backoff_steps == 0) {
      // Clearing the count lets the equality test below fire again; it could otherwise carry on
      // from 101 and miss it.
      s.stuck_steps = 0;
      if (gear == kApGearReverse) keys += kAutopilotGearUp * half;
    }
  } else {
    keys = drive + (gear == kApGearNeutral ? kAutopilotGearUp * half : 0);
    if (s.ap_step >= kApStuckFrom && (keys & kAutopilotAccelerator) != 0 && speed < kApStuckSpeed) {
      s.stuck_steps += 1;
      if (s.stuck_steps == kApStuckSteps) {
        s.backoff_steps = kApBackoffSteps;
        host_log("autopilot: stuck at %.1f %.1f, backing off", x, z);
      }
    } else {
      s.stuck_steps = 0;
    }
    if (s.backoff_steps == 0 && gear == kApGearReverse) keys += kAutopilotGearUp * half;
  }

  s.autopilot_stick = steer;
  s.autopilot_keys = keys;

  if (host_switches().diag && s.ap_step % kApDiagEvery == 0) {
    host_log("autopilot: step %d at %.1f %.1f speed %.2f/step, trail %d/%d, angle %.2f, stick %d keys %d gear %d",
             s.ap_step, x, z, speed, s.trail_index, s.trail_count, angle, steer, keys, gear);
  }
}

int32_t autopilot_stick() { return g_ap->autopilot_stick; }
int32_t autopilot_keys() { return g_ap->autopilot_keys; }
const AutopilotState& autopilot_state() { return *g_ap; }

void autopilot_reset() { g_ap = ap_fresh(); }
