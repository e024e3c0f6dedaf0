// Cost of the IPX connection type's receive when its queue is full: every one of the 64 buffers
// holds a message that this receive may not take (another peer's data, marked current), so each
// call drains the socket (nothing there) and asks the queue's predicate of all 64. The channel
// pump does this once per channel and background pass.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "devices/net/ipx_socket.h"
#include "devices/net/lan_transport.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/link/transport/ipx_transport.h"
#include "game/link/transport/transport_routines.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"

namespace {
// The handle has its own block; argument words, wanted address, kind and data buffer share the
// next one at steps of 0x100, so the 256-byte buffer ends at 0x3100400.
constexpr uint32_t kHandle = 0x3000000;
constexpr uint32_t kArgs = 0x3100000;
constexpr uint32_t kWanted = 0x3100100;
constexpr uint32_t kKind = 0x3100200;
constexpr uint32_t kBuffer = 0x3100300;
constexpr uint32_t kSlots = 0x3200000;
// Used both for the queued messages and for the request, so the kind agrees and only the sender's
// address decides.
constexpr uint32_t kKindDat = 0xEA646174;

// Lays the words out at kArgs as a stub would find them. Each call overwrites the last one's
// words, which is why data passed by pointer sits further up, at kArgs + 0x40 and kArgs + 0x60.
uint32_t socket_call(StubFunction fn, std::initializer_list<uint32_t> words) {
  uint32_t a = kArgs;
  for (uint32_t w : words) {
    guest_w32(a, w);
    a += 4;
  }
  return fn(kArgs);
}

// Puts a callable guest stub for the named export into the import slot; an unknown name ends the
// program here rather than failing in a later guest call.
void bind_import(const char* dll, const char* name, uint32_t slot) {
  const EmuExport* row = emu_api_lookup(dll, name);
  if (!row) std::abort();
  guest_w32(slot, guest_stub_create(row->name, row->arg_count, row->function));
  guest_import_slot_record(row->name, slot);
}

// A handle whose socket is bound and empty, with all 64 buffers queued as current data from a
// peer the receive does not ask for.
void set_up() {
  // Guest memory is made once, but all the rest is rebuilt on every entry, because the benchmark
  // resets the sockets when it ends.
  static bool made = false;
  if (!made) {
    if (!guest_memory_make()) std::abort();
    made = true;
  }
  emu_api_binding_reset();
  emu_handles_reset();
  // Has to be in place before the socket names are bound, since bind_import aborts on a name the
  // lookup can't find.
  emu_api_set_ipx_lookup(ipx_api_lookup);
  ipx_sockets_reset();
  struct KernelSlot {
    uint32_t slot;
    const char* name;
  };
  for (const KernelSlot& k : {KernelSlot{kImportSlotCloseHandle, "CloseHandle"}, {kImportSlotCreateMutexA, "CreateMutexA"},
                              {kImportSlotGetCurrentThreadId, "GetCurrentThreadId"},
                              {kImportSlotGetLastError, "GetLastError"}, {kImportSlotReleaseMutex, "ReleaseMutex"},
                              {kImportSlotGetTickCount, "GetTickCount"},
                              {kImportSlotWaitForMultipleObjectsEx, "WaitForMultipleObjectsEx"}}) {
    bind_import("KERNEL32.dll", k.name, k.slot);
  }
  // The two socket imports get slots chosen here, 4 bytes apart, which are recorded by name.
  uint32_t slot = kSlots;
  for (const char* name : {"recvfrom", "WSAGetLastError"}) {
    bind_import("WSOCK32.dll", name, slot);
    slot += 4;
  }
  install_routines(sys_thread_routines, sys_thread_routine_count);
  install_routines(sys_tick_routines, sys_tick_routine_count);
  install_routines(sys_util_routines, sys_util_routine_count);
  install_routines(link_transport_routines, link_transport_routine_count);
  install_routines(link_ipx_routines, link_ipx_routine_count);

  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  const uint32_t s = socket_call(ipx_call_socket, {6, 2, 1000});
  guest_w16(kArgs + 0x40, 6);
  socket_call(ipx_call_bind, {s, kArgs + 0x40, 14});
  // A non-zero word switches the socket to non-blocking, so a receive on the empty socket returns
  // instead of waiting.
  guest_w32(kArgs + 0x60, 1);
  socket_call(ipx_call_ioctlsocket, {s, kFionbio, kArgs + 0x60});
  guest_w32(kHandle + kIpxHandleSocket, s);
  // Both lists must be initialised before a push. The free list stays empty, as every buffer goes
  // into the queue.
  call_args(c, kXportListInit, 0x401000, {kHandle + kIpxHandleFreeList, 0, 0});
  call_args(c, kXportListInit, 0x401000, {kHandle + kIpxHandleQueue, 0, 0});
  for (uint32_t i = 0; i < kIpxBufferCount; ++i) {
    const uint32_t m = kHandle + kIpxHandleBuffers + kIpxMessageBytes * i;
    guest_w32(m + kIpxMsgStamp, 0);
    guest_w32(m + kIpxMsgLength, 20);
    guest_w32(m + kIpxMsgKind, kKindDat);
    // Sender bytes count up from 0x40 and the wanted address from 0x20, so they differ from the
    // first byte on and no message matches.
    for (uint32_t b = 0; b < kIpxAddressBytes; ++b) guest_w8(m + kIpxMsgSender + b, static_cast<uint8_t>(0x40 + b));
    call_args(c, kXportListPushBack, 0x401000, {kHandle + kIpxHandleQueue, m});
  }
  for (uint32_t b = 0; b < kIpxAddressBytes; ++b) guest_w8(kWanted + b, static_cast<uint8_t>(0x20 + b));
  guest_w32(kTickCounter, 5000);
  // The state above is local, so the pointer to it must not outlive this function.
  guest_running = nullptr;
}

void BM_IpxReceiveFullQueueNothingTaken(benchmark::State& state) {
  set_up();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  for (auto _ : state) {
    // The receive gets this word by address and may write to it, so it is set again each pass, as
    // are the registers, eax being where the result comes back.
    guest_w32(kKind, kKindDat);
    c.eax = kHandle;
    c.edx = kWanted;
    c.ebx = kKind;
    c.ecx = kBuffer;
    call_args(c, kIpxReceive, 0x401000, {256});
    benchmark::DoNotOptimize(c.eax);
  }
  // A message taken would shorten the queue and make later passes cheaper, so a changed count
  // voids the result.
  if (guest_r32(kHandle + kIpxHandleQueue + kPacketListCount) != kIpxBufferCount) state.SkipWithError("queue changed");
  guest_running = nullptr;
  lan_reset();
  ipx_sockets_reset();
}
BENCHMARK(BM_IpxReceiveFullQueueNothingTaken);
}  // namespace
