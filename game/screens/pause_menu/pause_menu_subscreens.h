#pragma once
// Entry addresses of the screens the in-race menu opens, from the components that define them.
#include "game/pending/link_screens.h"              // kScrLinkChat
#include "game/screens/options/options.h"           // kScrAudioSettings
#include "game/screens/race_options/race_options.h"  // kScrRaceOptions
