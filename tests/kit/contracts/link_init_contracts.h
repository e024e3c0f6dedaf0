#pragma once
// Contract of the link code's start-up, which the main routine's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// link_init: no arguments. Makes the link's three mutexes (thread_create_mutex: the settings
// block's, the chat's, the control exchange's), sets the network library's session timings
// (player time-out 1100 passes, pings every 50), the channels' keep-alive (3000 ticks), the
// network log's echo off, the serial ports' memory flags (32) and the modem trace off; then
// installs DirectPlay's session service (xport_install_directplay), registers the IPX connection
// type under its name in the player's language (xport_register_ipx, eax = the name) and resets
// the connection list (link_reset_connections). A mutex the system does not make is a fatal
// error. ebx, esi, edi and ebp kept, nothing answered. The answer makes the same calls and writes
// the same words; it covers mutexes made and fails the test otherwise.
extern const RoutineContract kLinkInitContract;
void link_init_answer(GuestCpuState& c);
