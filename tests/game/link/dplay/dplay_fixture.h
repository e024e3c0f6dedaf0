#pragma once
// The DirectPlay transport's tests: every routine of the program's table at its address, the game's
// kernel import slots bound to the real emulated calls (threads, events, mutexes, waits on the guest
// scheduler), the real memory manager, and a DirectPlay of the tests' own: a network model in which
// every interface DirectPlayCreate makes is one machine, whose messages go to the machines they
// are sent to (signalling the receiving player's event, as DirectPlay does).
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/sess_op_entries.h"
#include "game/link/session/sess_records.h"
#include "game/link/transport/dplay_calls.h"
#include "game/link/transport/dplay_neighbours.h"
#include "game/link/transport/dplay_stand_in.h"
#include "game/link/transport/dplay_transport.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/placement.h"
#include "host/runtime/routine_table.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"
#include "host/win32/kernel_objects.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/kernel_imports.h"
#include "host/runtime/host_clock.h"

namespace dplay_test {

constexpr uint32_t kHostSession = 0x05000000;   // LinkSessions the tests hand in
constexpr uint32_t kGuestSession = 0x05000200;
constexpr uint32_t kAppId = 0x05000400;         // 16 bytes
constexpr uint32_t kTypeId = 0x05000410;        // a service provider's identifier
constexpr uint32_t kPassword = 0x05000420;
constexpr uint32_t kOtherText = 0x05000440;
constexpr uint32_t kDescription = 0x05000480;   // a SessionDescription, 68 bytes
constexpr uint32_t kHostAddress = 0x05000500;   // 20 bytes
constexpr uint32_t kEndpoints = 0x05000600;     // ChannelEndpoints, 84 bytes apart
constexpr uint32_t kScratch = 0x05001000;
constexpr uint32_t kObjects = 0x05010000;       // the fake interfaces, 0x100 apart
constexpr uint32_t kVtable = 0x0501F000;
constexpr uint32_t kFakeTexts = 0x05020000;     // names the fake hands to callbacks
constexpr uint32_t kFakeDesc = 0x05021000;      // the session description EnumSessions shows
constexpr uint32_t kImportArea = 0x05030000;    // import slots of the tests' bindings
constexpr uint32_t kFoundRoutine = 0x401000;    // the session library's callbacks, recorded
constexpr uint32_t kPlayerRoutine = 0x401100;
constexpr uint32_t kAcceptRoutine = 0x401200;
constexpr uint32_t kTypeRoutine = 0x401300;
constexpr uint32_t kMethodCount = 24;
constexpr uint32_t kFirstPlayerId = 0x101;
constexpr uint32_t kGroupId = 0x901;
constexpr uint32_t kFakeSessionId = 0x5E55;

inline uint32_t endpoint_at(uint32_t i) { return kEndpoints + kEpGameEntryBytes * i; }

// One DirectPlay message in flight.
struct DpMessage {
  uint32_t from, to;
  std::vector<uint8_t> bytes;
};

// One machine: the interface DirectPlayCreate made for it.
struct DpMachine {
  uint32_t object = 0;
  uint32_t player = 0;
  uint32_t event = 0;  // the event its player was created with
  std::string friendly, formal;
  std::deque<DpMessage> inbox;
  bool open = false;
  uint32_t released = 0;
};

struct DpProvider {
  uint32_t max_players, speed, latency;
  uint32_t create_result = 0;
  uint32_t caps_result = 0;
};

// The tests' DirectPlay.
struct DpNet {
  uint32_t create_result = 0;
  std::vector<DpProvider> providers;  // listed by DirectPlayEnumerate
  DpProvider caps{16, 2880, 0};       // what GetCaps answers on a created interface
  std::vector<DpMachine> machines;
  std::vector<uint32_t> group;        // the session group's players
  bool group_made = false;
  uint32_t group_flags = kDpGroupFlagsWanted;
  std::map<uint32_t, uint32_t> results;  // method slot -> forced result
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // (object, slot) in order
  std::vector<DpMessage> sent;
  uint32_t session_max = 0, session_current = 0;  // what EnumSessions lists (max 0: none)
  uint32_t enum_sessions_result = 0;
  uint32_t timeout_calls = 0;
  uint32_t next_player = kFirstPlayerId;
  bool receive_fails = false;

  DpMachine* machine_of_object(uint32_t object) {
    for (DpMachine& m : machines) {
      if (m.object == object) return &m;
    }
    return nullptr;
  }
  DpMachine* machine_of_player(uint32_t player) {
    for (DpMachine& m : machines) {
      if (m.player == player && player != 0) return &m;
    }
    return nullptr;
  }
  uint32_t count(uint32_t slot) const {
    uint32_t n = 0;
    for (const auto& c : calls) n += c.second == slot ? 1 : 0;
    return n;
  }
};

inline DpNet& dp_net() {
  static DpNet net;
  return net;
}

// Words each method removes, the interface included (stdcall).
inline int32_t dp_method_words(uint32_t slot) {
  switch (slot) {
    case kDpAddPlayerToGroup: case kDpDeletePlayerFromGroup: return 3;
    case kDpCreatePlayer: case kDpEnumGroupPlayers: case kDpEnumGroups: case kDpEnumPlayers: return 5;
    case kDpCreateGroup: return 4;
    case kDpDestroyPlayer: case kDpEnableNewPlayers: case kDpGetCaps: case kDpOpen: return 2;
    case kDpEnumSessions: case kDpGetPlayerName: case kDpReceive: case kDpSend: return 6;
    default: return 1;
  }
}

inline uint32_t dp_arg(uint32_t args, uint32_t i) { return guest_r32(args + 4 * i); }

inline uint32_t text_of(uint32_t at, const std::string& s) {
  guest_string_write(at, s.c_str());
  return at;
}

// Signals a guest event from the host side, as DirectPlay does when a message arrives.
inline void dp_signal(uint32_t event) {
  if (event == 0) return;
  guest_w32(kScratch + 0xF00, event);
  SetEvent(kScratch + 0xF00);
}

inline void dp_deliver(const DpMessage& m) {
  DpNet& n = dp_net();
  n.sent.push_back(m);
  for (DpMachine& target : n.machines) {
    if (!target.open || target.player == 0 || target.player == m.from) continue;
    if (m.to != 0 && target.player != m.to) continue;
    target.inbox.push_back(m);
    dp_signal(target.event);
  }
}

// Calls a guest callback with the given words (it may be stdcall or not: esp is restored).
inline uint32_t dp_callback(uint32_t routine, std::initializer_list<uint32_t> words) {
  std::vector<uint32_t> w(words);
  return guest_call(routine, static_cast<uint32_t>(w.size()), w.data());
}

// The interface's methods, by slot: (this, arguments...).
inline uint32_t dp_method_body(uint32_t slot, uint32_t args) {
  DpNet& n = dp_net();
  const uint32_t self = dp_arg(args, 0);
  n.calls.push_back({self, slot});
  if (auto forced = n.results.find(slot); forced != n.results.end()) return forced->second;
  DpMachine* m = n.machine_of_object(self);
  switch (slot) {
    case kDpRelease:
      if (m) ++m->released;
      return 0;
    case kDpAddPlayerToGroup:
      n.group.push_back(dp_arg(args, 2));
      return 0;
    case kDpClose:
      if (m) m->open = false;
      return 0;
    case kDpCreatePlayer: {
      const uint32_t id = n.next_player++;
      guest_w32(dp_arg(args, 1), id);
      if (m) {
        m->player = id;
        char b[64];
        guest_string_read(dp_arg(args, 2), b, sizeof b);
        m->friendly = b;
        guest_string_read(dp_arg(args, 3), b, sizeof b);
        m->formal = b;
        m->event = guest_r32(dp_arg(args, 4));
      }
      return 0;
    }
    case kDpCreateGroup:
      guest_w32(dp_arg(args, 1), kGroupId);
      n.group_made = true;
      return 0;
    case kDpDeletePlayerFromGroup:
    case kDpDestroyPlayer: {
      const uint32_t id = dp_arg(args, slot == kDpDestroyPlayer ? 1 : 2);
      for (size_t i = 0; i < n.group.size(); ++i) {
        if (n.group[i] == id) n.group.erase(n.group.begin() + static_cast<long>(i--));
      }
      return 0;
    }
    case kDpEnableNewPlayers:
      return 0;
    case kDpEnumGroupPlayers:
    case kDpEnumPlayers: {
      const uint32_t routine = dp_arg(args, 2), context = dp_arg(args, 3);
      const std::vector<uint32_t> listed = n.group;
      for (uint32_t id : listed) {
        DpMachine* p = n.machine_of_player(id);
        const uint32_t friendly = text_of(kFakeTexts, p ? p->friendly : "");
        const uint32_t formal = text_of(kFakeTexts + 0x40, p ? p->formal : "");
        if (dp_callback(routine, {id, friendly, formal, 0, context}) == 0) break;
      }
      return 0;
    }
    case kDpEnumGroups: {
      if (!n.group_made) return 0;
      const uint32_t formal = text_of(kFakeTexts + 0x80, "KVR linked race group");
      dp_callback(dp_arg(args, 2), {kGroupId, kFakeTexts, formal, n.group_flags, dp_arg(args, 3)});
      return 0;
    }
    case kDpEnumSessions: {
      const uint32_t routine = dp_arg(args, 3), context = dp_arg(args, 4);
      if (n.session_max != 0) {
        for (uint32_t i = 0; i < kDpDescBytes; i += 4) guest_w32(kFakeDesc + i, 0);
        guest_w32(kFakeDesc + kDpDescSize, kDpDescBytes);
        guest_w32(kFakeDesc + kDpDescSessionId, kFakeSessionId);
        guest_w32(kFakeDesc + kDpDescMaxPlayers, n.session_max);
        guest_w32(kFakeDesc + kDpDescCurrentPlayers, n.session_current);
        guest_string_write(kFakeDesc + kDpDescName, "Cedric's race");
        guest_string_write(kFakeDesc + kDpDescUserField, "laps 3");
        for (uint32_t i = 0; i < 4; ++i) guest_w32(kFakeDesc + kDpDescUserWords + 4 * i, 10 + i);
        if (dp_callback(routine, {kFakeDesc, context, kScratch + 0xF10, 0}) == 0) return n.enum_sessions_result;
      }
      // Then DirectPlay's time-out calls, 10 ms of the tick clock each, until the routine stops.
      while (n.timeout_calls < 1000) {
        ++n.timeout_calls;
        guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
        if (dp_callback(routine, {0, context, kScratch + 0xF10, 1}) == 0) break;
      }
      return n.enum_sessions_result;
    }
    case kDpGetCaps: {
      const uint32_t caps = dp_arg(args, 1);
      guest_w32(caps + kDpCapsMaxPlayers, n.caps.max_players);
      guest_w32(caps + kDpCapsSpeed, n.caps.speed);
      guest_w32(caps + kDpCapsLatency, n.caps.latency);
      return n.caps.caps_result;
    }
    case kDpGetPlayerName: {
      DpMachine* p = n.machine_of_player(dp_arg(args, 1));
      guest_string_write(dp_arg(args, 2), p ? p->friendly.c_str() : "");
      guest_string_write(dp_arg(args, 4), p ? p->formal.c_str() : "");
      return 0;
    }
    case kDpOpen:
      if (m) m->open = true;
      return 0;
    case kDpReceive: {
      if (n.receive_fails) return 0x88770190;
      if (!m || m->inbox.empty()) return kDpErrNoMessages;
      const DpMessage msg = m->inbox.front();
      m->inbox.pop_front();
      guest_w32(dp_arg(args, 1), msg.from);
      guest_w32(dp_arg(args, 2), msg.to);
      const uint32_t size_at = dp_arg(args, 5);
      const uint32_t room = guest_r32(size_at);
      if (msg.bytes.size() > room) return 0x8877001E;  // buffer too small
      for (size_t i = 0; i < msg.bytes.size(); ++i) guest_w8(dp_arg(args, 4) + static_cast<uint32_t>(i), msg.bytes[i]);
      guest_w32(size_at, static_cast<uint32_t>(msg.bytes.size()));
      return 0;
    }
    case kDpSend: {
      DpMessage msg{dp_arg(args, 1), dp_arg(args, 2), {}};
      for (uint32_t i = 0; i < dp_arg(args, 5); ++i) msg.bytes.push_back(guest_r8(dp_arg(args, 4) + i));
      dp_deliver(msg);
      return 0;
    }
    default:
      return 0;
  }
}

class DplayTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    dp_net() = DpNet{};
    emu_api_binding_reset();
    emu_handles_reset();
    emu_last_error = 0;
    kit_bind_kernel_imports();
    const EmuExport* status = emu_api_lookup("KERNEL32.dll", "GlobalMemoryStatus");
    ASSERT_NE(status, nullptr);
    import_slot_bind(kStartSlotGlobalMemoryStatus, guest_stub_create(status->name, status->arg_count, status->function));
    const RoutineTableView table = routine_table();
    for (size_t i = 0; i < table.count; ++i) dispatch_table_set(table.rows[i].address, table.rows[i].routine);
    link_transport_stand_in_write();
    link_dplay_stand_in_write();
    guest_w32(kServiceResultStart, 1);  // the service tick's answer while the game goes on
    // Each service tick stands for one frame of the program's time, as the product's presents.
    contract_fake(kTickServiceContract, [](GuestCpuState& c) {
      tick_service_answer(c);
      host_clock_advance(10);
    });
    guest_w32(kTickRate, 100);
    guest_w32(kDplaySessPlayerTimeout, 1100);
    guest_w32(kDplaySessMemoryFlags, 32);
    ASSERT_NE(call_routine(kMemInit, {64, 0x200000, 0, 0, 0}), 0u);
    for (uint32_t i = 0; i < kMethodCount; ++i) {
      FakeStub& method = fake_stub("DirectPlay method " + std::to_string(i), dp_method_words(i), 7);
      method.fn = [i](uint32_t args) { return dp_method_body(i, args); };
      guest_w32(kVtable + 4 * i, method.address);
    }
    // The game's fatal stop shows its text in a message box: here the box ends the test's call.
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
      debug_calls_[i] = &fake_stub(quiet[i], words[i]);
      debug_calls_[i]->fn = [](uint32_t) { return 0u; };
      import_slot_bind(kImportArea + 0x10 + 4 * i, debug_calls_[i]->address);
    }
    for (uint32_t i = 0; i < 16; ++i) guest_w8(kAppId + i, static_cast<uint8_t>(0xA0 + i));
    found_ = &fake_routine(kFoundRoutine);
    found_->eax = 1;
    player_ = &fake_routine(kPlayerRoutine);
    player_->eax = 1;
    accept_ = &fake_routine(kAcceptRoutine);
    accept_->eax = 1;
    type_ = &fake_routine(kTypeRoutine);
    type_->eax = 1;
  }

  // Binds DirectPlay's two exports as the program's import binding gives them (this system).
  void bind_product_directplay() {
    for (uint32_t i = 0; i < 2; ++i) {
      const char* name = i == 0 ? kImportDirectPlayCreate : kImportDirectPlayEnumerate;
      const EmuExport* row = emu_api_lookup("DPLAYX.dll", name);
      ASSERT_NE(row, nullptr) << name;
      import_slot_bind(kImportArea + 4 * i, guest_stub_create(row->name, row->arg_count, row->function));
      guest_import_slot_record(name, kImportArea + 4 * i);
    }
  }
  // Binds them to the tests' DirectPlay: every create makes one machine.
  void bind_fake_directplay() {
    FakeStub& create = fake_stub("DirectPlayCreate", 3);
    create.fn = [](uint32_t args) {
      DpNet& n = dp_net();
      if (n.create_result != 0) return n.create_result;
      DpMachine m;
      m.object = kObjects + 0x100 * static_cast<uint32_t>(n.machines.size());
      guest_w32(m.object, kVtable);
      n.machines.push_back(m);
      guest_w32(guest_r32(args + 4), m.object);
      return 0u;
    };
    import_slot_bind(kImportArea, create.address);
    guest_import_slot_record(kImportDirectPlayCreate, kImportArea);
    FakeStub& enumerate = fake_stub("DirectPlayEnumerate", 2);
    enumerate.fn = [](uint32_t args) {
      const uint32_t routine = guest_r32(args), context = guest_r32(args + 4);
      DpNet& n = dp_net();
      for (size_t i = 0; i < n.providers.size(); ++i) {
        n.caps = n.providers[i];
        n.create_result = n.providers[i].create_result;
        const uint32_t id = kTypeId + static_cast<uint32_t>(i);
        if (dp_callback(routine, {id, text_of(kFakeTexts + 0xC0, "Provider"), 1, static_cast<uint32_t>(i), context}) ==
            0)
          break;
      }
      n.create_result = 0;
      return 0u;
    };
    import_slot_bind(kImportArea + 4, enumerate.address);
    guest_import_slot_record(kImportDirectPlayEnumerate, kImportArea + 4);
  }
  // A LinkSession set up for DirectPlay: its identifier and names, then slot 12.
  uint32_t init_session(uint32_t session, const char* name) {
    for (uint32_t i = 0; i < kLinkSessionBytes; i += 4) guest_w32(session + i, 0);
    for (uint32_t i = 0; i < 16; ++i) guest_w8(session + kDlsAppId + i, guest_r8(kAppId + i));
    guest_string_write(session + kDlsPlayerName, name);
    guest_string_write(session + kDlsPlayerData, "R");
    return call_routine(kDplayInit, {session, kAppId, kTypeId, session + kDlsPlayerData, session + kDlsPlayerName});
  }
  uint32_t last_error() { return call_routine(kDiagLastError, {0}); }
  uint32_t state() { return guest_r32(kDplayState); }
  static uint32_t text(uint32_t at, const std::string& s) {
    guest_string_write(at, s.c_str());
    return at;
  }

  FakeStub* debug_calls_[3] = {};  // ShowCursor, OutputDebugStringA, DebugBreak
  FakeRoutine* found_ = nullptr;
  FakeRoutine* player_ = nullptr;
  FakeRoutine* accept_ = nullptr;
  FakeRoutine* type_ = nullptr;
};

}  // namespace dplay_test
