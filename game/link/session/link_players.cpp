// The host's table of player endpoints and the lookup of a sender's player number.
#include "game/link/session/link_calls.h"

uint32_t link_player_endpoint(uint32_t p) {
  if (p >= kLinkMaxMachines) return 0;
  return guest_r32(kLinkPlacedWords + kLinkPlacedEndpoints + 4 * p);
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
