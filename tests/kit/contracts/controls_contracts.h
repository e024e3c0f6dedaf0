#pragma once
// Contracts of the controls' routines that other components' tests stand in for: the force
// feedback's jolts and buffeting, the mouse layer, the keyboard layer and the driving controls.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// The force-feedback jolts and buffeting keep every register but eax and answer nothing; their
// callers test the force-feedback flag. The jolts reach the force-feedback library only, which a
// stand-in does not call.
// ff_jolt_collision: eax = car, edx = side.
// ff_jolt_road_edge: edx = side.
// ff_jolt_gear_change: eax = car; no jolt in neutral (gear -1).
extern const RoutineContract kFfJoltCollisionContract;
extern const RoutineContract kFfJoltRoadEdgeContract;
extern const RoutineContract kFfJoltGearChangeContract;

// ff_jolt_impact: eax = car; four stack arguments (side, two not read, strength) that it removes.
// Sends at most once per 25 timer ticks: outside that window the last impact tick = the timer
// tick counter.
extern const RoutineContract kFfJoltImpactContract;
void ff_jolt_impact_answer(GuestCpuState& c);

// ff_set_buffeting: eax = non-zero to start, 0 to stop. Buffeting on and stop: the forces cleared
// (buffeting on = 0 when the stick is open); buffeting off and start: buffeting on = 1.
extern const RoutineContract kFfSetBuffetingContract;
void ff_set_buffeting_answer(GuestCpuState& c);

// The mouse layer's default routines. mouse_poll_position: the shared cursor x, y and buttons =
// the mouse state's; eax = the buttons. mouse_show and mouse_hide: the show count + 1 and - 1,
// every register kept. mouse_init: the area from 0 to the screen width and height, the show
// count 0, the mouse present and the four default routines in their slots; eax = 1. No arguments;
// every register but eax kept.
extern const RoutineContract kMousePollPositionContract;
extern const RoutineContract kMouseShowContract;
extern const RoutineContract kMouseHideContract;
extern const RoutineContract kMouseInitContract;
void mouse_poll_position_answer(GuestCpuState& c);
void mouse_show_answer(GuestCpuState& c);
void mouse_hide_answer(GuestCpuState& c);
void mouse_init_answer(GuestCpuState& c);
// The mouse state's x, y and buttons, as the window's mouse handlers leave them.
void mouse_state_put(int32_t x, int32_t y, uint32_t buttons);

// mouse_set_state (x, y, buttons, notify), stack arguments the caller removes; ebx, esi, edi and
// ebp kept. With the mouse absent or no input mutex yet: nothing. Otherwise the buttons and the
// position bounded by the mouse area stored under the input mutex. The answer covers a position
// inside the area and no notice (notify 0 or no notice routine): it fails the test on a position
// the area would move (the real routine moves the system cursor) or a notice it would call.
extern const RoutineContract kMouseSetStateContract;
void mouse_set_state_answer(GuestCpuState& c);

// ctl_read_driving_controls: no arguments; eax = the local player's control word from its devices
// (steering bits 0..5, pedal level bits 6..11, the gear, handbrake and horn flags bits 12..15;
// upper half 0), or 0xFFFF87A0 for a player who is out of the race; ebx, ecx, edx, esi and edi
// kept. The answer takes a word the devices give (a joystick axis gives any steering and pedal
// level); it fails the test on a word with an upper half but the out player's. The product's table
// holds the hook fix_read_driving_controls at its address, which adds the host's analogue steering
// for a player steering with keys only; the cases steer with a joystick axis.
extern const RoutineContract kCtlReadDrivingControlsContract;
void ctl_read_driving_controls_answer(GuestCpuState& c, uint32_t word);
