// Surfaces: creation with the primary's back buffer, reference counts, locks, descriptions,
// colour keys, palettes and flips.
#include <cstring>

#include "devices/ddraw/ddraw_internal.h"
#include "devices/ddraw/frame_handoff.h"
#include "host/runtime/log.h"

namespace {

// Keeps the game's surfaces in one packed table and answers their methods from it. A primary made
// with a back buffer takes two neighbouring entries, and flip, attachment, palette and release
// find the back buffer at index + 1, so a removal must keep the order of the rest. Pixels lie in
// guest memory, one byte each; lock hands out their address, and unlocking the primary presents
// it. Removals shift later entries, so the primary's index is worked out again after each one.
constexpr uint64_t kSurfaceBytesLimit = kGuestHeapEnd - kGuestHeapStart;

// A cleared pixel block of height rows of `pitch` bytes; returns its start.
uint32_t pixel_block_new(uint32_t width, uint32_t height, uint32_t pitch) {
  // Multiplied in 64 bits because the sizes can come from the game: 65536 rows of 65536 bytes
  // would give 0 in 32 bits and pass the limit.
  uint64_t bytes = uint64_t{height} * pitch;
  if (bytes > kSurfaceBytesLimit) host_fatal("CreateSurface %ux%u: surface too large", width, height);
  uint32_t block = guest_heap_alloc(static_cast<uint32_t>(bytes));
  std::memset(guest_ptr(block), 0, static_cast<size_t>(bytes));
  return block;
}

// With several primaries the last entry wins, matching ddraw_create_surface, where each new
// primary becomes the shown one. The index stays -1 when none is left.
void primary_recompute() {
  DdrawState& s = g_ddraw.state;
  s.primary = -1;
  for (uint32_t i = 0; i < g_ddraw.surface_count; ++i) {
    if (g_ddraw.surfaces[i].primary) s.primary = static_cast<int32_t>(i);
  }
}

void surface_desc_from_entry(uint32_t desc, const EmuSurface& e) {
  ddraw_fill_surface_desc(desc, e.width, e.height, e.pitch, e.pixels, e.caps);
}

}  // namespace

int32_t ddraw_surface_index(uint32_t object) {
  for (uint32_t i = 0; i < g_ddraw.surface_count; ++i) {
    if (g_ddraw.surfaces[i].object == object) return static_cast<int32_t>(i);
  }
  return -1;
}

// The pointer leads into the packed table, so it must not be kept across a surface release, which
// can move another entry into its place.
EmuSurface* ddraw_surface_entry(uint32_t object) {
  int32_t i = ddraw_surface_index(object);
  return i < 0 ? nullptr : &g_ddraw.surfaces[i];
}

bool ddraw_has_back_buffer(uint32_t index) {
  // The neighbour must be marked as a back buffer, since an ordinary surface created next takes
  // the same position.
  return index + 1 < g_ddraw.surface_count && g_ddraw.surfaces[index + 1].back_buffer != 0;
}

uint32_t ddraw_surface_count() { return g_ddraw.surface_count; }

const EmuSurface* ddraw_surface_at(uint32_t index) {
  return index < g_ddraw.surface_count ? &g_ddraw.surfaces[index] : nullptr;
}

const EmuSurface* ddraw_surface_find(uint32_t object) { return ddraw_surface_entry(object); }

// Returns 0 without a primary and leaves the outputs untouched, so the result must be tested
// before they are used.
uint32_t ddraw_primary_get(uint32_t* width, uint32_t* height, uint32_t* pitch) {
  int32_t p = g_ddraw.state.primary;
  if (p < 0) return 0;
  const EmuSurface& e = g_ddraw.surfaces[p];
  if (width) *width = e.width;
  if (height) *height = e.height;
  if (pitch) *pitch = e.pitch;
  return e.pixels;
}

uint32_t ddraw_create_surface(uint32_t args) {
  uint32_t desc = ddraw_arg(args, 1);
  uint32_t flags = guest_r32(desc + 4);
  uint32_t back_count = (flags & kDdsdBackBufferCount) ? guest_r32(desc + 20) : 0;
  uint32_t caps = guest_r32(desc + 104);
  bool primary = (caps & kDdsCapsPrimarySurface) != 0;
  // A primary takes its size from the display mode at this moment, not from the description; a
  // later mode change does not resize it.
  uint32_t width = primary ? g_ddraw.state.display_width : guest_r32(desc + 12);
  uint32_t height = primary ? g_ddraw.state.display_height : guest_r32(desc + 8);
  uint32_t spare = width == 640 ? kDdSpareColumns : 0;
  // The pitch covers the spare columns on both sides, so stepping down a row means adding the
  // pitch, not the width.
  uint32_t pitch = width + 2 * spare;

  // Checked before anything is made: a primary with its back buffer takes two entries.
  if (g_ddraw.surface_count >= kDdSurfacesBeforeCreate) host_fatal("too many surfaces");

  // The entry stores the first pixel after the left spare columns; the start of the heap block is
  // therefore pixels - spare, which the release depends on.
  uint32_t pixels = pixel_block_new(width, height, pitch) + spare;
  uint32_t object = ddraw_object_new(g_ddraw.methods.surface);
  uint32_t index = g_ddraw.surface_count++;
  g_ddraw.surfaces[index] = EmuSurface{object, pixels, width, height, pitch, caps, 0, 0, 0, spare,
                                       primary ? 1u : 0u, 0, 1};
  bool back_made = false;
  if (primary) {
    g_ddraw.state.primary = static_cast<int32_t>(index);
    if (back_count != 0) {
      uint32_t back_pixels = pixel_block_new(width, height, pitch) + spare;
      uint32_t back_object = ddraw_object_new(g_ddraw.methods.surface);
      // Must directly follow the primary, where ddraw_has_back_buffer looks for it. One is made
      // however many the game asks for, and the game gets its object through
      // ddraw_surface_get_attached_surface.
      g_ddraw.surfaces[g_ddraw.surface_count++] = EmuSurface{
          back_object, back_pixels, width, height, pitch, kDdsCapsBackBuffer, 0, 0, 0, spare, 0, 1, 1};
      back_made = true;
    }
  }
  ddraw_store(ddraw_arg(args, 2), object);
  host_log("CreateSurface %ux%u caps %x back %u mem %08x%s", width, height, caps, back_count, pixels,
           back_made ? " (+ back buffer)" : "");
  return kDdOk;
}

uint32_t ddraw_surface_add_ref(uint32_t args) {
  EmuSurface* e = ddraw_surface_entry(ddraw_arg(args, 0));
  if (!e) return 1;
  e->ref_count = static_cast<int32_t>(static_cast<uint32_t>(e->ref_count) + 1);
  return static_cast<uint32_t>(e->ref_count);
}

uint32_t ddraw_surface_release(uint32_t args) {
  int32_t found = ddraw_surface_index(ddraw_arg(args, 0));
  if (found < 0) return 0;
  uint32_t index = static_cast<uint32_t>(found);
  EmuSurface& e = g_ddraw.surfaces[index];
  // A back buffer's count stops at 0: it lives and dies with its primary.
  if (!(e.back_buffer && e.ref_count <= 0)) e.ref_count = static_cast<int32_t>(static_cast<uint32_t>(e.ref_count) - 1);
  if (e.ref_count >= 1) return static_cast<uint32_t>(e.ref_count);
  if (e.back_buffer) return 0;

  // Read now, because once the table is closed up e refers to whatever entry moved into this
  // place.
  uint32_t palette = e.palette;
  uint32_t removed = ddraw_has_back_buffer(index) ? 2 : 1;
  for (uint32_t k = 0; k < removed; ++k) {
    const EmuSurface& r = g_ddraw.surfaces[index + k];
    // Flips may have exchanged the two blocks, but both entries have the same spare and both are
    // freed here, so it does not matter which holds which.
    guest_heap_free(r.pixels - r.spare);
    guest_heap_free(r.object);
  }
  // With 5 entries, index 1 and 2 removed, entries 3 and 4 move to 1 and 2. Keeping the order
  // keeps each primary next to its back buffer.
  for (uint32_t i = index; i + removed < g_ddraw.surface_count; ++i) {
    g_ddraw.surfaces[i] = g_ddraw.surfaces[i + removed];
  }
  g_ddraw.surface_count -= removed;
  primary_recompute();
  // Done after the table is closed up, since the palette's last release walks the surfaces. The
  // back buffer shares the palette without a reference of its own, so one release covers both.
  if (palette != 0) ddraw_palette_release(palette);
  return 0;
}

uint32_t ddraw_surface_flip(uint32_t args) {
  int32_t found = ddraw_surface_index(ddraw_arg(args, 0));
  if (found < 0) return kDdErrGeneric;
  uint32_t index = static_cast<uint32_t>(found);
  if (ddraw_has_back_buffer(index)) {
    EmuSurface& front = g_ddraw.surfaces[index];
    EmuSurface& back = g_ddraw.surfaces[index + 1];
    // Only the pixel addresses change places; objects, palettes and colour keys stay with their
    // entries. An address from an earlier lock now belongs to the other surface.
    uint32_t shown = back.pixels;
    back.pixels = front.pixels;
    front.pixels = shown;
  }
  ddraw_present(g_ddraw.surfaces[index], kPresentFlip);
  return kDdOk;
}

uint32_t ddraw_surface_get_attached_surface(uint32_t args) {
  int32_t found = ddraw_surface_index(ddraw_arg(args, 0));
  if (found < 0 || !ddraw_has_back_buffer(static_cast<uint32_t>(found))) return kDdErrNotFound;
  EmuSurface& back = g_ddraw.surfaces[found + 1];
  ddraw_store(ddraw_arg(args, 2), back.object);
  // Handing out the object adds a reference for the game to release. Even at 0 the back buffer
  // stays until its primary goes.
  back.ref_count = static_cast<int32_t>(static_cast<uint32_t>(back.ref_count) + 1);
  return kDdOk;
}

uint32_t ddraw_surface_get_palette(uint32_t args) {
  const EmuSurface* e = ddraw_surface_entry(ddraw_arg(args, 0));
  uint32_t palette = e ? e->palette : 0;
  ddraw_store(ddraw_arg(args, 1), palette);
  return palette != 0 ? kDdOk : kDdErrNoPaletteAttached;
}

uint32_t ddraw_surface_get_pixel_format(uint32_t args) {
  uint32_t format = ddraw_arg(args, 1);
  if (format != 0) ddraw_fill_pixel_format(format);
  return kDdOk;
}

uint32_t ddraw_surface_get_surface_desc(uint32_t args) {
  uint32_t desc = ddraw_arg(args, 1);
  if (desc == 0) return kDdOk;
  if (const EmuSurface* e = ddraw_surface_entry(ddraw_arg(args, 0))) {
    surface_desc_from_entry(desc, *e);
  } else {
    const DdrawState& s = g_ddraw.state;
    ddraw_fill_surface_desc(desc, s.display_width, s.display_height, s.display_width, 0, 0);
  }
  return kDdOk;
}

uint32_t ddraw_surface_lock(uint32_t args) {
  const EmuSurface* e = ddraw_surface_entry(ddraw_arg(args, 0));
  if (!e) return kDdErrGeneric;
  uint32_t desc = ddraw_arg(args, 2);
  // The description points at the live pixels, so writes need no copy back at unlock. No lock
  // state is kept, and repeated locks succeed.
  if (desc != 0) surface_desc_from_entry(desc, *e);
  return kDdOk;
}

uint32_t ddraw_surface_unlock(uint32_t args) {
  int32_t found = ddraw_surface_index(ddraw_arg(args, 0));
  // An unknown object gives -1, which would equal the index of a missing primary, so found is
  // tested first.
  if (found >= 0 && found == g_ddraw.state.primary) ddraw_present(g_ddraw.surfaces[found], kPresentUnlock);
  return kDdOk;
}

uint32_t ddraw_surface_set_color_key(uint32_t args) {
  EmuSurface* e = ddraw_surface_entry(ddraw_arg(args, 0));
  if (!e) return kDdOk;
  uint32_t key = ddraw_arg(args, 2);
  // The flag is separate because 0 is also a possible key value; a null pointer removes the key.
  e->has_color_key = key != 0 ? 1 : 0;
  e->color_key = key != 0 ? guest_r32(key) : 0;
  return kDdOk;
}

uint32_t ddraw_surface_set_palette(uint32_t args) {
  int32_t found = ddraw_surface_index(ddraw_arg(args, 0));
  if (found < 0) return kDdOk;
  uint32_t index = static_cast<uint32_t>(found);
  uint32_t palette = ddraw_arg(args, 1);
  uint32_t previous = g_ddraw.surfaces[index].palette;
  // Setting the same palette again leaves its count alone. A palette that is not in the table, 0
  // included, is stored without counting a reference.
  if (palette != previous) {
    int32_t p = ddraw_palette_index(palette);
    if (p >= 0) {
      int32_t& count = g_ddraw.palettes.ref_count[p];
      count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1);
    }
    g_ddraw.surfaces[index].palette = palette;
    if (previous != 0) ddraw_palette_release(previous);
  }
  if (ddraw_has_back_buffer(index)) g_ddraw.surfaces[index + 1].palette = palette;
  return kDdOk;
}
