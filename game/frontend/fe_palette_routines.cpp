/*
 * Binds the front end's palette, pointer, remap, colour filter, file loading and text formatting
 * routines to the constants that identify them. The result is one read-only table exported
 * together with its length. Nothing runs here: the rows are plain data for whoever walks the
 * table, and they have no end marker, so the table and its count have to be used together.
 */
#include "game/frontend/fe_format.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_palette.h"
#include "host/runtime/routine_table.h"

// The three parts of a row must name the same routine, since nothing checks the constant or the
// text against the function. The extern gives the const array external linkage, which a
// namespace-scope const lacks by default.
extern const RoutineRow fe_palette_routines[] = {
    {kFePaletteNearest, fe_palette_nearest, "fe_palette_nearest"},
    {kFePaletteSetGrey255, fe_palette_set_grey255, "fe_palette_set_grey255"},
    {kFeDimTableBuild, fe_dim_table_build, "fe_dim_table_build"},
    {kFePointerLoadMenu, fe_pointer_load_menu, "fe_pointer_load_menu"},
    {kFePointerLoadRace, fe_pointer_load_race, "fe_pointer_load_race"},
    {kFePointerFreeMenu, fe_pointer_free_menu, "fe_pointer_free_menu"},
    {kFePointerFreeRace, fe_pointer_free_race, "fe_pointer_free_race"},
    {kFeEmptyCallCopy2, fe_empty_call_copy2, "fe_empty_call_copy2"},
    {kFeEmptyCall, fe_empty_call, "fe_empty_call"},
    {kFePointerSelectMenu, fe_pointer_select_menu, "fe_pointer_select_menu"},
    {kFePointerSelectRace, fe_pointer_select_race, "fe_pointer_select_race"},
    {kFeRaceColoursBuild, fe_race_colours_build, "fe_race_colours_build"},
    {kFeMatchTableBuild, fe_match_table_build, "fe_match_table_build"},
    {kFeRemapListAdd, fe_remap_list_add, "fe_remap_list_add"},
    {kFePaletteListAdd, fe_palette_list_add, "fe_palette_list_add"},
    {kFeShapeRemap, fe_shape_remap, "fe_shape_remap"},
    {kFePaletteListApply, fe_palette_list_apply, "fe_palette_list_apply"},
    {kFeRemapListApply, fe_remap_list_apply, "fe_remap_list_apply"},
    {kFeEmptyCallCopy3, fe_empty_call_copy3, "fe_empty_call_copy3"},
    {kFeCarArtRemap, fe_car_art_remap, "fe_car_art_remap"},
    {kFeColourFilterSet, fe_colour_filter_set, "fe_colour_filter_set"},
    {kFeColourFilterApply, fe_colour_filter_apply, "fe_colour_filter_apply"},
    {kFeColourFilterPicture, fe_colour_filter_picture, "fe_colour_filter_picture"},
    {kFeLoadFile, fe_load_file, "fe_load_file"},
    {kFeLoadShapeFile, fe_load_shape_file, "fe_load_shape_file"},
    {kFeTryLoadPackedFile, fe_try_load_packed_file, "fe_try_load_packed_file"},
    {kFeFormatSpeed, fe_format_speed, "fe_format_speed"},
    {kFeFormatTime, fe_format_time, "fe_format_time"},
    {kFeFormatAverageSpeed, fe_format_average_speed, "fe_format_average_speed"},
};
// Worked out from the array itself, so adding a row needs no second edit. It has to follow the
// definition, where the array's size is known.
extern const size_t fe_palette_routine_count = sizeof fe_palette_routines / sizeof fe_palette_routines[0];
