#pragma once
// Entry addresses and words of the front-end toolkit that more than one component calls or reads,
// named here until the toolkit's own component defines them (then they move there).
#include <cstdint>

#include "game/frontend/fe_sound.h"  // the front-end music and sound services

#include "game/frontend/fe_sound.h"  // the music pumps

constexpr uint32_t kTextInitColours = 0x46376C;
constexpr uint32_t kTextSelectColour = 0x4638C0;  // eax = 1 gold, 2 red
constexpr uint32_t kTextDrawShadowed = 0x463CD8;  // eax = text, edx = x, ebx = y
constexpr uint32_t kFePaletteClear = 0x463DF0;    // eax = 768-byte palette
constexpr uint32_t kFeFadeOut = 0x463EF0;         // eax = 0, edx = 256
constexpr uint32_t kMenuReadKey = 0x464BD0;       // eax = 0; eax = key or 0

// MenuState words.
constexpr uint32_t kMenuPointerVisible = 0x524790;  // i16
constexpr uint32_t kMenuMouseButtons = 0x524792;    // i16
constexpr uint32_t kMenuScreenBitmap = 0x524834;    // i32: the current screen's bitmap
