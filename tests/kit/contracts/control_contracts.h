#pragma once
// Contracts of the routines Control Central runs that its tests stand in for: the screens it
// opens, the race event and the link routines of its pass.
#include "tests/kit/contract_fake.h"

// Screens not built yet, declared from their interfaces (no arguments but the standings' eax = 0;
// no result; ebx, esi, edi and ebp kept). They have no cases until their components land, so they
// stay off the kit's list that the contract test runs.
extern const RoutineContract kScrCarShowcaseContract;      // may leave another car in the car word
extern const RoutineContract kScrTrackSelectContract;      // may change the track and the race length
extern const RoutineContract kScrOptionsContract;          // may change the race settings and the event word
extern const RoutineContract kScrSeriesStandingsContract;  // eax = 0
extern const RoutineContract kScrLinkChatContract;

// game_run_race_event: runs the event; keeps ebx, esi, edi and ebp and answers nothing. The case is
// an event whose track is out of range, which ends it at once with the event-running flag clear.
extern const RoutineContract kGameRunRaceEventContract;

// link_sync_race_settings: every register but eax kept; outside linked play it does nothing. A
// fake stands in for the exchange in linked play (it may raise the refresh counter).
extern const RoutineContract kLinkSyncRaceSettingsContract;
// link_begin_race_guest: eax = 1 once the host has started the race, else 0; ebx, esi, edi and ebp
// kept. The case: the settings are not settled (refresh counter raised), eax = 0.
extern const RoutineContract kLinkBeginRaceGuestContract;
// link_begin_race_host: ebx, esi, edi and ebp kept; outside linked play it does nothing.
extern const RoutineContract kLinkBeginRaceHostContract;
