// The modem and serial link screen: the connection type (modem or direct serial cable), the
// number to dial from the modem folder, dial, answer, the modem settings page, the folder's
// delete list and leave. Dialling and answering open the line link; when that links the two
// machines the screen keeps the settings and ends at once.
#include "game/flow/flow_config.h"
#include "game/frontend/fe_keys.h"
#include "game/link/serial/serial_line.h"
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"

namespace {
constexpr uint32_t kLmSelf = kScrLinkModem;
constexpr uint32_t kLmItems = 7;
// Each entry is left, right, top, bottom. The index is the item number shared by the pointer
// positions, the lit and unlit shapes and the cases of action(), so these must be reordered
// together. The last item covers only the left half of the screen.
constexpr LinkHotSpot kLmSpots[kLmItems] = {{0, 640, 0, 139},   {0, 640, 141, 180}, {0, 640, 181, 218},
                                            {0, 640, 220, 259}, {0, 640, 260, 299}, {0, 640, 300, 337},
                                            {0, 320, 430, 480}};
constexpr uint32_t kLmNumberX = 180, kLmNumberY = 144, kLmNumberLimit = 150;
constexpr uint32_t kLmNumberW = 400, kLmNumberH = 40;
constexpr uint32_t kLmCoolTicks = 26, kLmPopupTicks = 100;
constexpr uint32_t kLmType = kLinkSettings + kLsConnectionType, kLmNumber = kLinkSettings + kLsNumber;
constexpr uint32_t kLmNetworkGame = kRaceSettings + kRsNetworkGame;
// The frame: the settings copy, the palette, the cleared palette.
constexpr uint32_t kLmfCopy = 0, kLmfPalette = 192, kLmfBlack = kLmfPalette + kLinkPaletteBytes;
// 192 + 768 + 768 = 1728 bytes. The settings copy has to fit in the first 192, because the palette
// follows directly.
constexpr uint32_t kLmFrameBytes = kLmfBlack + kLinkPaletteBytes;

// Runs the screen as a loop of passes steered by flags. Input in one pass sets full_ for a whole
// redraw or changed_ for a move of the highlight, and the next pass draws before it reads input
// again. rebuilt_ marks a picture that still has to be faded in, and exit_ ends the loop. The
// frame holds the settings to go back to, so whatever should survive a cancel must be copied there
// too.
class ModemScreen {
 public:
  ModemScreen(GuestCpuState& c, const GuestFrame& f) : c_(c), f_(f) {}

  uint32_t run() {
    set_up();
    while (!exit_) {
      pass();
      guest_loop_tick();
    }
    regs(kFeFadeOut, 0, kLinkPaletteEntries);
    plain(kFeMusicPrebuffer);
    call_args(c_, kBmpDestroy, kLmSelf, {background_});
    call_args(c_, kBmpDestroy, kLmSelf, {work_});
    call_args(c_, kMemFree, kLmSelf, {guest_r32(kModemShapes)});
    plain(kPalFreeInverseCube);
    // The result depends on the link mode word and not on how the screen was left: a word of 0
    // gives 1, anything else gives 0.
    return guest_r16(kLinkModeWord) == 0 ? 1 : 0;
  }

 private:
  void plain(uint32_t target) { call(c_, target, kLmSelf); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, kLmSelf, eax, edx, ebx, ecx);
  }
  uint32_t shape(uint32_t name) { return call_args(c_, kShapeFind, kLmSelf, {guest_r32(kModemShapes), name}); }
  void draw(uint32_t name) { call_args(c_, kShapeDrawPlaced, kLmSelf, {shape(name)}); }
  void begin(uint32_t bitmap) {
    c_.eax = bitmap;
    call_args(c_, kGfxBegin, kLmSelf, {bitmap});
  }
  uint32_t screen() const { return guest_r32(kMenuScreenBitmap); }
  static uint32_t image(uint32_t bitmap) { return guest_r32(bitmap + kLinkBitmapImage); }
  void colour(uint32_t n) { regs(kTextSelectColour, n); }
  void pointer_to(uint32_t item) { regs(kFeMouseSetPosition, x_[item], y_[item]); }
  uint32_t lap() { return call_args(c_, kTickLap, kLmSelf, {}); }
  void show() {
    call_args(c_, kGfxBeginBack, kLmSelf, {});
    call_args(c_, kShapeDrawPlaced, kLmSelf, {image(screen())});
    call_args(c_, kGfxPresent, kLmSelf, {});
    plain(kFeCursorDraw);
  }
  void copy(uint32_t to, uint32_t from) {
    for (uint32_t i = 0; i < kModemSettingsCopyBytes; ++i) guest_w8(to + i, guest_r8(from + i));
  }
  uint32_t type() const { return guest_r8(kLmType); }
  // The connection type's image of a table of two names (read from the image by the type).
  uint32_t type_name(uint32_t table) const { return guest_r32(table + 4 * type()); }
  void number() { regs(kTextDrawFitted, kLmNumber, kLmNumberX, kLmNumberY, kLmNumberLimit); }
  // The shape's first byte goes as the stack argument and its colours are read from byte 16 on.
  // The shape file must already be loaded, since shape() searches it.
  void load_palette() {
    const uint32_t source = shape(kLmPalette);
    c_.eax = f_.at(kLmfPalette);
    c_.edx = 0;
    c_.ebx = kLinkPaletteEntries;
    c_.ecx = source + 16;
    call_stdcall(c_, kFePaletteLoad, kLmSelf, {guest_r8(source)});
  }

  void set_up() {
    // Taken before anything can change the settings, so that Esc and the last item can put them
    // back.
    copy(f_.at(kLmfCopy), kLinkSettings);
    for (uint32_t i = 0; i < kLmItems; ++i) {
      // The table words are signed, so they are widened through int32_t: a word of 0xFFFF becomes
      // 0xFFFFFFFF, not 65535.
      x_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kLmPointerX + 2 * i)));
      y_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kLmPointerY + 2 * i)));
    }
    background_ = call_args(c_, kBmpCreate, kLmSelf, {kLmNumberW, kLmNumberH, 0});
    work_ = call_args(c_, kBmpCreate, kLmSelf, {kLmNumberW, kLmNumberH, 0});
    pointer_to(0);
    guest_w32(kModemShapes, regs(kFeLoadShapeFile, kLmShapeFile));
    guest_w32(kInverseCubePointer, regs(kFeLoadFile, kLmCubeFile));
    plain(kFeMusicPrebuffer);
    load_palette();
    plain(kTextInitColours);
    regs(kFePaletteClear, f_.at(kLmfBlack));
  }

  // The number composed over the clean background in the colour selected.
  void compose_number() {
    begin(work_);
    call_args(c_, kShapeDraw, kLmSelf, {image(background_), 0, 0});
    regs(kTextDrawFitted, kLmNumber, 0, 0, kLmNumberLimit);
    // Leaves the screen bitmap as the target again, which selection_change() needs when it draws
    // the next item after the number.
    begin(screen());
    call_args(c_, kShapeDraw, kLmSelf, {image(work_), kLmNumberX, kLmNumberY});
  }
  // Draws the item's shape first and then its value, the type name or the number, on top. The
  // number takes the text colour the caller has selected.
  void item(uint32_t k, bool lit) {
    draw(lit ? kLmLit[k] : kLmUnlit[k]);
    if (k == 0) draw(type_name(lit ? kLmTypeLit : kLmTypeUnlit));
    if (k == 1) compose_number();
  }

  void full_draw() {
    colour(kLinkBeige);
    begin(screen());
    draw(kLmBackground);
    call_args(c_, kShapeDrawAndPlace, kLmSelf, {image(background_), kLmNumberX, kLmNumberY});
    draw(type_name(kLmTypeUnlit));
    colour(kLinkGold);
    draw(kLmLit[current_]);
    if (current_ == 0) draw(type_name(kLmTypeLit));
    if (current_ == 1) number();
    show();
    // Only after set_up() or the settings page. The picture is already presented when the fade
    // starts, and changed_ makes selection_change() follow in the same pass, where rebuilt_ is
    // cleared.
    if (rebuilt_) {
      load_palette();
      regs(kFeFadeIn, 0, kLinkPaletteEntries, f_.at(kLmfPalette));
      call_args(c_, kPalBuildInverseCube, kLmSelf, {});
      plain(kTextInitColours);
      changed_ = true;
    }
    call_args(c_, kTickSetDeadline, kLmSelf, {kLinkIdleTicks});
    full_ = false;
  }

  void selection_change() {
    regs(kFePlaySound, kLinkSoundMove);
    begin(screen());
    colour(kLinkBeige);
    // full_draw() writes the number only when item 1 is current, so the first change after a
    // rebuild adds it in beige. At the start previous_ and current_ are both 0: the item is drawn
    // unlit and then lit, and ends lit.
    if (rebuilt_) {
      number();
      rebuilt_ = false;
    }
    item(previous_, false);
    colour(kLinkGold);
    item(current_, true);
    changed_ = false;
    show();
  }

  // On a link the saved copy is brought up to the current settings before leaving. On 0 nothing
  // happens here, and the caller's full_ redraws the screen for another try.
  void after_link(uint32_t linked) {
    if (linked != 0) {
      copy(f_.at(kLmfCopy), kLinkSettings);
      exit_ = true;
    }
  }

  void action() {
    switch (current_) {
      case 0:
        // Flips between 0 and 1. The type also indexes the two-entry name tables, so it must stay
        // in that range.
        guest_w8(kLmType, static_cast<uint8_t>(type() ^ 1));
        begin(screen());
        draw(type_name(kLmTypeLit));
        show();
        return;
      case 1:
        colour(kLinkBeige);
        compose_number();
        call_args(c_, kGfxBeginBack, kLmSelf, {});
        call_args(c_, kShapeDrawPlaced, kLmSelf, {image(screen())});
        call_args(c_, kGfxPresent, kLmSelf, {});
        regs(kModemFileListScreen, 0);
        // The pointer goes back onto the item, or the hit test of the next pass could select
        // whatever lies under it after the list closes.
        pointer_to(1);
        full_ = true;
        return;
      case 2:
        // Only type 0 needs a number: with an empty one a message is shown and no connection is
        // tried. Type 1 goes straight on to connect.
        if (type() == 0 && guest_r8(kLmNumber) == 0) {
          regs(kMenuPopupMessage, guest_rs16(kLanguageFlag) != 0 ? kLmNoNumberSecond : kLmNoNumberFirst, kLmPopupTicks);
        } else {
          guest_w16(kLmNetworkGame, 0);
          after_link(regs(kLinkLineConnect, 0));
        }
        pointer_to(2);
        full_ = true;
        return;
      case 3:
        // Answering makes the same connect call as dialling. The network game word, 1 here and 0
        // there, is what differs, so it must be written before the call.
        guest_w16(kLmNetworkGame, 1);
        after_link(regs(kLinkLineConnect, 0));
        pointer_to(3);
        full_ = true;
        return;
      case 4:
        regs(kFeFadeOut, 0, kLinkPaletteEntries);
        // The cube is freed before the page opens and loaded again after it, so the pointer must
        // not be used in between.
        plain(kPalFreeInverseCube);
        plain(kModemSettingsScreen);
        // The page's changes stay in force even when this screen is left with Esc.
        copy(f_.at(kLmfCopy), kLinkSettings);
        guest_w32(kInverseCubePointer, regs(kFeLoadFile, kLmCubeFile));
        rebuilt_ = full_ = changed_ = true;
        pointer_to(4);
        plain(kFeClearScreens);
        return;
      case 5:
        regs(kModemFileListScreen, 2);
        // Unlike the other items, this moves the pointer only while it is hidden.
        if (guest_r16(kMenuPointerVisible) == 0) pointer_to(5);
        full_ = true;
        return;
      default:
        exit_ = true;
        copy(kLinkSettings, f_.at(kLmfCopy));
        return;
    }
  }

  // The keyboard's way to change item. Moving the pointer along matters, because a pointer left on
  // another item would take the selection back in the next pass.
  void move_to(uint32_t k) {
    previous_ = current_;
    current_ = k;
    pointer_to(current_);
    changed_ = true;
  }

  void pass() {
    // The first rectangle hit wins. With the pointer outside them all the current item stays,
    // which lets the keys work alone.
    for (uint32_t k = 0; k < kLmItems; ++k) {
      if (regs(kFeMouseInRect, kLmSpots[k].left, kLmSpots[k].right, kLmSpots[k].top, kLmSpots[k].bottom) == 0) continue;
      if (k != current_) move_to_by_mouse(k);
      break;
    }
    if (full_) full_draw();
    if (changed_) selection_change();
    // Waits after an accepted input: laps of 10, 10 and 6 ticks add up to 26 and enable it again.
    // A pass without key or click does so at once.
    if (!enabled_) {
      cool_ += lap();
      if (cool_ >= kLmCoolTicks) enabled_ = true;
    }
    if (guest_r16(kMenuPointerVisible) != 0) {
      const uint32_t polled = call_args(c_, kFePointerPoll, kLmSelf, {});
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(polled));
      // A button counts only after it has been seen released, so holding it down does not choose
      // again and again.
      if ((polled & 0xFFFF) == 0) armed_ = true;
    } else if (guest_r16(kMenuMouseButtons) == 0) {
      armed_ = true;
    }
    plain(kFePointerWake);
    const uint32_t key = call_args(c_, kMenuReadKey, kLmSelf, {}) & 0xFFFF;
    const uint32_t buttons = guest_r16(kMenuMouseButtons);
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons == kLinkButtonLeft && armed_)) {
      plain(kFeClickFeedback);
      if (enabled_) {
        regs(kFePlaySound, kLinkSoundChoose);
        action();
      }
      call_args(c_, kTickSetDeadline, kLmSelf, {kLinkIdleTicks});
      armed_ = false;
      // This also runs when the press was ignored, so an Enter reported in every pass keeps
      // restarting the wait. The arrow keys restart it only when they are obeyed and so can
      // repeat.
      enabled_ = false;
      cool_ = 0;
      // The value is dropped on purpose: the call restarts the lap, so time spent in action() does
      // not count towards the wait.
      lap();
    } else if (key != 0) {
      if (enabled_) {
        if (key == kMenuKeyUp) move_to(current_ == 0 ? kLmItems - 1 : current_ - 1);
        if (key == kMenuKeyDown) move_to(current_ == kLmItems - 1 ? 0 : current_ + 1);
        if (key == kMenuKeyEsc) {
          regs(kFePlaySound, kLinkSoundChoose);
          copy(kLinkSettings, f_.at(kLmfCopy));
          exit_ = true;
        }
        enabled_ = false;
        cool_ = 0;
        lap();
      }
    } else {
      enabled_ = true;
    }
    plain(kFeMusicPump);
    // rebuilt_ is still set here only in the pass that ran the settings page, which must be
    // redrawn first. Leaving this way does not copy the saved settings back, as Esc does.
    if (!rebuilt_ && (call_args(c_, kTickDeadlinePassed, kLmSelf, {}) != 0 || (buttons == kLinkButtonRight && armed_))) {
      regs(kFePlaySound, kLinkSoundChoose);
      exit_ = true;
    }
  }
  void move_to_by_mouse(uint32_t k) {
    previous_ = current_;
    current_ = k;
    changed_ = true;
  }

  GuestCpuState& c_;
  // Held by reference, so the frame must outlive the screen object.
  const GuestFrame& f_;
  uint32_t x_[kLmItems] = {}, y_[kLmItems] = {};
  uint32_t background_ = 0, work_ = 0;
  uint32_t current_ = 0, previous_ = 0, cool_ = 0;
  bool changed_ = false, full_ = true, rebuilt_ = true, enabled_ = true, armed_ = true, exit_ = false;
};
}  // namespace

void scr_link_modem(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t result;
  {
    GuestFrame frame(c, kLmFrameBytes);
    ModemScreen screen(c, frame);
    result = screen.run();
  }
  ret_eax(c, result);
}
