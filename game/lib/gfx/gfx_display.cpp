// The display object and the mode switch: the DirectDraw object, binding it to the game window
// (cooperative level, mode list, placement, clipper), choosing and setting a mode, building the
// palette, surfaces and bitmaps, and taking all of it down again.
#include "game/lib/gfx/gfx_display.h"

#include <bit>

#include "game/lib/crt/crt_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_ddraw_call.h"
#include "game/lib/gfx/gfx_fatal.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kDdCapsVidMemTotal = 60;
constexpr uint32_t kDdCapsVidMemFree = 64;
constexpr uint32_t kFullScreenWindow = 10000;  // asked of the window layer so it covers the screen

uint32_t field(uint32_t record, uint32_t offset) { return guest_r32(record + offset); }
void set(uint32_t record, uint32_t offset, uint32_t v) { guest_w32(record + offset, v); }
uint32_t byte(uint32_t record, uint32_t offset) { return guest_r8(record + offset); }
void set_byte(uint32_t record, uint32_t offset, uint32_t v) { guest_w8(record + offset, static_cast<uint8_t>(v)); }

// A fatal error that reports the last error word.
void fatal_with_error(GuestCpuState& c, uint32_t routine, const char* what) {
  gfx_fatal(c, routine, what, {dd_last_error(c, routine)});
}

}  // namespace

// Options and buffer count come from globals. disp_switch_mode writes the count it obtained back
// to kScreenBuffers, so unless something else sets it, the next call asks for that number.
void disp_set_mode(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t r = call_args(c, kDispSwitchMode, kDispSetMode,
                               {arg<0>(c), arg<1>(c), arg<2>(c), guest_r32(kScreenOptions), 0x20, guest_r32(kScreenBuffers)});
  // Zeroing the published size, depth and buffer count leaves no trace of the earlier mode for
  // code that reads them.
  if (r == 0) {
    guest_w32(kScreenWidth, 0);
    guest_w32(kScreenHeight, 0);
    guest_w32(kScreenDepth, 0);
    guest_w32(kDispBuffers, 0);
  }
  c.eax = r;
  ret(c);
}

// Closes what is open, stores the wishes in the display object, creates DirectDraw if needed, has
// the window thread bind the window and set the mode, then builds the surfaces and publishes the
// real values. The steps depend on each other: the mode search reads the stored size and depth,
// and the surfaces take the size the mode ended up with.
void disp_switch_mode(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispSwitchMode;
  const uint32_t d = kDisplayObject;
  int32_t width = arg<0, int32_t>(c), height = arg<1, int32_t>(c), bits = arg<2, int32_t>(c);
  const uint32_t options = arg<3>(c), bitmap_flags = arg<4>(c), buffers = arg<5>(c);
  if (guest_r32(kMemArenaBase) == 0) fatal_with_error(c, r, "display mode asked for before the memory manager");

  const uint32_t full = options & 1u;
  if (guest_r32(kDispCreated) == 1) {
    // Staying in the same kind of display (window or full screen) keeps the DirectDraw object and
    // its mode list. A change clears kDispCreated and closes everything, so the block further down
    // makes a new object. The comparison needs the old setting, so it comes before the new one is
    // stored.
    const bool same = full == byte(d, kDispFullScreen);
    guest_w32(kDispCreated, same ? 1 : 0);
    call_args(c, kDispClose, r, {d, same ? 0u : 1u});
  }
  // Options bit 0 is full screen, bit 1 system memory, bit 2 no flipping; 5 therefore means full
  // screen without flipping.
  set_byte(d, kDispFullScreen, full);
  set_byte(d, kDispSystemMemory, (options >> 1) & 1u);
  set_byte(d, kDispNoFlip, (options >> 2) & 1u);
  set(d, kDispBitmapFlags, bitmap_flags);
  set_byte(d, kDispBuffersWanted, buffers & 0xFF);

  // Zero asks for the default 640 by 480, and -1 for 1280 by 1024.
  if (width == 0) width = 640;
  if (width == -1) width = 1280;
  if (height == 0) height = 480;
  if (height == -1) height = 1024;
  // Depths 0, 15, 24 and 32 all become 16. The comparison is signed, so -1 gets past this line and
  // becomes 8 on the next.
  if (bits == 0 || bits == 15 || bits > 16) bits = 16;
  if (bits == -1) bits = 8;

  if (guest_r32(kDispCreated) == 0) {
    const uint32_t made = call_args(c, kDispCreate, r, {d});
    guest_w32(kDispCreated, made);
    // Tells disp_reactivate that this object has not been bound to the window yet; a reused object
    // skips that step.
    guest_w32(kDispNewObject, 1);
    if (made == 0) fatal_with_error(c, r, "no DirectDraw object");
    // disp_create_palette later builds the DirectDraw palette from the entries inside the display
    // object, so they must be filled before the surfaces are built.
    call_args(c, kPalCopyToDisplay, r, {d});
  } else {
    guest_w32(kDispNewObject, 0);
  }
  // Runs once until disp_shutdown clears the flag, so repeated mode switches do not set up the
  // pool or register the exit routine again.
  if (guest_r32(kDispGraphicsReady) == 0) {
    call(c, kBmpPoolInit, r);
    call_args(c, kSysOnExit, r, {kDispShutdown});
    guest_w32(kDispGraphicsReady, 1);
  }
  set(d, kDispWidth, static_cast<uint32_t>(width));
  set(d, kDispHeight, static_cast<uint32_t>(height));
  set(d, kDispBits, static_cast<uint32_t>(bits));

  // The window layer's thread binds the display and sets the mode while this thread waits.
  guest_w32(kDispWindowWait, 1);
  const uint32_t ok = call_args(c, kWndStart, r,
                                {full != 0 ? kFullScreenWindow : static_cast<uint32_t>(width),
                                 full != 0 ? kFullScreenWindow : static_cast<uint32_t>(height), full});
  // With the flag down, disp_reactivate returns 1 at once, so later calls to it leave the mode
  // alone.
  guest_w32(kDispWindowWait, 0);
  if (ok == 0) fatal_with_error(c, r, "no window for the display mode");
  if (call_args(c, kDispBuildSurfaces, r, {d}) == 0) fatal_with_error(c, r, "display surfaces cannot be made");

  guest_w32(kScreenState, kScreenStateReady);
  guest_w32(kScreenDepth, byte(d, kDispDepth));
  // Screen and back bitmap give 1 + 1 - 0 = 2, a screen alone gives 1, and neither gives 0.
  guest_w32(kScreenBuffers, 1 + (field(d, kDispBackBitmap) != 0 ? 1 : 0) - (field(d, kDispScreenBitmap) == 0 ? 1 : 0));
  guest_w32(kScreenWidth, field(d, kDispWidth));
  guest_w32(kScreenHeight, field(d, kDispHeight));
  guest_w32(kScreenRightLimit, field(d, kDispWidth) - guest_r32(kScreenInsetX));
  guest_w32(kScreenBottomLimit, field(d, kDispHeight) - guest_r32(kScreenInsetY));
  // No drawing is open here; the call is made because gfx_end loads the new screen's pixel format
  // into the context, so colour conversion works before the first gfx_begin.
  call(c, kGfxEnd, r);
  c.eax = 1;
  ret(c);
}

void disp_create(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispCreate;
  const uint32_t d = disp_record(arg<0>(c));
  // The mutex is made once and kept when the DirectDraw object is created again.
  if (guest_r32(kDispLockMutex) == 0) guest_w32(kDispLockMutex, call_args(c, kThreadCreateMutex, r, {}));
  uint32_t result = guest_import_call(c, "DirectDrawCreate", r, {0, d + kDispDirectDraw, 0});
  // A first failure is not final: the call is repeated with 2 as its first argument, and only the
  // second result is reported.
  if (result != 0) result = guest_import_call(c, "DirectDrawCreate", r, {2, d + kDispDirectDraw, 0});
  if (result != 0) {
    set(d, kDispDirectDraw, 0);
    // Recorded first because fatal_with_error reads its number back from the error word.
    dd_record(c, r, result);
    fatal_with_error(c, r, "DirectDrawCreate failed");
  }
  c.eax = 1;
  ret(c);
}

// Does its work only while disp_switch_mode waits for the window. It binds a new DirectDraw
// object, then in full screen looks through the mode list until disp_apply_mode accepts an entry.
// Returns 1 on success or when nothing needs doing, and 0 when no mode fits.
void disp_reactivate(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispReactivate;
  const uint32_t d = kDisplayObject;
  c.eax = 1;
  if (guest_r32(kDispWindowWait) == 0) {
    ret(c);
    return;
  }
  if (guest_r32(kDispNewObject) == 1 && call_args(c, kDispBindWindow, r, {d, byte(d, kDispFullScreen)}) == 0) {
    fatal_with_error(c, r, "display not bound to the window");
  }
  if (byte(d, kDispFullScreen) == 0) {
    ret(c);
    return;
  }
  // Local copies matter: disp_apply_mode overwrites the stored width, height and depth even when
  // it reports failure, and the retries must still work from the original request.
  uint32_t w = field(d, kDispWidth), h = field(d, kDispHeight);
  const uint32_t b = field(d, kDispBits);
  uint32_t start = 0;
  c.eax = 0;
  if (w < 320 || h < 200) {
    ret(c);
    return;
  }
  const uint32_t list = field(d, kDispModeList);
  const uint32_t count = field(d, kDispModeCount);
  while (w >= 320 && h >= 200) {
    // best == count stands for nothing found. Entries need the exact bit count and at least the
    // wanted size, and the least extra width wins. For 640 by 400, a 640 by 480 entry (0 extra)
    // beats 800 by 600 (160 extra). Height has no part in the ranking, and the first of equal
    // entries is kept.
    uint32_t best = count, best_difference = 100000;
    for (uint32_t i = start; i < count; ++i) {
      const uint32_t e = list + kModeEntryBytes * i;
      const uint32_t ew = guest_r32(e + kModeWidth), eh = guest_r32(e + kModeHeight);
      if (guest_r8(e + kModeBits) == b && ew >= w && eh >= h && ew - w < best_difference) {
        best = i;
        best_difference = ew - w;
      }
      guest_loop_tick();
    }
    if (best == count) break;
    if (call_args(c, kDispApplyMode, r, {d, best}) == 1) {
      c.eax = 1;
      break;
    }
    // Starting past the refused entry keeps it from being picked again and makes the loop end.
    start = best + 1;
    // Above 8 bits the request is halved after a refusal: 640 by 480 becomes 320 by 240, and the
    // next halving falls below 320 by 200 and ends the search. At 8 bits the size stays and only
    // the later entries are tried.
    if (b != 8) {
      w >>= 1;
      h >>= 1;
    }
    guest_loop_tick();
  }
  ret(c);
}

// Sets the cooperative level, builds the mode list and places the window. Returns 1 when all that
// is done, and 0 if the level, the first enumeration or the list's memory fails.
void disp_bind_window(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispBindWindow;
  const uint32_t d = disp_record(arg<0>(c));
  const uint32_t full = arg<1>(c);
  const uint32_t dd = field(d, kDispDirectDraw);
  if (dd == 0) gfx_fatal(c, r, "display bound without a DirectDraw object");
  const uint32_t window = field(d, kDispWindow);
  if (window == 0) gfx_fatal(c, r, "display bound without a window");
  c.eax = 0;
  if (dd_record(c, r, dd_method(c, dd, kDdSetCooperativeLevel, r, {window, full != 0 ? 0x51u : 0x08u})) != 0) {
    ret(c);
    return;
  }
  // A list from an earlier binding is freed and its pointer cleared before the enumeration, so the
  // early return below cannot leave a pointer to freed memory.
  if (field(d, kDispModeList) != 0) crt_free(field(d, kDispModeList));
  set(d, kDispModeList, 0);
  guest_w32(kDispModeCounted, 0);
  // This first pass has no list and only counts the modes, which gives the size to allocate.
  if (dd_record(c, r, dd_method(c, dd, kDdEnumDisplayModes, r, {0, 0, 0, kDispEnumMode})) != 0) {
    ret(c);
    return;
  }
  const uint32_t counted = guest_r32(kDispModeCounted);
  uint32_t list;
  // When the driver reports no modes, a fixed list of two 8-bit modes takes its place, so the
  // search in disp_reactivate still has entries to look at.
  if (counted == 0) {
    set(d, kDispModeCount, 2);
    list = crt_malloc(2 * kModeEntryBytes);
    if (list != 0) {
      const uint32_t modes[2][2] = {{320, 240}, {640, 480}};
      for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t e = list + kModeEntryBytes * i;
        guest_w32(e + kModeWidth, modes[i][0]);
        guest_w32(e + kModeHeight, modes[i][1]);
        guest_w8(e + kModeBuffers, 1);
        guest_w8(e + kModeBits, 8);
        guest_w8(e + kModeDepth, 8);
        guest_w8(e + kModeFlags, 0);
      }
    }
  } else {
    set(d, kDispModeCount, counted);
    list = crt_malloc(counted * kModeEntryBytes);
    if (list != 0) {
      // The callback uses this counter as its write index, so it must be back at 0 or the second
      // pass would write behind the list.
      guest_w32(kDispModeCounted, 0);
      dd_method(c, dd, kDdEnumDisplayModes, r, {0, 0, list, kDispEnumMode});
    }
  }
  set(d, kDispModeList, list);
  if (list == 0) {
    ret(c);
    return;
  }
  set(d, kDispPaletteHeader, 0x300);
  set(d, kDispPaletteCount, kPalEntryCount);
  guest_import_call(c, "SetForegroundWindow", r, {window});
  if (full == 0) {
    guest_import_call(c, "ShowCursor", r, {1});
    GuestFrame frame(c, 32);
    const uint32_t work = frame.at(0), rect = frame.at(16);
    for (uint32_t i = 0; i < 32; i += 4) guest_w32(work + i, 0);
    guest_import_call(c, "SystemParametersInfoA", r, {0x30, 0, work, 0});
    const int32_t wl = static_cast<int32_t>(guest_r32(work)), wt = static_cast<int32_t>(guest_r32(work + 4));
    const int32_t wr = static_cast<int32_t>(guest_r32(work + 8)), wb = static_cast<int32_t>(guest_r32(work + 12));
    const int32_t w = static_cast<int32_t>(field(d, kDispWidth)), h = static_cast<int32_t>(field(d, kDispHeight));
    const int32_t x = (wr - (wl + w)) / 2, y = (wb - (h + wt)) / 2;
    guest_w32(rect, static_cast<uint32_t>(x));
    guest_w32(rect + 4, static_cast<uint32_t>(y));
    guest_w32(rect + 8, static_cast<uint32_t>(x + w));
    guest_w32(rect + 12, static_cast<uint32_t>(y + h));
    const uint32_t style = guest_import_call(c, "GetWindowLongA", r, {window, 0xFFFFFFF0});
    // The rectangle so far describes the client area. AdjustWindowRect widens it by the borders
    // and title that the style calls for, so the drawing area keeps the full mode size.
    guest_import_call(c, "AdjustWindowRect", r, {rect, style, 0});
    const uint32_t left = guest_r32(rect), top = guest_r32(rect + 4);
    guest_import_call(c, "SetWindowPos", r,
                      {window, 0, left, top, guest_r32(rect + 8) - left, guest_r32(rect + 12) - top, 0x14});
    // A window shares the desktop with others, so a clipper tied to it is made here;
    // disp_build_surfaces attaches it to the primary surface.
    dd_method(c, dd, kDdCreateClipper, r, {0, d + kDispClipper, 0});
    const uint32_t clipper = field(d, kDispClipper);
    if (clipper != 0) dd_method(c, clipper, kClipperSetHwnd, r, {0, window});
  } else {
    guest_import_call(c, "ShowCursor", r, {0});
    set(d, kDispClipper, 0);
  }
  c.eax = 1;
  ret(c);
}

// Called by DirectDraw once per mode, with the list pointer as its context value. Without a list
// it only counts modes and collects depths; with one it also fills the entry at the current count.
// It returns 1 to go on with the enumeration and removes its own 8 bytes of arguments.
void disp_enum_mode(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t desc = arg<0>(c), list = arg<1>(c);
  const uint32_t flags = guest_r32(desc + kDescFlags);
  uint32_t depth;
  // A bit count of 16 can mean 15 or 16 colour bits, so the depth is taken from the masks.
  // disp_count_bits takes the joined masks in eax and answers there as well.
  if ((flags & 0x1000) == 0 || guest_r32(desc + kDescBitCount) == 16) {
    c.eax = guest_r32(desc + kDescRedMask) | guest_r32(desc + kDescGreenMask) | guest_r32(desc + kDescBlueMask);
    call(c, kDispCountBits, kDispEnumMode);
    depth = c.eax;
  } else {
    depth = guest_r32(desc + kDescBitCount) & 0xFF;
  }
  // One bit per depth, gathered over all modes: 8-bit and 16-bit modes together give 1 | 4 = 5.
  // Other depths add nothing.
  uint8_t mark = depth == 8 ? 1 : depth == 15 ? 2 : depth == 16 ? 4 : depth == 24 ? 8 : depth == 32 ? 0x10 : 0;
  guest_w8(kDispModeDepths, guest_r8(kDispModeDepths) | mark);
  const uint32_t n = guest_r32(kDispModeCounted);
  if (list != 0) {
    const uint32_t e = list + kModeEntryBytes * n;
    for (uint32_t i = 0; i < kModeEntryBytes; i += 4) guest_w32(e + i, 0);
    guest_w32(e + kModeWidth, guest_r32(desc + kDescWidth) & 0xFFFF);
    guest_w32(e + kModeHeight, guest_r32(desc + kDescHeight) & 0xFFFF);
    // The back-buffer field counts only when its flag is set. One is added for the front buffer,
    // so 2 back buffers give 3.
    guest_w8(e + kModeBuffers, static_cast<uint8_t>(1 + ((flags & 0x20) != 0 ? guest_r8(desc + kDescBackBufferCount) : 0)));
    guest_w8(e + kModeBits, static_cast<uint8_t>(guest_r32(desc + kDescBitCount)));
    guest_w8(e + kModeDepth, static_cast<uint8_t>(depth));
    guest_w8(e + kModeFlags, static_cast<uint8_t>(((flags & 0x80) != 0 ? 1 : 0) | ((flags & 0x40) != 0 ? 2 : 0)));
    disp_trace_line("mode", guest_r32(desc + kDescWidth), guest_r32(desc + kDescHeight), guest_r32(desc + kDescBitCount));
  }
  guest_w32(kDispModeCounted, n + 1);
  c.eax = 1;
  ret(c, 8);
}

// Sets a listed mode, then asks DirectDraw which mode is really active and stores that. Returns 1
// when the real bit count equals the entry's; in a window there is nothing to set and the answer
// is 1 at once.
void disp_apply_mode(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispApplyMode;
  const uint32_t d = disp_record(arg<0>(c));
  const int32_t index = arg<1, int32_t>(c);
  if (byte(d, kDispFullScreen) == 0) {
    c.eax = 1;
    ret(c);
    return;
  }
  const uint32_t list = field(d, kDispModeList);
  if (list == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  // An index at or past the end of the list falls back to the first entry.
  const uint32_t i = index < static_cast<int32_t>(field(d, kDispModeCount)) ? static_cast<uint32_t>(index) : 0;
  const uint32_t e = list + kModeEntryBytes * i;
  const uint32_t ew = guest_r32(e + kModeWidth), eh = guest_r32(e + kModeHeight), eb = guest_r8(e + kModeBits);
  const uint32_t dd = field(d, kDispDirectDraw);
  // A failure here is only recorded. The mode read back below decides the outcome.
  dd_record(c, r, dd_method(c, dd, kDdSetDisplayMode, r, {ew, eh, eb}));
  GuestFrame frame(c, kDdDescBytes);
  const uint32_t desc = frame.at(0);
  dd_clear_desc(desc);
  dd_record(c, r, dd_method(c, dd, kDdGetDisplayMode, r, {desc}));
  const uint32_t rw = guest_r32(desc + kDescWidth), rh = guest_r32(desc + kDescHeight);
  // A mode smaller than the real screen is centred: 640 on an 800-wide screen gives width 640 and
  // margin 80. Otherwise the real width is used with no margin. Height works the same way.
  if (ew < rw) {
    set(d, kDispWidth, ew);
    set(d, kDispMarginX, (rw - ew) >> 1);
  } else {
    set(d, kDispWidth, rw);
    set(d, kDispMarginX, 0);
  }
  if (eh < rh) {
    set(d, kDispHeight, eh);
    set(d, kDispMarginY, (rh - eh) >> 1);
  } else {
    set(d, kDispHeight, rh);
    set(d, kDispMarginY, 0);
  }
  const uint32_t real_bits = guest_r32(desc + kDescBitCount);
  set(d, kDispBits, real_bits);
  set(d, kDispModeIndex, i);
  guest_w32(kDispGeneration, guest_r32(kDispGeneration) + 1);
  c.eax = real_bits == eb ? 1 : 0;
  ret(c);
}

// Reads the driver's abilities, makes the palette, the primary and the back surface, then wraps
// them in bitmap headers for the drawers. Returns 1 on success and 0 if a surface cannot be
// described; a missing primary surface is fatal.
void disp_build_surfaces(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispBuildSurfaces;
  const uint32_t display = arg<0>(c);
  const uint32_t d = disp_record(display);
  guest_w32(kDispGeneration, guest_r32(kDispGeneration) + 1);
  GuestFrame frame(c, 2 * kDdCapsBytes + kDdDescBytes);
  const uint32_t caps = frame.at(0), emulation = frame.at(kDdCapsBytes), desc = frame.at(2 * kDdCapsBytes);
  for (uint32_t i = 0; i < 2 * kDdCapsBytes; i += 4) guest_w32(caps + i, 0);
  // DirectDraw requires each structure to hold its own size before the call.
  guest_w32(caps, kDdCapsBytes);
  guest_w32(emulation, kDdCapsBytes);
  dd_method(c, field(d, kDispDirectDraw), kDdGetCaps, r, {caps, emulation});
  const uint32_t driver_caps = guest_r32(caps + 4);
  set_byte(d, kDispCanPalette, (driver_caps & kDdCapsPalette) != 0 ? 1 : 0);
  if (byte(d, kDispBuffersWanted) == 0) set_byte(d, kDispBuffersWanted, 1);
  if (byte(d, kDispBuffersWanted) > 2) gfx_fatal(c, r, "more than two display buffers wanted");
  // Cleared before anything is made, so an early return leaves zeros instead of pointers to
  // surfaces already released.
  for (uint32_t f : {kDispLockedAddress, kDispLockedSurface, kDispPrimary, kDispBackSurface, kDispScreenBitmap, kDispBackBitmap}) {
    set(d, f, 0);
  }
  guest_w32(kDispBuffers, byte(d, kDispBuffersWanted));
  // On a bank-switched card, system memory is forced and flipping is turned off, whatever the
  // options asked for.
  if ((driver_caps & kDdCapsBankSwitched) != 0) {
    set_byte(d, kDispSystemMemory, 1);
    set_byte(d, kDispNoFlip, 1);
    guest_w32(kDispBankSwitched, 1);
  }
  // Flipping needs full screen, so a window gets a single display buffer; a back buffer is then
  // made separately below.
  if (byte(d, kDispFullScreen) == 0 || byte(d, kDispNoFlip) != 0) guest_w32(kDispBuffers, 1);
  uint32_t flags = (d == kDisplayObject ? 1u : 0u) | (byte(d, kDispFullScreen) != 0 ? 4u : 0u) |
                   (byte(d, kDispSystemMemory) == 0 ? 0x10u : 0u);
  set(d, kDispPalette, call_args(c, kDispCreatePalette, r, {display, kPalEntryCount}));

  auto make_primary = [&](uint32_t backs, uint32_t f) {
    return call_args(c, kDispCreateSurface, r,
                     {display, field(d, kDispWidth), field(d, kDispHeight), field(d, kDispBits), backs, f, field(d, kDispPalette)});
  };
  // The request is relaxed in steps: first as asked, then without the 0x10 flag that is set when
  // system memory is not wanted, and last with no back buffers at all. On the main display in full
  // screen, the flags go from 0x15 to 0x05.
  uint32_t primary = make_primary(guest_r32(kDispBuffers) - 1, flags);
  if (primary == 0) primary = make_primary(guest_r32(kDispBuffers) - 1, flags & ~0x10u);
  if (primary == 0 && guest_r32(kDispBuffers) > 1) {
    guest_w32(kDispBuffers, 1);
    primary = make_primary(0, flags & ~0x10u);
  }
  if (primary == 0) fatal_with_error(c, r, "no primary surface");
  if (field(d, kDispClipper) != 0) dd_method(c, primary, kSurfSetClipper, r, {field(d, kDispClipper)});
  dd_clear_desc(desc);
  dd_method(c, primary, kSurfGetSurfaceDesc, r, {desc});
  set_byte(d, kDispModeX, (guest_r32(desc + kDescCaps) & kDdsCapsModeX) != 0 ? 1 : 0);
  // A Mode X primary is released and made again with two back buffers. The lock is given up first
  // if it is on this surface, and the description is read again because the later steps rely on
  // the new surface.
  if (byte(d, kDispModeX) != 0) {
    guest_w32(kDispBuffers, byte(d, kDispNoFlip) != 0 ? 1 : 2);
    set_byte(d, kDispBuffersWanted, 2);
    if (field(d, kDispLockedSurface) == primary) call_args(c, kDispUnlock, r, {display});
    dd_method(c, primary, kSurfRelease, r, {});
    primary = make_primary(2, flags);
    if (primary == 0) gfx_fatal(c, r, "no Mode X primary surface");
    dd_clear_desc(desc);
    dd_method(c, primary, kSurfGetSurfaceDesc, r, {desc});
  }
  const uint32_t bit_count = guest_r32(desc + kDescBitCount);
  // Depth and bit count can differ: a 5-5-5 surface stores depth 15 here but 16 in kDispBits.
  set_byte(d, kDispDepth, dd_desc_depth(desc));
  set(d, kDispBits, bit_count);
  set_byte(d, kDispFlipping, guest_r32(kDispBuffers) > 1 ? 1 : 0);
  set(d, kDispPrimary, primary);

  if (byte(d, kDispFlipping) == 0) {
    if (byte(d, kDispSystemMemory) == 0) {
      uint32_t back = call_args(c, kDispCreateSurface, r,
                                {display, field(d, kDispWidth), field(d, kDispHeight), field(d, kDispBits), 0, 0, 0});
      if (back == 0) {
        back = call_args(c, kDispCreateSurface, r,
                         {display, field(d, kDispWidth), field(d, kDispHeight), field(d, kDispBits), 0, 8, 0});
      }
      set(d, kDispBackSurface, back);
    }
  } else {
    set(d, kDispWidth, guest_r32(desc + kDescWidth));
    set(d, kDispHeight, guest_r32(desc + kDescHeight));
    // disp_get_back_buffer takes the primary surface in eax and leaves the back surface there.
    c.eax = primary;
    call(c, kDispGetBackBuffer, r);
    set(d, kDispBackSurface, c.eax);
  }
  if (field(d, kDispPrimary) == 0) fatal_with_error(c, r, "primary surface missing");

  const uint32_t depth = byte(d, kDispDepth);
  dd_clear_desc(desc);
  // Sets the failure result for the two early returns that follow.
  c.eax = 0;
  if (dd_record(c, r, dd_method(c, primary, kSurfGetSurfaceDesc, r, {desc})) != 0) {
    ret(c);
    return;
  }
  set(d, kDispScreenBitmap,
      call_args(c, kBmpInitSurfaceHeader, r,
                {field(d, kDispWidth), field(d, kDispHeight), guest_r32(desc + kDescPitch), depth, kWhereScreen,
                 guest_r32(desc + kDescSurface), primary}));
  // With a back surface, the back bitmap is a header around it. Without one, a bitmap of the
  // screen's size is created if two buffers are wanted; otherwise the pointer stays 0.
  const uint32_t back = field(d, kDispBackSurface);
  if (back != 0) {
    dd_clear_desc(desc);
    if (dd_record(c, r, dd_method(c, back, kSurfGetSurfaceDesc, r, {desc})) != 0) {
      ret(c);
      return;
    }
    set(d, kDispBackBitmap,
        call_args(c, kBmpInitSurfaceHeader, r,
                  {field(d, kDispWidth), field(d, kDispHeight), guest_r32(desc + kDescPitch), depth, kWhereBack,
                   guest_r32(desc + kDescSurface), back}));
  } else if (byte(d, kDispBuffersWanted) > 1) {
    set(d, kDispBackBitmap,
        call_args(c, kBmpCreateDepth, r, {field(d, kDispWidth), field(d, kDispHeight), depth, field(d, kDispBitmapFlags)}));
  }
  // Created once and kept over mode switches, since disp_close leaves it alone. gfx_begin draws
  // into it when a lock fails.
  if (field(d, kDispDefaultBitmap) == 0) {
    set(d, kDispDefaultBitmap, call_args(c, kBmpCreateDepth, r, {8, 16, depth, field(d, kDispBitmapFlags)}));
  }
  // The surfaces are fresh, so gfx_begin and gfx_end need not reopen the display again.
  set_byte(d, kDispReopenWanted, 0);
  call_args(c, kDispClearBuffers, r, {display, 0});
  disp_trace_line("surfaces", field(d, kDispWidth), field(d, kDispHeight), guest_r32(kDispBuffers));
  c.eax = 1;
  ret(c);
}

// Turns the library's own flag bits into a DirectDraw description, creates the surface, then gives
// it a colour key and palette where they apply. Returns the surface, or 0 if it cannot be created.
void disp_create_surface(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispCreateSurface;
  const uint32_t d = disp_record(arg<0>(c));
  const uint32_t width = arg<1>(c), height = arg<2>(c), bits = arg<3>(c), backs = arg<4>(c), flags = arg<5>(c);
  const uint32_t palette = arg<6>(c);
  GuestFrame frame(c, kDdDescBytes + 4 + 32 + 8);
  const uint32_t desc = frame.at(0), out = frame.at(kDdDescBytes), format = frame.at(kDdDescBytes + 4),
                 key = frame.at(kDdDescBytes + 36);
  dd_clear_desc(desc);
  uint32_t caps = 0, desc_flags = 0;
  if (backs >= 1) {
    caps = 0x18;
    desc_flags = 0x20;
  }
  if ((flags & 1) != 0) {
    caps |= 0x200;
  } else if ((flags & 2) != 0) {
    caps |= 0x400;
  } else {
    caps |= 0x40;
  }
  const bool offscreen = (flags & 3) == 0;
  if ((flags & 8) != 0) {
    caps |= 0x800;
  } else if ((flags & 0x10) != 0) {
    caps |= 0x4000;
  } else if (offscreen) {
    caps |= 0x800;
  }
  // DirectDraw reads only the fields that the description flags announce. Height and width are
  // written below in every case, but count only for surfaces made with flag bits 0 to 2 clear.
  if ((flags & 7) == 0) desc_flags |= 6;
  if (byte(d, kDispCanPalette) != 0 && bits != 0) {
    guest_w32(desc + kDescPixelFormat, 0x20);
    guest_w32(desc + kDescBitCount, bits);
    guest_w32(desc + kDescPixelFormat + 4, bits == 4 ? 8u : bits == 8 ? 0x20u : 0u);
    desc_flags |= 0x1000;  // DDSD_PIXELFORMAT announces the pixel format
  }
  guest_w32(desc + kDescFlags, desc_flags);
  guest_w32(desc + kDescCaps, caps);
  guest_w32(desc + kDescHeight, height);
  guest_w32(desc + kDescWidth, width);
  guest_w32(desc + kDescBackBufferCount, backs);
  guest_w32(out, 0);
  if (dd_record(c, r, dd_method(c, field(d, kDispDirectDraw), kDdCreateSurface, r, {desc, out, 0})) != 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  const uint32_t surface = guest_r32(out);
  for (uint32_t i = 0; i < 32; i += 4) guest_w32(format + i, 0);
  guest_w32(format, 32);
  dd_method(c, surface, kSurfGetPixelFormat, r, {format});
  // Surfaces of up to 8 bits treat index 255 as the transparent colour; low and high end of the
  // key range are equal, so no other index is affected.
  if (guest_r32(format + 12) < 9) {
    guest_w32(key, 255);
    guest_w32(key + 4, 255);
    dd_method(c, surface, kSurfSetColorKey, r, {8, key});
  }
  // A lost surface refuses its palette, so it is restored and the palette set once more. The
  // result of that second try is recorded.
  if (palette != 0 && dd_method(c, surface, kSurfSetPalette, r, {palette}) == kDdErrSurfaceLost) {
    dd_method(c, surface, kSurfRestore, r, {});
    dd_record(c, r, dd_method(c, surface, kSurfSetPalette, r, {palette}));
  }
  c.eax = surface;
  ret(c);
}

void disp_create_palette(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispCreatePalette;
  const uint32_t d = disp_record(arg<0>(c));
  const uint32_t flags = arg<1>(c) > 16 ? 0x4Cu : 0x49u;
  GuestFrame frame(c, 4);
  // Cleared first, so a failed creation returns 0.
  guest_w32(frame.at(0), 0);
  dd_record(c, r, dd_method(c, field(d, kDispDirectDraw), kDdCreatePalette, r, {flags, d + kDispEntries, frame.at(0), 0}));
  c.eax = guest_r32(frame.at(0));
  ret(c);
}

// Takes down surfaces and headers in either case. With a non-zero second argument it also restores
// the desktop mode and releases DirectDraw and the mode list; with zero these stay for the next
// disp_switch_mode.
void disp_close(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispClose;
  const uint32_t display = arg<0>(c), full = arg<1>(c);
  const uint32_t d = disp_record(display);
  // Any lock ends first, while its surface still exists.
  if (field(d, kDispLockedAddress) != 0) call_args(c, kDispUnlock, r, {display});
  const uint32_t dd = field(d, kDispDirectDraw);
  if (full != 0 && dd != 0) {
    dd_method(c, dd, kDdRestoreDisplayMode, r, {});
    if (byte(kDisplayObject, kDispFlipping) != 0) dd_method(c, dd, kDdFlipToGdiSurface, r, {});
  }
  // The bitmap headers go before the surfaces they describe.
  for (uint32_t f : {kDispBackBitmap, kDispScreenBitmap}) {
    if (field(d, f) != 0) call_args(c, kBmpFreeSurfaceHeader, r, {field(d, f)});
    set(d, f, 0);
  }
  for (uint32_t f : {kDispBackSurface, kDispPrimary}) {
    const uint32_t surface = field(d, f);
    if (surface != 0) {
      if (surface == field(d, kDispLockedSurface)) call_args(c, kDispUnlock, r, {display});
      dd_method(c, surface, kSurfRelease, r, {});
    }
    set(d, f, 0);
  }
  if (field(d, kDispClipper) != 0) dd_method(c, field(d, kDispClipper), kClipperRelease, r, {});
  set(d, kDispClipper, 0);
  if (full != 0) {
    if (dd != 0) dd_method(c, dd, kDdRelease, r, {});
    set(d, kDispDirectDraw, 0);
    if (field(d, kDispModeList) != 0) crt_free(field(d, kDispModeList));
    set(d, kDispModeList, 0);
  }
  ret(c);
}

// Each half is guarded by its own flag, which is cleared afterwards, so a second call does
// nothing. The display is closed first, which leaves gfx_end no screen bitmap to copy a pixel
// format from, and the default bitmap is destroyed before the bitmap pool is freed.
void disp_shutdown(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispShutdown;
  if (guest_r32(kDispCreated) == 1) {
    call_args(c, kDispClose, r, {kDisplayObject, 1});
    guest_w32(kDispCreated, 0);
  }
  if (guest_r32(kDispGraphicsReady) == 1) {
    call(c, kGfxEnd, r);
    const uint32_t bitmap = field(kDisplayObject, kDispDefaultBitmap);
    if (bitmap != 0) call_args(c, kBmpDestroy, r, {bitmap});
    set(kDisplayObject, kDispDefaultBitmap, 0);
    call(c, kBmpPoolFree, r);
    call(c, kWndShutdown, r);
    guest_w32(kDispGraphicsReady, 0);
  }
  ret(c);
}

// Each output pointer may be 0, and that value is then skipped.
void disp_get_caps(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispGetCaps;
  const uint32_t d = disp_record(arg<0>(c));
  const uint32_t total = arg<1>(c), free_out = arg<2>(c), bank = arg<3>(c), depths = arg<4>(c);
  const uint32_t dd = field(d, kDispDirectDraw);
  c.eax = 0;
  if (dd == 0) {
    ret(c);
    return;
  }
  GuestFrame frame(c, 2 * kDdCapsBytes);
  const uint32_t caps = frame.at(0), emulation = frame.at(kDdCapsBytes);
  for (uint32_t i = 0; i < 2 * kDdCapsBytes; i += 4) guest_w32(caps + i, 0);
  guest_w32(caps, kDdCapsBytes);
  guest_w32(emulation, kDdCapsBytes);
  if (dd_record(c, r, dd_method(c, dd, kDdGetCaps, r, {caps, emulation})) != 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  if (total != 0) guest_w32(total, guest_r32(caps + kDdCapsVidMemTotal));
  if (free_out != 0) guest_w32(free_out, guest_r32(caps + kDdCapsVidMemFree));
  if (bank != 0) guest_w32(bank, (guest_r32(caps + 4) & kDdCapsBankSwitched) != 0 ? 1 : 0);
  if (depths != 0) {
    // Both are cleared because the callback only adds to them. With no list given, the pass
    // collects the depths and a fresh count.
    guest_w32(kDispModeDepths, 0);
    guest_w32(kDispModeCounted, 0);
    dd_method(c, dd, kDdEnumDisplayModes, r, {0, 0, 0, kDispEnumMode});
    guest_w32(depths, guest_r8(kDispModeDepths));
  }
  // If depths were not asked for, this tests the count left by the last enumeration.
  c.eax = static_cast<int32_t>(guest_r32(kDispModeCounted)) > 0 ? 1 : 0;
  ret(c);
}

// Can be called before any mode is set, as it makes the DirectDraw object itself when there is
// none. Returns the total video memory, or 0 if the query fails.
void disp_query_hardware(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispQueryHardware;
  const uint32_t depths = arg<0>(c), bank = arg<1>(c);
  if (field(kDisplayObject, kDispDirectDraw) == 0) {
    call_args(c, kDispCreate, r, {kDisplayObject});
    call_args(c, kPalCopyToDisplay, r, {kDisplayObject});
  }
  GuestFrame frame(c, 4);
  guest_w32(frame.at(0), 0);
  const uint32_t ok = call_args(c, kDispGetCaps, r, {kDisplayObject, frame.at(0), 0, bank, depths});
  c.eax = ok == 1 ? guest_r32(frame.at(0)) : 0;
  ret(c);
}

// Works in registers alone: the value arrives in eax and the number of set bits replaces it, so
// 0x7C00 gives 5.
void disp_count_bits(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(std::popcount(c.eax));
  ret(c);
}

void disp_get_window(GuestCpuState& c) {
  c.eax = field(kDisplayObject, kDispWindow);
  ret(c);
}

void disp_get_client_size(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t width = arg<0>(c), height = arg<1>(c);
  GuestFrame frame(c, 16);
  const uint32_t rect = frame.at(0);
  // Zeroed first, so a call that fails without touching the rectangle reports a size of 0 by 0.
  for (uint32_t i = 0; i < 16; i += 4) guest_w32(rect + i, 0);
  guest_import_call(c, "GetClientRect", kDispGetClientSize, {field(kDisplayObject, kDispWindow), rect});
  guest_w32(width, guest_r32(rect + 8) - guest_r32(rect));
  guest_w32(height, guest_r32(rect + 12) - guest_r32(rect + 4));
  ret(c);
}

void disp_show_window(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The argument works in reverse of the routine's name: non-zero hides the window, zero shows it.
  c.eax = guest_import_call(c, "ShowWindow", kDispShowWindow, {field(kDisplayObject, kDispWindow), arg<0>(c) != 0 ? 0u : 5u});
  ret(c);
}
