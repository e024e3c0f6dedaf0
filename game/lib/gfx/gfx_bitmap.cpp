// Heap bitmaps and surface headers: their headers, images and offset tables.
#include "game/lib/gfx/gfx_bitmap.h"

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_fatal.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

// Takes the depth before it is rounded to even, as 15 and 16 have different codes. An unlisted
// depth gives 0.
uint8_t gfx_format_code(uint32_t bits) {
  switch (bits) {
    case 1: return kFormat1;
    case 4: return kFormat4;
    case 8: return kFormat8;
    case 15: return kFormat15;
    case 16: return kFormat16;
    case 24: return kFormat24;
    case 32: return kFormat32;
    default: return 0;
  }
}

// Floor of log2 of the bits, less 3 for the eight bits of a byte: 8 gives 0, 16 gives 1, 32 gives
// 2 and 4 gives -1. 24 also gives 1, so the shift alone does not tell it from 16.
int8_t bmp_pixel_shift(uint32_t even_bits) {
  if (even_bits < 2) return -3;
  int8_t log2 = 0;
  while ((even_bits >> (log2 + 1)) != 0) ++log2;
  return static_cast<int8_t>(log2 - 3);
}

uint32_t bmp_row_length(uint32_t width, uint32_t even_bits) {
  // Rounds the row up to whole bytes, then counts the pixels that fit: 5 pixels of 4 bits are 20
  // bits, rounded to 24, so 6 pixels and 3 bytes. even_bits must not be 0, as it divides here.
  const uint32_t p = ((width * even_bits + 7) & ~7u) / even_bits;
  return (p * even_bits) >> 3;
}

namespace {

// A depth of 0 asks for the screen's depth, and 8 stands in while that is 0 too.
uint32_t bits_or_screen(uint32_t bits) {
  if (bits == 0) bits = guest_r32(kScreenDepth);
  return bits == 0 ? 8 : bits;
}

// The pool routine takes its arguments in registers, so ebx is saved around the call and put back.
// eax and edx are overwritten, and the table comes back in eax.
uint32_t take_table(GuestCpuState& c, uint32_t routine, uint32_t start, uint32_t step, uint32_t count) {
  const uint32_t ebx = c.ebx;
  c.eax = start;
  c.edx = step;
  c.ebx = count;
  call(c, kBmpPoolTakeTable, routine);
  c.ebx = ebx;
  return c.eax;
}

void release_table(GuestCpuState& c, uint32_t routine, uint32_t table) {
  // A table that was never obtained is 0 and is skipped, so callers can release a half-built pair
  // without checking.
  if (table == 0) return;
  c.eax = table;
  call(c, kBmpPoolReleaseTable, routine);
}

// The fields every header gets: size, clip to the size, row length, bits, shift and format.
void fill_header(uint32_t header, uint32_t width, uint32_t height, uint32_t row_length, uint32_t b, uint8_t format) {
  guest_w32(header + kBmpWidth, width);
  guest_w32(header + kBmpHeight, height);
  // Only the right and bottom clip edges are set. Left and top are 0 because both callers clear
  // the header first.
  guest_w32(header + kBmpClipRight, width);
  guest_w32(header + kBmpClipBottom, height);
  guest_w32(header + kBmpRowLength, row_length);
  guest_w8(header + kBmpBits, static_cast<uint8_t>(b));
  guest_w8(header + kBmpPixelShift, static_cast<uint8_t>(bmp_pixel_shift(b)));
  guest_w8(header + kBmpFormat, format);
}

// Builds one heap block holding the 56-byte header, the 16-byte image header and the rows, with
// the two offset tables taken from the pool. Returns the block's handle, not its address. Each
// refusal returns 0, and `fatal` decides whether gfx_fatal is called first.
uint32_t alloc_bitmap(GuestCpuState& c, uint32_t width, uint32_t height, uint32_t bits_arg, uint32_t flags,
                      bool fatal) {
  constexpr uint32_t r = kBmpAlloc;
  const uint32_t bits = bits_or_screen(bits_arg);
  // Depths are stored even: 15 becomes 16 and 1 becomes 2. `bits` keeps the requested depth for
  // the format code and the messages.
  const uint32_t b = (bits + 1) & ~1u;
  // The offset tables come from the pool, so this is checked before anything is allocated.
  if (guest_r32(kPoolAddress) == 0) {
    if (fatal) gfx_fatal(c, r, "bitmap made before the page pool:", {width, height, bits});
    return 0;
  }
  // Unsigned comparison also refuses negative sizes. The limits keep the size below in 32 bits:
  // 8192 rows of 16384 pixels at 32 bits take 536870912 bytes.
  if (width >= kBmpMaxWidth + 1 || height >= kBmpMaxHeight + 1) {
    if (fatal) gfx_fatal(c, r, "bitmap too large:", {width, height, bits, kBmpMaxWidth, kBmpMaxHeight});
    return 0;
  }
  const uint32_t row_length = bmp_row_length(width, b);
  GuestFrame frame(c, kBmpNameBytes + 12);
  const uint32_t name = frame.at(0);
  call_args(c, kRtSprintf, r, {name, kBmpNameFormat, width, height, bits});
  // For 640 by 480 at 8 bits this is 72 + 480 * 640 = 307272 bytes.
  const uint32_t size = kBmpBlockOverhead + height * row_length;
  const uint32_t handle = call_args(c, kMemTryAllocHandle, r, {name, size, flags});
  if (handle == 0) {
    if (fatal) {
      const uint32_t largest = call_args(c, kMemLargestFreeMain, r, {});
      gfx_fatal(c, r, "no memory for a bitmap:", {width, height, bits, size, largest});
    }
    return 0;
  }
  // The handle is the address of a word that holds the block's address.
  const uint32_t data = guest_r32(handle);
  if (data == 0) {
    if (fatal) gfx_fatal(c, r, "bitmap block without data:", {width, height});
    return 0;
  }
  // Clears just the two headers, which fill_header relies on; the pixels are not cleared here.
  call_args(c, kMemClear, r, {data, kBmpBlockOverhead});
  const uint32_t image = data + kBmpHeaderBytes;
  const uint8_t format = static_cast<uint8_t>(call_args(c, kGfxFormatForBits, r, {bits}));
  guest_w8(image + kShapeType, format);
  guest_w16(image + kShapeWidth, static_cast<uint16_t>(width));
  guest_w16(image + kShapeHeight, static_cast<uint16_t>(height));
  fill_header(data, width, height, row_length, b, format);
  // Points at the image header, not at the first pixel; the row offsets make up the difference.
  guest_w32(data + kBmpImage, image);
  // Row offsets start at 16 to step over the image header: with 640-byte rows they run 16, 656,
  // 1296. Column offsets step by whole bytes per pixel, 2 at 16 bits, and stay 0 for depths below
  // 8.
  const uint32_t rows = take_table(c, r, kBmpImageHeaderBytes, row_length, height);
  const uint32_t columns = take_table(c, r, 0, b >> 3, width);
  guest_w32(data + kBmpRowTable, rows);
  guest_w32(data + kBmpColumnTable, columns);
  if (rows == 0 || columns == 0) {
    if (fatal) gfx_fatal(c, r, "no offset table for a bitmap:", {width, height});
    // A refusal gives back what it took, so the pool and the heap keep no orphans.
    release_table(c, r, rows);
    release_table(c, r, columns);
    // The block is freed by its data address, as in bmp_destroy, not by its handle.
    call_args(c, kMemFree, r, {data});
    return 0;
  }
  return handle;
}

// Turns a handle into the bitmap's address, passing a refusal's 0 through instead of reading
// memory at 0.
uint32_t bitmap_of(uint32_t handle) { return handle == 0 ? 0 : guest_r32(handle); }

}  // namespace

// The creators below reach this routine through its guest address and differ in the depth, the
// `fatal` argument and whether they return the handle or the bitmap.
void bmp_alloc(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = alloc_bitmap(c, arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c) != 0);
  ret(c);
}

// The third argument is the flags, not a depth, which is the screen's.
void bmp_create(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = bitmap_of(call_args(c, kBmpAlloc, kBmpCreate, {arg<0>(c), arg<1>(c), guest_r32(kScreenDepth), arg<2>(c), 1}));
  ret(c);
}

void bmp_alloc_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kBmpAlloc, kBmpAllocHandle, {arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), 1});
  ret(c);
}

void bmp_try_alloc_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kBmpAlloc, kBmpTryAllocHandle, {arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), 0});
  ret(c);
}

void bmp_create_depth(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = bitmap_of(call_args(c, kBmpAlloc, kBmpCreateDepth, {arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), 1}));
  ret(c);
}

void bmp_try_create_depth(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = bitmap_of(call_args(c, kBmpAlloc, kBmpTryCreateDepth, {arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), 0}));
  ret(c);
}

void bmp_create_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = bitmap_of(call_args(c, kBmpAlloc, kBmpCreateEx, {arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c)}));
  ret(c);
}

// The surface and both tables are found through the header, so they are released before the block
// that holds it. A heap bitmap has surface 0, left from the clearing in alloc_bitmap.
void bmp_destroy(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t bitmap = arg<0>(c);
  const uint32_t surface = guest_r32(bitmap + kBmpSurface);
  if (surface != 0) call_args(c, kDispReleaseSurface, kBmpDestroy, {kDisplayObject, surface});
  release_table(c, kBmpDestroy, guest_r32(bitmap + kBmpRowTable));
  release_table(c, kBmpDestroy, guest_r32(bitmap + kBmpColumnTable));
  call_args(c, kMemFree, kBmpDestroy, {bitmap});
  ret(c);
}

void gfx_format_for_bits(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = gfx_format_code(arg<0>(c));
  ret(c);
}

// Describes a surface in a header that has no pixels of its own: one of the two static headers or
// a new heap block, as `where` says. bmp_update_from_lock later supplies the image address.
void bmp_init_surface_header(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kBmpInitSurfaceHeader;
  const uint32_t width = arg<0>(c), height = arg<1>(c), row_length = arg<2>(c);
  const uint32_t bits = bits_or_screen(arg<3>(c));
  const uint32_t where = arg<4>(c), memory = arg<5>(c), surface = arg<6>(c);
  const uint32_t b = (bits + 1) & ~1u;
  if (width >= kSurfaceMaxWidth + 1 || height >= kSurfaceMaxHeight + 1) {
    gfx_fatal(c, r, "surface too large:", {width, height, kSurfaceMaxWidth, kSurfaceMaxHeight});
    c.eax = 0;
    ret(c);
    return;
  }
  uint32_t header;
  if (where == kWhereScreen) {
    header = kScreenHeader;
  } else if (where == kWhereBack) {
    header = kBackHeader;
  } else {
    // Any other `where` is passed on as the allocation's flags, so the two special values cannot
    // serve as flags.
    GuestFrame frame(c, 16);
    // Nine bytes: eight letters and the closing zero.
    guest_write(frame.at(0), "SurfHead", 9);
    header = call_args(c, kMemAlloc, r, {frame.at(0), kBmpHeaderBytes, where});
    if (header == 0) {
      const uint32_t largest = call_args(c, kMemLargestFreeMain, r, {});
      gfx_fatal(c, r, "no memory for a surface header:", {width, height, largest});
    }
  }
  // A static header may hold values from earlier use. Its old tables must be released before this
  // point, as their addresses are lost here.
  for (uint32_t i = 0; i < kBmpHeaderBytes; i += 4) guest_w32(header + i, 0);
  fill_header(header, width, height, row_length, b,
              static_cast<uint8_t>(call_args(c, kGfxFormatForBits, r, {bits})));
  guest_w32(header + kBmpImage, memory + 100);  // every lock replaces it with the lock's address
  guest_w32(header + kBmpSurface, surface);
  // Offsets start at 0 here, unlike a heap bitmap's, because no image header precedes a surface's
  // rows.
  const uint32_t rows = take_table(c, r, 0, row_length, height);
  const uint32_t columns = take_table(c, r, 0, b >> 3, width);
  guest_w32(header + kBmpRowTable, rows);
  guest_w32(header + kBmpColumnTable, columns);
  if (rows == 0 || columns == 0) gfx_fatal(c, r, "no offset table for a surface header:", {width, height});
  c.eax = header;
  ret(c);
}

// Brings a header into line with a new lock: the address is stored each time, the row table is
// rebuilt when the row length changed, and the clip is then limited to the size. A header of 0
// means the draw context.
void bmp_update_from_lock(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t header = arg<0>(c);
  if (header == 0) header = kDrawContext;
  const uint32_t row_length = arg<1>(c);
  guest_w32(header + kBmpImage, arg<2>(c));
  // Going from 640 to 1024 bytes a row turns offsets 0, 640, 1280 into 0, 1024, 2048. The column
  // table depends on depth and width, so it stays.
  if (row_length != guest_r32(header + kBmpRowLength)) {
    release_table(c, kBmpUpdateFromLock, guest_r32(header + kBmpRowTable));
    guest_w32(header + kBmpRowLength, row_length);
    const uint32_t height = guest_r32(header + kBmpHeight);
    const uint32_t rows = take_table(c, kBmpUpdateFromLock, 0, row_length, height);
    guest_w32(header + kBmpRowTable, rows);
    if (rows == 0) {
      gfx_fatal(c, kBmpUpdateFromLock, "no row table after a lock:", {guest_r32(header + kBmpWidth), height});
    }
  }
  const int32_t width = static_cast<int32_t>(guest_r32(header + kBmpWidth));
  const int32_t height = static_cast<int32_t>(guest_r32(header + kBmpHeight));
  // Signed reads keep a negative clip edge below the width instead of making it huge; it is not
  // raised to 0.
  auto field = [header](uint32_t f) { return static_cast<int32_t>(guest_r32(header + f)); };
  auto store = [header](uint32_t f, int32_t v) { guest_w32(header + f, static_cast<uint32_t>(v)); };
  // Left and top are limited first because right and bottom are then compared with them. With
  // width 640, left 700 and right 650 both become 640; left 100 with right 50 gives right 100, an
  // empty clip.
  if (field(kBmpClipLeft) > width) store(kBmpClipLeft, width);
  if (field(kBmpClipTop) > height) store(kBmpClipTop, height);
  if (field(kBmpClipRight) > width) {
    store(kBmpClipRight, width);
  } else if (field(kBmpClipRight) < field(kBmpClipLeft)) {
    store(kBmpClipRight, field(kBmpClipLeft));
  }
  if (field(kBmpClipBottom) > height) {
    store(kBmpClipBottom, height);
  } else if (field(kBmpClipBottom) < field(kBmpClipTop)) {
    store(kBmpClipBottom, field(kBmpClipTop));
  }
  ret(c);
}

void bmp_free_surface_header(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t header = arg<0>(c);
  release_table(c, kBmpFreeSurfaceHeader, guest_r32(header + kBmpRowTable));
  release_table(c, kBmpFreeSurfaceHeader, guest_r32(header + kBmpColumnTable));
  // The static headers are not heap blocks, so only their tables go back. The surface itself is
  // not released here.
  if (header != kScreenHeader && header != kBackHeader) call_args(c, kMemFree, kBmpFreeSurfaceHeader, {header});
  ret(c);
}

void bmp_create_surface(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kBmpCreateSurface;
  const uint32_t width = arg<0>(c), height = arg<1>(c), bits = arg<2>(c), where = arg<3>(c);
  const int32_t video = arg<4, int32_t>(c);
  uint32_t surface =
      call_args(c, kDispCreateSurface, r, {kDisplayObject, width, height, bits, 0, video != 0 ? 16u : 8u, 0});
  // Only a negative `video` gets this second try with 8 in place of 16; a positive one fails at
  // once.
  if (surface == 0 && video < 0) {
    surface = call_args(c, kDispCreateSurface, r, {kDisplayObject, width, height, bits, 0, 8, 0});
  }
  if (surface == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  GuestFrame frame(c, 20);
  const uint32_t out = frame.at(0);
  // Fills five words with what the surface really has, which may differ from the request. Bits
  // come at +8 and row length at +12, so the next call passes them in swapped order.
  call_args(c, kDispDescribeSurface, r, {surface, out, out + 4, out + 8, out + 12, out + 16});
  const uint32_t header = call_args(c, kBmpInitSurfaceHeader, r,
                                    {guest_r32(out), guest_r32(out + 4), guest_r32(out + 12), guest_r32(out + 8), where,
                                     guest_r32(out + 16), surface});
  // Without a header nothing would hold the surface, so it is released here. Otherwise the
  // header's surface field keeps it.
  if (header == 0) call_args(c, kDispReleaseSurface, r, {kDisplayObject, surface});
  c.eax = header;
  ret(c);
}
