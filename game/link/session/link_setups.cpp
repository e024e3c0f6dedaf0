// The race-start player set-ups: each racing guest sends its PlayerSetup to the host, the host
// gathers them into the RaceConfig and sends the whole configuration back in chunks. Without a
// link the set-up steps fill the configuration locally.
#include "game/link/session/link_calls.h"
#include "game/race/race_results.h"  // the result records and their names

namespace {
// A full chunk message is 250 bytes: a word holding 1, a one-byte chunk number, then up to 247
// bytes of the configuration.
constexpr uint32_t kSetupChunk = 247, kSetupChunkHeader = 3;
constexpr uint32_t kSetupNameBytes = 9;
constexpr uint32_t kRcLocalNumber = 784;
constexpr uint16_t kSetupArrived = 4;

void setups_copy(uint32_t to, uint32_t from, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) guest_w8(to + i, guest_r8(from + i));
}
uint32_t setups_of(uint32_t config, uint32_t p) { return config + kRcPlayerSetups + kPlayerSetupBytes * p; }
void setups_total_cars(uint32_t config) {
  guest_w32(config + 44, guest_r32(config + kRcRacingCars) + guest_r32(config + kRcOpenRoadSolo) +
                             guest_r32(config + kRcOpenRoadSix));
}
// The count is read as signed, so a negative one gives 0 players here and not a huge number; one
// above kLinkMaxRacers is cut to it.
uint32_t setups_players(uint32_t config) {
  const int32_t n = guest_rs32(config + kRcPlayers);
  return n <= 0 ? 0 : n > static_cast<int32_t>(kLinkMaxRacers) ? kLinkMaxRacers : static_cast<uint32_t>(n);
}
// The players' names into the event's result records (each cut to its nine bytes), then the
// names of the other records.
void setups_names(GuestCpuState& c, uint32_t config, uint32_t from) {
  const uint32_t players = setups_players(config);
  for (uint32_t p = 0; p < players; ++p) {
    const uint32_t name = setups_of(config, p) + kPsName;
    uint32_t i = 0;
    // The test on i + 1 stops the copy after eight characters and leaves the ninth byte for the
    // zero, so a ten-letter name keeps its first eight letters.
    for (; i + 1 < kSetupNameBytes && guest_r8(name + i) != 0; ++i) guest_w8(race_result(p) + i, guest_r8(name + i));
    guest_w8(race_result(p) + i, 0);
  }
  link_call_regs(c, kRaceFillRacerNames, from, static_cast<uint32_t>(guest_rs32(config + kRcPlayers) - 1));
}
}  // namespace

// Takes the set-up's address in eax. Its first word is overwritten with 0 in the caller's own
// copy, which is the message number: race configuration chunks begin with 1 and timed events with
// 3.
void link_send_player_setup(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t setup = c.eax;
  if (link_mode() != 0 && !link_watch_only()) {
    guest_w16(setup, 0);
    link_call_send(c, kLinkSendPlayerSetup, 0, setup, kPlayerSetupBytes);
  }
  ret(c);
}

// Takes the configuration in eax, the local set-up in edx and a second one, or 0, in ebx. The
// local set-up becomes player 0's, which is why the linked wait begins at player 1.
void link_collect_player_setups(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t config = c.eax, local = c.edx, second = c.ebx;
  link_call_tick(c, kLinkCollectPlayerSetups);
  setups_total_cars(config);
  setups_copy(setups_of(config, 0), local, kPlayerSetupBytes);
  if (guest_r32(config + kRcLinked) == 1) {
    // The value 0xFFFFFFFF arms a wait without a deadline, so link_wait_expired reports its end
    // only once the link is aborted. Each player still missing then is dropped.
    link_call_regs(c, kLinkStartWait, kLinkCollectPlayerSetups, 0xFFFFFFFFu);
    const int16_t racers = guest_rs16(kLinkPlayerCount);
    for (int16_t n = 1; n < racers && n < static_cast<int16_t>(kLinkMaxRacers); ++n) {
      const auto p = static_cast<uint32_t>(n);
      if (link_endpoint_live(link_player_endpoint(p))) {
        while (guest_r16(kLinkBarrierAnswers + 2 * p) != kSetupArrived) {
          if (link_poll_wait_expired(c, kLinkCollectPlayerSetups)) {
            link_call_regs(c, kLinkDropPlayer, kLinkCollectPlayerSetups, p);
            break;
          }
          guest_loop_tick();
        }
      }
      // The answer is cleared for dropped and dead players too, so an old one cannot pass for an
      // arrival in the next collection.
      guest_w16(kLinkBarrierAnswers + 2 * p, 0);
    }
    setups_names(c, config, kLinkCollectPlayerSetups);
  } else if (second != 0) {  // no second set-up given: player 1's stays as it is
    setups_copy(setups_of(config, 1), second, kPlayerSetupBytes);
  }
  ret(c);
}

void link_send_race_setup(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t config = c.eax;
  if (guest_r32(config + kRcLinked) != 1) {
    ret(c);
    return;
  }
  // These two fields are written before the chunks are cut, so every receiver gets them with the
  // configuration.
  guest_w16(config, 1);
  guest_w32(config + kRcLocalNumber, static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kLinkLocalPlayer))));
  GuestFrame frame(c, kSetupChunkHeader + kSetupChunk + 2);
  const uint32_t m = frame.at(0);
  guest_w16(m, 1);
  guest_w8(m + 2, 0);
  // r counts the bytes still to send, so the next chunk starts at the size less r. A size of 600
  // would go out as 247, 247 and 106 bytes from offsets 0, 247 and 494, numbered 0, 1 and 2.
  uint32_t r = kRaceConfigBytes;
  while (r != 0) {
    const uint32_t n = r < kSetupChunk ? r : kSetupChunk;
    setups_copy(m + kSetupChunkHeader, config + kRaceConfigBytes - r, n);
    link_call_tick(c, kLinkSendRaceSetup);
    link_call_send(c, kLinkSendRaceSetup, 0, m, n + kSetupChunkHeader);
    guest_w8(m + 2, static_cast<uint8_t>(guest_r8(m + 2) + 1));
    r -= n;
    guest_loop_tick();
  }
  // The closing message is the bare word 1. Its two bytes set it apart from a chunk, which has at
  // least four.
  link_call_send(c, kLinkSendRaceSetup, 0, m, 2);
  ret(c);
}

// Only waits for the word that marks the configuration as received, then fills in the names; it
// copies no chunk itself. An expired wait aborts the link, while a link mode that falls to 0
// leaves at once without touching the names.
void link_receive_race_setup(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t config = c.eax;
  if (link_mode() == 0) {
    ret(c);
    return;
  }
  link_call_regs(c, kLinkStartWait, kLinkReceiveRaceSetup, 0xFFFFFFFFu);
  constexpr uint32_t received = kLinkPlacedWords + kLinkPlacedConfigReceived;
  while (guest_r16(received) == 0) {
    if (link_poll_wait_expired(c, kLinkReceiveRaceSetup)) {
      link_set_abort();
      break;
    }
    if (link_mode() == 0) {
      ret(c);
      return;
    }
    guest_loop_tick();
  }
  if (received != 0) guest_w16(received, 0);
  setups_names(c, config, kLinkReceiveRaceSetup);
  ret(c);
}

// Players 0 and 1 both get the same set-up, so the second one is valid without a set-up of its
// own.
void link_copy_player_setup(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t config = c.eax, setup = c.edx;
  setups_total_cars(config);
  setups_copy(setups_of(config, 0), setup, kPlayerSetupBytes);
  setups_copy(setups_of(config, 1), setup, kPlayerSetupBytes);
  ret(c);
}
