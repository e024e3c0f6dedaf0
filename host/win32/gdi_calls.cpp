// Painting and drawing objects: the guest window is never painted by the game's gdi calls (the
// host presents the picture), so these answer fixed values the game accepts.
#include "host/runtime/guest_memory.h"
#include "host/win32/exports.h"
#include "host/win32/window_calls.h"

namespace {
constexpr uint32_t kPaintDeviceContext = 0x2222;
constexpr uint32_t kPaintStructBytes = 64;
constexpr uint32_t kStockObjectBase = 0x4000;
}  // namespace

uint32_t BeginPaint(uint32_t args) {
  uint32_t paint = emu_arg(args, 1);
  if (paint == 0) return 0;
  for (uint32_t i = 0; i < kPaintStructBytes; i += 4) guest_w32(paint + i, 0);
  guest_w32(paint, kPaintDeviceContext);
  return kPaintDeviceContext;
}

uint32_t GetStockObject(uint32_t args) { return emu_arg(args, 0) + kStockObjectBase; }
