#pragma once
// The heap browser's block pages: the hex editor over a row's bytes, the shape and bitmap pages
// with the shape list file, and the palette page. Their entry addresses stand in dev_routines.h;
// this header holds the texts, formats and data words only these pages read.
#include <cstdint>
#include <initializer_list>

#include "game/dev/dev_routines.h"
#include "host/runtime/cpu_state.h"

// Hex editor: formats and texts of its lines.
constexpr uint32_t kHexOffsetFormat = 0x4B4E54;     // a line's offset
constexpr uint32_t kHexByteFormat = 0x4B4E5C;       // one byte in hex
constexpr uint32_t kHexCursorCharText = 0x4B4E64;   // after the cursor byte in character mode
constexpr uint32_t kHexGapText = 0x4B4E68;          // after a byte, a group of four, the hex part
constexpr uint32_t kHexCharFormat = 0x4B4E6C;       // one character
constexpr uint32_t kHexLineEndText = 0x4B4E70;      // end of a line
constexpr uint32_t kHexTextFormat = 0x4B4E78;       // writes one text
constexpr uint32_t kPagesBlankLine = 0x4B4C54;        // a blank line (also the list file's "packed" text)
constexpr uint32_t kHexCharAttribute = 0x52F148;    // byte: attribute of the character being written
constexpr uint8_t kHexCursorAttribute = 0x70;
constexpr uint8_t kHexPlainAttribute = 0x07;

// Shape and bitmap pages.
constexpr uint32_t kPagesRowsPerPage = kHbRowsPerPage;
constexpr uint32_t kPagesSelectedBlockName = 0x52F14C;  // heap browser dword: address of the selected block's name
constexpr uint32_t kPagesDumpStream = 0x52F164;         // heap browser dword: the open dump stream
constexpr uint32_t kPagesDumpTitle = 0x4C7C2C;          // dword: address of the dump files' title text
constexpr uint32_t kShapeListPattern = 0x4B4B64;      // 13 bytes, "??" where the number goes
constexpr uint32_t kShapeListPatternBytes = 13;

constexpr uint32_t kShapeMsgDoubtful = 0x4B4C6C;   // not a plausible archive
constexpr uint32_t kShapeMsgSummary = 0x4B4C94;    // count, packed, unpacked, "!" names
constexpr uint32_t kShapeMsgNothing = 0x4B4CD4;    // nothing to show
constexpr uint32_t kShapeNameFormat = 0x4B4A94;    // a shape's name
constexpr uint32_t kShapeMsgBangFirst = 0x4B4D04;  // a "!" entry: x centre, y centre
constexpr uint32_t kShapeMsgBangSecond = 0x4B4D18;
constexpr uint32_t kShapeMsgNotDrawn = 0x4B4CFC;

constexpr uint32_t kInfoSizeFormat = 0x4B4AA0;      // width, height, bits
constexpr uint32_t kInfoSizeLine = 0x4B4AAC;
constexpr uint32_t kInfoPosFormat = 0x4B4AB4;       // x position, y position
constexpr uint32_t kInfoPosLine = 0x4B4AC0;
constexpr uint32_t kInfoCentreFormat = 0x4B4AC8;    // x centre, y centre
constexpr uint32_t kInfoCentreLine = 0x4B4AD8;
constexpr uint32_t kInfoPackedText = 0x4B4AE0;
constexpr uint32_t kInfoUnpackedText = 0x4B4AE8;
constexpr uint32_t kInfoScreenSize = 0x4B4AF4;      // width, height, bits
constexpr uint32_t kInfoScreenPacked = 0x4B4B00;
constexpr uint32_t kInfoScreenUnpacked = 0x4B4B0C;
constexpr uint32_t kInfoScreenPos = 0x4B4B18;       // x position, y position, packed text
constexpr uint32_t kInfoScreenType = 0x4B4B28;      // type byte, next-block offset
constexpr uint32_t kInfoMsgUndrawable = 0x4B4B40;

constexpr uint32_t kListFileMode = 0x4B4B74;
constexpr uint32_t kListMsgCannotOpen = 0x4B4B78;
constexpr uint32_t kListTitleFormat = 0x4B4B94;
constexpr uint32_t kListNameFormat = 0x4B4B98;
constexpr uint32_t kListTextFormat = 0x4B4BA4;
constexpr uint32_t kListEmptyFormat = 0x4B4BB0;
constexpr uint32_t kListBlockFormat = 0x4B4BBC;
constexpr uint32_t kListLengthFormat = 0x4B4BD4;
constexpr uint32_t kListCountFormat = 0x4B4BEC;
constexpr uint32_t kListEntryFormat = 0x4B4C04;     // name, directory offset
constexpr uint32_t kListSizeFormat = 0x4B4C18;      // width, height
constexpr uint32_t kListPlaceFormat = 0x4B4C34;     // x position, y position, x centre, y centre
constexpr uint32_t kListPackedText = 0x4B4C54;
constexpr uint32_t kListUnpackedText = 0x4B4C58;
constexpr uint32_t kListPackedFormat = 0x4B4C5C;
constexpr uint32_t kListEndFormat = 0x4B4C68;
constexpr uint32_t kListNoticeTicks = 20;

// Palette page.
constexpr uint32_t kPalFrameColours = 0x4C7C3C;    // three pixel values, by blink phase
constexpr uint32_t kPalLabelFormat = 0x4B4EFC;
constexpr uint32_t kPalEntryFormat = 0x4B4EC8;     // the entry number, given twice
constexpr uint32_t kPalRedFormat = 0x4B4ED8;
constexpr uint32_t kPalGreenFormat = 0x4B4EE4;
constexpr uint32_t kPalBlueFormat = 0x4B4EF0;
constexpr uint32_t kPalPassTicks = 10;

// Colours of the developer pages.
constexpr uint32_t kPagesWhite = 0xFFFFFFFF;
constexpr uint32_t kPagesBlack = 0xFF000000;
constexpr uint32_t kPagesPaleYellow = 0xFFFFFF50;
constexpr uint32_t kPagesRed = 0xFFAA0000;
constexpr uint32_t kPagesGreen = 0xFF00AA00;
constexpr uint32_t kPagesBlue = 0xFF0000AA;

// Key codes the pages test.
constexpr uint32_t kPagesKeyBackspace = 8, kPagesKeyEsc = 27;
constexpr uint32_t kPagesKeyHome = 0x4700, kPagesKeyUp = 0x4800, kPagesKeyPgUp = 0x4900, kPagesKeyLeft = 0x4B00,
                   kPagesKeyRight = 0x4D00, kPagesKeyEnd = 0x4F00, kPagesKeyDown = 0x5000, kPagesKeyPgDn = 0x5100,
                   kPagesKeyF1 = 0x3B00;

// The pages' routines.
void hb_hex_editor(GuestCpuState& c);
void hb_hex_rows(GuestCpuState& c);
void dev_shape_page(GuestCpuState& c);
void dev_shape_info(GuestCpuState& c);
void dev_shape_dump(GuestCpuState& c);
void dev_free_file_name(GuestCpuState& c);
void dev_bitmap_page(GuestCpuState& c);
void dev_archive_fields(GuestCpuState& c);
void dev_palette_page(GuestCpuState& c);
void dev_palette_labels(GuestCpuState& c);
void dev_draw_frame(GuestCpuState& c);

// Steps the pages share, carried inline in each page as the game's code does.
// (Frame show and key reads: game/dev/dev_steps.h.)
// True for the keys that open the help pages: '/', '?', 'H' and F1.
bool dev_pages_help_key(uint32_t key);
// diag_text_printf with the format and values.
void dev_pages_diag(GuestCpuState& c, uint32_t return_address, std::initializer_list<uint32_t> format_and_values);
