/*
 * Describes the routines around a race step by their quiet cases only, in which nothing observable
 * changes. That is why the cases have no answer function: the setup puts the words a routine might
 * touch at their resting values, and the listed words are expected to stay so. A test that needs
 * one of these routines to act has to supply that behaviour itself.
 */
#include "tests/kit/contracts/race_step_contracts.h"

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_sound.h"
#include "game/link/session/link_session.h"
#include "game/race/race_main.h"
#include "game/race/race_state.h"
#include "game/race/replay/replay.h"
#include "host/runtime/guest_memory.h"

namespace {

// The second case sets up no slots, so it relies on the starting memory having none due at 0x1234.
const ContractCase kLinkRunTimedEventsCases[] = {
    {"a tick of 0 runs nothing", [](GuestCpuState& c) { c.eax = 0; }, nullptr, {}},
    {"a tick with no slot due runs nothing", [](GuestCpuState& c) { c.eax = 0x1234; }, nullptr, {}},
};

const ContractCase kRaceMenuKeysCases[] = {
    {"early in the race with no key held",
     [](GuestCpuState& c) {
       c.eax = 17;
       // A clock under 60 makes the routine clear both words, so they start at 0 and the clearing
       // changes nothing.
       guest_w32(kRaceClock, 10);
       guest_w32(kMenuRequest, 0);
       guest_w32(kMenuKeyTime, 0);
     },
     nullptr,
     {{kMenuRequest, 4}, {kMenuKeyTime, 4}}},
    {"later in the race with no key held",
     [](GuestCpuState& c) {
       c.eax = 400;
       guest_w32(kRaceClock, 500);
       guest_w32(kRacePhase, 1);
       guest_w32(kMenuRequest, 0);
       // The clock is past 60 here, so the key time has to survive; 123 would expose a clearing
       // that 0 would hide.
       guest_w32(kMenuKeyTime, 123);
     },
     nullptr,
     {{kMenuRequest, 4}, {kMenuKeyTime, 4}}},
};

const ContractCase kCtlRaceCommandKeysCases[] = {
    {"no key held, the latches at rest",
     [](GuestCpuState&) {
       // With no key held the routine itself sets this latch to 1, so starting from 0 would be a
       // change the empty answer does not make.
       guest_w32(kViewLatch, 1);
       guest_w32(kFunctionLatch, 0);
       guest_w32(kCommandKeys, 0);
     },
     nullptr,
     {{kViewLatch, 4}, {kFunctionLatch, 4}, {kCommandKeys, 4}}},
};

const ContractCase kFeMusicPumpRaceCases[] = {
    {"music held off by the remote flag", [](GuestCpuState&) { guest_w16(kRemoteFlag, 1); }, nullptr, {}},
};

}  // namespace

const RoutineContract kLinkRunTimedEventsContract = {
    kLinkRunTimedEvents, "link_run_timed_events", kCtCalleeSaved, 0, 0, kLinkRunTimedEventsCases,
    sizeof kLinkRunTimedEventsCases / sizeof kLinkRunTimedEventsCases[0]};
const RoutineContract kRaceMenuKeysContract = {kRaceMenuKeys, "race_menu_keys", kCtAll, 0, 0, kRaceMenuKeysCases,
                                               sizeof kRaceMenuKeysCases / sizeof kRaceMenuKeysCases[0]};
const RoutineContract kCtlRaceCommandKeysContract = {
    kCtlRaceCommandKeys, "ctl_race_command_keys", kCtAllButEax, 0, 0, kCtlRaceCommandKeysCases,
    sizeof kCtlRaceCommandKeysCases / sizeof kCtlRaceCommandKeysCases[0]};
const RoutineContract kFeMusicPumpRaceContract = {kFeMusicPumpRace, "fe_music_pump_race", kCtAllButEax, 0, 0,
                                                  kFeMusicPumpRaceCases,
                                                  sizeof kFeMusicPumpRaceCases / sizeof kFeMusicPumpRaceCases[0]};

namespace {
const ContractCase kRaceUpdateWorldCases[] = {
    {"a given-up link before the start: nothing moves",
     [](GuestCpuState&) {
       // The phase, link mode and abort words work together: phase 0 keeps the replay's step out,
       // and a linked race whose link is given up skips the cars, camera and scene.
       guest_w32(kRacePhase, 0);
       guest_w16(kLinkModeWord, 1);
       guest_w16(kLinkAbort, 1);
       guest_w32(kRaceClock, 0);
       // A nonzero marker shows that the control words were neither cleared nor rewritten.
       guest_w32(kStepControlWords, 0x1234);
     },
     nullptr,
     {{kRaceClock, 4}, {kStepControlWords, 4}}},
};
}  // namespace

const RoutineContract kRaceUpdateWorldContract = {kRaceUpdateWorld, "race_update_world", kCtAll, 0, 0,
                                                  kRaceUpdateWorldCases,
                                                  sizeof kRaceUpdateWorldCases / sizeof kRaceUpdateWorldCases[0]};
