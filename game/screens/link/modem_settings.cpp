// The modem settings page: the chosen modem entry, the serial port's interrupt line and number, a
// two-state option and the two modem texts, edited in place in the link settings, so that every
// change is live at once; Esc (or the undo button) puts back the copy taken on entry. The page
// opens the modem list page and the text entry box, keeps the clean background under each value
// field and repaints only the two items whose highlight changed.
#include "game/flow/flow_config.h"
#include "game/frontend/fe_keys.h"
#include "game/lib/crt/crt_io.h"
#include "game/link/serial/serial_line.h"
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"

namespace {
// Each pass takes the highlight from the pointer, repaints what the flags ask for, and then reads
// one key and the buttons. full_ asks for the whole page and changed_ for just the old and new
// highlighted items, previous_ and current_. Handlers mostly set these flags and leave the
// painting to the next pass. enabled_ and armed_ keep one press from acting twice. set_up saves
// the settings and creates the bitmaps before the first pass, and finish fades out and releases
// them.
constexpr uint32_t kMsSelf = kModemSettingsScreen;
constexpr uint32_t kMsItems = 8, kMsFields = 6;
constexpr uint32_t kMsFieldX = 195;
constexpr uint32_t kMsFieldY[kMsFields] = {104, 162, 217, 274, 330, 385};
constexpr uint32_t kMsFieldLimit[kMsFields] = {170, 0, 0, 0, 155, 440};
constexpr LinkHotSpot kMsSpots[kMsItems] = {{0, 640, 0, 140},   {0, 640, 145, 198}, {0, 640, 202, 257},
                                            {0, 640, 262, 312}, {0, 640, 317, 369}, {0, 640, 373, 420},
                                            {0, 320, 430, 480}, {325, 640, 430, 479}};
// The wide strip starts at x 195 and is 445 across, so it ends exactly at the screen's 640. Field
// 5 alone uses it.
constexpr uint32_t kMsNarrowW = 180, kMsWideW = 445, kMsFieldH = 40;
constexpr int32_t kMsCoolTicks = 26;
constexpr uint32_t kMsIrq = kLinkSettings + kLsInterrupt, kMsPort = kLinkSettings + kLsPort;
constexpr uint32_t kMsOption = kLinkSettings + kLsTone;
// The frame: the saved settings, the page palette, the black palette, the number text.
constexpr uint32_t kMsfSaved = 0, kMsfPalette = 192, kMsfBlack = kMsfPalette + kLinkPaletteBytes;
constexpr uint32_t kMsfText = kMsfBlack + kLinkPaletteBytes, kMsFrameBytes = kMsfText + 32;

class SettingsPage {
 public:
  SettingsPage(GuestCpuState& c, const GuestFrame& f) : c_(c), f_(f) {}

  void run() {
    set_up();
    while (!leave_) {
      pass();
      guest_loop_tick();
    }
    finish();
  }

 private:
  void plain(uint32_t target) { call(c_, target, kMsSelf); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, kMsSelf, eax, edx, ebx, ecx);
  }
  uint32_t shape(uint32_t name) { return call_args(c_, kShapeFind, kMsSelf, {shapes_, name}); }
  void draw(uint32_t name) { call_args(c_, kShapeDrawPlaced, kMsSelf, {shape(name)}); }
  void begin(uint32_t bitmap) {
    c_.eax = bitmap;
    call_args(c_, kGfxBegin, kMsSelf, {bitmap});
  }
  uint32_t screen() const { return guest_r32(kMenuScreenBitmap); }
  static uint32_t image(uint32_t bitmap) { return guest_r32(bitmap + kLinkBitmapImage); }
  void colour(uint32_t n) { regs(kTextSelectColour, n); }
  void pointer_to(uint32_t item) { regs(kFeMouseSetPosition, x_[item], y_[item]); }
  void deadline() { call_args(c_, kTickSetDeadline, kMsSelf, {kLinkIdleTicks}); }
  void show() {
    call_args(c_, kGfxBeginBack, kMsSelf, {});
    call_args(c_, kShapeDrawPlaced, kMsSelf, {image(screen())});
    call_args(c_, kGfxPresent, kMsSelf, {});
    plain(kFeCursorDraw);
  }
  void copy_settings(uint32_t to, uint32_t from) {
    for (uint32_t i = 0; i < kModemSettingsCopyBytes; ++i) guest_w8(to + i, guest_r8(from + i));
  }

  void set_up() {
    // The copy must be taken before anything is edited, as undo writes it back whole. It has to
    // fit in the 192 bytes ahead of the palette in the frame.
    copy_settings(f_.at(kMsfSaved), kLinkSettings);
    for (uint32_t i = 0; i < kMsItems; ++i) {
      x_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kMsPointerX + 2 * i)));
      y_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kMsPointerY + 2 * i)));
    }
    for (uint32_t k = 0; k < kMsFields; ++k)
      backgrounds_[k] = call_args(c_, kBmpCreate, kMsSelf, {k == 5 ? kMsWideW : kMsNarrowW, kMsFieldH, 0});
    narrow_ = call_args(c_, kBmpCreate, kMsSelf, {kMsNarrowW, kMsFieldH, 0});
    wide_ = call_args(c_, kBmpCreate, kMsSelf, {kMsWideW, kMsFieldH, 0});
    pointer_to(0);
    shapes_ = regs(kFeLoadShapeFile, kMsShapeFile);
    guest_w32(kInverseCubePointer, regs(kFeLoadFile, kMsCubeFile));
    plain(kFeMusicPrebuffer);
    const uint32_t source = shape(kMsPalette);
    c_.eax = f_.at(kMsfPalette);
    c_.edx = 0;
    c_.ebx = kLinkPaletteEntries;
    c_.ecx = source + 16;
    call_stdcall(c_, kFePaletteLoad, kMsSelf, {guest_r8(source)});
    plain(kFeClearScreens);
    call_args(c_, kPalSetEntries, kMsSelf, {0, kLinkPaletteEntries, f_.at(kMsfPalette)});
    plain(kTextInitColours);
  }

  // Field k's value drawn at (x, y) in the colour selected.
  void value(uint32_t k, uint32_t x, uint32_t y) {
    const uint32_t text = f_.at(kMsfText);
    switch (k) {
      case 0: regs(kTextDrawFitted, kLinkSettings + kLsName, x, y, kMsFieldLimit[0]); return;
      case 1:
        call_args(c_, kRtSprintf, kMsSelf, {text, kMsIrqFormat, static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kMsIrq)))});
        break;
      case 2:
        call_args(c_, kRtSprintf, kMsSelf,
                  {text, kMsPortFormat, static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kMsPort)) + 1)});
        break;
      case 3: {
        const bool on = guest_r16(kMsOption) != 0;
        const bool second = guest_rs16(kLanguageFlag) != 0;
        regs(kTextDrawShadowed, second ? (on ? kMsOptionOnSecond : kMsOptionOffSecond) : (on ? kMsOptionOnFirst : kMsOptionOffFirst), x, y);
        return;
      }
      case 4: regs(kTextDrawFitted, kLinkSettings + kLsPrefix, x, y, kMsFieldLimit[4]); return;
      default: regs(kTextDrawFitted, kLinkSettings + kLsInit, x, y, kMsFieldLimit[5]); return;
    }
    regs(kTextDrawShadowed, text, x, y);
  }

  // An item's look: its shape, and for a field its value composed over the clean background.
  void body(uint32_t k, uint32_t look) {
    // The shape goes to the bitmap begun by the caller, which must be the menu screen. The value
    // is then composed in a scratch bitmap over the clean background, so no part of an older,
    // longer text remains, and is copied over in one step. The screen is begun again before that,
    // which the next call relies on.
    draw(look);
    if (k >= kMsFields) return;
    const uint32_t scratch = k == 5 ? wide_ : narrow_;
    begin(scratch);
    call_args(c_, kShapeDraw, kMsSelf, {image(backgrounds_[k]), 0, 0});
    value(k, 0, 0);
    begin(screen());
    call_args(c_, kShapeDraw, kMsSelf, {image(scratch), kMsFieldX, kMsFieldY[k]});
  }
  // Items 6 and 7 through the page's code tables; fields by item number.
  void look(uint32_t table, uint32_t k, bool lit) {
    if (k < kMsFields) return body(k, lit ? kMsLit[k] : kMsNormal[k]);
    // The table holds guest code addresses. The four known ones are drawn here directly, and
    // another address found there is called as guest code.
    const uint32_t entry = guest_r32(table + 4 * k);
    switch (entry) {
      case kMsNormalLeaveA: return draw(kMsNormal[6]);
      case kMsNormalLeaveB: return draw(kMsNormal[7]);
      case kMsLitLeaveA: return draw(kMsLit[6]);
      case kMsLitLeaveB: return draw(kMsLit[7]);
      default: call(c_, entry, kMsSelf); return;
    }
  }

  // The field backgrounds are captured right after the page background is drawn and before any
  // value, or old text would be kept as clean background. The highlighted item is painted last, in
  // gold.
  void full_draw() {
    colour(kLinkBeige);
    begin(screen());
    draw(kMsBackground);
    for (uint32_t k = 0; k < kMsFields; ++k)
      call_args(c_, kShapeDrawAndPlace, kMsSelf, {image(backgrounds_[k]), kMsFieldX, kMsFieldY[k]});
    colour(kLinkBeige);
    for (uint32_t k = 0; k < kMsFields; ++k) value(k, kMsFieldX, kMsFieldY[k]);
    colour(kLinkGold);
    draw(kMsLit[current_]);
    if (current_ < kMsFields) value(current_, kMsFieldX, kMsFieldY[current_]);
    // On the first draw the palette is blacked out before the picture is shown, so the page
    // becomes visible only through the fade. Clearing changed_ afterwards avoids a needless
    // highlight repaint with its sound, since the current item has just been drawn lit.
    if (first_) {
      regs(kFePaletteClear, f_.at(kMsfBlack));
      call_args(c_, kPalSetEntries, kMsSelf, {0, kLinkPaletteEntries, f_.at(kMsfBlack)});
    }
    show();
    if (first_) {
      regs(kFeFadeIn, 0, kLinkPaletteEntries, f_.at(kMsfPalette));
      plain(kTextInitColours);
      first_ = false;
      changed_ = false;
    }
    deadline();
    full_ = false;
  }

  // previous_ must be the item still lit on screen, because only that one is painted back to
  // normal.
  void highlight_change() {
    regs(kFePlaySound, kLinkSoundMove);
    begin(screen());
    colour(kLinkBeige);
    look(kMsNormalTable, previous_, false);
    colour(kLinkGold);
    look(kMsLitTable, current_, true);
    call_args(c_, kGfxBeginBack, kMsSelf, {});
    changed_ = false;
    call_args(c_, kShapeDrawPlaced, kMsSelf, {image(screen())});
    call_args(c_, kGfxPresent, kMsSelf, {});
    plain(kFeCursorDraw);
  }

  void undo() { copy_settings(kLinkSettings, f_.at(kMsfSaved)); }

  void action() {
    switch (current_) {
      case 0:
        colour(kLinkBeige);
        regs(kTextDrawDirectFitted, kLinkSettings + kLsName, kMsFieldX, kMsFieldY[0], kMsFieldLimit[0]);
        // The list page returns with the back buffer as drawing target, its panel still on the
        // menu screen and the pointer moved. Hence the screen is begun again, a full draw is
        // requested and the pointer goes back to this item.
        plain(kModemListScreen);
        begin(screen());
        full_ = true;
        pointer_to(current_);
        return;
      case 1: {
        const uint16_t irq = guest_r16(kMsIrq);
        // Steps through 2, 3, 4, 5, 7 and back to 2. A value outside this ring stays as it is.
        const uint16_t next = irq == 2 ? 3 : irq == 3 ? 4 : irq == 4 ? 5 : irq == 5 ? 7 : irq == 7 ? 2 : irq;
        guest_w16(kMsIrq, next);
        full_ = true;
        return;
      }
      case 2: {
        // The port is stored from 0 and shown from 1. Stored 3, shown as 4, becomes (3 + 1) % 4 =
        // 0, shown as 1, and the interrupt becomes 4. This replaces an interrupt chosen by hand. A
        // stored -3 gives -2, which must not index the table, so the interrupt is then left alone.
        const int32_t port = (static_cast<int32_t>(guest_rs16(kMsPort)) + 1) % 4;  // signed remainder
        guest_w16(kMsPort, static_cast<uint16_t>(port));
        constexpr uint16_t kIrqOfPort[4] = {4, 3, 4, 3};
        if (port >= 0) guest_w16(kMsIrq, kIrqOfPort[port]);
        full_ = true;
        return;
      }
      case 3:
        guest_w8(kMsOption, guest_r8(kMsOption) ^ 1);
        full_ = true;
        return;
      case 4:
      case 5:
        // The box takes its choice in eax: 1 edits the wide text of item 5, 0 the narrow one of
        // item 4.
        regs(kTextEntryBox, current_ == 5 ? 1 : 0);
        full_ = true;
        pointer_to(current_);
        return;
      default: break;
    }
    const uint32_t entry = guest_r32(kMsActionTable + 4 * current_);
    switch (entry) {
      case kMsUndoAndLeave:
        undo();
        leave_ = true;
        return;
      case kMsLeave: leave_ = true; return;
      default: call(c_, entry, kMsSelf); return;
    }
  }

  // The pointer has to land inside the new item's hot spot. Otherwise the next pass would move the
  // highlight again before repainting, and previous_ would no longer name the item still lit.
  void move_to(uint32_t item) {
    plain(kFePointerHide);
    previous_ = current_;
    current_ = item;
    changed_ = true;
    pointer_to(current_);
  }
  void key(uint32_t k) {
    switch (k) {
      case kMenuKeyEsc:
        undo();
        regs(kFePlaySound, kLinkSoundChoose);
        leave_ = true;
        return;
      case kMenuKeyUp:
        // Up and Down run round items 0 to 6, so Up from 0 gives 6 and Down from 6 gives 0. Item 7
        // lies beside 6 and is reached by Right and left by Left.
        if (current_ != 7) move_to(current_ == 0 ? 6 : current_ - 1);
        return;
      case kMenuKeyDown:
        if (current_ != 7) move_to((current_ + 1) % 7);
        return;
      case kMenuKeyLeft:
        if (current_ == 7) move_to(6);
        return;
      case kMenuKeyRight:
        if (current_ == 6) move_to(7);
        return;
      default: return;
    }
  }

  void pass() {
    for (uint32_t k = 0; k < kMsItems; ++k) {
      if (regs(kFeMouseInRect, kMsSpots[k].left, kMsSpots[k].right, kMsSpots[k].top, kMsSpots[k].bottom) == 0) continue;
      if (k != current_) {
        previous_ = current_;
        current_ = k;
        changed_ = true;
      }
      break;
    }
    if (full_) full_draw();
    if (changed_) highlight_change();
    // After a press, input is off until 26 ticks have added up or a pass sees neither a key nor a
    // click.
    if (!enabled_) {
      cool_ += call_args(c_, kTickLap, kMsSelf, {});
      if (static_cast<int16_t>(cool_) >= kMsCoolTicks) enabled_ = true;
    }
    if (guest_r16(kMenuPointerVisible) != 0) {
      const uint32_t buttons = call_args(c_, kFePointerPoll, kMsSelf, {});
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(buttons));
      // A click counts only after the buttons have been seen released, so a button held down acts
      // once. While the pointer is hidden nothing is polled and the last stored button word
      // decides.
      if ((buttons & 0xFFFF) == 0) armed_ = true;
    } else if (guest_r16(kMenuMouseButtons) == 0) {
      armed_ = true;
    }
    plain(kFePointerWake);
    const uint32_t k = call_args(c_, kMenuReadKey, kMsSelf, {}) & 0xFFFF;
    const uint32_t buttons = guest_r16(kMenuMouseButtons);
    if (k == kMenuKeyEnter || k == kMenuKeySpace || (armed_ && buttons == kLinkButtonLeft)) {
      plain(kFeClickFeedback);
      if (enabled_) {
        regs(kFePlaySound, kLinkSoundChoose);
        action();
        deadline();
      }
      // The wait restarts even when the press was ignored, so a held Enter does not repeat as long
      // as each pass reads it and takes less than 26 ticks.
      call_args(c_, kTickLap, kMsSelf, {});
      armed_ = false;
      enabled_ = false;
      cool_ = 0;
    } else if (k != 0) {
      // Here an ignored key leaves the count running, unlike Enter and Space above, so a held
      // arrow key moves again once 26 ticks have passed.
      if (enabled_) {
        key(k);
        enabled_ = false;
        cool_ = 0;
        call_args(c_, kTickLap, kMsSelf, {});
      }
    } else {
      enabled_ = true;
    }
    plain(kFeMusicPump);
    if (!first_) {
      // Leaving by the idle deadline or the right button keeps the edits, while Esc undoes them. A
      // full draw or an action restarts the deadline; moving the highlight does not.
      if (call_args(c_, kTickDeadlinePassed, kMsSelf, {}) == 1 ||
          (guest_r16(kMenuMouseButtons) == kLinkButtonRight && armed_)) {
        regs(kFePlaySound, kLinkSoundChoose);
        leave_ = true;
      }
    }
  }

  void finish() {
    regs(kFeFadeOut, 0, kLinkPaletteEntries);
    plain(kFeMusicPrebuffer);
    for (uint32_t k = 0; k < kMsFields; ++k) call_args(c_, kBmpDestroy, kMsSelf, {backgrounds_[k]});
    call_args(c_, kBmpDestroy, kMsSelf, {narrow_});
    call_args(c_, kBmpDestroy, kMsSelf, {wide_});
    call_args(c_, kMemFree, kMsSelf, {shapes_});
    // Pairs with the cube file that set_up loaded into kInverseCubePointer.
    plain(kPalFreeInverseCube);
  }

  GuestCpuState& c_;
  const GuestFrame& f_;
  uint32_t x_[kMsItems] = {}, y_[kMsItems] = {};
  uint32_t backgrounds_[kMsFields] = {}, narrow_ = 0, wide_ = 0, shapes_ = 0;
  uint32_t current_ = 0, previous_ = 0, cool_ = 0;
  bool changed_ = false, full_ = true, first_ = true, leave_ = false, enabled_ = true, armed_ = true;
};
}  // namespace

void modem_settings_screen(GuestCpuState& c) {
  KeepAllButEax keep(c);
  {
    // The inner block ends the page and its frame before the result is set. The result is 1
    // however the page was left, so the caller cannot tell an undo from a change.
    GuestFrame frame(c, kMsFrameBytes);
    SettingsPage page(c, frame);
    page.run();
  }
  ret_eax(c, 1);
}
