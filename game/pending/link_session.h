#pragma once
// Words of the session library that the IPX transport reads before the session library names
// them. They sit in the IPX stand-in area until then; the session library's header takes them
// over when it lands.
#include <cstdint>

#include "host/runtime/placement.h"

// The session library's log level: the transport writes its network-log lines at 4 and above.
constexpr uint32_t kSessLogLevel = stand_in_at(kStandInLinkIpx, 0x070, 4);
// The session library's memory-manager flags (the link code's 32), given to every block it takes.
constexpr uint32_t kSessMemoryFlags = stand_in_at(kStandInLinkIpx, 0x074, 4);
constexpr uint32_t kSessMemoryFlagsValue = 32;
