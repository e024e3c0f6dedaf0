// The link code's start-up at game start: its three mutexes and the connection list.
#include "game/flow/flow_config.h"
#include "game/lib/sys/sys_thread.h"
#include "game/link/serial/serial_line.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_core.h"
#include "game/link/transport/dplay_transport.h"
#include "game/link/transport/ipx_transport.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kLinkKeepaliveTicks = 3000;
constexpr uint32_t kLinkPlayerTimeout = 1100;  // background passes
constexpr uint32_t kLinkPingInterval = 50;
}  // namespace

void link_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  bool made = true;
  for (uint32_t handle : {kLinkMutex, kLinkChatMutex, kLinkControlMutex}) {
    call(c, kThreadCreateMutex, kLinkInit);
    guest_w32(handle, c.eax);
    if (c.eax == 0) made = false;
  }
  if (!made) host_fatal("link: the link start-up could not make its mutexes");
  // The network library's settings the link code chooses: the session timings, the channels'
  // keep-alive, the network log's echo off, the serial ports' memory flags and the modem trace off.
  guest_w32(kSessPlayerTimeout, kLinkPlayerTimeout);
  guest_w32(kSessPingInterval, kLinkPingInterval);
  guest_w32(kSessKeepaliveTicks, kLinkKeepaliveTicks);
  guest_w32(kNetLogEcho, 0);
  guest_w32(kSerialAllocFlags, 32);
  guest_w32(kModemTraceFlag, 0);
  // DirectPlay's session service first, then the IPX connection type under its name in the
  // player's language.
  call(c, kXportInstallDirectplay, kLinkInit);
  c.eax = kLinkIpxNames + (guest_r16(kLanguageFlag) != 0 ? kLinkIpxNameBytes : 0);
  call(c, kXportRegisterIpx, kLinkInit);
  call(c, kLinkResetConnections, kLinkInit);
  ret(c);
}
