/*
 * Works out palettes and colour maps with integer arithmetic alone, touching no guest memory.
 * Triplets from filter or six_bit are 6-bit; display_palette overlays such triplets and widens
 * them to 8 bits. cube_entry searches that display palette among the entries left by
 * usable_entries, and colour_map repeats the search for a shape's own palette.
 */
#include "tests/kit/race_palette.h"

#include <algorithm>

namespace racepalette {

namespace {

// The 16.16 product: the 64-bit product shifted down 16 bits, plus its bit 15.
int32_t fmul(int32_t a, int32_t b) {
  // The product is taken in 64 bits so large operands do not overflow. Halves round upward: 3 x
  // 0x8000 is 1.5 and gives 2, and -1.5 gives -1.
  const int64_t p = static_cast<int64_t>(a) * b;
  return static_cast<int32_t>((p >> 16) + ((p >> 15) & 1));
}

uint8_t widen_setter(uint8_t v) { return static_cast<uint8_t>(((v << 2) | (v >> 4)) & 0xFF); }
// Not interchangeable with the setter's widening: 12 becomes 48 there and (12 x 255 + 32) / 63 =
// 49 here.
uint8_t widen_map(uint8_t v) { return static_cast<uint8_t>((v * 255 + 32) / 63); }

}  // namespace

void filter(Triplets& triplets, const ColourFilter& f) {
  const int32_t factors[3] = {std::max(f.red, 0), std::max(f.green, 0), std::max(f.blue, 0)};
  const int32_t pull = std::min(f.pull, 0x10000);
  for (auto& rgb : triplets) {
    int32_t v[3];
    for (int c = 0; c < 3; ++c) v[c] = factors[c] * rgb[c] / 256;
    // The peak is fixed before any component moves. With pull 0x8000, (60, 30, 0) becomes (60, 45,
    // 30).
    const int32_t m = std::max({v[0], v[1], v[2]});
    for (int c = 0; c < 3; ++c)
      if (v[c] != m) v[c] += fmul(m - v[c], pull);
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(std::clamp(fmul(v[c], f.level), 0, 63));
  }
}

Triplets six_bit(const Triplets& eight) {
  Triplets out = eight;
  for (auto& rgb : out)
    for (uint8_t& v : rgb) v = static_cast<uint8_t>((v >> 2) & 0x3F);
  return out;
}

framedumps::Palette display_palette(const Triplets& loading, const std::vector<Piece>& pieces) {
  Triplets six(256, {0, 0, 0});
  for (size_t i = 0; i < 256 && i < loading.size(); ++i) six[i] = loading[i];
  for (const Piece& p : pieces)
    for (size_t i = 0; i < p.triplets.size() && p.first + i < 256; ++i) six[p.first + i] = p.triplets[i];
  // Written after the pieces, so a piece that covers entry 255 cannot change it.
  six[255] = {20, 20, 20};
  framedumps::Palette out(256);
  for (size_t i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) out[i][c] = widen_setter(six[i][c]);
  return out;
}

std::array<bool, 256> usable_entries(int32_t race_type, const std::vector<uint8_t>& car_colour_bytes) {
  std::array<bool, 256> usable{};
  for (size_t i = 0; i < 255; ++i) usable[i] = true;
  if (race_type == 0 || race_type == 1) usable[95] = false;
  usable[71] = false;
  for (size_t i = 250; i < 256; ++i) usable[i] = false;
  for (uint8_t c : car_colour_bytes)
    if (c != 0) usable[c] = false;
  return usable;
}

uint8_t cube_entry(const framedumps::Palette& display, const std::array<bool, 256>& usable, uint8_t r, uint8_t g,
                   uint8_t b) {
  const int32_t centre[3] = {(r >> 3) * 8 + 4, (g >> 3) * 8 + 4, (b >> 3) * 8 + 4};
  int64_t best = -1;
  // Entry 0 is also the answer when nothing is usable.
  uint8_t entry = 0;
  for (size_t i = 0; i < 256; ++i) {
    if (!usable[i]) continue;
    int64_t d = 0;
    for (int c = 0; c < 3; ++c) {
      const int64_t k = static_cast<int64_t>(display[i][c]) - centre[c];
      d += k * k;
    }
    if (best < 0 || d < best) {
      best = d;
      entry = static_cast<uint8_t>(i);
    }
  }
  return entry;
}

std::array<uint8_t, 256> colour_map(const Triplets& six, const framedumps::Palette& display,
                                    const std::array<bool, 256>& usable) {
  std::array<uint8_t, 256> map{};
  // If `six` is shorter, the entries it lacks stay 0.
  for (size_t i = 0; i < 255 && i < six.size(); ++i)
    map[i] = cube_entry(display, usable, widen_map(six[i][0]), widen_map(six[i][1]), widen_map(six[i][2]));
  map[255] = 255;
  return map;
}

}  // namespace racepalette
