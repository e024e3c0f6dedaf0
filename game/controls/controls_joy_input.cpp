// The joystick as driving and menu input: a reading scaled by the calibration into a steering
// and a pedal value centred on 0, with a dead zone and a hard limit, and the stick and its first
// two buttons as menu keys.
#include "game/controls/controls_joy.h"
#include "game/controls/controls_regs.h"
#include "host/runtime/routine.h"

namespace {
int32_t joy_input_cal(uint32_t offset) { return static_cast<int32_t>(guest_r32(kJoyCal + offset)); }
int32_t joy_input_word(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }
int32_t joy_input_sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// (v x s) >> 16 with the product taken in 32 bits.
int32_t scaled(int32_t v, uint32_t scale_offset) {
  // The shift rounds down, not toward zero, so the two halves differ by one at full travel: with
  // scale 70, 32762 gives 34 and -32762 gives -35.
  uint32_t p = static_cast<uint32_t>(v) * static_cast<uint32_t>(joy_input_cal(scale_offset));
  return static_cast<int32_t>(p) >> 16;
}

// One half of an axis: below `dead` (in size) nothing, from `limit` on the limit, else the value
// less the dead zone.
int32_t positive_half(int32_t n, int32_t dead, int32_t full, int32_t limit) {
  // With 3, 35, 31 a value of 2 gives 0, 10 gives 7, and 34 gives 31, so the output starts from 0
  // at the edge of the dead zone without a jump.
  if (n < dead) return 0;
  if (n >= full) return limit;
  return n - dead;
}
int32_t negative_half(int32_t n, int32_t dead, int32_t full, int32_t limit) {
  // Mirror of positive_half: with 3, 36, 32 a value of -2 gives 0, -10 gives -7 and -35 gives -32.
  if (n > -dead) return 0;
  if (n <= -full) return -limit;
  return n + dead;
}

// Run when there is no reading, so that the last steering, pedal and buttons do not stay in force.
void clear_driving() {
  guest_w32(kJoySteering, 0);
  guest_w32(kJoyPedal, 0);
  guest_w32(kJoyDrivingButtons, 0);
}

bool joystick_read(GuestCpuState& c, uint32_t routine) {
  // A stick not in use is not polled at all; callers treat that the same as a failed reading.
  if (guest_r32(kJoyInUse) == 0) return false;
  call(c, kJoyRead, routine);
  return c.eax != 0;
}
}  // namespace

void joy_read_driving(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kJoyReadDriving;
  if (!joystick_read(c, r)) {
    clear_driving();
    ret_eax(c, 0);
    return;
  }
  guest_w32(kJoyDrivingButtons, guest_r32(kJoyButtons));
  // Inversion works on these copies, so kJoyX to kJoyR keep the values as read.
  GuestFrame frame(c, 16);
  uint32_t px = frame.at(0), py = frame.at(4), pz = frame.at(8), pr = frame.at(12);
  guest_w32(px, guest_r32(kJoyX));
  guest_w32(py, guest_r32(kJoyY));
  guest_w32(pz, guest_r32(kJoyZ));
  guest_w32(pr, guest_r32(kJoyR));
  if (guest_r32(kJoyInversionIdle) == 0) {
    // joy_invert_axes takes addresses, one register for each axis, and rewrites the copies in
    // place.
    c.eax = px;
    c.edx = py;
    c.ebx = pz;
    c.ecx = pr;
    call(c, kJoyInvertAxes, r);
  }
  bool has_r = guest_r32(kJoyHasR) != 0;
  int32_t x = joy_input_sub(joy_input_word(px), joy_input_cal(kCalXCentre));
  int32_t y = joy_input_sub(joy_input_word(py), joy_input_cal(kCalYCentre));
  // With an R axis, Z is a pedal measured over its whole range and stays absolute; otherwise it is
  // an offset from its centre.
  int32_t z = has_r ? joy_input_word(pz) : joy_input_sub(joy_input_word(pz), joy_input_cal(kCalZCentre));
  int32_t rr_raw = joy_input_word(pr);

  // With centre 32768 and maximum 65535 the scale is 70, so a reading of 42768 gives (10000 x 70)
  // >> 16 = 10 and a steering of 7. The negative limit is one larger, to match the rounding in
  // scaled().
  int32_t steering = x >= 0 ? positive_half(scaled(x, kCalXPosScale), 3, 35, 31)
                            : negative_half(scaled(x, kCalXNegScale), 3, 36, 32);
  int32_t pedal = y >= 0 ? positive_half(scaled(y, kCalYPosScale), 3, 34, 30)
                         : negative_half(scaled(y, kCalYNegScale), 3, 34, 30);
  if (has_r) {
    // Each pedal counts down from 31 as its axis rises. With a scale of 72, Z at 0 gives 31, at
    // 32768 gives 31 - 18 = 13, and at 65535 gives 31 - 35, held at 0.
    int32_t a = scaled(z >> 1, kCalZPedalScale);
    int32_t zz = 31 - a < 0 ? 0 : 31 - a;
    int32_t b = scaled(rr_raw >> 1, kCalRPedalScale);
    int32_t rr = 31 - b < 0 ? 0 : 31 - b;
    // The two pedals work against each other, so equal values cancel to 0; the difference can
    // reach 31 either way and is cut to 30.
    pedal = rr - zz;
    if (pedal <= -31) pedal = -30;
    if (pedal >= 31) pedal = 30;
  } else if (guest_r32(kJoyHasZ) != 0) {
    // A lone Z axis replaces the pedal value taken from Y. Its positive scale is built from 38,
    // not 35, so the limit is reached before the end of travel; the wider dead zone of 4 applies
    // on that side.
    pedal = z >= 0 ? positive_half(scaled(z, kCalZPosScale), 4, 35, 30)
                   : negative_half(scaled(z, kCalZNegScale), 3, 34, 30);
  }
  guest_w32(kJoySteering, static_cast<uint32_t>(steering));
  guest_w32(kJoyPedal, static_cast<uint32_t>(pedal));
  ret_eax(c, static_cast<uint32_t>(pedal));
}

// The register order eax, edx, ebx, ecx must match the order of kEnds and of the invert halfwords:
// X, Y, Z, R.
void joy_invert_axes(GuestCpuState& c) {
  const uint32_t values[4] = {c.eax, c.edx, c.ebx, c.ecx};
  struct Ends {
    uint32_t min, max;
  };
  static constexpr Ends kEnds[4] = {{kCalXMin, kCalXMax}, {kCalYMin, kCalYMax}, {kCalZMin, kCalZMax}, {kCalRMin, kCalRMax}};
  for (uint32_t a = 0; a < 4; ++a) {
    if (guest_r16(kJoyConfig + kJoyCfgAxisInvert + 2 * a) == 0) continue;
    int32_t v = joy_input_word(values[a]);
    int32_t hi = joy_input_cal(kEnds[a].max);
    if (v > hi) v = hi;
    // Mirrors the value within the calibrated range: ends 1000 and 60000 turn 10000 into 51000.
    // Cutting v to the maximum first keeps the result from falling below the minimum.
    guest_w32(values[a], static_cast<uint32_t>(hi) + static_cast<uint32_t>(joy_input_cal(kEnds[a].min)) - static_cast<uint32_t>(v));
  }
  ret(c);
}

void joy_read_menu_keys(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (!joystick_read(c, kJoyReadMenuKeys)) {
    // Both words are cleared so that a key from an earlier reading is not seen again.
    guest_w32(kJoyMenuDirection, 0);
    guest_w32(kJoyMenuButton, 0);
    ret_eax(c, 0);
    return;
  }
  uint32_t buttons = guest_r32(kJoyButtons);
  // The first button wins when both are down.
  uint32_t button = (buttons & 1) ? 32 : (buttons & 2) ? 13 : 0;
  int32_t x = joy_input_word(kJoyX), y = joy_input_word(kJoyY);
  uint32_t direction = 0;
  // Y is tested before X, so a diagonal gives the vertical code. The comparisons are strict and
  // use the reading without axis inversion.
  if (y < joy_input_cal(kCalYLow)) direction = 0x4800;
  else if (y > joy_input_cal(kCalYHigh)) direction = 0x5000;
  else if (x < joy_input_cal(kCalXLow)) direction = 0x4B00;
  else if (x > joy_input_cal(kCalXHigh)) direction = 0x4D00;
  guest_w32(kJoyMenuButton, button);
  guest_w32(kJoyMenuDirection, direction);
  ret_eax(c, (button | direction) != 0 ? 1 : 0);
}
