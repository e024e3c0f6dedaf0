#pragma once
// Bitmaps: the 56-byte header every drawing target carries (a heap image, or the description of a
// DirectDraw surface), its row and column offset tables, and the page pool they are carved from
// and shared through.
//
// Stack arguments (removed by the caller), results in eax, ebx, esi, edi and ebp kept, except the
// pool's two table routines, which take registers.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kBmpCreate = 0x47310C;            // (width, height, flags) -> Bitmap
constexpr uint32_t kBmpAlloc = 0x496200;             // (width, height, bits, flags, fatal) -> handle or 0
constexpr uint32_t kBmpAllocHandle = 0x496428;       // (width, height, bits, flags) -> handle
constexpr uint32_t kBmpTryAllocHandle = 0x49644C;    // (width, height, bits, flags) -> handle or 0
constexpr uint32_t kBmpCreateDepth = 0x4964A0;       // (width, height, bits, flags) -> Bitmap
constexpr uint32_t kBmpTryCreateDepth = 0x4964C8;    // (width, height, bits, flags) -> Bitmap or 0
constexpr uint32_t kBmpCreateEx = 0x496470;          // (width, height, bits, flags, fatal) -> Bitmap or 0
constexpr uint32_t kBmpDestroy = 0x4746A0;           // (Bitmap)
constexpr uint32_t kGfxFormatForBits = 0x4A2B90;     // (bits) -> format code
constexpr uint32_t kBmpInitSurfaceHeader = 0x49D3D0; // (w, h, row length, bits, where, memory, surface)
constexpr uint32_t kBmpUpdateFromLock = 0x49D538;    // (header or 0, row length, address)
constexpr uint32_t kBmpFreeSurfaceHeader = 0x49D5E0; // (header)
constexpr uint32_t kBmpCreateSurface = 0x49D61C;     // (w, h, bits, where, video) -> header or 0
constexpr uint32_t kBmpPoolInit = 0x49AAD0;          // () -> pool address
constexpr uint32_t kBmpPoolFree = 0x49AB44;          // ()
constexpr uint32_t kBmpPoolTakeTable = 0x49AB64;     // eax start, edx step, ebx count -> table or 0
constexpr uint32_t kBmpPoolReleaseTable = 0x49AC24;  // eax table

// Bitmap header fields.
constexpr uint32_t kBmpWidth = 0;
constexpr uint32_t kBmpHeight = 4;
constexpr uint32_t kBmpClipLeft = 8;
constexpr uint32_t kBmpClipTop = 12;
constexpr uint32_t kBmpClipRight = 16;
constexpr uint32_t kBmpClipBottom = 20;
constexpr uint32_t kBmpBits = 24;         // byte, even
constexpr uint32_t kBmpFormat = 25;       // byte
constexpr uint32_t kBmpPixelShift = 26;   // signed byte
constexpr uint32_t kBmpRowLength = 32;
constexpr uint32_t kBmpBanked = 36;
constexpr uint32_t kBmpRowTable = 40;
constexpr uint32_t kBmpImage = 44;
constexpr uint32_t kBmpColumnTable = 48;
constexpr uint32_t kBmpSurface = 52;
constexpr uint32_t kBmpHeaderBytes = 56;
constexpr uint32_t kBmpImageHeaderBytes = 16;     // the image's ShapeHeader
constexpr uint32_t kBmpBlockOverhead = 72;        // header and image header before the rows

// ShapeHeader fields of a bitmap's image.
constexpr uint32_t kShapeType = 0;
constexpr uint32_t kShapeWidth = 4;       // 16 bits
constexpr uint32_t kShapeHeight = 6;      // 16 bits
constexpr uint32_t kShapeXPos = 12;       // 16 bits
constexpr uint32_t kShapeYPos = 14;       // 16 bits

// The two static surface headers.
constexpr uint32_t kScreenHeader = 0x4C78EC;
constexpr uint32_t kBackHeader = 0x4C7924;
constexpr uint32_t kWhereScreen = 0xFFFFFFFF;
constexpr uint32_t kWhereBack = 0xFFFFFFFE;

// Page pool.
constexpr uint32_t kPoolSize = 0x4F3930;    // game data: words, at least 204
constexpr uint32_t kPoolAddress = 0x4F3934;
constexpr uint32_t kPoolEnd = 0x52FBB8;
constexpr int32_t kPoolMinimumSize = 204;

constexpr uint32_t kBmpNameFormat = 0x4B598C;  // block name of a heap bitmap (width, height, bits)
constexpr uint32_t kBmpNameBytes = 20;
constexpr uint32_t kBmpMaxWidth = 16384;
constexpr uint32_t kBmpMaxHeight = 8192;
constexpr uint32_t kSurfaceMaxWidth = 1280;
constexpr uint32_t kSurfaceMaxHeight = 1024;

// Format codes.
constexpr uint8_t kFormat1 = 0x79, kFormat4 = 0x7A, kFormat8 = 0x7B, kFormat15 = 0x7E, kFormat16 = 0x78,
                  kFormat24 = 0x7F, kFormat32 = 0x7D;

void bmp_create(GuestCpuState& c);
void bmp_alloc(GuestCpuState& c);
void bmp_alloc_handle(GuestCpuState& c);
void bmp_try_alloc_handle(GuestCpuState& c);
void bmp_create_depth(GuestCpuState& c);
void bmp_try_create_depth(GuestCpuState& c);
void bmp_create_ex(GuestCpuState& c);
void bmp_destroy(GuestCpuState& c);
void gfx_format_for_bits(GuestCpuState& c);
void bmp_init_surface_header(GuestCpuState& c);
void bmp_update_from_lock(GuestCpuState& c);
void bmp_free_surface_header(GuestCpuState& c);
void bmp_create_surface(GuestCpuState& c);
void bmp_pool_init(GuestCpuState& c);
void bmp_pool_free(GuestCpuState& c);
void bmp_pool_take_table(GuestCpuState& c);
void bmp_pool_release_table(GuestCpuState& c);

// Format code of a depth, and pixel shift of an even bits field.
uint8_t gfx_format_code(uint32_t bits);
int8_t bmp_pixel_shift(uint32_t even_bits);
// Row length of a heap bitmap of `width` pixels of `even_bits` bits.
uint32_t bmp_row_length(uint32_t width, uint32_t even_bits);
