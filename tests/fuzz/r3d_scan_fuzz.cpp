// libFuzzer target for the flat polygon fillers: the input picks a filler entry, a clip rectangle
// inside a fenced 8-bit target, and up to 12 points of any int32 coordinates; the points go to the
// entry as a point list, as stack arguments, or as edge records made by the clipping converter.
// The rectangle fill under the span routine and the line drawer aborts on a rectangle reaching
// outside the clip rectangle (the fillers must cut every row to it), the pixel writer clips as the
// game's does, and a changed guard byte or a pixel outside the clip rectangle is a finding, as is
// a run that does not end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_scan.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr int32_t kWidth = 64, kHeight = 48;
constexpr uint32_t kFence = 256, kPitch = kWidth + 32;  // guard bytes before, after and beside each row
constexpr uint32_t kPixels = 0x06100000, kRowTable = 0x060F0000, kPoints = 0x06200000, kRecords = 0x06210000;
constexpr uint8_t kGuard = 0xA5, kBackground = 0x10;

struct Clip {
  int32_t left, top, right, bottom;
};
Clip g_clip{};

bool inside(int32_t x, int32_t y) { return x >= g_clip.left && x < g_clip.right && y >= g_clip.top && y < g_clip.bottom; }
uint32_t at(int32_t x, int32_t y) { return kPixels + static_cast<uint32_t>(y) * kPitch + static_cast<uint32_t>(x); }

void put_pixel(GuestCpuState& c) {
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  if (inside(x, y)) guest_w8(at(x, y), static_cast<uint8_t>(arg<2>(c)));
  ret(c);
}

void fill_rect(GuestCpuState& c) {
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  const int32_t w = static_cast<int16_t>(arg<2>(c)), h = static_cast<int16_t>(arg<3>(c));
  if (w >= 1 && h >= 1) {
    if (!inside(x, y) || !inside(x + w - 1, y + h - 1)) { fprintf(stderr, "rect %d %d %d %d clip %d %d %d %d\n", x, y, w, h, g_clip.left, g_clip.top, g_clip.right, g_clip.bottom); std::abort(); }
    for (int32_t yy = y; yy < y + h; ++yy)
      for (int32_t xx = x; xx < x + w; ++xx) guest_w8(at(xx, yy), static_cast<uint8_t>(arg<4>(c)));
  }
  ret(c);
}

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(r3d_raster_routines, r3d_raster_routine_count);
  install_routines(r3d_scan_routines, r3d_scan_routine_count);
  dispatch_table_set(kRasterPutPixel, put_pixel);
  dispatch_table_set(kRasterFillRect, fill_rect);
  for (int32_t y = 0; y < kHeight; ++y) guest_w32(kRowTable + 4 * static_cast<uint32_t>(y), static_cast<uint32_t>(y) * kPitch);
  for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, static_cast<uint8_t>(255 - i));
  guest_w32(kDrawContext + kBmpWidth, kWidth);
  guest_w32(kDrawContext + kBmpHeight, kHeight);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w32(kDrawContext + kBmpRowLength, kPitch);
  guest_w32(kDrawContext + kBmpRowTable, kRowTable);
  guest_w32(kDrawContext + kBmpImage, kPixels);
  guest_w32(kSlopeTableCount, 0);
  made = true;
}

struct Reader {
  const uint8_t* p;
  size_t n;
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
    return v;
  }
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  Reader in{data, size};
  const uint8_t entry = in.byte() % 7;
  const uint8_t colour = in.byte() | 1;  // never the background
  const uint8_t l = in.byte(), t = in.byte(), r = in.byte(), b = in.byte();
  g_clip = {l % kWidth, t % kHeight, 0, 0};
  g_clip.right = g_clip.left + 1 + r % (kWidth - g_clip.left);
  g_clip.bottom = g_clip.top + 1 + b % (kHeight - g_clip.top);
  guest_w32(kDrawContext + kBmpClipLeft, static_cast<uint32_t>(g_clip.left));
  guest_w32(kDrawContext + kBmpClipTop, static_cast<uint32_t>(g_clip.top));
  guest_w32(kDrawContext + kBmpClipRight, static_cast<uint32_t>(g_clip.right));
  guest_w32(kDrawContext + kBmpClipBottom, static_cast<uint32_t>(g_clip.bottom));
  const uint32_t count = 1 + in.byte() % 12;
  std::vector<uint32_t> xy;
  for (uint32_t i = 0; i < 2 * count; ++i) {
    // A small coordinate from one byte, or any int32 from four.
    const uint8_t kind = in.byte();
    xy.push_back(kind & 0x80 ? in.u32() : static_cast<uint32_t>(static_cast<int32_t>(kind) - 40));
  }
  // The target, its guards and its background.
  const uint32_t total = kFence + kPitch * kHeight + kFence;
  std::vector<uint8_t> fenced(total, kGuard);
  for (int32_t y = 0; y < kHeight; ++y) std::memset(&fenced[kFence + static_cast<uint32_t>(y) * kPitch], kBackground, kWidth);
  guest_write(kPixels - kFence, fenced.data(), total);
  for (uint32_t i = 0; i < xy.size(); ++i) guest_w32(kPoints + 4 * i, xy[i]);

  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  std::vector<uint32_t> args;
  uint32_t target = 0;
  switch (entry) {
    case 0: target = kRasterFillPolygonAny, args = {colour, count, kPoints}; break;
    case 1: target = kRasterFillPolygonArgsAny, args = {colour, count}, args.insert(args.end(), xy.begin(), xy.end()); break;
    case 2:
    case 3:
      target = entry == 2 ? kRasterFillEdgesAny : kRasterFillEdges;
      args = {colour, count};
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = (i + 1) % count, record = kRecords + 64 * i;
        call_args(c, kScanConvertClipped, 0x401000, {xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], record});
        args.push_back(record);
      }
      break;
    case 4: target = kRasterFillPolygon, args = {colour, count, kPoints}; break;
    case 5: target = kRasterShadePolygonListAny, args = {count, kPoints}; break;
    default: target = kRasterShadePolygonArgsAny, args = {count}, args.insert(args.end(), xy.begin(), xy.end()); break;
  }
  for (size_t i = args.size(); i-- > 0;) push(c, args[i]);
  call(c, target, 0x401000);

  std::vector<uint8_t> after(total);
  guest_read(kPixels - kFence, after.data(), total);
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t o = i < kFence ? UINT32_MAX : i - kFence;
    const bool pixel = o != UINT32_MAX && o < kPitch * kHeight && o % kPitch < static_cast<uint32_t>(kWidth);
    if (!pixel) {
      if (after[i] != kGuard) std::abort();  // a guard byte written
      continue;
    }
    const int32_t x = static_cast<int32_t>(o % kPitch), y = static_cast<int32_t>(o / kPitch);
    if (!inside(x, y) && after[i] != kBackground) std::abort();  // a pixel outside the clip rectangle
  }
  return 0;
}
