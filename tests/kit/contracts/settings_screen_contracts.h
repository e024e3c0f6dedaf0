#pragma once
// Contracts of the controls' routines that the settings screens' tests (race options, key
// assignment) stand in for: what each keeps, answers and removes.
#include "tests/kit/contract_fake.h"

// joy_calibration_screen (eax 1 from the key assignment screen): without a joystick it returns at
// once; every register but eax kept.
extern const RoutineContract kJoyCalibrationScreenContract;
// mouse_move_cursor (x, y): moves the system cursor; the callee-saved registers kept.
extern const RoutineContract kMouseMoveCursorContract;
