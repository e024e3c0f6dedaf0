#pragma once
// Speeds as the game shows them: a 16.16 speed in metres a second times a 16.16 factor to km/h or
// mph, the 64-bit product rounded half up to 16.16 units.
#include <cstdint>

constexpr uint32_t kHudKmhFactor = 0x39999;  // 3.6
constexpr uint32_t kHudMphFactor = 0x23D70;  // 2.24

// |speed| in 16.16 units of `factor` (the magnitude as `neg` gives it, so INT32_MIN counts 2^31).
inline uint64_t hud_speed_units16(int32_t speed, uint32_t factor) {
  const uint64_t size = speed < 0 ? uint64_t{0u - static_cast<uint32_t>(speed)} : static_cast<uint32_t>(speed);
  const uint64_t p = size * factor;
  return (p >> 16) + ((p >> 15) & 1);
}

// Whole units, as the speed digits and the dial read them.
inline uint32_t hud_speed_whole(int32_t speed, uint32_t factor) {
  return static_cast<uint32_t>(hud_speed_units16(speed, factor) >> 16);
}
