// The shape and bitmap pages: a block looked at as a shape archive, its shapes shown one at a
// time centred on the screen with their header values, or as a bitmap whose image is shown. A
// block that is no archive may hold directory entries pointing anywhere: the page passes over
// every entry whose directory slot or shape header lies outside the block, as it passes over the
// entries whose names begin with "!".
#include "game/dev/dev_pages.h"
#include "game/dev/dev_steps.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_debug_text.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// A count of 0 or above this makes the page ask before it goes on.
constexpr uint32_t kShapePageMaxCount = 10000;
constexpr uint32_t kShapeInfoLineBytes = 256;
constexpr uint32_t kShapeNameBytes = 8;  // four characters, a terminator, padding
constexpr int32_t kShapeMessageRow = 96;

// return_address is the entry of the routine being served, so that one set of helpers can serve
// all the pages here.
uint32_t shape_page_pixel(GuestCpuState& c, uint32_t colour, uint32_t return_address) {
  return call_args(c, kGfxRgbToPixel, return_address, {colour});
}

void shape_page_colours(GuestCpuState& c, uint32_t foreground, uint32_t return_address) {
  call_args(c, kFontSetColours, return_address,
            {shape_page_pixel(c, foreground, return_address), shape_page_pixel(c, kPagesBlack, return_address)});
}

void shape_page_show(GuestCpuState& c, uint32_t return_address) { call(c, kDevShowFrame, return_address); }

void shape_page_clear(GuestCpuState& c, uint32_t return_address) {
  call_args(c, kRasterFillClipRect, return_address, {shape_page_pixel(c, kPagesBlack, return_address)});
  shape_page_show(c, return_address);
}

void shape_page_printf_at(GuestCpuState& c, uint32_t return_address, std::initializer_list<uint32_t> words) {
  call_args(c, kFontPrintfAt, return_address, words);
}

// y of the page's two bottom text lines.
int32_t shape_page_bottom(int32_t from_bottom) { return guest_rs32(kPagesRowsPerPage) * 8 - from_bottom; }

// Draws the shape in the middle of the drawing target.
void shape_page_draw_centred(GuestCpuState& c, uint32_t shape, uint32_t return_address) {
  // A shape larger than the target gets a negative corner: 400 pixels wide on a 320 target gives x
  // = -40. The cast keeps the bits of the sign.
  const int32_t x = (guest_rs32(kDrawContext + kBmpWidth) - guest_rs16(shape + kShapeWidth)) / 2;
  const int32_t y = (guest_rs32(kDrawContext + kBmpHeight) - guest_rs16(shape + kShapeHeight)) / 2;
  call_args(c, kShapeDraw, return_address, {shape, static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
}

// The block as the page sees it: its directory slot n and the shape that name leads to must lie
// inside its `size` bytes.
struct ShapePageBlock {
  uint32_t archive, size;
  // Whole slots only; a block shorter than the directory's offset gives 0 instead of wrapping to a
  // huge count.
  uint32_t slots() const { return size >= kShapeDirectory ? (size - kShapeDirectory) / kShapeEntryBytes : 0; }
  bool slot_inside(uint32_t n) const { return n < slots(); }
  // Both subtractions are unsigned, so the comparisons beside them guard against wrapping. Only
  // the header is checked, not the image data after it.
  bool shape_inside(uint32_t shape) const {
    const uint32_t at = shape - archive;
    return shape >= archive && size >= kShapeHeaderBytes && at <= size - kShapeHeaderBytes;
  }
};

// Takes entry n's name into `name` (terminated) and finds its shape; 0 when the entry or its shape
// lies outside the block.
uint32_t shape_page_entry(GuestCpuState& c, const ShapePageBlock& block, uint32_t n, uint32_t name) {
  // name must have room for five bytes. It is left as it was when the slot lies outside the block.
  if (!block.slot_inside(n)) return 0;
  call_args(c, kShapeGetName, kDevShapePage, {block.archive, n, name});
  guest_w8(name + 4, 0);
  // Looked up by name and not by n, so entries with equal names lead to the same shape.
  const uint32_t shape = call_args(c, kShapeFind, kDevShapePage, {block.archive, name});
  return block.shape_inside(shape) ? shape : 0;
}

// Steps one entry and wraps at both ends. Every direction other than "[" and the left key counts
// as forward, which lets the page pass its last key here unfiltered.
uint32_t shape_page_step(uint32_t index, uint32_t last, uint32_t direction) {
  if (direction == '[' || direction == kPagesKeyLeft) return index == 0 ? last : index - 1;
  return index == last ? 0 : index + 1;
}
}  // namespace

// Takes the shape in eax and its name in edx, or 0 for no name line. Writes the header values to
// the debug text and the screen, then answers in eax: 1 when the size and pixel format can be
// drawn, 2 when they cannot but the user answered Y, 0 otherwise. Callers draw on any non-zero
// answer.
void dev_shape_info(GuestCpuState& c) {
  KeepAllButEax keep(c, false);
  const uint32_t shape = c.eax, name = c.edx;
  if (name != 0) dev_pages_diag(c, kDevShapeInfo, {kShapeNameFormat, name});
  const uint8_t type = guest_r8(shape + kShapeType);
  const bool packed = (type & kShapePacked) != 0;
  // The low seven bits of the type select the bits per pixel; 0 there makes the shape undrawable
  // below.
  const uint32_t bits = guest_r8(kPixelFormatBits + (type & 0x7Fu));
  const int32_t width = guest_rs16(shape + kShapeWidth), height = guest_rs16(shape + kShapeHeight);
  auto word = [](int32_t v) { return static_cast<uint32_t>(v); };
  const uint32_t x_pos = word(guest_rs16(shape + kShapeXPos)), y_pos = word(guest_rs16(shape + kShapeYPos));
  const uint32_t x_centre = word(guest_rs16(shape + kShapeXCentre)), y_centre = word(guest_rs16(shape + kShapeYCentre));
  {
    // One buffer serves the three lines, as each is printed before the next overwrites it.
    GuestFrame frame(c, kShapeInfoLineBytes);
    const uint32_t line = frame.at(0);
    call_args(c, kRtSprintf, kDevShapeInfo, {line, kInfoSizeFormat, word(width), word(height), bits});
    dev_pages_diag(c, kDevShapeInfo, {kInfoSizeLine, line});
    call_args(c, kRtSprintf, kDevShapeInfo, {line, kInfoPosFormat, x_pos, y_pos});
    dev_pages_diag(c, kDevShapeInfo, {kInfoPosLine, line});
    call_args(c, kRtSprintf, kDevShapeInfo, {line, kInfoCentreFormat, x_centre, y_centre});
    dev_pages_diag(c, kDevShapeInfo, {kInfoCentreLine, line});
  }
  dev_pages_diag(c, kDevShapeInfo, {packed ? kInfoPackedText : kInfoUnpackedText});
  // With 25 rows per page the two lines stand at y 184 and 192.
  const uint32_t upper = word(shape_page_bottom(16)), lower = word(shape_page_bottom(8));
  shape_page_printf_at(c, kDevShapeInfo, {112, upper, kInfoScreenSize, word(width), word(height), bits});
  shape_page_printf_at(c, kDevShapeInfo,
                       {208, upper, kInfoScreenPos, x_pos, y_pos, packed ? kInfoScreenPacked : kInfoScreenUnpacked});
  shape_page_show(c, kDevShapeInfo);
  // The shift drops the type byte and leaves the three bytes after it as one signed number:
  // 0xFFFFFE05 prints type 5 and -2.
  shape_page_printf_at(c, kDevShapeInfo,
                       {64, lower, kInfoScreenType, type, word(guest_rs32(shape + kShapeType) >> 8)});
  shape_page_show(c, kDevShapeInfo);
  const int32_t target_width = guest_rs32(kDrawContext + kBmpWidth);
  const int32_t target_height = guest_rs32(kDrawContext + kBmpHeight);
  // Accepts 0 up to four times the target each way, so 1280 x 800 on a 320 x 200 target. The
  // 64-bit products cannot overflow.
  if (width >= 0 && int64_t{width} <= 4 * int64_t{target_width} && height >= 0 &&
      int64_t{height} <= 4 * int64_t{target_height} && bits != 0) {
    c.eax = 1;
  } else {
    shape_page_clear(c, kDevShapeInfo);
    shape_page_colours(c, kPagesWhite, kDevShapeInfo);
    call_args(c, kFontDrawCentred, kDevShapeInfo, {kInfoMsgUndrawable, kShapeMessageRow});
    shape_page_show(c, kDevShapeInfo);
    c.eax = dev_steps_fold_upper(dev_steps_read_key(c, kDevShapeInfo, true)) == 'Y' ? 2 : 0;
  }
  ret(c);
}

// Takes the block in eax, its size in edx and the opening key in ecx. One pass over the directory
// counts the usable entries, then the loop shows one shape per key press, with dev_shape_info
// deciding whether it is drawn.
void dev_shape_page(GuestCpuState& c) {
  KeepRegisters keep(c);
  const ShapePageBlock block{c.eax, c.edx};
  const uint32_t opening_key = c.ecx;
  const uint32_t count = call_args(c, kShapeCount, kDevShapePage, {block.archive});
  // Subtracting 1 from the unsigned count turns 0 into the largest value, so one comparison
  // rejects both 0 and anything above 10000.
  if (guest_rs32(block.archive + 4) < 1 || count - 1 > kShapePageMaxCount - 1) {
    shape_page_clear(c, kDevShapePage);
    shape_page_colours(c, kPagesPaleYellow, kDevShapePage);
    call_args(c, kFontDrawCentred, kDevShapePage, {kShapeMsgDoubtful, kShapeMessageRow});
    shape_page_show(c, kDevShapePage);
    if (dev_steps_fold_upper(dev_steps_read_key(c, kDevShapePage, true)) != 'Y') {
      ret(c);
      return;
    }
  }
  GuestFrame frame(c, kShapeNameBytes);
  const uint32_t name = frame.at(0);
  guest_w32(name, 0);
  guest_w32(name + 4, 0);

  // Entries past the block's end are not looked at (nor stepped over one by one).
  const uint32_t entries = count < block.slots() ? count : block.slots();
  // A "!" entry is counted in bang and again in packed or unpacked, which is why equality below
  // means that no other entry is usable.
  uint32_t bang = 0, packed = 0, unpacked = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t shape = shape_page_entry(c, block, i, name);
    if (shape != 0) {
      if (guest_r8(name) == '!') ++bang;
      if ((guest_r8(shape + kShapeType) & kShapePacked) != 0)
        ++packed;
      else
        ++unpacked;
    }
    guest_loop_tick();
  }
  call(c, kDiagTextClear, kDevShapePage);
  // count is the archive's own figure and can exceed the entries examined.
  dev_pages_diag(c, kDevShapePage, {kShapeMsgSummary, count, packed, unpacked, bang});
  if (bang == packed + unpacked) {
    // Nothing that can be shown: every usable entry is a "!" entry (or there is none).
    dev_pages_diag(c, kDevShapePage, {kShapeMsgNothing});
    ret(c);
    return;
  }

  // At least one entry without "!" is known to be usable here, so entries is not 0 and last cannot
  // wrap. The same fact ends the skipping in the loop below, since steps in one direction reach
  // every entry.
  const uint32_t last = entries - 1;
  uint32_t index = 0, direction = ']';
  if (opening_key == '[' || opening_key == kPagesKeyLeft) {
    // Opened with a backward key, the page starts at the last entry and skips backwards from
    // there.
    index = last;
    direction = opening_key;
  }
  for (;;) {
    guest_loop_tick();
    const uint32_t shape = shape_page_entry(c, block, index, name);
    if (shape == 0) {
      // An unusable entry is passed in the direction of travel; stepping forward regardless would
      // bring a backward move straight back to where it began.
      index = shape_page_step(index, last, direction);
      continue;
    }
    shape_page_colours(c, kPagesPaleYellow, kDevShapePage);
    shape_page_printf_at(c, kDevShapePage, {0, static_cast<uint32_t>(shape_page_bottom(16)), kShapeNameFormat, name});
    shape_page_show(c, kDevShapePage);
    // Only the centre values of a "!" entry are reported, and the page moves on without waiting
    // for a key.
    if (guest_r8(name) == '!') {
      dev_pages_diag(c, kDevShapePage,
                     {kShapeMsgBangFirst, static_cast<uint32_t>(guest_rs16(shape + kShapeXCentre)),
                      static_cast<uint32_t>(guest_rs16(shape + kShapeYCentre))});
      dev_pages_diag(c, kDevShapePage, {kShapeMsgBangSecond});
      index = shape_page_step(index, last, direction);
      continue;
    }
    c.eax = shape;
    c.edx = name;
    call(c, kDevShapeInfo, kDevShapePage);
    if (c.eax == 0) {
      dev_pages_diag(c, kDevShapePage, {kShapeMsgNotDrawn});
      shape_page_clear(c, kDevShapePage);
    } else {
      // The previous picture is not cleared first, so shapes pile up on the screen until C is
      // pressed.
      shape_page_draw_centred(c, shape, kDevShapePage);
      shape_page_show(c, kDevShapePage);
    }
    const uint32_t key = dev_steps_fold_upper(dev_steps_read_key(c, kDevShapePage, true));
    direction = key;
    if (key == kPagesKeyEsc) {
      break;
    } else if (key == '[' || key == kPagesKeyLeft) {
      index = shape_page_step(index, last, key);
    } else if (key == 'C') {
      // The index stays, so the next round draws the same shape again on the black screen.
      shape_page_clear(c, kDevShapePage);
    } else if (key == 'S' || key == ']' || key == kPagesKeyRight) {
      index = shape_page_step(index, last, ']');
    } else if (key == 'M') {
      call(c, kDiagTextClear, kDevShapePage);
    } else if (key == 'P') {
      c.eax = block.archive;
      call(c, kDevShapeDump, kDevShapePage);
    } else if (dev_pages_help_key(key)) {
      c.eax = 1;
      call(c, kDevHelpPages, kDevShapePage);
    }
  }
  ret(c);
}

// Takes the bitmap record in eax and returns the answer of dev_shape_info, or 0 when the image
// address is refused.
void dev_bitmap_page(GuestCpuState& c) {
  KeepAllButEax keep(c, false);
  const uint32_t bitmap = c.eax;
  call(c, kDiagTextClear, kDevBitmapPage);
  shape_page_clear(c, kDevBitmapPage);
  // The image is read as a shape header, so the test below needs room for a whole header.
  // Subtracting from the memory size avoids the overflow that adding to shape could cause.
  const uint32_t shape = guest_r32(bitmap + kBmpImage);
  // A block that holds no bitmap may name an image anywhere: one outside guest memory is not drawn.
  if (shape > kGuestMemorySize - kShapeHeaderBytes) {
    c.eax = 0;
    ret(c);
    return;
  }
  c.eax = shape;
  c.edx = 0;
  call(c, kDevShapeInfo, kDevBitmapPage);
  // Kept aside because the calls below return their own values in eax.
  const uint32_t result = c.eax;
  if (result != 0) {
    // A packed image is not drawn here, unlike on the shape page, but its values stay up until a
    // key is pressed.
    if ((guest_r8(shape + kShapeType) & kShapePacked) == 0) shape_page_draw_centred(c, shape, kDevBitmapPage);
    shape_page_show(c, kDevBitmapPage);
    dev_steps_read_key(c, kDevBitmapPage, true);
  }
  c.eax = result;
  ret(c);
}

// Splits the record in eax into four outputs: the archive address to edx, its shape count to ebx,
// record + 16 to ecx and record + 20 to the stack argument, whose address is also returned.
void dev_archive_fields(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t record = c.eax, out = arg<0>(c);
  const uint32_t archive = guest_r32(record + 4);
  // Read before the count call, so nothing depends on what it leaves in the registers.
  const uint32_t archive_out = c.edx, count_out = c.ebx, first_out = c.ecx;
  guest_w32(archive_out, archive);
  guest_w32(count_out, call_args(c, kShapeCount, kDevArchiveFields, {archive}));
  guest_w32(first_out, record + 16);
  guest_w32(out, record + 20);
  c.eax = out;
  // Removes the one stack argument itself, so callers must not pop it.
  ret(c, 4);
}
