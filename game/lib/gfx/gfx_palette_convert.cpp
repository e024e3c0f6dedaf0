// Conversions of palette runs between 6-bit triplets, 8-bit triplets and colour words, and the
// copies in and out of the image colour map.
#include "game/lib/gfx/gfx_palette.h"

#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Alpha of entry i of a run made into colour words: the transparent index gets 0.
uint32_t run_alpha(uint32_t i) { return i == kPalTransparentIndex ? 0u : 0xFF000000u; }

// Drives the run conversions: fn gets the entry number and both base addresses and works out its
// own offsets, since triplets take 3 bytes and words 4. Entries go in rising order, so triplets
// cannot become words in place: word 0 would cover the first byte of triplet 1. A count of zero or
// less converts nothing.
template <typename Fn>
void each_entry(GuestCpuState& c, Fn fn) {
  KeepRegisters keep(c);
  const int32_t count = arg<0, int32_t>(c);
  const uint32_t source = arg<1>(c);
  const uint32_t dest = arg<2>(c);
  for (int32_t i = 0; i < count; ++i) {
    fn(static_cast<uint32_t>(i), source, dest);
    guest_loop_tick();
  }
  ret(c);
}

}  // namespace

// Scales by 255/63 with rounding: 11 gives (2805 + 32) / 63 = 45.
void pal_triplets_from_6bit(GuestCpuState& c) {
  each_entry(c, [](uint32_t i, uint32_t s, uint32_t d) {
    for (uint32_t k = 0; k < 3; ++k) guest_w8(d + 3 * i + k, static_cast<uint8_t>(pal_6_to_8(guest_r8(s + 3 * i + k))));
  });
}

void pal_colours_from_6bit(GuestCpuState& c) {
  each_entry(c, [](uint32_t i, uint32_t s, uint32_t d) {
    // The mask keeps a source byte above 63 from spilling into the next component: 64 scales to
    // 259, which is cut to 3.
    uint32_t r = pal_6_to_8(guest_r8(s + 3 * i)) & 0xFF;
    uint32_t g = pal_6_to_8(guest_r8(s + 3 * i + 1)) & 0xFF;
    uint32_t b = pal_6_to_8(guest_r8(s + 3 * i + 2)) & 0xFF;
    guest_w32(d + 4 * i, run_alpha(i) | r << 16 | g << 8 | b);
  });
}

// Rounds where pal_get_entries_6bit truncates: 3 gives (189 + 128) / 255 = 1 here and 0 there.
void pal_triplets_to_6bit(GuestCpuState& c) {
  each_entry(c, [](uint32_t i, uint32_t s, uint32_t d) {
    for (uint32_t k = 0; k < 3; ++k) guest_w8(d + 3 * i + k, static_cast<uint8_t>(pal_8_to_6(guest_r8(s + 3 * i + k))));
  });
}

// Alpha depends on the place in the run, not on the colour, so a run shorter than 256 entries gets
// no transparent entry.
void pal_colours_from_8bit(GuestCpuState& c) {
  each_entry(c, [](uint32_t i, uint32_t s, uint32_t d) {
    uint32_t r = guest_r8(s + 3 * i), g = guest_r8(s + 3 * i + 1), b = guest_r8(s + 3 * i + 2);
    guest_w32(d + 4 * i, run_alpha(i) | r << 16 | g << 8 | b);
  });
}

void pal_colours_to_triplets(GuestCpuState& c) {
  each_entry(c, [](uint32_t i, uint32_t s, uint32_t d) {
    uint32_t w = guest_r32(s + 4 * i);
    guest_w8(d + 3 * i, static_cast<uint8_t>(w >> 16));
    guest_w8(d + 3 * i + 1, static_cast<uint8_t>(w >> 8));
    guest_w8(d + 3 * i + 2, static_cast<uint8_t>(w));
  });
}

void pal_colours_to_6bit(GuestCpuState& c) {
  each_entry(c, [](uint32_t i, uint32_t s, uint32_t d) {
    uint32_t w = guest_r32(s + 4 * i);
    guest_w8(d + 3 * i, static_cast<uint8_t>(pal_8_to_6((w >> 16) & 0xFF)));
    guest_w8(d + 3 * i + 1, static_cast<uint8_t>(pal_8_to_6((w >> 8) & 0xFF)));
    guest_w8(d + 3 * i + 2, static_cast<uint8_t>(pal_8_to_6(w & 0xFF)));
  });
}

void pal_get_colour_map(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t dest = arg<0>(c);
  for (uint32_t i = 0; i < kPalEntryCount; i += 4) guest_w32(dest + i, guest_r32(kColourMap + i));
  ret(c);
}

// With count 10, two bytes go singly and two words follow. The second loop ends only at exactly 0,
// which the first one makes possible. first + count must stay within the map's 256 bytes.
void pal_set_colour_map(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t first = arg<0>(c);
  uint32_t count = arg<1>(c);
  const uint32_t source = arg<2>(c);
  uint32_t i = 0;
  // Single bytes until the rest is a multiple of four, then whole words.
  while ((count & 3u) != 0) {
    guest_w8(kColourMap + first + i, guest_r8(source + i));
    ++i;
    --count;
    guest_loop_tick();
  }
  while (count != 0) {
    guest_w32(kColourMap + first + i, guest_r32(source + i));
    i += 4;
    count -= 4;
    guest_loop_tick();
  }
  ret(c);
}
