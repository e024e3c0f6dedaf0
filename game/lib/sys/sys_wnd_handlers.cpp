// The handlers the game window installs in its table. Each gets eax = display object, edx =
// message, ebx = wParam, ecx = lParam and the address of the procedure's result word on the stack
// (which it removes); eax non-zero means no default processing.
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/import_slots.h"
#include "game/lib/sys/sys_wnd_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kResultWordBytes = 4;  // the stack argument each handler removes
// Size of the 32-bit PAINTSTRUCT that BeginPaint fills.
constexpr uint32_t kPaintRecordBytes = 64;
// scan_of drops the extended bit, so left and right Alt share this entry of the key-state table.
constexpr uint32_t kAltScan = 0x38;

bool tracing() { return guest_r32(kWndTraceSwitch) != 0; }
void trace(GuestCpuState& c, uint32_t ret, uint32_t format) {
  if (tracing()) call_args(c, kDiagTextPrintf, ret, {format});
}

// Each handler ends here: removing the result-word argument is its duty, and a path that skipped
// this would leave the guest stack unbalanced.
void finish(GuestCpuState& c, uint32_t handled) {
  c.eax = handled;
  ret(c, kResultWordBytes);
}

void redraw_count() { guest_w32(kWndRedrawCounter, guest_r32(kWndRedrawCounter) + 1); }

// The low half of lParam is the repeat count, capped at the ring's capacity so that one message
// never asks for more entries than the ring has. A repeat of 5 with capacity 3 gives 3; a zero or
// negative capacity gives 0.
uint32_t repeat_count(uint32_t lparam) {
  int32_t repeat = static_cast<int32_t>(lparam & 0xFFFF);
  int32_t capacity = static_cast<int32_t>(guest_r32(kKeyRingCapacity));
  return static_cast<uint32_t>(repeat < capacity ? repeat : (capacity > 0 ? capacity : 0));
}

// Seven bits, so the index into the key-state table stays within 0 to 127: lParam 0x00380001 gives
// 0x38.
uint32_t scan_of(uint32_t lparam) { return (lparam >> 16) & 0x7F; }
uint32_t extended_of(uint32_t lparam) { return (lparam >> 24) & 1; }

void put_keys(GuestCpuState& c, uint32_t ret, uint32_t count, uint32_t code, uint32_t scan, uint32_t extended) {
  for (uint32_t i = 0; i < count; ++i) {
    call_args(c, kWndPutKey, ret, {code, scan, extended});
    guest_loop_tick();
  }
}

// Both mouse handlers: buttons left bit 0, right bit 1, middle bit 2; the halves of lParam unsigned.
void mouse_state(GuestCpuState& c, uint32_t ret, uint32_t wparam, uint32_t lparam, uint32_t notify) {
  // Windows reports the middle button as 0x10, which the shift brings down to 4: wParam 0x11 (left
  // and middle) gives 5.
  uint32_t buttons = (wparam & 1) | (wparam & 2) | ((wparam >> 2) & 4);
  call_args(c, kMouseSetState, ret, {lparam & 0xFFFF, lparam >> 16, buttons, notify});
}
}  // namespace

void wnd_on_reactivate(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The flag is set after the first run, so later messages skip the display call for as long as it
  // stays set.
  if (guest_r32(kWndReactivateDone) == 0) call(c, kDispReactivate, kWndOnReactivate);
  guest_w32(kWndReactivateDone, 1);
  finish(c, 1);
}

void wnd_on_activate_app(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kWndOnActivateApp;
  // The arguments are copied out of the registers first, because the guest calls below may
  // overwrite them.
  uint32_t object = c.eax;
  uint32_t active = c.ebx;
  guest_w32(kWndAppActive, active);
  // Only a full-screen display asks to be reopened on gaining focus; a windowed one, or a loss of
  // focus, leaves the request as it is.
  if (active != 0 && guest_r8(object + kDisplayFullScreen) != 0) {
    guest_w8(object + kDisplayReopen, 1);
    redraw_count();
  }
  // The hook hears of both activation and deactivation; zero means none is installed.
  uint32_t hook = guest_r32(kWndActivationHook);
  if (hook != 0) call_args(c, hook, r, {active});
  if (tracing()) {
    call_args(c, kDiagTextPrintf, r, {kWndTraceActivate, active != 0 ? kWndTextActive : kWndTextInactive});
  }
  finish(c, 0);
}

void wnd_on_destroy(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_w32(c.eax + kDisplayWindow, 0);
  trace(c, kWndOnDestroy, kWndTraceDestroy);
  finish(c, 0);
}

void wnd_on_size_move(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kWndOnSizeMove;
  uint32_t object = c.eax;
  trace(c, r, kWndTraceSizeMove);
  uint32_t window = guest_r32(object + kDisplayWindow);
  // A minimised window has no useful client position and a full-screen one needs none, so both
  // keep the stored origin.
  if (guest_import_call(c, "IsIconic", r, {window}) == 0 && guest_r8(object + kDisplayFullScreen) == 0) {
    GuestFrame rect(c, 16);
    guest_import_call(c, "GetClientRect", r, {window, rect.at(0)});
    // Only the first point of the rectangle is converted. GetClientRect gives it as (0, 0), so it
    // becomes the client area's top left corner on the screen.
    guest_import_call(c, "ClientToScreen", r, {window, rect.at(0)});
    guest_w32(object + kDisplayClientX, guest_r32(rect.at(0)));
    guest_w32(object + kDisplayClientY, guest_r32(rect.at(4)));
  }
  redraw_count();
  finish(c, 0);
}

void wnd_on_paint(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kWndOnPaint;
  uint32_t object = c.eax;
  uint32_t result = arg<0>(c);
  trace(c, r, kWndTracePaint);
  uint32_t window = guest_r32(object + kDisplayWindow);
  {
    GuestFrame paint(c, kPaintRecordBytes);
    // Nothing is drawn between the two calls. They mark the window as painted; without them
    // Windows would go on sending paint messages.
    guest_import_call(c, "BeginPaint", r, {window, paint.at(0)});
    guest_import_call(c, "EndPaint", r, {window, paint.at(0)});
  }
  redraw_count();
  guest_w32(result, 1);
  finish(c, 1);
}

void wnd_on_char(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kWndOnChar;
  uint32_t code = c.ebx;
  uint32_t lparam = c.ecx;
  // In raw mode wnd_on_key_down has already queued the key, so queuing the character too would
  // enter it twice. The scan code comes from the last key-down, not from this lParam.
  if (guest_r32(kKeyRawMode) == 0) {
    put_keys(c, r, repeat_count(lparam), code, guest_r32(kWndLastScan), extended_of(lparam));
  }
  trace(c, r, kWndTraceChar);
  finish(c, 1);
}

void wnd_on_key_down(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kWndOnKeyDown;
  uint32_t key = c.ebx;
  uint32_t lparam = c.ecx;
  uint32_t scan = scan_of(lparam);
  guest_w8(kKeyStateTable + scan, 1);
  guest_w32(kWndLastScan, scan);
  if (scan == guest_r32(kWndBreakScan) && guest_r8(kKeyStateTable + kAltScan) != 0) {
    guest_import_call(c, "OutputDebugStringA", r, {kWndBreakText});
    guest_import_call(c, "DebugBreak", r, {});
  }
  // Raw mode queues each key here. Otherwise only virtual keys below 48 and from 96 to 145 are
  // queued, with character code 0: F1 (112) is, the letter A (65) is not and goes on to default
  // processing.
  bool queued = guest_r32(kKeyRawMode) != 0 || key < 48 || (key >= 96 && key <= 145);
  if (queued) put_keys(c, r, repeat_count(lparam), 0, scan, extended_of(lparam));
  trace(c, r, queued ? kWndTraceKeyQueued : kWndTraceKeyNotQueued);
  finish(c, queued ? 1 : 0);
}

void wnd_on_key_up(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_w8(kKeyStateTable + scan_of(c.ecx), 0);
  trace(c, kWndOnKeyUp, kWndTraceKeyUp);
  finish(c, 0);
}

void wnd_on_button_down(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t wparam = c.ebx;
  uint32_t lparam = c.ecx;
  trace(c, kWndOnButtonDown, kWndTraceButtonDown);
  // The final 1 asks for notification; wnd_on_mouse_up_move passes 0 and only updates the position
  // and buttons.
  mouse_state(c, kWndOnButtonDown, wparam, lparam, 1);
  finish(c, 0);
}

void wnd_on_mouse_up_move(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t wparam = c.ebx;
  uint32_t lparam = c.ecx;
  trace(c, kWndOnMouseUpMove, kWndTraceMouseUpMove);
  mouse_state(c, kWndOnMouseUpMove, wparam, lparam, 0);
  finish(c, 0);
}
