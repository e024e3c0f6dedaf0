#pragma once
// The screens Control Central opens and the routines it runs around them, from the components that
// define them.
#include <cstdint>

#include "game/flow/flow_neighbours.h"                // kScrSeriesStandings
#include "game/flow/flow_session.h"                   // kGameRunRaceEvent
#include "game/pending/link_screens.h"                // kScrLinkChat
#include "game/screens/car_showcase/car_showcase.h"   // kScrCarShowcase
#include "game/screens/options/options.h"             // kScrOptions
#include "game/screens/track_select/track_select.h"   // kScrTrackSelect
