// The fonts and text output in the merged routine table; the centred draw the game holds twice is
// listed at both entries.
#include "game/lib/gfx/gfx_text.h"
#include "host/runtime/routine_table.h"

// Ties each text routine's guest address to the host function that carries it out and to its name.
// The text code passes such addresses to its calls and also stores some in the text state, as with
// the fetch routine and the glyph drawer, so a new routine used in either way needs a row here.
// The last two rows share one function: both addresses lead to font_draw_centred, and calls from
// either behave alike. The extern is needed because a const array at this level would otherwise be
// visible in this source file alone.
extern const RoutineRow gfx_text_routines[] = {
    {kFontInit, font_init, "font_init"},
    {kFontRegisterRoutine, font_register_routine, "font_register_routine"},
    {kFontSet, font_set, "font_set"},
    {kFontPrepare, font_prepare, "font_prepare"},
    {kFontSetColours, font_set_colours, "font_set_colours"},
    {kFontSetBlending, font_set_blending, "font_set_blending"},
    {kFontSetCursor, font_set_cursor, "font_set_cursor"},
    {kFontSaveState, font_save_state, "font_save_state"},
    {kFontRestoreState, font_restore_state, "font_restore_state"},
    {kFontRelease, font_release, "font_release"},
    {kFontFindGlyph, font_find_glyph, "font_find_glyph"},
    {kFontSearchGlyph, font_search_glyph, "font_search_glyph"},
    {kFontFetchByte, font_fetch_byte, "font_fetch_byte"},
    {kFontFetchDouble, font_fetch_double, "font_fetch_double"},
    {kFontRefreshBlend, font_refresh_blend, "font_refresh_blend"},
    {kFontBuildBlendTable, font_build_blend_table, "font_build_blend_table"},
    {kFontBuildBlendPixels, font_build_blend_pixels, "font_build_blend_pixels"},
    {kFontDrawString, font_draw_string, "font_draw_string"},
    {kFontDrawStringAt, font_draw_string_at, "font_draw_string_at"},
    {kFontDrawGlyphMono, font_draw_glyph_mono, "font_draw_glyph_mono"},
    {kFontDrawGlyphBlend, font_draw_glyph_blend, "font_draw_glyph_blend"},
    {kFontDrawGlyphRamp, font_draw_glyph_ramp, "font_draw_glyph_ramp"},
    {kFontBboxDrawer, font_bbox_drawer, "font_bbox_drawer"},
    {kFontPlotBlended, font_plot_blended, "font_plot_blended"},
    {kFontBlendPixel, font_blend_pixel, "font_blend_pixel"},
    {kFontBlitBlend8, font_blit_blend_8, "font_blit_blend_8"},
    {kFontMeasure, font_measure, "font_measure"},
    {kFontMeasureBox, font_measure_box, "font_measure_box"},
    {kFontTextWidth, font_text_width, "font_text_width"},
    {kFontPrintFilled, font_print_filled, "font_print_filled"},
    {kFontPrintAt, font_print_at, "font_print_at"},
    {kFontPrintfAt, font_printf_at, "font_printf_at"},
    {kFontDrawCentred, font_draw_centred, "font_draw_centred"},
    {kFontDrawCentredCopy, font_draw_centred, "font_draw_centred"},
};
// Worked out where the array's length is known, so it follows when a row is added or removed.
extern const size_t gfx_text_routine_count = sizeof gfx_text_routines / sizeof gfx_text_routines[0];
