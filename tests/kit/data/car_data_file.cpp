#include "tests/kit/data/car_data_file.h"

#include <random>

namespace car_data_file {

namespace {
constexpr uint32_t kFrontGrip = 120;
constexpr uint32_t kRearGrip = 128;
}  // namespace

std::vector<uint8_t> image(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(kBytes);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  set32(out, kGearCount, static_cast<int32_t>(3 + seed % 6));
  seal(out);
  return out;
}

int32_t get32(const std::vector<uint8_t>& image, uint32_t offset) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < 4; ++k) v |= uint32_t{image.at(offset + k)} << (8 * k);
  return static_cast<int32_t>(v);
}

void set32(std::vector<uint8_t>& image, uint32_t offset, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (uint32_t k = 0; k < 4; ++k) image.at(offset + k) = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t sum(const std::vector<uint8_t>& image) {
  uint32_t s = 0;
  for (uint32_t k = 0; k < kSummedBytes; ++k) s += image.at(k);
  return s;
}

void lay_grip_curves(std::vector<uint8_t>& image) {
  const uint32_t full[2] = {kFrontGrip, kRearGrip};
  for (uint32_t axle = 0; axle < 2; ++axle) {
    for (uint32_t i = 0; i < kGripCurveBytes; ++i) {
      image.at(kGripCurves + kGripCurveBytes * axle + i) = static_cast<uint8_t>(full[axle] - full[axle] * i / (2 * kGripCurveBytes));
    }
  }
}

void seal(std::vector<uint8_t>& image) { set32(image, kCheckSum, static_cast<int32_t>(sum(image))); }

}  // namespace car_data_file
