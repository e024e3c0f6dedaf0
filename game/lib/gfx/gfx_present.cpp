// Presenting the back buffer, the vertical-blank waits, screen clears and the clock delay.
#include "game/lib/gfx/gfx_present.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Every field read through here comes from the one display record at kDisplayObject, and is
// fetched afresh on each call.
uint32_t field(uint32_t offset) { return guest_r32(kDisplayObject + offset); }

// Draws a bitmap's image at the position stored in its header through the shape drawer.
void draw_image_placed(GuestCpuState& c, uint32_t bitmap, uint32_t routine) {
  const uint32_t image = guest_r32(bitmap + kBmpImage);
  c.eax = image;
  // The stored position is a signed 16-bit pair, so it is sign-extended before the draw: 0xFFF8
  // becomes -8, not 65528, and an image can start left of or above the target.
  c.edx = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(guest_r16(image + kShapeXPos))));
  c.ebx = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(guest_r16(image + kShapeYPos))));
  c.ecx = kDefaultDrawMode;
  call(c, kShapeDrawImage, routine);
}

}  // namespace

// Ends any open drawing, then takes one of three routes: a plain flip when kDispFlipping is set, a
// copy into the surface from kDispGetBackBuffer followed by a flip when kDispModeX is set, or else
// a copy straight to the primary. The flip routes store the flip's result in kFlipPending; the
// direct copy leaves it 0.
void gfx_present(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kGfxPresent;
  const uint32_t d = kDisplayObject;
  call(c, kGfxEnd, r);
  const uint32_t primary = field(kDispPrimary);
  const uint32_t lost = call_args(c, kDispSurfaceLost, r, {primary});
  // A loss code goes back to the caller before kFlipPending is looked at, so a flip still pending
  // stays pending for the next call.
  if (lost != 0) {
    c.eax = lost;
    ret(c);
    return;
  }
  const uint32_t back_bitmap = field(kDispBackBitmap);
  if (back_bitmap == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  const uint32_t back = field(kDispBackSurface);
  if (primary != 0) call_args(c, kDispBltStatus, r, {primary});
  if (back != 0) call_args(c, kDispBltStatus, r, {back});
  // A flip left over from an earlier frame is waited out before this frame is flipped or copied,
  // and the flag is cleared so the same flip is not waited for twice.
  if (guest_r32(kFlipPending) != 0) {
    call_args(c, kDispWaitVblank, r, {d, 0});
    guest_w32(kFlipPending, 0);
  }
  if (guest_r8(d + kDispFlipping) != 0) {
    const uint32_t flipped = call_args(c, kDispFlip, r, {d, 1});
    guest_w32(kFlipPending, flipped);
    c.eax = flipped;
    ret(c);
    return;
  }
  if (guest_r8(d + kDispModeX) != 0) {
    // kDispGetBackBuffer takes the primary in eax and answers in eax, unlike the neighbouring
    // calls with stack arguments.
    c.eax = primary;
    call(c, kDispGetBackBuffer, r);
    const uint32_t target = c.eax;
    if (back != 0) {
      call_args(c, kDispBlitSurface, r, {back, target, 0, 0, 0});
    } else {
      // Without a back surface the image is drawn instead. The draw context starts as a copy of
      // the screen header, which the lock is then given; if the lock answers 0, drawing begins on
      // the default bitmap, so the draw below runs either way.
      for (uint32_t i = 0; i < kBmpHeaderBytes; i += 4) guest_w32(kDrawContext + i, guest_r32(kScreenHeader + i));
      if (call_args(c, kDispLock, r, {d, target, kDrawContext}) == 0) {
        call_args(c, kGfxBegin, r, {field(kDispDefaultBitmap)});
      }
      draw_image_placed(c, back_bitmap, r);
      call(c, kGfxEnd, r);
    }
    const uint32_t flipped = call_args(c, kDispFlip, r, {d, 1});
    guest_w32(kFlipPending, flipped);
    call_args(c, kDispReleaseSurface, r, {d, target});
    // The flip's result was saved in a local because the release call comes after it and may
    // change eax.
    c.eax = flipped;
    ret(c);
    return;
  }
  if (back != 0) {
    call_args(c, kDispBlitSurface, r, {back, primary, 0, 0, 0});
  } else {
    call_args(c, kGfxBegin, r, {field(kDispScreenBitmap)});
    const uint32_t image = guest_r32(back_bitmap + kBmpImage);
    c.eax = back_bitmap;
    c.edx = image;
    call_args(c, kShapeDrawPlacedCopy, r, {image});
    call(c, kGfxEnd, r);
  }
  guest_w32(kFlipPending, 0);
  c.eax = 0;
  ret(c);
}

void gfx_vblank_sync(GuestCpuState& c) {
  KeepRegisters keep(c);
  // Passes 0 to the wait and clears the flag when a flip is pending, as gfx_present does, and 1
  // otherwise.
  if (guest_r32(kFlipPending) == 0) {
    call_args(c, kDispWaitVblank, kGfxVblankSync, {kDisplayObject, 1});
  } else {
    call_args(c, kDispWaitVblank, kGfxVblankSync, {kDisplayObject, 0});
    guest_w32(kFlipPending, 0);
  }
  ret(c);
}

void gfx_in_vblank(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kDispVblankStatus, kGfxInVblank, {kDisplayObject});
  ret(c);
}

// Unlike gfx_vblank_sync, leaves kFlipPending alone and hands back the wait's own answer.
void gfx_vblank_wait(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kDispWaitVblank, kGfxVblankWait, {kDisplayObject, 1});
  ret(c);
}

void gfx_clear_screens(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kGfxClearScreens;
  const uint32_t colour = arg<0>(c);
  // The caller's drawing context is parked in this stack frame, since both rounds below begin
  // drawing on the back buffer.
  GuestFrame frame(c, kContextSaveBytes);
  call_args(c, kGfxSaveContext, r, {frame.at(0)});
  // Two rounds, because a flip in the first present can bring a different buffer to the back,
  // which then needs its own fill.
  for (int round = 0; round < 2; ++round) {
    call(c, kGfxBeginBack, r);
    call_args(c, kRasterFillClipRect, r, {colour});
    call(c, kSysPrePresentNop, r);
    call(c, kGfxPresent, r);
  }
  call_args(c, kGfxRestoreContext, r, {frame.at(0)});
  ret(c);
}

void disp_clear_buffers(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDispClearBuffers;
  const uint32_t d = disp_record(arg<0>(c));
  const uint32_t colour = arg<1>(c);
  const uint32_t width = guest_r32(d + kDispWidth), height = guest_r32(d + kDispHeight);
  const uint32_t primary = guest_r32(d + kDispPrimary);
  // Each buffer is handled on its own: a surface is filled directly over the full display size, a
  // bitmap through the drawing routines, and a buffer with neither is skipped. Nothing is
  // presented.
  if (primary != 0) {
    call_args(c, kDispFillSurface, r, {primary, 0, 0, width, height, colour});
  } else if (field(kDispScreenBitmap) != 0) {
    call(c, kGfxBeginScreen, r);
    call_args(c, kRasterFillClipRect, r, {colour});
    call(c, kGfxEnd, r);
  }
  const uint32_t back = guest_r32(d + kDispBackSurface);
  if (back != 0) {
    call_args(c, kDispFillSurface, r, {back, 0, 0, width, height, colour});
  } else if (field(kDispBackBitmap) != 0) {
    call(c, kGfxBeginBack, r);
    call_args(c, kRasterFillClipRect, r, {colour});
    call(c, kGfxEnd, r);
  }
  ret(c);
}

void gfx_delay_clock(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The sum may wrap, and the signed difference in the loop allows for it: from 0xFFFFFFF0 a count
  // of 0x20 gives goal 0x10, and at 0xFFFFFFF8 the difference is -24, so waiting goes on. Counts
  // above 0x80000000 look already past and return at once.
  const uint32_t goal = guest_r32(kTickPcTimerCount) + arg<0>(c);
  int32_t past;
  // Only the tick service's thread moves the count: every pass yields the processor to it.
  while ((past = static_cast<int32_t>(guest_r32(kTickPcTimerCount) - goal)) < 0) guest_yield_now();
  c.eax = static_cast<uint32_t>(past);
  ret(c);
}

void gfx_set_bank(GuestCpuState& c) {
  if (static_cast<uint8_t>(c.eax) == guest_r8(kBankCurrent)) {
    ret(c);
    return;
  }
  // Recorded before the sign test, so a negative eax changes the remembered bank without
  // switching: 0xFFFFFFFF stores 0xFF, and a later request for bank 0 no longer matches and does
  // switch.
  guest_w8(kBankCurrent, static_cast<uint8_t>(c.eax));
  if (static_cast<int32_t>(c.eax) < 0) {
    ret(c);
    return;
  }
  const uint32_t routine = guest_r32(kBankSwitchTable + 4 * guest_r32(kBankMethod));
  push(c, kGfxSetBank);
  guest_dispatch(c, routine);
  ret(c);
}

// The video BIOS routines: each issues interrupt 10h, which this system does not provide.
void gfx_vesa_set_mode(GuestCpuState&) { guest_interrupt(kGfxVesaSetMode, 0x10); }
void gfx_bios_set_mode(GuestCpuState&) { guest_interrupt(kGfxBiosSetMode, 0x10); }
void gfx_vesa_set_display_start(GuestCpuState&) { guest_interrupt(kGfxVesaSetDisplayStart, 0x10); }
void gfx_vesa_set_window(GuestCpuState&) { guest_interrupt(kGfxVesaSetWindow, 0x10); }
void gfx_bank_switch_window_a(GuestCpuState&) { guest_interrupt(kGfxBankSwitchWindowA, 0x10); }
void gfx_bank_switch_windows_ab(GuestCpuState&) { guest_interrupt(kGfxBankSwitchWindowsAB, 0x10); }
