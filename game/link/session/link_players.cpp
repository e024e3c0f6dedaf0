// The host's table of player endpoints and the lookup of a sender's player number.
#include "game/link/session/link_calls.h"

// Gives 0 for a number of 12 or more, so a caller never reads past the table of machines.
uint32_t link_player_endpoint(uint32_t p) {
  if (p >= kLinkMaxMachines) return 0;
  return guest_r32(kLinkPlacedWords + kLinkPlacedEndpoints + 4 * p);
}

int32_t link_player_of_channel(uint32_t endpoint) {
  const int32_t n = link_listed_machines();
  if (n <= 1) return -1;
  // The search starts at 1 because slot 0 is the host itself. A sender in no listed slot gives -1.
  for (int32_t p = 1; p < n && p < static_cast<int32_t>(kLinkMaxMachines); ++p) {
    if (link_player_endpoint(static_cast<uint32_t>(p)) == endpoint) return p;
    guest_loop_tick();
  }
  return -1;
}

int32_t link_area_entry(uint32_t endpoint) {
  if (endpoint < kLinkChannelArea) return -1;
  const uint32_t at = endpoint - kLinkChannelArea;
  if (at < kEpGameEntryBytes * kLinkRacerEndpoints) return at % kEpGameEntryBytes == 0 ? static_cast<int32_t>(at / kEpGameEntryBytes) : -1;
  // Watcher entries form a second run that starts at byte 588, and their numbers go on after the
  // racers: at = 588 gives kLinkRacerEndpoints. An address that is not on an entry boundary gives
  // -1.
  if (at < 588 || at >= 588 + kEpGameEntryBytes * kLinkWatcherEndpoints || (at - 588) % kEpGameEntryBytes != 0) return -1;
  return static_cast<int32_t>(kLinkRacerEndpoints + (at - 588) / kEpGameEntryBytes);
}

namespace {
bool players_name_ends(uint32_t name) {
  // The terminator must lie within the nine bytes of the field, so a name holds eight characters
  // at most.
  for (uint32_t i = 0; i < 9; ++i) {
    if (guest_r8(name + i) == 0) return true;
  }
  return false;
}
}  // namespace

bool link_player_list_sound(uint32_t list) {
  const int16_t racers = guest_rs16(list + kPlRacers), watchers = guest_rs16(list + kPlWatchers);
  const int16_t receiver = guest_rs16(list + kPlReceiver);
  if (racers < 1 || racers > 8 || watchers < 0 || watchers > 4) return false;
  if (receiver < 0 || receiver >= racers) return false;  // a watcher receives 0
  for (int16_t p = 0; p < racers; ++p) {
    // Only the name fields in use are checked; those past the racer count may hold anything.
    if (!players_name_ends(list + kPlRacerNames + 9 * static_cast<uint32_t>(p))) return false;
  }
  for (int16_t w = 0; w < watchers; ++w) {
    if (!players_name_ends(list + kPlWatcherNames + 9 * static_cast<uint32_t>(w))) return false;
  }
  return true;
}
