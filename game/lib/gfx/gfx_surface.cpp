// Surface operations of the display layer: locks into drawing headers under the lock mutex,
// flips, vertical blanks, palettes, descriptions, blits, fills and device contexts.
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_ddraw_call.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_fatal.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Carries out surface work by reading and writing words of guest display records and calling
// DirectDraw methods through dd_method. The lock pair is the centre: disp_lock takes the mutex and
// stores the locked surface and its address, and disp_unlock clears both and lets the mutex go.
// Flip, relock, palette upload and surface release go through that pair, since they must not run
// on, or must renew, a held lock. The blits and fills take surfaces directly and move coordinates
// by the margins when a surface is the primary.
uint32_t surface_field(uint32_t record, uint32_t offset) { return guest_r32(record + offset); }

// A zero answer from the thread query for thread 0 ends in gfx_fatal. disp_lock reaches this check
// after its early exit for a surface already held, while disp_unlock makes it first.
void require_main_thread(GuestCpuState& c, uint32_t routine) {
  if (call_args(c, kThreadIsCurrent, routine, {0}) == 0) gfx_fatal(c, routine, "surface lock outside the main thread");
}

uint32_t clock_ms(GuestCpuState& c, uint32_t routine) { return call_args(c, kSysClockMs, routine, {}); }

// A rectangle of four words in guest memory.
void put_rect(uint32_t at, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // The order left, top, right, bottom is that of a Win32 RECT, as DirectDraw expects. Right and
  // bottom are exclusive: x 5 with width 10 is stored as 5 and 15.
  guest_w32(at, static_cast<uint32_t>(left));
  guest_w32(at + 4, static_cast<uint32_t>(top));
  guest_w32(at + 8, static_cast<uint32_t>(right));
  guest_w32(at + 12, static_cast<uint32_t>(bottom));
}

// The margin rule: coordinates on the primary surface are shifted into the used area.
void shift_on_primary(uint32_t surface, uint32_t rect) {
  // The zero test keeps a null surface from matching a primary field that is itself 0. Both edges
  // move by the same margin, so the size stays: with margins 8 and 4, (0, 0, 320, 200) becomes (8,
  // 4, 328, 204).
  if (surface == 0 || surface != surface_field(kDisplayObject, kDispPrimary)) return;
  const uint32_t mx = surface_field(kDisplayObject, kDispMarginX), my = surface_field(kDisplayObject, kDispMarginY);
  guest_w32(rect, guest_r32(rect) + mx);
  guest_w32(rect + 4, guest_r32(rect + 4) + my);
  guest_w32(rect + 8, guest_r32(rect + 8) + mx);
  guest_w32(rect + 12, guest_r32(rect + 12) + my);
}

// The result slot is zeroed first, so a failed call that leaves it alone yields 0.
// GetAttachedSurface adds a reference, which then belongs to whoever receives the surface.
uint32_t attached(GuestCpuState& c, uint32_t routine, uint32_t surface, uint32_t caps) {
  GuestFrame frame(c, 8);
  guest_w32(frame.at(0), caps);
  guest_w32(frame.at(4), 0);
  dd_record(c, routine, dd_method(c, surface, kSurfGetAttachedSurface, routine, {frame.at(0), frame.at(4)}));
  return guest_r32(frame.at(4));
}

}  // namespace

// Locks a surface and points the given drawing header at its pixels, with 1 in eax for success and
// 0 for failure. After success the mutex stays held until disp_unlock, so each real lock needs its
// unlock. A null surface just drops the current lock.
void disp_lock(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispLock;
  const uint32_t display = arg<0>(c), surface = arg<1>(c), header = arg<2>(c);
  const uint32_t rec = disp_record(display);
  // A surface already held is answered at once: the mutex is not taken a second time, the count
  // does not rise and the header passed in is left as it is.
  if (surface != 0 && surface == surface_field(rec, kDispLockedSurface)) {
    c.eax = 1;
    ret(c);
    return;
  }
  require_main_thread(c, r);
  // A display record holds one lock at a time. The old one goes first, which also gives back the
  // mutex before it is requested again below.
  if (surface_field(rec, kDispLockedSurface) != 0) call_args(c, kDispUnlock, r, {display});
  if (surface == 0) {
    guest_w32(kDispLockFailed, 0);
    c.eax = 1;
    ret(c);
    return;
  }
  GuestFrame frame(c, 16 + kDdDescBytes);
  const uint32_t rect = frame.at(0), desc = frame.at(16);
  const uint32_t mx = surface_field(rec, kDispMarginX), my = surface_field(rec, kDispMarginY);
  // A zero rectangle argument makes DirectDraw lock the whole surface. A primary with margins
  // locks just its used area instead: margins 8 and 4 on 640 by 480 give (8, 4, 648, 484).
  uint32_t rect_arg = 0, addition = 0;
  if (surface == surface_field(rec, kDispPrimary) && (mx != 0 || my != 0)) {
    put_rect(rect, static_cast<int32_t>(mx), static_cast<int32_t>(my), static_cast<int32_t>(surface_field(rec, kDispWidth) + mx),
             static_cast<int32_t>(surface_field(rec, kDispHeight) + my));
    rect_arg = rect;
    if (guest_r8(rec + kDispFullScreen) == 0) {
      // With the full-screen byte at 0 the header address is moved by (bytes a pixel - 1) *
      // margin: 16 bits and a margin of 10 add 10 bytes, 8 bits add none. The stored lock address
      // stays without this addition, because Unlock needs the pointer that Lock returned.
      addition = static_cast<uint32_t>((static_cast<int32_t>(surface_field(rec, kDispBits)) / 8 - 1) * static_cast<int32_t>(mx));
    }
  }
  // Taken before the surface is touched. The failure path below releases it; on success
  // disp_unlock does.
  call_args(c, kThreadLockMutex, r, {guest_r32(kDispLockMutex)});
  dd_clear_desc(desc);
  uint32_t result = dd_method(c, surface, kSurfLock, r, {rect_arg, desc, 1, 0});
  // A lost surface gets one restore and one more try. The primary is restored too if it is another
  // surface and also lost. Restore brings back the memory but not the picture, and a second
  // failure falls through to the error path.
  if (result == kDdErrSurfaceLost) {
    guest_w32(kDispGeneration, guest_r32(kDispGeneration) + 1);
    dd_method(c, surface, kSurfRestore, r, {});
    const uint32_t primary = surface_field(rec, kDispPrimary);
    if (surface != primary && dd_method(c, primary, kSurfIsLost, r, {}) != 0) dd_method(c, primary, kSurfRestore, r, {});
    dd_clear_desc(desc);
    result = dd_method(c, surface, kSurfLock, r, {rect_arg, desc, 1, 0});
  }
  // Read after Lock returns, so the held time in disp_unlock leaves out the wait for the lock
  // itself.
  guest_w32(kDispLockStart, clock_ms(c, r));
  if (result != 0) {
    guest_w32(kDispLockLast, 0xFFFFFFFF);
    // The trace state limits output to changes: a failure is written when the state is 1 and sets
    // 0, a success is written when it is 0 and sets 1. A long run of equal results therefore gives
    // one line.
    if (guest_r32(kDispLockTraceState) == 1) {
      disp_trace_line("lock failed", result);
      guest_w32(kDispLockTraceState, 0);
    }
    dd_record(c, r, result);
    guest_w32(rec + kDispLockedAddress, 0);
    guest_w32(rec + kDispLockedSurface, 0);
    call_args(c, kThreadUnlockMutex, r, {guest_r32(kDispLockMutex)});
    guest_w32(kDispLockFailed, 1);
    c.eax = 0;
    ret(c);
    return;
  }
  if (guest_r32(kDispLockTraceState) == 0) {
    disp_trace_line("lock", surface);
    guest_w32(kDispLockTraceState, 1);
  }
  const uint32_t pixels = guest_r32(desc + kDescSurface);
  guest_w32(rec + kDispLockedSurface, surface);
  guest_w32(rec + kDispLockedAddress, pixels);
  guest_w32(kDispLockCount, guest_r32(kDispLockCount) + 1);
  // The header is optional; without one the surface is locked and the drawing headers stay
  // untouched. The pitch comes from the descriptor, as it can be larger than width times pixel
  // size.
  if (header != 0) call_args(c, kBmpUpdateFromLock, r, {header, guest_r32(desc + kDescPitch), pixels + addition});
  guest_w32(kDispLockFailed, 0);
  c.eax = 1;
  ret(c);
}

// With nothing locked this clears the failure flag and does no more, so a repeated call does not
// release the mutex twice. eax is 0 either way.
void disp_unlock(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispUnlock;
  const uint32_t rec = disp_record(arg<0>(c));
  require_main_thread(c, r);
  const uint32_t surface = surface_field(rec, kDispLockedSurface);
  if (surface != 0) {
    dd_method(c, surface, kSurfUnlock, r, {surface_field(rec, kDispLockedAddress)});
    guest_w32(rec + kDispLockedSurface, 0);
    guest_w32(rec + kDispLockedAddress, 0);
    guest_w32(kDispLockCount, guest_r32(kDispLockCount) - 1);
    // Unsigned subtraction survives a wrap of the clock: a start of 0xFFFFFFF0 and a present time
    // of 0x10 give 32 ms.
    const uint32_t held = clock_ms(c, r) - guest_r32(kDispLockStart);
    guest_w32(kDispLockLast, held);
    if (static_cast<int32_t>(held) > static_cast<int32_t>(guest_r32(kDispLockLongest))) guest_w32(kDispLockLongest, held);
    // Released last, after the lock words, the count and the timings are up to date.
    call_args(c, kThreadUnlockMutex, r, {guest_r32(kDispLockMutex)});
  }
  guest_w32(kDispLockFailed, 0);
  c.eax = 0;
  ret(c);
}

void disp_relock(GuestCpuState& c) {
  KeepRegisters keep(c);
  // Read before the unlock, which clears the field. Locking again refreshes the drawing context
  // with the present address and pitch; if that fails, drawing is ended and eax is 0. With nothing
  // locked the answer is 1.
  const uint32_t surface = surface_field(kDisplayObject, kDispLockedSurface);
  c.eax = 1;
  if (surface != 0) {
    call_args(c, kDispUnlock, kDispRelock, {0});
    if (call_args(c, kDispLock, kDispRelock, {0, surface, kDrawContext}) == 0) {
      call(c, kGfxEnd, kDispRelock);
      c.eax = 0;
    } else {
      c.eax = 1;
    }
  }
  ret(c);
}

void disp_flip(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t display = arg<0>(c), wait = arg<1>(c);
  const uint32_t rec = disp_record(display);
  // DirectDraw refuses to flip a locked surface. The lock is not taken again here, so drawing
  // after a flip needs a new one.
  call_args(c, kDispUnlock, kDispFlip, {display});
  // The null target picks the next surface of the flip chain, and flag 1 makes the call wait while
  // an earlier flip or blit is pending.
  const uint32_t result = dd_record(c, kDispFlip, dd_method(c, surface_field(rec, kDispPrimary), kSurfFlip, kDispFlip, {0, wait != 0 ? 1u : 0u}));
  c.eax = result == 0 ? 1 : 0;
  ret(c);
}

void disp_wait_vblank(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t rec = disp_record(arg<0>(c));
  // Argument 2 waits for the end of the blank (flag 4), and other values for its start (flag 1).
  // eax receives the raw DirectDraw result, where 0 is success.
  c.eax = dd_method(c, surface_field(rec, kDispDirectDraw), kDdWaitForVerticalBlank, kDispWaitVblank, {arg<1>(c) == 2 ? 4u : 1u, 0});
  ret(c);
}

void disp_vblank_status(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t rec = disp_record(arg<0>(c));
  GuestFrame frame(c, 4);
  // The slot starts at 0 ("not in the blank"): a driver that does not write it leaves that answer.
  guest_w32(frame.at(0), 0);
  dd_method(c, surface_field(rec, kDispDirectDraw), kDdGetVerticalBlankStatus, kDispVblankStatus, {frame.at(0)});
  c.eax = guest_r32(frame.at(0));
  ret(c);
}

void disp_apply_palette(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispApplyPalette;
  const uint32_t display = arg<0>(c);
  const uint32_t rec = disp_record(display);
  const uint32_t palette = surface_field(rec, kDispPalette);
  if (palette == 0) {
    dd_record(c, r, kDdErrNoPalette);
    ret(c);
    return;
  }
  // The lock is remembered and dropped for the upload, then taken again into the drawing context,
  // whose address may have changed. A failed relock ends drawing.
  const uint32_t locked = surface_field(rec, kDispLockedSurface);
  if (locked != 0) call_args(c, kDispUnlock, r, {display});
  dd_record(c, r, dd_method(c, palette, kPalSetEntriesSlot, r, {0, 0, surface_field(rec, kDispPaletteCount), rec + kDispEntries}));
  if (locked != 0 && call_args(c, kDispLock, r, {display, locked, kDrawContext}) == 0) call(c, kGfxEnd, r);
  ret(c);
}

void disp_get_palette_argb(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispGetPaletteArgb;
  const uint32_t rec = disp_record(arg<0>(c));
  const uint32_t dest = arg<1>(c);
  const uint32_t palette = surface_field(rec, kDispPalette);
  c.eax = 0;
  if (palette == 0) {
    // Without a palette the 256 colours become 0, fully transparent black, and eax is 0 as it is
    // after a successful read.
    for (uint32_t i = 0; i < 1024; i += 4) guest_w32(dest + i, 0);
    ret(c);
    return;
  }
  GuestFrame frame(c, 1024);
  const uint32_t entries = frame.at(0);
  const uint32_t result = dd_record(c, r, dd_method(c, palette, kPalGetEntriesSlot, r, {0, 0, 256, entries}));
  // A failed read leaves the caller's colours as they were and says so in eax, instead of handing
  // back whatever the local table held.
  if (result == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t e = guest_r32(entries + 4 * i);
      // Palette entries hold red in the lowest byte, so red and blue trade places and alpha is set
      // to full: 0x00CC8844 becomes 0xFF4488CC.
      guest_w32(dest + 4 * i, 0xFF000000u | (e & 0xFF) << 16 | (e & 0xFF00) | ((e >> 16) & 0xFF));
    }
  }
  c.eax = result;
  ret(c);
}

void disp_palette_set_entries(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t palette = arg<0>(c);
  c.eax = 0;
  if (palette != 0) {
    c.eax = dd_record(c, kDispPaletteSetEntries,
                      dd_method(c, palette, kPalSetEntriesSlot, kDispPaletteSetEntries, {0, arg<1>(c), arg<2>(c), arg<3>(c)}));
  }
  ret(c);
}

void disp_surface_set_palette(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispSurfaceSetPalette;
  const uint32_t surface = arg<0>(c), palette = arg<1>(c);
  const uint32_t result = dd_record(c, r, dd_method(c, surface, kSurfSetPalette, r, {palette}));
  // A lost surface is restored and given the palette once more, but not when the call was
  // detaching one with a null palette.
  if (palette != 0 && result == kDdErrSurfaceLost) {
    dd_method(c, surface, kSurfRestore, r, {});
    dd_record(c, r, dd_method(c, surface, kSurfSetPalette, r, {palette}));
  }
  // Taken from the recorded error and not from `result`, which still holds the code of the first
  // attempt.
  c.eax = dd_last_error(c, r) == 0 ? 1 : 0;
  ret(c);
}

void disp_surface_lost(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The raw code is passed on, so 0 means the surface is still usable and a non-zero value that it
  // is lost.
  c.eax = dd_method(c, arg<0>(c), kSurfIsLost, kDispSurfaceLost, {});
  ret(c);
}

void disp_reopen(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispReopen;
  const uint32_t display = arg<0>(c);
  call_args(c, kDispClose, r, {display, 0});
  // The mode index is read after the close, so kDispClose has to leave that field intact. The mode
  // comes before the surfaces, which are built for it; failure to build them is fatal.
  call_args(c, kDispApplyMode, r, {display, surface_field(disp_record(display), kDispModeIndex)});
  if (call_args(c, kDispBuildSurfaces, r, {display}) == 0) gfx_fatal(c, r, "display surfaces cannot be made again");
  c.eax = 1;
  ret(c);
}

void disp_release_surface(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t display = arg<0>(c), surface = arg<1>(c);
  // Releasing a held surface without this would leave the record naming a dead surface and the
  // mutex locked. eax then gets the reference count that Release returns.
  if (surface == surface_field(disp_record(display), kDispLockedSurface)) call_args(c, kDispUnlock, kDispReleaseSurface, {display});
  c.eax = dd_method(c, surface, kSurfRelease, kDispReleaseSurface, {});
  ret(c);
}

void disp_get_back_buffer(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The surface arrives in eax, not on the stack, here and in the two routines below. The
  // capability bits are 0x4 for a back buffer, 0x2 for an alpha surface and 0x20000 for a
  // z-buffer.
  c.eax = attached(c, kDispGetBackBuffer, c.eax, 0x4);
  ret(c);
}

void disp_get_alpha_surface(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = attached(c, kDispGetAlphaSurface, c.eax, 0x2);
  ret(c);
}

void disp_get_zbuffer(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = attached(c, kDispGetZbuffer, c.eax, 0x20000);
  ret(c);
}

void disp_describe_surface(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t surface = arg<0>(c);
  const uint32_t outs[5] = {arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c), arg<5>(c)};
  GuestFrame frame(c, kDdDescBytes);
  const uint32_t desc = frame.at(0);
  dd_clear_desc(desc);
  const uint32_t result = dd_method(c, surface, kSurfGetSurfaceDesc, kDispDescribeSurface, {desc});
  uint32_t values[5] = {0, 0, 0, 0, 0};
  if (result == 0) {
    values[0] = guest_r32(desc + kDescWidth);
    values[1] = guest_r32(desc + kDescHeight);
    values[2] = dd_desc_depth(desc);
    values[3] = guest_r32(desc + kDescPitch);
    values[4] = guest_r32(desc + kDescSurface);
  }
  // Null output pointers are skipped. After a failure the others receive 0, and eax carries the
  // error code in place of the depth; failing codes have the top bit set, which a depth does not.
  for (uint32_t i = 0; i < 5; ++i) {
    if (outs[i] != 0) guest_w32(outs[i], values[i]);
  }
  c.eax = result == 0 ? values[2] : result;
  ret(c);
}

void disp_blt_status(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t surface = arg<0>(c);
  uint32_t result;
  for (;;) {
    // Flag 2 asks whether blits on the surface are finished. Any answer but "still drawing" ends
    // the loop, so an error such as a lost surface is returned and not polled forever.
    result = dd_method(c, surface, kSurfGetBltStatus, kDispBltStatus, {2});
    if (result != kDdErrWasStillDrawing) break;
    guest_loop_tick();
  }
  c.eax = result;
  ret(c);
}

void disp_blit_surface(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispBlitSurface;
  const uint32_t source = arg<0>(c), dest = arg<1>(c), keyed = arg<4>(c);
  uint32_t x = arg<2>(c), y = arg<3>(c);
  GuestFrame frame(c, kDdDescBytes + 32);
  const uint32_t desc = frame.at(0), src_rect = frame.at(kDdDescBytes), dst_rect = frame.at(kDdDescBytes + 16);
  dd_clear_desc(desc);
  if (dd_record(c, r, dd_method(c, source, kSurfGetSurfaceDesc, r, {desc})) != 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  put_rect(src_rect, 0, 0, static_cast<int32_t>(guest_r32(desc + kDescWidth)), static_cast<int32_t>(guest_r32(desc + kDescHeight)));
  const uint32_t primary = surface_field(kDisplayObject, kDispPrimary);
  // BltFast takes a point and no destination rectangle, so the margins are added to x and y by
  // hand. shift_on_primary deals with the source rectangle.
  if (dest == primary) {
    x += surface_field(kDisplayObject, kDispMarginX);
    y += surface_field(kDisplayObject, kDispMarginY);
  }
  shift_on_primary(source, src_rect);
  const uint32_t fast = dd_record(c, r, dd_method(c, dest, kSurfBltFast, r, {x, y, source, src_rect, keyed != 0 ? 0x11u : 0x10u}));
  // BltFast fails on a surface with a clipper, among other cases, so Blt is tried with an explicit
  // rectangle. A 64 by 32 source off the primary, drawn at (50, 20), gives (50, 20, 114, 52). The
  // flags differ between the calls: source keying is 0x1 in BltFast and 0x8000 in Blt.
  if (fast != 0) {
    put_rect(dst_rect, static_cast<int32_t>(x + guest_r32(src_rect)), static_cast<int32_t>(y + guest_r32(src_rect + 4)),
             static_cast<int32_t>(x + guest_r32(src_rect + 8)), static_cast<int32_t>(y + guest_r32(src_rect + 12)));
    dd_record(c, r, dd_method(c, dest, kSurfBlt, r, {dst_rect, source, src_rect, (keyed != 0 ? 0x8000u : 0u) | 0x1000000u, 0}));
  }
  c.eax = dd_last_error(c, r) == 0 ? 1 : 0;
  ret(c);
}

void disp_fill_surface(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispFillSurface;
  const uint32_t surface = arg<0>(c);
  const int32_t x = arg<1, int32_t>(c), y = arg<2, int32_t>(c), w = arg<3, int32_t>(c), h = arg<4, int32_t>(c);
  const uint32_t colour = arg<5>(c);
  GuestFrame frame(c, 16 + 100);
  const uint32_t rect = frame.at(0), fx = frame.at(16);
  put_rect(rect, x, y, x + w, y + h);
  shift_on_primary(surface, rect);
  for (uint32_t i = 0; i < 100; i += 4) guest_w32(fx + i, 0);
  // The block is a DDBLTFX: its size of 100 must stand in the first word, and the fill colour lies
  // at byte 80. The colour is written unconverted, so it must already be in the surface's pixel
  // format.
  guest_w32(fx, 100);
  guest_w32(fx + 80, colour);
  const uint32_t result = dd_record(c, r, dd_method(c, surface, kSurfBlt, r, {rect, 0, 0, 0x1000400, fx}));
  c.eax = result == 0 ? 1 : 0;
  ret(c);
}

void disp_blit_rect(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispBlitRect;
  const uint32_t source = arg<0>(c), dest = arg<5>(c), mode = arg<10>(c);
  const int32_t sx = arg<1, int32_t>(c), sy = arg<2, int32_t>(c), sw = arg<3, int32_t>(c), sh = arg<4, int32_t>(c);
  const int32_t dx = arg<6, int32_t>(c), dy = arg<7, int32_t>(c), dw = arg<8, int32_t>(c), dh = arg<9, int32_t>(c);
  GuestFrame frame(c, 32 + 100);
  const uint32_t src_rect = frame.at(0), dst_rect = frame.at(16), fx = frame.at(32);
  put_rect(src_rect, sx, sy, sx + sw, sy + sh);
  put_rect(dst_rect, dx, dy, dx + dw, dy + dh);
  shift_on_primary(source, src_rect);
  shift_on_primary(dest, dst_rect);
  // The base flags are wait and asynchronous. The low two mode bits choose a rotation of 0, 90,
  // 180 or 270 degrees, 4 mirrors left to right, 8 mirrors top to bottom and 0x10 keys the source.
  // Mode 0x15 gives effects 0x42 and flags 0x1008A00.
  uint32_t flags = 0x1000200;
  static constexpr uint32_t kRotations[4] = {0, 0x40, 0x10, 0x20};
  uint32_t effects = kRotations[mode & 3];
  if ((mode & 4) != 0) effects |= 2;
  if ((mode & 8) != 0) effects |= 4;
  if ((mode & 0x10) != 0) flags |= 0x8000;
  uint32_t fx_arg = 0;
  // The effects block is filled and passed just when an effect is chosen, together with flag 0x800
  // that makes Blt read it.
  if (effects != 0) {
    flags |= 0x800;
    for (uint32_t i = 0; i < 100; i += 4) guest_w32(fx + i, 0);
    guest_w32(fx, 100);
    guest_w32(fx + 4, effects);
    fx_arg = fx;
  }
  const uint32_t result = dd_record(c, r, dd_method(c, dest, kSurfBlt, r, {dst_rect, source, src_rect, flags, fx_arg}));
  c.eax = result == 0 ? 1 : 0;
  ret(c);
}

void disp_stretch_blit(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispStretchBlit;
  const uint32_t source = arg<0>(c), dest = arg<5>(c);
  const int32_t sx = arg<1, int32_t>(c), sy = arg<2, int32_t>(c), sw = arg<3, int32_t>(c), sh = arg<4, int32_t>(c);
  const int32_t dx = arg<6, int32_t>(c), dy = arg<7, int32_t>(c), dw = arg<8, int32_t>(c), dh = arg<9, int32_t>(c);
  GuestFrame frame(c, 8 + 32);
  const uint32_t dcs = frame.at(0), src_rect = frame.at(8), dst_rect = frame.at(24);
  guest_w32(dcs, 0);
  guest_w32(dcs + 4, 0);
  // A failed GetDC resets its slot, so a non-zero handle below means a context that was obtained
  // and has to be released.
  if (dd_record(c, r, dd_method(c, source, kSurfGetDc, r, {dcs})) != 0) guest_w32(dcs, 0);
  if (dd_record(c, r, dd_method(c, dest, kSurfGetDc, r, {dcs + 4})) != 0) guest_w32(dcs + 4, 0);
  const uint32_t sdc = guest_r32(dcs), ddc = guest_r32(dcs + 4);
  if (sdc != 0 && ddc != 0) {
    // The last two words hold sizes here, not edges. StretchBlt takes a corner and a size, so the
    // shifted first two words are read back and the sizes come from the arguments.
    put_rect(src_rect, sx, sy, sw, sh);
    put_rect(dst_rect, dx, dy, dw, dh);
    shift_on_primary(source, src_rect);
    shift_on_primary(dest, dst_rect);
    // Mode 3 drops surplus rows and columns instead of combining their pixels, which keeps colours
    // unmixed when shrinking.
    guest_import_call(c, "SetStretchBltMode", r, {ddc, 3});
    const uint32_t ok = guest_import_call(c, "StretchBlt", r,
                                          {ddc, guest_r32(dst_rect), guest_r32(dst_rect + 4), static_cast<uint32_t>(dw),
                                           static_cast<uint32_t>(dh), sdc, guest_r32(src_rect), guest_r32(src_rect + 4),
                                           static_cast<uint32_t>(sw), static_cast<uint32_t>(sh), 0xCC0020});
    if (ok == 0) call(c, kDiagTakeOsError, r);
  }
  // Each context is released on its own, even if the other was never obtained, because a surface
  // stays locked while its context is out.
  if (sdc != 0) dd_method(c, source, kSurfReleaseDc, r, {sdc});
  if (ddc != 0) dd_method(c, dest, kSurfReleaseDc, r, {ddc});
  c.eax = dd_last_error(c, r) == 0 ? 1 : 0;
  ret(c);
}

void disp_surface_get_dc(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispSurfaceGetDc;
  const uint32_t surface = arg<0>(c);
  GuestFrame frame(c, 4);
  guest_w32(frame.at(0), 0);
  dd_record(c, r, dd_method(c, surface, kSurfGetDc, r, {frame.at(0)}));
  // Gives 0 after an error. A handle returned here must go back through disp_surface_release_dc,
  // as the surface stays locked until then.
  c.eax = dd_last_error(c, r) == 0 ? guest_r32(frame.at(0)) : 0;
  ret(c);
}

void disp_surface_release_dc(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t dc = arg<1>(c);
  // A zero handle is ignored, so the answer of a failed disp_surface_get_dc can be passed on
  // without a test.
  if (dc != 0) dd_method(c, arg<0>(c), kSurfReleaseDc, kDispSurfaceReleaseDc, {dc});
  ret(c);
}
