// The routine table of the HUD's set-up, keys and release.
#include "game/race/hud/hud_setup.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow race_hud_setup_routines[] = {
    {kLoadCarHudShapes, load_car_hud_shapes, "load_car_hud_shapes"},
    {kHudRaceStartSetup, hud_race_start_setup, "hud_race_start_setup"},
    {kHudAddPalettePiece, hud_add_palette_piece, "hud_add_palette_piece"},
    {kHudDrawPausePicture, hud_draw_pause_picture, "hud_draw_pause_picture"},
    {kHudDrawWaitPicture, hud_draw_wait_picture, "hud_draw_wait_picture"},
};
extern const size_t race_hud_setup_routine_count = sizeof race_hud_setup_routines / sizeof race_hud_setup_routines[0];
