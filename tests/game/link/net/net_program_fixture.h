#pragma once
// One program of a networked game, as the product wires it: every routine of the program's table
// at its address, the game's kernel, timer and socket imports bound to the emulated calls (the
// sockets over the real LAN transport), the real memory manager, the tick service started on the
// multimedia timer of the real clock, the session channels started and the IPX connection type
// registered. Only the callbacks a caller hands the session library (session found, player,
// channel receive, lost and wait) are the tests' own routines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/link/session/sess_chan_stand_in.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_core.h"
#include "game/link/session/sess_op_entries.h"
#include "game/link/session/sess_records.h"
#include "game/link/transport/ipx_stand_in.h"
#include "game/link/transport/ipx_transport.h"
#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine_table.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"
#include "tests/devices/net/net_fixture.h"
#include "tests/game/link/ipx/ipx_fixture.h"
#include "tests/kit/kernel_imports.h"

namespace net_test {

// Guest places the tests use.
constexpr uint32_t kSession = 0x05100000;      // the program's LinkSession
constexpr uint32_t kAppId = 0x05101000;        // 16 bytes
constexpr uint32_t kTexts = 0x05101100;        // player texts, password, type name (64 bytes each)
constexpr uint32_t kDescription = 0x05102000;  // a SessionDescription
constexpr uint32_t kFoundAddress = 0x05103000; // the address the last found session came from
constexpr uint32_t kPeerAddress = 0x05103040;
constexpr uint32_t kEndpoint = 0x05104000;     // a ChannelEndpoint
constexpr uint32_t kMessage = 0x05105000;      // bytes to send
constexpr uint32_t kQuietSlots = 0x05F00100;   // debug calls a fatal stop makes
constexpr uint32_t kFoundRoutine = 0x404000;   // the callers' routines
constexpr uint32_t kPlayerRoutine = 0x404100;
constexpr uint32_t kReceiveRoutine = 0x404200;
constexpr uint32_t kLostRoutine = 0x404300;
constexpr uint32_t kWaitRoutine = 0x404400;

constexpr uint32_t kTicksPerSecond = 100;
constexpr uint32_t kMemoryFlags = 32;
constexpr uint32_t kMessageSize = 250;
constexpr uint32_t kWindowExponent = 6;
constexpr const char* kSessionName = "Race night";
constexpr const char* kGuidFormat = "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X";

struct TimerImport {
  uint32_t slot;
  const char* name;
};
inline constexpr TimerImport kTimerImports[] = {
    {kImportTimeBeginPeriod, "timeBeginPeriod"},
    {kImportTimeEndPeriod, "timeEndPeriod"},
    {kImportTimeGetDevCaps, "timeGetDevCaps"},
    {kImportTimeSetEvent, "timeSetEvent"},
};

inline std::string net_text(uint32_t a, uint32_t most) {
  std::string s;
  for (uint32_t i = 0; i < most && guest_r8(a + i) != 0; ++i) s.push_back(static_cast<char>(guest_r8(a + i)));
  return s;
}
inline std::vector<uint8_t> net_bytes(uint32_t a, uint32_t n) {
  std::vector<uint8_t> v(n);
  if (n) guest_read(a, v.data(), n);
  return v;
}
// The i-th message a program sends: its own sizes and bytes, known to both programs.
inline std::vector<uint8_t> net_message(uint8_t side, uint32_t i) {
  static const uint32_t kSizes[] = {1, 17, 250, 64, 249, 2};
  std::vector<uint8_t> m(kSizes[i % 6]);
  for (size_t k = 0; k < m.size(); ++k) m[k] = static_cast<uint8_t>(side * 31 + i * 7 + k * 13);
  return m;
}
constexpr uint32_t kNetMessageCount = 6;

inline double net_seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct FoundSession {
  std::string name;
  uint32_t maximum = 0;
  uint32_t players = 0;
};
struct ListedPlayer {
  std::string name, data;
  uint32_t host_flag = 0;
};

class NetProgramTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    host_clock_reset();  // the real clock: a peer in another process does not wait for a driven one
    emu_api_binding_reset();
    emu_handles_reset();
    emu_last_error = 0;
    emu_api_set_ipx_lookup(ipx_api_lookup);
    for (uint32_t i = 0; i < kKitKernelImportCount; ++i) bind(kKitKernelImports[i].slot, "KERNEL32.dll", kKitKernelImports[i].name);
    bind(kStartSlotGlobalMemoryStatus, "KERNEL32.dll", "GlobalMemoryStatus");
    for (const TimerImport& r : kTimerImports) bind(r.slot, "WINMM.dll", r.name);
    uint32_t slot = ipx_test::kSocketSlots;
    for (const char* name : ipx_test::kSocketImports) {
      bind(slot, "WSOCK32.dll", name);
      slot += 4;
    }
    // A fatal stop shows its text in a message box: here the box ends the program's call.
    FakeStub& box = fake_stub("MessageBoxA", 4);
    box.fn = [](uint32_t args) -> uint32_t {
      char text[512];
      guest_string_read(guest_r32(args + 4), text, sizeof text);
      guest_w32(kDiagFatalUnderWay, 0);
      throw FatalStop{text};
    };
    import_slot_bind(kDiagSlotMessageBoxA, box.address);
    const char* quiet[] = {"ShowCursor", "OutputDebugStringA", "DebugBreak"};
    const int32_t words[] = {1, 1, 0};
    for (uint32_t i = 0; i < 3; ++i) {
      FakeStub& s = fake_stub(quiet[i], words[i]);
      s.fn = [i](uint32_t args) {
        if (i == 1) {
          char text[512];
          guest_string_read(guest_r32(args), text, sizeof text);
          std::fprintf(stderr, "debug text: %s\n", text);
        }
        return 0u;
      };
      import_slot_bind(kQuietSlots + 4 * i, s.address);
    }
    // The end of the program after a fatal stop ends the test's call instead.
    FakeStub& exit = fake_stub("ExitProcess", 1);
    exit.fn = [](uint32_t) -> uint32_t { throw FatalStop{"the program ended itself"}; };
    import_slot_bind(kQuietSlots + 0x10, exit.address);

    const RoutineTableView table = routine_table();
    for (size_t i = 0; i < table.count; ++i) dispatch_table_set(table.rows[i].address, table.rows[i].routine);
    link_transport_stand_in_write();
    link_ipx_stand_in_write();
    sess_core_stand_in_write();
    sess_channels_stand_in_write();
    // Game data the tests stand in for: the tick rate and the identifier format.
    guest_w32(kTickRate, kTicksPerSecond);
    guest_string_write(kSysGuidFormat, kGuidFormat);
    for (uint32_t i = 0; i < 16; ++i) guest_w8(kAppId + i, static_cast<uint8_t>(0xA0 + i * 3));

    // The callers' routines.
    FakeRoutine& found = fake_routine(kFoundRoutine);
    found.body = [this](GuestCpuState& c) {
      const uint32_t d = arg<1>(c);
      FoundSession f{net_text(d + kDescName, kDescNameBytes), guest_r32(d + kDescMaximum), arg<2>(c)};
      found_.push_back(f);
      const bool ours = f.name == kSessionName;
      if (ours) guest_write(kFoundAddress, net_bytes(arg<3>(c), kSessAddressBytes).data(), kSessAddressBytes);
      c.eax = ours ? 0 : 1;  // stops the search at the session looked for
    };
    FakeRoutine& player = fake_routine(kPlayerRoutine);
    player.body = [this](GuestCpuState& c) {
      const uint32_t r = arg<1>(c);
      players_.push_back({net_text(r + kPlayerRecordName, kPlayerRecordNameBytes),
                          net_text(r + kPlayerData, kPlayerDataBytes), arg<2>(c)});
      c.eax = 1;
    };
    FakeRoutine& receive = fake_routine(kReceiveRoutine);
    receive.body = [this](GuestCpuState& c) {
      received_.push_back(net_bytes(arg<1>(c), arg<2>(c)));
      c.eax = 1;
    };
    FakeRoutine& lost = fake_routine(kLostRoutine);
    lost.body = [this](GuestCpuState& c) {
      ++losts_;
      c.eax = 0;
    };
    // The channel's open waits for the peer's open: abandoned only after a generous real time.
    FakeRoutine& wait = fake_routine(kWaitRoutine);
    wait.body = [this](GuestCpuState& c) { c.eax = net_seconds_since(open_begun_) > 60.0 ? 1 : 0; };
  }
  void TearDown() override {
    emu_handles_reset();
    emu_api_binding_reset();
    NetTest::TearDown();
  }

  static void bind(uint32_t slot, const char* library, const char* name) {
    const EmuExport* row = emu_api_lookup(library, name);
    ASSERT_NE(row, nullptr) << name;
    import_slot_bind(slot, guest_stub_create(row->name, row->arg_count, row->function));
  }

  // Calls a routine with stack arguments as the game does; checks that the kept registers and the
  // stack come back; answers eax.
  uint32_t op(uint32_t address, std::initializer_list<uint32_t> args) {
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB0B0B0B0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBBBB0000;
    const uint32_t esp = c.esp;
    const uint32_t eax = call_routine(address, args);
    kept_ = kept_ && c.esp == esp && c.ebx == 0xB0B0B0B0 && c.esi == 0x51515151 && c.edi == 0xD1D1D1D1 &&
            c.ebp == 0xBBBB0000;
    return eax;
  }
  static uint32_t text(uint32_t index, const std::string& s) {
    const uint32_t a = kTexts + 64 * index;
    guest_string_write(a, s.c_str());
    return a;
  }

  // The program's start-up as far as the network game needs it: the memory manager, the thread
  // module, the tick service on the timer, the channels, the link layer's session timings and the
  // IPX connection type in the registry. Answers the session set-up's answer.
  uint32_t start(const std::string& name) {
    if (call_routine(kMemInit, {64, 0x200000, 0, 0, 0}) == 0) return 0;
    call_routine(kThreadModuleInit, {0});
    call_routine(kTickStart, {kTicksPerSecond});
    op(kSessChannelsInit, {});
    // The link layer's timings, shortened: a player is lost after 5 s without a message, so the
    // pings (every half second) are what keeps the two programs together while they wait. A
    // closed session sends no pings: its members must be back under a reopened one within that.
    guest_w32(kSessPlayerTimeout, 5 * kTicksPerSecond);
    guest_w32(kSessPingInterval, kTicksPerSecond / 2);
    guest_w32(kSessKeepaliveTicks, 30 * kTicksPerSecond);
    guest_w32(kNetLogEcho, 0);
    GuestCpuState& c = *guest_running;
    c.eax = text(15, "IPX network");
    call_routine(kXportRegisterIpx, {});
    for (uint32_t i = 0; i < guest_r32(kXportRegistryCount) && i < kXportRegistryCapacity; ++i) {
      if (guest_r32(kXportRegistry + 4 * i) == kIpxTransportType) type_listed_ = true;
    }
    return op(kSessOpInit, {kSession, kAppId, kIpxTransportType + kTransportId, text(0, "d" + name), text(1, name)});
  }

  static uint32_t description(uint32_t maximum) {
    for (uint32_t i = 0; i < kDescBytes; ++i) guest_w8(kDescription + i, 0);
    guest_string_write(kDescription + kDescName, kSessionName);
    guest_string_write(kDescription + kDescText, "laps 3");
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kDescription + kDescUser + 4 * i, i + 1);
    guest_w32(kDescription + kDescMaximum, maximum);
    return kDescription;
  }
  uint32_t host(uint32_t maximum) { return op(kSessOpHost, {kSession, description(maximum), text(2, ""), 0}); }
  // Searches for `seconds` at most; true when the session named kSessionName was found.
  bool search(uint32_t seconds) {
    found_.clear();
    const uint32_t searching = op(kSessOpEnumSessions, {kSession, kFoundRoutine, seconds * kTicksPerSecond});
    if (searching != 1) return false;
    for (const FoundSession& f : found_) {
      if (f.name == kSessionName) return true;
    }
    return false;
  }
  uint32_t players() {
    players_.clear();
    return op(kSessOpEnumPlayers, {kSession, 0, kPlayerRoutine});
  }
  static uint32_t hosted() { return guest_r32(kSession + kLsHostedSession); }
  static uint32_t mask() { return guest_r32(hosted() + kHsMask); }
  static bool member() { return guest_r32(kSession + kLsHostCountdown) != 0; }

  // Runs the program's waiting loop (one tick at a time on the real clock) until `ready` holds or
  // `seconds` pass; true when it held.
  template <typename Ready>
  bool serve_until(Ready ready, double seconds) {
    const auto begun = std::chrono::steady_clock::now();
    while (!ready()) {
      if (net_seconds_since(begun) > seconds) return false;
      call_routine(kTickDelay, {1});
    }
    return true;
  }
  void serve_for(double seconds) {
    serve_until([] { return false; }, seconds);
  }

  // An endpoint to `peer` (a session address) on the default descriptor, opened.
  uint32_t open_channel(uint32_t peer) {
    for (uint32_t i = 0; i < kEpGameEntryBytes; i += 4) guest_w32(kEndpoint + i, 0);
    guest_w32(kEndpoint + kEpPollDivider, 1);
    guest_w32(kEndpoint + kEpAckDelay, 25);
    guest_w32(kEndpoint + kEpNakRepeat, 15);
    guest_w32(kEndpoint + kEpResendInterval, 10);
    guest_w32(kEndpoint + kEpWaitRoutine, kWaitRoutine);
    guest_w32(kEndpoint + kEpLostRoutine, kLostRoutine);
    guest_w32(kEndpoint + kEpReceiveRoutine, kReceiveRoutine);
    guest_w32(kEndpoint + kEpDfltSession, kSession);
    guest_write(kEndpoint + kEpDfltPeer, net_bytes(peer, kSessAddressBytes).data(), kSessAddressBytes);
    open_begun_ = std::chrono::steady_clock::now();
    received_.clear();
    return op(kSessOpOpenChannel, {kEndpoint, kMemoryFlags, 0, kMessageSize, kWindowExponent});
  }
  uint32_t send(const std::vector<uint8_t>& m) {
    guest_write(kMessage, m.data(), static_cast<uint32_t>(m.size()));
    return op(kSessSend, {kEndpoint, kMessage, static_cast<uint32_t>(m.size())});
  }
  // Sends this side's messages and serves until the peer's have all come; true when they came
  // byte for byte, in order, once.
  // (The peer's may come while this side's open still waits: open_channel starts the record.)
  bool exchange(uint8_t own_side, uint8_t peer_side) {
    for (uint32_t i = 0; i < kNetMessageCount; ++i) {
      if (send(net_message(own_side, i)) != 1) return false;
    }
    serve_until([this] { return received_.size() >= kNetMessageCount; }, 60.0);
    serve_for(0.3);  // a duplicate would come now
    if (received_.size() != kNetMessageCount) return false;
    for (uint32_t i = 0; i < kNetMessageCount; ++i) {
      if (received_[i] != net_message(peer_side, i)) return false;
    }
    return true;
  }

  std::vector<FoundSession> found_;
  std::vector<ListedPlayer> players_;
  std::vector<std::vector<uint8_t>> received_;
  uint32_t losts_ = 0;
  bool kept_ = true;
  bool type_listed_ = false;
  std::chrono::steady_clock::time_point open_begun_ = std::chrono::steady_clock::now();
};

}  // namespace net_test
