#pragma once
// The IPX connection type's tests: its routines and the routines it calls (threads, mutexes, the
// tick counter and clock, the list and log routines, the run-time's string copy) at their
// addresses, the game's kernel imports bound to the emulated kernel calls and its socket imports
// bound to the emulated IPX sockets over the real LAN transport. Other programs on the LAN are
// plain UDP sockets of this process (RawPeer) that speak the LAN transport's wire format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/link/session/sess_core.h"
#include "game/link/transport/ipx_stand_in.h"
#include "game/link/transport/ipx_transport.h"
#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/routine_components.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"
#include "host/win32/kernel_objects.h"
#include "tests/devices/net/net_fixture.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/kernel_imports.h"

namespace ipx_test {

// The socket library's imports, bound at slots of the tests' choosing.
inline constexpr const char* kSocketImports[] = {
    "WSAStartup", "WSACleanup", "WSAGetLastError", "socket",   "closesocket", "setsockopt", "bind",
    "getsockname", "ioctlsocket", "sendto",        "recvfrom", "select",      "htons",
};
constexpr uint32_t kSocketSlots = 0x05F00000;

// Guest memory the tests use.
constexpr uint32_t kArena = 0x02000000;     // the memory manager's record pool, heap 0 after it
constexpr uint32_t kPoolRecords = 64;
constexpr uint32_t kHeap0Start = kArena + kBlockRecordBytes * kPoolRecords;
constexpr uint32_t kHeap0Bytes = 0x80000;
constexpr uint32_t kRealMemAlloc = 0x401000;  // the real allocator's routines behind the watching ones
constexpr uint32_t kRealMemFree = 0x401010;
constexpr uint32_t kRealDiagTextPrintf = 0x401020;
constexpr uint32_t kT = 0x05800000;         // the tests' scratch: addresses, kinds, bodies
constexpr uint32_t kTAddress = kT;          // a 20-byte session address
constexpr uint32_t kTKind = kT + 0x40;      // a kind word
constexpr uint32_t kTBody = kT + 0x100;     // bodies to send
constexpr uint32_t kTBuffer = kT + 0x800;   // receive buffer
constexpr uint32_t kTKey = kT + 0x1000;     // a session key text
constexpr uint32_t kTWords = kT + 0x1100;   // two words for ipx_available
constexpr uint32_t kTSockaddr = kT + 0x1200;
constexpr uint32_t kTName = kT + 0x1300;    // a display name

constexpr uint32_t kSessionMemoryFlags = 32;
constexpr uint32_t kKindDat = 0xEA646174;  // "dat"
constexpr uint32_t kKindAck = 0xEA61636B;  // "ack"

inline uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline std::string guest_text(uint32_t address) {
  char b[128];
  guest_string_read(address, b, sizeof b);
  return b;
}

// One datagram a RawPeer heard, taken apart.
struct Heard {
  IpxHeader header{};
  std::vector<uint8_t> payload;
  double at_ms = 0;  // the host clock when it was heard
  uint16_t destination_socket() const { return be16(header.destination_socket); }
  uint16_t source_socket() const { return be16(header.source_socket); }
};

class IpxTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    emu_api_binding_reset();
    emu_handles_reset();
    emu_last_error = 0;
    emu_api_set_ipx_lookup(ipx_api_lookup);
    kit_bind_kernel_imports();
    uint32_t slot = kSocketSlots;
    for (const char* name : kSocketImports) {
      const EmuExport* row = emu_api_lookup("WSOCK32.dll", name);
      ASSERT_NE(row, nullptr) << name;
      if (std::strcmp(name, "WSAStartup") == 0) {
        // Counted on its way to the emulated call.
        startups_ = &fake_stub("WSAStartup", 2);
        startups_->fn = row->function;
        import_slot_bind(slot, startups_->address);
      } else {
        import_slot_bind(slot, guest_stub_create(row->name, row->arg_count, row->function));
      }
      slot += 4;
    }
    install_routines(sys_thread_routines, sys_thread_routine_count);
    install_routines(sys_background_routines, sys_background_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(sys_util_routines, sys_util_routine_count);
    install_routines(sys_diag_routines, sys_diag_routine_count);
    install_routines(sys_mem_routines, sys_mem_routine_count);
    install_routines(crt_text_routines, crt_text_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(link_transport_routines, link_transport_routine_count);
    install_routines(link_ipx_routines, link_ipx_routine_count);
    link_transport_stand_in_write();
    link_ipx_stand_in_write();

    FakeRoutine& fatal = contract_fake(kDiagFatalContract);
    contract_answer(fatal, kDiagFatalContract, [](GuestCpuState& c) {
      char text[128];
      guest_string_read(arg<0>(c), text, sizeof text);
      throw FatalStop{text};
    });
    make_heap();
    // The real allocator, watched: its calls are recorded and forwarded to it at a spare address.
    dispatch_table_set(kRealMemAlloc, mem_alloc);
    dispatch_table_set(kRealMemFree, mem_free);
    alloc_ = &contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      c.eax = call_args(c, kRealMemAlloc, kKitEntryAddress, {arg<0>(c), arg<1>(c), arg<2>(c)});
      live_blocks_[c.eax] = arg<1>(c);
    });
    free_ = &contract_fake(kMemFreeContract, [this](GuestCpuState& c) {
      EXPECT_EQ(live_blocks_.erase(arg<0>(c)), 1u) << "freed a block that was not handed out";
      call_args(c, kRealMemFree, kKitEntryAddress, {arg<0>(c)});
    });
    // The debug text screen's printer, watched the same way (the screen shows nothing at debug
    // level 0); the module's lines pass a format and at most one value.
    dispatch_table_set(kRealDiagTextPrintf, diag_text_printf);
    debug_text_ = &contract_fake(kDiagTextPrintfContract);
    debug_text_->stack_words = 2;
    contract_answer(*debug_text_, kDiagTextPrintfContract, [](GuestCpuState& c) {
      call_args(c, kRealDiagTextPrintf, kKitEntryAddress, {arg<0>(c), arg<1>(c)});
    });

    guest_w32(kSessMemoryFlags, kSessionMemoryFlags);  // as the session library's start-up sets it
    guest_w32(kTickCounter, 1000);
    guest_w32(kDispLockMutex, call_routine(kThreadCreateMutex));
    ASSERT_NE(guest_r32(kDispLockMutex), 0u);
  }
  void TearDown() override {
    emu_handles_reset();
    emu_api_binding_reset();
    NetTest::TearDown();
  }

  static void set_tick(uint32_t t) { guest_w32(kTickCounter, t); }

  // The memory manager with one heap, laid out as its start-up does.
  void make_heap() {
    guest_w32(kMemArenaBase, kArena);
    guest_w32(kMemArenaEnd, kHeap0Start + kHeap0Bytes);
    guest_w32(kMemHeapMutex, call_routine(kThreadCreateMutex));
    guest_w32(kMemHeapMutexPtr, kMemHeapMutex);
    guest_w32(kMemLowWater, 0x7FFFFFFF);
    call_routine(kMemInitRecordPool, {kArena, kPoolRecords});
    guest_string_write(kMemHeapName, "main");
    call_routine(kHeapCreate, {kMemHeapName, 0, kHeap0Start, kHeap0Start + kHeap0Bytes, 16, 16, 0, 1});
    guest_w32(kMemCurrentHeap, kHeapTable);
  }
  // The memory manager's record of the block at `data` (a fatal stop when it holds none there).
  uint32_t block_record(uint32_t data) { return call_routine(kMemFindBlock, {data}); }


  // Calls a register routine (eax, edx, ebx, ecx, then stack words) on the running thread; checks
  // that it kept ebx, esi, edi, ebp and the stack; answers eax.
  uint32_t reg(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0,
               std::initializer_list<uint32_t> stack = {}) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = ebx;
    c.ecx = ecx;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBEBEBEBE;
    const uint32_t esp = c.esp;
    const uint32_t answer = call_routine(address, stack);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, ebx);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(c.ebp, 0xBEBEBEBEu);
    return answer;
  }
  // A slot of the IPX TransportType, called as the session library calls it.
  uint32_t slot(uint32_t offset, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0,
                std::initializer_list<uint32_t> stack = {}) {
    const uint32_t routine = guest_r32(kIpxTransportType + offset);
    EXPECT_NE(routine, 0u) << "slot " << offset;
    return reg(routine, eax, edx, ebx, ecx, stack);
  }

  // Starts the socket library and opens a handle on `port` (0: any).
  uint32_t open_handle(uint32_t port = 0) {
    const uint32_t h = slot(kTransportOpen, port, 0, kIpxTransportType);
    EXPECT_NE(h, 0u);
    return h;
  }
  void start() { EXPECT_EQ(slot(kTransportStart, kIpxTransportType), kIpxPayloadMax); }

  static std::vector<uint8_t> own_address(uint32_t h) {
    std::vector<uint8_t> a(kIpxAddressBytes);
    guest_read(h + kIpxHandleOwnAddress, a.data(), kIpxAddressBytes);
    return a;
  }
  static uint16_t handle_port(uint32_t h) { return be16(guest_ptr(h + kIpxHandlePort)); }

  // Sends `body` of kind `kind` from handle `from` to handle `to`'s own address (0: broadcast).
  uint32_t send(uint32_t from, uint32_t to, uint32_t kind, const std::vector<uint8_t>& body, int32_t length = -1) {
    if (!body.empty()) guest_write(kTBody, body.data(), static_cast<uint32_t>(body.size()));
    uint32_t destination = 0;
    if (to != 0) {
      std::vector<uint8_t> a = own_address(to);
      guest_write(kTAddress + 0x20, a.data(), kIpxAddressBytes);
      destination = kTAddress + 0x20;
    }
    const uint32_t n = length < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(length);
    return slot(kTransportSend, from, destination, kind, kTBody, {n});
  }

  struct Received {
    uint32_t kind;
    uint32_t length;
    std::vector<uint8_t> sender;
    std::vector<uint8_t> body;
  };
  // Asks handle `h` for kind `kind` from `wanted`'s own address (0: an address of nobody).
  Received receive(uint32_t h, uint32_t kind, uint32_t wanted, uint32_t capacity = 400) {
    std::vector<uint8_t> a = wanted != 0 ? own_address(wanted) : std::vector<uint8_t>(kIpxAddressBytes, 0x77);
    a.resize(20, 0);
    guest_write(kTAddress, a.data(), 20);
    guest_w32(kTKind, kind);
    Received r{};
    r.length = slot(kTransportReceive, h, kTAddress, kTKind, kTBuffer, {capacity});
    r.kind = guest_r32(kTKind);
    r.sender.resize(kIpxAddressBytes);
    guest_read(kTAddress, r.sender.data(), kIpxAddressBytes);
    r.body.resize(r.length);
    if (r.length) guest_read(kTBuffer, r.body.data(), r.length);
    return r;
  }

  // A raw socket of this program's socket layer, bound to `number`.
  uint32_t raw_socket(uint16_t number) {
    const uint32_t s = open_socket();
    EXPECT_EQ(bind_to(s, number), 0u);
    return s;
  }

  // Every datagram `peer` hears within `seconds` of real time while the guest runs: the guest
  // thread sleeps a millisecond at a time, so the advertising thread and the transport go on.
  // With `unicast_only`, broadcasts are left out (and do not count toward `enough`).
  std::vector<Heard> listen(RawPeer& peer, double seconds, size_t enough = 1000, bool unicast_only = false) {
    // `seconds` of the driven clock: each pass sleeps the guest thread, which moves the clock, so
    // the wait ends after the same game time however fast the machine runs.
    std::vector<Heard> out;
    const double end = host_clock_ms() + seconds * 1000.0;
    std::vector<uint8_t> buf(2048);
    while (out.size() < enough) {
      const double now = host_clock_ms();
      if (now >= end) break;
      const double left = end - now;
      call_routine(kThreadSleepMs, {left < kListenStepMs ? 1u : kListenStepMs});
      for (;;) {
        PlatformUdpReceive r = platform_udp_receive(peer.udp, buf.data(), static_cast<uint32_t>(buf.size()));
        if (r.status != kPlatformUdpReceived) break;
        Heard h;
        uint32_t length = 0;
        if (ipx_datagram_parse(buf.data(), r.bytes, &h.header, &length) != kIpxDatagramValid) continue;
        h.payload.assign(buf.begin() + kIpxHeaderBytes, buf.begin() + kIpxHeaderBytes + length);
        h.at_ms = host_clock_ms();
        if (unicast_only && ipx_node_is_broadcast(h.header.destination_node)) continue;
        out.push_back(h);
      }
    }
    return out;
  }
  static constexpr uint32_t kListenStepMs = 20;

  FakeStub* startups_ = nullptr;
  FakeRoutine* alloc_ = nullptr;
  FakeRoutine* free_ = nullptr;
  FakeRoutine* debug_text_ = nullptr;
  std::map<uint32_t, uint32_t> live_blocks_;  // data address -> size, as handed out
};

}  // namespace ipx_test
