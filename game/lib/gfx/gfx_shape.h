#pragma once
// Shape archives (a directory of named images loaded whole from a shape file), shape images with
// their attached palettes and the table-driven format converter, and the shape drawer with its
// draw-mode records, keyed and capture rows, placement wrappers and the in-place mirror.
//
// Archive, conversion and wrapper routines take stack arguments (removed by the caller), answer in
// eax and keep ebx, esi, edi and ebp. Converters and row routines take eax = source pixels,
// edx = destination pixels, ebx = pixel count and keep ecx, esi, edi and ebp.
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"  // the ShapeHeader fields kShapeType ... kShapeYPos
#include "host/runtime/cpu_state.h"

// Archives.
constexpr uint32_t kShapeFileLoad = 0x4760F0;        // (name, flags, fatal) -> block record or 0
constexpr uint32_t kShapeFileLoadSoft = 0x4761F0;    // (name, flags) -> record or 0
constexpr uint32_t kShapeFileLoadHard = 0x476208;    // (name, flags) -> record
constexpr uint32_t kShapeFileData = 0x476220;        // (name, flags, fatal) -> eax = edx = data or 0
constexpr uint32_t kShapeLoadSoft = 0x476244;        // (name, flags) -> eax data or 0, edx record or 0
constexpr uint32_t kShapeLoad = 0x476268;            // (name, flags) -> eax data, edx record
constexpr uint32_t kShapeFind = 0x4732DD;            // (archive, name) -> image; missing is fatal
constexpr uint32_t kShapeFindOrNull = 0x4732E4;      // (archive, name) -> image or 0
constexpr uint32_t kShapeFindList = 0x48DB34;        // (archive, name list, out)
constexpr uint32_t kShapeFindListOrNull = 0x48DB00;  // (archive, name list, out)
constexpr uint32_t kShapeCount = 0x48F308;           // (archive) -> count
constexpr uint32_t kShapeGet = 0x48F310;             // (archive, n) -> image or 0, ecx = count
constexpr uint32_t kShapeGetName = 0x48F327;         // (archive, n, out) -> name word or 0

constexpr uint32_t kShapeFileExtension = 0x4C6250;   // game data: address of the default extension
constexpr uint32_t kShapeLoadMsgMagic = 0x4B2430;    // (name, data, expected magic, name)
constexpr uint32_t kShapeFindMsgMissing = 0x4732B4;  // (name)
constexpr uint32_t kShapeMagicSHPI = 0x49504853;     // "SHPI" read as a little-endian word
constexpr uint32_t kShapeMagicSHPF = 0x46504853;     // "SHPF"
constexpr uint32_t kShapeMagicExpected = 0x53485049; // "SHPI" read as a big-endian word
constexpr uint32_t kShapeArchiveCount = 8;
constexpr uint32_t kShapeDirectory = 16;
constexpr uint32_t kShapeEntryBytes = 8;
constexpr uint32_t kShapeNameBuffer = 128;

// Image header fields beside the ones of gfx_bitmap.h.
constexpr uint32_t kShapeXCentre = 8;
constexpr uint32_t kShapeYCentre = 10;
constexpr uint32_t kShapeHeaderBytes = 16;
constexpr uint8_t kShapePacked = 0x80;
constexpr uint8_t kShapePalette8bit = 0x24;
constexpr uint8_t kShapePalette6bit = 0x22;
constexpr uint32_t kShapePaletteBytes = 768;

// Images and conversion.
constexpr uint32_t kShapeConvert = 0x4970A4;             // (image, target format, display flag) -> image or 0
constexpr uint32_t kShapeGetTexture = 0x49738C;          // (image, target format) -> image or 0
constexpr uint32_t kShapeConvertToDepth = 0x4973A4;      // (image, bits) -> image or 0
constexpr uint32_t kShapePickRowConverter = 0x496FD0;    // eax image, edx target format -> routine or 0
constexpr uint32_t kShapeFormatClass = 0x496F38;         // eax format code -> class or -1
constexpr uint32_t kShapeFindPalette = 0x4A5504;         // (image) -> palette block or 0
constexpr uint32_t kShapePaletteColours = 0x496F7C;      // eax image, edx buffer -> 256 colour words

constexpr uint32_t kShapeRowCopy4 = 0x496B30;
constexpr uint32_t kShapeConv4To8 = 0x496B44;
constexpr uint32_t kShapeConv8To4 = 0x496B80;
constexpr uint32_t kShapeRowCopy8 = 0x496BD8;
constexpr uint32_t kShapeConv8To24 = 0x496BE8;
constexpr uint32_t kShapeRowCopy16 = 0x496C30;
constexpr uint32_t kShapeConv16To8 = 0x496C40;
constexpr uint32_t kShapeRowCopy16b = 0x496D10;
constexpr uint32_t kShapeConv16To24 = 0x496D20;
constexpr uint32_t kShapeConv16To32 = 0x496D88;
constexpr uint32_t kShapeRowCopy24 = 0x496E00;
constexpr uint32_t kShapeConv24To32 = 0x496E20;
constexpr uint32_t kShapeConv32To24 = 0x496E6C;
constexpr uint32_t kShapeRowCopy32 = 0x496EB8;
constexpr uint32_t kShapeConv16To15 = 0x4973C4;
constexpr uint32_t kShapeConv15To16 = 0x497419;
constexpr uint32_t kShapeConv8To32 = 0x497474;
constexpr uint32_t kShapeConv32To16 = 0x497496;
constexpr uint32_t kShapeConv32To15 = 0x497520;
constexpr uint32_t kShapeConv8To16 = 0x4975A5;

constexpr uint32_t kFormatStepTable = 0x4C7D70;       // 36 format codes, source class x 6 + target class
constexpr uint32_t kFormatConverterTable = 0x4C7CE0;  // 36 converter addresses, same index
constexpr uint32_t kConversionPalette = 0x52F578;     // 1024 bytes
constexpr uint32_t kConvertPalette = 0x4C7CDC;        // address of the colours the converters read
constexpr uint32_t kPixelKey16 = 0x4C7CD4;            // game data: 16-bit transparent value
constexpr uint32_t kPixelBlack16 = 0x4C7CD8;          // game data: 16-bit opaque black
constexpr uint32_t kConvertMsgSource = 0x4B5A4C;      // (source format)
constexpr uint32_t kConvertMsgTarget = 0x4B5A88;      // (target format)
constexpr uint32_t kConvertMsgNoStep = 0x4B5AD4;      // (source format, target format)
constexpr uint32_t kConvertBlockName = 0x4B5B48;      // (source bits, step bits)
constexpr uint32_t kConvertMsgTag = 0x4B5B50;         // (the four bytes found)
constexpr uint32_t kConvertEndTag = 0x46454E44;       // "FEND", most significant byte first
constexpr uint32_t kFormatClasses = 6;
constexpr uint32_t kConvertSteps = 10;

// Drawing.
constexpr uint32_t kShapeDrawImage = 0x496510;        // eax image, edx x, ebx y, ecx draw mode
constexpr uint32_t kShapeDraw = 0x4737D0;             // (image, x, y)
constexpr uint32_t kShapeDrawCopy = 0x473764;
constexpr uint32_t kShapeDrawPlaced = 0x4737EC;       // (image)
constexpr uint32_t kShapeDrawPlacedCopy = 0x473780;
constexpr uint32_t kShapeDrawCentred = 0x47380C;      // (image, x, y)
constexpr uint32_t kShapeDrawCentredCopy = 0x4737A0;
constexpr uint32_t kShapeDrawKeyed = 0x4739B0;        // (image, x, y)
constexpr uint32_t kShapeDrawKeyedAt = 0x473A98;      // (image, x, y)
constexpr uint32_t kShapeDrawKeyedPlaced = 0x473AB4;  // (image)
constexpr uint32_t kShapeDrawKeyedPlacedCopy = 0x473A50;
constexpr uint32_t kShapeDrawKeyedCentred = 0x473AD0;  // (image, x, y)
constexpr uint32_t kShapeDrawKeyedCentredCopy = 0x473A6C;
constexpr uint32_t kShapeDrawAndPlace = 0x476E28;     // (image, x, y)
constexpr uint32_t kShapeDrawAndPlaceCopy = 0x476D74;
constexpr uint32_t kShapeCapturePlaced = 0x476E60;    // (image)
constexpr uint32_t kShapeCapturePlacedCopy = 0x476DA4;
constexpr uint32_t kShapeCaptureCentred = 0x476E9C;   // (image, x, y)
constexpr uint32_t kShapeCaptureCentredCopy = 0x476DE0;
constexpr uint32_t kShapeMirror = 0x48F7A0;           // (image) -> new x centre

constexpr uint32_t kShapeRowKeyed4 = 0x473890;
constexpr uint32_t kShapeRowKeyed8 = 0x473904;
constexpr uint32_t kShapeRowKeyed16 = 0x473918;
constexpr uint32_t kShapeRowKeyed24 = 0x473930;
constexpr uint32_t kShapeRowKeyed32 = 0x473970;
constexpr uint32_t kShapeRowKeyed8To16 = 0x47398C;

constexpr uint32_t kDefaultDrawMode = 0x4C61B8;   // ShapeDrawMode records, 28 bytes each
constexpr uint32_t kKeyedDrawMode = 0x4C61D4;
constexpr uint32_t kCaptureDrawMode = 0x4C6260;
constexpr uint32_t kXorDrawMode = 0x4F6D6C;
constexpr uint32_t kDrawModeOverride = 20;
constexpr uint32_t kDrawModeConversion = 24;
constexpr uint32_t kKeyedPixelTable = 0x52B910;   // 256 16-bit pixel values
constexpr uint32_t kRelockPixels = 0x4C6184;      // game data
constexpr uint32_t kMirrorMsgPacked = 0x4B48F4;   // (type byte)
constexpr uint32_t kMirrorMsgBits = 0x4B492C;     // (bits)

void shape_file_load(GuestCpuState& c);
void shape_file_load_soft(GuestCpuState& c);
void shape_file_load_hard(GuestCpuState& c);
void shape_file_data(GuestCpuState& c);
void shape_load_soft(GuestCpuState& c);
void shape_load(GuestCpuState& c);
void shape_find(GuestCpuState& c);
void shape_find_or_null(GuestCpuState& c);
void shape_find_list(GuestCpuState& c);
void shape_find_list_or_null(GuestCpuState& c);
void shape_count(GuestCpuState& c);
void shape_get(GuestCpuState& c);
void shape_get_name(GuestCpuState& c);

void shape_convert(GuestCpuState& c);
void shape_get_texture(GuestCpuState& c);
void shape_convert_to_depth(GuestCpuState& c);
void shape_pick_row_converter(GuestCpuState& c);
void shape_format_class(GuestCpuState& c);
void shape_find_palette(GuestCpuState& c);
void shape_palette_colours(GuestCpuState& c);

void shape_row_copy_4(GuestCpuState& c);
void shape_conv_4_to_8(GuestCpuState& c);
void shape_conv_8_to_4(GuestCpuState& c);
void shape_row_copy_8(GuestCpuState& c);
void shape_conv_8_to_24(GuestCpuState& c);
void shape_row_copy_16(GuestCpuState& c);
void shape_conv_16_to_8(GuestCpuState& c);
void shape_row_copy_16b(GuestCpuState& c);
void shape_conv_16_to_24(GuestCpuState& c);
void shape_conv_16_to_32(GuestCpuState& c);
void shape_row_copy_24(GuestCpuState& c);
void shape_conv_24_to_32(GuestCpuState& c);
void shape_conv_32_to_24(GuestCpuState& c);
void shape_row_copy_32(GuestCpuState& c);
void shape_conv_16_to_15(GuestCpuState& c);
void shape_conv_15_to_16(GuestCpuState& c);
void shape_conv_8_to_32(GuestCpuState& c);
void shape_conv_32_to_16(GuestCpuState& c);
void shape_conv_32_to_15(GuestCpuState& c);
void shape_conv_8_to_16(GuestCpuState& c);

void shape_draw_image(GuestCpuState& c);
void shape_draw(GuestCpuState& c);
void shape_draw_placed(GuestCpuState& c);
void shape_draw_centred(GuestCpuState& c);
void shape_draw_keyed(GuestCpuState& c);
void shape_draw_keyed_at(GuestCpuState& c);
void shape_draw_keyed_placed(GuestCpuState& c);
void shape_draw_keyed_centred(GuestCpuState& c);
void shape_draw_and_place(GuestCpuState& c);
void shape_capture_placed(GuestCpuState& c);
void shape_capture_centred(GuestCpuState& c);
void shape_mirror(GuestCpuState& c);
void shape_row_keyed_4(GuestCpuState& c);
void shape_row_keyed_8(GuestCpuState& c);
void shape_row_keyed_16(GuestCpuState& c);
void shape_row_keyed_24(GuestCpuState& c);
void shape_row_keyed_32(GuestCpuState& c);
void shape_row_keyed_8_to_16(GuestCpuState& c);

// The check every freshly loaded archive passes: the directory inside the block, every entry's
// image header, pixel rows and attached blocks inside it, and the attachment chains ending.
// Answers 0 for a sound archive, else a short text naming the damage.
const char* shape_archive_damage(uint32_t data, uint32_t size);
