#pragma once
// Contracts of the routines the game's race step calls before it updates the world, for tests that
// run the race step with its neighbours stood in.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// link_run_timed_events: eax = the step's tick (16 bits, sign-extended); runs the due routine of
// each timed-event slot and clears its due tick; ebx, esi, edi and ebp kept. With no slot due (or
// a tick of 0) it does nothing, which is what the fake answers.
extern const RoutineContract kLinkRunTimedEventsContract;

// race_menu_keys: eax = the step's tick; every register kept. Esc or P held after the race's first
// moments post the pause menu; with no key held it only clears the menu request and its key time
// while the race clock is under 60. The fake answers for no key held and those words at rest.
extern const RoutineContract kRaceMenuKeysContract;

// ctl_race_command_keys: no arguments; all registers but eax kept. Reads the held keys into the
// view and function-key latches and the command-key word; with no key held it sets the view latch
// to 1 and the function latch and command word to 0. The fake answers for no key held with the
// latches already there.
extern const RoutineContract kCtlRaceCommandKeysContract;

// fe_music_pump_race: no arguments; all registers but eax kept. Feeds the music stream at the race
// volume unless the remote flag holds music off; the fake answers for music held off (nothing
// happens).
extern const RoutineContract kFeMusicPumpRaceContract;

// race_update_world: no arguments; every register kept. Runs the replay's step (in a race past its
// start), then, unless a linked race's link is given up, the cars, the camera and the scene of one
// race step. Its case: a given-up link before the start, where nothing moves.
extern const RoutineContract kRaceUpdateWorldContract;
