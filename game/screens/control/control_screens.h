#pragma once
// The screens Control Central opens and the routines it runs around them. The car showcase, the
// track selection and the options hub are named here until their components define them.
#include <cstdint>

#include "game/flow/flow_neighbours.h"   // kScrSeriesStandings
#include "game/flow/flow_session.h"      // kGameRunRaceEvent
#include "game/pending/link_screens.h"   // kScrLinkChat

constexpr uint32_t kScrCarShowcase = 0x408724;  // () shows the car of the car word
constexpr uint32_t kScrTrackSelect = 0x4687D0;  // () may change the track and race length
constexpr uint32_t kScrOptions = 0x444BB0;      // () may change the race settings and the event word
