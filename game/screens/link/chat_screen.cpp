// The chat screen of a linked game: the last nine chat lines under two input lines in which the
// player types one message of up to two lines; Enter sends it, Esc, the exit button or the right
// button leave. The text areas are composed off screen over saved copies of their background and
// the frame is shown only in passes that drew something.
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"

namespace {
constexpr uint32_t kChatSelf = kScrLinkChat;
// 1 + 2 + 9; the accessors strip(), input_strip() and line_strip() rely on this order.
constexpr uint32_t kStrips = 12;  // the work strip, two input strips, nine line strips
constexpr uint32_t kExitLeft = 0, kExitRight = 125, kExitTop = 430, kExitBottom = 480;
constexpr uint32_t kKeyBackspace = 8, kKeyDelete = 0x5300, kCursorMark = '_';
constexpr uint32_t kLanguageLetters[] = {0x81, 0x84, 0x8E, 0x94, 0x99, 0x9A, 0xE1, 0xE6, 0xF8, 0x15};
constexpr uint32_t kWordMoveMost = 6;  // the space and at most five more

// One visit to the chat. The message being typed stays in guest memory with its cursor mark inside
// the text, and line_ and column_ say where that mark stands. Drawing routines change the page
// bitmap and raise drawn_; pass() copies the page to the screen when it finds drawn_ set.
class ChatScreen {
 public:
  ChatScreen(GuestCpuState& c, uint32_t message, uint32_t palette) : c_(c), message_(message), palette_(palette) {}

  // Both ways out of the loop, the link's abort word and leave_, go through leave(), which undoes
  // what set_up() began.
  void run() {
    set_up();
    while (guest_r16(kLinkAbort) == 0 && !leave_) {
      pass();
      guest_loop_tick();
    }
    leave();
  }

 private:
  void plain(uint32_t target) { call(c_, target, kChatSelf); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, kChatSelf, eax, edx, ebx, ecx);
  }
  uint32_t shape(uint32_t name) { return call_args(c_, kShapeFind, kChatSelf, {file_, name}); }
  void draw(uint32_t name) { call_args(c_, kShapeDrawPlaced, kChatSelf, {shape(name)}); }
  void draw_keyed(uint32_t name) { call_args(c_, kShapeDrawKeyedPlaced, kChatSelf, {shape(name)}); }
  void begin(uint32_t bitmap) {
    c_.eax = bitmap;
    call_args(c_, kGfxBegin, kChatSelf, {bitmap});
  }
  uint32_t page() const { return guest_r32(kMenuScreenBitmap); }
  static uint32_t image(uint32_t bitmap) { return guest_r32(bitmap + kLinkBitmapImage); }
  uint32_t lap() { return call_args(c_, kTickLap, kChatSelf, {}); }
  void sound(uint32_t n) { regs(kFePlaySound, n); }
  bool pointer_visible() const { return guest_r16(kMenuPointerVisible) != 0; }
  bool language() const { return guest_r16(kLanguageFlag) != 0; }
  uint32_t text(uint32_t line) const { return message_ + kCmFirst + kCmTextBytes * line; }
  uint32_t width(uint32_t t) { return call_args(c_, kFontTextWidth, kChatSelf, {t}); }
  // Stops at the field's size, so a text without a zero cannot lead the count out of its field.
  static uint32_t length(uint32_t t) {
    uint32_t n = 0;
    while (n < kCmTextBytes && guest_r8(t + n) != 0) ++n;
    return n;
  }
  // The C run-time's strrchr over a text of the message.
  static uint32_t last_space(uint32_t t) {
    // 0 stands for no space found; insert() tests for it.
    uint32_t found = 0;
    for (uint32_t i = 0; i < kCmTextBytes && guest_r8(t + i) != 0; ++i) {
      if (guest_r8(t + i) == ' ') found = t + i;
    }
    return found;
  }
  // Also stores the buttons in the shared word, which wait_quiet() and pass() read when they do
  // not poll.
  uint32_t poll_buttons() {
    const uint32_t b = call_args(c_, kFePointerPoll, kChatSelf, {}) & 0xFFFF;
    guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
    return b;
  }
  uint32_t strip(uint32_t n) const { return strips_[n]; }
  uint32_t work() const { return strip(0); }
  uint32_t input_strip(uint32_t j) const { return strip(1 + j); }
  uint32_t line_strip(uint32_t k) const { return strip(3 + k); }

  // Until no menu key is pending and no mouse button is held.
  void wait_quiet() {
    for (;;) {
      if ((call_args(c_, kMenuReadKey, kChatSelf, {}) & 0xFFFF) == 0 && guest_r16(kMenuMouseButtons) == 0) break;
      plain(kFeMusicPump);
      if (pointer_visible()) poll_buttons();
      guest_loop_tick();
    }
  }

  // Draws the page and fades it in before the text strips exist, then prepares the strips and the
  // input. The kind and sender's name are written once here; send() reuses them for each message
  // and clears just the texts.
  void set_up() {
    guest_w16(kLinkLocalInChat, 1);
    guest_w16(message_ + kCmKind, kKindChat);
    for (uint32_t i = 0; i < kCmNameBytes; ++i) guest_w8(message_ + kCmName + i, guest_r8(kPlayerName + i));
    guest_w8(text(0), 0);
    guest_w8(text(1), 0);
    for (uint32_t i = 0; i < 2; ++i) {
      // The table holds signed 16-bit words, so they are sign-extended before they become register
      // values.
      x_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kChatPointerX + 2 * i)));
      y_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kChatPointerY + 2 * i)));
    }
    file_ = regs(kFeLoadShapeFile, kChatShapeFile);
    const uint32_t source = shape(kChatPalette);
    c_.eax = palette_;
    c_.edx = 0;
    c_.ebx = kLinkPaletteEntries;
    c_.ecx = source + 16;
    // The first byte of the palette record goes on the stack as an argument, while the entries are
    // taken from 16 bytes into it.
    call_stdcall(c_, kFePaletteLoad, kChatSelf, {guest_r8(source)});
    begin(page());
    draw(kChatBackground);
    draw_keyed(kChatExitOverlay);
    call_args(c_, kGfxBeginBack, kChatSelf, {});
    call_args(c_, kShapeDrawPlaced, kChatSelf, {image(page())});
    call_args(c_, kGfxPresent, kChatSelf, {});
    if (pointer_visible()) call(c_, guest_r32(kMouseSlotPoll), kChatSelf);
    regs(kFeFadeIn, 0, kLinkPaletteEntries, palette_);
    call_args(c_, kPalBuildInverseCube, kChatSelf, {});
    plain(kTextInitColours);
    for (uint32_t n = 0; n < kStrips; ++n) {
      strips_[n] = call_args(c_, kBmpCreate, kChatSelf, {kChatStripWidth, kChatStripHeight, 0});
    }
    // Runs before any chat text has reached the page, so the strips that compose() uses as
    // backgrounds carry no old letters.
    begin(page());
    for (uint32_t j = 0; j < 2; ++j) {
      call_args(c_, kShapeDrawAndPlace, kChatSelf, {image(input_strip(j)), kChatStripX, kChatInputY + kChatRowStep * j});
    }
    for (uint32_t k = 0; k < kChatLineCount; ++k) {
      call_args(c_, kShapeDrawAndPlace, kChatSelf, {image(line_strip(k)), kChatStripX, kChatLinesY + kChatRowStep * k});
    }
    plain(kKeyFlush);
    if (pointer_visible()) poll_buttons();
    // Lets a key or button still held from the previous screen go before the chat takes input.
    wait_quiet();
    if (language()) plain(kKeyRawModeOff);
    regs(kFeMouseSetPosition, x_[0], y_[0]);
    plain(kFeMouseNotePosition);
  }

  // Composes one text in the work strip over `background` and puts it on the page at `y`.
  void compose(uint32_t background, uint32_t t, uint32_t x, uint32_t y) {
    begin(work());
    call_args(c_, kShapeDraw, kChatSelf, {image(background), 0, 0});
    regs(kTextDrawShadowed, t, x, 0);
    begin(page());
    call_args(c_, kShapeDrawCentred, kChatSelf, {image(work()), kChatStripX, y});
  }
  void draw_input(uint32_t j) {
    compose(input_strip(j), text(j), kChatTextX, kChatInputY + kChatRowStep * j);
    ++drawn_;
  }
  // Writes two bytes, the mark and a new end, so column + 1 must still lie within the field. With
  // "abc" and column 3 the text becomes "abc_".
  void mark(uint32_t j, uint32_t column) {
    guest_w8(text(j) + column, kCursorMark);
    guest_w8(text(j) + column + 1, 0);
  }
  // The mark stays in the stored text after drawing; whoever needs the bare text must cut it at
  // the column, as erase() and send() do.
  void with_cursor(uint32_t j, uint32_t column) {
    mark(j, column);
    draw_input(j);
  }
  void without_cursor(uint32_t j, uint32_t column) {
    guest_w8(text(j) + column, 0);
    draw_input(j);
  }

  // Acts just when the pointer crosses the edge of the exit button, so the sound plays once per
  // crossing. Key handling reads focus_exit_ to decide whether typing is accepted.
  void hover() {
    const bool now = regs(kFeMouseInRect, kExitLeft, kExitRight, kExitTop, kExitBottom) != 0;
    if (now == focus_exit_) return;
    focus_exit_ = now;
    sound(kLinkSoundMove);
    begin(page());
    if (now) {
      draw(kChatExitLit);
      draw_keyed(kChatExitOverlayLit);
    } else {
      draw(kChatExit);
      draw_keyed(kChatExitOverlay);
    }
    ++drawn_;
  }

  void chat_lines() {
    if (guest_r16(kChatRedraw) == 0) return;
    const uint32_t mutex = guest_r32(kLinkChatMutex);
    // A busy store is not waited for: the redraw word stays set and the next pass tries again.
    if (call_args(c_, kThreadTryLockMutex, kChatSelf, {mutex}) == 0) return;
    regs(kTextSelectColour, kLinkBeige);
    // The next slot to be overwritten holds the oldest line, so starting there draws oldest first.
    // With next slot 4 the order is 4 to 8, then 0 to 3.
    int32_t slot = guest_rs16(kChatNextSlot);
    if (slot < 0 || slot >= static_cast<int32_t>(kChatLineCount)) slot = 0;
    for (uint32_t k = 0; k < kChatLineCount; ++k) {
      compose(line_strip(k), kChatLines + kChatLineBytes * static_cast<uint32_t>(slot), 0, kChatLinesY + kChatRowStep * k);
      call(c_, kTickService, kChatSelf);
      slot = slot + 1 == static_cast<int32_t>(kChatLineCount) ? 0 : slot + 1;
      guest_loop_tick();
    }
    // Cleared while the lock is still held. add_chat_line sets the word under the same lock, so a
    // line added afterwards is sure to raise it again.
    guest_w16(kChatRedraw, 0);
    ++drawn_;
    call_args(c_, kThreadUnlockMutex, kChatSelf, {mutex});
  }

  // Puts the character where the cursor mark stands and keeps it if the line still fits; otherwise
  // takes it back and wraps to the second line, carrying a short last word along. The width is
  // measured without the cursor mark.
  void insert(uint32_t ch) {
    const uint32_t t = text(line_);
    guest_w8(t + column_, static_cast<uint8_t>(ch));
    ++column_;
    guest_w8(t + column_, 0);
    // A line keeps its cursor mark and its end within the field: beyond that it is as full as
    // one wider than the wrap width.
    if (width(t) <= kChatWrapWidth && column_ <= kChatLineMost) {
      with_cursor(line_, column_);
      return;
    }
    --column_;
    guest_w8(t + column_, 0);
    if (line_ == 1) return;  // the message is full
    line_ = 1;
    const uint32_t second = text(1);
    guest_w8(second, 0);
    // A typed space ends the word, so nothing is carried over and the second line starts with that
    // space.
    const uint32_t space = ch != ' ' ? last_space(t) : 0;
    // The length counts the space itself. With "hello wor" full and 'd' typed, " wor" is 4 long,
    // so "wor" moves down and the lines become "hello " and "word". A tail of six letters counts 7
    // and stays, and the second line starts with the new character alone.
    if (space != 0 && length(space) <= kWordMoveMost) {
      uint32_t n = 0;
      for (; guest_r8(space + 1 + n) != 0; ++n) guest_w8(second + n, guest_r8(space + 1 + n));
      guest_w8(second + n, 0);
      guest_w8(space + 1, 0);
    }
    // Redraws the first line at its new length, which also removes its cursor mark from the text
    // and the page.
    without_cursor(0, length(t));
    const uint32_t n = length(second);
    guest_w8(second + n, static_cast<uint8_t>(ch));
    guest_w8(second + n + 1, 0);
    column_ = n + 1;
    with_cursor(1, column_);
  }

  // Sets the cursor on the last character, so the mark replaces it. Coming from an empty second
  // line this erases that character; after a join it eats the space that erase() appended for this
  // purpose.
  void back_to_first_line() {
    line_ = 0;
    const uint32_t n = length(text(0));
    column_ = n > 0 ? n - 1 : 0;
    with_cursor(0, column_);
  }

  // Removes the character before the cursor. On the second line it also pulls the rest back up to
  // the first as soon as both fit together, unless the second line starts with a space.
  void erase() {
    guest_w8(text(line_) + column_, 0);
    if (column_ == 0) {
      if (line_ == 0) return;
      // The second line is already empty, so the erasing goes on at the end of the first.
      without_cursor(1, 0);
      back_to_first_line();
      return;
    }
    --column_;
    if (line_ == 0 || guest_r8(text(1)) == ' ') {
      with_cursor(line_, column_);
      return;
    }
    const uint32_t first = text(0), second = text(1);
    guest_w8(second + column_, 0);
    const uint32_t first_length = length(first);
    // Joined, line 0 holds both texts and the cursor: it must stay within its field too.
    if (width(first) + width(second) <= kChatWrapWidth && first_length + column_ <= kChatLineMost) {
      // The added space is a placeholder for the cursor. "hello " and "wo" join to "hello wo ",
      // and back_to_first_line() turns the final space into the mark: "hello wo_".
      guest_w8(second + column_, ' ');
      guest_w8(second + column_ + 1, 0);
      // The count runs to column_ + 1 so that the ending zero is copied too.
      for (uint32_t i = 0; i <= column_ + 1; ++i) guest_w8(first + first_length + i, guest_r8(second + i));
      guest_w8(second, 0);
      without_cursor(1, 0);
      back_to_first_line();
      return;
    }
    with_cursor(1, column_);
  }

  void send() {
    if (line_ == 0 && column_ == 0) return;
    sound(kLinkSoundChoose);
    // Cuts off the cursor mark, which would otherwise be sent as part of the text.
    guest_w8(text(line_) + column_, 0);
    regs(kLinkSend, 0, message_, kChatMessageBytes);
    // The first 0 is add_chat_line's relay argument: the message has just gone out, so it must not
    // be sent on a second time.
    if (guest_r16(rs(kRsNetworkGame)) != 0) regs(kAddChatLine, 0, message_);
    line_ = 0;
    column_ = 0;
    guest_w8(text(0), 0);
    guest_w8(text(1), 0);
    with_cursor(0, 0);
    without_cursor(1, 0);
    ++drawn_;
  }

  bool letter(uint32_t key) const {
    if (key >= 32 && key <= 126) return true;
    if (!language()) return false;
    for (uint32_t l : kLanguageLetters) {
      if (key == l) return true;
    }
    return false;
  }

  void act(uint32_t key) {
    switch (key) {
      case kMenuKeyUp:
      case kMenuKeyDown:
      case kMenuKeyLeft:
      case kMenuKeyRight: {
        // Whichever arrow is pressed, the pointer jumps to the other of two resting places. The
        // focus itself changes in hover() on the next pass.
        const uint32_t to = focus_exit_ ? 0 : 1;
        regs(kFeMouseSetPosition, x_[to], y_[to]);
        return;
      }
      case kMenuKeyEnter:
        if (!focus_exit_) {
          send();
        } else {
          plain(kFeClickFeedback);
          leave_ = true;
        }
        return;
      case kMenuKeyEsc:
        plain(kFeClickFeedback);
        leave_ = true;
        return;
      case kKeyBackspace:
      case kKeyDelete:
        if (!focus_exit_) erase();
        return;
      default:
        if (!focus_exit_ && letter(key)) insert(key);
        return;
    }
  }

  // One key from the keyboard ring, else from the joystick; 0 when nothing is pending. A joystick
  // reports its state, not presses: an input still held from an earlier read counts as nothing.
  uint32_t next_key(bool& keyboard) {
    keyboard = true;
    uint32_t key = call_args(c_, kKeyGet, kChatSelf, {}) & 0xFFFF;
    if (key != 0) return key;
    keyboard = false;
    if (call_args(c_, kJoyReadMenuKeys, kChatSelf, {}) == 0) {
      joy_held_ = 0;
      return 0;
    }
    const uint32_t button = guest_r32(kJoyMenuButton);
    // A button goes before a direction when both are reported.
    key = button != 0 ? button : guest_r32(kJoyMenuDirection);
    if (key == joy_held_) return 0;
    joy_held_ = key;
    // Space from the joystick leaves the chat, whereas a space from the keyboard is an ordinary
    // letter.
    return key == kMenuKeySpace ? kMenuKeyEsc : key;
  }

  // true when the step ended because nothing was pending.
  bool keys() {
    for (;;) {
      bool keyboard = false;
      const uint32_t key = next_key(keyboard);
      if (key == 0) return true;
      if (leave_) return false;
      if (keyboard && language() && (key == kMenuKeySpace || key == kKeyBackspace)) {
        // With the language flag set, one more ring entry is read and dropped after a space or
        // backspace.
        call_args(c_, kKeyGet, kChatSelf, {});
      }
      plain(kFeMusicPump);
      regs(kTextSelectColour, kLinkGold);
      act(key);
      // The result is dropped: this restarts the lap, so time spent on the key does not count
      // towards the next blink.
      lap();
      if (leave_) return false;
      guest_loop_tick();
    }
  }

  // Adds up lap times and switches the cursor each time the limit is reached. pass() calls it just
  // when no key was pending, so the cursor does not blink in the middle of typing.
  void blink() {
    blink_ticks_ += lap();
    if (static_cast<int16_t>(blink_ticks_) < static_cast<int16_t>(kChatBlinkTicks)) return;
    regs(kTextSelectColour, kLinkGold);
    phase_ ^= 1;
    if (phase_ != 0) without_cursor(line_, column_);
    else with_cursor(line_, column_);
    // without_cursor() has cut the mark from the text, so it is put back here; the strip is
    // already drawn and still shows the line without it.
    mark(line_, column_);
    blink_ticks_ = 0;
  }

  // Hover comes before the keys so that they act on the current focus, and all drawing comes
  // before the copy to the screen. Buttons are read last, so leaving by mouse takes effect when
  // run() tests leave_ again.
  void pass() {
    call(c_, kLinkSyncRaceSettings, kChatSelf);
    hover();
    plain(kFeMusicPump);
    chat_lines();
    if (keys()) blink();
    if (drawn_ != 0) {
      call_args(c_, kGfxBeginScreen, kChatSelf, {});
      call_args(c_, kGfxVblankSync, kChatSelf, {});
      call_args(c_, kShapeDrawPlaced, kChatSelf, {image(page())});
      plain(kFeCursorDraw);
      drawn_ = 0;
    }
    const uint32_t buttons = pointer_visible() ? poll_buttons() : guest_r16(kMenuMouseButtons);
    if (buttons == kLinkButtonRight) {
      leave_ = true;
    } else if (buttons == kLinkButtonLeft) {
      plain(kFeClickFeedback);
      if (focus_exit_ && !leave_) leave_ = true;
    }
    if (guest_r16(kLinkHostBarrier) == 1) leave_ = true;
  }

  // The strips go first, as nothing is composed any more. The shape file is freed after the fade,
  // and the settings refresh is requested at the very end.
  void leave() {
    sound(kLinkSoundChoose);
    for (uint32_t n = 0; n < kStrips; ++n) call_args(c_, kBmpDestroy, kChatSelf, {strips_[n]});
    if (pointer_visible()) poll_buttons();
    wait_quiet();
    if (language()) plain(kKeyRawModeOn);
    guest_w16(kLinkLocalInChat, 0);
    regs(kFeFadeOut, 0, kLinkPaletteEntries);
    call_args(c_, kPalFreeInverseCube, kChatSelf, {});
    call_args(c_, kMemFree, kChatSelf, {file_});
    guest_w16(kLinkSettingsRefresh, 1);
  }

  GuestCpuState& c_;
  uint32_t message_, palette_;
  uint32_t file_ = 0;
  uint32_t strips_[kStrips] = {};
  uint32_t x_[2] = {}, y_[2] = {};
  // column_ is both the index of the cursor mark and the number of characters before it. joy_held_
  // is the last joystick input seen, so that a held one is not taken twice.
  uint32_t line_ = 0, column_ = 0, drawn_ = 0, blink_ticks_ = 0, phase_ = 0, joy_held_ = 0;
  bool focus_exit_ = false, leave_ = false;
};
}  // namespace

// The message and the palette lie in the guest frame because other routines get their addresses;
// the palette starts one byte past the message's end.
void scr_link_chat(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, kChatMessageBytes + 1 + kLinkPaletteBytes);
  ChatScreen screen(c, frame.at(0), frame.at(kChatMessageBytes + 1));
  screen.run();
  ret(c);
}
