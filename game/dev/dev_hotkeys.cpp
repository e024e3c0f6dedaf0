// The developer hotkeys: their registration at library start-up, the display-mode switch, and the
// quit and pause boxes over the message box they share.
#include <cstdint>

#include "game/dev/dev_hotkeys.h"
#include "game/dev/dev_hotkeys_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kBoxBlack = 0xFF000000u, kBoxFrameRed = 0xFFAA0000u, kBoxWhite = 0xFFFFFFFFu;
constexpr uint32_t kBoxTextRow = 9;   // the text's row below the box top
constexpr uint32_t kBoxFrameInset = 4;
constexpr uint32_t kAnswerYes = 0x79;  // 'y'; 'Y' folds onto it

// Calls one of the mouse layer's replaceable routines through its slot; eax = its answer.
uint32_t hotkeys_mouse(GuestCpuState& c, uint32_t slot, uint32_t return_address) {
  push(c, return_address);
  guest_dispatch(c, guest_r32(slot));
  return c.eax;
}

uint32_t hotkeys_pixel(GuestCpuState& c, uint32_t colour) {
  return call_args(c, kGfxRgbToPixel, kDevMessageBox, {colour});
}

// A box of `width` centred on the screen, 8 rows above its middle.
uint32_t hotkeys_centred_box(GuestCpuState& c, uint32_t self, uint32_t text, uint32_t width, uint32_t buttons) {
  const int32_t half_w = static_cast<int32_t>(guest_r32(kScreenWidth)) / 2;
  const int32_t half_h = static_cast<int32_t>(guest_r32(kScreenHeight)) / 2;
  c.eax = text;
  c.edx = static_cast<uint32_t>(half_w - static_cast<int32_t>(width / 2));
  c.ebx = static_cast<uint32_t>(half_h - 8);
  c.ecx = width;
  return call_stdcall(c, kDevMessageBox, self, {kDevBoxHeight, buttons});
}

}  // namespace

void dev_hotkeys_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_w32(kKeyCtrlEscExit, 1);
  struct Hotkey {
    uint32_t key, routine;
  };
  static constexpr Hotkey kHotkeys[] = {
      {kDevKeyCtrlD, kHeapBrowserScreen}, {kDevKeyCtrlE, kHeapBrowserTextScreen},
      {kDevKeyCtrlP, kDevPauseBox},       {kDevKeyCtrlX, kDevConfirmQuit},
      {kDevKeyCtrlV, kDevCaptureHotkey},  {kDevKeyCtrlW, kDevToggleFullscreen},
  };
  for (const Hotkey& h : kHotkeys) call_args(c, kRegisterHotkey, kDevHotkeysInit, {h.key, h.routine});
  ret(c);
}

void dev_toggle_fullscreen(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_w8(kScreenOptions, static_cast<uint8_t>(guest_r8(kScreenOptions) ^ 1u));
  // The mode switch compares the bit with the display's state and re-creates it when they differ.
  call_args(c, kDispSetMode, kDevToggleFullscreen,
            {guest_r32(kScreenWidth), guest_r32(kScreenHeight), guest_r32(kScreenDepth)});
  ret(c);
}

void dev_confirm_quit(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t answer = hotkeys_centred_box(c, kDevConfirmQuit, kDevQuitBoxText, kDevQuitBoxWidth, kDevQuitBoxButtons);
  if (answer == 1) {
    c.eax = 1;
    call(c, guest_r32(kFlowExitRoutineWord), kDevConfirmQuit);  // does not come back
  }
  ret_eax(c, 0);
}

void dev_pause_box(GuestCpuState& c) {
  KeepRegisters keep(c);
  hotkeys_centred_box(c, kDevPauseBox, kDevPauseBoxText, kDevPauseBoxWidth, kDevPauseBoxButtons);
  ret(c);
}

void dev_message_box(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kDevMessageBox;
  const uint32_t text = c.eax;
  const int32_t x = static_cast<int32_t>(c.edx), y = static_cast<int32_t>(c.ebx);
  const int32_t w = static_cast<int32_t>(c.ecx), h = arg<0, int32_t>(c);
  const uint32_t mask = arg<1>(c);
  const int32_t right = x + w, bottom = y + h;
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };

  const uint32_t saved = call_args(c, kBmpCreateDepth, r, {u(w), u(h), guest_r32(kScreenDepth), 0});
  GuestFrame frame(c, kDevContextSaveBytes + kDevTextStateBytes);
  const uint32_t context = frame.at(0), text_state = frame.at(kDevContextSaveBytes);
  call_args(c, kGfxSaveContext, r, {context});
  call_args(c, kFontSaveState, r, {text_state});
  call_args(c, kFontSet, r, {kDevBoxFont});
  call_args(c, kBmpSetClip, r, {kScreenHeader, u(x), u(right), u(y), u(bottom)});

  // The screen under the box goes into the bitmap's image, then the box is drawn.
  hotkeys_mouse(c, kMouseSlotHide2, r);
  call(c, kGfxBeginScreen, r);
  const uint32_t image = guest_r32(saved + kBmpImage);
  call_args(c, kShapeDrawAndPlace, r, {image, u(x), u(y)});
  call(c, kGfxBeginScreen, r);
  call_args(c, kRasterFillRect, r, {u(x), u(y), u(w), u(h), hotkeys_pixel(c, kBoxBlack)});
  call_args(c, kRasterDrawRectOutline, r,
            {u(x + kBoxFrameInset), u(y + kBoxFrameInset), u(right - 5), u(bottom - 4), hotkeys_pixel(c, kBoxFrameRed)});
  call_args(c, kFontSetColours, r, {hotkeys_pixel(c, kBoxWhite), 0});
  call_args(c, kFontDrawCentred, r, {text, u(y + static_cast<int32_t>(kBoxTextRow))});
  hotkeys_mouse(c, kMouseSlotShow, r);
  call_args(c, kBmpResetClip, r, {kScreenHeader});

  // A button still down from before the box counts only once it is up again.
  while ((hotkeys_mouse(c, kMouseSlotPoll, r) & mask) != 0) guest_loop_tick();
  uint32_t key = 0, buttons = 0;
  for (;;) {
    key = call_args(c, kKeyGet, r, {});  // no hotkey runs inside the box
    buttons = hotkeys_mouse(c, kMouseSlotPoll, r);
    if (key != 0 || (buttons & mask) != 0) break;
    guest_loop_tick();
  }
  const uint32_t answer = (key | 0x20u) == kAnswerYes ? 1u : (mask & buttons & 1u);

  call_args(c, kBmpSetClip, r, {kScreenHeader, u(x), u(right), u(y), u(bottom)});
  hotkeys_mouse(c, kMouseSlotHide, r);
  call(c, kGfxBeginScreen, r);
  call_args(c, kShapeDraw, r, {image, u(x), u(y)});
  hotkeys_mouse(c, kMouseSlotShow, r);
  call_args(c, kFontRestoreState, r, {text_state});
  call_args(c, kGfxRestoreContext, r, {context});
  call_args(c, kBmpDestroy, r, {saved});
  ret_eax(c, answer, 8);
}
