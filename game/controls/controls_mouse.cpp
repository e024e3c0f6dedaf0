// The mouse layer: one mouse state for the game (position bounded by an area, buttons, pointer
// show count), fed by the window's mouse handlers, and the default routines of MouseRoutines.
#include "game/controls/controls_keys.h"
#include "game/controls/controls_neighbours.h"
#include "host/runtime/routine.h"

namespace {
// Signed, because bound() compares positions and edges as signed values and the show count can go
// below zero.
int32_t field(uint32_t offset) { return static_cast<int32_t>(guest_r32(kMouseState + offset)); }
void set_field(uint32_t offset, int32_t v) { guest_w32(kMouseState + offset, static_cast<uint32_t>(v)); }

// Re-applies the area to the present position (mouse_set_state without a notice).
void restate(GuestCpuState& c, uint32_t routine) {
  // Passing the stored position back through mouse_set_state bounds it by the new edges: with x at
  // 300 and a new range of 0 to 200, x becomes 200 and the window's cursor is moved there. The
  // buttons go along because that routine overwrites their word.
  call_args(c, kMouseSetState, routine,
            {guest_r32(kMouseState + kMouseX), guest_r32(kMouseState + kMouseY), guest_r32(kMouseState + kMouseButtons), 0});
}

int32_t bound(int32_t v, int32_t lo, int32_t hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;  // an area with its minimum above its maximum yields the maximum
  return v;
}
}  // namespace

void mouse_poll_position(GuestCpuState& c) {
  guest_w32(kCursorX, guest_r32(kMouseState + kMouseX));
  guest_w32(kCursorY, guest_r32(kMouseState + kMouseY));
  // Read once, so that the stored word and the value returned in eax agree.
  uint32_t buttons = guest_r32(kMouseState + kMouseButtons);
  guest_w32(kCursorButtons, buttons);
  ret_eax(c, buttons);
}

// Shows and hides are counted, not switched: after two hides from 0 the count is -2, and one show
// brings it only to -1. Callers must therefore pair them.
void mouse_show(GuestCpuState& c) {
  set_field(kMouseShowCount, field(kMouseShowCount) + 1);
  ret(c);
}

void mouse_hide(GuestCpuState& c) {
  set_field(kMouseShowCount, field(kMouseShowCount) - 1);
  ret(c);
}

// Takes the first area from the screen size words, so these must be set beforehand. Until the
// present word is 1, mouse_set_state ignores its calls. Position, buttons and the notice slot are
// left as they are.
void mouse_init(GuestCpuState& c) {
  set_field(kMouseXMin, 0);
  set_field(kMouseYMin, 0);
  set_field(kMouseShowCount, 0);
  guest_w32(kMouseState + kMouseXMax, guest_r32(kScreenWidth));
  guest_w32(kMouseState + kMouseYMax, guest_r32(kScreenHeight));
  guest_w32(kMousePresent, 1);
  guest_w32(kMouseSlotHide, kMouseHide);
  guest_w32(kMouseSlotHide2, kMouseHide);
  guest_w32(kMouseSlotShow, kMouseShow);
  guest_w32(kMouseSlotPoll, kMousePollPosition);
  ret_eax(c, 1);
}

void mouse_set_x_range(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_w32(kMouseState + kMouseXMin, arg<0>(c));
  guest_w32(kMouseState + kMouseXMax, arg<1>(c));
  // The edges must be stored first, since mouse_set_state reads them back from the state.
  restate(c, kMouseSetXRange);
  ret(c);
}

void mouse_set_y_range(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_w32(kMouseState + kMouseYMin, arg<0>(c));
  guest_w32(kMouseState + kMouseYMax, arg<1>(c));
  restate(c, kMouseSetYRange);
  ret(c);
}

void mouse_set_area(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_w32(kMouseState + kMouseXMin, arg<0>(c));
  guest_w32(kMouseState + kMouseYMin, arg<1>(c));
  guest_w32(kMouseState + kMouseXMax, arg<2>(c));
  guest_w32(kMouseState + kMouseYMax, arg<3>(c));
  // One call after all four edges are in place, so the position is not bounded by a mix of old and
  // new edges.
  restate(c, kMouseSetArea);
  ret(c);
}

void mouse_set_state(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kMouseSetState;
  int32_t x = arg<0, int32_t>(c);
  int32_t y = arg<1, int32_t>(c);
  uint32_t buttons = arg<2>(c);
  uint32_t notify = arg<3>(c);
  uint32_t mutex = guest_r32(kInputMutex);
  // Without a mouse or a mutex the call changes nothing and sends no notice.
  if (guest_r32(kMousePresent) == 0 || mutex == 0) {
    ret(c);
    return;
  }
  int32_t bx = bound(x, field(kMouseXMin), field(kMouseXMax));
  int32_t by = bound(y, field(kMouseYMin), field(kMouseYMax));
  call_args(c, kThreadLockMutex, r, {mutex});
  guest_w32(kMouseState + kMouseButtons, buttons);
  // The window's cursor is moved only if bounding changed the position: x = 700 in an area ending
  // at 639 gives 639 and a call, while x = 500 gives none.
  if (bx != x || by != y) {
    call_args(c, kWndSetCursorPos, r, {kDisplayObject, static_cast<uint32_t>(bx), static_cast<uint32_t>(by)});
  }
  set_field(kMouseX, bx);
  set_field(kMouseY, by);
  call_args(c, kThreadUnlockMutex, r, {mutex});
  uint32_t notice = guest_r32(kMouseSlotNotice);
  // The notice runs after the mutex is released, so its routine does not hold up others waiting
  // for the input state.
  if (notify != 0 && notice != 0) {
    // The buttons are handed over in ebx as well as on the stack.
    c.ebx = buttons;
    call_args(c, notice, r, {buttons});
  }
  ret(c);
}

// Each argument is an address to fill, and 0 skips that value.
void mouse_get_state(GuestCpuState& c) {
  uint32_t buttons = arg<0>(c), x = arg<1>(c), y = arg<2>(c);
  if (buttons != 0) guest_w32(buttons, guest_r32(kMouseState + kMouseButtons));
  if (x != 0) guest_w32(x, guest_r32(kMouseState + kMouseX));
  if (y != 0) guest_w32(y, guest_r32(kMouseState + kMouseY));
  ret(c);
}

// Moves only the window's cursor, with the drawing context saved around the move. It neither
// bounds x and y nor writes the state's position words.
void mouse_move_cursor(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kMouseMoveCursor;
  uint32_t x = arg<0>(c), y = arg<1>(c);
  GuestFrame context(c, kGfxContextBytes);
  call_args(c, kGfxSaveContext, r, {context.at(0)});
  call(c, kGfxEnd, r);
  call_args(c, kWndSetCursorPos, r, {kDisplayObject, x, y});
  call_args(c, kGfxRestoreContext, r, {context.at(0)});
  ret(c);
}
