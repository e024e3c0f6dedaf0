// The key assignment screen's page and loop: nine items tested against the mouse, the highlight
// update and the full draw, arrow keys with their repeat delay, the activation of an item, and
// the ways out (Esc and the cancel item put the thirteen control words back).
#include "game/screens/key_assignment/key_assignment.h"

#include "game/screens/key_assignment/key_assignment_neighbours.h"
#include "game/screens/key_assignment/key_assignment_screen.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_table.h"

namespace {
// Runs a modal screen on guest memory and guest routines: scr_key_assignment builds a KeyScreen,
// whose run() sets up, repeats pass() until leave_ is non-zero, then tears down. A pass hit-tests
// the mouse, redraws, reads input and acts on it, in that order. The steps talk through flags:
// selection_changed_ asks for highlight_update, redraw_all_ for full_draw, while input_ready_ and
// click_armed_ hold back repeated keys and held buttons. Edits go straight into the control words,
// so cancelling depends on the copy that set_up keeps in saved_.
constexpr uint32_t kKeyLoopSelf = kScrKeyAssignment;
constexpr uint32_t kKeyLoopSoundMove = 71, kKeyLoopSoundAccept = 72;
constexpr uint32_t kKeyLoopButtonLeft = 1, kKeyLoopButtonRight = 2;
}  // namespace

// ---- calls ----
void KeyScreen::plain(uint32_t target) { call(c_, target, kKeyLoopSelf); }
uint32_t KeyScreen::regs(uint32_t target, uint32_t eax, uint32_t edx, uint32_t ebx, uint32_t ecx) {
  return call_regs(c_, target, kKeyLoopSelf, eax, edx, ebx, ecx);
}
void KeyScreen::sound(uint32_t n) { regs(kFePlaySound, n); }
uint32_t KeyScreen::lap() { return call_args(c_, kTickLap, kKeyLoopSelf, {}); }
// The target is read from guest memory at each call, so this follows whichever routine the slot
// holds at that moment.
void KeyScreen::poll_slot() {
  push(c_, kKeyLoopSelf);
  guest_dispatch(c_, guest_r32(kMouseSlotPoll));
}
void KeyScreen::begin_page() { call_args(c_, kGfxBegin, kKeyLoopSelf, {guest_r32(kMenuScreenBitmap)}); }
// Shapes are looked up by name in art_, so the shape file must be loaded first.
void KeyScreen::draw(uint32_t name) {
  const uint32_t shape = call_args(c_, kShapeFind, kKeyLoopSelf, {art_, name});
  call_args(c_, kShapeDrawPlaced, kKeyLoopSelf, {shape});
}
// Leaves the back page as the drawing target, so callers need begin_page() before they draw on the
// menu bitmap again.
void KeyScreen::present_page() {
  call_args(c_, kGfxBeginBack, kKeyLoopSelf, {});
  call_args(c_, kShapeDrawPlaced, kKeyLoopSelf, {guest_r32(guest_r32(kMenuScreenBitmap) + kKeyScreenBitmapImage)});
  call_args(c_, kGfxPresent, kKeyLoopSelf, {});
}
void KeyScreen::colour(uint32_t code) { regs(kTextSelectColour, code); }
void KeyScreen::pointer_to(uint32_t item) { regs(kFeMouseSetPosition, anchor_x_[item], anchor_y_[item]); }
void KeyScreen::set_deadline(uint32_t ticks) { call_args(c_, kTickSetDeadline, kKeyLoopSelf, {ticks}); }
bool KeyScreen::pointer_visible() const { return guest_r16(kMenuPointerVisible) != 0; }
uint32_t KeyScreen::buttons() const { return guest_r16(kMenuMouseButtons); }

void KeyScreen::load_palette() {
  const uint32_t p = call_args(c_, kShapeFind, kKeyLoopSelf, {art_, kKeyScreenPalette});
  c_.eax = screen_palette();
  c_.edx = 0;
  c_.ebx = kFePaletteEntries;
  // The palette is kept as a shape: its first byte goes on the stack and the data 16 bytes in goes
  // in ecx.
  c_.ecx = p + 16;
  call_stdcall(c_, kFePaletteLoad, kKeyLoopSelf, {guest_r8(p)});
}

// ---- words ----
int16_t KeyScreen::control(uint32_t word) { return guest_rs16(kControlSettings + 2 * word); }
void KeyScreen::set_control(uint32_t word, int32_t v) {
  guest_w16(kControlSettings + 2 * word, static_cast<uint16_t>(v));
}
// The device kind of a row as an index of its six-entry tables: a kind outside 0..5 (a damaged
// settings file) is taken as the nearest kind rather than read past the tables.
uint32_t KeyScreen::kind_index(uint32_t row) {
  const int32_t kind = control(row);
  if (kind < 0) return 0;
  if (kind >= static_cast<int32_t>(kKeyScreenDeviceKinds)) return kKeyScreenDeviceKinds - 1;
  return static_cast<uint32_t>(kind);
}

// ---- set-up and tear-down ----
void KeyScreen::set_up() {
  // Taken before anything can be edited; Esc and the cancel item write these words back.
  for (uint32_t w = 0; w < kKeyScreenControlWords; ++w) saved_[w] = control(w);
  for (uint32_t i = 0; i < kKeyScreenItems; ++i) {
    anchor_x_[i] = static_cast<uint32_t>(guest_rs16(kKeyScreenAnchorX + 2 * i));
    anchor_y_[i] = static_cast<uint32_t>(guest_rs16(kKeyScreenAnchorY + 2 * i));
  }
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t k = 0; k < kKeyScreenDeviceKinds; ++k) {
      device_art_[row][k] = guest_r32(kKeyScreenDeviceArt[row] + 4 * k);
      device_art_lit_[row][k] = guest_r32(kKeyScreenDeviceArtLit[row] + 4 * k);
    }
  }
  // The frame's text buffers start empty, so a key without a name shows nothing.
  for (uint32_t i = KeyScreenFrame::kFieldText; i < KeyScreenFrame::kBytes; ++i) guest_w8(frame_ + i, 0);
  guest_copy_forward(device_name(0), kKeyScreenDeviceNames, kKeyScreenDeviceKinds * kKeyScreenDeviceNameBytes);
  if (guest_r16(kLanguageFlag) != 0) {
    for (uint32_t k = 0; k < kKeyScreenDeviceKinds; ++k) {
      // Each name has a 20-byte slot, so kind 2 is written at offset 40, over the first-language
      // name copied above.
      call_args(c_, kRtSprintf, kKeyLoopSelf, {device_name(k), kKeyScreenDeviceNamesSecond + k * kKeyScreenDeviceNameBytes});
    }
  }
  for (uint32_t k = 0; k < kKeyScreenFields; ++k) {
    field_bitmaps_[k] = call_args(c_, kBmpCreate, kKeyLoopSelf, {kKeyFieldWidth, kKeyFieldHeight, 0});
  }
  scratch_ = call_args(c_, kBmpCreate, kKeyLoopSelf, {kKeyFieldWidth, kKeyFieldHeight, 0});
  plain(kFeClearScreens);
  regs(kFePaletteClear, black_palette());
  // Needs the anchors read above. With the pointer on the selected item, the first pass's hit test
  // does not pick another one.
  pointer_to(selected_);
  art_ = regs(kFeLoadShapeFile, mode_ != 0 ? kKeyScreenSessionShapes : kKeyScreenShapes);
  guest_w32(kInverseCubePointer, regs(kFeLoadFile, mode_ != 0 ? kKeyScreenSessionCube : kKeyScreenCube));
  plain(kFeMusicPrebuffer);
  load_palette();
  regs(kFeFadeIn, 0, kFePaletteEntries, screen_palette());
  plain(kTextInitColours);
  if (pointer_visible()) poll_slot();
  plain(kFeMouseNotePosition);
}

void KeyScreen::tear_down() {
  // The fade comes before the frees, so the picture is gone before its art and bitmaps are.
  regs(kFeFadeOut, 0, kFePaletteEntries);
  plain(kFeMusicPrebuffer);
  for (uint32_t k = 0; k < kKeyScreenFields; ++k) call_args(c_, kBmpDestroy, kKeyLoopSelf, {field_bitmaps_[k]});
  call_args(c_, kBmpDestroy, kKeyLoopSelf, {scratch_});
  call_args(c_, kMemFree, kKeyLoopSelf, {art_});
  plain(kPalFreeInverseCube);
  plain(kFeMouseNotePosition);
}

uint32_t KeyScreen::run() {
  set_up();
  while (leave_ == 0) {
    pass();
    guest_loop_tick();
  }
  tear_down();
  return static_cast<uint32_t>(static_cast<int32_t>(leave_));
}

// ---- the page ----
void KeyScreen::draw_key_field(uint32_t k, uint32_t text) {
  call_args(c_, kGfxBegin, kKeyLoopSelf, {scratch_});
  call_args(c_, kShapeDraw, kKeyLoopSelf, {guest_r32(field_bitmaps_[k] + kKeyScreenBitmapImage), 0, 0});
  if (text != 0) regs(kTextDrawShadowed, text, 0, 0);
  begin_page();
  call_args(c_, kShapeDraw, kKeyLoopSelf, {guest_r32(scratch_ + kKeyScreenBitmapImage), kKeyFieldX, field_y(k)});
}

void KeyScreen::build_field_text(uint32_t k) {
  if (k < 3) {
    // Device kind 0 is the keyboard, so the row shows its two key names; another kind shows the
    // device's name instead.
    if (control(k) != 0) {
      call_args(c_, kRtSprintf, kKeyLoopSelf, {field_text(k), kKeyScreenOneText, device_name(kind_index(k))});
      return;
    }
    regs(kKeyName, static_cast<uint32_t>(control(kKeyRowTwoKeyWords[k][0])), name_a());
    regs(kKeyName, static_cast<uint32_t>(control(kKeyRowTwoKeyWords[k][1])), name_b());
    call_args(c_, kRtSprintf, kKeyLoopSelf, {field_text(k), kKeyScreenTwoKeys, name_a(), name_b()});
    return;
  }
  regs(kKeyName, static_cast<uint32_t>(control(kKeyRowOneKeyWord[k - 3])), name_a());
  call_args(c_, kRtSprintf, kKeyLoopSelf, {field_text(k), kKeyScreenOneText, name_a()});
}

// One item in its normal or highlighted look; rows 0..5 with their key field.
void KeyScreen::draw_item(uint32_t item, bool lit) {
  // Set before the field is drawn, because the text drawing takes the colour selected here.
  colour(lit ? 1 : 0);
  draw(lit ? kKeyScreenLitBar[item] : kKeyScreenBar[item]);
  if (item < 3) {
    draw((lit ? device_art_lit_ : device_art_)[item][kind_index(item)]);
  } else if (item < kKeyScreenFields) {
    draw(lit ? kKeyScreenLitLabel[item - 3] : kKeyScreenLabel[item - 3]);
  }
  if (item < kKeyScreenFields) draw_key_field(item, field_text(item));
}

void KeyScreen::full_draw() {
  colour(0);
  begin_page();
  draw(kKeyScreenBackground);
  // Done while the page holds only the background; draw_key_field later lays these bitmaps under a
  // field's text.
  for (uint32_t k = 0; k < kKeyScreenFields; ++k) {
    call_args(c_, kShapeDrawAndPlace, kKeyLoopSelf,
              {guest_r32(field_bitmaps_[k] + kKeyScreenBitmapImage), kKeyFieldX, field_y(k)});
  }
  for (uint32_t row = 0; row < 3; ++row) draw(device_art_[row][kind_index(row)]);
  for (uint32_t k = 0; k < kKeyScreenFields; ++k) {
    // The text stays in the frame, where draw_item reuses it for highlight changes without
    // building it again.
    build_field_text(k);
    regs(kTextDrawShadowed, field_text(k), kKeyFieldX, field_y(k));
  }
  colour(1);
  const uint32_t item = selected_;
  draw(kKeyScreenLitBar[item]);
  if (item < 3) {
    draw(device_art_lit_[item][kind_index(item)]);
  } else if (item < kKeyScreenFields) {
    draw(kKeyScreenLitLabel[item - 3]);
  }
  if (item < kKeyScreenFields) regs(kTextDrawShadowed, field_text(item), kKeyFieldX, field_y(item));
  // After calibration the palette goes black before the page is presented, so the picture first
  // shows through the fade-in below.
  if (fade_pending_) call_args(c_, kPalSetEntries6bit, kKeyLoopSelf, {0, kFePaletteEntries, black_palette()});
  // With a selection change pending, highlight_update follows in the same pass and asks for
  // another full draw, so presenting is left to that later draw.
  if (!selection_changed_) {
    present_page();
    plain(kFeCursorDraw);
  }
  if (fade_pending_) {
    regs(kFeFadeIn, 0, kFePaletteEntries, screen_palette());
    plain(kTextInitColours);
    fade_pending_ = false;
  }
  set_deadline(kKeyScreenIdleTicks);
  redraw_all_ = false;
}

void KeyScreen::highlight_update() {
  // This routine draws on the page but does not present it; the full draw requested here does so
  // in the next pass.
  redraw_all_ = true;
  begin_page();
  sound(kKeyLoopSoundMove);
  call_args(c_, kGfxVblankSync, kKeyLoopSelf, {});
  if (previous_ < kKeyScreenItems) draw_item(previous_, false);
  draw_item(selected_, true);
  selection_changed_ = false;
}

// The mouse buttons and the key of the pass; true on an activation.
bool KeyScreen::input(uint32_t& key) {
  if (!input_ready_) {
    repeat_ticks_ += lap();
    // The total must exceed 25: laps of 10, 10 and 5 are not enough, one more tick is.
    if (static_cast<int16_t>(repeat_ticks_) > static_cast<int32_t>(kKeyScreenRepeatTicks)) input_ready_ = true;
  }
  if (pointer_visible()) {
    const uint32_t b = regs(kFePointerPoll, 0) & 0xFFFF;
    guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
    // A click counts only after the buttons have been seen released, so holding the button down
    // activates an item once.
    if (b == 0) click_armed_ = true;
  } else if (buttons() == 0) {
    click_armed_ = true;
  }
  plain(kFePointerWake);
  key = call_args(c_, kMenuReadKey, kKeyLoopSelf, {}) & 0xFFFF;
  // The left button must be down alone; Enter and Space do not need click_armed_.
  return key == kMenuKeyEnter || key == kMenuKeySpace || (buttons() == kKeyLoopButtonLeft && click_armed_);
}

void KeyScreen::settle() {
  set_deadline(kKeyScreenIdleTicks);
  // Waits for the activating key to be let go, so it is not read as a new press.
  while ((call_args(c_, kMenuReadKey, kKeyLoopSelf, {}) & 0xFFFF) != 0) {
    plain(kFeMusicPump);
    guest_loop_tick();
  }
  if (!pointer_visible()) pointer_to(selected_);
}

void KeyScreen::navigate(uint32_t key) {
  const bool joystick = guest_r32(kJoyPresent) != 0;
  const uint32_t from = selected_;
  bool moved = false;
  if (key == kMenuKeyUp) {
    plain(kFePointerHide);
    previous_ = selected_;
    // Up from cancel (8) starts from accept (7), giving calibration (6), or key row 5 without a
    // joystick. Up from item 0 gives -1, which wraps to accept.
    const uint32_t start = from == kKeyItemCancel ? kKeyItemAccept : from;
    int32_t item = static_cast<int32_t>(start) - 1;
    if (!joystick && start == kKeyItemAccept) item = 5;
    if (item < 0) item = kKeyItemAccept;
    selected_ = static_cast<uint32_t>(item);
    moved = true;
  } else if (key == kMenuKeyDown) {
    plain(kFePointerHide);
    previous_ = selected_;
    // Modulo 8 leaves cancel out of the vertical cycle: accept (7) goes to 0. Without a joystick,
    // 5 goes to 7 instead of 6.
    uint32_t item = from == kKeyItemCancel ? 0 : (from + 1) % 8;
    if (!joystick && item == kKeyItemCalibration) item = kKeyItemAccept;
    selected_ = item;
    moved = true;
  } else if ((key == kMenuKeyLeft || key == kMenuKeyRight) && (from == kKeyItemAccept || from == kKeyItemCancel)) {
    plain(kFePointerHide);
    previous_ = selected_;
    selected_ = from == kKeyItemAccept ? kKeyItemCancel : kKeyItemAccept;
    moved = true;
  }
  if (moved) {
    selection_changed_ = true;
    // The pointer must follow the selection, or the next pass's hit test would select the item at
    // its old place.
    pointer_to(selected_);
  }
}

void KeyScreen::pass() {
  const KeyScreenSpot& col = kKeyScreenKeyColumn;
  // Decides what a click on a row does: at x 500, y 120 it asks for row 0's keys, at x 200 it
  // steps that row's device.
  pointer_on_keys_ = regs(kFeMouseInRect, col.left, col.right, col.top, col.bottom) != 0;
  const bool joystick = guest_r32(kJoyPresent) != 0;
  for (uint32_t item = 0; item < kKeyScreenItems; ++item) {
    if (item == kKeyItemCalibration && !joystick) continue;
    const KeyScreenSpot& s = kKeyScreenSpots[item];
    // The spots leave gaps, such as y 136, where the selection stays as it was.
    if (regs(kFeMouseInRect, s.left, s.right, s.top, s.bottom) == 0) continue;
    if (item != selected_) {
      previous_ = selected_;
      selected_ = item;
      selection_changed_ = true;
    }
    break;
  }
  if (redraw_all_) full_draw();
  if (selection_changed_) highlight_update();

  uint32_t key = 0;
  if (input(key)) {
    plain(kFeClickFeedback);
    begin_page();
    // An activation that comes too early is dropped, yet still resets the count below. Held Enter
    // therefore keeps restarting its delay, while a held arrow key repeats once the delay has
    // passed.
    if (input_ready_) {
      sound(kKeyLoopSoundAccept);
      action(key);
      settle();
    }
    click_armed_ = false;
    input_ready_ = false;
    repeat_ticks_ = 0;
    // The result is discarded so that time spent in the action does not count towards the repeat
    // delay.
    lap();
  } else if (key == 0) {
    // Releasing the key ends the delay at once, so separate quick presses are all taken.
    input_ready_ = true;
  } else if (input_ready_) {
    if (key == kMenuKeyEsc) {
      for (uint32_t w = 0; w < kKeyScreenControlWords; ++w) set_control(w, saved_[w]);
      sound(kKeyLoopSoundAccept);
      leave_ = 1;
    } else {
      navigate(key);
    }
    input_ready_ = false;
    repeat_ticks_ = 0;
    lap();
  }

  plain(kFeMusicPump);
  // Set by calibration(); the exit tests below wait until full_draw has faded the page back in.
  if (fade_pending_) return;
  if (guest_r16(kEventRunning) == 0) plain(kLinkSyncRaceSettings);
  // These exits leave the edited control words in place, unlike Esc. The deadline restarts with
  // each full draw.
  if (call_args(c_, kTickDeadlinePassed, kKeyLoopSelf, {}) != 0 || (buttons() == kKeyLoopButtonRight && click_armed_) ||
      guest_r16(kLinkHostBarrier) == 1) {
    sound(kKeyLoopSoundAccept);
    leave_ = 1;
  }
}

void scr_key_assignment(GuestCpuState& c) {
  // Every register but eax is restored on return, so the result set by ret_eax survives.
  KeepAllButEax keep(c);
  const uint32_t mode = c.eax & 0xFFFF;
  GuestFrame frame(c, KeyScreenFrame::kBytes);
  KeyScreen screen(c, frame.at(0), mode);
  const uint32_t result = screen.run();
  ret_eax(c, result);
}

// A const array at namespace scope is local to its file in C++; extern lets other files link to
// it.
extern const RoutineRow key_assignment_routines[] = {
    {kScrKeyAssignment, scr_key_assignment, "scr_key_assignment"},
};
extern const size_t key_assignment_routine_count = sizeof key_assignment_routines / sizeof key_assignment_routines[0];
