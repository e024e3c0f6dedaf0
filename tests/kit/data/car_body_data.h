#pragma once
// Writer of the game's car body data files as they are once unpacked (the .bdy files): the box of
// the car, its mass and moment of inertia, and the driving data of the computer drivers (curvature
// reference, base speed factor, speed gain table, gear speeds, drive factor), int32 16.16 values,
// then the sound variant.
#include <cstdint>
#include <vector>

namespace car_body_data {

constexpr uint32_t kBytes = 460;
constexpr uint32_t kSpeedGainEntries = 100;
constexpr uint32_t kGearSpeedEntries = 6;

struct Description {
  int32_t half_extents[3];  // half width, half height, half length
  int32_t inertia;
  int32_t mass;
  int32_t curvature_reference;  // never 0
  int32_t base_speed_factor;
  int32_t speed_gains[kSpeedGainEntries];  // speed gained per step, by whole metres per second
  int32_t gear_speeds[kGearSpeedEntries];
  int32_t drive_factor;  // its integer part the engine's top speed
  int32_t sound_variant;
};

// A car a computer driver can race with: a box of 1.8 by 1.4 by 4.2, gains that fall with speed,
// gears up to 70 m/s.
Description drivable();
std::vector<uint8_t> image(const Description& d);

}  // namespace car_body_data
