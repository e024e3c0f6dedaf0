// Helpers every part of the computer drivers shares: the game's random generator, node
// addresses, lane widths and lanes.
#include "game/car/car_driver.h"
#include "game/car/car_driver_neighbours.h"
#include "game/car/car_vecmat.h"
#include "host/runtime/guest_memory.h"

// Gives the computer drivers a shared random draw, whose low 16 bits become the next state while
// the whole product is returned, and turns a node number into an address masked to the track. Lane
// lookup builds on lane width: ai_lane_of counts whole widths from the centre line.
uint32_t ai_random_draw() {
  const uint32_t p = guest_r32(kRandomMultiplier) * guest_r32(kRandomState);
  guest_w32(kRandomProduct, p);
  guest_w32(kRandomState, p & 0xFFFFu);
  return p;
}

uint32_t ai_node_address(uint32_t n) { return guest_r32(kTrackNodeTable) + 36u * (n & guest_r32(kTsNodeMask)); }

int32_t ai_lane_width(uint32_t node_address) {
  uint32_t row = guest_r8(node_address + 4) & 0x0Fu;
  if (row >= kLaneWidthRows) row = kLaneWidthRows - 1;
  const uint32_t column = guest_r8(node_address + 1) >> 3;  // 0 .. 31, inside the 40 columns
  return static_cast<int32_t>(static_cast<uint32_t>(guest_rs16(kLaneWidthTable + 2 * (kLaneWidthColumns * row + column))) << 8);
}

int32_t ai_lane_of(uint32_t node_address, int32_t a) {
  const int32_t w = ai_lane_width(node_address);
  // Exact borders go outward on both sides: with w = 0x40000, an offset of -1 is lane 3, -w is
  // lane 2, and +w is lane 5.
  if (a < 0) {
    if (a > car_wrap_neg(w)) return 3;
    if (a > car_wrap_neg(car_wrap_mul(w, 2))) return 2;
    if (a > car_wrap_neg(car_wrap_mul(w, 3))) return 1;
    return 0;
  }
  if (a < w) return 4;
  if (a < car_wrap_mul(w, 2)) return 5;
  if (a < car_wrap_mul(w, 3)) return 6;
  return 7;
}
