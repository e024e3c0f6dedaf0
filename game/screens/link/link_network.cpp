// The network link screen: the connection type (accepting it steps to the next type), the find,
// host and join page, the spectator switch and back, stacked down the screen; Up and Down wrap,
// Enter, Space or a click accepts, Esc or the right button goes back, 12000 idle ticks time out.
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"

namespace {
constexpr uint32_t kNetSelf = kScrLinkNetwork;
constexpr uint32_t kNetItems = 4;
// The values index the hot spots, the pointer positions and the shape tables, so their order must
// match those.
enum NetItem : uint32_t { kNetType = 0, kNetGames = 1, kNetWatch = 2, kNetBack = 3 };

// Each pass finds the item under the pointer, draws what is marked and then reads input. redraw_
// asks for the whole picture and changed_ for a change of highlight, which is drawn into the
// screen bitmap and presented by the full redraw of the next pass. Every way out sets leave_ and
// result_, which run() returns after freeing what set_up() loaded.
class NetworkScreen {
 public:
  NetworkScreen(GuestCpuState& c, uint32_t palette, uint32_t black) : c_(c), palette_(palette), black_(black) {}

  uint32_t run() {
    set_up();
    while (!leave_) {
      pass();
      guest_loop_tick();
    }
    regs(kFeFadeOut, 0, kLinkPaletteEntries);
    plain(kFeMusicPrebuffer);
    call_args(c_, kMemFree, kNetSelf, {guest_r32(kLinkScreenShapes)});
    plain(kPalFreeInverseCube);
    plain(kFeMouseNotePosition);
    // The spectator choice survives only a result of 0, which action() gives when the games page
    // reports success. Going back or timing out clears it.
    if (result_ != 0) guest_w16(kLinkWatchOnly, 0);
    // Widened with its sign, so a negative 16-bit result such as -1 returns as 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int32_t>(result_));
  }

 private:
  void plain(uint32_t target) { call(c_, target, kNetSelf); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, kNetSelf, eax, edx, ebx, ecx);
  }
  uint32_t shape(uint32_t name) { return call_args(c_, kShapeFind, kNetSelf, {guest_r32(kLinkScreenShapes), name}); }
  void draw(uint32_t name) { call_args(c_, kShapeDrawPlaced, kNetSelf, {shape(name)}); }
  void colour(uint32_t n) { regs(kTextSelectColour, n); }
  void begin_screen() {
    const uint32_t bitmap = guest_r32(kMenuScreenBitmap);
    c_.eax = bitmap;
    call_args(c_, kGfxBegin, kNetSelf, {bitmap});
  }
  void set_deadline() { call_args(c_, kTickSetDeadline, kNetSelf, {kLinkIdleTicks}); }
  uint32_t lap() { return call_args(c_, kTickLap, kNetSelf, {}); }
  void pointer_to(uint32_t item) { regs(kFeMouseSetPosition, x_[item], y_[item]); }
  bool pointer_visible() const { return guest_r16(kMenuPointerVisible) != 0; }
  bool watching() const { return guest_r16(kLinkWatchOnly) != 0; }
  void sound(uint32_t n) { regs(kFePlaySound, n); }
  // connection_ is the guest address of the name's text, and 0 means there is none to draw. The
  // caller selects the colour first.
  void name(uint32_t limit) {
    if (connection_ != 0) regs(kTextDrawFitted, connection_, kNetNameX, kNetNameY, limit);
  }
  void show_screen_image() {
    call_args(c_, kShapeDrawPlaced, kNetSelf, {guest_r32(guest_r32(kMenuScreenBitmap) + kLinkBitmapImage)});
  }

  void set_up() {
    for (uint32_t i = 0; i < kNetItems; ++i) {
      x_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kNetPointerX + 2 * i)));
      // The four Y words follow the four X words: for item 1, X is at byte 2 and Y at byte 8 + 2 =
      // 10.
      y_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kNetPointerX + 2 * kNetItems + 2 * i)));
    }
    pointer_to(0);
    guest_w16(kLinkWatchOnly, 0);
    plain(kFeClearScreens);
    regs(kFePaletteClear, black_);
    pointer_to(0);
    // Has to come before shape(kNetPalette), which searches the file stored here.
    guest_w32(kLinkScreenShapes, regs(kFeLoadShapeFile, kNetShapeFile));
    plain(kFeMusicPrebuffer);
    const uint32_t source = shape(kNetPalette);
    c_.eax = palette_;
    c_.edx = 0;
    c_.ebx = kLinkPaletteEntries;
    c_.ecx = source + 16;
    call_stdcall(c_, kFePaletteLoad, kNetSelf, {guest_r8(source)});
    call_args(c_, kPalSetEntries, kNetSelf, {0, kLinkPaletteEntries, palette_});
    call_args(c_, kPalBuildInverseCube, kNetSelf, {});
    plain(kTextInitColours);
    if (pointer_visible()) call(c_, guest_r32(kMouseSlotPoll), kNetSelf);
    connection_ = call_eax(c_, kLinkResetConnections, kNetSelf, 0);
    plain(kFeMouseNotePosition);
  }

  void watch_state(bool lit) {
    if (lit) draw(watching() ? kNetWatchOnLit : kNetWatchOffLit);
    else draw(watching() ? kNetWatchOn : kNetWatchOff);
  }

  // The value goes on after the item's own shape, which would otherwise cover it. The caller
  // selects gold first.
  void highlighted(uint32_t limit) {
    draw(kNetHighlighted[current_]);
    if (current_ == kNetType) name(limit);
    if (current_ == kNetWatch) watch_state(true);
  }

  void present() {
    call_args(c_, kGfxBeginBack, kNetSelf, {});
    call(c_, guest_r32(kMouseSlotHide2), kNetSelf);
    call_args(c_, kGfxVblankSync, kNetSelf, {});
    show_screen_image();
    plain(kSysPrePresentNop);
    call_args(c_, kGfxPresent, kNetSelf, {});
    plain(kFeCursorDraw);
  }

  void full_redraw() {
    colour(kLinkBeige);
    begin_screen();
    draw(kNetBackground);
    // The current item's value is skipped in beige because highlighted() draws it just below.
    if (current_ != kNetType) name(kNetNameWide);
    if (current_ != kNetWatch) watch_state(false);
    colour(kLinkGold);
    highlighted(kNetNameWide);
    // The first picture is presented under the cleared palette, so it stays unseen until the fade
    // in brings up the colours.
    if (first_) call_args(c_, kPalSetEntries6bit, kNetSelf, {0, kLinkPaletteEntries, black_});
    present();
    if (first_) {
      plain(kFeMouseNotePosition);
      if (pointer_visible()) call(c_, guest_r32(kMouseSlotPoll), kNetSelf);
      regs(kFeFadeIn, 0, kLinkPaletteEntries, palette_);
      call_args(c_, kPalBuildInverseCube, kNetSelf, {});
      plain(kTextInitColours);
      first_ = false;
    }
    set_deadline();
    redraw_ = false;
  }

  void highlight_change() {
    // Nothing is presented here. The flag makes the next pass draw and show the whole picture with
    // the new highlight.
    redraw_ = true;
    begin_screen();
    sound(kLinkSoundMove);
    call(c_, guest_r32(kMouseSlotHide2), kNetSelf);
    call_args(c_, kGfxVblankSync, kNetSelf, {});
    colour(kLinkBeige);
    draw(kNetNormal[previous_]);
    if (previous_ == kNetType) name(kNetNameNarrow);
    if (previous_ == kNetWatch) watch_state(false);
    colour(kLinkGold);
    highlighted(kNetNameNarrow);
    changed_ = false;
  }

  void action() {
    switch (current_) {
      case kNetType:
        connection_ = call_eax(c_, kLinkNextConnection, kNetSelf, 0);
        colour(kLinkBeige);
        name(kNetNameNarrow);
        call_args(c_, kGfxBeginBack, kNetSelf, {});
        call_args(c_, kGfxVblankSync, kNetSelf, {});
        show_screen_image();
        call_args(c_, kGfxPresent, kNetSelf, {});
        plain(kFeCursorDraw);
        if (!pointer_visible()) pointer_to(kNetType);
        // The next pass starts from a fresh background, which removes the old name, and draws the
        // new one in gold.
        redraw_ = true;
        break;
      case kNetGames:
        // A nonzero answer closes this screen as well, with result 0. On zero the screen stays and
        // is redrawn, with the pointer back on this item.
        if (call_eax(c_, kLinkGamesScreen, kNetSelf, 0) != 0) {
          leave_ = true;
          result_ = 0;
        }
        pointer_to(kNetGames);
        redraw_ = true;
        break;
      case kNetWatch:
        guest_w16(kLinkWatchOnly, watching() ? 0 : 1);
        redraw_ = true;
        break;
      default:
        leave_ = true;
        result_ = static_cast<int16_t>(kLinkNetworkBack);
        break;
    }
  }

  // Starts the wait before the next input. The lap's value is dropped, so time already spent is
  // not counted by input().
  void disarm() {
    armed_ = false;
    gathered_ = 0;
    lap();
  }

  void input() {
    if (!armed_) {
      gathered_ += lap();
      // Strictly more than the limit is needed: reaching exactly kNetArmTicks still waits another
      // pass.
      if (gathered_ > kNetArmTicks) armed_ = true;
    }
    uint32_t buttons;
    if (pointer_visible()) {
      buttons = call_args(c_, kFePointerPoll, kNetSelf, {}) & 0xFFFF;
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(buttons));
    } else {
      buttons = guest_r16(kMenuMouseButtons);
    }
    if (buttons == 0) released_ = true;
    plain(kFePointerWake);
    uint32_t key = call_args(c_, kMenuReadKey, kNetSelf, {}) & 0xFFFF;
    // The right button is turned into Enter on the back item, so it shares the sound and the exit
    // in action(). Setting armed_ lets it through even during the wait.
    if (buttons == kLinkButtonRight && released_) {
      current_ = kNetBack;
      armed_ = true;
      key = kMenuKeyEnter;
    }
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons == kLinkButtonLeft && released_)) {
      plain(kFeClickFeedback);
      if (armed_) {
        sound(kLinkSoundChoose);
        action();
        set_deadline();
      }
      // Cleared even when the press came too early to act, so a held button has to be let go
      // before it counts again.
      released_ = false;
      disarm();
      return;
    }
    // With no key down the wait ends at once, so separate taps are not slowed, only keys that stay
    // down.
    if (key == 0) {
      armed_ = true;
      return;
    }
    // Returns without restarting the wait, so a held arrow key moves again once the wait is over.
    if (!armed_) return;
    if (key == kMenuKeyEsc) {
      sound(kLinkSoundChoose);
      leave_ = true;
      result_ = static_cast<int16_t>(kLinkNetworkBack);
    } else if (key == kMenuKeyUp || key == kMenuKeyDown) {
      plain(kFePointerHide);
      previous_ = current_;
      // Wraps at both ends: Up from 0 goes to 3 and Down from 3 goes to 0. previous_ is saved
      // first because highlight_change() has to draw the old item plain.
      if (key == kMenuKeyUp) current_ = current_ == 0 ? kNetItems - 1 : current_ - 1;
      else current_ = current_ == kNetItems - 1 ? 0 : current_ + 1;
      changed_ = true;
      // Keeps the pointer with the selection, or the hit test in pass() could undo the move.
      pointer_to(current_);
    }
    set_deadline();
    disarm();
  }

  void pass() {
    for (uint32_t i = 0; i < kNetItems; ++i) {
      const LinkHotSpot& r = kNetHotSpots[i];
      if (regs(kFeMouseInRect, r.left, r.right, r.top, r.bottom) != 0) {
        if (i != current_) {
          previous_ = current_;
          current_ = i;
          changed_ = true;
        }
        break;
      }
    }
    // The full redraw must come first: highlight_change() sets redraw_ again for the next pass,
    // and the other order would clear it in this one.
    if (redraw_) full_redraw();
    if (changed_) highlight_change();
    input();
    plain(kFeMusicPump);
    // The deadline is first set by full_redraw(), which also clears first_, so it is not tested
    // before then.
    if (!first_ && call_args(c_, kTickDeadlinePassed, kNetSelf, {}) == 1) {
      sound(kLinkSoundChoose);
      leave_ = true;
      result_ = static_cast<int16_t>(kLinkNetworkTimedOut);
    }
  }

  GuestCpuState& c_;
  uint32_t palette_, black_;
  uint32_t x_[kNetItems] = {}, y_[kNetItems] = {};
  uint32_t connection_ = 0;
  uint32_t current_ = 0, previous_ = 0, gathered_ = 0;
  int16_t result_ = 0;
  bool released_ = true, first_ = true, redraw_ = true, armed_ = true, changed_ = false, leave_ = false;
};
}  // namespace

void scr_link_network(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Two palettes of 768 bytes, 1536 in all: the screen's own at 0 and the cleared one at 768.
  GuestFrame frame(c, 2 * kLinkPaletteBytes);
  NetworkScreen screen(c, frame.at(0), frame.at(kLinkPaletteBytes));
  const uint32_t result = screen.run();
  ret_eax(c, result);
}
