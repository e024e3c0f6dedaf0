// DirectDrawCreate, the five method tables and the state they share.
#include <cstring>

#include "devices/ddraw/ddraw_internal.h"
#include "devices/ddraw/frame_handoff.h"
#include "host/runtime/dispatch.h"
#include "host/win32/api_binding.h"

// Holds the shared DirectDraw state and builds the guest method tables through which the game
// calls its objects. Each row gives a slot its argument count and host function; table_build turns
// the rows into guest stubs and stores their addresses in slot order. DirectDrawCreate builds the
// tables when they are not there yet, then hands out an object whose first word is the table
// address. ddraw_reset clears the palettes, the state and the frame hand-off, so the next
// DirectDrawCreate builds the tables anew.
DdrawTables g_ddraw{};

namespace {

struct MethodRow {
  const char* name;
  // The callee removes the arguments in this calling convention, so a wrong count would leave the
  // guest's stack pointer off after the call.
  int32_t words;  // argument words with the object, removed by the stub
  StubFunction function;
};

// Counted from QueryInterface at 0. It must stay the position of the SetDisplayMode row below,
// since tables_build changes that row by index.
constexpr uint32_t kSetDisplayModeSlot = 21;
// The second interface adds a refresh rate and flags to the four words of the first.
// ddraw_set_display_mode reads only words 1 to 3, so it serves both.
constexpr int32_t kSetDisplayMode2Words = 6;

// The order is the binary interface: the game calls by offset, method n at byte 4 * n, so a moved
// or dropped row would send calls to the wrong function. The object counts as a word:
// CreateSurface has 4, the object and three arguments.
constexpr MethodRow kDirectDrawRows[kDdDirectDrawSlots] = {
    {"QueryInterface", 3, ddraw_query_interface},
    {"AddRef", 1, ddraw_method_refcount},
    {"Release", 1, ddraw_release},
    {"Compact", 1, ddraw_method_ok},
    {"CreateClipper", 4, ddraw_create_clipper},
    {"CreatePalette", 5, ddraw_create_palette},
    {"CreateSurface", 4, ddraw_create_surface},
    {"DuplicateSurface", 3, ddraw_method_ok},
    {"EnumDisplayModes", 5, ddraw_enum_display_modes},
    {"EnumSurfaces", 5, ddraw_method_ok},
    {"FlipToGDISurface", 1, ddraw_method_ok},
    {"GetCaps", 3, ddraw_get_caps},
    {"GetDisplayMode", 2, ddraw_get_display_mode},
    {"GetFourCCCodes", 3, ddraw_method_ok},
    {"GetGDISurface", 2, ddraw_method_ok},
    {"GetMonitorFrequency", 2, ddraw_method_ok},
    {"GetScanLine", 2, ddraw_method_ok},
    {"GetVerticalBlankStatus", 2, ddraw_method_ok},
    {"Initialize", 2, ddraw_method_ok},
    {"RestoreDisplayMode", 1, ddraw_method_ok},
    {"SetCooperativeLevel", 3, ddraw_method_ok},
    {"SetDisplayMode", 4, ddraw_set_display_mode},
    {"WaitForVerticalBlank", 3, ddraw_wait_for_vertical_blank},
    {"GetAvailableVidMem", 4, ddraw_get_available_vid_mem},
};

// Rows that only report success still need their exact word count, because the stub removes the
// arguments whether or not the function reads them.
constexpr MethodRow kSurfaceRows[kDdSurfaceSlots] = {
    {"QueryInterface", 3, ddraw_method_ok},
    {"AddRef", 1, ddraw_surface_add_ref},
    {"Release", 1, ddraw_surface_release},
    {"AddAttachedSurface", 2, ddraw_method_ok},
    {"AddOverlayDirtyRect", 2, ddraw_method_ok},
    {"Blt", 6, ddraw_surface_blt},
    {"BltBatch", 4, ddraw_method_ok},
    {"BltFast", 6, ddraw_surface_blt_fast},
    {"DeleteAttachedSurface", 3, ddraw_method_ok},
    {"EnumAttachedSurfaces", 3, ddraw_method_ok},
    {"EnumOverlayZOrders", 4, ddraw_method_ok},
    {"Flip", 3, ddraw_surface_flip},
    {"GetAttachedSurface", 3, ddraw_surface_get_attached_surface},
    {"GetBltStatus", 2, ddraw_method_ok},
    {"GetCaps", 2, ddraw_method_ok},
    {"GetClipper", 2, ddraw_method_ok},
    {"GetColorKey", 3, ddraw_method_ok},
    {"GetDC", 2, ddraw_method_ok},
    {"GetFlipStatus", 2, ddraw_method_ok},
    {"GetOverlayPosition", 3, ddraw_method_ok},
    {"GetPalette", 2, ddraw_surface_get_palette},
    {"GetPixelFormat", 2, ddraw_surface_get_pixel_format},
    {"GetSurfaceDesc", 2, ddraw_surface_get_surface_desc},
    {"Initialize", 3, ddraw_method_ok},
    {"IsLost", 1, ddraw_method_ok},
    {"Lock", 5, ddraw_surface_lock},
    {"ReleaseDC", 2, ddraw_method_ok},
    {"Restore", 1, ddraw_method_ok},
    {"SetClipper", 2, ddraw_method_ok},
    {"SetColorKey", 3, ddraw_surface_set_color_key},
    {"SetOverlayPosition", 3, ddraw_method_ok},
    {"SetPalette", 2, ddraw_surface_set_palette},
    {"Unlock", 2, ddraw_surface_unlock},
    {"UpdateOverlay", 6, ddraw_method_ok},
    {"UpdateOverlayDisplay", 2, ddraw_method_ok},
    {"UpdateOverlayZOrder", 3, ddraw_method_ok},
};

// Release goes through a wrapper that takes the object from the argument words, as
// ddraw_palette_release itself takes the object and is also called by the surface code.
constexpr MethodRow kPaletteRows[kDdPaletteSlots] = {
    {"QueryInterface", 3, ddraw_method_ok},
    {"AddRef", 1, ddraw_palette_add_ref},
    {"Release", 1, ddraw_palette_release_method},
    {"GetCaps", 2, ddraw_method_ok},
    {"GetEntries", 5, ddraw_palette_get_entries},
    {"Initialize", 4, ddraw_method_ok},
    {"SetEntries", 5, ddraw_palette_set_entries},
};

// Clippers keep no state behind their object, so the count methods answer a constant 1 and the
// rest report success.
constexpr MethodRow kClipperRows[kDdClipperSlots] = {
    {"QueryInterface", 3, ddraw_method_ok},
    {"AddRef", 1, ddraw_method_refcount},
    {"Release", 1, ddraw_method_refcount},
    {"GetClipList", 4, ddraw_method_ok},
    {"GetHWnd", 2, ddraw_method_ok},
    {"Initialize", 3, ddraw_method_ok},
    {"IsClipListChanged", 2, ddraw_method_ok},
    {"SetClipList", 3, ddraw_method_ok},
    {"SetHWnd", 3, ddraw_method_ok},
};

uint32_t table_build(const MethodRow* rows, uint32_t count) {
  // Guest pointers take four bytes: the 7 palette slots need 28 bytes, with the last stub address
  // at offset 24.
  uint32_t table = guest_misc_alloc(4 * count);
  for (uint32_t i = 0; i < count; ++i) {
    guest_w32(table + 4 * i, guest_stub_create(rows[i].name, rows[i].words, rows[i].function));
  }
  return table;
}

void tables_build() {
  DdrawMethodTables& m = g_ddraw.methods;
  m.direct_draw = table_build(kDirectDrawRows, kDdDirectDrawSlots);
  MethodRow rows2[kDdDirectDrawSlots];
  // The shared rows are constant, so a copy carries the one different word count. Both tables call
  // the same host functions but get stubs of their own, as the stub removes the arguments.
  std::memcpy(rows2, kDirectDrawRows, sizeof rows2);
  rows2[kSetDisplayModeSlot].words = kSetDisplayMode2Words;
  m.direct_draw2 = table_build(rows2, kDdDirectDrawSlots);
  m.surface = table_build(kSurfaceRows, kDdSurfaceSlots);
  m.palette = table_build(kPaletteRows, kDdPaletteSlots);
  m.clipper = table_build(kClipperRows, kDdClipperSlots);
}

// Clearing the method table addresses is what makes DirectDrawCreate build them again. The
// palettes are left to ddraw_palettes_free, because they own host memory that a plain clear would
// lose.
void state_reset() {
  g_ddraw.surface_count = 0;
  std::memset(g_ddraw.surfaces, 0, sizeof g_ddraw.surfaces);
  g_ddraw.methods = DdrawMethodTables{};
  g_ddraw.state = DdrawState{};
}

}  // namespace

const EmuExport emu_ddraw_exports[] = {
    {"DirectDrawCreate", 3, DirectDrawCreate},
    {nullptr, 0, nullptr},
};

void ddraw_register() { emu_api_register_table(emu_ddraw_exports); }

uint32_t ddraw_object_new(uint32_t table) {
  uint32_t object = guest_heap_alloc(kDdObjectBytes);
  std::memset(guest_ptr(object), 0, kDdObjectBytes);
  // A COM object begins with the address of its method table, which the game reads to find the
  // function to call.
  guest_w32(object, table);
  return object;
}

uint32_t DirectDrawCreate(uint32_t args) {
  // Built once and then shared by all objects; a zero address means the tables are not there yet.
  if (g_ddraw.methods.direct_draw == 0) tables_build();
  ddraw_store(ddraw_arg(args, 1), ddraw_object_new(g_ddraw.methods.direct_draw));
  return kDdOk;
}

uint32_t ddraw_method_refcount(uint32_t) { return 1; }
uint32_t ddraw_method_ok(uint32_t) { return kDdOk; }

DdrawMethodTables ddraw_method_tables() { return g_ddraw.methods; }
const DdrawState& ddraw_state() { return g_ddraw.state; }
int32_t screen_generation() { return static_cast<int32_t>(g_ddraw.state.screen_generation); }

void ddraw_reset() {
  ddraw_palettes_free();
  state_reset();
  frame_handoff_reset();
}
