#pragma once
// The car drivetrain's own data in the program image: the per-gear wheel-speed decay table, by
// which the driven wheels come back to the car's speed once they run ahead of it (an int32 for
// each gear from reverse, -2, to the sixth, 5, ending where the wheelspin flag begins).
#include <cstdint>
#include <vector>

namespace car_drivetrain_values {

constexpr int32_t kFirstGear = -2;
constexpr int32_t kLastGear = 5;

// The table entry of a gear (a wheel speed falls by entry x 30 / 256 16.16 units a step, about
// entry x 0.117 m/s).
int32_t wheel_speed_decay(int32_t gear);

// The table as it lies in the image: the address of reverse's entry and its bytes.
struct ImageTable {
  uint32_t address;
  std::vector<uint8_t> bytes;
};
ImageTable wheel_speed_decay_table();

}  // namespace car_drivetrain_values
