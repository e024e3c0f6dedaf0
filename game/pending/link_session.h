#pragma once
// Words of the session library that the IPX transport reads, named here until the session
// library's own header (its core's words) is in this tree; then that header takes their place.
// The addresses are the session library's, in its stand-in area.
#include <cstdint>

#include "host/runtime/placement.h"

// The session library's log level: the transport writes its network-log lines at 4 and above.
constexpr uint32_t kSessLogLevel = stand_in_at(kStandInSessCore, 0x104, 4);
// The session library's memory-manager flags (32, as its start-up sets them), given to every block
// it and its transports take.
constexpr uint32_t kSessMemoryFlags = stand_in_at(kStandInSessCore, 0x114, 4);
