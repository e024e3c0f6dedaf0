#pragma once
// The game's force-feedback library (DLL "iforce"): 14 functions that only record the requested
// effects in FfState (ff_state.h); the force effects and the pad rumble play that record on the
// main thread. Nothing here talks to a device, so every call answers 1. The game calls them with
// the C convention: the caller removes the arguments (argument count -1 in the rows).
#include <cstdint>

#include "devices/input/ff_state.h"
#include "host/win32/exports.h"

// Not 0 while the game runs a mirrored track: horizontal directions are mirrored so that the forces
// follow the picture.
constexpr uint32_t kRaceMirroredFlag = 0x4FBAD8;
// The game's own force-feedback switch (int16), kept equal to the player's force_feedback option.
constexpr uint32_t kFfFlag = 0x52B320;

constexpr uint32_t kFfLibraryFunctions = 14;
constexpr int32_t kFfMagnitudeMax = 100;
constexpr int32_t kFfFrequencyMax = 50;   // Hz
constexpr int32_t kFfJoltDurationMax = 2500;  // ms

// The library functions (`args`: guest address of the first argument word; each answers 1).
uint32_t ff_lib_init_stick(uint32_t args);           // _InitStick: nothing
uint32_t ff_lib_set_joystick_port(uint32_t args);    // _SetJoystickPort: nothing
uint32_t ff_lib_echo(uint32_t args);                 // _Echo: nothing
uint32_t ff_lib_close_stick(uint32_t args);          // _CloseStick: the record to its start
uint32_t ff_lib_enable_forces(uint32_t args);        // _EnableForces
uint32_t ff_lib_disable_forces(uint32_t args);       // _DisableForces
uint32_t ff_lib_clear_forces(uint32_t args);         // _ClearForces: every effect off
uint32_t ff_lib_jolt(uint32_t args);                 // _Jolt (strength, degrees, ms)
uint32_t ff_lib_x_vibration(uint32_t args);          // _XVibration (positive, negative, Hz)
uint32_t ff_lib_y_vibration(uint32_t args);          // _YVibration (positive, negative, Hz)
uint32_t ff_lib_x_vibration_clear(uint32_t args);    // _XVibrationClear
uint32_t ff_lib_y_vibration_clear(uint32_t args);    // _YVibrationClear
uint32_t ff_lib_xy_vector_force(uint32_t args);      // _XYVectorForce (x, y)
uint32_t ff_lib_buffeting(uint32_t args);            // _Buffeting (strength)

// The library's rows, closed by a row whose name is nullptr.
extern const EmuExport ff_library_exports[kFfLibraryFunctions + 1];

// The row for an import name of DLL "iforce", or nullptr (the binding then uses its catch-all).
const EmuExport* ff_api_lookup(const char* name);

// Run by the race step while the force_feedback option or the game's switch is on: brings the
// game's switch in line with the option, clearing every effect when it goes off.
void ff_sync_setting();

// Tests: the record to its start state (forces enabled, no effect, counter 0).
void ff_library_reset();
