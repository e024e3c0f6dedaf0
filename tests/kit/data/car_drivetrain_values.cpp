#include "tests/kit/data/car_drivetrain_values.h"

#include "game/car/car_drivetrain.h"

namespace car_drivetrain_values {

int32_t wheel_speed_decay(int32_t gear) {
  // Reverse, neutral and first the fastest (0.7 m/s a step), the higher gears less.
  constexpr int32_t kByGear[kLastGear - kFirstGear + 1] = {6, 6, 6, 5, 4, 3, 2, 2};
  if (gear < kFirstGear || gear > kLastGear) return 0;
  return kByGear[gear - kFirstGear];
}

ImageTable wheel_speed_decay_table() {
  ImageTable t{kWheelSpeedDecay + static_cast<uint32_t>(4 * kFirstGear), {}};
  for (int32_t g = kFirstGear; g <= kLastGear; ++g) {
    const auto v = static_cast<uint32_t>(wheel_speed_decay(g));
    for (uint32_t b = 0; b < 4; ++b) t.bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  return t;
}

}  // namespace car_drivetrain_values
