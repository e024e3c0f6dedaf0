/*
 * Ties the guest address of each heap page routine to the function that carries it out, so a call
 * by address, such as kHbListDraw from the browser, can be matched to hb_list_draw.
 */
#include "game/dev/dev_heap.h"
#include "host/runtime/routine_table.h"

// Without extern a const array would be private to this source file.
extern const RoutineRow dev_heap_routines[] = {
    {kHbListDraw, hb_list_draw, "hb_list_draw"},
    {kHbHeapStats, hb_heap_stats, "hb_heap_stats"},
    {kHbRowFetch, hb_row_fetch, "hb_row_fetch"},
    {kHbRowSelect, hb_row_select, "hb_row_select"},
    {kHbFlagText, hb_flag_text, "hb_flag_text"},
    {kHbAddressText, hb_address_text, "hb_address_text"},
    {kHbPassCount, hb_pass_count, "hb_pass_count"},
    {kHbFlagsPopup, hb_flags_popup, "hb_flags_popup"},
    {kHbDumpFile, hb_dump_file, "hb_dump_file"},
    {kHbDumpWrite, hb_dump_write, "hb_dump_write"},
    {kHeapBrowserScreen, heap_browser_screen, "heap_browser_screen"},
    {kHeapBrowserTextScreen, heap_browser_text_screen, "heap_browser_text_screen"},
};
extern const size_t dev_heap_routine_count = sizeof dev_heap_routines / sizeof dev_heap_routines[0];
