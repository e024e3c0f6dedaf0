// The joystick calibration record and its 92-byte file: loaded at start-up and kept only when the
// stick at rest lies near the stored centres, saved by the calibration screen, and derived from
// the extremes and centres the screen recorded.
#include "game/controls/controls_ff.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_neighbours.h"
#include "game/controls/controls_regs.h"
#include "game/controls/controls_text.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kNameBytes = 260;
// Longest half-axis span used for a scale; limited() cuts anything from 32763 up to this value and
// lets negative spans through.
constexpr int32_t kSpanLimit = 32762;

int32_t cal(uint32_t offset) { return static_cast<int32_t>(guest_r32(kJoyCal + offset)); }
void set_cal(uint32_t offset, int32_t v) { guest_w32(kJoyCal + offset, static_cast<uint32_t>(v)); }
// Goes through unsigned so that extreme readings wrap, where signed overflow would be undefined.
int32_t joy_calibration_sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t joy_calibration_add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

int32_t limited(int32_t span) { return span >= kSpanLimit + 1 ? kSpanLimit : span; }
// The 16.16 value of `top` / (span + 1); a span below 2 is stored as it is.
int32_t scale_of(int32_t span, int64_t top) {
  // With top 35, a span of 999 gives 35 x 65536 / 1000 = 2293; the reader's (999 x 2293) >> 16 is
  // then 34, one step short of top. The product is taken in 64 bits, and spans below 2 skip the
  // division, so the divisor is at least 3.
  return span < 2 ? span : static_cast<int32_t>(top * 65536 / (static_cast<int64_t>(span) + 1));
}
// Divides by `half` without a check, so callers must rule out 0; joy_calibration_derive asks for
// at least 3.
int32_t pedal_scale_of(int32_t half) { return static_cast<int32_t>(int64_t{36} * 65536 / half); }

// Both ends count as inside; the 64-bit arguments let the caller add a tolerance to a centre
// without overflow.
bool within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

void make_name(GuestCpuState& c, uint32_t buffer, uint32_t routine) {
  call_args(c, kRtSprintf, routine, {buffer, kJoyCalNameFormat, kPathTable});
}
}  // namespace

// Needs the extremes and centres to be final, since the scales and thresholds are computed from
// them once and not refreshed when they change.
void joy_calibration_derive() {
  struct Axis {
    uint32_t min, centre, max, neg, pos;
  };
  // R is absent because the record holds no centre for it; it gets a pedal scale below instead.
  static constexpr Axis kAxes[3] = {
      {kCalXMin, kCalXCentre, kCalXMax, kCalXNegScale, kCalXPosScale},
      {kCalYMin, kCalYCentre, kCalYMax, kCalYNegScale, kCalYPosScale},
      {kCalZMin, kCalZCentre, kCalZMax, kCalZNegScale, kCalZPosScale},
  };
  for (uint32_t a = 0; a < 3; ++a) {
    const Axis& x = kAxes[a];
    int32_t neg = limited(joy_calibration_sub(cal(x.centre), cal(x.min)));
    int32_t pos = joy_calibration_sub(cal(x.max), cal(x.centre));
    if (a < 2) pos = limited(pos);  // the Z positive span has no limit
    set_cal(x.neg, scale_of(neg, 35));
    set_cal(x.pos, scale_of(pos, a == 2 ? 38 : 35));
  }
  // The thresholds lie halfway between the centre and each extreme: 0, 32768, 65535 gives 16384
  // and 49151. The menu reader compares against them, and joy_load_calibration uses them in its
  // rest test.
  set_cal(kCalXLow, joy_calibration_add(cal(kCalXMin), joy_calibration_sub(cal(kCalXCentre), cal(kCalXMin)) >> 1));
  set_cal(kCalXHigh, joy_calibration_add(cal(kCalXCentre), joy_calibration_sub(cal(kCalXMax), cal(kCalXCentre)) >> 1));
  set_cal(kCalYLow, joy_calibration_add(cal(kCalYMin), joy_calibration_sub(cal(kCalYCentre), cal(kCalYMin)) >> 1));
  set_cal(kCalYHigh, joy_calibration_add(cal(kCalYCentre), joy_calibration_sub(cal(kCalYMax), cal(kCalYCentre)) >> 1));
  // Half ranges, because joy_read_driving halves the Z and R readings before applying these
  // scales.
  int32_t h = joy_calibration_sub(cal(kCalZMax), cal(kCalZMin)) >> 1;
  int32_t g = joy_calibration_sub(cal(kCalRMax), cal(kCalRMin)) >> 1;
  // The half range less 1 stays in place when the stick has neither Z nor R, or when the range is
  // too small to divide by.
  set_cal(kCalZPedalScale, joy_calibration_sub(h, 1));
  set_cal(kCalRPedalScale, joy_calibration_sub(g, 1));
  if (guest_r32(kJoyHasZ) != 0 || guest_r32(kJoyHasR) != 0) {
    // A Z range of 0 to 65535 gives h = 32767 and a scale of 36 x 65536 / 32767 = 72.
    if (h >= 3) set_cal(kCalZPedalScale, pedal_scale_of(h));
    if (g >= 3) set_cal(kCalRPedalScale, pedal_scale_of(g));
  }
}

// Tries the file first and falls back to the calibration screen for a missing, wrongly sized,
// short or no longer matching record; force feedback is opened last, once the stick's state is
// settled.
void joy_load_calibration(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kJoyLoadCalibration;
  GuestFrame frame(c, kNameBytes + 12);
  uint32_t name = frame.at(0), handle = frame.at(kNameBytes), offset = frame.at(kNameBytes + 4);
  uint32_t size = frame.at(kNameBytes + 8);
  make_name(c, name, r);
  guest_w32(size, 0);
  c.eax = name;
  bool accepted = false;
  if (call_args(c, kFileTryOpen, r, {name, handle, offset, size}) != 0) {
    if (guest_r32(size) != kJoyCalBytes) {
      host_log("controls: joystick calibration file %s of %u bytes, not %u: deleted",
               controls_guest_text(name).c_str(), guest_r32(size), kJoyCalBytes);
      // The handle is closed before the file is removed by name.
      call_args(c, kFileClose, r, {guest_r32(handle)});
      c.eax = name;
      call(c, kRtRemove, r);
    } else {
      guest_w32(kJoyInUse, 1);
      uint32_t block = call_args(c, kMemAlloc, r, {kJoyCalBlockName, kJoyCalBytes, 0});
      uint32_t got = call_args(c, kFileRead, r, {guest_r32(handle), block, kJoyCalBytes});
      call_args(c, kFileClose, r, {guest_r32(handle)});
      if (got == kJoyCalBytes) {
        // The record is overwritten only after a full read, so a short file leaves the words in
        // memory as they were.
        for (uint32_t i = 0; i < kJoyCalBytes; i += 4) guest_w32(kJoyCal + i, guest_r32(block + i));
      } else {
        // A file that reads short keeps nothing of it: the screen makes a new calibration. The file
        // layer answers 0 for a short read, so the line cannot say how many bytes came.
        host_log("controls: joystick calibration file %s read short: fewer than %u bytes",
                 controls_guest_text(name).c_str(), kJoyCalBytes);
      }
      call_args(c, kMemFree, r, {block});
      if (got == kJoyCalBytes) {
        call(c, kJoyRead, r);
        int64_t x = static_cast<int32_t>(guest_r32(kJoyX)), y = static_cast<int32_t>(guest_r32(kJoyY));
        // Rest must be within 75 of both centres: a centre of 32768 takes 32693 to 32843. The
        // thresholds tighten this on a narrow axis: with a minimum of 32668 the low threshold is
        // 32718, so 32700 is refused.
        accepted = within(x, int64_t{cal(kCalXCentre)} - kJoyCalRestTolerance, int64_t{cal(kCalXCentre)} + kJoyCalRestTolerance) &&
                   within(y, int64_t{cal(kCalYCentre)} - kJoyCalRestTolerance, int64_t{cal(kCalYCentre)} + kJoyCalRestTolerance) &&
                   within(y, cal(kCalYLow), cal(kCalYHigh)) && within(x, cal(kCalXLow), cal(kCalXHigh));
      }
    }
  }
  if (!accepted) {
    // Mode 0 runs the screen without its music and menu key calls.
    c.eax = 0;
    call(c, kJoyCalibrationScreen, r);
  }
  // Tested after the screen, which clears kJoyInUse on Esc or when the stick does not answer.
  if (guest_r32(kJoyInUse) == 1 && guest_r16(kJoyConfig + kJoyCfgForceFeedback) != 0) call(c, kFfOpen, r);
  ret(c);
}

void joy_save_calibration(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kJoySaveCalibration;
  c.eax = kJoyCalBytes;
  call(c, kFeDiskHasSpace, r);
  // Without room it answers 0 before a name is built or a block allocated.
  if (c.eax == 0) {
    ret_eax(c, 0);
    return;
  }
  GuestFrame frame(c, kNameBytes);
  uint32_t name = frame.at(0);
  make_name(c, name, r);
  uint32_t block = call_args(c, kMemAlloc, r, {kJoyCalBlockName, kJoyCalBytes, 0});
  for (uint32_t i = 0; i < kJoyCalBytes; i += 4) guest_w32(block + i, guest_r32(kJoyCal + i));
  // The file gets the length the block reports, and joy_load_calibration deletes a file that is
  // not exactly 92 bytes long.
  uint32_t bytes = call_args(c, kMemBlockSize, r, {block});
  uint32_t result = call_args(c, kFileSave, r, {name, block, bytes});
  // The save's answer is already held in `result`, so the block is freed whether or not the save
  // succeeded.
  call_args(c, kMemFree, r, {block});
  ret_eax(c, result);
}
