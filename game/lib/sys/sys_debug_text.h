#pragma once
// The library's debug text screen: 80 x 25 character cells of two bytes (character, attribute),
// written by formatted printers that understand a colour escape (14, then the attribute),
// backspace, tab, line feed, vertical tab and form feed, and that scroll the rows below a fixed
// top area. Nothing is written unless the debug level is above 1.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kDiagTextPrintf = 0x48A080;     // stack: format, values...
constexpr uint32_t kDiagTextPrintfAt = 0x48A110;   // stack: column, row, format, values...
constexpr uint32_t kDiagTextWrite = 0x48A1EC;      // eax = NUL-terminated text
constexpr uint32_t kDiagTextScroll = 0x48A350;
constexpr uint32_t kDiagTextClear = 0x48A3D4;
constexpr uint32_t kDiagTextSetRow = 0x48A438;     // stack: row; eax = 1 when the mutex was obtained
constexpr uint32_t kDiagTextSetColour = 0x48A490;  // stack: attribute; al = the attribute

// DebugTextScreen, a record in guest memory.
constexpr uint32_t kDebugTextScreen = 0x4C7878;
constexpr uint32_t kDebugTextMutex = kDebugTextScreen + 0x0;      // dword, 0 until first needed
constexpr uint32_t kDebugTextLevel = kDebugTextScreen + 0x4;      // dword, output only above 1
constexpr uint32_t kDebugTextCells = kDebugTextScreen + 0xC;      // dword, guest address of the cells
constexpr uint32_t kDebugTextCursor = kDebugTextScreen + 0x10;    // dword, byte offset of the next cell
constexpr uint32_t kDebugTextTopRow = kDebugTextScreen + 0x14;    // byte, rows above it never scroll
constexpr uint32_t kDebugTextAttribute = kDebugTextScreen + 0x15; // byte
constexpr uint32_t kDebugTextTabWidth = kDebugTextScreen + 0x16;  // byte, below 2: no tabs

constexpr uint32_t kDebugTextColumns = 80;
constexpr uint32_t kDebugTextRows = 25;
constexpr uint32_t kDebugTextRowBytes = 2 * kDebugTextColumns;                  // 160
constexpr uint32_t kDebugTextAreaBytes = kDebugTextRowBytes * kDebugTextRows;   // 4000
constexpr uint32_t kDebugTextLastRow = kDebugTextAreaBytes - kDebugTextRowBytes;  // 3840
constexpr uint32_t kDebugTextLineBytes = 256;  // formatted line buffer
constexpr uint8_t kDebugTextColourEscape = 14;

void diag_text_printf(GuestCpuState& c);
void diag_text_printf_at(GuestCpuState& c);
void diag_text_write(GuestCpuState& c);
void diag_text_scroll(GuestCpuState& c);
void diag_text_clear(GuestCpuState& c);
void diag_text_set_row(GuestCpuState& c);
void diag_text_set_colour(GuestCpuState& c);
