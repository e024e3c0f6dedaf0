#pragma once
// The game's DirectDraw, kept entirely in guest memory: the DirectDraw object, its surfaces,
// palettes and clipper are 16-byte guest objects whose first word points at a method table of API
// stubs; the host functions behind the stubs work on the host tables below. There is no display
// mode change and no video memory: the pixels are guest heap blocks the game reads and writes
// directly, and whatever reaches the shown surface goes to the frame hand-off (frame_handoff.h).
//
// Every method and ddraw_primary_get run on a guest thread that holds the guest lock, so the tables
// take no lock of their own.
#include <cstdint>

#include "host/win32/exports.h"

// Result codes.
constexpr uint32_t kDdOk = 0;
constexpr uint32_t kDdErrGeneric = 0x80004005;          // E_FAIL: object not found
constexpr uint32_t kDdErrNotFound = 0x887600FF;         // DDERR_NOTFOUND
constexpr uint32_t kDdErrNoPaletteAttached = 0x88760083;  // DDERR_NOPALETTEATTACHED

// Capabilities and flags the emulation looks at.
constexpr uint32_t kDdsCapsBackBuffer = 0x4;
constexpr uint32_t kDdsCapsPrimarySurface = 0x200;
constexpr uint32_t kDdsdBackBufferCount = 0x20;
constexpr uint32_t kDdBltColorFill = 0x400;
constexpr uint32_t kDdBltKeySrc = 0x8000;
constexpr uint32_t kDdBltFastSrcColorKey = 0x1;

// Guest layouts (bytes).
constexpr uint32_t kDdSurfaceDescBytes = 108;
constexpr uint32_t kDdSurfaceDescFlagsFilled = 0x100F;  // caps, height, width, pitch, pixel format
constexpr uint32_t kDdPixelFormatBytes = 32;
constexpr uint32_t kDdObjectBytes = 16;
constexpr uint32_t kDdPaletteRgbBytes = 768;

constexpr uint32_t kDdSurfaceCapacity = 64;
constexpr uint32_t kDdSurfacesBeforeCreate = 62;  // entries in use at which a creation is refused
constexpr uint32_t kDdPaletteFirstCapacity = 16;
constexpr uint32_t kDdSpareColumns = 104;  // on each side of a 640-wide surface
constexpr uint32_t kDdStubCount = 100;     // stubs of the five method tables

// Slot counts of the method tables.
constexpr uint32_t kDdDirectDrawSlots = 24;
constexpr uint32_t kDdSurfaceSlots = 36;
constexpr uint32_t kDdPaletteSlots = 7;
constexpr uint32_t kDdClipperSlots = 9;

// Kinds of present (ddraw_present).
enum : uint32_t {
  kPresentOther = 0,
  kPresentFlip = 1,
  kPresentUnlock = 2,
  kPresentBlt = 3,
  kPresentBltFast = 4,
  kPresentPalette = 5,
};

// One entry of the surface table. Entries are dense in creation order; a back buffer sits right
// after its primary.
struct EmuSurface {
  uint32_t object;         // guest address of the surface's 16-byte object: the entry's key
  uint32_t pixels;         // guest address of column 0 of row 0
  uint32_t width;
  uint32_t height;
  uint32_t pitch;          // width + 2 x spare
  uint32_t caps;           // DDSCAPS bits asked for (back buffer: kDdsCapsBackBuffer)
  uint32_t palette;        // guest object of the attached palette, 0 for none
  uint32_t color_key;      // the source colour key's low value
  uint32_t has_color_key;  // 0 or 1
  uint32_t spare;          // spare columns on each side: 104 for a 640-wide surface, else 0
  uint32_t primary;        // 1 for the surface made with DDSCAPS_PRIMARYSURFACE
  uint32_t back_buffer;    // 1 for the back buffer made together with the primary
  int32_t ref_count;       // 1 at creation
};

// The palette table: three parallel host arrays that grow together, doubling from 16. Entries are
// searched from the newest down; removing one moves the newest into its place. An RGB block is
// never handed back while the run lasts (the presenter may still be reading it): a removed
// palette's block stays in its slot above the used entries and serves the next palette made.
struct EmuPalette {
  uint8_t** rgb;      // 768 bytes each: red, green, blue of entries 0..255
  uint32_t* object;   // the palette's guest object
  int32_t* ref_count;  // 1 at creation
  uint32_t used;
  uint32_t capacity;
};

// Value-initialised, the state a run starts with.
struct DdrawState {
  uint32_t display_width = 640;  // SetDisplayMode records the game's choice
  uint32_t display_height = 480;
  int32_t primary = -1;             // index of the primary surface in the surface table, -1 for none
  double whole_palette_ms = -1000;  // host clock of the last whole-palette change of the shown palette
  double vblank_ms = -1000;         // the last vertical-blank tick
  uint32_t screen_generation = 0;   // raised when one palette change alters 64 or more entries
};

// The guest import DirectDrawCreate, closed by a row whose name is nullptr.
extern const EmuExport emu_ddraw_exports[];
// Makes DirectDrawCreate known to the import binding (emu_api_register_table); call before the
// program's imports are bound. Registering again changes nothing.
void ddraw_register();

// DirectDrawCreate (GUID pointer, out pointer for the object, outer object): builds the method
// tables on the first call, makes a new DirectDraw object on every call; 0.
uint32_t DirectDrawCreate(uint32_t args);

// The primary surface: stores its width, height and pitch and returns the guest address of its
// pixels (column 0); 0 when there is none (the outputs are then left as they are).
uint32_t ddraw_primary_get(uint32_t* width, uint32_t* height, uint32_t* pitch);

// Lowers a palette's count; at 0 detaches it from every surface and removes it. Returns the new
// count, or 0 when it was removed or is not found.
uint32_t ddraw_palette_release(uint32_t palette_object);

// The counter of new screens (palette changes of 64 or more entries), for the key-seen marks.
int32_t screen_generation();

// Reading the tables (presenter hand-off, diagnostics, tests).
const DdrawState& ddraw_state();
uint32_t ddraw_surface_count();
const EmuSurface* ddraw_surface_at(uint32_t index);  // nullptr beyond the used entries
const EmuSurface* ddraw_surface_find(uint32_t object);
const EmuPalette& ddraw_palettes();
// The RGB block of a palette, nullptr when it is not in the table.
const uint8_t* ddraw_palette_rgb(uint32_t palette_object);

// The method tables' guest addresses (0 before the first DirectDrawCreate).
struct DdrawMethodTables {
  uint32_t direct_draw;
  uint32_t direct_draw2;
  uint32_t surface;
  uint32_t palette;
  uint32_t clipper;
};
DdrawMethodTables ddraw_method_tables();

// Tests: forgets the method tables, the surfaces and palettes (their RGB blocks are freed) and
// returns the state to its start; the frame hand-off is reset with it.
void ddraw_reset();
