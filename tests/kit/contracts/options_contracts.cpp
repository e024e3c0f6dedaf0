/*
 * Holds contracts for the routines the options screens call. The linked settings exchange has one
 * case, run outside linked play; the four screen contracts state only addresses and register
 * rules, with a null table and a count of 0.
 */
#include "tests/kit/contracts/options_contracts.h"

#include "game/link/session/link_session.h"
#include "game/screens/options/options_screens_called.h"

namespace {
const ContractCase kLinkSyncCases[] = {
    {"outside linked play: nothing is exchanged",
     [](GuestCpuState& c) {
       // With the mode word at 0 nothing may change, so the refresh word starts at 5 and ecx and
       // edx get recognisable values that must survive. No answer function is given, as there is
       // no result to write.
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkSettingsRefresh, 5);
       c.ecx = 0x11111111;
       c.edx = 0x22222222;
     },
     nullptr,
     {{kLinkSettingsRefresh, 2}}},
};
}  // namespace

const RoutineContract kLinkSyncRaceSettingsContract = {kLinkSyncRaceSettings, "link_sync_race_settings", kCtAllButEax,
                                                       0, 0, kLinkSyncCases,
                                                       sizeof kLinkSyncCases / sizeof kLinkSyncCases[0]};

const RoutineContract kScrRaceOptionsContract = {kScrRaceOptions, "scr_race_options", kCtAllButEax, kCtEax, 0,
                                                 nullptr, 0};
const RoutineContract kScrKeyAssignmentContract = {kScrKeyAssignment, "scr_key_assignment", kCtAllButEax, 0, 0,
                                                   nullptr, 0};
const RoutineContract kScrLoadSaveContract = {kScrLoadSave, "scr_load_save", kCtAllButEax, 0, 0, nullptr, 0};
const RoutineContract kScrLoadSaveSeriesContract = {kScrLoadSaveSeries, "scr_load_save_series", kCtAllButEax, 0, 0,
                                                    nullptr, 0};
