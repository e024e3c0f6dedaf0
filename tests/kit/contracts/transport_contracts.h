#pragma once
// Contracts of the network library's transport routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// xport_register_ipx: eax = display text or 0; probes the transport once per run and appends the
// IPX connection type to the registry when a socket opens; every register but eax is kept. Once
// it has run, a further call changes nothing.
extern const RoutineContract kXportRegisterIpxContract;
