// The race options screen. It edits the live RaceSettings words +118..+128 in place and keeps a
// copy of the whole 172-byte block taken on entry, which Esc and the cancel button write back.
// Opened from a running race the resolution row is locked: never selected, never hovered, drawn
// under its cover with the locked value pictures.
#include "game/screens/race_options/race_options.h"

#include "game/screens/race_options/race_options_neighbours.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kRoSelf = kScrRaceOptions;
constexpr uint32_t kRoSoundMove = 71, kRoSoundAccept = 72;
constexpr uint32_t kRoButtonLeft = 1, kRoButtonRight = 2;
constexpr uint32_t kRoRowDone = 6, kRoRowCancel = 7;
constexpr uint32_t kRoRowResolution = 0, kRoRowViewSet = 2;
// The palette buffer comes first and the settings copy directly behind it; scr_race_options cuts
// the frame at the same offset.
constexpr uint32_t kRoFrameBytes = kFePaletteBufferBytes + kRaceOptionsBackupBytes;

// Runs the screen as a loop of passes. Each pass picks the row under the pointer, paints what the
// flags ask for and then reads input. Input only edits the settings and sets flags, so its effect
// shows in the following passes: changed_ leads to row_redraw, which in turn raises full_redraw_
// for the pass after it.
class RaceOptionsScreen {
 public:
  RaceOptionsScreen(GuestCpuState& c, uint32_t palette, uint32_t backup, bool locked)
      : c_(c), palette_(palette), backup_(backup), locked_(locked) {}

  // leave_ is tested only between passes, so the pass that sets it still reaches the settings
  // sync, which therefore sees the accepted or restored words. Accept, cancel and timeout all
  // return 1; the caller can't tell them apart by the result.
  uint32_t run() {
    set_up();
    while (leave_ == 0) {
      pass();
      guest_loop_tick();
    }
    guest_w16(kFunctionKeyFlag, 0);
    regs(kFeFadeOut, 0, kFePaletteEntries);
    plain(kFeMusicPrebuffer);
    plain(kPalFreeInverseCube);
    call_args(c_, kMemFree, kRoSelf, {archive_});
    plain(kFeMouseNotePosition);
    return static_cast<uint32_t>(static_cast<int32_t>(leave_));
  }

 private:
  void plain(uint32_t target) { call(c_, target, kRoSelf); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, kRoSelf, eax, edx, ebx, ecx);
  }
  void sound(uint32_t n) { regs(kFePlaySound, n); }
  uint32_t lap() { return call_args(c_, kTickLap, kRoSelf, {}); }
  void second_hide() {
    push(c_, kRoSelf);
    guest_dispatch(c_, guest_r32(kMouseSlotHide2));
  }
  void begin_screen() { call_args(c_, kGfxBegin, kRoSelf, {guest_r32(kMenuScreenBitmap)}); }
  // The name is looked up in the archive at every draw, so archive_ must stay loaded until the
  // fade-out in run() is over.
  void draw(uint32_t name) {
    const uint32_t shape = call_args(c_, kShapeFind, kRoSelf, {archive_, name});
    call_args(c_, kShapeDrawPlaced, kRoSelf, {shape});
  }
  bool pointer_visible() const { return guest_r16(kMenuPointerVisible) != 0; }
  uint32_t buttons() const { return guest_r16(kMenuMouseButtons); }
  void pointer_to(uint32_t row) { regs(kFeMouseSetPosition, anchor_x_[row], anchor_y_[row]); }

  static uint32_t field(uint32_t row) { return rs(kRaceOptionsField[row]); }
  static int32_t value(uint32_t row) { return guest_rs16(field(row)); }
  static void set_value(uint32_t row, int32_t v) { guest_w16(field(row), static_cast<uint16_t>(v)); }
  // The picture-name pointer of a value. A stored value outside the row's range (a damaged
  // settings file) shows the nearest value's picture rather than reading past the table.
  static uint32_t value_name(uint32_t table, uint32_t row, int32_t v) {
    if (v < 0) v = 0;
    if (v > kRaceOptionsHighest[row]) v = kRaceOptionsHighest[row];
    return guest_r32(table + 4 * static_cast<uint32_t>(v));
  }
  void draw_value(uint32_t row, bool lit) {
    draw(value_name(lit ? kRaceOptionsLitValues[row] : kRaceOptionsPlainValues[row], row, value(row)));
  }
  static uint32_t lit_look(uint32_t row) { return kRaceOptionsLit + kRaceOptionsNameStride * row; }
  static uint32_t plain_look(uint32_t row) { return kRaceOptionsPlain + kRaceOptionsNameStride * row; }

  void set_up() {
    // The copy has to be taken before the first pass, because step() writes straight into the live
    // block and cancelling has nothing else to go back to.
    guest_copy_forward(backup_, kRaceSettings, kRaceOptionsBackupBytes);
    for (uint32_t i = 0; i < kRaceOptionsItems; ++i) {
      anchor_x_[i] = static_cast<uint32_t>(guest_rs16(kRaceOptionsAnchorX + 2 * i));
      anchor_y_[i] = static_cast<uint32_t>(guest_rs16(kRaceOptionsAnchorY + 2 * i));
    }
    guest_w16(kFunctionKeyFlag, 1);
    // previous_ moves along with selected_ so that row_redraw never paints the locked row 0 over
    // its cover.
    if (locked_) selected_ = previous_ = 1;
    pointer_to(selected_);
    const bool event = guest_r16(kEventRunning) != 0;
    archive_ = regs(kFeLoadShapeFile, event ? kRaceOptionsEventShapes : kRaceOptionsShapes);
    guest_w32(kInverseCubePointer, regs(kFeLoadFile, event ? kRaceOptionsEventCube : kRaceOptionsCube));
    plain(kFeMusicPrebuffer);
    const uint32_t p = call_args(c_, kShapeFind, kRoSelf, {archive_, kRaceOptionsPalette});
    c_.eax = palette_;
    c_.edx = 0;
    c_.ebx = kFePaletteEntries;
    // The shape's first byte goes on the stack and its colour data, 16 bytes in, goes in ecx,
    // which is why this call sets its registers by hand.
    c_.ecx = p + 16;
    call_stdcall(c_, kFePaletteLoad, kRoSelf, {guest_r8(p)});
    if (pointer_visible()) {
      push(c_, kRoSelf);
      guest_dispatch(c_, guest_r32(kMouseSlotPoll));
    }
    plain(kFeMouseNotePosition);
  }

  // The first spot that holds the pointer wins, and a pointer outside them all leaves the
  // selection alone. As this runs at the start of each pass, code that selects a row by key must
  // also move the pointer there, or the old row would be picked again.
  void hover() {
    for (uint32_t row = 0; row < kRaceOptionsItems; ++row) {
      if (row == kRoRowResolution && locked_) continue;
      const RaceOptionsSpot& s = kRaceOptionsSpots[row];
      if (regs(kFeMouseInRect, s.left, s.right, s.top, s.bottom) == 0) continue;
      if (row != selected_) {
        previous_ = selected_;
        selected_ = row;
        changed_ = true;
      }
      return;
    }
  }

  // Composes the whole picture in the menu bitmap, then copies it to the back target and presents
  // it. Unselected rows get only their value picture here, not their plain look.
  void full_redraw() {
    begin_screen();
    draw(kRaceOptionsBackground);
    for (uint32_t row = 0; row < kRaceOptionsRows; ++row) {
      if (row == selected_) draw(lit_look(row));
      draw_value(row, row == selected_);
    }
    if (selected_ == kRoRowDone || selected_ == kRoRowCancel) draw(lit_look(selected_));
    // The cover must come after the rows, since the loop above has already drawn row 0's ordinary
    // value; the locked value picture then goes on top of it.
    if (locked_) {
      draw(kRaceOptionsCover);
      draw(value_name(kRaceOptionsLockedValues, kRoRowResolution, value(kRoRowResolution)));
    }
    call_args(c_, kGfxBeginBack, kRoSelf, {});
    second_hide();
    call_args(c_, kShapeDrawPlaced, kRoSelf, {guest_r32(guest_r32(kMenuScreenBitmap) + kRaceOptionsBitmapImage)});
    plain(kSysPrePresentNop);
    call_args(c_, kGfxPresent, kRoSelf, {});
    plain(kFeCursorDraw);
    // Happens once, on the first redraw: the palette is faded in only after a complete frame has
    // been presented.
    if (fade_pending_) {
      plain(kFeMouseNotePosition);
      if (pointer_visible()) plain(kFePointerPoll);
      plain(kTextInitColours);
      regs(kFeFadeIn, 0, kFePaletteEntries, palette_);
      fade_pending_ = false;
    }
    // Each full redraw restarts the idle time, so a changed row or value keeps the screen open for
    // another full period.
    call_args(c_, kTickSetDeadline, kRoSelf, {kRaceOptionsIdleTicks});
    full_redraw_ = false;
  }

  void draw_row(uint32_t row, bool lit) {
    draw(lit ? lit_look(row) : plain_look(row));
    // Done and cancel have a look but no value picture, and the value tables must not be indexed
    // with them.
    if (row < kRaceOptionsRows) draw_value(row, lit);
  }

  // Repaints just the two affected rows and leaves presenting them to the full redraw of the next
  // pass. The plain row goes first: when previous_ and selected_ are the same row, it must end up
  // highlighted.
  void row_redraw() {
    full_redraw_ = true;
    begin_screen();
    sound(kRoSoundMove);
    second_hide();
    call_args(c_, kGfxVblankSync, kRoSelf, {});
    draw_row(previous_, false);
    draw_row(selected_, true);
    changed_ = false;
  }

  // Steps the row's setting by its rule and draws its new value highlighted (with the view set
  // redrawn plain first when the resolution pulls it down).
  void step(uint32_t row) {
    switch (row) {
      case kRoRowResolution:
        set_value(row, value(row) ^ 1);
        // Resolution 1 allows only view sets 0 and 1, so a view set of 3 drops to 1 here.
        if (value(row) == 1 && value(kRoRowViewSet) >= 2) {
          set_value(kRoRowViewSet, 1);
          second_hide();
          draw_value(kRoRowViewSet, false);
        }
        break;
      case 1:
      case 3:
        // Cycles 0, 1, 2 and back to 0.
        set_value(row, (value(row) + 1) % 3);
        break;
      case kRoRowViewSet: {
        int32_t v = (value(row) + 1) % 4;
        // At resolution 1 a view set of 1 steps to 2, which is over the limit, and wraps to 0. At
        // resolution 0 the cycle runs through 0 to 3.
        if (value(kRoRowResolution) == 1 && v > 1) v = 0;
        set_value(row, v);
        break;
      }
      default:
        set_value(row, value(row) ^ 1);
        break;
    }
    second_hide();
    draw_value(row, true);
  }

  // Cancel writes back the whole block, not just the rows on this screen. For a setting the screen
  // stays open, and a hidden pointer is put back on the row so that hover() doesn't select a
  // different one.
  void action() {
    if (selected_ == kRoRowDone) {
      leave_ = 1;
      return;
    }
    if (selected_ == kRoRowCancel) {
      guest_copy_forward(kRaceSettings, backup_, kRaceOptionsBackupBytes);
      leave_ = 1;
      return;
    }
    step(selected_);
    if (!pointer_visible()) pointer_to(selected_);
    changed_ = true;
  }

  // Holds back further keys until input() arms again, either through a pass with no key or once
  // enough ticks have been added up.
  void disarm() {
    armed_ = false;
    accumulator_ = 0;
  }

  // Leaves selected_ as it is: the pointer is placed on the row's anchor, and hover() in the next
  // pass makes the selection from there. The callers pass rows 1, 2, 3 and 5, so the lockable row
  // 0 can't be reached this way.
  void function_key(uint32_t row) {
    sound(kRoSoundAccept);
    begin_screen();  // the new value goes into the menu picture; the next redraw shows it
    step(row);
    pointer_to(row);
    changed_ = true;
    released_ = false;
    disarm();
    // The result is dropped on purpose: the call starts a new lap, so time already spent doesn't
    // count towards the key repeat.
    lap();
  }

  void move(uint32_t row) {
    selected_ = row;
    pointer_to(row);
    changed_ = true;
  }

  // Up and down walk rows 0 to 6, with cancel (7) beside done (6) and reached by left or right.
  // Any other key that gets here changes nothing but still disarms the repeat.
  void other_key(uint32_t key) {
    if (key == kMenuKeyEsc) {
      guest_copy_forward(kRaceSettings, backup_, kRaceOptionsBackupBytes);
      sound(kRoSoundAccept);
      leave_ = 1;
    } else if (key == kMenuKeyUp) {
      plain(kFePointerHide);
      previous_ = selected_;
      // Cancel counts as done, so up from 7 gives 5. Up from 0 gives -1 and wraps to 6; when
      // locked, row 1 wraps to 6 as well.
      int32_t row = static_cast<int32_t>(selected_ == kRoRowCancel ? kRoRowDone : selected_) - 1;
      if (row < 0) row = kRoRowDone;
      if (locked_ && row == 0) row = kRoRowDone;
      move(static_cast<uint32_t>(row));
    } else if (key == kMenuKeyDown) {
      plain(kFePointerHide);
      previous_ = selected_;
      uint32_t row = (selected_ + 1) % 7;
      // From 7 the remainder would be 1, so cancel is sent to row 0 explicitly, the same as done;
      // the lock then turns 0 into 1.
      if (previous_ == kRoRowCancel) row = 0;
      if (locked_ && row == 0) row = 1;
      move(row);
    } else if ((key == kMenuKeyLeft || key == kMenuKeyRight) && (selected_ == kRoRowDone || selected_ == kRoRowCancel)) {
      plain(kFePointerHide);
      previous_ = selected_;
      move(selected_ == kRoRowDone ? kRoRowCancel : kRoRowDone);
    }
    lap();
    disarm();
  }

  void input() {
    if (!armed_) {
      accumulator_ += lap();
      if (static_cast<int16_t>(accumulator_) >= static_cast<int32_t>(kRaceOptionsRepeatTicks)) armed_ = true;
    }
    if (pointer_visible()) {
      const uint32_t b = regs(kFePointerPoll, 0) & 0xFFFF;
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
      // A click needs released_, which a click clears and only a poll without buttons sets again.
      // Arming alone wouldn't stop a held button, because a pass without a key arms at once.
      if (b == 0) released_ = true;
    } else if (buttons() == 0) {
      released_ = true;
    }
    plain(kFePointerWake);
    const uint32_t key = call_args(c_, kMenuReadKey, kRoSelf, {}) & 0xFFFF;

    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons() == kRoButtonLeft && released_)) {
      plain(kFeClickFeedback);
      begin_screen();
      if (armed_) {
        sound(kRoSoundAccept);
        action();
      }
      // Runs even when not armed, so a held Enter keeps clearing its own accumulator and normally
      // doesn't repeat. Held arrow keys return below without clearing it and do repeat.
      lap();
      released_ = false;
      disarm();
      return;
    }
    if (key == 0) {
      armed_ = true;
      return;
    }
    if (!armed_) return;
    switch (key) {
      case kMenuKeyF1: function_key(1); break;
      case kMenuKeyF2: function_key(2); break;
      case kMenuKeyF3: function_key(3); break;
      case kMenuKeyF4: function_key(5); break;
      default: other_key(key); break;
    }
  }

  // Hover comes before painting so that a new selection is drawn in the same pass.
  void pass() {
    hover();
    if (full_redraw_) full_redraw();
    if (changed_) row_redraw();
    input();
    plain(kFeMusicPump);
    if (fade_pending_) return;
    if (guest_r16(kEventRunning) == 0) plain(kLinkSyncRaceSettings);
    // Timeout, right button and host barrier leave without copying the backup, so the edits made
    // so far stay in force.
    if (call_args(c_, kTickDeadlinePassed, kRoSelf, {}) != 0 || (buttons() == kRoButtonRight && released_) ||
        guest_r16(kLinkHostBarrier) == 1) {
      sound(kRoSoundAccept);
      leave_ = 1;
    }
  }

  GuestCpuState& c_;
  uint32_t palette_, backup_;
  bool locked_;
  uint32_t archive_ = 0;
  uint32_t anchor_x_[kRaceOptionsItems] = {}, anchor_y_[kRaceOptionsItems] = {};
  uint32_t selected_ = 0, previous_ = 0;
  int16_t leave_ = 0;
  // The first two start true so that the first pass paints the whole screen and fades it in.
  bool full_redraw_ = true, changed_ = false, fade_pending_ = true, armed_ = true, released_ = true;
  uint32_t accumulator_ = 0;
};
}  // namespace

void scr_race_options(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Only the low 16 bits of eax carry the lock flag; the upper half is ignored.
  const bool locked = (c.eax & 0xFFFF) != 0;
  GuestFrame frame(c, kRoFrameBytes);
  RaceOptionsScreen screen(c, frame.at(0), frame.at(kFePaletteBufferBytes), locked);
  const uint32_t result = screen.run();
  ret_eax(c, result);
}
