#pragma once
// Bitmap fonts and text output: the font resource with its glyph table and glyph image (1 or 4 bits
// a pixel), the one static text state (cursor, metrics, colours with their 16-step ramp, the
// glyph drawer and character fetch routines), the glyph blend table for 4-bit glyph edges, and the
// string drawer with its glyph drawers, measuring, filled and formatted print and centred text.
//
// Stack-argument routines leave their arguments for the caller to remove, except the glyph
// drawers (which remove their four) and font_search_glyph (which removes its compare routine).
// Every routine keeps ebx, esi, edi and ebp.
#include <cstdint>
#include <string>

#include "host/runtime/cpu_state.h"

// Fonts and the text state.
constexpr uint32_t kFontInit = 0x4A1CA0;              // ()
constexpr uint32_t kFontRegisterRoutine = 0x4A1CFC;   // (routine) -> 0
constexpr uint32_t kFontSet = 0x487E10;               // (font resource)
constexpr uint32_t kFontPrepare = 0x4A1370;           // ()
constexpr uint32_t kFontSetColours = 0x48F370;        // (foreground, background)
constexpr uint32_t kFontSetBlending = 0x4A226C;       // (flag)
constexpr uint32_t kFontSetCursor = 0x4A2258;         // (x, y) -> y
constexpr uint32_t kFontSaveState = 0x4A2D70;         // (164-byte destination)
constexpr uint32_t kFontRestoreState = 0x4A2D88;      // (164-byte source)
constexpr uint32_t kFontRelease = 0x4A14EC;           // ()
constexpr uint32_t kFontFindGlyph = 0x48C024;         // eax code -> glyph entry or 0
constexpr uint32_t kFontSearchGlyph = 0x48BFE8;       // eax key*, edx table, ebx count, ecx size; (compare)
constexpr uint32_t kFontFetchByte = 0x4A0C10;         // eax text pointer* -> code
constexpr uint32_t kFontFetchDouble = 0x4A0C3C;       // eax text pointer* -> code
constexpr uint32_t kFontRefreshBlend = 0x4A13E4;      // ()
constexpr uint32_t kFontBuildBlendTable = 0x4A13FC;   // eax foreground pixel
constexpr uint32_t kFontBuildBlendPixels = 0x4A118C;  // eax ramp colours, edx 4096-byte table

// Text output.
constexpr uint32_t kFontDrawString = 0x48C0A8;      // (text)
constexpr uint32_t kFontDrawStringAt = 0x48C264;    // (text, x, y)
constexpr uint32_t kFontDrawGlyphMono = 0x4A0F78;   // glyph call
constexpr uint32_t kFontDrawGlyphBlend = 0x4A0C90;  // glyph call
constexpr uint32_t kFontDrawGlyphRamp = 0x4A0E70;   // glyph call
constexpr uint32_t kFontBboxDrawer = 0x49C450;      // glyph call
constexpr uint32_t kFontPlotBlended = 0x4A8188;     // (x, y, colour word)
constexpr uint32_t kFontBlendPixel = 0x4A8010;      // (x, y, colour word)
constexpr uint32_t kFontBlitBlend8 = 0x4A7F04;      // (table, source, destination, bytes, rows, skips)
constexpr uint32_t kFontMeasure = 0x49C4B0;         // (text, maximum, left*, top*, width*, height*)
constexpr uint32_t kFontMeasureBox = 0x49C5C0;      // (text, left*, top*, width*, height*)
constexpr uint32_t kFontTextWidth = 0x4770F4;       // (text) -> width
constexpr uint32_t kFontPrintFilled = 0x48F510;     // (text)
constexpr uint32_t kFontPrintAt = 0x48F5CC;         // (text, x, y)
constexpr uint32_t kFontPrintfAt = 0x48F940;        // (x, y, format, values...)
constexpr uint32_t kFontDrawCentred = 0x4A4E88;     // (text, y)
constexpr uint32_t kFontDrawCentredCopy = 0x4A4EE0;

// TextState (164 bytes, every field 32-bit).
constexpr uint32_t kTextState = 0x52EBF0;
constexpr uint32_t kTextStateBytes = 164;
constexpr uint32_t kTsCursorX = 0x00;
constexpr uint32_t kTsCursorY = 0x04;
constexpr uint32_t kTsPenX = 0x08;
constexpr uint32_t kTsPenY = 0x0C;
constexpr uint32_t kTsDepth = 0x10;
constexpr uint32_t kTsMapping = 0x14;  // non-zero: 4-bit levels blended into the target
constexpr uint32_t kTsLineStep1 = 0x18;
constexpr uint32_t kTsLineStep2 = 0x1C;
constexpr uint32_t kTsLineHeight = 0x20;
constexpr uint32_t kTsLineHeightCopy = 0x24;
constexpr uint32_t kTsForeground = 0x28;
constexpr uint32_t kTsBackground = 0x2C;
constexpr uint32_t kTsRamp = 0x30;  // 16 pixel values
constexpr uint32_t kTsGlyphCount = 0x70;
constexpr uint32_t kTsRowBytes = 0x74;
constexpr uint32_t kTsMarker = 0x78;  // 100 once a font was set
constexpr uint32_t kTsFont = 0x7C;
constexpr uint32_t kTsGlyphTable = 0x80;
constexpr uint32_t kTsGlyphImage = 0x84;
constexpr uint32_t kTsBlendTable = 0x88;
constexpr uint32_t kTsBlendBytes = 0x8C;
constexpr uint32_t kTsGlyphDrawer = 0x90;
constexpr uint32_t kTsBeforeString = 0x94;
constexpr uint32_t kTsAfterString = 0x98;
constexpr uint32_t kTsFetch = 0x9C;
constexpr uint32_t kTsAdjust = 0xA0;
constexpr int32_t kFontSetMarker = 100;

// FontResource.
constexpr uint32_t kFontTag = 0;
constexpr uint32_t kFontGlyphCount = 10;  // u16
constexpr uint32_t kFontFlags = 14;       // u16: low 2 bits the kind, 2 = two-byte codes
constexpr uint32_t kFontPenX = 16;        // s8
constexpr uint32_t kFontPenY = 17;
constexpr uint32_t kFontLineStep1 = 18;
constexpr uint32_t kFontLineStep2 = 19;
constexpr uint32_t kFontTableOffset = 20;  // u32
constexpr uint32_t kFontImageOffset = 28;  // u32
constexpr uint32_t kFontHeaderBytes = 32;
constexpr uint32_t kFontKindDouble = 2;

// GlyphEntry (11 bytes, packed).
constexpr uint32_t kGlyphCode = 0;      // u16
constexpr uint32_t kGlyphWidth = 2;     // u8
constexpr uint32_t kGlyphHeight = 3;    // u8
constexpr uint32_t kGlyphImageX = 4;    // u16
constexpr uint32_t kGlyphImageY = 6;    // u16
constexpr uint32_t kGlyphAdvance = 8;   // s8
constexpr uint32_t kGlyphOffsetX = 9;   // s8
constexpr uint32_t kGlyphOffsetY = 10;  // s8
constexpr uint32_t kGlyphEntryBytes = 11;

// GlyphBlendTable: 16 ramp colour words, then 16 x 256 pixel values.
constexpr uint32_t kBlendTableBytes = 4160;
constexpr uint32_t kBlendTablePixels = 64;

// Game data.
constexpr uint32_t kFontTags[5] = {0x4B415C, 0x4B4164, 0x4B416C, 0x4B4174, 0x4B417C};
constexpr uint32_t kDoubleCodeTable = 0x4F3F60;  // u16 per byte value

// The measuring box (signed words).
constexpr uint32_t kMeasureRight = 0x530064;
constexpr uint32_t kMeasureBottom = 0x530068;
constexpr uint32_t kMeasureTop = 0x53006C;
constexpr uint32_t kMeasureLeft = 0x530070;
constexpr uint32_t kMeasureMaxChars = 256;
constexpr uint32_t kPrintfBufferBytes = 256;

void font_init(GuestCpuState& c);
void font_register_routine(GuestCpuState& c);
void font_set(GuestCpuState& c);
void font_prepare(GuestCpuState& c);
void font_set_colours(GuestCpuState& c);
void font_set_blending(GuestCpuState& c);
void font_set_cursor(GuestCpuState& c);
void font_save_state(GuestCpuState& c);
void font_restore_state(GuestCpuState& c);
void font_release(GuestCpuState& c);
void font_find_glyph(GuestCpuState& c);
void font_search_glyph(GuestCpuState& c);
void font_fetch_byte(GuestCpuState& c);
void font_fetch_double(GuestCpuState& c);
void font_refresh_blend(GuestCpuState& c);
void font_build_blend_table(GuestCpuState& c);
void font_build_blend_pixels(GuestCpuState& c);

void font_draw_string(GuestCpuState& c);
void font_draw_string_at(GuestCpuState& c);
void font_draw_glyph_mono(GuestCpuState& c);
void font_draw_glyph_blend(GuestCpuState& c);
void font_draw_glyph_ramp(GuestCpuState& c);
void font_bbox_drawer(GuestCpuState& c);
void font_plot_blended(GuestCpuState& c);
void font_blend_pixel(GuestCpuState& c);
void font_blit_blend_8(GuestCpuState& c);
void font_measure(GuestCpuState& c);
void font_measure_box(GuestCpuState& c);
void font_text_width(GuestCpuState& c);
void font_print_filled(GuestCpuState& c);
void font_print_at(GuestCpuState& c);
void font_printf_at(GuestCpuState& c);
void font_draw_centred(GuestCpuState& c);

// The check a font passes when it is selected: its header, glyph table and glyph image inside the
// `size` bytes from `font`, and every byte a glyph drawer reads of every glyph inside them too.
// Answers 0 for a sound font, else a short text naming the damage.
const char* font_resource_damage(uint32_t font, uint32_t size);

// The memory-manager block holding `font`, looked up under the heap mutex: the bytes from `font`
// to the block's end and the block's name (the file it was loaded from). False when no block
// holds it (a font in the game's image).
struct FontBlock {
  uint32_t extent = 0;
  std::string name;
};
bool font_block_of(GuestCpuState& c, uint32_t font, uint32_t return_address, FontBlock* out);
