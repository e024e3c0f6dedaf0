// The joystick calibration screen: a crosshair following the stick in its field and, with a Z
// axis, two pedal bars, while the extremes of every axis widen and each centre stays their
// midpoint; button 1 near the middle accepts (taking the centre from there), Esc gives up.
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/frontend/fe_keys.h"
#include "game/controls/controls_neighbours.h"
#include "game/controls/controls_regs.h"
#include "host/runtime/routine.h"

namespace {
constexpr int32_t kHomeX = 270, kHomeY = 220;
// Pixels from home at full deflection; horizontally the crosshair runs from 162 to 375.
constexpr int32_t kTravelRight = 105, kTravelLeft = 108, kTravelVertical = 77;
constexpr int32_t kSnapX = 4, kSnapY = 2;
constexpr uint32_t kFieldLeft = 155, kFieldRight = 475, kFieldTop = 140, kFieldBottom = 400;
constexpr uint32_t kPanelX = 535, kPanelY = 96;
// Bar i shows level[i], which bar_levels fills.
constexpr uint32_t kBarX[2] = {536, 578};
constexpr int32_t kBarTop = 147, kBarBottom = 333, kBarHeight = 186, kBarWidth = 17;
constexpr uint32_t kPaletteBytes = 768;
constexpr uint32_t kEsc = 27;

int32_t joy_screen_cal(uint32_t offset) { return static_cast<int32_t>(guest_r32(kJoyCal + offset)); }
void joy_screen_set_cal(uint32_t offset, int32_t v) { guest_w32(kJoyCal + offset, static_cast<uint32_t>(v)); }
int32_t raw(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }
int32_t joy_screen_sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t joy_screen_mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// Division toward zero, as idiv; the divisors here are never 0 (the extremes stay apart).
int32_t divide(int32_t a, int32_t b) {
  // The quotient is taken in 64 bits because the lowest int32 divided by -1 does not fit in 32.
  if (b == 0) guest_trap(kJoyCalibrationScreen, "divide error");
  return static_cast<int32_t>(static_cast<int64_t>(a) / b);
}

// Widens an axis's extremes to `value`, keeping its centre the midpoint.
void widen(uint32_t min, uint32_t centre, uint32_t max, int32_t value) {
  if (value > joy_screen_cal(max)) {
    joy_screen_set_cal(max, value);
    // The midpoint is the minimum plus half the range, rounded down: minimum 99 with a new maximum
    // of 200 gives 99 + 50 = 149. Subtracting the negated half adds it with wrapping.
    joy_screen_set_cal(centre, joy_screen_sub(joy_screen_cal(min), -(joy_screen_sub(value, joy_screen_cal(min)) >> 1)));
  } else if (value < joy_screen_cal(min)) {
    joy_screen_set_cal(min, value);
    joy_screen_set_cal(centre, joy_screen_sub(value, -(joy_screen_sub(joy_screen_cal(max), value) >> 1)));
  }
}

// The crosshair position on one axis.
int32_t crosshair(int32_t value, uint32_t min, uint32_t centre, uint32_t max, int32_t home, int32_t up, int32_t down,
                  int32_t snap) {
  int32_t d = joy_screen_sub(value, joy_screen_cal(centre));
  // Each side has its own span, so both extremes reach full travel. For 0, 32768, 65535 a reading
  // of 49151 gives 270 + 16383 x 105 / 32767 = 322. On the other side offset and divisor are both
  // negative, so 16384 gives 270 - 54 = 216.
  int32_t p = d > 0 ? home + divide(joy_screen_mul(d, up), joy_screen_sub(joy_screen_cal(max), joy_screen_cal(centre)))
                    : home - divide(joy_screen_mul(d, down), joy_screen_sub(joy_screen_cal(min), joy_screen_cal(centre)));
  p = static_cast<int16_t>(p);
  // Small offsets snap to home, so X positions 266 to 274 are drawn at 270 and a resting stick
  // does not jitter.
  return p >= home - snap && p <= home + snap ? home : p;
}

// Strictly within a quarter of each half of the axis around its centre.
bool near_centre(int32_t value, uint32_t min, uint32_t centre, uint32_t max) {
  int32_t c = joy_screen_cal(centre);
  // For 0, 32768, 65535 this accepts 24577 to 40958. While the halves are only 1 wide both
  // quarters are 0 and no value passes, so the stick has to be moved before it can be accepted.
  return value > c - (joy_screen_sub(c, joy_screen_cal(min)) >> 2) && value < c + (joy_screen_sub(joy_screen_cal(max), c) >> 2);
}

// Holds the loaded art and what the next picture shows; `shapes` must be set before find() is
// called, and px, py and level before redraw().
struct Screen {
  GuestCpuState& c;
  uint32_t shapes = 0, field = 0, cross = 0, panel = 0, bar = 0;
  bool has_z = false;
  int32_t px = kHomeX, py = kHomeY;
  int32_t level[2] = {0, 0};

  uint32_t find(uint32_t name) { return call_args(c, kShapeFind, kJoyCalibrationScreen, {shapes, name}); }
  void draw(uint32_t routine, std::initializer_list<uint32_t> args) { call_args(c, routine, kJoyCalibrationScreen, args); }
  void begin_picture() { draw(kGfxBegin, {guest_r32(kMenuScreenBitmap)}); }
  void show_picture() {
    // The picture is composed in the menu screen bitmap, then drawn from there as one shape and
    // presented.
    call(c, kGfxBeginBack, kJoyCalibrationScreen);
    draw(kShapeDrawPlaced, {guest_r32(guest_r32(kMenuScreenBitmap) + kBitmapImage)});
    call(c, kGfxPresent, kJoyCalibrationScreen);
  }
  void draw_panel() {
    // The panel shape is looked up only for a stick with a Z axis, so it must not be drawn without
    // one.
    if (has_z) draw(kShapeDraw, {panel, kPanelX, kPanelY});
  }
  void redraw() {
    begin_picture();
    // The panel comes before the field's clip is set, because its left edge at 535 lies outside
    // 155 to 475.
    draw_panel();
    draw(kGfxSetClip, {kFieldLeft, kFieldRight, kFieldTop, kFieldBottom});
    draw(kShapeDrawPlaced, {field});
    draw(kShapeDrawKeyed, {cross, static_cast<uint32_t>(px), static_cast<uint32_t>(py)});
    if (has_z) {
      for (uint32_t i = 0; i < 2; ++i) {
        // The bar is drawn at a fixed place and the clip uncovers its lower part. Level 40 gives
        // 147 + 60 x 186 / 100 = 258 as the top; level 0 gives 333, equal to the bottom.
        int32_t top = kBarTop + divide(joy_screen_mul(100 - level[i], kBarHeight), 100);
        draw(kGfxSetClip, {kBarX[i], kBarX[i] + kBarWidth, static_cast<uint32_t>(top), static_cast<uint32_t>(kBarBottom)});
        draw(kShapeDraw, {bar, kBarX[i], static_cast<uint32_t>(kBarTop)});
      }
    }
    show_picture();
  }

  // Expects extremes already widened to these readings, which keeps the levels within 0 to 100.
  void bar_levels(int32_t z, int32_t r) {
    if (guest_r32(kJoyHasR) != 0) {
      // With an R axis the levels fall as the readings rise, 100 at the minimum and 0 at the
      // maximum, the same direction joy_read_driving uses; levels below 5 show as empty.
      level[0] = 100 - divide(joy_screen_mul(joy_screen_sub(r, joy_screen_cal(kCalRMin)), 100), joy_screen_sub(joy_screen_cal(kCalRMax), joy_screen_cal(kCalRMin)));
      level[1] = 100 - divide(joy_screen_mul(joy_screen_sub(z, joy_screen_cal(kCalZMin)), 100), joy_screen_sub(joy_screen_cal(kCalZMax), joy_screen_cal(kCalZMin)));
      for (int32_t& l : level)
        if (l < 5) l = 0;
    } else if (z > joy_screen_cal(kCalZCentre)) {
      // A lone Z axis fills one bar on each side of its centre: centre 100, maximum 200 and
      // reading 150 give 50 in the first bar and 0 in the second.
      level[0] = divide(joy_screen_mul(joy_screen_sub(z, joy_screen_cal(kCalZCentre)), 100), joy_screen_sub(joy_screen_cal(kCalZMax), joy_screen_cal(kCalZCentre)));
      level[1] = 0;
    } else {
      level[0] = 0;
      level[1] = divide(joy_screen_mul(joy_screen_sub(joy_screen_cal(kCalZCentre), z), 100), joy_screen_sub(joy_screen_cal(kCalZCentre), joy_screen_cal(kCalZMin)));
    }
  }
};
}  // namespace

void joy_calibration_screen(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kJoyCalibrationScreen;
  // Taken at once, because eax is reused for the calls that follow.
  uint32_t mode = c.eax;
  if (guest_r32(kJoyPresent) == 0) {
    ret(c);
    return;
  }
  GuestFrame frame(c, kPaletteBytes);
  uint32_t palette = frame.at(0);
  Screen s{c};
  s.has_z = guest_r32(kJoyHasZ) != 0;
  c.eax = palette;
  call(c, kFePaletteClear, r);
  call_args(c, kPalSetEntries6bit, r, {0, 256, palette});
  bool event = guest_r16(kEventRunning) != 0;
  c.eax = event ? kJoyScreenShapesEvent : kJoyScreenShapes;
  call(c, kFeLoadShapeFile, r);
  s.shapes = c.eax;
  c.eax = event ? kJoyScreenCubeEvent : kJoyScreenCube;
  call(c, kFeLoadFile, r);
  guest_w32(kInverseCubePointer, c.eax);
  uint32_t colours = s.find(kJoyScreenPalette);
  // The shape's first byte is passed on the stack and its data is read from 16 bytes in; the
  // colours go to the same buffer that the fade-in uses later.
  c.eax = palette;
  c.edx = 0;
  c.ebx = 256;
  c.ecx = colours + 16;
  call_stdcall(c, kFePaletteLoad, r, {guest_r8(colours)});
  s.field = s.find(kJoyScreenField);
  s.cross = s.find(kJoyScreenCross);
  if (s.has_z) {
    s.panel = s.find(kJoyScreenPanel);
    s.bar = s.find(kJoyScreenBar);
  }
  if (mode != 0) call(c, kFeMusicPrebuffer, r);
  call(c, kJoyRead, r);
  if (c.eax == 0) {
    // This early way out has to free the cube and the shapes itself; the record is neither changed
    // nor saved.
    call(c, kPalFreeInverseCube, r);
    call_args(c, kMemFree, r, {s.shapes});
    guest_w32(kJoyInUse, 0);
    ret(c);
    return;
  }
  guest_w32(kJoyInUse, 1);
  const struct {
    uint32_t raw, min, centre, max;
  } kAxes[3] = {{kJoyX, kCalXMin, kCalXCentre, kCalXMax}, {kJoyY, kCalYMin, kCalYCentre, kCalYMax},
                {kJoyZ, kCalZMin, kCalZCentre, kCalZMax}};
  // Each axis starts one unit wide on both sides of the first reading, for example 32767, 32768,
  // 32769. From there the extremes only move outward, so the centre stays strictly between them
  // and the divisors never reach 0.
  for (const auto& a : kAxes) {
    int32_t v = raw(a.raw);
    joy_screen_set_cal(a.centre, v);
    joy_screen_set_cal(a.min, joy_screen_sub(v, 1));
    joy_screen_set_cal(a.max, joy_screen_sub(v, -1));
  }
  // R has no centre in the record, so only its extremes are set here and widened in the loop.
  joy_screen_set_cal(kCalRMin, joy_screen_sub(raw(kJoyR), 1));
  joy_screen_set_cal(kCalRMax, joy_screen_sub(raw(kJoyR), -1));
  call_args(c, kTickSetDeadline, r, {12000});

  // The first picture has the crosshair at home and no bars, and is in place before the fade-in.
  s.begin_picture();
  s.draw(kShapeDrawPlaced, {s.field});
  s.draw(kShapeDrawKeyed, {s.cross, static_cast<uint32_t>(kHomeX), static_cast<uint32_t>(kHomeY)});
  s.draw_panel();
  s.show_picture();
  c.eax = 0;
  c.edx = 256;
  c.ebx = palette;
  call(c, kFeFadeIn, r);
  call(c, kTextInitColours, r);
  c.eax = 1;
  call(c, kTextSelectColour, r);

  // The first pass skips drawing because that picture is already up; later passes draw the values
  // computed in the pass before.
  bool finished = false, redraw = false;
  while (!finished) {
    if (redraw) s.redraw();
    if (mode != 0) {
      call(c, kMenuReadKey, r);
      call(c, kFeMusicPump, r);
    }
    call(c, kJoyRead, r);
    int32_t x = raw(kJoyX), y = raw(kJoyY), z = raw(kJoyZ), rr = raw(kJoyR);
    // Widening comes before the crosshair and the bars, so a reading beyond the old extreme
    // becomes the new one and cannot push them past full travel.
    for (const auto& a : kAxes) widen(a.min, a.centre, a.max, raw(a.raw));
    if (rr > joy_screen_cal(kCalRMax)) {
      joy_screen_set_cal(kCalRMax, rr);
    } else if (rr < joy_screen_cal(kCalRMin)) {
      joy_screen_set_cal(kCalRMin, rr);
    }
    s.px = crosshair(x, kCalXMin, kCalXCentre, kCalXMax, kHomeX, kTravelRight, kTravelLeft, kSnapX);
    s.py = crosshair(y, kCalYMin, kCalYCentre, kCalYMax, kHomeY, kTravelVertical, kTravelVertical, kSnapY);
    s.bar_levels(z, rr);
    bool button = (guest_r32(kJoyButtons) & 1) != 0;
    // Holding left shift blocks acceptance, so the button can be pressed without ending the
    // screen.
    if (button && call_args(c, kKeyIsDown, r, {kScanLeftShift}) == 0 &&
        near_centre(x, kCalXMin, kCalXCentre, kCalXMax) && near_centre(y, kCalYMin, kCalYCentre, kCalYMax)) {
      // Replaces the midpoint with the real rest position. near_centre has just shown that it lies
      // inside the extremes, so the spans on both sides stay positive.
      joy_screen_set_cal(kCalXCentre, x);
      joy_screen_set_cal(kCalYCentre, y);
      finished = true;
    }
    // Read on each pass, even one that has just accepted; if both happen together, Esc still takes
    // the stick out of use.
    if (call_args(c, kKeyGet, r, {}) == kEsc) {
      finished = true;
      guest_w32(kJoyInUse, 0);
    }
    redraw = true;
    guest_loop_tick();
  }

  // Both ways out of the loop come through here, so the record is derived and saved after Esc as
  // well. Deriving has to come before the save, since the file holds the scales and thresholds
  // too.
  joy_calibration_derive();
  call(c, kPalFreeInverseCube, r);
  call_args(c, kMemFree, r, {s.shapes});
  call(c, kFeFadeOut, r);
  call(c, kJoySaveCalibration, r);
  ret(c);
}
