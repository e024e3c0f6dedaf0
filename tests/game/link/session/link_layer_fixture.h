#pragma once
// The link code with its message layer real (link_send, link_drop_player and the rest) and the
// session library standing in through its contracts: sess_send records what it was given and
// answers from the endpoint, a close clears the endpoint, the session forgets a player.
#include <cstdint>
#include <set>
#include <vector>

#include "game/frontend/fe_keys.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_op_entries.h"
#include "game/race/race_timing.h"
#include "host/runtime/placement.h"
#include "tests/game/link/session/link_session_fixture.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/sess_contracts.h"

namespace link_session_test {

// One message as the channel's send was given it (destination: the endpoint).
using ChannelSend = SentMessage;

class LinkLayerFixture : public LinkSessionFixture {
 protected:
  void SetUp() override {
    LinkSessionFixture::SetUp();
    install_routines(link_session_routines, link_session_routine_count);  // the real send and drop
    sess_send_ = &contract_fake(kSessSendContract, [this](GuestCpuState& c) {
      const uint32_t e = arg<0>(c);
      sess_send_answer(c, failing_.count(e) == 0);
      if (c.eax != 0) {
        ChannelSend s{e, {}};
        for (uint32_t i = 0; i < arg<2>(c); ++i) s.bytes.push_back(guest_r8(arg<1>(c) + i));
        channel_sends_.push_back(s);
      }
    });
    close_ = &contract_fake(kSessCloseChannelContract, sess_close_channel_answer);
    init_ = &contract_fake(kSessChannelsInitContract);
    remove_ = &contract_fake(kSessOpRemovePlayerContract, sess_op_remove_player_answer);
    retire_ = &contract_fake(kLinkRetirePlayerContract);  // (beyond its contract: a retirement is recorded)
    popup_ = &contract_fake(kMenuPopupMessageContract, menu_popup_message_answer);
    channel_sends_.clear();
    failing_.clear();
  }

  // A game of `racers` racers and `watchers` watchers on the host, with live endpoints for
  // every other machine: racer n on racer endpoint n-1, watcher w on watcher endpoint w, listed
  // in the host's table. The race has the racers as its players.
  void host_game(int16_t racers, int16_t watchers, bool accepting) {
    guest_w16(rs(130), 1);
    guest_w32(kRaceHosting, 1);
    guest_w16(kLinkModeWord, 1);
    guest_w16(kLinkAccepting, accepting ? 1 : 0);
    list_counts(racers, watchers);
    for (int16_t p = 1; p < racers; ++p) {
      const uint32_t e = link_racer_endpoint(static_cast<uint32_t>(p - 1));
      open_endpoint(e);
      guest_w32(kLinkPlacedWords + kLinkPlacedEndpoints + 4 * static_cast<uint32_t>(p), e);
    }
    for (int16_t w = 0; w < watchers; ++w) {
      const uint32_t e = link_watcher_endpoint(static_cast<uint32_t>(w));
      open_endpoint(e);
      guest_w32(kLinkPlacedWords + kLinkPlacedEndpoints + 4 * static_cast<uint32_t>(racers + w), e);
    }
    guest_w32(kLinkConnectionCount, static_cast<uint32_t>(racers - 1 + watchers));
    guest_w16(kLinkRacerSlotsTaken, static_cast<uint16_t>(racers));
    guest_w16(kLinkWatcherSlotsTaken, static_cast<uint16_t>(watchers));
    guest_w32(rc(kRcPlayers), static_cast<uint32_t>(racers));
    guest_w32(rc(kRcRacingCars), static_cast<uint32_t>(racers));
    for (uint32_t p = 0; p < 8; ++p) guest_w32(link_ring(p) + kRingInUse, p < static_cast<uint32_t>(racers) ? 1 : 0);
  }
  // A guest machine of a network game with its live channel to the host on racer endpoint 0.
  void guest_game(int16_t racers, int16_t receiver) {
    guest_w16(rs(130), 0);
    guest_w32(kRaceHosting, 0);
    guest_w16(kLinkModeWord, 1);
    list_counts(racers, 0, receiver);
    open_endpoint(link_racer_endpoint(0));
    guest_w32(rc(kRcPlayers), static_cast<uint32_t>(racers));
    guest_w32(rc(kRcRacingCars), static_cast<uint32_t>(racers));
  }
  static void open_endpoint(uint32_t e) {
    guest_w32(e, 3000);
    guest_w32(e + kEpChannel, 0x3000000 + e);
  }
  // Calls link_receive as the channel pump does.
  uint32_t receive(uint32_t endpoint, const std::vector<uint8_t>& bytes) {
    const uint32_t m = 0x2F00000;
    for (size_t i = 0; i < bytes.size(); ++i) guest_w8(m + static_cast<uint32_t>(i), bytes[i]);
    return call_routine(kLinkReceive, {endpoint, m, static_cast<uint32_t>(bytes.size())});
  }
  static std::vector<uint8_t> message(uint16_t kind, uint32_t length) {
    std::vector<uint8_t> m(length, 0);
    if (length >= 1) m[0] = static_cast<uint8_t>(kind);
    if (length >= 2) m[1] = static_cast<uint8_t>(kind >> 8);
    return m;
  }
  static uint32_t race_time(uint32_t p) { return guest_r32(link_race_time(p)); }

  FakeRoutine* sess_send_ = nullptr;
  FakeRoutine* close_ = nullptr;
  FakeRoutine* init_ = nullptr;
  FakeRoutine* remove_ = nullptr;
  FakeRoutine* retire_ = nullptr;
  FakeRoutine* popup_ = nullptr;
  std::vector<ChannelSend> channel_sends_;
  std::set<uint32_t> failing_;  // endpoints whose sends fail
};

}  // namespace link_session_test
