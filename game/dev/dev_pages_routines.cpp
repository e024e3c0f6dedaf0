// The block pages' routine table.
#include "game/dev/dev_pages.h"
#include "host/runtime/routine_components.h"

// Pairs each guest entry address of the block pages with its C++ function and its name as text;
// extern gives the const table external linkage, which a namespace-scope const otherwise lacks.
extern const RoutineRow dev_pages_routines[] = {
    {kHbHexEditor, hb_hex_editor, "hb_hex_editor"},
    {kHbHexRows, hb_hex_rows, "hb_hex_rows"},
    {kDevShapePage, dev_shape_page, "dev_shape_page"},
    {kDevShapeInfo, dev_shape_info, "dev_shape_info"},
    {kDevShapeDump, dev_shape_dump, "dev_shape_dump"},
    {kDevFreeFileName, dev_free_file_name, "dev_free_file_name"},
    {kDevBitmapPage, dev_bitmap_page, "dev_bitmap_page"},
    {kDevArchiveFields, dev_archive_fields, "dev_archive_fields"},
    {kDevPalettePage, dev_palette_page, "dev_palette_page"},
    {kDevPaletteLabels, dev_palette_labels, "dev_palette_labels"},
    {kDevDrawFrame, dev_draw_frame, "dev_draw_frame"},
};
// Derived from the array, so a new row is counted without an edit here.
extern const size_t dev_pages_routine_count = sizeof dev_pages_routines / sizeof dev_pages_routines[0];
