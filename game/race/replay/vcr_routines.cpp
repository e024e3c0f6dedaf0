// The routine table of the replay commands, the VCR controls and the two panels.
#include "game/race/replay/vcr.h"
#include "host/runtime/routine_table.h"

// Ties the constants that callers use for the replay, VCR and overlay panel routines, plus one
// road node helper, to the C++ functions that carry them out, with each function's name as text.
// Drawing code passes such a constant to call instead of naming the function: replay_panel_draw
// reaches replay_panel_draw_buttons through kReplayPanelDrawButtons, so a row must pair the same
// constant with the right function. No end marker closes the table, so its length travels
// separately in race_vcr_routine_count.
extern const RoutineRow race_vcr_routines[] = {
    {kReplayCommand, replay_command, "replay_command"},
    {kReplayStartMode, replay_start_mode, "replay_start_mode"},
    {kReplaySelectHighlights, replay_select_highlights, "replay_select_highlights"},
    {kReplayNextClip, replay_next_clip, "replay_next_clip"},
    {kReplayPickCamera, replay_pick_camera, "replay_pick_camera"},
    {kReplayReturnToRace, replay_return_to_race, "replay_return_to_race"},
    {kReplayPanelUpdate, replay_panel_update, "replay_panel_update"},
    {kReplayPanelInput, replay_panel_input, "replay_panel_input"},
    {kReplayVcrPosition, replay_vcr_position, "replay_vcr_position"},
    {kReplayVcrSpeed, replay_vcr_speed, "replay_vcr_speed"},
    {kReplayResetMode, replay_reset_mode, "replay_reset_mode"},
    {kReplayPanelDraw, replay_panel_draw, "replay_panel_draw"},
    {kReplayPanelDrawButtons, replay_panel_draw_buttons, "replay_panel_draw_buttons"},
    {kOverlayPanelFindShapes, overlay_panel_find_shapes, "overlay_panel_find_shapes"},
    {kOverlayPanelDraw, overlay_panel_draw, "overlay_panel_draw"},
    {kOverlayPanelDrawButtons, overlay_panel_draw_buttons, "overlay_panel_draw_buttons"},
    {kOverlayPanelDrawSwatches, overlay_panel_draw_swatches, "overlay_panel_draw_swatches"},
    {kOverlayPanelDrawName, overlay_panel_draw_name, "overlay_panel_draw_name"},
    {kOverlayPanelInput, overlay_panel_input, "overlay_panel_input"},
    {kOverlayPanelMouse, overlay_panel_mouse, "overlay_panel_mouse"},
    {kOverlayPanelKeys, overlay_panel_keys, "overlay_panel_keys"},
    {kRoadNodeStepLength, road_node_step_length, "road_node_step_length"},
};
// Total bytes over the bytes of one row, 22 for the rows above, so adding or removing a row keeps
// the count right. It has to be worked out where the initialiser is visible, since sizeof cannot
// be applied to an array declared without a bound; extern gives the const external linkage.
extern const size_t race_vcr_routine_count = sizeof race_vcr_routines / sizeof race_vcr_routines[0];
