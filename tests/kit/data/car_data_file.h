#pragma once
// Writer of the game's car data files as they are once unpacked: 1912 bytes of 32-bit
// little-endian values whose last word is the check sum, the 32-bit sum of the first 1880 bytes
// taken as unsigned values.
#include <cstdint>
#include <vector>

struct CarSpecDescription;

namespace car_data_file {

constexpr uint32_t kBytes = 1912;
constexpr uint32_t kSummedBytes = 1880;
constexpr uint32_t kCheckSum = 1908;
constexpr uint32_t kGearCount = 88;  // gear table entries (forward gears + 2), 3 to 8
// The two axles' lateral grip curves: 512 bytes each, by slip angle (24-bit angle >> 12), 128 the
// full grip.
constexpr uint32_t kGripCurves = 884;
constexpr uint32_t kGripCurveBytes = 512;

// An image whose every byte comes from the seed (its gear count one that a car can have),
// sealed with its check sum.
std::vector<uint8_t> image(uint32_t seed);

int32_t get32(const std::vector<uint8_t>& image, uint32_t offset);
void set32(std::vector<uint8_t>& image, uint32_t offset, int32_t value);

// The car data a car specification text gives: every item and derived field at its place, as the
// game's reader of car specifications lays them out; the fields it leaves, 0. Not sealed.
std::vector<uint8_t> spec_image(const CarSpecDescription& d);
// A car that drives: the drivable specification with its grip curves, sealed.
std::vector<uint8_t> drivable_image();

// Lays both axles' grip curves: the full grip for a force straight across the wheel, falling to
// half of it at 45 degrees; the front axle grips a little less than the rear.
void lay_grip_curves(std::vector<uint8_t>& image);

// The check sum of the summed bytes, and the image with it written at +1908.
uint32_t sum(const std::vector<uint8_t>& image);
void seal(std::vector<uint8_t>& image);

}  // namespace car_data_file
