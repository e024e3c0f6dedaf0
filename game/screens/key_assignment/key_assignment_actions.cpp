// The key assignment screen's item actions: stepping a row's input device, capturing a row's
// keys with the clash check and its warning, the joystick calibration, accept and cancel.
#include "game/screens/key_assignment/key_assignment_neighbours.h"
#include "game/screens/key_assignment/key_assignment_screen.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kKeyActionSelf = kScrKeyAssignment;
constexpr int32_t kKindKeyboard = 0, kKindSteerStick = 1, kKindPedalStick = 2, kKindButtons = 3;
constexpr int32_t kKindSteerMouse = 4, kKindMouse = 5;
}  // namespace

void KeyScreen::action(uint32_t key) {
  const bool key_request = key == kMenuKeyEnter || pointer_on_keys_;
  if (selected_ < 3) {
    device_row(selected_, key_request);
  } else if (selected_ < kKeyScreenFields) {
    colour(1);
    if (key_request) {
      one_key_capture(selected_);
      redraw_all_ = true;
    }
  } else if (selected_ == kKeyItemCalibration) {
    calibration();
  } else if (selected_ == kKeyItemAccept) {
    leave_ = 1;
  } else if (selected_ == kKeyItemCancel) {
    for (uint32_t w = 0; w < kKeyScreenControlWords; ++w) set_control(w, saved_[w]);
    leave_ = 1;
  }
}

// Back to the keyboard, then the clash check of the bindings that brings back.
void KeyScreen::to_keyboard_checked(uint32_t word, bool& clash) {
  set_control(word, kKindKeyboard);
  clash = call_args(c_, kKeyCheckBindings, kKeyActionSelf, {}) != 0;
}

// Steps the row's device; true when the step back to the keyboard found a clash.
bool KeyScreen::step_device(uint32_t row) {
  const bool joystick = guest_r32(kJoyInUse) != 0;
  const bool mouse = guest_r16(kMouseAvailable) != 0;
  const int32_t steering = control(kCsSteeringDevice), pedals = control(kCsPedalDevice),
                third = control(kCsThirdDevice);
  bool clash = false;
  if (row == kCsSteeringDevice) {
    if (steering == kKindKeyboard) {
      if (joystick) set_control(row, kKindSteerStick);
      else if (mouse) set_control(row, kKindSteerMouse);
      else to_keyboard_checked(row, clash);
    } else if (steering == kKindSteerStick) {
      if (mouse) set_control(row, kKindSteerMouse);
      else to_keyboard_checked(row, clash);
    } else if (steering == kKindSteerMouse) {
      to_keyboard_checked(row, clash);
    }
  } else if (row == kCsPedalDevice) {
    if (pedals == kKindKeyboard) {
      if (joystick) set_control(row, kKindPedalStick);
      else if (third == kKindMouse) {
      } else if (mouse) set_control(row, kKindMouse);
      else to_keyboard_checked(row, clash);
    } else if (pedals == kKindPedalStick) {
      if (third != kKindButtons && joystick) set_control(row, kKindButtons);
      else if (third == kKindMouse) to_keyboard_checked(row, clash);
      else if (mouse) set_control(row, kKindMouse);
      else to_keyboard_checked(row, clash);
    } else if (pedals == kKindButtons) {
      if (third == kKindMouse) to_keyboard_checked(row, clash);
      else if (mouse) set_control(row, kKindMouse);
      else to_keyboard_checked(row, clash);
    } else if (pedals == kKindMouse) {
      to_keyboard_checked(row, clash);
    }
  } else {
    if (third == kKindKeyboard) {
      if (pedals == kKindButtons) {
        if (mouse) set_control(row, kKindMouse);
        else to_keyboard_checked(row, clash);
      } else if (joystick) set_control(row, kKindButtons);
      else if (pedals == kKindMouse) {
      } else if (mouse) set_control(row, kKindMouse);
      else to_keyboard_checked(row, clash);
    } else if (third == kKindButtons) {
      if (pedals == kKindMouse) to_keyboard_checked(row, clash);
      else if (mouse) set_control(row, kKindMouse);
      else to_keyboard_checked(row, clash);
    } else if (third == kKindMouse) {
      to_keyboard_checked(row, clash);
    }
  }
  return clash;
}

void KeyScreen::device_row(uint32_t row, bool key_request) {
  if (!key_request && step_device(row)) pointer_on_keys_ = true;
  const bool keys = key_request || pointer_on_keys_;
  set_deadline(kKeyScreenIdleTicks);
  if (control(row) == kKindKeyboard && keys) two_key_capture(row);
  redraw_all_ = true;
}

// Whether one of the row's own keys equals another of the nine values the clash check compares
// (the two keys of each device row, or that row's placeholders while it has a device, then the
// flag-8, view and flag-4 keys): a clash the player can remove by binding this row again.
bool KeyScreen::own_keys_clash(uint32_t row) const {
  int32_t values[9];
  for (uint32_t r = 0; r < 3; ++r) {
    const bool keyboard = control(r) == kKindKeyboard;
    values[2 * r] = keyboard ? static_cast<uint16_t>(control(kKeyRowTwoKeyWords[r][0])) : static_cast<int32_t>(2 * r);
    values[2 * r + 1] = keyboard ? static_cast<uint16_t>(control(kKeyRowTwoKeyWords[r][1])) : static_cast<int32_t>(2 * r + 1);
  }
  values[6] = static_cast<uint16_t>(control(kCsFlag8Key));
  values[7] = static_cast<uint16_t>(control(kCsViewKey));
  values[8] = static_cast<uint16_t>(control(kCsFlag4Key));
  uint32_t own[2] = {0, 0};
  uint32_t own_count = 2;
  if (row < 3) {
    own[0] = 2 * row;
    own[1] = 2 * row + 1;
  } else {
    own_count = 1;
    own[0] = row == 3 ? 7 : row == 4 ? 6 : 8;
  }
  for (uint32_t i = 0; i < own_count; ++i) {
    for (uint32_t j = 0; j < 9; ++j) {
      if (j != own[i] && values[j] == values[own[i]]) return true;
    }
  }
  return false;
}

// The clash check after a capture: on a clash the warning; true when the row's keys are to be
// asked again. A clash that the row's own keys take no part in (two other rows sharing a key, or
// two equal devices, as a damaged settings file may hold) cannot be removed here: the warning is
// shown once and the capture ends.
bool KeyScreen::check_and_warn(uint32_t row) {
  if (call_args(c_, kKeyCheckBindings, kKeyActionSelf, {}) == 0) return false;
  warning();
  return own_keys_clash(row);
}

void KeyScreen::two_key_capture(uint32_t row) {
  const uint32_t y = field_y(row);
  const uint32_t first = kKeyRowTwoKeyWords[row][0], second = kKeyRowTwoKeyWords[row][1];
  colour(1);
  draw(device_art_lit_[row][0]);
  for (;;) {
    draw_key_field(row, 0);
    draw(kKeyScreenFirstMarker[row]);
    regs(kTextDrawDirect, kKeyScreenPrompt, kKeyFieldX, y);
    uint32_t key = regs(kKeyReadBinding, name_a());
    if (key != 0) set_control(first, static_cast<int32_t>(key));
    begin_page();
    regs(kKeyName, static_cast<uint32_t>(control(first)), name_a());
    draw(kKeyScreenSecondMarker[row]);
    call_args(c_, kRtSprintf, kKeyActionSelf, {field_text(row), kKeyScreenFirstKey, name_a()});
    regs(kTextDrawDirect, field_text(row), kKeyFieldX, y);
    key = regs(kKeyReadBinding, name_b());
    if (key != 0) set_control(second, static_cast<int32_t>(key));
    begin_page();
    regs(kKeyName, static_cast<uint32_t>(control(second)), name_b());
    call_args(c_, kRtSprintf, kKeyActionSelf, {field_text(row), kKeyScreenTwoKeys, name_a(), name_b()});
    regs(kTextDrawDirect, field_text(row), kKeyFieldX, y);
    const bool again = check_and_warn(row);
    plain(kFeMouseNotePosition);
    if (!again) break;
    guest_loop_tick();
  }
}

void KeyScreen::one_key_capture(uint32_t row) {
  const uint32_t y = field_y(row);
  const uint32_t word = kKeyRowOneKeyWord[row - 3];
  for (;;) {
    draw_key_field(row, 0);
    draw(kKeyScreenOneMarker);
    regs(kTextDrawDirect, kKeyScreenPrompt, kKeyFieldX, y);
    const uint32_t key = regs(kKeyReadBinding, name_a());
    if (key != 0) set_control(word, static_cast<int32_t>(key));
    begin_page();
    regs(kKeyName, static_cast<uint32_t>(control(word)), name_a());
    // The field shows the name itself (the name buffer is 40 bytes and kept terminated).
    for (uint32_t i = 0; i < KeyScreenFrame::kKeyNameBytes; ++i) {
      const uint8_t ch = i + 1 < KeyScreenFrame::kKeyNameBytes ? guest_r8(name_a() + i) : 0;
      guest_w8(field_text(row) + i, ch);
      if (ch == 0) break;
    }
    regs(kTextDrawDirect, field_text(row), kKeyFieldX, y);
    const bool again = check_and_warn(row);
    plain(kFeMouseNotePosition);
    if (!again) break;
    guest_loop_tick();
  }
}

void KeyScreen::warning() {
  begin_page();
  draw(kKeyScreenWarning);
  present_page();
  set_deadline(kKeyScreenWarningTicks);
  while (call_args(c_, kTickDeadlinePassed, kKeyActionSelf, {}) == 0) {
    regs(kFeMusicPump, 0);
    if (pointer_visible()) poll_slot();
    guest_loop_tick();
  }
  set_deadline(kKeyScreenIdleTicks);
  begin_page();
  draw(kKeyScreenWarningEnd);
  present_page();
}

void KeyScreen::calibration() {
  regs(kFeFadeOut, 0, kFePaletteEntries);
  plain(kPalFreeInverseCube);
  regs(kJoyCalibrationScreen, 1);
  if (!pointer_visible()) pointer_to(selected_);
  guest_w32(kInverseCubePointer, regs(kFeLoadFile, mode_ != 0 ? kKeyScreenSessionCube : kKeyScreenCube));
  plain(kFeClearScreens);
  load_palette();
  plain(kTextInitColours);
  call_args(c_, kPalSetEntries6bit, kKeyActionSelf, {0, kFePaletteEntries, screen_palette()});
  fade_pending_ = true;
  redraw_all_ = true;
  selection_changed_ = true;
}
