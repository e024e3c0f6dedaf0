#pragma once
// The session channels' public entries and setting, named once for every caller (the session
// operations, the transports' descriptors and the game's link code). The program image gives them
// no entry address: they have placed ones, in this order for good. Stack arguments, caller
// removes; the answer is the result.
#include <cstdint>

#include "host/runtime/placement.h"

constexpr uint32_t kSessChannelsInit = placed_routine(kPlacedCodeSessChannels, 0);      // none
constexpr uint32_t kSessChannelsShutdown = placed_routine(kPlacedCodeSessChannels, 1);  // none
// endpoint, descriptor, memory flags, checksum option, message size, window exponent; 1 or 0.
constexpr uint32_t kSessOpenChannel = placed_routine(kPlacedCodeSessChannels, 2);
constexpr uint32_t kSessCloseChannel = placed_routine(kPlacedCodeSessChannels, 3);      // endpoint
constexpr uint32_t kSessSend = placed_routine(kPlacedCodeSessChannels, 4);              // endpoint, bytes, length
constexpr uint32_t kSessReceivePacket = placed_routine(kPlacedCodeSessChannels, 5);     // endpoint
constexpr uint32_t kSessChannelsVisit = placed_routine(kPlacedCodeSessChannels, 6);     // visitor, argument
constexpr uint32_t kChanNoOp = placed_routine(kPlacedCodeSessChannels, 7);              // answers 0
constexpr uint32_t kSessChannelsTick = placed_routine(kPlacedCodeSessChannels, 8);      // background routine

// The life a valid frame gives back to an endpoint, in background ticks (the link layer sets it).
constexpr uint32_t kSessKeepaliveTicks = stand_in_at(kStandInSessChannels, 0, 4);
