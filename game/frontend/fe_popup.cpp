// The popup dialogs of the menu screens: a two-answer question, a message box drawn at once, a
// message box that waits for a key, a button or a time-out, and the player-name box around the
// on-screen text entry. Each copies the screen area under it aside, darkens and frames a copy,
// writes on it, and puts the saved area back when it goes.
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_keys_neighbours.h"
#include "host/runtime/routine.h"

namespace {

// Red, green and blue bytes, turned into a pixel value by kGfxRgbToPixel before any drawing.
constexpr uint32_t kPopupRed = 0xFF0000;
constexpr uint32_t kPopupDarkChoose = 0x9000, kPopupDarkText = 0x6000;
// Centred in the 640x480 menu space: 150 + 340 + 150 = 640 and 190 + 100 + 190 = 480. The hot
// areas and direct text positions in menu_popup_choose are plain numbers based on this origin, so
// moving the box means changing them too.
constexpr uint32_t kPopupChooseX = 150, kPopupChooseY = 190, kPopupChooseW = 340, kPopupChooseH = 100;
constexpr uint32_t kPopupDrawY = 210, kPopupDrawH = 60;
// The strip that menu_popup_message saves. It covers the box of menu_popup_draw for text up to 420
// pixels wide, as that box is the text width plus 20.
constexpr uint32_t kPopupMessageX = 100, kPopupMessageW = 440;
constexpr uint32_t kPopupTextX = 80, kPopupTextY = 190, kPopupTextW = 480, kPopupTextH = 100;
constexpr uint32_t kPopupEndPause = 10;
// One byte for each of the 256 palette entries.
constexpr uint32_t kPopupRemapBytes = 256;

// Drawing calls shared by the popups, made on behalf of the routine `self`.
class PopupDraw {
 public:
  PopupDraw(GuestCpuState& c, uint32_t self) : c_(c), self_(self) {}

  uint32_t screen() const { return guest_r32(kMenuScreenBitmap); }
  static uint32_t image(uint32_t bitmap) { return guest_r32(bitmap + kFeBitmapImage); }

  uint32_t create(uint32_t w, uint32_t h) { return call_args(c_, kBmpCreate, self_, {w, h, 0}); }
  void destroy(uint32_t bitmap) { call_args(c_, kBmpDestroy, self_, {bitmap}); }
  void begin(uint32_t bitmap) { call_args(c_, kGfxBegin, self_, {bitmap}); }
  void begin_screen() { begin(screen()); }
  // With the screen as target: copies the screen's pixels at (x, y) into the bitmap.
  void grab(uint32_t bitmap, uint32_t x, uint32_t y) {
    call_args(c_, kShapeDrawAndPlace, self_, {image(bitmap), x, y});
  }
  void put(uint32_t bitmap, uint32_t x, uint32_t y) { call_args(c_, kShapeDraw, self_, {image(bitmap), x, y}); }
  // The menu screen bitmap onto the back buffer, then shown.
  void show() {
    // This moves the drawing target away from the screen bitmap, so a caller that wants to draw
    // there afterwards calls begin_screen again.
    call_args(c_, kGfxBeginBack, self_, {});
    call_args(c_, kShapeDrawPlaced, self_, {image(screen())});
    call_args(c_, kGfxPresent, self_, {});
  }
  void build_dark(uint32_t table, uint32_t factor) {
    // The same factor goes in three times, so the tint favours no colour. The table is built from
    // the palette loaded last and has to exist before darken_and_frame uses it.
    call_args(c_, kPalBuildTintRemap, self_, {factor, factor, factor, kMenuPalette, table});
  }
  // Darkens the whole w x h target through the table and frames it twice in red.
  void darken_and_frame(uint32_t table, uint32_t w, uint32_t h) {
    call_args(c_, kPalSetRemap, self_, {table});
    // Four corners, clockwise from the top left. For a 340 x 100 box they are (0, 0), (339, 0),
    // (339, 99) and (0, 99).
    call_args(c_, kRasterShadePolygonArgs, self_, {4, 0, 0, w - 1, 0, w - 1, h - 1, 0, h - 1});
    uint32_t red = call_args(c_, kGfxRgbToPixel, self_, {kPopupRed});
    // Two outlines one pixel apart make a line two pixels thick: for 340 x 100 they run from (2,
    // 2) to (337, 97) and from (3, 3) to (336, 96).
    call_args(c_, kRasterDrawRectOutline, self_, {2, 2, w - 3, h - 3, red});
    call_args(c_, kRasterDrawRectOutline, self_, {3, 3, w - 4, h - 4, red});
  }
  // Makes a register-argument call. It overwrites eax, edx and ebx, which is why the popups copy
  // their own arguments out of the registers first.
  void regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0) {
    c_.eax = eax;
    c_.edx = edx;
    c_.ebx = ebx;
    call(c_, target, self_);
  }
  void colour(uint32_t n) { regs(kTextSelectColour, n); }
  void sound(uint32_t n) { regs(kFePlaySound, n); }
  void plain(uint32_t target) { call(c_, target, self_); }
  uint32_t read_key() {
    call(c_, kMenuReadKey, self_);
    return c_.eax;
  }
  uint32_t poll_buttons() {
    call(c_, kFePointerPoll, self_);
    return c_.eax & 0xFFFF;
  }
  // The address to call is itself read from guest memory at each use, so whatever routine the slot
  // holds at that moment runs.
  void hide_pointer() { call(c_, guest_r32(kMouseSlotHide2), self_); }
  void move_pointer(int32_t x, int32_t y) {
    call_args(c_, kMouseMoveCursor, self_, {static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
    guest_w32(kCursorX, static_cast<uint32_t>(x));
    guest_w32(kCursorY, static_cast<uint32_t>(y));
    plain(kFeMouseNotePosition);
  }

 private:
  GuestCpuState& c_;
  uint32_t self_;
};

bool popup_second_language() { return guest_r16(kLanguageFlag) != 0; }

}  // namespace

// Takes the message in eax and returns 1 for the left answer, 0 for the right one. It keeps two
// copies of the area: `saved` stays untouched for the way out, while `work` is darkened and
// written on.
void menu_popup_choose(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kMenuPopupChoose;
  PopupDraw d(c, self);
  const uint32_t message = c.eax;
  // Index 0 is the left answer and 1 the right, the same numbering as `selection`.
  const int32_t pointer_x[2] = {static_cast<int16_t>(guest_r16(kPopupPointerX)),
                                static_cast<int16_t>(guest_r16(kPopupPointerX + 2))};
  const int32_t pointer_y[2] = {static_cast<int16_t>(guest_r16(kPopupPointerY)),
                                static_cast<int16_t>(guest_r16(kPopupPointerY + 2))};
  const bool second = popup_second_language();
  const uint32_t answer[2] = {second ? kPopupLeftAnswerSecond : kPopupLeftAnswerFirst,
                              second ? kPopupRightAnswerSecond : kPopupRightAnswerFirst};
  // The right answer starts selected and the result starts at 0, so an exit that does not choose
  // the left answer returns 0.
  uint32_t selection = 1, result = 0;
  // key_ready is set once a pass sees no key, and mouse_released once the buttons are seen up.
  // Input still held from before therefore cannot answer the question.
  bool redraw = true, key_ready = false, mouse_released = false, done = false;

  GuestFrame frame(c, kPopupRemapBytes);
  const uint32_t dark = frame.at(0);
  const uint32_t saved = d.create(kPopupChooseW, kPopupChooseH);
  const uint32_t work = d.create(kPopupChooseW, kPopupChooseH);
  d.build_dark(dark, kPopupDarkChoose);
  d.hide_pointer();
  d.begin_screen();
  d.grab(saved, kPopupChooseX, kPopupChooseY);
  d.grab(work, kPopupChooseX, kPopupChooseY);
  if (guest_r16(kMenuPointerVisible) != 0) {
    d.poll_buttons();
  } else {
    // With no pointer shown, the cursor goes to the place stored for the right answer, to agree
    // with the starting selection. Left where it was, it could lie over the left answer and switch
    // the selection at once.
    d.move_pointer(pointer_x[1], pointer_y[1]);
  }
  d.begin(work);
  d.darken_and_frame(dark, kPopupChooseW, kPopupChooseH);
  d.plain(kTextInitColours);
  d.colour(kTextSelectRed);
  d.regs(kTextDrawCentred, message, kPopupChooseW / 2, 20);
  d.colour(kTextSelectBeige);
  // Positions in the box: (60, 60) here is (210, 250) on the screen, and (250, 60) is (400, 250),
  // the places where the loop redraws the answers.
  d.regs(kTextDrawShadowed, answer[0], 60, 60);
  d.colour(kTextSelectGold);
  d.regs(kTextDrawShadowed, answer[1], 250, 60);
  d.hide_pointer();
  d.begin_screen();
  d.put(work, kPopupChooseX, kPopupChooseY);
  d.show();
  d.plain(kFeCursorDraw);
  // A key still held from the screen before answers nothing.
  while (d.read_key() != 0) {
    d.plain(kFeMusicPump);
    d.poll_buttons();
  }
  d.plain(kKeyFlush);

  while (!done) {
    const int32_t mx = static_cast<int32_t>(guest_r32(kCursorX)), my = static_cast<int32_t>(guest_r32(kCursorY));
    if (my >= 245 && my <= 280) {
      // The test on `selection` makes hovering count once, so the redraw and its sound come on a
      // change and not on each pass.
      if (mx >= 190 && mx <= 260 && selection == 1) {
        selection = 0;
        redraw = true;
      } else if (mx >= 380 && mx <= 460 && selection == 0) {
        selection = 1;
        redraw = true;
      }
    }
    // Set at the start as well, so the first pass draws both answers and plays the move sound. The
    // pointer is hidden around the text drawing and drawn again afterwards.
    if (redraw) {
      d.sound(kPopupSoundMove);
      d.hide_pointer();
      d.colour(selection == 0 ? kTextSelectGold : kTextSelectBeige);
      d.regs(kTextDrawDirect, answer[0], 210, 250);
      d.colour(selection == 1 ? kTextSelectGold : kTextSelectBeige);
      d.regs(kTextDrawDirect, answer[1], 400, 250);
      d.plain(kFeCursorDraw);
      redraw = false;
    }
    if (guest_r16(kMenuPointerVisible) != 0) {
      uint32_t b = d.poll_buttons();
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
      if (b == 0) mouse_released = true;
    } else {
      // With the pointer hidden, nothing is polled here: the button word is taken as it stands. A
      // press or a cursor that differs from the remembered mouse position brings the pointer back.
      uint32_t b = guest_r16(kMenuMouseButtons);
      if (b == 0) mouse_released = true;
      const bool moved = static_cast<int32_t>(guest_r32(kCursorX)) != static_cast<int16_t>(guest_r16(kMenuMouseX)) ||
                         static_cast<int32_t>(guest_r32(kCursorY)) != static_cast<int16_t>(guest_r16(kMenuMouseY));
      if (b != 0 || moved) guest_w16(kMenuPointerVisible, 1);
    }
    d.plain(kFeMusicPump);
    const uint32_t key = d.read_key();
    const uint32_t buttons = guest_r16(kMenuMouseButtons);
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons != 0 && mouse_released)) {
      d.plain(kFeClickFeedback);
      // Enter, Space or a click answers only after a pass without a key. Until then the loop just
      // goes round again.
      if (key_ready) {
        d.sound(kPopupSoundAnswer);
        // A button word of exactly 2 gives 0 even with the left answer selected.
        if (buttons != 2 && selection == 0) result = 1;
        done = true;
      }
      continue;
    }
    if (key == 0) {
      key_ready = true;
      continue;
    }
    if (!key_ready) continue;
    // One action for each press: a held arrow key switches the selection once, then waits here
    // until a pass reads key 0.
    key_ready = false;
    // The letter for the left answer depends on the language, J or Y. N and Esc give the right
    // answer in both.
    const bool left_letter = second ? key == kMenuScanJ : key == kMenuScanY;
    if (left_letter) {
      d.sound(kPopupSoundAnswer);
      result = 1;
      done = true;
    } else if (key == kMenuScanN || key == kMenuKeyEsc) {
      d.sound(kPopupSoundAnswer);
      done = true;
    } else if (key == kMenuKeyLeft || key == kMenuKeyRight) {
      // Using the arrow keys puts the pointer away, in the same order as fe_pointer_hide: poll,
      // hide, clear the flag.
      if (guest_r16(kMenuPointerVisible) != 0) {
        call(c, guest_r32(kMouseSlotPoll), self);
        d.hide_pointer();
        guest_w16(kMenuPointerVisible, 0);
      }
      // With two answers, both arrows do the same thing. The cursor follows, because the area test
      // above would otherwise switch back to the answer under it.
      selection ^= 1;
      d.move_pointer(pointer_x[selection], pointer_y[selection]);
      redraw = true;
    }
  }

  d.hide_pointer();
  d.begin_screen();
  d.put(saved, kPopupChooseX, kPopupChooseY);
  d.show();
  d.plain(kFeCursorDraw);
  d.destroy(saved);
  d.destroy(work);
  ret_eax(c, result);
}

// Draws the message box and returns at once. It keeps no copy of what was underneath, so the
// caller must save the area first if it wants it back.
void menu_popup_draw(GuestCpuState& c) {
  KeepAllButEax keep(c);
  PopupDraw d(c, kMenuPopupDraw);
  const uint32_t message = c.eax;
  // Ten pixels of margin on each side, centred on x = 320. A text 180 wide gives w = 200 and x =
  // 220, so the box covers 220 to 419.
  const int32_t w = static_cast<int16_t>(call_args(c, kFontTextWidth, kMenuPopupDraw, {message}) + 20);
  const int32_t x = 320 - w / 2;
  GuestFrame frame(c, kPopupRemapBytes);
  const uint32_t dark = frame.at(0);
  const uint32_t box = d.create(static_cast<uint32_t>(w), kPopupDrawH);
  d.build_dark(dark, kPopupDarkChoose);
  d.begin_screen();
  d.grab(box, static_cast<uint32_t>(x), kPopupDrawY);
  d.begin(box);
  d.darken_and_frame(dark, static_cast<uint32_t>(w), kPopupDrawH);
  d.plain(kTextInitColours);
  d.colour(kTextSelectRed);
  d.regs(kTextDrawCentred, message, static_cast<uint32_t>(w / 2), 18);
  d.begin_screen();
  d.put(box, static_cast<uint32_t>(x), kPopupDrawY);
  d.show();
  d.destroy(box);
  ret(c);
}

// Takes the message in eax and the time-out in edx. A time-out of 0xFFFFFFFF means draw and return
// without waiting, with edx left at that value; otherwise edx comes back as 0.
void menu_popup_message(GuestCpuState& c) {
  KeepAllButEax keep(c, false);
  constexpr uint32_t self = kMenuPopupMessage;
  PopupDraw d(c, self);
  const uint32_t message = c.eax;
  const uint32_t timeout = c.edx;
  d.plain(kFeMusicPump);
  const uint32_t saved = d.create(kPopupMessageW, kPopupDrawH);
  d.begin_screen();
  d.grab(saved, kPopupMessageX, kPopupDrawY);
  c.eax = message;
  call(c, kMenuPopupDraw, self);
  if (timeout != 0xFFFFFFFFu) call_args(c, kTickSetDeadline, self, {timeout});
  // Repairs the screen bitmap only. The box stays on the display until the bitmap is shown again,
  // which happens at the end of the wait or, without a wait, is left to the caller.
  d.begin_screen();
  d.put(saved, kPopupMessageX, kPopupDrawY);
  d.destroy(saved);
  if (timeout == 0xFFFFFFFFu) {
    c.edx = 0xFFFFFFFFu;
    ret(c);
    return;
  }
  // Forgets an earlier press, which would end the wait on its first pass.
  guest_w16(kMenuMouseButtons, 0);
  d.plain(kFeCursorDraw);
  for (;;) {
    if (call_args(c, kTickDeadlinePassed, self, {}) != 0) break;
    if (d.read_key() != 0) break;
    if (guest_r16(kMenuMouseButtons) != 0) break;
    // Polled after the test, so a press is noticed on the next pass. With the pointer hidden, the
    // word is not refreshed here.
    if (guest_r16(kMenuPointerVisible) != 0) guest_w16(kMenuMouseButtons, static_cast<uint16_t>(d.poll_buttons()));
    d.plain(kFeMusicPump);
  }
  // Holds the box a little longer after the wait ends, with the music still pumped, before show()
  // replaces it with the repaired bitmap.
  call_args(c, kTickSetDeadline, self, {kPopupEndPause});
  while (call_args(c, kTickDeadlinePassed, self, {}) == 0) d.plain(kFeMusicPump);
  d.show();
  d.begin_screen();
  d.plain(kFeCursorDraw);
  c.edx = 0;
  ret(c);
}

// Takes the text buffer in eax and returns the result of the text entry, which runs while the box
// is on the screen.
void menu_popup_text(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kMenuPopupText;
  PopupDraw d(c, self);
  const uint32_t buffer = c.eax;
  GuestFrame frame(c, kPopupRemapBytes);
  const uint32_t dark = frame.at(0);
  const uint32_t saved = d.create(kPopupTextW, kPopupTextH);
  const uint32_t box = d.create(kPopupTextW, kPopupTextH);
  d.build_dark(dark, kPopupDarkText);
  d.hide_pointer();
  d.begin_screen();
  d.grab(saved, kPopupTextX, kPopupTextY);
  d.begin(box);
  // The box is the target here, so its background comes from the saved copy and not from a second
  // grab.
  d.put(saved, 0, 0);
  d.darken_and_frame(dark, kPopupTextW, kPopupTextH);
  d.plain(kTextInitColours);
  d.colour(kTextSelectRed);
  d.regs(kTextDrawCentred, popup_second_language() ? kPopupTextTitleSecond : kPopupTextTitleFirst,
         kPopupTextW / 2, 10);
  d.colour(kTextSelectGold);
  d.hide_pointer();
  d.begin_screen();
  d.put(box, kPopupTextX, kPopupTextY);
  d.show();
  // Set by hand because regs() does not fill ecx, which the text entry needs as well.
  c.eax = buffer;
  c.edx = 8;
  c.ebx = 320;
  c.ecx = 230;
  const uint32_t result = call_stdcall(c, kTextEntryRun, self, {1});  // the entry removes its flag
  d.sound(kPopupSoundAnswer);
  // A nonzero result clears the whole block of code flags; zero leaves them as they were.
  if (result != 0) {
    for (uint32_t i = 0; i < kCodeFlagBytes; ++i) guest_w8(kCodeFlagWords + i, 0);
  }
  d.hide_pointer();
  d.begin_screen();
  d.put(saved, kPopupTextX, kPopupTextY);
  d.show();
  d.destroy(saved);
  d.destroy(box);
  ret_eax(c, result);
}
