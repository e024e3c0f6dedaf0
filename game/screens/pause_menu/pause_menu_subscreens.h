#pragma once
// Entry addresses of the screens the in-race menu opens, named here until their components
// define them.
#include <cstdint>

#include "game/pending/link_screens.h"  // kScrLinkChat

constexpr uint32_t kScrAudioSettings = 0x4015DC;  // ax = opened from: 0 hub, 1 session menu, 2 in-race menu
constexpr uint32_t kScrRaceOptions = 0x423D28;    // ax = opened from: 0 hub or session menu, 1 in-race menu
