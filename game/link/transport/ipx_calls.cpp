/*
 * Gives the IPX code its socket calls, log lines and peer comparison. Both log helpers check the
 * session log level first, then share one routine that hands the line to the transport's logger.
 */
#include "game/link/transport/ipx_calls.h"

#include "game/link/transport/ipx_neighbours.h"
#include "game/link/transport/ipx_transport.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"

namespace {
constexpr int32_t kIpxLogLevel = 4;

bool ipx_log_on() { return guest_rs32(kSessLogLevel) >= kIpxLogLevel; }

void ipx_log_with(GuestCpuState& c, uint32_t from, uint32_t text, uint32_t code, uint32_t data, uint32_t length,
                  uint32_t alert) {
  // The logger takes the code by address, so it is placed in a guest stack frame that lasts until
  // the call returns.
  GuestFrame frame(c, 4);
  guest_w32(frame.at(0), code);
  call_args(c, kXportLog, from, {text, frame.at(0), data, length, alert, 0});
}
}  // namespace

uint32_t ipx_wsock_call(GuestCpuState& c, const char* name, uint32_t from, std::initializer_list<uint32_t> args) {
  return guest_import_call(c, name, from, args);
}

void ipx_log_code(GuestCpuState& c, uint32_t from, uint32_t text, uint32_t code, uint32_t alert) {
  if (ipx_log_on()) ipx_log_with(c, from, text, code, 0, 0, alert);
}

void ipx_log_message(GuestCpuState& c, uint32_t from, uint32_t text, uint32_t datagram, uint32_t length) {
  if (!ipx_log_on()) return;
  // Bytes 4A 6F 69 6E give 0x4A6F696E. Four bytes are read whatever the length says, so the
  // datagram's buffer must hold at least that many.
  const uint32_t kind = static_cast<uint32_t>(guest_r8(datagram)) << 24 | static_cast<uint32_t>(guest_r8(datagram + 1)) << 16 |
                        static_cast<uint32_t>(guest_r8(datagram + 2)) << 8 | guest_r8(datagram + 3);
  ipx_log_with(c, from, text, kind, datagram, length, 0);
}

bool ipx_nodes_and_ports_equal(uint32_t a, uint32_t b) {
  // Starting at the node skips the network number.
  for (uint32_t i = kIpxAddrNode; i < kIpxAddressBytes; ++i) {
    if (guest_r8(a + i) != guest_r8(b + i)) return false;
  }
  return true;
}
