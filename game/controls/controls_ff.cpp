// The force-feedback effects the game asks of the force-feedback library: opening the stick on
// the first port that answers, jolts, the tyre force and speed-dependent vibrations of every race
// step, buffeting, and clearing, enabling and disabling every force.
#include "game/controls/controls_ff.h"

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_neighbours.h"
#include "game/controls/controls_regs.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"
#include "game/race/hud/hud_speed_units.h"

namespace {
// Turns car state into calls to the force-feedback library, made through import slots. Opening the
// stick sets kFfSwitch, which the close, clear, enable and disable routines test before they call
// the library. Jolts are single calls with strength, direction and duration, while tyre forces and
// vibrations remember what was last sent and call again only on a change. Buffeting holds back the
// tyre forces through kJoyBuffetingOn, and clearing the forces releases them.
constexpr uint32_t kPorts = 4;
constexpr uint32_t kImpactTicks = 25;
constexpr int32_t kForceLimit = 100;

int32_t ff_word(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }
bool ff_on() { return guest_r16(kFfSwitch) != 0; }

// The library takes its arguments the C way: the caller removes them.
uint32_t ff_call(GuestCpuState& c, uint32_t slot, uint32_t routine, std::initializer_list<uint32_t> args) {
  uint32_t result = guest_slot_call(c, slot, routine, args);
  // Every argument is one dword, so a call with three arguments moves esp up by 12.
  c.esp += 4 * static_cast<uint32_t>(args.size());
  return result;
}

uint32_t jolt(GuestCpuState& c, uint32_t routine, int32_t strength, int32_t direction, int32_t ms) {
  return ff_call(c, kSlotFfJolt, routine,
                 {static_cast<uint32_t>(strength), static_cast<uint32_t>(direction), static_cast<uint32_t>(ms)});
}

// The car's speed as 16.16 miles per hour.
int32_t speed_mph16(uint32_t car) {
  // The choice of speed field depends on the watched car's index, not on the car passed in.
  bool player = ff_word(kWatchedCarIndex) < ff_word(kPlayerCount);
  int32_t v = ff_word(car + (player ? car::kForwardVelocity : car::kRoadSpeed));
  return static_cast<int32_t>(static_cast<uint32_t>(hud_speed_units16(v, kHudMphFactor)));
}
// The shift drops the fraction, so a forward speed below one mile per hour counts as 0.
int32_t speed_mph(uint32_t car) { return speed_mph16(car) >> 16; }

int32_t clamp_force(int32_t v) { return v < -kForceLimit ? -kForceLimit : v > kForceLimit ? kForceLimit : v; }

// The flag limits the library call to a vibration that was started, so this can run on every step.
void x_clear(GuestCpuState& c) {
  if (guest_r32(kFfXVibrationOn) != 0) {
    ff_call(c, kSlotFfXVibrationClear, kFfUpdateVibrations, {});
    guest_w32(kFfXVibrationOn, 0);
  }
}
void y_clear(GuestCpuState& c) {
  if (guest_r32(kFfYVibrationOn) != 0) {
    ff_call(c, kSlotFfYVibrationClear, kFfUpdateVibrations, {});
    guest_w32(kFfYVibrationOn, 0);
  }
}

struct Band {
  // A band applies to speeds under its limit that no earlier band took.
  int32_t below, frequency, strength;
};
// The limits must stay in ascending order because the first match is used: 12 mph skips 10 and
// takes the band below 15, with frequency 7 and strength 17.
constexpr Band kBands[] = {{5, 5, 15},   {10, 6, 16},  {15, 7, 17},  {20, 8, 18},
                           {30, 9, 19},  {40, 10, 20}, {80, 11, 21}, {150, 12, 22}};
// Used from 150 mph up; its limit is never compared.
constexpr Band kTopBand = {0, 13, 24};
}  // namespace

// Tries ports 1 to 4 and keeps the first where both the stick opens and the echo answers. Does
// nothing if a stick is already open; if no port answers, the switch stays 0.
void ff_open(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kFfOpen;
  if (!ff_on()) {
    for (uint32_t port = 1; port <= kPorts; ++port) {
      ff_call(c, kSlotFfSetJoystickPort, r, {port});
      // Only the low byte of the library's result counts.
      uint32_t flag = ff_call(c, kSlotFfInitStick, r, {kJoyStickRecord}) & 0xFF;
      guest_w16(kFfSwitch, static_cast<uint16_t>(flag));
      if (flag != 0 && (ff_call(c, kSlotFfEcho, r, {}) & 0xFF) != 0) break;
      // Undoes the attempt before the next port is tried, so that the switch is non-zero only for
      // a stick that passed both tests.
      guest_w16(kFfSwitch, 0);
      ff_call(c, kSlotFfCloseStick, r, {});
      guest_loop_tick();
    }
  }
  ret(c);
}

void ff_close(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (ff_on()) {
    // Forces are cleared while the stick is still open; the switch goes to 0 last, which turns
    // later guarded calls into no-ops.
    ff_call(c, kSlotFfClearForces, kFfClose, {});
    ff_call(c, kSlotFfCloseStick, kFfClose, {});
    guest_w16(kFfSwitch, 0);
  }
  ret(c);
}

void ff_disable_forces(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (ff_on()) ff_call(c, kSlotFfDisableForces, kFfDisableForces, {});
  ret(c);
}

void ff_enable_forces(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (ff_on()) ff_call(c, kSlotFfEnableForces, kFfEnableForces, {});
  ret(c);
}

void ff_clear_forces(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (ff_on()) {
    ff_call(c, kSlotFfClearForces, kFfClearForces, {});
    // Clearing ends any buffeting too, so the flag has to follow, or ff_set_tyre_forces would stay
    // silent.
    guest_w32(kJoyBuffetingOn, 0);
  }
  ret(c);
}

void ff_jolt_collision(GuestCpuState& c) {
  KeepAllButEax keep(c);
  int32_t m16 = speed_mph16(c.eax);
  // Adds half the speed to 70 and shortens the jolt by one per mile per hour. At 40 mph that is
  // strength 90 for 160 ms; strength tops out from 60 mph and the duration bottoms out from 120.
  int32_t strength = 70 + (m16 >> 17);
  if (strength > 100) strength = 100;
  int32_t duration = 200 - (m16 >> 16);
  if (duration < 80) duration = 80;
  jolt(c, kFfJoltCollision, strength, static_cast<int32_t>(c.edx) <= 0 ? 315 : 45, duration);
  ret(c);
}

void ff_jolt_impact(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t kArgBytes = 16;
  uint32_t car = c.eax;
  int32_t side = arg<0, int32_t>(c);
  int32_t s = arg<3, int32_t>(c);
  int32_t t = ff_word(kTimerTickCounter);
  int32_t last = ff_word(kFfLastImpactTick);
  // Swallows impacts within 25 ticks of the last jolt: after one at tick 100, ticks 100 to 124 are
  // dropped and 125 passes. A counter that has gone back below the stored tick does not block, and
  // the 64-bit sum cannot overflow.
  if (last <= t && static_cast<int64_t>(t) < static_cast<int64_t>(last) + kImpactTicks) {
    ret(c, kArgBytes);
    return;
  }
  // Stored only for jolts that pass, so dropped impacts do not lengthen the wait.
  guest_w32(kFfLastImpactTick, static_cast<uint32_t>(t));
  struct Step {
    int32_t below, strength, ms;
  };
  // Ascending limits, each exclusive: s = 20480 misses the second step and gives strength 90 for
  // 200 ms. From 1048576 up the defaults of 100 and 280 hold.
  static constexpr Step kSteps[] = {{8192, 80, 100}, {20480, 85, 150}, {65536, 90, 200}, {1048576, 95, 240}};
  int32_t strength = 100, ms = 280;
  for (const Step& st : kSteps) {
    if (s < st.below) {
      strength = st.strength;
      ms = st.ms;
      break;
    }
  }
  // The watched car gets direction 315 whatever the side; for other cars the sign of the side
  // decides.
  bool watched = guest_r32(car + car::kCarIndex) == guest_r32(kWatchedCarIndex);
  jolt(c, kFfJoltImpact, strength, watched || side <= 0 ? 315 : 45, ms);
  ret(c, kArgBytes);
}

void ff_jolt_road_edge(GuestCpuState& c) {
  KeepAllButEax keep(c);
  jolt(c, kFfJoltRoadEdge, 70, c.edx != 0 ? 90 : 270, 180);
  ret(c);
}

// Sends two equal jolts in opposite directions, 90 and 270.
void ff_jolt_shake(GuestCpuState& c) {
  KeepAllButEax keep(c);
  jolt(c, kFfJoltShake, 60, 90, 110);
  jolt(c, kFfJoltShake, 60, 270, 110);
  ret(c);
}

void ff_jolt_gear_change(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t car = c.eax;
  int32_t gear = ff_word(car + car::kGear);
  // Gear -1 gives no jolt.
  if (gear != -1) {
    int32_t rpm = ff_word(car + car::kEngineSpeed);
    // Strength rises with engine speed: 5000 falls below 5888 and gives 32.
    int32_t strength = rpm < 4096 ? 12 : rpm < 4864 ? 22 : rpm < 5888 ? 32 : 42;
    // A shift down pushes towards 180 and any other change towards 0, so kGearBefore must still
    // hold the old gear when this runs.
    jolt(c, kFfJoltGearChange, strength, gear < ff_word(car + car::kGearBefore) ? 180 : 0, 80);
  }
  ret(c);
}

void ff_set_tyre_forces(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t car = c.eax;
  // While buffeting runs, the tyre forces are neither sent nor remembered.
  if (guest_r32(kJoyBuffetingOn) == 0) {
    // The shift divides by 8192, so a force of 819200 already reaches the limit of 100.
    int32_t x = clamp_force(ff_word(car + car::kLateralForce) >> 13);
    int32_t y = clamp_force(ff_word(car + car::kLongitudinalForce) >> 13);
    // Compared after clamping, so changes beyond the limit cause no further library calls.
    if (x != ff_word(kFfLastTyreX) || y != ff_word(kFfLastTyreY)) {
      guest_w32(kFfLastTyreX, static_cast<uint32_t>(x));
      guest_w32(kFfLastTyreY, static_cast<uint32_t>(y));
      ff_call(c, kSlotFfXYVectorForce, kFfSetTyreForces, {static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
    }
  }
  ret(c);
}

void ff_update_vibrations(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kFfUpdateVibrations;
  uint32_t car = c.eax;
  int32_t mph = speed_mph(car);
  if (mph == 0) {
    x_clear(c);
    y_clear(c);
    ret(c);
    return;
  }
  Band band = kTopBand;
  for (const Band& b : kBands) {
    if (mph < b.below) {
      band = b;
      break;
    }
  }
  int32_t f = band.frequency, a = band.strength;
  // A running vibration is left alone while frequency and strength match the last step; a new band
  // starts it again with new values.
  bool same_band = ff_word(kFfLastBandFrequency) == f && ff_word(kFfLastBandStrength) == a;
  bool x_same = guest_r32(kFfXVibrationOn) != 0 && same_band;
  bool y_same = guest_r32(kFfYVibrationOn) != 0 && same_band;
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  uint32_t kind = guest_r32(car + car::kSurface);
  // The unsigned compare also catches negative surface values, which would otherwise index outside
  // the four table entries.
  uint32_t code = kind > 3 ? kFfGroundNone : guest_r32(kFfGroundTable + 4 * kind);
  switch (code) {
    case kFfGroundNone:
      x_clear(c);
      y_clear(c);
      break;
    case kFfGroundWeakX:
      if (!x_same) {
        // The lowest band has strength 15 and frequency 5, so the reduced values stay positive at
        // 13 and 3.
        ff_call(c, kSlotFfXVibration, r, {u(a - 2), u(a - 2), u(f - 2)});
        guest_w32(kFfXVibrationOn, 1);
      }
      break;
    case kFfGroundX:
      if (!x_same) {
        ff_call(c, kSlotFfXVibration, r, {u(a), u(a), u(f)});
        guest_w32(kFfXVibrationOn, 1);
      }
      break;
    case kFfGroundXY:
      if (!x_same) {
        // Passes a fixed 1 where the other surfaces pass the band's frequency; here the band
        // frequency goes to the Y vibration.
        ff_call(c, kSlotFfXVibration, r, {u(a), u(a), 1});
        guest_w32(kFfXVibrationOn, 1);
      }
      if (!y_same) {
        ff_call(c, kSlotFfYVibration, r, {0, u(a - 4), u(f)});
        guest_w32(kFfYVibrationOn, 1);
      }
      break;
    default:
      // Any other code address in the table is the game's own code: the routine goes on there.
      guest_dispatch(c, code);
      // Leaves without storing the band or returning to the caller, since the dispatched code
      // takes over the rest of the routine.
      return;
  }
  // Stored only after the comparisons above, which need the values of the previous step.
  guest_w32(kFfLastBandFrequency, u(f));
  guest_w32(kFfLastBandStrength, u(a));
  ret(c);
}

// Acts only on a change of state, so repeated requests with the same eax do not restart the
// effect.
void ff_set_buffeting(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kFfSetBuffeting;
  bool start = c.eax != 0;
  bool on = guest_r32(kJoyBuffetingOn) != 0;
  if (on && !start) {
    call(c, kFfClearForces, r);
  } else if (!on && start) {
    call(c, kFfClearForces, r);
    // Must follow the clear, which itself sets this flag to 0.
    guest_w32(kJoyBuffetingOn, 1);
    ff_call(c, kSlotFfBuffeting, r, {80});
  }
  ret(c);
}

// Takes the car in eax and returns its speed there in whole miles per hour.
void car_speed_mph(GuestCpuState& c) { ret_eax(c, static_cast<uint32_t>(speed_mph(c.eax))); }
