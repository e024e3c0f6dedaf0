#pragma once
// Contracts of the network library's transport routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// xport_register_ipx: eax = display text or 0; probes the transport once per run and appends the
// IPX connection type to the registry when a socket opens; every register but eax is kept. Once
// it has run, a further call changes nothing.
extern const RoutineContract kXportRegisterIpxContract;

// link_line_connect (the modem and serial-cable link's opening and name exchange): no arguments;
// answers eax = the link mode word sign-extended (2 cable, 3 modem, 0 when no link stands), the
// word set as it answers; every register but eax kept.
extern const RoutineContract kLinkLineConnectContract;
