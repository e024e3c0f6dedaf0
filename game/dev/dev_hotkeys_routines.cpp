// The routine table of the developer hotkeys, the shared developer screen routines, the screen
// capture and the help pages.
#include "game/dev/dev_hotkeys.h"
#include "host/runtime/routine_table.h"

// Each row ties a guest entry address to the host function that carries it out, with its name as
// text. dev_hotkeys_init registers such addresses, not C++ functions, so address and function must
// stay paired. A const array is local to its file by default, hence the extern.
extern const RoutineRow dev_hotkeys_routines[] = {
    {kDevHotkeysInit, dev_hotkeys_init, "dev_hotkeys_init"},
    {kDevToggleFullscreen, dev_toggle_fullscreen, "dev_toggle_fullscreen"},
    {kDevConfirmQuit, dev_confirm_quit, "dev_confirm_quit"},
    {kDevPauseBox, dev_pause_box, "dev_pause_box"},
    {kDevMessageBox, dev_message_box, "dev_message_box"},
    {kDevShowFrame, dev_show_frame, "dev_show_frame"},
    {kDevReadKeyUpper, dev_read_key_upper, "dev_read_key_upper"},
    {kDevWaitKeyUpper, dev_wait_key_upper, "dev_wait_key_upper"},
    {kDevClearAndShow, dev_clear_and_show, "dev_clear_and_show"},
    {kDevHeapHead, dev_heap_head, "dev_heap_head"},
    {kDevSetPageRows, dev_set_page_rows, "dev_set_page_rows"},
    {kDevNextHeap, dev_next_heap, "dev_next_heap"},
    {kDevCaptureScreen, dev_capture_screen, "dev_capture_screen"},
    {kDevCapturePixels, dev_capture_pixels, "dev_capture_pixels"},
    {kDevCaptureHotkey, dev_capture_hotkey, "dev_capture_hotkey"},
    {kDevNoticeBar, dev_notice_bar, "dev_notice_bar"},
    {kDevHelpPages, dev_help_pages, "dev_help_pages"},
};
// Worked out here, where the array's length is known, so an added row is counted by itself.
extern const size_t dev_hotkeys_routine_count = sizeof dev_hotkeys_routines / sizeof dev_hotkeys_routines[0];
