// Shade tables: for every colour of a 6-bit palette, sixteen levels moved toward one target colour
// by (k + 1) / 16, as pixel values of the current screen format.
#include <cstdint>

#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

// Takes red, green, blue and the palette address in eax, edx, ebx and ecx, and hands the new table
// back in eax. It is not freed here, so it passes to the caller.
void raster_build_shade_table(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t red = c.eax, green = c.edx, blue = c.ebx, palette = c.ecx;
  const uint32_t table = call_args(c, kMemAlloc, kRasterBuildShadeTable, {kShadeTableName, kShadeTableBytes, 0});
  const uint32_t target = (red << 16) | (green << 8) | blue;
  // The header keeps the target colour: its pixel value in byte 0, then its three components.
  guest_w8(table, static_cast<uint8_t>(call_args(c, kGfxRgbToPixel, kRasterBuildShadeTable, {target})));
  guest_w8(table + 1, static_cast<uint8_t>(red));
  guest_w8(table + 2, static_cast<uint8_t>(green));
  guest_w8(table + 3, static_cast<uint8_t>(blue));
  uint32_t out = table + kShadeLevels;
  for (uint32_t k = 0; k < 16; ++k) {
    // The weight is a 16.16 fraction: k = 0 gives 4096, or 1/16, and k = 15 gives 65536, the whole
    // way.
    const uint32_t t = (k + 1) * 4096;
    for (uint32_t i = 0; i < 256; ++i, ++out) {
      const uint32_t entry = palette + 3 * i;
      // Times 4 brings 6-bit components to the target's 8-bit scale, so 63 becomes 252.
      const uint32_t r = call_args(c, kFxLerp, kRasterBuildShadeTable, {guest_r8(entry) * 4u, red, t});
      const uint32_t g = call_args(c, kFxLerp, kRasterBuildShadeTable, {guest_r8(entry + 1) * 4u, green, t});
      const uint32_t b = call_args(c, kFxLerp, kRasterBuildShadeTable, {guest_r8(entry + 2) * 4u, blue, t});
      const uint32_t pixel = call_args(c, kGfxRgbToPixel, kRasterBuildShadeTable, {(r << 16) | (g << 8) | b});
      // Level k of colour i lands at kShadeLevels + 256 * k + i.
      guest_w8(out, static_cast<uint8_t>(pixel));
      guest_loop_tick();
    }
  }
  c.eax = table;
  ret(c);
}
