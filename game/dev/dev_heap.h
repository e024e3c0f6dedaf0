#pragma once
// The heap browser with its list, flags panel and dump: the browser's own state words, the texts
// and formats its pages read from the game's image, and the routines of this component. Entry
// addresses and the state words shared with the other developer pages are in dev_routines.h.
#include <cstdint>

#include "game/dev/dev_routines.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "host/runtime/cpu_state.h"

// Browser state (the browser owns these words; the list and the dump write some of them).
constexpr uint32_t kHbDumpTitle = 0x4C7C2C;        // dword: address of the dump file's title text
constexpr uint32_t kHbAltFormats = 0x4C7C30;       // byte: non-zero selects the first format of each pair
constexpr uint32_t kHbOutput = 0x4C7C34;           // dword: output of the last run (0 graphics, 1 text)
constexpr uint32_t kHbKeptFirstRow = 0x4C7C48;     // dword: first row shown, kept between runs
constexpr uint32_t kHbKeptSelectedRow = 0x4C7C4C;  // dword: selected row, kept between runs
constexpr uint32_t kHbRowAttribute = 0x52F148;     // dword: text attribute of the row being drawn
constexpr uint32_t kHbSelectedName = 0x52F14C;     // dword: selected block's name (record + 4)
constexpr uint32_t kHbSelectedData = 0x52F150;     // dword
constexpr uint32_t kHbRowCursor = 0x52F158;        // dword: record of the row fetched last, 0 after row 0
constexpr uint32_t kHbRowBackground = 0x52F15C;    // dword: background pixel of the row being drawn
constexpr uint32_t kHbDumpStream = 0x52F164;       // dword: the stream of the file output
constexpr uint32_t kHbSelectedSerial = 0x52F168;   // dword
constexpr uint32_t kHbSelectedFlags = 0x52F16C;    // dword: bit 0x8000 set = not a block that may change
constexpr uint32_t kHbSelectedRecord = 0x52F170;   // dword: selected block's record
constexpr uint32_t kHbSelectedSize = 0x52F174;     // dword

// Other words the pages read.
constexpr uint32_t kHbTargetHeight = kDrawContext + kBmpHeight;  // 0x4C78B8, drawing target height
constexpr uint32_t kHbMemShownWord1 = 0x52BD20;   // memory manager words printed in the first line
constexpr uint32_t kHbMemShownWord2 = 0x4C6200;

constexpr uint32_t kHbTextRows = 25;       // rows per page on the debug text screen
constexpr uint32_t kHbHeadRows = 4;        // rows of the list's head
constexpr uint32_t kHbGfxHeadPixels = 28;  // graphics head height
constexpr uint32_t kHbGfxRowPixels = 8;

// Output argument of the pages.
constexpr uint32_t kHbOutGraphics = 0;
constexpr uint32_t kHbOutText = 1;
constexpr uint32_t kHbOutFile = 2;

// Colours (0xAARRGGBB, turned into pixels with gfx_rgb_to_pixel).
constexpr uint32_t kHbWhite = 0xFFFFFFFF;
constexpr uint32_t kHbBlack = 0xFF000000;
constexpr uint32_t kHbRed = 0xFFAA0000;
constexpr uint32_t kHbCyan = 0xFF00AAAA;
constexpr uint32_t kHbPaleYellow = 0xFFFFFF50;

// Row values.
constexpr uint32_t kHbFixedFlags = 0x8000;  // arena row
constexpr uint32_t kHbGapFlags = 0xA000;    // free-gap row

// Heap list texts and formats (guest data). Pairs: first used when kHbAltFormats is non-zero.
constexpr uint32_t kHbArenaName = 0x4B4D24;
constexpr uint32_t kHbStats1Alt = 0x4B5668, kHbStats1 = 0x4B56A4;
constexpr uint32_t kHbStats2Alt = 0x4B56DC, kHbStats2 = 0x4B5700;
constexpr uint32_t kHbColumnHeadGfx = 0x4B5720;
constexpr uint32_t kHbColumnHeadText = 0x4B574C;
constexpr uint32_t kHbBlankRow = 0x4B4C54;
constexpr uint32_t kHbTextFormat = 0x4B4E78;      // one text, debug text screen
constexpr uint32_t kHbLineFormat = 0x4B4B94;      // one text line, file
constexpr uint32_t kHbHeadFileFormat = 0x4B5778;  // column head, file
constexpr uint32_t kHbAddressFormat = 0x4B4D30;
constexpr uint32_t kHbGapGfxAlt = 0x4B5780, kHbGapGfx = 0x4B57A4;
constexpr uint32_t kHbGapTextAlt = 0x4B57C8, kHbGapText = 0x4B57F8;
constexpr uint32_t kHbBlockGfxAlt = 0x4B5824, kHbBlockGfx = 0x4B5844;
constexpr uint32_t kHbBlockTextAlt = 0x4B586C, kHbBlockText = 0x4B58A0;
constexpr uint32_t kHbGuardIntact = 0x4B5864;
constexpr uint32_t kHbGuardDamaged = 0x4B5868;

// Flags panel texts and formats (guest data).
constexpr uint32_t kHbPanelFlagsFormat = 0x4B4D34;
constexpr uint32_t kHbPanelMarksFormat = 0x4B4D54;
constexpr uint32_t kHbPanelMark = 0x4B4D70;
constexpr uint32_t kHbPanelFixed = 0x4B4D74;
constexpr uint32_t kHbPanelNotifyRed = 0x4B4D80;
constexpr uint32_t kHbPanelTopSet = 0x4B4D88, kHbPanelTopClear = 0x4B4D9C;
constexpr uint32_t kHbPanelAlways = 0x4B4DB0;
constexpr uint32_t kHbPanelMovableSet = 0x4B4DC4, kHbPanelMovableClear = 0x4B4DD8;
constexpr uint32_t kHbPanelGuarded = 0x4B4DF0;
constexpr uint32_t kHbPanelNotify = 0x4B4E00;
constexpr uint32_t kHbPanelAligned = 0x4B4E0C;
constexpr uint32_t kHbPanelLevelFormat = 0x4B4E20;
constexpr uint32_t kHbPanelSerialFormat = 0x4B4E30;
constexpr uint32_t kHbPanelCached = 0x4B4E40;

// Heap dump texts and formats (guest data).
constexpr uint32_t kHbDumpPattern = 0x4B4E9C;  // 12 characters and a zero
constexpr uint32_t kHbDumpPatternBytes = 13;
constexpr uint32_t kHbDumpMode = 0x4B4B74;
constexpr uint32_t kHbDumpOpenFailed = 0x4B4EAC;
constexpr uint32_t kHbDumpNameFormat = 0x4B4B98;
constexpr uint32_t kHbDumpHead3Format = 0x4B4BA4;
constexpr uint32_t kHbDumpHead4Format = 0x4B4BB0;
constexpr uint32_t kHbDumpSetFormat = 0x4B4E88;
constexpr uint32_t kHbDumpSetAlt = 0x4B4E80, kHbDumpSet = 0x4B4E84;
constexpr uint32_t kHbNoticeCounts = 20;  // notice duration in clock counts

// Heap list.
void hb_list_draw(GuestCpuState& c);
void hb_heap_stats(GuestCpuState& c);
void hb_row_fetch(GuestCpuState& c);
void hb_row_select(GuestCpuState& c);
void hb_flag_text(GuestCpuState& c);
void hb_address_text(GuestCpuState& c);
void hb_pass_count(GuestCpuState& c);

// Block flags panel.
void hb_flags_popup(GuestCpuState& c);

// Heap dump.
void hb_dump_file(GuestCpuState& c);
void hb_dump_write(GuestCpuState& c);

// Heap browser.
void heap_browser_screen(GuestCpuState& c);
void heap_browser_text_screen(GuestCpuState& c);
