// The link code's start-up at game start: its three mutexes and the connection list.
#include "game/lib/sys/sys_thread.h"
#include "game/link/session/link_calls.h"
#include "host/runtime/log.h"

void link_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  bool made = true;
  for (uint32_t handle : {kLinkMutex, kLinkChatMutex, kLinkControlMutex}) {
    call(c, kThreadCreateMutex, kLinkInit);
    guest_w32(handle, c.eax);
    if (c.eax == 0) made = false;
  }
  if (!made) host_fatal("link: the link start-up could not make its mutexes");
  // The network library's own settings and its transports are set up by that library's start-up
  // routines, which are not part of this component.
  call(c, kLinkResetConnections, kLinkInit);
  ret(c);
}
