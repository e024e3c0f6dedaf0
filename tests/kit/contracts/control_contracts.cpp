#include "tests/kit/contracts/control_contracts.h"

#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_session.h"
#include "game/link/session/link_session.h"
#include "game/lib/sys/sys_tick.h"
#include "game/screens/control/control_screens.h"
#include "game/sound/music/snd_music_choice.h"

namespace {
const ContractCase kRunRaceEventCases[] = {
    {"a track out of range ends the event before any race",
     [](GuestCpuState&) {
       guest_w16(rs(kRsTrack), 12);
       guest_w16(kEventRunning, 1);
       fake_routine(kTickService);
       fake_routine(kSndPlayMenuMusic);
     },
     [](GuestCpuState&) { guest_w16(kEventRunning, 0); },
     {{kEventRunning, 2}}},
};

const ContractCase kSyncCases[] = {
    {"outside linked play nothing is exchanged",
     [](GuestCpuState&) {
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkSettingsRefresh, 0);
     },
     nullptr,
     {{kLinkSettingsRefresh, 2}}},
};

const ContractCase kBeginGuestCases[] = {
    {"settings not settled yet: no start",
     [](GuestCpuState&) {
       guest_w16(kLinkModeWord, 1);
       guest_w16(kLinkSettingsRefresh, 1);
       fake_routine(kLinkSyncRaceSettings);
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
};

const ContractCase kBeginHostCases[] = {
    {"outside linked play nothing happens",
     [](GuestCpuState&) {
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkAbort, 0);
     },
     nullptr,
     {{kLinkAbort, 2}}},
};
}  // namespace

const RoutineContract kScrCarShowcaseContract = {kScrCarShowcase, "scr_car_showcase", kCtCalleeSaved, 0, 0, nullptr, 0};
const RoutineContract kScrTrackSelectContract = {kScrTrackSelect, "scr_track_select", kCtCalleeSaved, 0, 0, nullptr, 0};
const RoutineContract kScrOptionsContract = {kScrOptions, "scr_options", kCtCalleeSaved, 0, 0, nullptr, 0};
const RoutineContract kScrSeriesStandingsContract = {kScrSeriesStandings, "scr_series_standings", kCtCalleeSaved, 0, 0,
                                                     nullptr, 0};
const RoutineContract kScrLinkChatContract = {kScrLinkChat, "scr_link_chat", kCtCalleeSaved, 0, 0, nullptr, 0};
const RoutineContract kGameRunRaceEventContract = {kGameRunRaceEvent, "game_run_race_event", kCtCalleeSaved, 0, 0,
                                                   kRunRaceEventCases, 1};
const RoutineContract kLinkSyncRaceSettingsContract = {kLinkSyncRaceSettings, "link_sync_race_settings", kCtAllButEax, 0,
                                                       0, kSyncCases, 1};
const RoutineContract kLinkBeginRaceGuestContract = {kLinkBeginRaceGuest, "link_begin_race_guest", kCtCalleeSaved,
                                                     kCtEax, 0, kBeginGuestCases, 1};
const RoutineContract kLinkBeginRaceHostContract = {kLinkBeginRaceHost, "link_begin_race_host", kCtCalleeSaved, 0, 0,
                                                    kBeginHostCases, 1};
