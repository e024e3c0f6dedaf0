#pragma once
// Words of the link-play session that more than one component reads, named here until the
// link-play component defines them (then they move there).
#include <cstdint>

constexpr uint32_t kLinkModeWord = 0x52B312;   // i16 (with the Ctrl+F10 request word after it)
constexpr uint32_t kLinkInputHold = 0x52B316;  // i16: non-zero while the controls are not read
// Link-play session routines that race control, the flow and the controls call.
constexpr uint32_t kLinkRetirePlayer = 0x41019C;  // eax = player
constexpr uint32_t kLinkMarkAbsentPlayers = 0x410250;
constexpr uint32_t kLinkStartWait = 0x410B7C;            // eax = ticks or -1
constexpr uint32_t kLinkWaitAllPlayers = 0x410C18;       // eax = 2; eax = 1 or 0
