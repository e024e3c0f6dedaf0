#pragma once
// The link code's routines at their addresses on a fresh guest memory, with link_send and the
// other not-yet-built link routines as recording fakes, and a service tick that counts.
#include <cstdint>
#include <vector>

#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/link_session.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/guest_test.h"

namespace link_session_test {

// One message as link_send was given it.
struct SentMessage {
  uint32_t destination;
  std::vector<uint8_t> bytes;
};

class LinkSessionFixture : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(link_session_routines, link_session_routine_count);
    send_ = &fake_routine(kLinkSend);
    send_->body = [this](GuestCpuState& c) {
      SentMessage m{c.eax, {}};
      for (uint32_t i = 0; i < c.ebx; ++i) m.bytes.push_back(guest_r8(c.edx + i));
      sent_.push_back(m);
    };
    drop_ = &fake_routine(kLinkDropPlayer);
    // The service tick answers as with no periodic routine listed.
    tick_ = &contract_fake(kTickServiceContract);
    contract_answer(*tick_, kTickServiceContract, [this](GuestCpuState& c) {
      ++ticks_;
      if (advance_timer_) guest_w32(kLinkTimerTicks, guest_r32(kLinkTimerTicks) + 1);
      tick_service_answer(c);
    });
    music_ = &contract_fake(kFeMusicPumpContract);
    lock_ = &contract_fake(kThreadLockMutexContract);
    unlock_ = &contract_fake(kThreadUnlockMutexContract);
    sent_.clear();
    ticks_ = 0;
    advance_timer_ = false;
  }

  // A ChannelEndpoint in the channel area made live (life word set) and listed as player p.
  static uint32_t live_endpoint(uint32_t index, uint32_t p) {
    const uint32_t e = kLinkChannelArea + kEpGameEntryBytes * index;
    guest_w32(e, 1);
    guest_w32(kLinkPlacedWords + kLinkPlacedEndpoints + 4 * p, e);
    return e;
  }
  static void list_counts(int16_t racers, int16_t watchers, int16_t receiver = 0) {
    guest_w16(kLinkPlayerList + kPlRacers, static_cast<uint16_t>(racers));
    guest_w16(kLinkPlayerList + kPlWatchers, static_cast<uint16_t>(watchers));
    guest_w16(kLinkPlayerList + kPlReceiver, static_cast<uint16_t>(receiver));
  }
  static int16_t w16s(uint32_t a) { return guest_rs16(a); }
  static uint16_t word_at(const SentMessage& m, uint32_t offset) {
    return static_cast<uint16_t>(m.bytes[offset] | (m.bytes[offset + 1] << 8));
  }
  // Runs a register routine at `address` with eax, edx, ebx set; answers eax.
  uint32_t run(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    return call_routine(address, {});
  }

  FakeRoutine* send_ = nullptr;
  FakeRoutine* drop_ = nullptr;
  FakeRoutine* tick_ = nullptr;
  FakeRoutine* music_ = nullptr;
  FakeRoutine* lock_ = nullptr;
  FakeRoutine* unlock_ = nullptr;
  std::vector<SentMessage> sent_;
  uint32_t ticks_ = 0;
  bool advance_timer_ = false;
};

}  // namespace link_session_test
