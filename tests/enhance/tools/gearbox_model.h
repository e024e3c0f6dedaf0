#pragma once
// The automatic gearbox's rules written out once more, for following a car's gear step by step
// from the car data it was made from: the gear-change timer, the up-shift when the engine speed
// that the car's forward speed gives in its gear is above that gear's up-shift speed (not in top
// gear), the down-shift when the next lower gear's would be below 15/16 of that gear's up-shift
// speed (not from first), and the change time that follows a change.
#include <cstdint>

#include "tests/kit/data/car_spec_text.h"

struct GearboxModel {
  int32_t gear_entries;   // forward gears + 2
  int32_t final_drive;    // 16.16
  int32_t ratios[8];      // by gear + 2
  int32_t upshift[8];     // engine speed, by gear + 2 (forward gears but the top one)
  int32_t change_time;    // steps of a gear change
  int32_t car_model;      // model 4 sometimes takes three steps more

  // The car data as the reader of car specifications lays it out: the ratios as given, every
  // up-shift speed the engine limit less 100.
  static GearboxModel of(const CarSpecDescription& d, int32_t car_model) {
    GearboxModel m{};
    m.gear_entries = d.gears;
    m.final_drive = d.fixed_items[34];
    for (int32_t k = 0; k < d.gears && k < 8; ++k) m.ratios[k] = d.ratios[static_cast<size_t>(k)];
    for (int32_t k = 2; k <= d.gears - 2 && k < 8; ++k) m.upshift[k] = d.engine_limit - 100;
    m.change_time = d.items62_66[0];
    m.car_model = car_model;
    return m;
  }

  int32_t top_gear() const { return gear_entries - 3; }
  int32_t upshift_speed(int32_t gear) const { return upshift[gear + 2]; }

  // The engine speed of forward speed `vf` (16.16) in `gear`: ((vf >> 8)(F >> 8) >> 8)(ratio >> 8)
  // >> 16.
  int64_t rpm(int32_t vf, int32_t gear) const {
    const int64_t s = (int64_t{vf >> 8} * (final_drive >> 8)) >> 8;
    return (s * (ratios[gear + 2] >> 8)) >> 16;
  }
  // The lowest forward speed (16.16) at which `gear` shifts up.
  int32_t upshift_at(int32_t gear) const {
    int32_t v = 0;
    while (rpm(v, gear) <= upshift_speed(gear)) v += 0x100;
    return v;
  }

  // One call of the gearbox on a car in `gear` with the timer `timer` and forward speed `vf`, at
  // race clock `clock`: the gear and timer after it.
  void step(int32_t& gear, int32_t& timer, int32_t vf, uint32_t clock) const {
    if (timer > 0) {
      --timer;
      if (timer != 0) return;
      timer = -1;
    }
    const int32_t before = gear;
    if (gear != top_gear() && upshift_speed(gear) < rpm(vf, gear)) {
      ++gear;
    } else if (gear != 0 && rpm(vf, gear - 1) < int64_t{upshift_speed(gear - 1)} * 15 / 16) {
      --gear;
    }
    if (gear != before) timer = change_time + (car_model == 4 && (clock & 0x31u) == 0x10u ? 3 : 0);
  }
};
