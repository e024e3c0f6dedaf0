// The modem list page: a panel over the right of the modem settings page with ten rows of the
// modem entries the game read at start-up, a scroll-up and a scroll-down button and a leave tab.
// Choosing a row puts the entry's name and its two texts into the link settings. The panel is
// drawn off screen and copied onto the menu screen; it opens and closes with seven frames.
#include "game/flow/flow_config.h"
#include "game/frontend/fe_keys.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/link/serial/serial_line.h"
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"

namespace {
// Runs the page as a loop of passes: hover sets the highlighted item from the pointer, draw
// follows only when something changed, and input turns keys and buttons into scrolling, choosing
// or leaving. They share the highlighted item, top_ (the index of the entry on the first row) and
// the changed_ and leave_ flags. The rows are drawn from a copy of the names in the guest frame,
// while a choice reads the entry table itself. set_up must run before the first pass, and close
// releases what it allocated.
constexpr uint32_t kMlSelf = kModemListScreen;
constexpr uint32_t kMlItems = 14, kMlRows = 10;
// Items 1 to 10 are the rows, so a row stands for entry top_ + item - 1: with top_ at 15, item 6
// is entry 20. Item 12 has a place in the pointer tables, but no path here selects it.
enum MlItem : uint32_t { kMlUp = 0, kMlDown = 11, kMlLeave = 13 };
constexpr uint32_t kMlPanelW = 205, kMlPanelH = 262, kMlPanelX = 353, kMlPanelY = 108;
constexpr LinkHotSpot kMlUpSpot = {376, 535, 112, 132}, kMlDownSpot = {376, 535, 348, 366};
constexpr LinkHotSpot kMlLeaveSpot = {535, 554, 140, 340};
constexpr uint32_t kMlRowLeft = 376, kMlRowRight = 535, kMlRowTop = 135, kMlRowBottom = 154, kMlRowStep = 21;
// Text positions are relative to the panel, hot spots to the screen. With the panel at x 353, row
// text at 27 lands on 380, inside the row spots' 376 to 535. Moving the panel means moving the
// spots too.
constexpr uint32_t kMlRowX = 27, kMlRowFirstY = 24, kMlRowLimit = 140;
constexpr uint32_t kMlArmTicks = 16, kMlFrameTicks = 10, kMlOpened = 9;
constexpr uint32_t kMlNameBytes = 20, kMlNames = 100, kMlCopyBytes = 40;
// The frame: the names table, then the line buffer.
constexpr uint32_t kMfrNames = 0, kMfrLine = kMlNames * kMlNameBytes, kMlFrameBytes = kMfrLine + 40;

class ModemList {
 public:
  ModemList(GuestCpuState& c, const GuestFrame& f) : c_(c), f_(f) {}

  void run() {
    set_up();
    while (!leave_) {
      pass();
      guest_loop_tick();
    }
    close();
  }

 private:
  void plain(uint32_t target) { call(c_, target, kMlSelf); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, kMlSelf, eax, edx, ebx, ecx);
  }
  uint32_t shape(uint32_t name) { return call_args(c_, kShapeFind, kMlSelf, {shapes_, name}); }
  void begin(uint32_t bitmap) {
    c_.eax = bitmap;
    call_args(c_, kGfxBegin, kMlSelf, {bitmap});
  }
  static uint32_t image(uint32_t bitmap) { return guest_r32(bitmap + kLinkBitmapImage); }
  uint32_t lap() { return call_args(c_, kTickLap, kMlSelf, {}); }
  void deadline(uint32_t ticks) { call_args(c_, kTickSetDeadline, kMlSelf, {ticks}); }
  void wait_deadline() {
    while (call_args(c_, kTickDeadlinePassed, kMlSelf, {}) == 0) {
      plain(kFeMusicPump);
      guest_loop_tick();
    }
  }
  void pointer_to(uint32_t item) { regs(kFeMouseSetPosition, x_[item], y_[item]); }
  uint32_t entry(int32_t n) const { return kModemEntries + kModemEntryBytes * static_cast<uint32_t>(n); }
  uint32_t slot(int32_t n) const { return f_.at(kMfrNames) + kMlNameBytes * static_cast<uint32_t>(n); }
  // A names-table slot holds a name when it lies below the count and its first byte is not 0.
  bool slot_holds(int32_t n) const { return n >= 0 && n < count_ && n < static_cast<int32_t>(kMlNames) && guest_r8(slot(n)) != 0; }
  static bool is_row(uint32_t item) { return item >= 1 && item <= kMlRows; }

  void set_up() {
    panel_ = call_args(c_, kBmpCreate, kMlSelf, {kMlPanelW, kMlPanelH, 32});
    begin(guest_r32(kMenuScreenBitmap));
    call_args(c_, kShapeDrawAndPlace, kMlSelf, {image(panel_), 0, 0});
    shapes_ = call_eax(c_, kFeLoadShapeFile, kMlSelf, kMlShapeFile);
    plain(kFeMusicPrebuffer);
    for (uint32_t i = 0; i < kMlItems; ++i) {
      x_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kMlPointerX + 2 * i)));
      y_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kMlPointerY + 2 * i)));
    }
    count_ = guest_rs16(kModemCount);
    // The loop does not stop at a match, so of several entries with the current name the last one
    // wins. Without a match the page opens at entry 0 with row 1 highlighted.
    for (int32_t i = 0; i < count_; ++i) {
      if (i < static_cast<int32_t>(kMlNames)) regs(kRtStrncpy, slot(i), entry(i), kMlNameBytes);
      if (call_regs(c_, kRtStrcmp, kMlSelf, entry(i), kLinkSettings + kLsName) != 0) continue;
      if (count_ <= static_cast<int32_t>(kMlRows)) {
        top_ = 0;
        current_ = previous_ = static_cast<uint32_t>(i + 1);
      } else if (i >= count_ - static_cast<int32_t>(kMlRows)) {
        // An entry among the last ten keeps the window full: with 25 entries and a match at 20,
        // top_ is 15 and the highlight is row 6. An earlier match goes on the first row instead,
        // where current_ already stands.
        top_ = count_ - static_cast<int32_t>(kMlRows);
        current_ = previous_ = static_cast<uint32_t>(i - top_ + 1);
      } else {
        top_ = i;
      }
    }
    lap();
    call_args(c_, kMouseSetArea, kMlSelf, {357, 111, 554, 366});
    pointer_to(current_);
  }

  void select(uint32_t item) {
    if (item == current_) return;
    previous_ = current_;
    current_ = item;
    changed_ = true;
  }
  bool in(const LinkHotSpot& r) { return regs(kFeMouseInRect, r.left, r.right, r.top, r.bottom) != 0; }
  // Runs ahead of the drawing in each pass, so the pointer's place overrides a highlight moved by
  // key. That is why arrow also moves the pointer. Outside all spots the highlight stays as it
  // was.
  void hover() {
    if (in(kMlUpSpot)) return select(kMlUp);
    if (in(kMlDownSpot)) return select(kMlDown);
    if (in(kMlLeaveSpot)) return select(kMlLeave);
    for (uint32_t k = 1; k <= kMlRows; ++k) {
      if (static_cast<int32_t>(k) > count_ - top_) break;
      const LinkHotSpot row = {kMlRowLeft, kMlRowRight, kMlRowTop + kMlRowStep * (k - 1), kMlRowBottom + kMlRowStep * (k - 1)};
      if (in(row)) return select(k);
    }
  }

  void highlight() {
    switch (current_) {
      case kMlUp: call_args(c_, kShapeDraw, kMlSelf, {shape(kMlUpLit), 91, 7}); break;
      case kMlDown: call_args(c_, kShapeDraw, kMlSelf, {shape(kMlDownLit), 91, 241}); break;
      case kMlLeave:
        call_args(c_, kShapeDraw, kMlSelf, {shape(kMlLeaveLit), 183, guest_rs16(kLanguageFlag) != 0 ? 78u : 85u});
        break;
      default: break;
    }
  }

  void rows() {
    regs(kTextSelectColour, kLinkBeige);
    const uint32_t line = f_.at(kMfrLine);
    uint32_t y = kMlRowFirstY;
    for (uint32_t r = 0; r < kMlRows; ++r) {
      const int32_t n = top_ + static_cast<int32_t>(r);
      if (!slot_holds(n)) continue;  // an empty name takes no line
      uint32_t i = 0;
      // strncpy leaves no zero in a slot whose name has 20 or more characters, so the copy must
      // also stop at 20 bytes or it would run into the next slot. The zero added after it is at
      // most the 21st of the line buffer's 40 bytes.
      for (; i < kMlNameBytes && guest_r8(slot(n) + i) != 0; ++i) guest_w8(line + i, guest_r8(slot(n) + i));
      guest_w8(line + i, 0);
      const bool gold = r + 1 == current_ && frame_ >= 7;
      if (gold) regs(kTextSelectColour, kLinkGold);
      regs(kTextDrawFitted, line, kMlRowX, y, kMlRowLimit);
      if (gold) regs(kTextSelectColour, kLinkBeige);
      y += kMlRowStep;
    }
  }

  void frame_over(uint32_t n) {
    const uint32_t line = f_.at(kMfrLine);
    call_args(c_, kRtSprintf, kMlSelf, {line, kMlFrameFormat, n});
    call_args(c_, kShapeDrawKeyedAt, kMlSelf, {shape(line), 0, 0});
  }

  void show_panel() {
    begin(guest_r32(kMenuScreenBitmap));
    call_args(c_, kShapeDraw, kMlSelf, {image(panel_), kMlPanelX, kMlPanelY});
    call_args(c_, kGfxBeginBack, kMlSelf, {});
    call_args(c_, kShapeDrawPlaced, kMlSelf, {image(guest_r32(kMenuScreenBitmap))});
    call_args(c_, kGfxPresent, kMlSelf, {});
  }

  // The first call plays the whole opening: frame_ goes from 1 to 7 with a frame shape over the
  // panel, then one more turn draws it without the shape and leaves frame_ at 9. Later calls start
  // at 9 and draw once, with no sound or wait. The deadline is set before drawing, so drawing time
  // counts towards the frame's 10 ticks.
  void draw() {
    for (;;) {
      if (frame_ == 1) regs(kFePlaySound, kLinkSoundAnimation);
      if (frame_ < 8) deadline(kMlFrameTicks);
      begin(panel_);
      call_args(c_, kShapeDraw, kMlSelf, {shape(kMlBackground), 0, 0});
      highlight();
      rows();
      if (frame_ <= 7) frame_over(frame_);
      if (frame_ < kMlOpened) ++frame_;
      show_panel();
      if (frame_ > 8) break;
      if (frame_ <= 7) wait_deadline();
      guest_loop_tick();
    }
  }

  // A row past the last entry or with an empty name does nothing, and the page stays open.
  // Otherwise the entry's bytes from 0, 40 and 80 are copied as name, first text and second text,
  // at most 40 bytes each.
  void choose() {
    const int32_t n = top_ + static_cast<int32_t>(current_) - 1;
    if (n >= count_ || guest_r8(entry(n)) == 0) return;
    regs(kFePlaySound, kLinkSoundChoose);
    regs(kRtStrncpy, kLinkSettings + kLsInit, entry(n) + 40, kMlCopyBytes);
    regs(kRtStrncpy, kLinkSettings + kLsPrefix, entry(n) + 80, kMlCopyBytes);
    regs(kRtStrncpy, kLinkSettings + kLsName, entry(n), kMlCopyBytes);
    leave_ = true;
  }

  void action() {
    switch (current_) {
      case kMlUp:
        if (top_ > 0) {
          --top_;
          changed_ = true;
        }
        break;
      case kMlDown:
        // The cast keeps the subtraction signed. With 4 entries the limit is -6, so top_ at 0 does
        // not scroll; unsigned, it would wrap to a huge number and let the list run past its end.
        if (top_ < count_ - static_cast<int32_t>(kMlRows)) {
          ++top_;
          changed_ = true;
        }
        break;
      case kMlLeave: leave_ = true; break;
      default:
        if (is_row(current_)) choose();
        break;
    }
  }

  // A press that comes while key_armed_ is false gets the click feedback but no action. It still
  // disarms both inputs and restarts the tick count, so an Enter key read in each pass does not
  // act again until a pass without a press, or one lasting 16 ticks.
  void activate(uint32_t buttons) {
    plain(kFeClickFeedback);
    if (key_armed_) {
      if (buttons == kLinkButtonRight) leave_ = true;
      else action();
    }
    lap();
    key_armed_ = mouse_armed_ = false;
    ticks_ = 0;
  }

  void arrow(uint32_t key) {
    plain(kFePointerHide);
    switch (key) {
      case kMenuKeyUp:
        if (current_ == kMlLeave) break;
        if (current_ == kMlUp) {
          if (top_ > 0) --top_;
          break;
        }
        --current_;
        while (is_row(current_) && !slot_holds(static_cast<int32_t>(current_) - 1)) --current_;
        break;
      case kMenuKeyDown:
        if (current_ == kMlLeave) break;
        if (current_ <= kMlRows) {
          ++current_;
          if (!slot_holds(static_cast<int32_t>(current_) - 1)) current_ = kMlDown;
        } else if (top_ < count_ - static_cast<int32_t>(kMlRows)) {
          ++top_;
        }
        break;
      case kMenuKeyLeft:
        if (current_ == kMlLeave) current_ = previous_;
        break;
      default:  // Right
        if (current_ != kMlLeave) {
          previous_ = current_;
          current_ = kMlLeave;
        }
        break;
    }
    changed_ = true;
    pointer_to(current_);
  }

  void input() {
    if (!key_armed_) {
      ticks_ += lap();
      if (ticks_ >= kMlArmTicks) key_armed_ = true;
    }
    const uint32_t buttons = call_args(c_, kFePointerPoll, kMlSelf, {}) & 0xFFFF;
    guest_w16(kMenuMouseButtons, static_cast<uint16_t>(buttons));
    if (buttons == 0) {
      mouse_armed_ = true;
    } else if (!mouse_armed_) {
      // A button held down arms itself again after 16 ticks, so holding it on a scroll button
      // keeps scrolling. A poll with no button down arms the mouse at once.
      ticks_ += lap();
      if (ticks_ >= kMlArmTicks) mouse_armed_ = true;
    }
    plain(kFePointerWake);
    plain(kFeMusicPump);
    const uint32_t key = call_args(c_, kMenuReadKey, kMlSelf, {}) & 0xFFFF;
    // Arming the keys here makes sure activate does not ignore the right button, which leaves the
    // page from whatever item was highlighted.
    if (buttons == kLinkButtonRight && mouse_armed_) {
      current_ = kMlLeave;
      key_armed_ = true;
      return activate(buttons);
    }
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons != 0 && mouse_armed_)) return activate(buttons);
    if (key == 0) {
      key_armed_ = true;
      return;
    }
    if (!key_armed_) return;
    if (key == kMenuKeyEsc) leave_ = true;
    else if (key == kMenuKeyUp || key == kMenuKeyDown || key == kMenuKeyLeft || key == kMenuKeyRight) arrow(key);
    lap();
    key_armed_ = false;
    ticks_ = 0;
  }

  void pass() {
    hover();
    if (changed_) {
      draw();
      plain(kFeCursorDraw);
      changed_ = false;
    }
    input();
  }

  void close() {
    regs(kFePlaySound, kLinkSoundAnimation);
    for (uint32_t n = 7; n >= 1; --n) {
      deadline(kMlFrameTicks);
      begin(panel_);
      frame_over(n);
      show_panel();
      wait_deadline();
    }
    plain(kFeMusicPump);
    // The frame waits used the same deadline by which the settings page measures idleness, so it
    // is set afresh before returning there.
    deadline(kLinkIdleTicks);
    call_args(c_, kBmpDestroy, kMlSelf, {panel_});
    call_args(c_, kMemFree, kMlSelf, {shapes_});
    call_args(c_, kMouseSetArea, kMlSelf, {0, 0, 640, 480});
  }

  GuestCpuState& c_;
  const GuestFrame& f_;
  uint32_t panel_ = 0, shapes_ = 0;
  uint32_t x_[kMlItems] = {}, y_[kMlItems] = {};
  uint32_t current_ = 1, previous_ = 1, frame_ = 1, ticks_ = 0;
  int32_t count_ = 0, top_ = 0;
  bool changed_ = true, leave_ = false, key_armed_ = false, mouse_armed_ = false;
};
}  // namespace

void modem_list_screen(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, kMlFrameBytes);
  // The page holds references to c and frame, so both have to outlive it.
  ModemList page(c, frame);
  page.run();
  ret(c);
}
