// Remap tables: the nearest usable entry of a channel-scaled palette colour, tint and shade
// tables built from it, the active remap table, and the match tables the searches obey.
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_palette.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

int64_t scale_component(uint32_t factor, uint32_t v) {
  const int64_t product = int64_t{static_cast<int32_t>(factor)} * v;
  int64_t s = product >> 16;
  if ((product & 0x8000) != 0) s += 1;
  return s > 63 ? 63 : s;
}

void copy_bytes(uint32_t dest, uint32_t source, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) guest_w8(dest + i, guest_r8(source + i));
}

}  // namespace

void pal_nearest_scaled(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax & 0xFF;
  const uint32_t palette = c.edx;
  const int64_t sr = scale_component(guest_r32(kRemapScaleRed), guest_r8(palette + 3 * h));
  const int64_t sg = scale_component(guest_r32(kRemapScaleGreen), guest_r8(palette + 3 * h + 1));
  const int64_t sb = scale_component(guest_r32(kRemapScaleBlue), guest_r8(palette + 3 * h + 2));
  // Entries nearer than the limit win as the weighted search finds them; when none is that near,
  // the nearest usable entry beyond it is the answer (and 0 when no entry is usable at all).
  int64_t best = INT64_MAX;
  uint32_t best_index = 0;
  for (uint32_t i = 0; i < kPalEntryCount; ++i) {
    if (guest_r8(kUsableEntries + i) == 0) continue;
    const int64_t dr = sr - guest_r8(palette + 3 * i);
    const int64_t dg = sg - guest_r8(palette + 3 * i + 1);
    const int64_t db = sb - guest_r8(palette + 3 * i + 2);
    const int64_t d = 2 * dr * dr + 3 * dg * dg + db * db;
    if (d < best) {
      best = d;
      best_index = i;
    }
    guest_loop_tick();
  }
  c.eax = best_index;
  ret(c);
}

void pal_build_tint_remap(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_w32(kRemapScaleRed, arg<0>(c));
  guest_w32(kRemapScaleGreen, arg<1>(c));
  guest_w32(kRemapScaleBlue, arg<2>(c));
  const uint32_t palette = arg<3>(c);
  const uint32_t out = arg<4>(c);
  for (uint32_t h = 0; h < kPalEntryCount; ++h) {
    if (guest_r8(kRemapSelect + h) != 0) {
      c.eax = h;
      c.edx = palette;
      call(c, kPalNearestScaled, kPalBuildTintRemap);
      guest_w8(out + h, static_cast<uint8_t>(c.eax));
    }
    guest_loop_tick();
  }
  ret(c);
}

void pal_build_shade_remap(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t scale = arg<0>(c);
  call_args(c, kPalBuildTintRemap, kPalBuildShadeRemap, {scale, scale, scale, arg<1>(c), arg<2>(c)});
  ret(c);
}

void pal_set_match_tables(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t select = arg<0>(c);
  const uint32_t usable = arg<1>(c);
  if (select != 0) copy_bytes(kRemapSelect, select, kPalEntryCount);
  if (usable != 0) copy_bytes(kUsableEntries, usable, kPalEntryCount);
  ret(c);
}

void pal_set_remap(GuestCpuState& c) {
  KeepRegisters keep(c);
  copy_bytes(kRemapTable, arg<0>(c), kPalEntryCount);
  ret(c);
}

void pal_get_remap(GuestCpuState& c) {
  KeepRegisters keep(c);
  copy_bytes(arg<0>(c), kRemapTable, kPalEntryCount);
  ret(c);
}

void pal_set_remap_range(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t first = arg<0>(c);
  const int32_t count = arg<1, int32_t>(c);
  if (count > 0) copy_bytes(kRemapTable + first, arg<2>(c), static_cast<uint32_t>(count));
  ret(c);
}
