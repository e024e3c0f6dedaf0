// Palettes: the growing palette table, reference counts, entries, new screens and the shown
// palette's presents.
#include <cstdlib>
#include <cstring>

#include "devices/ddraw/ddraw_internal.h"
#include "devices/ddraw/frame_handoff.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"

namespace {

// Keeps the game's palettes as parallel arrays of RGB blocks, guest objects and reference counts,
// with the used entries packed at the front. Creation appends an entry, and releasing the last
// reference moves the newest entry into the hole, so an index holds only until the next release
// and callers look it up again from the object address. Setting entries compares old and new
// colours, which drives the screen generation and the time that the vertical-blank wait reads, and
// presents the primary again when its palette was set.
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kNewScreenEntries = 64;  // changed entries that make one change a new screen

[[noreturn]] void palettes_out_of_memory() { host_fatal("out of memory for palettes"); }

template <typename T>
void grow_array(T*& array, uint32_t old_capacity, uint32_t capacity) {
  void* grown = std::realloc(static_cast<void*>(array), sizeof(T) * capacity);
  if (!grown) palettes_out_of_memory();
  array = static_cast<T*>(grown);
  // Only the added tail is cleared. A null RGB pointer there tells ddraw_create_palette that the
  // place has no block yet.
  std::memset(static_cast<void*>(array + old_capacity), 0, sizeof(T) * (capacity - old_capacity));
}

void palettes_grow() {
  EmuPalette& t = g_ddraw.palettes;
  uint32_t capacity = t.capacity == 0 ? kDdPaletteFirstCapacity : 2 * t.capacity;
  // Doubling 0x80000000 wraps to 0, so a result below the old capacity counts as out of memory.
  if (capacity < t.capacity) palettes_out_of_memory();
  grow_array(t.rgb, t.capacity, capacity);
  grow_array(t.object, t.capacity, capacity);
  grow_array(t.ref_count, t.capacity, capacity);
  // Stored last, because each grow_array call needs the old capacity to find where its cleared
  // tail starts.
  t.capacity = capacity;
}

// The primary's palette is the shown one.
bool palette_is_shown(uint32_t object) {
  int32_t p = g_ddraw.state.primary;
  return p >= 0 && g_ddraw.surfaces[p].palette == object;
}

}  // namespace

int32_t ddraw_palette_index(uint32_t object) {
  const EmuPalette& t = g_ddraw.palettes;
  if (object == 0) return -1;
  // Testing before the decrement lets the unsigned index stop cleanly: 3 used entries are visited
  // as 2, 1, 0, and an empty table is skipped.
  for (uint32_t i = t.used; i-- > 0;) {
    if (t.object[i] == object) return static_cast<int32_t>(i);
  }
  return -1;
}

const EmuPalette& ddraw_palettes() { return g_ddraw.palettes; }

const uint8_t* ddraw_palette_rgb(uint32_t palette_object) {
  int32_t i = ddraw_palette_index(palette_object);
  return i < 0 ? nullptr : g_ddraw.palettes.rgb[i];
}

void ddraw_palettes_free() {
  EmuPalette& t = g_ddraw.palettes;
  // Runs to the capacity, not the used count, because released palettes leave their blocks above
  // the used entries; free accepts the null of a place that never had one.
  for (uint32_t i = 0; i < t.capacity; ++i) std::free(t.rgb[i]);
  std::free(static_cast<void*>(t.rgb));
  std::free(t.object);
  std::free(t.ref_count);
  t = EmuPalette{};
}

uint32_t ddraw_create_palette(uint32_t args) {
  uint32_t colours = ddraw_arg(args, 2);
  EmuPalette& t = g_ddraw.palettes;
  if (t.used == t.capacity) palettes_grow();
  uint32_t i = t.used;
  if (!t.rgb[i]) {
    t.rgb[i] = static_cast<uint8_t*>(std::malloc(kDdPaletteRgbBytes));
    if (!t.rgb[i]) palettes_out_of_memory();
  }
  uint8_t* rgb = t.rgb[i];
  // A block left by a released palette still holds its colours. Without a colour table the new
  // palette stays black.
  std::memset(rgb, 0, kDdPaletteRgbBytes);
  if (colours != 0) {
    for (uint32_t k = 0; k < kPaletteEntries; ++k) {
      // Guest colours take four bytes and host ones three, the fourth being dropped: colour 2 is
      // read from bytes 8 to 10 and stored at 6 to 8.
      uint32_t entry = colours + 4 * k;
      rgb[3 * k] = guest_r8(entry);
      rgb[3 * k + 1] = guest_r8(entry + 1);
      rgb[3 * k + 2] = guest_r8(entry + 2);
    }
  }
  uint32_t object = ddraw_object_new(g_ddraw.methods.palette);
  t.object[i] = object;
  t.ref_count[i] = 1;
  t.used = i + 1;
  ddraw_store(ddraw_arg(args, 3), object);
  return kDdOk;
}

uint32_t ddraw_palette_release(uint32_t palette_object) {
  EmuPalette& t = g_ddraw.palettes;
  int32_t found = ddraw_palette_index(palette_object);
  if (found < 0) return 0;
  uint32_t i = static_cast<uint32_t>(found);
  t.ref_count[i] = static_cast<int32_t>(static_cast<uint32_t>(t.ref_count[i]) - 1);
  if (t.ref_count[i] >= 1) return static_cast<uint32_t>(t.ref_count[i]);
  // Surfaces name their palette by object address, so none may keep this one once the object is
  // freed.
  for (uint32_t s = 0; s < g_ddraw.surface_count; ++s) {
    if (g_ddraw.surfaces[s].palette == palette_object) g_ddraw.surfaces[s].palette = 0;
  }
  guest_heap_free(palette_object);
  // The newest entry moves into the freed place; the freed RGB block waits above the used entries
  // for the next palette, so a frame still pointing at it never reads freed memory.
  uint32_t last = t.used - 1;
  // With 4 used entries and i = 1, entry 3 moves to 1 and the freed block goes to 3. When i is
  // already the last entry, the copies change nothing.
  uint8_t* freed_rgb = t.rgb[i];
  t.rgb[i] = t.rgb[last];
  t.object[i] = t.object[last];
  t.ref_count[i] = t.ref_count[last];
  t.rgb[last] = freed_rgb;
  t.object[last] = 0;
  t.ref_count[last] = 0;
  t.used = last;
  return 0;
}

uint32_t ddraw_palette_add_ref(uint32_t args) {
  int32_t i = ddraw_palette_index(ddraw_arg(args, 0));
  if (i < 0) return 1;
  int32_t& count = g_ddraw.palettes.ref_count[i];
  count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1);
  return static_cast<uint32_t>(count);
}

uint32_t ddraw_palette_release_method(uint32_t args) { return ddraw_palette_release(ddraw_arg(args, 0)); }

uint32_t ddraw_palette_get_entries(uint32_t args) {
  int32_t i = ddraw_palette_index(ddraw_arg(args, 0));
  if (i < 0) return kDdErrGeneric;
  uint32_t first = ddraw_arg(args, 2);
  uint32_t count = ddraw_arg(args, 3);
  uint32_t entries = ddraw_arg(args, 4);
  const uint8_t* rgb = g_ddraw.palettes.rgb[i];
  // The range is cut at the end of the palette: first 250 with count 20 copies entries 250 to 255.
  // Testing first before the subtraction keeps the unsigned difference from wrapping.
  for (uint32_t k = 0; k < count && first < kPaletteEntries && k < kPaletteEntries - first; ++k) {
    uint32_t n = first + k;
    uint32_t out = entries + 4 * k;
    guest_w8(out, rgb[3 * n]);
    guest_w8(out + 1, rgb[3 * n + 1]);
    guest_w8(out + 2, rgb[3 * n + 2]);
    guest_w8(out + 3, 0);
  }
  return kDdOk;
}

uint32_t ddraw_palette_set_entries(uint32_t args) {
  uint32_t object = ddraw_arg(args, 0);
  int32_t i = ddraw_palette_index(object);
  if (i < 0) return kDdErrGeneric;
  uint32_t first = ddraw_arg(args, 2);
  uint32_t count = ddraw_arg(args, 3);
  uint32_t entries = ddraw_arg(args, 4);
  uint8_t* rgb = g_ddraw.palettes.rgb[i];
  uint32_t changed = 0;
  for (uint32_t k = 0; k < count && first < kPaletteEntries && k < kPaletteEntries - first; ++k) {
    uint32_t n = first + k;
    uint32_t in = entries + 4 * k;
    uint8_t r = guest_r8(in), g = guest_r8(in + 1), b = guest_r8(in + 2);
    if (rgb[3 * n] != r || rgb[3 * n + 1] != g || rgb[3 * n + 2] != b) ++changed;
    rgb[3 * n] = r;
    rgb[3 * n + 1] = g;
    rgb[3 * n + 2] = b;
  }
  DdrawState& s = g_ddraw.state;
  if (changed >= kNewScreenEntries) ++s.screen_generation;
  bool shown = palette_is_shown(object);
  // Rewriting equal colours, or setting only entries 1 to 255, does not start the pacing of
  // ddraw_wait_for_vertical_blank.
  if (changed > 0 && first == 0 && count >= kPaletteEntries && shown) s.whole_palette_ms = host_clock_ms();
  // Pixels are palette indexes, so new colours alter the picture without any drawing.
  if (shown) ddraw_present(g_ddraw.surfaces[s.primary], kPresentPalette);
  return kDdOk;
}
