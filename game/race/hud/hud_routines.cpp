// The routine table of the HUD.
#include "game/race/hud/hud_readouts.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/routine_table.h"

// Ties each HUD routine's address in the original address space to the C++ function that carries
// it out, with its name as text. The rows cover the state requests and notices first, then the
// time splitting, the number drawers and the single readouts. Each function takes the CPU state
// and finds its arguments in registers or on the stack, as noted beside the address constants. A
// row whose address and function do not belong together would send callers to the wrong routine.
// The explicit extern matters, because a const at namespace scope is otherwise local to its file.
extern const RoutineRow race_hud_routines[] = {
    {kHudReset, hud_reset, "hud_reset"},
    {kHudShowExtraTime, hud_show_extra_time, "hud_show_extra_time"},
    {kHudHoldTimeReadout, hud_hold_time_readout, "hud_hold_time_readout"},
    {kHudHideExtraTime, hud_hide_extra_time, "hud_hide_extra_time"},
    {kHudRequestStripRedraw, hud_request_strip_redraw, "hud_request_strip_redraw"},
    {kHudRequestFullRedraw, hud_request_full_redraw, "hud_request_full_redraw"},
    {kHudRequestStopNoticeA, hud_request_stop_notice_a, "hud_request_stop_notice_a"},
    {kHudStopNoticePending, hud_stop_notice_pending, "hud_stop_notice_pending"},
    {kHudRequestStopNoticeB, hud_request_stop_notice_b, "hud_request_stop_notice_b"},
    {kHudAckStopNotice, hud_ack_stop_notice, "hud_ack_stop_notice"},
    {kHudSetStripClip, hud_set_strip_clip, "hud_set_strip_clip"},
    {kHudSetAccelReadout, hud_set_accel_readout, "hud_set_accel_readout"},
    {kHudSetBrakingReadouts, hud_set_braking_readouts, "hud_set_braking_readouts"},
    {kHudSplitTimeAfterStart, hud_split_time_after_start, "hud_split_time_after_start"},
    {kHudSplitTime, hud_split_time, "hud_split_time"},
    {kHudDrawNumber, hud_draw_number, "hud_draw_number"},
    {kHudDrawNumberBlanked, hud_draw_number_blanked, "hud_draw_number_blanked"},
    {kHudDrawRaceTime, hud_draw_race_time, "hud_draw_race_time"},
    {kHudDrawTime, hud_draw_time, "hud_draw_time"},
    {kHudDrawTestTime, hud_draw_test_time, "hud_draw_test_time"},
    {kHudDrawTestReadouts, hud_draw_test_readouts, "hud_draw_test_readouts"},
    {kHudDrawBlinkLight, hud_draw_blink_light, "hud_draw_blink_light"},
    {kHudDrawStartLights, hud_draw_start_lights, "hud_draw_start_lights"},
    {kHudDrawSpeed, hud_draw_speed, "hud_draw_speed"},
    {kHudDrawGear, hud_draw_gear, "hud_draw_gear"},
    {kHudDrawDistanceToGo, hud_draw_distance_to_go, "hud_draw_distance_to_go"},
    {kHudDrawLap, hud_draw_lap, "hud_draw_lap"},
    {kHudDrawGap, hud_draw_gap, "hud_draw_gap"},
    {kHudDrawPosition, hud_draw_position, "hud_draw_position"},
};
// Computed here, where the array's size is known, so adding a row needs no second edit.
extern const size_t race_hud_routine_count = sizeof race_hud_routines / sizeof race_hud_routines[0];
