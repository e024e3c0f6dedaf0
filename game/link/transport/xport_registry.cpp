// The registry of transports: the TransportType records that the connection-type enumeration
// offers and that a session can be set up on. Entries are only appended.
#include <cstdint>

#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

// Stack (TransportType). The registry holds four entries; a further one is refused with a log
// line rather than written past the table.
void xport_registry_append(GuestCpuState& c) {
  const uint32_t type = arg<0>(c);
  const int32_t count = guest_rs32(kXportRegistryCount);
  if (count < 0 || static_cast<uint32_t>(count) >= kXportRegistryCapacity) {
    host_log("link: registry of transports full, %08x not registered", type);
    ret(c);
    return;
  }
  guest_w32(kXportRegistry + 4 * static_cast<uint32_t>(count), type);
  guest_w32(kXportRegistryCount, static_cast<uint32_t>(count + 1));
  ret(c);
}
