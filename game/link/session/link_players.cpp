// The host's table of player endpoints and the lookup of a sender's player number.
#include "game/link/session/link_calls.h"

namespace {
// The placed block, marked by a tag word after it so that a fresh guest memory (whose misc area
// starts again) is not taken for the one it was placed in.
uint32_t players_block = 0;
constexpr uint32_t kPlayersTag = 0x4B4E494C;
bool players_block_valid() {
  return players_block != 0 && guest_heap_stats().misc_next >= players_block + kLinkPlacedBytes + 4 &&
         guest_r32(players_block + kLinkPlacedBytes) == kPlayersTag;
}
}  // namespace

void link_place_words() {
  if (link_placed_words() != 0) return;
  players_block = guest_misc_alloc(kLinkPlacedBytes + 4);
  for (uint32_t i = 0; i < kLinkPlacedBytes; ++i) guest_w8(players_block + i, 0);
  guest_w32(players_block + kLinkPlacedBytes, kPlayersTag);
}

uint32_t link_placed_words() {
  return players_block_valid() ? players_block : 0;
}

uint32_t link_player_endpoint(uint32_t p) {
  const uint32_t block = link_placed_words();
  if (block == 0 || p >= kLinkMaxMachines) return 0;
  return guest_r32(block + kLinkPlacedEndpoints + 4 * p);
}

int32_t link_player_of_channel(uint32_t endpoint) {
  const int32_t n = link_listed_machines();
  if (n <= 1) return -1;
  for (int32_t p = 1; p < n && p < static_cast<int32_t>(kLinkMaxMachines); ++p) {
    if (link_player_endpoint(static_cast<uint32_t>(p)) == endpoint) return p;
    guest_loop_tick();
  }
  return -1;
}
