#pragma once
// The session library's tests: the session core with the real packet lists, network log, thread
// and mutex routines (over the emulated kernel calls), the run-time's text routines and the tick
// counter and delay, on the loopback connection type of the test kit. The service tick is the
// tests' tick: each call counts one tick and runs one pass of the background routines, so every
// wait moves on one tick at a time and the state machine runs as the background thread would.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/lib/crt/crt_text.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_core.h"
#include "game/link/session/sess_core_texts.h"
#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/routine_components.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"
#include "tests/kit/contracts/mem_contracts.h"
#include "tests/kit/contracts/background_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/kernel_imports.h"
#include "tests/kit/sess_loopback.h"

namespace sess_test {

using namespace sess_loopback;

// Guest places the tests use.
constexpr uint32_t kSession[4] = {0x05100000, 0x05100100, 0x05100200, 0x05100300};  // LinkSessions
constexpr uint32_t kAppId = 0x05101000;
constexpr uint32_t kTypeId = 0x05101010;
constexpr uint32_t kOtherId = 0x05101020;
constexpr uint32_t kTexts = 0x05101100;          // player texts, passwords (64 bytes each)
constexpr uint32_t kDescriptions = 0x05102000;   // SessionDescriptions (0x80 apart)
constexpr uint32_t kAddresses = 0x05103000;      // addresses the tests hand in (0x20 apart)
constexpr uint32_t kEndpoints = 0x05104000;      // ChannelEndpoints (0x60 apart)
constexpr uint32_t kBuffers = 0x05105000;        // read buffers (0x200 apart)
constexpr uint32_t kHeapStart = 0x06000000;      // the tests' memory blocks
constexpr uint32_t kFoundRoutine = 0x404000;     // session-found routine
constexpr uint32_t kPlayerRoutine = 0x404100;    // player routine
constexpr uint32_t kAcceptRoutine = 0x404200;    // accept routine
constexpr uint32_t kEnumRoutine = 0x404300;      // connection-type routine
constexpr uint32_t kSlotRoutine = 0x404400;      // a service-table slot routine
constexpr uint32_t kCaller = 0x404F00;

inline constexpr const char* kGuidFormat = "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X";

// What a found-session or player routine was given.
struct FoundCall {
  uint32_t session = 0;
  std::string name, text;
  uint32_t user[4] = {};
  uint32_t maximum = 0;
  uint32_t players = 0;
  uint32_t sender = 0;  // machine
  bool eax_is_description = false;
};
struct PlayerCall {
  uint32_t session = 0;
  uint32_t machine = 0;  // from the record's address
  std::string data, name;
  uint32_t host_flag = 0;
  bool eax_is_record = false;
};

inline std::string guest_text(uint32_t a, uint32_t most = 256) {
  std::string s;
  for (uint32_t i = 0; i < most && guest_r8(a + i) != 0; ++i) s.push_back(static_cast<char>(guest_r8(a + i)));
  return s;
}

class SessTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
    emu_handles_reset();
    kit_bind_kernel_imports();
    install_routines(crt_text_routines, crt_text_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(sys_util_routines, sys_util_routine_count);
    install_routines(sys_thread_routines, sys_thread_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(link_transport_routines, link_transport_routine_count);
    install_routines(sess_core_routines, sess_core_routine_count);
    link_transport_stand_in_write();
    sess_core_stand_in_write();
    guest_string_write(kSysGuidFormat, kGuidFormat);
    guest_w32(kTickRate, 60);
    guest_w32(kDispLockCount, 0);

    fatal_ = &contract_fake(kDiagFatalContract, [](GuestCpuState& c) { throw FatalStop{guest_text(arg<0>(c), 150)}; });
    on_exit_ = &contract_fake(kSysOnExitContract, sys_on_exit_answer);
    // The background list as the system library keeps it; the passes of tick_pass stand in for
    // the thread's wake-ups (unless use_real_background), so the start makes no thread.
    background_add_ = &contract_fake(kThreadBackgroundAddContract, [](GuestCpuState& c) {
      thread_background_add_answer(c, kBackgroundStandInLock);
    });
    background_remove_ = &contract_fake(kThreadBackgroundRemoveContract, thread_background_remove_answer);
    tick_ = &contract_fake(kTickServiceContract);
    contract_answer(*tick_, kTickServiceContract, [this](GuestCpuState& c) { tick_pass(c); tick_service_answer(c); });
    alloc_ = &contract_fake(kMemTryAllocContract, [this](GuestCpuState& c) {
      if (alloc_fails_) {
        c.eax = 0;
        return;
      }
      const uint32_t size = arg<1>(c);
      c.eax = heap_next_;
      live_.push_back(heap_next_);
      heap_next_ += (size + 15) & ~15u;
    });
    free_ = &contract_fake(kMemFreeContract, [this](GuestCpuState& c) {
      for (size_t i = 0; i < live_.size(); ++i) {
        if (live_[i] == arg<0>(c)) {
          live_.erase(live_.begin() + static_cast<long>(i));
          return;
        }
      }
      ADD_FAILURE() << "mem_free of a block never given out: " << std::hex << arg<0>(c);
    });
    loop_install();
    call_routine(kXportRegistryAppend, {kLoopType});
    guest_copy_forward(kTypeId, kLoopType + kTransportId, 16);
    const uint8_t app[16] = {0xA1, 0xB2, 0xC3, 0xD4, 0x11, 0x22, 0x33, 0x44, 9, 8, 7, 6, 5, 4, 3, 2};
    guest_write(kAppId, app, 16);
    const uint8_t other[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 9};
    guest_write(kOtherId, other, 16);

    found_ = &fake_routine(kFoundRoutine);
    found_->body = [this](GuestCpuState& c) {
      FoundCall f;
      f.session = arg<0>(c);
      const uint32_t d = arg<1>(c);
      f.eax_is_description = c.eax == d;
      f.name = guest_text(d + kDescName, kDescNameBytes);
      f.text = guest_text(d + kDescText, kDescTextBytes);
      for (uint32_t i = 0; i < 4; ++i) f.user[i] = guest_r32(d + kDescUser + 4 * i);
      f.maximum = guest_r32(d + kDescMaximum);
      f.players = arg<2>(c);
      f.sender = loop_machine_at(arg<3>(c));
      found_calls_.push_back(f);
      c.eax = found_answer_;
    };
    player_ = &fake_routine(kPlayerRoutine);
    player_->body = [this](GuestCpuState& c) {
      PlayerCall p;
      p.session = arg<0>(c);
      const uint32_t r = arg<1>(c);
      p.eax_is_record = c.eax == r;
      p.machine = loop_machine_at(r + kPlayerAddress);
      p.data = guest_text(r + kPlayerData, kPlayerDataBytes);
      p.name = guest_text(r + kPlayerRecordName, kPlayerRecordNameBytes);
      p.host_flag = arg<2>(c);
      player_calls_.push_back(p);
      c.eax = player_calls_.size() == player_stop_at_ ? 0 : 1;
    };
    accept_ = &fake_routine(kAcceptRoutine);
    accept_->body = [this](GuestCpuState& c) { c.eax = accept_answer_; };
    live_.clear();
  }
  void TearDown() override {
    GuestTest::TearDown();
    emu_handles_reset();
    emu_api_binding_reset();
  }

  // One tick: the counter moves on and the background routines run once: here, or with the real
  // background thread woken as the tick service wakes it, while this thread sleeps a millisecond
  // of the driven clock.
  void tick_pass(GuestCpuState& c) {
    guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
    ++passes_;
    if (real_background_) {
      call(c, kThreadBackgroundSignal, kCaller);
      call_args(c, kThreadSleepMs, kCaller, {1});
    } else {
      const std::vector<uint32_t> routines = background();
      for (uint32_t r : routines) call(c, r, kCaller);
    }
    if (after_pass_) after_pass_();
  }
  // The real background thread in place of the tests' passes.
  void use_real_background() {
    install_routines(sys_background_routines, sys_background_routine_count);
    real_background_ = true;
  }
  void ticks(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) call_args(*guest_running, kTickService, kCaller, {0});
  }

  // Calls a session routine with stack arguments; checks that ebx, esi, edi, ebp and esp come back.
  uint32_t op(uint32_t address, std::initializer_list<uint32_t> args) {
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB0B0B0B0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBBBB0000;
    const uint32_t esp = c.esp;
    const uint32_t eax = call_args(c, address, kCaller, args);
    EXPECT_EQ(c.esp, esp) << std::hex << address;
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u) << std::hex << address;
    EXPECT_EQ(c.esi, 0x51515151u) << std::hex << address;
    EXPECT_EQ(c.edi, 0xD1D1D1D1u) << std::hex << address;
    EXPECT_EQ(c.ebp, 0xBBBB0000u) << std::hex << address;
    return eax;
  }
  // A routine with register arguments; every register but eax comes back.
  uint32_t reg(uint32_t address, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = ebx;
    c.ecx = ecx;
    c.esi = 0x51515151;
    const uint32_t esp = c.esp;
    call(c, address, kCaller);
    EXPECT_EQ(c.esp, esp) << std::hex << address;
    EXPECT_EQ(c.edx, edx) << std::hex << address;
    EXPECT_EQ(c.ebx, ebx) << std::hex << address;
    EXPECT_EQ(c.ecx, ecx) << std::hex << address;
    EXPECT_EQ(c.esi, 0x51515151u) << std::hex << address;
    return c.eax;
  }

  static uint32_t text(uint32_t index, const std::string& s) {
    const uint32_t a = kTexts + 64 * index;
    guest_string_write(a, s.c_str());
    return a;
  }
  static uint32_t machine_of(uint32_t session) {
    return loop_machine_at(session + kLsOwnPlayer + kPlayerAddress);
  }
  static uint32_t address_of_machine(uint32_t index, uint32_t machine) {
    const uint32_t a = kAddresses + 0x20 * index;
    loop_write_address(a, machine);
    return a;
  }

  uint32_t init(uint32_t session, const std::string& name) {
    return op(kSessOpInit, {session, kAppId, kTypeId, text(8 + (session >> 8 & 3), "d" + name),
                            text(12 + (session >> 8 & 3), name)});
  }
  // A description: name, text, user words 1..4, maximum.
  static uint32_t description(uint32_t index, const std::string& name, uint32_t maximum) {
    const uint32_t d = kDescriptions + 0x80 * index;
    for (uint32_t i = 0; i < kDescBytes; ++i) guest_w8(d + i, 0);
    guest_string_write(d + kDescName, name.c_str());
    guest_string_write(d + kDescText, "desc");
    for (uint32_t i = 0; i < 4; ++i) guest_w32(d + kDescUser + 4 * i, i + 1);
    guest_w32(d + kDescMaximum, maximum);
    return d;
  }
  uint32_t host(uint32_t session, uint32_t maximum, const std::string& password = "", uint32_t accept = 0) {
    return op(kSessOpHost, {session, description(session >> 8 & 3, "Race night", maximum), text(20, password), accept});
  }
  int32_t join(uint32_t session, uint32_t host_session, const std::string& password = "") {
    return static_cast<int32_t>(op(kSessOpJoin, {session, host_session + kLsOwnPlayer, text(21, password)}));
  }
  static uint32_t hosted(uint32_t session) { return guest_r32(session + kLsHostedSession); }
  static uint32_t mask(uint32_t session) { return guest_r32(hosted(session) + kHsMask); }
  static uint32_t slot(uint32_t session, uint32_t i) { return hosted(session) + kHsSlots + kSlotBytes * i; }
  static bool member(uint32_t session) { return guest_r32(session + kLsHostCountdown) != 0; }

  FakeRoutine* fatal_ = nullptr;
  FakeRoutine* on_exit_ = nullptr;
  FakeRoutine* background_add_ = nullptr;
  FakeRoutine* background_remove_ = nullptr;
  FakeRoutine* tick_ = nullptr;
  FakeRoutine* alloc_ = nullptr;
  FakeRoutine* free_ = nullptr;
  FakeRoutine* found_ = nullptr;
  FakeRoutine* player_ = nullptr;
  FakeRoutine* accept_ = nullptr;
  // The routines the background list holds, in order.
  static std::vector<uint32_t> background() {
    std::vector<uint32_t> routines;
    for (uint32_t i = 0; i < kBackgroundSlotCount && guest_r32(kBackgroundSlots + 4 * i) != 0; ++i) {
      routines.push_back(guest_r32(kBackgroundSlots + 4 * i));
    }
    return routines;
  }
  static constexpr uint32_t kBackgroundStandInLock = 0x5A5A;  // the lock word of the started list
  std::vector<uint32_t> live_;
  std::vector<FoundCall> found_calls_;
  std::vector<PlayerCall> player_calls_;
  std::function<void()> after_pass_;
  uint32_t heap_next_ = kHeapStart;
  uint32_t passes_ = 0;
  uint32_t found_answer_ = 1;
  uint32_t accept_answer_ = 1;
  size_t player_stop_at_ = 0;  // the player routine answers 0 at this call (1-based); 0 = never
  bool alloc_fails_ = false;
  bool real_background_ = false;
};

}  // namespace sess_test
