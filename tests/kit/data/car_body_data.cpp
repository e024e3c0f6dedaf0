/*
 * Fills in a plausible car description and serialises it into the fixed 460-byte layout, low byte
 * first. The two steps are separate, so a test can alter the result of drivable before passing it
 * to image.
 */
#include "tests/kit/data/car_body_data.h"

namespace car_body_data {

namespace {
constexpr int32_t kOne = 0x10000;
void body_put32(std::vector<uint8_t>& b, uint32_t at, int32_t v) {
  for (uint32_t k = 0; k < 4; ++k) b.at(at + k) = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}
}  // namespace

Description drivable() {
  Description d{};
  // Multiplying before dividing keeps the fraction: 9 * 65536 / 10 is 58982, just under 0.9,
  // whereas 9 / 10 alone would be 0.
  d.half_extents[0] = 9 * kOne / 10;
  d.half_extents[1] = 7 * kOne / 10;
  d.half_extents[2] = 21 * kOne / 10;
  d.inertia = 1500 * kOne;
  d.mass = 1200 * kOne;
  d.curvature_reference = 2 * kOne;
  d.base_speed_factor = kOne;
  // 0.25 m/s a step from a stand, down to 0.05 at 99 m/s.
  for (uint32_t k = 0; k < kSpeedGainEntries; ++k) d.speed_gains[k] = kOne / 4 - static_cast<int32_t>(k) * (kOne / 5) / 99;
  const int32_t gears[kGearSpeedEntries] = {10, 18, 27, 37, 50, 70};
  for (uint32_t k = 0; k < kGearSpeedEntries; ++k) d.gear_speeds[k] = gears[k] * kOne;
  d.drive_factor = 6500 * kOne;
  d.sound_variant = 0;
  return d;
}

std::vector<uint8_t> image(const Description& d) {
  std::vector<uint8_t> b(kBytes, 0);
  for (uint32_t k = 0; k < 3; ++k) body_put32(b, 4 * k, d.half_extents[k]);
  body_put32(b, 12, d.inertia);
  body_put32(b, 16, d.mass);
  body_put32(b, 20, d.curvature_reference);
  body_put32(b, 24, d.base_speed_factor);
  // The 100 gains fill bytes 28 to 427 and the six gear speeds 428 to 451, so changing either
  // count means moving every later offset.
  for (uint32_t k = 0; k < kSpeedGainEntries; ++k) body_put32(b, 28 + 4 * k, d.speed_gains[k]);
  for (uint32_t k = 0; k < kGearSpeedEntries; ++k) body_put32(b, 428 + 4 * k, d.gear_speeds[k]);
  body_put32(b, 452, d.drive_factor);
  body_put32(b, 456, d.sound_variant);
  return b;
}

}  // namespace car_body_data
