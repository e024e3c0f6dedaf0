#pragma once
// The session operations, named once for every caller (the game's link code, the default channel
// descriptor, the DirectPlay transport). The program image gives them no entry address: they have
// placed ones, in the order of the service table's slots, for good. Stack arguments, caller
// removes; the answer is the result.
#include <cstdint>

#include "host/runtime/placement.h"

constexpr uint32_t kSessOpSlot0 = placed_routine(kPlacedCodeSessCore, 0);         // session, a, b
constexpr uint32_t kSessOpRemovePlayer = placed_routine(kPlacedCodeSessCore, 1);  // session, player address
// session, SessionDescription, password, accept routine
constexpr uint32_t kSessOpHost = placed_routine(kPlacedCodeSessCore, 2);
constexpr uint32_t kSessOpJoin = placed_routine(kPlacedCodeSessCore, 3);          // session, host address, password
// session, session-found routine, duration in ticks
constexpr uint32_t kSessOpEnumSessions = placed_routine(kPlacedCodeSessCore, 4);
// endpoint, memory flags, checksum option, message size, window exponent
constexpr uint32_t kSessOpOpenChannel = placed_routine(kPlacedCodeSessCore, 5);
constexpr uint32_t kSessOpReopen = placed_routine(kPlacedCodeSessCore, 6);        // session
constexpr uint32_t kSessOpCloseJoins = placed_routine(kPlacedCodeSessCore, 7);    // session, discard flag
// session, host address or 0, player routine
constexpr uint32_t kSessOpEnumPlayers = placed_routine(kPlacedCodeSessCore, 8);
constexpr uint32_t kSessSameAddress = placed_routine(kPlacedCodeSessCore, 9);     // session, address a, address b
constexpr uint32_t kSessOpClose = placed_routine(kPlacedCodeSessCore, 10);        // session
constexpr uint32_t kSessOpLeave = placed_routine(kPlacedCodeSessCore, 11);        // session
// session, application identifier, connection type identifier, player data, player name
constexpr uint32_t kSessOpInit = placed_routine(kPlacedCodeSessCore, 12);
// routine, minimum speed, maximum latency, number of players
constexpr uint32_t kSessOpEnumTypes = placed_routine(kPlacedCodeSessCore, 13);
constexpr uint32_t kSessOpSlotCount = 14;

// The service table: 14 routine addresses, slot 0 first; 0 in a slot means no transport filled it.
constexpr uint32_t kSessTransportTable = stand_in_at(kStandInSessCore, 0, 4 * kSessOpSlotCount);
