#pragma once
// The session options screen the race-break menus open: its entry is the options screens' own.
#include "game/screens/options/options.h"  // kScrSessionOptions
