#pragma once
// What the DirectDraw files share: the tables, lookups and the method functions the method tables
// are built of. Each method gets the guest address of its argument words (word 0 is the object).
#include <cstdint>

#include "devices/ddraw/ddraw.h"
#include "host/runtime/guest_memory.h"

struct DdrawTables {
  EmuSurface surfaces[kDdSurfaceCapacity];
  uint32_t surface_count;
  EmuPalette palettes;
  DdrawState state;
  DdrawMethodTables methods;
};
extern DdrawTables g_ddraw;

// Argument word n.
inline uint32_t ddraw_arg(uint32_t args, uint32_t n) { return guest_r32(args + 4 * n); }
// Stores a result word through a pointer the game gave; a null pointer receives nothing.
inline void ddraw_store(uint32_t address, uint32_t value) {
  if (address != 0) guest_w32(address, value);
}

// Index of the surface entry whose object is `object`, -1 when none.
int32_t ddraw_surface_index(uint32_t object);
EmuSurface* ddraw_surface_entry(uint32_t object);
// True when entry index + 1 exists and is a back buffer (the back buffer of entry `index`).
bool ddraw_has_back_buffer(uint32_t index);
// Index of the palette entry (newest first), -1 when none.
int32_t ddraw_palette_index(uint32_t object);
// A new 16-byte guest object whose first word is `table`.
uint32_t ddraw_object_new(uint32_t table);

// Fills a DDSURFACEDESC (cleared first) and a DDPIXELFORMAT.
void ddraw_fill_pixel_format(uint32_t format);
void ddraw_fill_surface_desc(uint32_t desc, uint32_t width, uint32_t height, uint32_t pitch, uint32_t pixels,
                             uint32_t caps);

// Shared slot functions: the reference counts of objects that are never freed, and success.
uint32_t ddraw_method_refcount(uint32_t args);
uint32_t ddraw_method_ok(uint32_t args);

// DirectDraw object.
uint32_t ddraw_query_interface(uint32_t args);
uint32_t ddraw_release(uint32_t args);
uint32_t ddraw_create_clipper(uint32_t args);
uint32_t ddraw_create_palette(uint32_t args);
uint32_t ddraw_create_surface(uint32_t args);
uint32_t ddraw_enum_display_modes(uint32_t args);
uint32_t ddraw_get_caps(uint32_t args);
uint32_t ddraw_get_display_mode(uint32_t args);
uint32_t ddraw_set_display_mode(uint32_t args);
uint32_t ddraw_wait_for_vertical_blank(uint32_t args);
uint32_t ddraw_get_available_vid_mem(uint32_t args);

// Surface.
uint32_t ddraw_surface_add_ref(uint32_t args);
uint32_t ddraw_surface_release(uint32_t args);
uint32_t ddraw_surface_blt(uint32_t args);
uint32_t ddraw_surface_blt_fast(uint32_t args);
uint32_t ddraw_surface_flip(uint32_t args);
uint32_t ddraw_surface_get_attached_surface(uint32_t args);
uint32_t ddraw_surface_get_palette(uint32_t args);
uint32_t ddraw_surface_get_pixel_format(uint32_t args);
uint32_t ddraw_surface_get_surface_desc(uint32_t args);
uint32_t ddraw_surface_lock(uint32_t args);
uint32_t ddraw_surface_set_color_key(uint32_t args);
uint32_t ddraw_surface_set_palette(uint32_t args);
uint32_t ddraw_surface_unlock(uint32_t args);

// Palette.
uint32_t ddraw_palette_add_ref(uint32_t args);
uint32_t ddraw_palette_release_method(uint32_t args);
uint32_t ddraw_palette_get_entries(uint32_t args);
uint32_t ddraw_palette_set_entries(uint32_t args);

// Forgets the palettes and frees their RGB blocks (tests).
void ddraw_palettes_free();

// The widened race view's answer through the hand-off's hooks (false without a hook).
bool frame_handoff_wide_view_shown();
// Clears the present statistics and the wide choice (tests).
void ddraw_present_reset();
