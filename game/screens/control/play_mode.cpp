// The play mode screen: four bands stacked down the screen, chosen by mouse or by Up and Down,
// accepted by Enter, Space or a click; Esc or the right button asks whether to quit; 4500 idle
// ticks send the game back to its title.
#include "game/screens/control/play_mode.h"

#include "game/flow/flow_calls.h"
#include "game/screens/control/control_neighbours.h"
#include "host/runtime/routine.h"

namespace {
// Runs a four-item menu as a loop of passes and hands a small result code back in eax. A pass
// takes the item under the pointer, draws whatever the flags ask for, reads keys and buttons, and
// then looks at the idle deadline and the right button. Input handling draws no band itself: it
// changes selection_ and raises changed_ or redraw_, which the next pass acts on. set_up() must
// run before the first pass, since drawing searches the archive it loads and pointer moves use the
// positions it reads. Leaving is a matter of setting result_ and leave_, after which run() gives
// everything back.
constexpr uint32_t kPlayModeSelf = kScrPlayMode;
// The header's band and picture tables hold four entries in this same item order, so a change here
// has to be made there too.
constexpr uint32_t kItemCount = 4;
constexpr uint32_t kSoundMove = 71, kSoundAccept = 72;
constexpr uint32_t kButtonLeft = 1, kButtonRight = 2;
enum PlayModeItem : uint32_t { kItemSingle = 0, kItemModem = 1, kItemNetwork = 2, kItemQuit = 3 };

class PlayModeScreen {
 public:
  PlayModeScreen(GuestCpuState& c, uint32_t palette, uint32_t text) : c_(c), palette_(palette), text_(text) {}

  uint32_t run() {
    set_up();
    // leave_ is tested before the tick, so the pass that decides to leave is followed directly by
    // the clean-up.
    for (;;) {
      pass();
      if (leave_) break;
      guest_loop_tick();
    }
    plain(kFeSoundsFree);
    // The fade out comes before the inverse cube and the archive are released.
    regs(kFeFadeOut, 0, kFePaletteEntries);
    plain(kPalFreeInverseCube);
    call_args(c_, kMemFree, kPlayModeSelf, {archive_});
    // result_ is a signed 16-bit value and is sign-extended to fill eax.
    return static_cast<uint32_t>(static_cast<int32_t>(result_));
  }

 private:
  void plain(uint32_t target) { call(c_, target, kPlayModeSelf); }
  // Arguments follow the order eax, edx, ebx, ecx; registers left out are passed as 0.
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, kPlayModeSelf, eax, edx, ebx, ecx);
  }
  uint32_t sound(uint32_t n) { return regs(kFePlaySound, n); }
  uint32_t read_key(uint32_t edx) { return regs(kMenuReadKey, 0, edx) & 0xFFFF; }
  uint32_t picture(uint32_t name) { return call_args(c_, kShapeFind, kPlayModeSelf, {archive_, name}); }
  void draw(uint32_t name) { call_args(c_, kShapeDrawPlaced, kPlayModeSelf, {picture(name)}); }
  void begin_screen() { call_args(c_, kGfxBegin, kPlayModeSelf, {guest_r32(kMenuScreenBitmap)}); }
  void set_deadline() { call_args(c_, kTickSetDeadline, kPlayModeSelf, {kPlayModeIdleTicks}); }
  uint32_t lap() { return call_args(c_, kTickLap, kPlayModeSelf, {}); }
  // The item index must be below kItemCount, as it goes straight into the position arrays.
  void pointer_to(uint32_t item) { regs(kFeMouseSetPosition, item_x_[item], item_y_[item]); }
  bool pointer_visible() const { return guest_r16(kMenuPointerVisible) != 0; }
  uint32_t buttons() const { return guest_r16(kMenuMouseButtons); }

  void load_palette() {
    const uint32_t p = picture(kPlayModePalettePicture);
    // The registers are set by hand because this call takes a stack argument, the picture's first
    // byte, besides its four registers. The colours start 16 bytes into the picture.
    c_.eax = palette_;
    c_.edx = 0;
    c_.ebx = kFePaletteEntries;
    c_.ecx = p + 16;
    call_stdcall(c_, kFePaletteLoad, kPlayModeSelf, {guest_r8(p)});
  }

  void set_up() {
    guest_w16(rs(kRsNetworkGame), 1);
    guest_w32(kRaceHosting, 1);
    for (uint32_t i = 0; i < kItemCount; ++i) {
      // The positions are packed 16-bit values, hence the stride of 2, and are sign-extended
      // before they go into registers.
      item_x_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kPlayModeItemX + 2 * i)));
      item_y_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kPlayModeItemY + 2 * i)));
    }
    regs(kFePaletteClear, palette_);
    pointer_to(0);
    plain(kFeSoundsLoad);
    // The archive must be loaded before load_palette(), which looks its picture up in it.
    archive_ = regs(kFeLoadShapeFile, kPlayModeShapeFile);
    plain(kFeMusicPrebuffer);
    load_palette();
    plain(kFeMouseNotePosition);
  }

  // Notes the change without drawing. The old item is kept so that selection_drawing() can put its
  // normal picture back.
  void select(uint32_t item) {
    previous_ = selection_;
    selection_ = item;
    changed_ = true;
  }

  // Draws background and highlighted item into the menu bitmap, then shows it. It clears changed_
  // as well, so a selection made while a full drawing was due needs no second drawing.
  void full_drawing() {
    begin_screen();
    draw(kPlayModeBackground);
    draw(kPlayModeHighlighted[selection_]);
    call_args(c_, kGfxBeginBack, kPlayModeSelf, {});
    // The routine's address is read from a guest memory slot at the time of the call, not fixed
    // here.
    call(c_, guest_r32(kMouseSlotHide2), kPlayModeSelf);
    call_args(c_, kGfxVblankSync, kPlayModeSelf, {});
    call_args(c_, kShapeDrawPlaced, kPlayModeSelf, {guest_r32(guest_r32(kMenuScreenBitmap) + kControlBitmapImage)});
    plain(kSysPrePresentNop);
    call_args(c_, kGfxPresent, kPlayModeSelf, {});
    plain(kFeCursorDraw);
    // Runs for the opening and again after a link screen returns, as link_screen() sets first_.
    // The picture is already presented when the fade in starts, and the inverse cube is built here
    // for the later free.
    if (first_) {
      plain(kFeMusicPrebuffer);
      if (pointer_visible()) plain(kFePointerPoll);
      regs(kFeFadeIn, 0, kFePaletteEntries, palette_);
      call_args(c_, kPalBuildInverseCube, kPlayModeSelf, {});
      first_ = false;
      if (guest_r16(kLinkModeWord) != 0 && guest_r16(kLinkAbort) != 0) {
        // Both words are cleared before the message, so one ended link is reported once.
        guest_w16(kLinkModeWord, 0);
        guest_w16(kLinkAbort, 0);
        const uint32_t message = guest_rs16(kLanguageFlag) != 0 ? kPlayModeLinkEndedSecond : kPlayModeLinkEndedFirst;
        regs(kMenuPopupMessage, message, kPlayModeLinkEndedTicks);
      }
    }
    plain(kFeMusicPrebuffer);
    // Set after any message above, so the time that took does not count as idle time.
    set_deadline();
    changed_ = false;
    redraw_ = false;
  }

  void selection_drawing() {
    // The two pictures below reach the menu bitmap but are not presented here. Raising redraw_
    // makes the next pass do a full drawing, which presents them and restarts the idle deadline.
    redraw_ = true;
    begin_screen();
    if (selection_ != previous_) sound(kSoundMove);
    // The normal picture goes first, so the highlight stays on top if both items are the same.
    draw(kPlayModeNormal[previous_]);
    draw(kPlayModeHighlighted[selection_]);
    changed_ = false;
  }

  // The quit question; true on yes.
  bool ask_quit() {
    uint32_t question = kPlayModeQuitFirst;
    // The second language needs its character code put in by the format, so that question is built
    // in the text buffer; the first is used where it lies.
    if (guest_rs16(kLanguageFlag) != 0) {
      call_args(c_, kRtSprintf, kPlayModeSelf, {text_, kPlayModeQuitPattern, kPlayModeQuitCharacter});
      question = text_;
    }
    const bool yes = regs(kMenuPopupChoose, question) != 0;
    if (yes) {
      leave_ = true;
      result_ = static_cast<int16_t>(kPlayModeResultQuit);
    }
    // The flush follows either answer, before the screen reads keys again.
    plain(kKeyFlush);
    return yes;
  }

  // The player-name entry; true when accepted.
  bool name_entry() { return (regs(kMenuPopupText, kPlayerName) & 0xFFFF) != 0; }

  // A link screen after the name entry: back with 1, the screen shows itself again; anything
  // else is a linked game set up.
  void link_screen(bool modem) {
    // Without an accepted name nothing has been faded or freed yet, so the screen simply goes on.
    if (!name_entry()) return;
    regs(kFeFadeOut, 0, kFePaletteEntries);
    plain(kPalFreeInverseCube);
    const uint32_t back = modem ? call_eax(c_, kScrLinkModem, kPlayModeSelf, 0)
                                : call_eax(c_, kScrLinkNetwork, kPlayModeSelf, 0);
    if (back == 1) {
      // Coming back needs the palette loaded again, and first_ makes the next full drawing fade in
      // and rebuild the inverse cube freed above.
      load_palette();
      redraw_ = true;
      first_ = true;
      pointer_to(selection_);
      return;
    }
    result_ = static_cast<int16_t>(kPlayModeResultControl);
    guest_w32(kLinkedPlay, 1);
    // run() frees the inverse cube on its way out, and the one from the opening was freed before
    // the link screen, so another is built here.
    call_args(c_, kPalBuildInverseCube, kPlayModeSelf, {});
    leave_ = true;
  }

  // Carries out the selected item. An item that does not set leave_ keeps the menu running.
  void action() {
    switch (selection_) {
      case kItemSingle:
        if (name_entry()) {
          result_ = static_cast<int16_t>(kPlayModeResultControl);
          guest_w32(kLocalPlayerIndex, 0);
          guest_w32(kLinkedPlay, 0);
          leave_ = true;
        }
        break;
      case kItemModem:
        link_screen(true);
        break;
      case kItemNetwork:
        // A zero from the reset keeps the player on this screen: it is drawn again with a fresh
        // idle deadline, and neither the name entry nor the network screen opens.
        if (call_eax(c_, kLinkResetConnections, kPlayModeSelf, 0) == 0) {
          redraw_ = true;
          set_deadline();
        } else {
          link_screen(false);
        }
        break;
      // The quit item leaves at once, without the question that Esc and the right button ask.
      default:
        result_ = static_cast<int16_t>(kPlayModeResultQuit);
        leave_ = true;
        break;
    }
  }

  void keys_and_buttons() {
    // Held keys repeat once 26 ticks have been counted; the select keys never do.
    const uint32_t probe = read_key(keys_ready_ ? 1 : 0);
    if (!keys_ready_ && probe != kMenuKeyEnter && probe != kMenuKeyEsc && probe != kMenuKeySpace) {
      // Laps add up over the passes while a key is held. With laps of 10 ticks the sum goes 10,
      // 20, 30, and the third makes the key count again.
      hold_time_ += lap();
      if (hold_time_ >= kPlayModeRepeatTicks) keys_ready_ = true;
    }
    if (pointer_visible()) {
      const uint32_t b = regs(kFePointerPoll, 0) & 0xFFFF;
      // The polled buttons are stored because buttons() reads this word, here and later in pass().
      // With the pointer hidden the word is used as it stands.
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
      if (b == 0) released_ = true;
    } else if (buttons() == 0) {
      released_ = true;
    }
    plain(kFePointerWake);

    // Read again because keys_ready_ may have just become true, which lets a repeat act in this
    // same pass.
    const uint32_t key = read_key(keys_ready_ ? 1 : 0);
    // A click counts only with the left button alone and after a release, so a button still held
    // from an earlier press does nothing.
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons() == kButtonLeft && released_)) {
      regs(kFeClickFeedback, 0, keys_ready_ ? 1 : 0);
      if (keys_ready_) {
        sound(kSoundAccept);
        action();
      }
      // Both the keys and the button are disarmed, so one press cannot accept twice; the lap
      // restarts the count for the next hold.
      lap();
      released_ = false;
      keys_ready_ = false;
      hold_time_ = 0;
      return;
    }
    // No key down means the next press may act at once, without waiting for the repeat ticks.
    if (key == 0) {
      keys_ready_ = true;
      return;
    }
    if (!keys_ready_) return;
    if (key == kMenuKeyEsc) {
      sound(kSoundAccept);
      ask_quit();
    } else if (key == kMenuKeyUp) {
      plain(kFePointerHide);
      // Wraps from item 0 to item 3; Down wraps 3 back to 0 through the remainder.
      select(selection_ == 0 ? kItemCount - 1 : selection_ - 1);
      // The pointer goes with the selection, since the band test at the start of the next pass
      // would otherwise select the band it was left in.
      pointer_to(selection_);
    } else if (key == kMenuKeyDown) {
      plain(kFePointerHide);
      select((selection_ + 1) % kItemCount);
      pointer_to(selection_);
    }
    // Any key that gets this far restarts the idle deadline, even one with no effect here.
    set_deadline();
    lap();
    keys_ready_ = false;
    hold_time_ = 0;
  }

  void pass() {
    // The bands do not overlap, so the first hit settles it: a pointer at y 200 lies in 178 to 253
    // and gives item 1. Outside them all the selection stays.
    for (uint32_t i = 0; i < kItemCount; ++i) {
      const PlayModeBand& b = kPlayModeBands[i];
      if (regs(kFeMouseInRect, b.left, b.right, b.top, b.bottom) != 0) {
        if (i != selection_) select(i);
        break;
      }
    }
    if (redraw_) full_drawing();
    if (changed_) selection_drawing();
    keys_and_buttons();
    plain(kFeMusicPump);
    if (guest_r16(kLinkSettingsRefresh) != 0) {
      guest_w16(kLinkSettingsRefresh, 0);
      redraw_ = true;
    }
    // first_ is true here only when a link screen has just returned. The deadline is still the one
    // from before it, so the test waits until the next full drawing has set a new one.
    if (first_ || leave_) return;
    if (call_args(c_, kTickDeadlinePassed, kPlayModeSelf, {}) != 0) {
      sound(kSoundAccept);
      leave_ = true;
      result_ = static_cast<int16_t>(kPlayModeResultIdle);
    } else if (buttons() == kButtonRight && released_) {
      ask_quit();
      // Whatever the answer, nothing acts until every key and button is up.
      for (;;) {
        plain(kFeMusicPump);
        const uint32_t b = regs(kFePointerPoll, 0) & 0xFFFF;
        guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
        if (read_key(0) == 0 && b == 0) break;
        // The tick keeps the guest running while this inner loop waits.
        guest_loop_tick();
      }
    }
  }

  GuestCpuState& c_;
  // Guest addresses inside the frame that scr_play_mode() makes, so they hold for one run only.
  uint32_t palette_, text_;
  uint32_t archive_ = 0;
  uint32_t item_x_[kItemCount] = {}, item_y_[kItemCount] = {};
  int16_t result_ = 0;
  uint32_t selection_ = 0, previous_ = 0;
  // redraw_ and first_ start true so that the first pass draws the screen and fades it in.
  bool changed_ = false, redraw_ = true, first_ = true, keys_ready_ = true, released_ = true, leave_ = false;
  uint32_t hold_time_ = 0;
};
}  // namespace

void scr_play_mode(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // The frame holds the palette buffer first and the text buffer directly behind it.
  GuestFrame frame(c, kFePaletteBufferBytes + kPlayModeTextBytes);
  PlayModeScreen screen(c, frame.at(0), frame.at(kFePaletteBufferBytes));
  const uint32_t result = screen.run();
  ret_eax(c, result);
}
