#pragma once
// A reference builder of the race's palette and of the colour maps the race converts its pictures
// with, written from the race's rules rather than by running the game's routines: the display
// palette the race set-up leaves (the loading picture's palette, then the palette pieces the
// loaders register, through the colour filter where the loader applies it, and entry 255 made
// grey), the entries the set-up marks usable for nearest-colour matching, and the map a shape file
// is converted with (each colour of its palette, widened to 8 bits, to the usable entry nearest to
// the centre of its inverse colour cube cell).
#include <array>
#include <cstdint>
#include <vector>

#include "tests/kit/frame_dumps.h"

namespace racepalette {

using Triplets = std::vector<std::array<uint8_t, 3>>;  // red, green, blue

// The colour filter's values as it is set: factors in 1/256, pull and level in 16.16.
struct ColourFilter {
  int32_t red = 256, green = 256, blue = 256;
  int32_t pull = 0;
  int32_t level = 0x10000;
};
// The filter applied to 6-bit triplets in place: each factor (a negative one taken as 0) scales its
// component (integer division by 256), the components other than the largest are pulled toward it
// (pull at most 1.0), all are scaled by the level and clamped to 0..63; the 16.16 products are
// rounded on bit 15.
void filter(Triplets& triplets, const ColourFilter& f);

// 8-bit components to 6-bit, as the loaders convert a palette record of type 0x24.
Triplets six_bit(const Triplets& eight);

// A piece of the palette: `count` 6-bit triplets from entry `first`.
struct Piece {
  uint32_t first;
  Triplets triplets;
};

// The race's display palette in 8-bit components: `loading` (the whole 6-bit palette of the
// loading picture) set first, then each piece in order, then entry 255 = 6-bit (20, 20, 20). Every
// 6-bit component widens as the palette setter widens it: (v << 2) | (v >> 4).
framedumps::Palette display_palette(const Triplets& loading, const std::vector<Piece>& pieces);

// The entries the race's nearest-colour matching may choose: 0..254, less entry 95 in race types
// 0 and 1, entry 71 and 250..255, and each car's colour entry (its non-zero byte).
std::array<bool, 256> usable_entries(int32_t race_type, const std::vector<uint8_t>& car_colour_bytes);

// The usable entry nearest to the centre (8c + 4 per channel) of the inverse cube cell of the 8-bit
// colour (r, g, b), by squared distance over the display palette; the lowest index wins a tie.
uint8_t cube_entry(const framedumps::Palette& display, const std::array<bool, 256>& usable, uint8_t r, uint8_t g,
                   uint8_t b);

// The colour map a shape file with the 6-bit palette `six` is converted with: entries 0..254 by
// cube_entry of the colour widened as the map builder widens it, (v x 255 + 32) / 63; entry 255
// stays 255.
std::array<uint8_t, 256> colour_map(const Triplets& six, const framedumps::Palette& display,
                                    const std::array<bool, 256>& usable);

}  // namespace racepalette
