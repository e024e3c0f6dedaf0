#pragma once
// Entry addresses of the link-play set-up screens, which the session flow and the play mode
// screen call, named here until their component defines them.
#include <cstdint>

constexpr uint32_t kScrLinkChat = 0x40A5D8;     // ()
constexpr uint32_t kScrLinkModem = 0x453000;    // () eax = 1 back without a linked game
constexpr uint32_t kScrLinkNetwork = 0x454B78;  // () eax = 1 back without a linked game
