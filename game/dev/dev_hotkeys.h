#pragma once
// The developer hotkeys (pause box, quit box, capture, display-mode switch), the small routines the
// developer screens share, the screen capture to a Targa file with its notice bar, and the help
// pages on the debug text screen. Entry addresses are in dev_routines.h; this header holds the
// game words these routines read.
#include <cstdint>

#include "game/dev/dev_routines.h"
#include "host/runtime/cpu_state.h"

// Texts and resources of the game image.
constexpr uint32_t kDevQuitBoxText = 0x4B6780;
constexpr uint32_t kDevPauseBoxText = 0x4B6798;
constexpr uint32_t kDevCaptureFileName = 0x4B625C;  // the file every Ctrl+V capture replaces
constexpr uint32_t kDevCaptureNotice = 0x4B6268;    // shown after the Ctrl+V capture
constexpr uint32_t kDevBoxFont = 0x4C6FAC;          // font of the boxes and the notice

// The hotkeys' key codes: the Ctrl translation of the letter (letter - 64).
constexpr uint32_t kDevKeyCtrlD = 4, kDevKeyCtrlE = 5, kDevKeyCtrlP = 16, kDevKeyCtrlX = 24;
constexpr uint32_t kDevKeyCtrlV = 22, kDevKeyCtrlW = 23;

// The boxes' geometry and buttons (mouse button bits: 1 left, 2 right, 4 middle).
constexpr uint32_t kDevQuitBoxWidth = 160, kDevPauseBoxWidth = 288, kDevBoxHeight = 24;
constexpr uint32_t kDevQuitBoxButtons = 7, kDevPauseBoxButtons = 1;

// The notice bar: the screen's bottom rows it covers, and how long the Ctrl+V notice stays, in
// clock counts (18.2 a second).
constexpr uint32_t kDevNoticeRows = 10;
constexpr uint32_t kDevCaptureNoticeCounts = 4;

// The capture file: header bytes, the 8-bit colour map.
constexpr uint32_t kDevTgaHeaderBytes = 18;
constexpr uint32_t kDevTgaColourMapBytes = 768;

// The memory manager's heap table the browser accessors read.
constexpr uint32_t kDevHeapEntries = 0x52BB98;  // 16 entries of 24 bytes, first dword = first block
constexpr uint32_t kDevHeapEntryBytes = 24;
constexpr uint32_t kDevHeapCount = 16;
constexpr uint32_t kDevTextPageRows = 25;       // rows of the debug text screen

// Debug text attributes of the help pages.
constexpr uint32_t kDevHelpTitle = 9, kDevHelpBody = 7, kDevHelpKey = 15;

// Sizes of the saved states the routines keep on the guest stack.
constexpr uint32_t kDevContextSaveBytes = 112;
constexpr uint32_t kDevTextStateBytes = 164;

void dev_hotkeys_init(GuestCpuState& c);
void dev_toggle_fullscreen(GuestCpuState& c);
void dev_confirm_quit(GuestCpuState& c);
void dev_pause_box(GuestCpuState& c);
void dev_message_box(GuestCpuState& c);

void dev_show_frame(GuestCpuState& c);
void dev_read_key_upper(GuestCpuState& c);
void dev_wait_key_upper(GuestCpuState& c);
void dev_clear_and_show(GuestCpuState& c);
void dev_heap_head(GuestCpuState& c);
void dev_set_page_rows(GuestCpuState& c);
void dev_next_heap(GuestCpuState& c);

void dev_capture_screen(GuestCpuState& c);
void dev_capture_pixels(GuestCpuState& c);
void dev_capture_hotkey(GuestCpuState& c);
void dev_notice_bar(GuestCpuState& c);

void dev_help_pages(GuestCpuState& c);
