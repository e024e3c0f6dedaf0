/*
 * Ties guest entry addresses to the C++ functions that carry them out, for the front end's
 * palette, pointer, screen clearing, car option and text services. Each row holds the address
 * constant, the function and the function's name as text, so the three must be changed together
 * when a routine is added or renamed. The file holds data alone and runs no code of its own.
 */
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_text.h"
#include "host/runtime/routine_table.h"

// The extern is needed because a const object at namespace scope is otherwise private to its
// source file.
extern const RoutineRow fe_screen_routines[] = {
    // Palette buffer and fades.
    {kFePaletteClear, fe_palette_clear, "fe_palette_clear"},
    {kFePaletteLoad, fe_palette_load, "fe_palette_load"},
    {kFeFadeIn, fe_fade_in, "fe_fade_in"},
    {kFeFadeOut, fe_fade_out, "fe_fade_out"},
    // Mouse, hot spots and the pointer flag.
    {kFeMouseInRect, fe_mouse_in_rect, "fe_mouse_in_rect"},
    {kFeMouseSetPosition, fe_mouse_set_position, "fe_mouse_set_position"},
    {kFeMouseNudge, fe_mouse_nudge, "fe_mouse_nudge"},
    {kFePointerHide, fe_pointer_hide, "fe_pointer_hide"},
    {kFePointerWake, fe_pointer_wake, "fe_pointer_wake"},
    // Clearing the screen; car options.
    {kFeClearScreens, fe_clear_screens, "fe_clear_screens"},
    {kFeBlankScreen, fe_blank_screen, "fe_blank_screen"},
    {kFeBlankVisibleScreen, fe_blank_visible_screen, "fe_blank_visible_screen"},
    {kFeApplyCarOptions, fe_apply_car_options, "fe_apply_car_options"},
    // Text.
    {kTextInitColours, text_init_colours, "text_init_colours"},
    {kTextSelectColour, text_select_colour, "text_select_colour"},
    {kTextDrawShadowed, text_draw_shadowed, "text_draw_shadowed"},
    {kTextDrawFitted, text_draw_fitted, "text_draw_fitted"},
    {kTextDrawCentred, text_draw_centred, "text_draw_centred"},
    {kTextDrawDirect, text_draw_direct, "text_draw_direct"},
    {kTextDrawDirectFitted, text_draw_direct_fitted, "text_draw_direct_fitted"},
    {kTextDrawDirectCentred, text_draw_direct_centred, "text_draw_direct_centred"},
};
// Taken from the array itself, so a new row is counted without a second edit.
extern const size_t fe_screen_routine_count = sizeof fe_screen_routines / sizeof fe_screen_routines[0];
