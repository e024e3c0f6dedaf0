// The routine table of the per-frame HUD, the dashboard and the inset.
#include "game/race/hud/hud_frame.h"
#include "host/runtime/routine_table.h"

// Ties each guest address of the per-frame HUD, the dashboard and the inset to the host function
// that does its work and to its name. An address and its function must stay paired, since callers
// reach these routines by address.
extern const RoutineRow race_hud_frame_routines[] = {
    {kHudDrawOverlay, hud_draw_overlay, "hud_draw_overlay"},
    {kHudPresentView, hud_present_view, "hud_present_view"},
    {kHudDrawLapTimes, draw_lap_times, "draw_lap_times"},
    {kHudDrawOverlayRevNeedle, hud_draw_overlay_rev_needle, "hud_draw_overlay_rev_needle"},
    {kHudDrawCentredShapes, hud_draw_centred_shapes, "hud_draw_centred_shapes"},
    {kHudDrawDashboard, hud_draw_dashboard, "hud_draw_dashboard"},
    {kHudDrawDashPanel, hud_draw_dash_panel, "hud_draw_dash_panel"},
    {kHudDrawGaugeNeedles, hud_draw_gauge_needles, "hud_draw_gauge_needles"},
    {kHudDrawRadarDetector, hud_draw_radar_detector, "hud_draw_radar_detector"},
    {kHudGetMirrorRect, hud_get_mirror_rect, "hud_get_mirror_rect"},
    {kHudDrawRoadDisplay, hud_draw_road_display, "hud_draw_road_display"},
    {kHudDrawInsetMarker, hud_draw_inset_marker, "hud_draw_inset_marker"},
};
// Computed from the array, so a new row needs no change here. The extern gives this const external
// linkage, which it would otherwise lack.
extern const size_t race_hud_frame_routine_count = sizeof race_hud_frame_routines / sizeof race_hud_frame_routines[0];
