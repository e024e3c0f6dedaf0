#pragma once
// Helpers the IPX transport and its datagram module share: the socket library's calls through
// the game's import slots, the transport's network-log lines and the address comparison.
#include <cstdint>
#include <initializer_list>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kSocketError = 0xFFFFFFFF;  // SOCKET_ERROR, INVALID_SOCKET

// Calls the socket library's `name` through its import slot; eax.
uint32_t ipx_wsock_call(GuestCpuState& c, const char* name, uint32_t from, std::initializer_list<uint32_t> args);

// A network-log line of the transport (written when the session log level is 4 or more) whose
// code is `code`; `alert` marks a failure.
void ipx_log_code(GuestCpuState& c, uint32_t from, uint32_t text, uint32_t code, uint32_t alert);
// A line whose code is the kind of the datagram at `datagram` (its first four bytes, most
// significant first), with its first bytes as the data.
void ipx_log_message(GuestCpuState& c, uint32_t from, uint32_t text, uint32_t datagram, uint32_t length);

// Two IpxAddresses name the same peer: node and port equal (the network number is not compared).
bool ipx_nodes_and_ports_equal(uint32_t a, uint32_t b);
