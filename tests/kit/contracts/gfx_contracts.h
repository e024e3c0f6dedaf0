#pragma once
// Contracts of the graphics library's routines (drawing targets, presenting, shapes, bitmaps,
// palettes and the text painters) that other components' tests stand in for. Each case runs the
// real routine with its own callees stood in for, on a path that needs no display device.
#include "tests/kit/contract_fake.h"

// Drawing targets and presenting: gfx_begin (Bitmap), gfx_begin_back, gfx_present and
// gfx_vblank_sync (no arguments), gfx_set_clip (left, right, top, bottom); stack arguments the
// caller removes; the callee-saved registers kept, nothing answered the callers read.
extern const RoutineContract kGfxBeginContract;
extern const RoutineContract kGfxBeginBackContract;
extern const RoutineContract kGfxVblankSyncContract;
extern const RoutineContract kGfxVblankWaitContract;  // answer: gfx_vblank_wait_answer
extern const RoutineContract kGfxPresentContract;
extern const RoutineContract kGfxSetClipContract;

// Shapes: shape_draw_placed and shape_draw_keyed_placed (image), shape_draw, shape_draw_keyed and
// shape_draw_and_place (image, x, y); stack arguments the caller removes; the callee-saved
// registers kept. shape_draw_and_place records the position in the image's header.
extern const RoutineContract kShapeDrawPlacedContract;
extern const RoutineContract kShapeDrawKeyedPlacedContract;
extern const RoutineContract kShapeDrawContract;
extern const RoutineContract kShapeDrawKeyedContract;
extern const RoutineContract kShapeDrawAndPlaceContract;
// The shape file loader shape_load (name, flags): eax = the archive, edx = its block record.
extern const RoutineContract kShapeLoadContract;

// Bitmaps: bmp_create (width, height, 0) answers the Bitmap in eax; bmp_destroy (Bitmap) keeps
// ebx, esi and edi.
extern const RoutineContract kBmpCreateContract;
extern const RoutineContract kBmpDestroyContract;

// Palettes: pal_set_entries and pal_set_entries_6bit (first, count, triplets);
// pal_build_inverse_cube; pal_free_inverse_cube, which with no cube in force does nothing (ecx
// and edx kept too).
extern const RoutineContract kPalSetEntriesContract;
extern const RoutineContract kPalSetEntries6bitContract;
extern const RoutineContract kPalBuildInverseCubeContract;
extern const RoutineContract kPalFreeInverseCubeContract;

// Text: text_init_colours (every register but eax kept); text_draw_shadowed (eax text, edx x,
// ebx y; ebx, ecx, esi, edi and ebp kept); text_draw_fitted (eax text, edx x, ebx y, ecx width;
// esi, edi and ebp kept); text_draw_direct (eax text, edx x, ebx y; ecx, esi, edi and ebp kept).
extern const RoutineContract kTextInitColoursContract;
extern const RoutineContract kTextDrawShadowedContract;
extern const RoutineContract kTextDrawFittedContract;
extern const RoutineContract kTextDrawDirectContract;

// Answers.
// The shape's pixels taken: the position (x, y) recorded in its header.
void shape_draw_and_place_answer(GuestCpuState& c);

// Fonts: font_draw_string_at (text, x, y) sets the cursor and draws the string; font_text_width
// (text) answers the measured box's width in eax. Stack arguments removed by the caller; the
// callee-saved registers kept.
extern const RoutineContract kFontDrawStringAtContract;
extern const RoutineContract kFontTextWidthContract;

// shape_draw_keyed_at (image, x, y): the image drawn with its transparent colour left out; stack
// arguments the caller removes; the callee-saved registers kept.
extern const RoutineContract kShapeDrawKeyedAtContract;
// raster_shade_polygon_args (count, x0, y0, ...): the polygon's pixels passed through the active
// remap table; raster_draw_rect_outline (x0, y0, x1, y1, pixel): a one-pixel frame. Stack
// arguments the caller removes; the callee-saved registers kept.
extern const RoutineContract kRasterShadePolygonArgsContract;
extern const RoutineContract kRasterDrawRectOutlineContract;
// text_draw_centred (eax text, edx centre x, ebx y; every register but eax and edx kept) and
// text_draw_direct_fitted (eax text, edx x, ebx y, ecx width, drawn and shown at once; esi, edi
// and ebp kept).
extern const RoutineContract kTextDrawCentredContract;
extern const RoutineContract kTextDrawDirectFittedContract;
// The vertical blank waited for: eax 1, as the display's wait answers when the blank came.
void gfx_vblank_wait_answer(GuestCpuState& c);
// shape_find (archive, name), stack arguments the caller removes: answers the named shape's
// address in eax (a name the archive lacks is a fatal stop); every other register kept.
extern const RoutineContract kShapeFindContract;
// text_select_colour: eax = colour (1 gold, 2 red, 3 white, any other beige) copied into the
// working colour table; every register but eax kept.
extern const RoutineContract kTextSelectColourContract;

// disp_set_mode (width, height, bits), stack arguments
// the caller removes: answers the switch's result in eax (0 clears the mode words); every other
// register kept.
extern const RoutineContract kDispSetModeContract;

// gfx_rgb_to_pixel (colour 0x00RRGGBB), stack argument the caller removes: answers in eax the
// drawing context's pixel of the colour (in a 4- or 8-bit context the inverse cube's entry, or the
// nearest usable palette entry when there is no cube); ebx, esi, edi and ebp kept. The answer gives
// the pixel of a 15-, 16-, 24- or 32-bit context; a fake of a palette context answers from the
// palette its test picks and says so.
extern const RoutineContract kGfxRgbToPixelContract;
void gfx_rgb_to_pixel_answer(GuestCpuState& c);

// shape_find_or_null (archive, name): as shape_find, but a name the archive lacks answers 0.
extern const RoutineContract kShapeFindOrNullContract;
// The second entries of shape_draw and shape_draw_placed (the same routines at kShapeDrawCopy and
// kShapeDrawPlacedCopy), and shape_draw_centred (image, x, y): the image drawn with its centre at
// (x, y); stack arguments the caller removes; the callee-saved registers kept.
extern const RoutineContract kShapeDrawCopyContract;
extern const RoutineContract kShapeDrawPlacedCopyContract;
extern const RoutineContract kShapeDrawCentredContract;
// gfx_get_pixel (x, y), held by the hook enh_gfx_get_pixel, stack arguments the caller removes:
// answers in eax the drawing context's pixel at (x, y), 0 outside its clip rectangle; ebx, esi,
// edi and ebp kept.
extern const RoutineContract kGfxGetPixelContract;
void gfx_get_pixel_answer(GuestCpuState& c, uint32_t pixel);
// raster_fill_rect (x, y, width, height, colour), stack arguments the caller removes: fills the
// rectangle (clipped) with the colour and leaves the context's fill word (the colour repeated to
// 32 bits at 8 and 16 bits per pixel) in SolidFillWord; the callee-saved registers kept. The answer
// writes the fill word; a fake draws the rectangle its own way.
extern const RoutineContract kRasterFillRectContract;
void raster_fill_rect_answer(GuestCpuState& c);
// The archive's directory, stack arguments the caller removes: shape_count (archive) answers the
// count in eax; shape_get (archive, n) answers shape n's image in eax (0 past the last) and the
// count in ecx; shape_get_name (archive, n, out) answers shape n's name word in eax (0 past the
// last) and stores it at out. Every other register kept.
extern const RoutineContract kShapeCountContract;
extern const RoutineContract kShapeGetContract;
extern const RoutineContract kShapeGetNameContract;
void shape_count_answer(GuestCpuState& c);
void shape_get_answer(GuestCpuState& c);
void shape_get_name_answer(GuestCpuState& c);
// The drawing context's save and restore, stack arguments the caller removes; ebx, esi, edi and
// ebp kept. gfx_save_context (area) copies the context and the screen header into the 112-byte
// area and answers the area in eax; gfx_end (held by the hook enh_gfx_end) clears the context
// (and, with a screen bitmap, takes its pixel format back into it; the answer covers none);
// gfx_restore_context (area) begins drawing on the area's bitmap, copies the screen header back
// and answers gfx_begin's result.
extern const RoutineContract kGfxSaveContextContract;
extern const RoutineContract kGfxEndContract;
extern const RoutineContract kGfxRestoreContextContract;
void gfx_save_context_answer(GuestCpuState& c);
void gfx_end_answer(GuestCpuState& c);
void gfx_restore_context_answer(GuestCpuState& c, uint32_t begin_result);

// bmp_create_depth (width, height, bits, flags), stack arguments the caller removes: answers the
// new Bitmap in eax (a failure is a fatal stop); ebx, esi, edi and ebp kept.
extern const RoutineContract kBmpCreateDepthContract;

// The remap tables, stack arguments the caller removes, ebx, esi, edi and ebp kept, nothing
// answered. pal_set_remap (table) copies the 256 bytes into RemapTable. pal_build_tint_remap (red,
// green, blue scales, 6-bit palette, output) stores the scales and, for each entry whose
// RemapSelect byte is not 0, writes the nearest scaled entry (pal_nearest_scaled) into the output;
// the other output bytes stay as they were. pal_build_shade_remap (scale, palette, output) is the
// tint with one scale for the three channels. The answers take the nearest entry of index h as the
// test's state gives it.
extern const RoutineContract kPalSetRemapContract;
extern const RoutineContract kPalBuildTintRemapContract;
extern const RoutineContract kPalBuildShadeRemapContract;
void pal_set_remap_answer(GuestCpuState& c);
void pal_build_tint_remap_answer(GuestCpuState& c, const std::function<uint8_t(uint32_t h)>& nearest);
void pal_build_shade_remap_answer(GuestCpuState& c, const std::function<uint8_t(uint32_t h)>& nearest);

// pal_build_colour_map_6bit (first, count, 256 6-bit triplets), stack arguments the caller
// removes, ebx, esi, edi and ebp kept: ColourMap entry first + i becomes gfx_rgb_to_pixel of
// triplet i widened to 8 bits ((v x 255 + 32) / 63), for i below count (the triplets are not
// offset by first); the other entries stay. The answer takes the pixel of a colour 0x00RRGGBB as
// the test's state gives it.
extern const RoutineContract kPalBuildColourMap6bitContract;
void pal_build_colour_map_6bit_answer(GuestCpuState& c, const std::function<uint8_t(uint32_t rgb)>& pixel_of);
// pal_scale_entries (source, destination, factor, byte count, first entry), stack arguments the
// caller removes, ebx, esi, edi and ebp kept: destination byte i = (factor x source byte
// (3 first + i)) >> 5, for i below the count.
extern const RoutineContract kPalScaleEntriesContract;
void pal_scale_entries_answer(GuestCpuState& c);

// The display: disp_get_window answers the game window's handle (DisplayObject +0x450) in eax;
// disp_shutdown tears down what was made (disp_created and disp_graphics_ready end 0, the default
// bitmap word 0 when the graphics were ready) and does nothing a second time; disp_reactivate
// answers eax 1 when the display is ready for the window (windowed, or a mode set), 0 when no mode
// could be set; disp_relock (held by the hook enh_disp_relock) answers eax 1 when nothing is locked
// or the lock was renewed, 0 when the lock failed (after gfx_end). No arguments; ebx, esi, edi and
// ebp kept.
extern const RoutineContract kDispGetWindowContract;
extern const RoutineContract kDispShutdownContract;
extern const RoutineContract kDispReactivateContract;
extern const RoutineContract kDispRelockContract;
void disp_get_window_answer(GuestCpuState& c);
void disp_shutdown_answer(GuestCpuState& c);
void disp_reactivate_answer(GuestCpuState& c, bool ready);

// gfx_set_bank (eax bank): with the current bank nothing; otherwise the bank byte recorded and,
// for a bank that is not negative, the display's bank switch run (through the video BIOS, which
// this system does not have). On the paths that return, every register kept.
extern const RoutineContract kGfxSetBankContract;
void gfx_set_bank_answer(GuestCpuState& c);
// The second entry of shape_draw_keyed_placed (the same routine at kShapeDrawKeyedPlacedCopy).
extern const RoutineContract kShapeDrawKeyedPlacedCopyContract;
