#pragma once
// Entry addresses and words of the front-end toolkit that more than one component calls or reads,
// named here until the toolkit's own component defines them (then they move there).
#include <cstdint>

#include "game/frontend/fe_keys.h"    // the menu key readers and popups
#include "game/frontend/fe_screen.h"  // the screen services and MenuState
#include "game/frontend/fe_sound.h"   // the music pumps and sound services
#include "game/frontend/fe_text.h"    // the menu texts
