// The routine table of the HUD's set-up, keys and release.
#include "game/race/hud/hud_keys.h"
#include "game/race/hud/hud_release.h"
#include "game/race/hud/hud_setup.h"
#include "host/runtime/routine_table.h"

// Pairs the addresses of the HUD's set-up, key handling, gear lever and release routines with
// their C++ functions and names. The race's other HUD routines have a table of their own, so a new
// routine belongs in just one of the two. Order carries no meaning within the rows themselves, but
// address, function and name must match.
extern const RoutineRow race_hud_setup_routines[] = {
    {kLoadCarHudShapes, load_car_hud_shapes, "load_car_hud_shapes"},
    {kHudRaceStartSetup, hud_race_start_setup, "hud_race_start_setup"},
    {kHudAddPalettePiece, hud_add_palette_piece, "hud_add_palette_piece"},
    {kHudDrawPausePicture, hud_draw_pause_picture, "hud_draw_pause_picture"},
    {kHudDrawWaitPicture, hud_draw_wait_picture, "hud_draw_wait_picture"},
    {kHudHandleKeys, hud_handle_keys, "hud_handle_keys"},
    {kHudDrawStatusStrip, hud_draw_status_strip, "hud_draw_status_strip"},
    {kHudDrawGearLever, hud_draw_gear_lever, "hud_draw_gear_lever"},
    {kHudRepaintInsetArea, hud_repaint_inset_area, "hud_repaint_inset_area"},
    {kHudRelease, hud_release, "hud_release"},
    {kHudShowStopNotice, hud_show_stop_notice, "hud_show_stop_notice"},
    {kHudSetPanelFlag, hud_set_panel_flag, "hud_set_panel_flag"},
    {kHudClearPanelFlag, hud_clear_panel_flag, "hud_clear_panel_flag"},
    {kHudReload, hud_reload, "hud_reload"},
    {kHudFreeRaceBlocks, hud_free_race_blocks, "hud_free_race_blocks"},
};
// Taken from the array itself, so it follows when rows are added or removed.
extern const size_t race_hud_setup_routine_count = sizeof race_hud_setup_routines / sizeof race_hud_setup_routines[0];
