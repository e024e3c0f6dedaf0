/*
 * Produces car data images, either seeded noise or the layout derived from a car specification,
 * and reads or changes single words in them. Every multi-byte value goes through get32 and set32,
 * which work low byte first and throw when an offset lies outside the image. The check sum is a
 * separate last step: any change to the summed bytes after seal needs another seal.
 */
#include "tests/kit/data/car_data_file.h"

#include <random>

#include "tests/kit/data/car_spec_text.h"

namespace car_data_file {

namespace {
constexpr uint32_t kFrontGrip = 120;
constexpr uint32_t kRearGrip = 128;
}  // namespace

std::vector<uint8_t> image(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(kBytes);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  // Gives 3 to 8 gears, for example 4 for seed 7. It has to precede seal because offset 88 lies in
  // the summed range.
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
  // The check sum word at 1908 lies beyond the summed bytes, so sealing an image twice gives the
  // same result.
  for (uint32_t k = 0; k < kSummedBytes; ++k) s += image.at(k);
  return s;
}

namespace {

// 16.16 quotient a / b, and the 16.16 product rounded by its bit 15.
int32_t quotient(int32_t a, int32_t b) { return static_cast<int32_t>(int64_t{a} * 65536 / b); }
// Adding bit 15 rounds a half upward: 3 times 0x8000 is 0x18000, whose high part 1 plus bit 1
// gives 2. The quotient above truncates toward zero instead.
int32_t product(int32_t a, int32_t b) {
  const int64_t p = int64_t{a} * b;
  return static_cast<int32_t>((p >> 16) + ((p >> 15) & 1));
}

}  // namespace

std::vector<uint8_t> spec_image(const CarSpecDescription& d) {
  std::vector<uint8_t> out(kBytes, 0);
  auto put = [&](uint32_t at, int32_t v) { set32(out, at, v); };
  auto item = [&](int k) { return d.fixed_items[k - 1]; };
  // Items 1 to 41: the fixed values, some stored as 8.8, and the fields derived from them.
  put(8, item(1));
  put(80, 0x8000);
  put(4, product(item(1), 0x8000));
  // Subtracting, rather than taking a second product, makes the words at 0 and 4 add up to item 1
  // exactly. For 0x28000 both are 0x14000.
  put(0, item(1) - product(item(1), 0x8000));
  put(20, quotient(0x10000, item(1)));
  put(12, quotient(0x10000, get32(out, 0)));
  put(16, quotient(0x10000, get32(out, 4)));
  put(740, item(2));
  put(744, item(3));
  put(64, item(4));
  put(68, quotient(0x10000, item(4)));
  put(72, item(5));
  put(76, quotient(0x10000, item(5)));
  put(24, item(7));
  put(28, item(8));
  put(32, 0x10000 - item(8));
  for (int k = 9; k <= 13; ++k) put(720 + 4 * static_cast<uint32_t>(k - 9), item(k));
  put(800, item(14) / 256);
  put(804, 65536 / (item(14) / 256));
  // Division truncates toward zero where a shift would round down: -0x28180 becomes -641, not
  // -642.
  put(808, item(15) / 256);
  put(812, 65536 / (item(15) / 256));
  put(816, item(16) / 256);
  put(796, item(17));
  put(820, item(18));
  put(824, item(19));
  for (int k = 20; k <= 25; ++k) put(828 + 4 * static_cast<uint32_t>(k - 20), item(k) / 256);
  put(36, item(26));
  put(148, item(27));
  put(140, item(28));
  put(144, item(29));
  // The two shares add up to 0x10000: items of 2.0 and 6.0 give 0x4000 here and 0xC000 in the next
  // word.
  put(152, quotient(item(28), item(28) + item(29)));
  put(156, 0x10000 - quotient(item(28), item(28) + item(29)));
  put(160, item(26) - item(27));
  put(52, item(30));
  put(56, item(31));
  put(92, item(32));
  put(60, item(33));
  put(96, item(34));
  put(100, quotient(0x10000, item(34)));
  put(84, item(35));
  const int32_t c1 = product(item(36), 0x71C7), c2 = product(item(37), 0x4E07);
  const int32_t q = quotient(c2, c1);
  put(48, quotient(quotient(c1, q + q), 0x9CF5C));
  put(40, item(38));
  put(44, item(39));
  // Dividing by 64 here and by 4 after the multiplication removes the 8.8 scale in two steps,
  // which keeps the 32-bit products smaller. With item 15 at 2.5, s15 is 10 and an item 38 of 30.0
  // becomes 75.0. These puts overwrite the unscaled words, so they must follow them and run once.
  const int32_t s14 = get32(out, 800) / 64, s15 = get32(out, 808) / 64;
  put(732, s14 * get32(out, 732) / 4);
  put(736, s15 * get32(out, 736) / 4);
  put(40, s15 * get32(out, 40) / 4);
  put(44, s15 * get32(out, 44) / 4);
  put(164, item(40) - 0x1999);
  put(168, item(41));
  // Items 42 to 68: the gears, the engine, the steering and the curve's point count.
  const int32_t n = d.gears;
  put(88, n);
  // There is room for eight ratios before the point count at 136, and for eight drives before the
  // word at 720.
  for (size_t i = 0; i < d.ratios.size(); ++i) put(104 + 4 * static_cast<uint32_t>(i), d.ratios[i]);
  for (size_t i = 0; i < d.drives.size(); ++i) put(688 + 4 * static_cast<uint32_t>(i), d.drives[i]);
  put(172, d.engine_limit);
  put(176, d.idle);
  // Uses the engine limit less 100, not d.upshifts. Five gears fill entries 2 and 3; fewer than
  // four fill none.
  for (int32_t i = 2; i <= n - 2; ++i) put(652 + 4 * static_cast<uint32_t>(i), d.engine_limit - 100);
  put(876, d.item48);
  put(880, d.item49);
  put(748, d.item50);
  for (uint32_t i = 0; i < 7; ++i) put(752 + 4 * i, d.items51_57[i]);
  put(780, d.item58);
  put(784, d.item59);
  put(788, d.item60);
  put(792, d.item61);
  for (uint32_t i = 0; i < 5; ++i) put(852 + 4 * i, d.items62_66[i]);
  put(872, d.item67);
  put(136, d.points);
  for (size_t i = 0; i < d.curve.size(); ++i) put(180 + 4 * static_cast<uint32_t>(i), d.curve[i]);
  return out;
}

std::vector<uint8_t> drivable_image() {
  std::vector<uint8_t> out = spec_image(car_spec_drivable());
  // The curves start at 884, inside the summed range, so they are laid before sealing.
  lay_grip_curves(out);
  seal(out);
  return out;
}

void lay_grip_curves(std::vector<uint8_t>& image) {
  const uint32_t full[2] = {kFrontGrip, kRearGrip};
  for (uint32_t axle = 0; axle < 2; ++axle) {
    for (uint32_t i = 0; i < kGripCurveBytes; ++i) {
      // Front values run from 120 at index 0 through 90 at 256 to 61 at 511; exactly half would
      // fall at 512. The second curve ends at 1908, right where the check sum begins.
      image.at(kGripCurves + kGripCurveBytes * axle + i) = static_cast<uint8_t>(full[axle] - full[axle] * i / (2 * kGripCurveBytes));
    }
  }
}

void seal(std::vector<uint8_t>& image) { set32(image, kCheckSum, static_cast<int32_t>(sum(image))); }

}  // namespace car_data_file
