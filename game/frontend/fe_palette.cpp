// The nearest-colour search, the fixed race colours and darkening table, the match table, the two
// deferred lists, the shape and car art conversion and the colour filter.
#include "game/frontend/fe_palette.h"

#include <algorithm>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

// Components are 6-bit, 0 to 63. Each row carries its own destination because the last two words
// lie in the HUD state, away from the run of 17.
const FeRaceColour kFeRaceColourTable[kFeRaceColourCount] = {
    {0x50B790, 63, 0, 0},   {0x50B794, 32, 0, 0},   {0x50B798, 0, 63, 0},    {0x50B79C, 0, 32, 0},
    {0x50B7A0, 0, 0, 63},   {0x50B7A4, 0, 0, 32},   {0x50B7A8, 63, 63, 0},   {0x50B7AC, 32, 32, 0},
    {0x50B7B0, 63, 63, 63}, {0x50B7B4, 0, 0, 0},    {0x50B7B8, 6, 6, 6},     {0x50B7BC, 16, 16, 16},
    {0x50B7C0, 32, 32, 32}, {0x50B7C4, 48, 48, 48}, {0x50B7C8, 63, 20, 0},   {0x50B7CC, 63, 0, 63},
    {0x50B7D0, 0, 63, 63},  {kHudRaceColourDark, 10, 14, 18},                {kHudRaceColourGrey, 26, 26, 26},
};

namespace {

// Every distance below is measured against this copy and not the display palette itself, so a
// search must refresh it first or it matches stale colours.
void fe_pal_refresh_copy(GuestCpuState& c, uint32_t self) {
  call_args(c, kPalGetEntries6bit, self, {0, 256, kFePaletteCopy});
}

// Sum of the absolute channel differences: entry (10, 14, 18) against (16, 16, 16) gives 6 + 2 + 2
// = 10. With 6-bit values the sum is at most 189, far below kFeNoDistance.
int32_t fe_pal_distance(uint32_t entry, int32_t red, int32_t green, int32_t blue) {
  const uint32_t at = kFePaletteCopy + 3 * entry;
  auto diff = [](int32_t a, int32_t b) { return a > b ? a - b : b - a; };
  return diff(guest_r8(at), red) + diff(guest_r8(at + 1), green) + diff(guest_r8(at + 2), blue);
}

// The darkening table from the refreshed palette copy, made the active remap table.
void fe_pal_dim_table(GuestCpuState& c, uint32_t self) {
  fe_pal_refresh_copy(c, self);
  call_args(c, kPalBuildShadeRemap, self, {kFeDimScale, kFePaletteCopy, kFeDimTable});
  call_args(c, kPalSetRemap, self, {kFeDimTable});
}

// Converts the pixels of every image of the file but those named "!..." through the colour map.
void fe_pal_convert_shapes(GuestCpuState& c, uint32_t file, uint32_t self) {
  GuestFrame frame(c, 4);
  const int32_t count = static_cast<int32_t>(call_args(c, kShapeCount, self, {file}));
  for (int32_t k = count - 1; k >= 0; --k) {
    const uint32_t name = call_args(c, kShapeGetName, self, {file, static_cast<uint32_t>(k), frame.at(0)});
    // The name comes back packed in a register, its first character in the low byte.
    if ((name & 0xFF) == '!') continue;
    const uint32_t image = call_args(c, kShapeGet, self, {file, static_cast<uint32_t>(k)});
    if (image == 0) continue;
    // One byte a pixel. Widening the width first keeps the product of two 16-bit sizes out of
    // signed overflow.
    const uint32_t bytes = uint32_t{guest_r16(image + kShapeWidth)} * guest_r16(image + kShapeHeight);
    call_args(c, kPalRemapPixels, self, {image + kShapeHeaderBytes, kColourMap, bytes});
    guest_loop_tick();
  }
}

// Counts of the two lists as read back from guest memory, held to the lists' room.
uint32_t fe_pal_list_count(uint32_t word, uint32_t capacity) {
  // Read as signed so that a negative count means an empty list; with room for 100, -1 gives 0 and
  // 120 gives 100.
  const int32_t n = guest_rs32(word);
  if (n < 0) return 0;
  if (static_cast<uint32_t>(n) > capacity) {
    host_log("frontend: list count %d at %08x beyond its %u entries, held to them", n, word, capacity);
    return capacity;
  }
  return static_cast<uint32_t>(n);
}

}  // namespace

void fe_palette_nearest(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  // The colour is taken out of the registers before the refresh call, which may overwrite them.
  const int32_t red = static_cast<int32_t>(c.eax), green = static_cast<int32_t>(c.edx),
                blue = static_cast<int32_t>(c.ebx);
  fe_pal_refresh_copy(c, kFePaletteNearest);
  int32_t best = kFeNoDistance;
  uint32_t found = 0;
  // Entry 255 is never answered. The strict comparison below keeps the lowest index among equally
  // near entries.
  for (uint32_t i = 0; i < 255; ++i) {
    const int32_t d = fe_pal_distance(i, red, green, blue);
    if (d < best) {
      best = d;
      found = i;
    }
  }
  ret_eax(c, found);
}

void fe_palette_set_grey255(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  GuestFrame frame(c, 4);
  guest_w8(frame.at(0), 20);
  guest_w8(frame.at(1), 20);
  guest_w8(frame.at(2), 20);
  call_args(c, kPalSetEntries6bit, kFePaletteSetGrey255, {255, 1, frame.at(0)});
  ret(c);
}

void fe_dim_table_build(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  fe_pal_dim_table(c, kFeDimTableBuild);
  ret(c);
}

// Stores palette indices, not colours, so it has to run again whenever the display palette
// changes.
void fe_race_colours_build(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  for (const FeRaceColour& colour : kFeRaceColourTable) {
    const uint32_t index =
        fe_palette_call(c, kFePaletteNearest, kFeRaceColoursBuild, colour.red, colour.green, colour.blue);
    guest_w32(colour.address, index);
  }
  fe_pal_dim_table(c, kFeRaceColoursBuild);
  // The white index is read back here, so the loop above must have stored it first. It fits a byte
  // because the search answers at most 254.
  const uint8_t list[8] = {245, 248, 240, 250, guest_r8(kFeRaceColourWhite), 249, 252, 251};
  for (uint32_t i = 0; i < 8; ++i) guest_w8(kFeRoadColourList + i, list[i]);
  ret(c);
}

void fe_match_table_build(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const int32_t first = static_cast<int32_t>(c.eax);
  int32_t count = static_cast<int32_t>(c.edx);
  const uint32_t source = c.ebx;
  // The range is cut to end before entry 249: first 200 with count 60 reaches 260, so count
  // becomes 49 and the last entry searched is 248. The 64-bit sum cannot overflow. A first above
  // 249 leaves nothing to search.
  if (int64_t{first} + count >= static_cast<int32_t>(kFeMatchLimit)) count = 249 - first;
  fe_pal_refresh_copy(c, kFeMatchTableBuild);
  // The searched entries stay inside the palette copy whatever the caller passed.
  const int32_t from = first < 0 ? 0 : first;
  const int64_t to = int64_t{first} + count;
  for (uint32_t i = 0; i < 255; ++i) {
    const uint32_t at = source + 3 * i;
    const int32_t red = guest_r8(at), green = guest_r8(at + 1), blue = guest_r8(at + 2);
    int32_t best = kFeNoDistance;
    for (int32_t j = from; j < to && j < 256; ++j) {
      if (j == static_cast<int32_t>(kFeMatchSkipFirst) || j == static_cast<int32_t>(kFeMatchSkipSecond)) continue;
      const int32_t d = fe_pal_distance(static_cast<uint32_t>(j), red, green, blue);
      if (d < best) {
        best = d;
        // Written at each improvement, so an empty range leaves the table byte as it was.
        guest_w8(kFeMatchTable + i, static_cast<uint8_t>(j));
      }
    }
    guest_loop_tick();
  }
  guest_w8(kFeMatchTable + 255, 255);
  ret(c);
}

void fe_remap_list_add(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t n = guest_r32(kFeRemapCount);
  // The unsigned compare also turns a negative stored count away. 100 entries of 16 bytes from
  // 0x50B034 end exactly at 0x50B674, where the darkening table starts.
  if (n >= kFeRemapCapacity) {
    // A full list is never grown: the entry would land in the darkening table.
    host_log("frontend: remap list full, shape file %08x left out", c.eax);
    ret(c);
    return;
  }
  const uint32_t entry = kFeRemapEntries + kFeRemapEntryBytes * n;
  // Only the addresses of the file and its palette are stored, so both must stay loaded until the
  // list is applied.
  guest_w32(entry, c.eax);
  guest_w32(entry + 4, c.edx);
  guest_w32(entry + 8, c.ebx);
  guest_w32(entry + 12, c.ecx);
  guest_w32(kFeRemapCount, n + 1);
  ret(c);
}

void fe_palette_list_add(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t n = guest_r32(kFePaletteListCount);
  // 50 entries of 12 bytes from 0x50A9DC end at 0x50AC34, the first byte of the match table.
  if (n >= kFePaletteListCapacity) {
    // A full list is never grown: the entry would land in the match table.
    host_log("frontend: palette list full, entries %u..+%u left out", c.eax, c.edx);
    ret(c);
    return;
  }
  const uint32_t entry = kFePaletteListEntries + kFePaletteListEntryBytes * n;
  guest_w32(entry, c.eax);
  guest_w32(entry + 4, c.edx);
  // The address of the triplets is stored, not the triplets, so they must stay in place until
  // fe_palette_list_apply reads them.
  guest_w32(entry + 8, c.ebx);
  guest_w32(kFePaletteListCount, n + 1);
  ret(c);
}

// Pieces are set in the order they were added, so a later one wins where ranges overlap. This
// belongs before fe_remap_list_apply, whose conversions match against the palette as it then
// stands.
void fe_palette_list_apply(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t n = fe_pal_list_count(kFePaletteListCount, kFePaletteListCapacity);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = kFePaletteListEntries + kFePaletteListEntryBytes * i;
    call_args(c, kPalSetEntries6bit, kFePaletteListApply,
              {guest_r32(entry), guest_r32(entry + 4), guest_r32(entry + 8)});
  }
  guest_w32(kFePaletteListCount, 0);
  ret(c);
}

void fe_remap_list_apply(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t n = fe_pal_list_count(kFeRemapCount, kFeRemapCapacity);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = kFeRemapEntries + kFeRemapEntryBytes * i;
    fe_palette_call(c, kFeShapeRemap, kFeRemapListApply, guest_r32(entry), guest_r32(entry + 4));
  }
  // Emptying the list keeps a second call from converting the same files again, which would map
  // pixels that are already display indices.
  guest_w32(kFeRemapCount, 0);
  call(c, kFxpBuildBlendTable, kFeRemapListApply);
  ret(c);
}

// Rewrites the pixels in place, so a file may go through only once for each load.
void fe_shape_remap(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t file = c.eax, palette = c.edx;
  call_args(c, kPalBuildColourMap6bit, kFeShapeRemap, {0, 255, palette});
  // The map is built for entries 0 to 254 only; 255 is set to itself so that pixels of that value
  // stay unchanged.
  guest_w8(kColourMap + 255, 255);
  fe_pal_convert_shapes(c, file, kFeShapeRemap);
  ret(c);
}

void fe_car_art_remap(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t file = c.eax, palette = c.edx, car = c.ebx;
  // Only entries below 250 are rebuilt. Those from 250 up keep what earlier work left in the map,
  // except where the steps below set them.
  call_args(c, kPalBuildColourMap6bit, kFeCarArtRemap, {0, kFeArtFixedFirst, palette});
  const uint8_t colour = guest_r8(kCarColourBytes + car);
  // A zero byte means the car has no colour of its own, and entry 254 is left alone. Otherwise
  // pixels of value 254 take the car's colour.
  if (colour != 0) {
    guest_w8(kFeMatchTable + kFeCarColourEntry, colour);
    guest_w8(kColourMap + kFeCarColourEntry, colour);
  }
  if (car == kPursuitCar && guest_r32(kPursuitSwitch) != 0) {
    // One little-endian word covers four table bytes: the low byte lands on entry 250 and the high
    // byte on 253, mapping each to itself.
    constexpr uint32_t kFixedEntries = 250 | 251u << 8 | 252u << 16 | 253u << 24;
    guest_w32(kFeMatchTable + kFeArtFixedFirst, kFixedEntries);
    guest_w32(kColourMap + kFeArtFixedFirst, kFixedEntries);
  }
  fe_pal_convert_shapes(c, file, kFeCarArtRemap);
  ret(c);
}

void fe_colour_filter_set(GuestCpuState& c) {
  const uint32_t level = arg<0>(c);
  guest_w32(kFeFilterRed, c.eax);
  guest_w32(kFeFilterGreen, c.edx);
  guest_w32(kFeFilterBlue, c.ebx);
  guest_w32(kFeFilterPull, c.ecx);
  guest_w32(kFeFilterLevel, level);
  guest_w32(kFeFilterSet, 1);
  // Answers the level in eax and drops the 4-byte stack argument.
  ret_eax(c, level, 4);
}

// Scales each channel by its factor, pulls the weaker channels towards the strongest, then applies
// the level. With factors of 256, pull 0x8000 and level 0x8000, (40, 20, 12) becomes (40, 30, 26)
// and then (20, 15, 13).
void fe_colour_filter_apply(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const int32_t start = static_cast<int32_t>(c.eax), end = static_cast<int32_t>(c.edx);
  const uint32_t data = c.ebx;
  const uint32_t factor_words[3] = {kFeFilterRed, kFeFilterGreen, kFeFilterBlue};
  for (int32_t count = start; count < end; ++count) {
    // The data starts at the triplet for the start entry: with start 10, entry 10 is read at
    // offset 0.
    const uint32_t at = data + 3 * static_cast<uint32_t>(count - start);
    int32_t v[3];
    for (uint32_t k = 0; k < 3; ++k) {
      int32_t factor = guest_rs32(factor_words[k]);
      if (factor < 0) {
        factor = 0;
        guest_w32(factor_words[k], 0);
      }
      // Division drops the fraction: 63 with factor 128 is 8064 / 256 = 31.
      v[k] = static_cast<int32_t>(static_cast<uint32_t>(int64_t{factor} * guest_r8(at + k))) / 256;
    }
    int32_t pull = guest_rs32(kFeFilterPull);
    // Above 1.0 a weaker channel would overshoot the strongest. The limit is written back to the
    // filter word. A negative pull passes and pushes the channels further apart.
    if (pull > 0x10000) {
      pull = 0x10000;
      guest_w32(kFeFilterPull, 0x10000);
    }
    const int32_t m = std::max(v[0], std::max(v[1], v[2]));
    for (int32_t& value : v) {
      if (value != m) value += x86_fxmul_round(static_cast<int32_t>(static_cast<uint32_t>(m) - static_cast<uint32_t>(value)), pull);
    }
    const int32_t level = guest_rs32(kFeFilterLevel);
    for (int32_t& value : v) value = x86_fxmul_round(value, level);
    for (uint32_t k = 0; k < 3; ++k) {
      // Factors above 256 or a level above 1.0 can leave the 6-bit range: 50 at level 1.5 is 75
      // and is stored as 63.
      const int32_t clamped = v[k] < 0 ? 0 : (v[k] > 63 ? 63 : v[k]);
      guest_w8(at + k, static_cast<uint8_t>(clamped));
    }
    if ((count & 63) == 0) guest_loop_tick();
  }
  ret(c);
}

void fe_colour_filter_picture(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t picture = c.eax;
  // The picture's pixel bytes are themselves colour triplets, so a 768 by 1 picture holds 256
  // entries. Bytes left over after the division by three stay unfiltered.
  const uint32_t triplets = uint32_t{guest_r16(picture + kShapeWidth)} * guest_r16(picture + kShapeHeight) / 3;
  fe_palette_call(c, kFeColourFilterApply, kFeColourFilterPicture, 0, triplets, picture + kShapeHeaderBytes);
  ret(c);
}

// These three do nothing but return to the caller.
void fe_empty_call_copy2(GuestCpuState& c) { ret(c); }
void fe_empty_call(GuestCpuState& c) { ret(c); }
void fe_empty_call_copy3(GuestCpuState& c) { ret(c); }
