#pragma once
// Entry addresses and words of the front-end toolkit that more than one component calls or reads,
// named here until the toolkit's own component defines them (then they move there).
#include <cstdint>

constexpr uint32_t kTextInitColours = 0x46376C;
constexpr uint32_t kTextSelectColour = 0x4638C0;  // eax = 1 gold, 2 red
constexpr uint32_t kFePaletteClear = 0x463DF0;    // eax = 768-byte palette
constexpr uint32_t kFeFadeOut = 0x463EF0;         // eax = 0, edx = 256
constexpr uint32_t kFeMusicPrebuffer = 0x4640D0;
constexpr uint32_t kFeMusicPump = 0x46417C;
constexpr uint32_t kFeLoadFile = 0x466C00;        // eax = name; eax = data
constexpr uint32_t kFeDiskHasSpace = 0x46733C;    // eax = bytes; eax = 1 when there is room

// MenuState words.
constexpr uint32_t kMenuPointerVisible = 0x524790;  // i16
constexpr uint32_t kMenuMouseButtons = 0x524792;    // i16
constexpr uint32_t kMenuMouseX = 0x524794;          // i16: remembered mouse x
constexpr uint32_t kMenuMouseY = 0x524796;          // i16: remembered mouse y
constexpr uint32_t kMenuScreenBitmap = 0x524834;    // i32: the current screen's bitmap
