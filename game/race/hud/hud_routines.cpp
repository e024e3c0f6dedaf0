// The routine table of the HUD.
#include "game/race/hud/hud_state.h"
#include "host/runtime/routine_table.h"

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
};
extern const size_t race_hud_routine_count = sizeof race_hud_routines / sizeof race_hud_routines[0];
