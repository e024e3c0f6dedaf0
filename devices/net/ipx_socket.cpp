/*
 * Keeps the table of emulated IPX sockets that the socket calls and the LAN transport share, and
 * finds the function behind an imported socket name. A guest handle leads to its slot by
 * arithmetic, while an arriving datagram finds its slot by socket number. The in-use and bound
 * flags have an atomic copy, one bit per slot, for readers on other threads. That copy follows
 * only changes made through ipx_socket_set_flags.
 */
#include "devices/net/ipx_socket.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

IpxSocket ipx_sockets[kIpxSocketSlots];
uint32_t ipx_last_error = 0;
uint16_t ipx_dynamic_counter = kIpxDynamicFirst;

namespace {
std::atomic<uint32_t> g_bound_mask{0};
bool g_trace = false;

const EmuExport kIpxExports[] = {
    {"WSAStartup", 2, ipx_wsa_startup},
    {"WSACleanup", 0, ipx_wsa_cleanup},
    {"WSAGetLastError", 0, ipx_wsa_get_last_error},
    {"socket", 3, ipx_call_socket},
    {"closesocket", 1, ipx_call_closesocket},
    {"setsockopt", 5, ipx_call_setsockopt},
    {"bind", 3, ipx_call_bind},
    {"getsockname", 3, ipx_call_getsockname},
    {"ioctlsocket", 3, ipx_call_ioctlsocket},
    {"sendto", 6, ipx_call_sendto},
    {"recvfrom", 6, ipx_call_recvfrom},
    {"select", 5, ipx_call_select},
    {nullptr, 0, nullptr},
};
}  // namespace

IpxSocket* ipx_socket_of(uint32_t handle) {
  if (handle < kIpxSocketHandleFirst || handle > kIpxSocketHandleLast || handle % 4 != 0) return nullptr;
  // Handle 520 gives (520 - 512) / 4 = slot 2.
  IpxSocket* s = &ipx_sockets[(handle - kIpxSocketHandleFirst) / 4];
  return s->in_use ? s : nullptr;
}

IpxSocket* ipx_socket_bound_to(const uint8_t socket_number[2]) {
  for (IpxSocket& s : ipx_sockets) {
    if (s.in_use && s.bound && std::memcmp(s.socket_number, socket_number, 2) == 0) return &s;
  }
  return nullptr;
}

void ipx_socket_set_flags(IpxSocket* s, int32_t in_use, int32_t bound) {
  s->in_use = in_use;
  s->bound = bound;
  // The slot number comes from pointer subtraction, so `s` must point into ipx_sockets.
  auto bit = 1u << static_cast<uint32_t>(s - ipx_sockets);
  if (in_use && bound) {
    g_bound_mask.fetch_or(bit);
  } else {
    g_bound_mask.fetch_and(~bit);
  }
}

uint32_t ipx_sockets_bound_mask() { return g_bound_mask.load(); }

bool ipx_trace_on() { return g_trace; }
void ipx_trace_set(bool on) { g_trace = on; }

const EmuExport* ipx_api_lookup(const char* name) {
  // Read before the name check, so a lookup replaces whatever ipx_trace_set chose.
  g_trace = std::getenv("KVR_IPXTRACE") != nullptr;
  if (!name) return nullptr;
  for (const EmuExport* row = kIpxExports; row->name; ++row) {
    if (std::strcmp(row->name, name) == 0) return row;
  }
  return nullptr;
}

void ipx_sockets_reset() {
  for (IpxSocket& s : ipx_sockets) {
    // The memset alone would leave the slot's bit in g_bound_mask.
    ipx_socket_set_flags(&s, 0, 0);
    std::memset(&s, 0, sizeof s);
  }
  ipx_last_error = 0;
  ipx_dynamic_counter = kIpxDynamicFirst;
  g_trace = false;
}
