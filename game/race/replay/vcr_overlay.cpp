// The overlay panel of the live race: twelve buttons that choose the watched car and how the
// camera follows it, with the colour swatches of the cars and the watched driver's name; and the
// length of one road node step.
#include "game/race/replay/vcr.h"
#include "game/race/replay/vcr_neighbours.h"
#include "host/runtime/routine.h"

namespace {

// Runs the live race's watching panel, from looking up its pictures to reading its input and
// painting it. The picture lookup must come first, since it fills the art tables and the button
// rectangles used by drawing and mouse alike. Input asks the mouse, then the keys if the mouse hit
// nothing, and runs the pressed button's action from a table; most actions end in moving the main
// camera. Input and drawing meet in a few guest words: the pressed, selected and last acted
// button, and two redraw words, one for changes and one for the full panel.
constexpr uint32_t kOverlayKeyUp = 0x4800, kOverlayKeyLeft = 0x4B00, kOverlayKeyRight = 0x4D00;
constexpr uint32_t kOverlayKeyDown = 0x5000, kOverlayKeySpace = 0x20, kOverlayKeyEnter = 0x0D;
constexpr uint32_t kOverlayScanComma = 0x33, kOverlayScanStop = 0x34, kOverlayScanDigit1 = 0x02;

bool overlay_tall() { return guest_r32(kRaceHighResolution) != 0; }
int32_t overlay_rd(uint32_t a) { return guest_rs32(a); }
uint32_t overlay_u(int32_t v) { return static_cast<uint32_t>(v); }
bool overlay_button(int32_t n) { return n >= 1 && n <= static_cast<int32_t>(kOverlayButtons); }

// Button n's pictures; slot 0 and numbers beyond 12 are never set, so they name no picture.
uint32_t overlay_art(uint32_t table, int32_t n) { return overlay_button(n) ? guest_r32(table + 4 * overlay_u(n)) : 0; }
// Camera faces are numbered from 1 to 5; other numbers give 0, which the drawing code treats as no
// picture.
uint32_t overlay_face(uint32_t table, int32_t f) { return f >= 1 && f <= 5 ? guest_r32(table + 4 * overlay_u(f)) : 0; }

// Pictures carry signed 16-bit fields: width at +4, height at +6, and their place on the screen at
// +12 and +14.
int32_t overlay_x(uint32_t shape) { return guest_rs16(shape + 12); }
int32_t overlay_y(uint32_t shape) { return guest_rs16(shape + 14); }
int32_t overlay_width(uint32_t shape) { return guest_rs16(shape + 4); }
int32_t overlay_height(uint32_t shape) { return guest_rs16(shape + 6); }

uint32_t overlay_find(GuestCpuState& c, uint32_t name) {
  call_args(c, kShapeFind, kOverlayPanelFindShapes, {guest_r32(kMiscShapeBank), name});
  return c.eax;
}

void overlay_placed(GuestCpuState& c, uint32_t shape, uint32_t from) {
  // Accepts 0 for no picture, so results of overlay_art and overlay_face can be passed in
  // unchecked.
  if (shape != 0) call_args(c, kShapeDrawPlaced, from, {shape});
}

int32_t overlay_racing_cars() { return overlay_rd(rc(kRcRacingCars)); }
int32_t overlay_players() { return overlay_rd(kPlayerCount); }
int32_t overlay_watched() { return overlay_rd(kWatchedCarIndex); }
bool overlay_input_held() { return guest_r16(kLinkWatchOnly) != 0; }
// True while the watched car belongs to a player: with 2 players, cars 0 and 1 qualify and car 2
// does not. Button 12 can be reached only then.
bool overlay_camera_active() { return overlay_watched() < overlay_players(); }

// Moves the main camera onto the watched car.
void overlay_watch(GuestCpuState& c, int32_t car) {
  // The index is used directly on the car table, so the caller must keep it from 0 to one below
  // the number of racing cars.
  guest_w32(kWatchedCarIndex, overlay_u(car));
  c.eax = kMainCamera;
  c.edx = guest_r32(kCarTable + 4 * overlay_u(car));
  c.ebx = 4;
  call(c, kCamSetPlacement, kOverlayPanelInput);
}

// The pressed button's action, read from the button action table.
void overlay_act(GuestCpuState& c, int32_t n) {
  // The action table starts with button 1 at entry 0, unlike the art tables, which leave slot 0
  // empty. The caller has checked that n is a button number.
  const uint32_t action = guest_r32(kOverlayActionTable + 4 * overlay_u(n - 1));
  // The button handled on the previous pass. Previous, next and pick compare against it so that a
  // held button acts once, not on each pass.
  const int32_t acted = overlay_rd(kOverlayActed);
  switch (action) {
    case kOverlayActAbort:
      guest_w16(kLinkAbort, 1);
      break;
    case kOverlayActPrevious:
      if (n != acted) {
        int32_t w = overlay_watched() - 1;
        // Steps round the field: with 6 cars, previous from car 0 goes to car 5, and next from car
        // 5 goes to car 0.
        if (w == -1) w = overlay_racing_cars() - 1;
        overlay_watch(c, w);
      }
      break;
    case kOverlayActNext:
      if (n != acted) {
        int32_t w = overlay_watched() + 1;
        if (w == overlay_racing_cars()) w = 0;
        overlay_watch(c, w);
      }
      break;
    case kOverlayActWatch:
      // Button 3 stands for car 0 and button 10 for car 7. Holding the button does nothing more,
      // since the car is then already watched.
      if (n - 3 != overlay_watched()) {
        overlay_watch(c, n - 3);
        call(c, kSfxResumeLoops, kOverlayPanelInput);
      }
      break;
    case kOverlayActPick:
      if (n != acted && overlay_camera_active()) {
        c.eax = kMainCamera;
        call(c, kCamPickTarget, kOverlayPanelInput);
      }
      break;
    default:
      call(c, action, kOverlayPanelInput);  // some other code: run it as the game would
      break;
  }
}

}  // namespace

// Stores the picture of each part of the panel in guest tables and derives the button rectangles.
// Button 1 depends on kLinkWatchOnly, so the lookup must be repeated if that word changes.
void overlay_panel_find_shapes(GuestCpuState& c) {
  KeepAllButEax keep(c);
  guest_w32(kOverlayBackground1, overlay_find(c, kOverlayBackground1Name));
  guest_w32(kOverlayBackground2, overlay_find(c, kOverlayBackground2Name));
  guest_w32(kOverlayNameBox, overlay_find(c, kOverlayNameBoxName));
  for (uint32_t n = 1; n <= kOverlayButtons; ++n) {
    // Without the watch-only word, button 1 gets one and the same picture for its three states, in
    // line with mouse and keys, which pass it over then.
    const bool fixed = n == 1 && !overlay_input_held();
    guest_w32(kOverlayNormal + 4 * n,
              overlay_find(c, fixed ? kOverlayButton1HeldName : guest_r32(kOverlayNormalNames + 4 * n)));
    guest_w32(kOverlaySelected + 4 * n,
              overlay_find(c, fixed ? kOverlayButton1HeldName : guest_r32(kOverlaySelectedNames + 4 * n)));
    const uint32_t pressed =
        overlay_find(c, fixed ? kOverlayButton1HeldName : guest_r32(kOverlayPressedNames + 4 * n));
    guest_w32(kOverlayPressedArt + 4 * n, pressed);
    // Left, top, right and bottom come from the pressed picture's place and size. The mouse test
    // and the pointer move in overlay_panel_input both use this rectangle.
    const uint32_t r = kOverlayRects + 16 * n;
    guest_w32(r, overlay_u(overlay_x(pressed)));
    guest_w32(r + 4, overlay_u(overlay_y(pressed)));
    guest_w32(r + 8, overlay_u(overlay_x(pressed) + overlay_width(pressed)));
    guest_w32(r + 12, overlay_u(overlay_y(pressed) + overlay_height(pressed)));
  }
  for (uint32_t i = 1; i <= 5; ++i) {
    guest_w32(kOverlayCameraFaces + 4 * i, overlay_find(c, guest_r32(kOverlayFaceNames + 4 * i)));
    guest_w32(kOverlayCameraFacesLit + 4 * i, overlay_find(c, guest_r32(kOverlayFaceLitNames + 4 * i)));
  }
  // Glyph order matters: overlay_panel_draw_name looks up digits at 0 to 9 and letters from 10.
  for (uint32_t j = 0; j < kOverlayGlyphCount; ++j) {
    guest_w32(kOverlayGlyphs + 4 * j, overlay_find(c, guest_r32(kOverlayGlyphNames + 4 * j)));
  }
  guest_w32(kOverlayCameraFace, 1);
  ret(c);
}

void overlay_panel_draw(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kOverlayPanelDraw;
  // The pointer is taken off before painting and put back at the end, so that the panel does not
  // paint over it.
  call(c, kFeCursorEraseRace, self);
  if (guest_r32(kOverlayPressed) == 0) call(c, guest_r32(kMouseSlotPoll), self);
  // The request word asks for the changed parts, the other for the full panel. Both are cleared
  // only after the buttons are drawn, because the drawing below still reads them.
  if (guest_r32(kOverlayRedrawRequest) != 0 || guest_r32(kOverlayRedraw) != 0) {
    if (guest_r32(kRaceLowResolution) != 0) {
      call_args(c, kGfxBegin, self, {guest_r32(kRaceOverlayBitmap)});
    } else {
      call(c, kGfxBeginScreen, self);
    }
    if (overlay_tall()) {
      // Bounds go in here as left, right, top, bottom, whereas the mouse area takes left, top,
      // right, bottom.
      call_args(c, kGfxSetClip, self, {0, 640, 448, 480});
    } else {
      call_args(c, kGfxSetClip, self, {0, 320, 180, 200});
    }
    call(c, kOverlayPanelDrawButtons, self);
    guest_w32(kOverlayRedrawRequest, 0);
    guest_w32(kOverlayRedraw, 0);
  }
  c.eax = overlay_rd(kOverlayPressed) > 0 ? 1 : 0;
  call(c, kFeCursorDrawRace, self);
  ret(c);
}

void overlay_panel_draw_buttons(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kOverlayPanelDrawButtons;
  const bool full = guest_r32(kOverlayRedraw) != 0;
  if (full) {
    // Forces the selected button to be painted again below even if the selection has not moved,
    // since the backgrounds have just covered it.
    guest_w32(kOverlayRedrawRequest, 1);
    overlay_placed(c, guest_r32(kOverlayBackground1), self);
    overlay_placed(c, guest_r32(kOverlayBackground2), self);
    overlay_placed(c, overlay_art(kOverlayNormal, 1), self);
  }
  const int32_t pressed = overlay_rd(kOverlayPressed);
  if (pressed == 0) {
    const int32_t selected = overlay_rd(kOverlaySelectedButton);
    // The button highlighted before is set back to its normal picture first, then the new one is
    // painted and remembered. Number 0 paints nothing.
    if (!(selected == overlay_rd(kOverlayHighlighted) && guest_r32(kOverlayRedrawRequest) == 0)) {
      overlay_placed(c, overlay_art(kOverlayNormal, overlay_rd(kOverlayHighlighted)), self);
      overlay_placed(c, overlay_art(kOverlaySelected, selected), self);
      guest_w32(kOverlayHighlighted, overlay_u(selected));
    }
  } else {
    overlay_placed(c, overlay_art(kOverlayPressedArt, pressed), self);
    guest_w32(kOverlaySelectedButton, overlay_u(pressed));
  }
  // Comes after the buttons because the swatches lie on top of buttons 3 to 10 and would be
  // painted over.
  call(c, kOverlayPanelDrawSwatches, self);

  const int32_t face = overlay_rd(kOverlayCameraFace);
  const uint32_t lit = overlay_face(kOverlayCameraFacesLit, face);
  // Button 12 shows the camera face: lit and shifted by one pixel right and down while pressed,
  // lit while selected, plain otherwise.
  if (pressed == 12) {
    if (lit != 0) {
      call_args(c, kShapeDraw, self, {lit, overlay_u(overlay_x(lit) + 1), overlay_u(overlay_y(lit) + 1)});
    }
  } else if (overlay_rd(kOverlaySelectedButton) == 12) {
    overlay_placed(c, lit, self);
  } else {
    overlay_placed(c, overlay_face(kOverlayCameraFaces, face), self);
  }

  // Painted only when another car is watched or the full panel is redrawn.
  if (guest_r32(kOverlayNameShown) != guest_r32(kWatchedCarIndex) || full) {
    guest_w32(kOverlayNameShown, guest_r32(kWatchedCarIndex));
    c.eax = guest_r32(kWatchedCarIndex);
    call(c, kOverlayPanelDrawName, self);
  }
  ret(c);
}

void overlay_panel_draw_swatches(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const bool tall = overlay_tall();
  const uint32_t b3 = overlay_art(kOverlaySelected, 3);
  // One height, taken from button 3, serves the whole row, while x comes from each button's own
  // picture.
  const int32_t y0 = (b3 != 0 ? overlay_y(b3) : 0) + 3;
  const int32_t pressed = overlay_rd(kOverlayPressed);
  for (int32_t i = 0; i < 8; ++i) {
    const uint32_t b = overlay_art(kOverlaySelected, 3 + i);
    int32_t x = (b != 0 ? overlay_x(b) : 0) + (tall ? 4 : 3);
    int32_t y = y0;
    // The swatch follows its button as it goes down: one pixel right, and in high resolution one
    // pixel down as well.
    if (pressed == 3 + i) {
      x += 1;
      if (tall) y += 1;
    }
    call_args(c, kRasterFillRect, kOverlayPanelDrawSwatches,
              {overlay_u(x), overlay_u(y), tall ? 5u : 2u, tall ? 6u : 1u, guest_r8(kFeRoadColourList + overlay_u(i))});
  }
  ret(c);
}

void overlay_panel_draw_name(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kOverlayPanelDrawName;
  const uint32_t box = guest_r32(kOverlayNameBox);
  // Painting the box first wipes the old name. On a full redraw this is left out, the backgrounds
  // having just been painted.
  if (guest_r32(kOverlayRedraw) == 0) overlay_placed(c, box, self);
  const uint32_t name = kOverlayDriverNames + kOverlayDriverRecordBytes * guest_r32(kWatchedCarIndex);
  uint32_t length = 0;
  while (length < 9 && guest_r8(name + length) != 0) ++length;
  // Counting stops at 9, so a name of nine or more characters is not drawn at all; this also keeps
  // the index inside glyphs[8].
  if (length >= 1 && length <= 8 && box != 0) {
    const int32_t gap = overlay_tall() ? 10 : 5;
    uint32_t glyphs[8];
    int32_t width = 0;
    for (uint32_t i = 0; i < length; ++i) {
      const uint8_t ch = guest_r8(name + i);
      int32_t j = -1;
      // Upper and lower case share a glyph: 'c' and 'C' both give 12. Other characters have none
      // and become a gap, as does a glyph that was not found.
      if (ch >= '0' && ch <= '9') j = ch - '0';
      if (ch >= 'a' && ch <= 'z') j = 10 + ch - 'a';
      if (ch >= 'A' && ch <= 'Z') j = 10 + ch - 'A';
      glyphs[i] = j >= 0 ? guest_r32(kOverlayGlyphs + 4 * overlay_u(j)) : 0;
      width += glyphs[i] != 0 ? overlay_width(glyphs[i]) : gap;
    }
    // Centres the name: a box at 100 with width 60 and a name 24 wide give 100 + 30 - 12 = 118.
    int32_t x = overlay_x(box) + (overlay_width(box) >> 1) - (width >> 1);
    for (uint32_t i = 0; i < length; ++i) {
      if (glyphs[i] != 0) {
        call_args(c, kShapeDrawCopy, self, {glyphs[i], overlay_u(x), overlay_u(overlay_y(glyphs[i]))});
        x += overlay_width(glyphs[i]);
      } else {
        x += gap;
      }
    }
  }
  ret(c);
}

// Order matters here: find the button, run its action, then record it as acted. Recording it
// earlier would make previous, next and pick see their own press as already handled.
void overlay_panel_input(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kOverlayPanelInput;
  call(c, kOverlayPanelMouse, self);
  uint32_t from_keys = 0;
  bool act = c.eax != 0;
  if (!act) {
    call(c, kOverlayPanelKeys, self);
    from_keys = c.eax;
    act = from_keys != 0;
    // No input from either side means the button was let go: it stays selected but is no longer
    // pressed.
    if (!act && guest_r32(kOverlayPressed) != 0) {
      guest_w32(kOverlaySelectedButton, guest_r32(kOverlayPressed));
      guest_w32(kOverlayRedrawRequest, 1);
      guest_w32(kOverlayPressed, 0);
    }
  }
  if (act) {
    const int32_t n = overlay_rd(kOverlayPressed);
    if (overlay_button(n)) overlay_act(c, n);
  }
  // Read again, because an action may run other code that changes the word. A 0 stored here after
  // release lets the same button act on its next press.
  const int32_t pressed = overlay_rd(kOverlayPressed);
  guest_w32(kOverlayActed, overlay_u(pressed));
  if (pressed != 0) guest_w32(kOverlaySelectedButton, overlay_u(pressed));
  // The pointer is moved to the middle of the selected button only if the keys chose it, since the
  // mouse is already there otherwise.
  if (from_keys == 1) {
    const int32_t sel = overlay_rd(kOverlaySelectedButton);
    const uint32_t art = overlay_art(kOverlayNormal, sel);
    if (art != 0) {
      const uint32_t r = kOverlayRects + 16 * overlay_u(sel);
      c.eax = guest_r32(r) + overlay_u(overlay_width(art) >> 1);
      c.edx = guest_r32(r + 4) + overlay_u(overlay_height(art) >> 1);
      call(c, kFeMouseMove, self);
    }
  }
  ret(c);
}

// Returns 1 in eax if the pointer lies on a usable button and has moved or a mouse button is down;
// a resting pointer gives 0, which leaves the keys in charge.
void overlay_panel_mouse(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kOverlayPanelMouse;
  if (overlay_tall()) {
    call_args(c, kMouseSetArea, self, {0, 450, 640, 480});
  } else {
    call_args(c, kMouseSetArea, self, {0, 180, 320, 200});
  }
  if (guest_r16(kMenuPointerVisible) != 0) {
    call(c, guest_r32(kMouseSlotPoll), self);
    guest_w16(kMenuMouseButtons, static_cast<uint16_t>(c.eax));
  }
  const uint16_t buttons = guest_r16(kMenuMouseButtons);
  guest_w32(kOverlayMouseButtons, buttons);
  const uint32_t x = guest_r32(kCursorX), y = guest_r32(kCursorY);
  uint32_t result = 0;
  if (x != guest_r32(kOverlayPrevX) || y != guest_r32(kOverlayPrevY) || buttons != 0) {
    const int32_t cars = overlay_racing_cars();
    for (int32_t n = 1; n <= static_cast<int32_t>(kOverlayButtons); ++n) {
      if (n == 1 && !overlay_input_held()) continue;
      // Drops the buttons of cars that are not racing: with 3 cars, buttons 3 to 5 work and 6 to
      // 10 are passed over. Button 3 is not tested.
      if (n >= 4 && n <= 10 && n - 3 >= cars) continue;
      if (n == 12 && !overlay_camera_active()) break;
      const uint32_t r = kOverlayRects + 16 * overlay_u(n);
      c.eax = guest_r32(r);
      // The rectangle is stored as left, top, right, bottom, but the test wants left, right, top,
      // bottom in eax, edx, ebx and ecx, so the offsets cross over.
      c.edx = guest_r32(r + 8);
      c.ebx = guest_r32(r + 4);
      c.ecx = guest_r32(r + 12);
      call(c, kFeMouseInRect, self);
      if (c.eax == 0) continue;
      result = 1;
      // A mouse button down makes this the pressed button and clears the selection; mere pointing
      // does the reverse.
      if (buttons != 0) {
        if (overlay_rd(kOverlayPressed) != n) {
          guest_w32(kOverlayPressed, overlay_u(n));
          guest_w32(kOverlaySelectedButton, 0);
          guest_w32(kOverlayRedrawRequest, 1);
        }
      } else if (overlay_rd(kOverlaySelectedButton) != n) {
        guest_w32(kOverlaySelectedButton, overlay_u(n));
        guest_w32(kOverlayPressed, 0);
        guest_w32(kOverlayRedrawRequest, 1);
      }
    }
  }
  guest_w32(kOverlayPrevX, x);
  guest_w32(kOverlayPrevY, y);
  c.eax = result;
  ret(c);
}

// Returns 1 in eax if a key changed the selection or pressed a button. Arrows only move the
// selection; space, Enter and the direct keys press.
void overlay_panel_keys(GuestCpuState& c) {
  KeepAllButEax keep(c);
  call(c, kMenuReadKeyRace, kOverlayPanelKeys);
  const uint32_t key = c.eax;
  const int32_t cars = overlay_racing_cars();
  // The last racing car's button: 6 cars give 8, the button of car 5.
  const int32_t last_car = cars + 2;
  uint32_t changed = 0;
  auto press = [&](int32_t n) {
    guest_w32(kOverlayPressed, overlay_u(n));
    guest_w32(kOverlayRedrawRequest, 1);
    changed = 1;
  };
  // With no key code waiting, the held-key table is read for direct presses. Comma gives button 2,
  // stop button 11 and the digits a car, the first one found winning.
  if (key == 0) {
    auto held = [](uint32_t scan) { return guest_r8(kKeyStateTable + scan) != 0; };
    if (held(kOverlayScanComma)) {
      press(2);
    } else if (held(kOverlayScanStop)) {
      press(11);
    } else if (held(kOverlayScanDigit1)) {
      press(3);
    } else {
      for (uint32_t scan = 0x03; scan <= 0x09; ++scan) {
        if (!held(scan)) continue;
        const int32_t d = static_cast<int32_t>(scan) - 1;  // the digit
        // Scan 0x05 is digit 4 and presses button 6, which is car 3. A digit beyond the number of
        // cars does nothing.
        if (cars >= d) press(d + 2);
        break;
      }
    }
    // Forgets the last key, so that the same arrow pressed again after release moves the selection
    // once more.
    guest_w32(kOverlayLastKey, 0);
    c.eax = changed;
    ret(c);
    return;
  }
  const int32_t sel = overlay_rd(kOverlaySelectedButton);
  int32_t next = sel;
  // An arrow held down moves the selection only once; the press by space or Enter further down is
  // not limited by this.
  if (key != guest_r32(kOverlayLastKey)) {
    switch (key) {
      case kOverlayKeyUp:
        if (sel == 11) next = last_car;
        else if (sel == 2) next = 3;
        break;
      case kOverlayKeyDown:
        if (sel == 3) next = 2;
        else if (sel == last_car) next = 11;
        break;
      case kOverlayKeyLeft:
        next = sel - 1;
        // Left from the first usable button wraps to 12, or to 11 while 12 is out of reach. From
        // 11 it jumps back to the last car's button, over those of cars not racing.
        if ((next == 1 && !overlay_input_held()) || next < 1) {
          next = overlay_camera_active() ? 12 : 11;
        } else if (next == 10) {
          next = last_car;
        }
        changed = 1;
        break;
      case kOverlayKeyRight:
        if (sel == 12 || (sel == 11 && !overlay_camera_active())) {
          next = overlay_input_held() ? 1 : 2;
        } else {
          next = sel + 1;
          // The way back: right from the last car's button goes straight to 11, so with 6 cars the
          // selection moves from 8 to 11.
          if (sel >= 3 && sel <= 9 && next > last_car) next = 11;
        }
        changed = 1;
        break;
      default:
        break;
    }
    if (next != sel) changed = 1;
    if (changed != 0) {
      guest_w32(kOverlaySelectedButton, overlay_u(next));
      guest_w32(kOverlayRedrawRequest, 1);
    }
  }
  if (key == kOverlayKeySpace || key == kOverlayKeyEnter) press(overlay_rd(kOverlaySelectedButton));
  guest_w32(kOverlayLastKey, key);
  c.eax = changed;
  ret(c);
}

// Takes a node index in eax and returns there the length of the vector from that node to the next
// one.
void road_node_step_length(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t table = guest_r32(kTrackNodeTable);
  const uint32_t a = table + 36 * c.eax;
  // The mask wraps the index past the last node: with a mask of 1023, node 1023 is followed by
  // node 0. This works only for a mask of the form 2^n - 1.
  const uint32_t b = table + 36 * ((c.eax + 1) & guest_r32(kTsNodeMask));
  // The vector is laid down in guest memory, because the length routine is given its address in
  // eax rather than the three values.
  GuestFrame frame(c, 12);
  for (uint32_t k = 0; k < 3; ++k) {
    // Unsigned subtraction wraps, so a negative difference is stored as its proper two's
    // complement value.
    guest_w32(frame.at(4 * k), guest_r32(b + 8 + 4 * k) - guest_r32(a + 8 + 4 * k));
  }
  c.eax = frame.at(0);
  call(c, kVecLength, kRoadNodeStepLength);
  ret(c);
}
