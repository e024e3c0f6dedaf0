#pragma once
// Entry addresses and words of the front-end toolkit that more than one component calls or reads,
// named here until the toolkit's own component defines them (then they move there).
#include <cstdint>

constexpr uint32_t kFeMusicPrebuffer = 0x4640D0;
constexpr uint32_t kFeMusicPump = 0x46417C;
constexpr uint32_t kMenuReadKey = 0x464BD0;       // eax = 0; eax = key or 0
constexpr uint32_t kFeLoadFile = 0x466C00;        // eax = name; eax = data
constexpr uint32_t kFeDiskHasSpace = 0x46733C;    // eax = bytes; eax = 1 when there is room
