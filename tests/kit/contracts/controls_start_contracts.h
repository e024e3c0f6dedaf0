#pragma once
// Contracts of the keyboard's start-up routines that the system start-up's and the
// flow's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"
// key_num_lock_off and ctl_reset_all_input_rings
#include "tests/kit/contracts/controls_ring_contracts.h"


// key_set_char_source (routine), stack argument the caller removes: the routine becomes the source
// of characters; eax = the routine; every other register kept.
extern const RoutineContract kKeySetCharSourceContract;
void key_set_char_source_answer(GuestCpuState& c);


// ff_close: no arguments; with the force-feedback stick open, clears its forces, closes it and
// marks it closed; with none open does nothing. Every register but eax kept, nothing answered. The
// answer covers no stick open and fails the test on an open one.
extern const RoutineContract kFfCloseContract;
void ff_close_answer(GuestCpuState& c);

// joy_init: no arguments; finds the first joystick device the system reports (its buttons and
// axes, its configuration and calibration) and marks it present; without a joystick in use, a
// control setting that chose one goes back to the keyboard's defaults. Every register but eax
// kept, nothing answered. The answer covers a machine with no joystick device and control settings
// that choose none: the joystick neither present nor in use. It fails the test on settings that
// choose a joystick.
extern const RoutineContract kJoyInitContract;
void joy_init_answer(GuestCpuState& c);
