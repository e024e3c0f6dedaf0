// The link code's start-up at game start: its three mutexes and the connection list.
#include "game/lib/sys/sys_thread.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/transport/dplay_transport.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kLinkKeepaliveTicks = 3000;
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
  // The network library's settings the link code chooses: the channels' keep-alive and the
  // network log's echo off. (The session timings, the serial port's flags, the modem trace and
  // the transports' registration belong to words and routines of the library not placed yet.)
  guest_w32(kSessKeepaliveTicks, kLinkKeepaliveTicks);
  guest_w32(kNetLogEcho, 0);
  call(c, kXportInstallDirectplay, kLinkInit);
  call(c, kLinkResetConnections, kLinkInit);
  ret(c);
}
