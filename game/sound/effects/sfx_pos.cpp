// The positioning formulas: pan from an angle, volume from a distance, a source's angle and
// distance from the race camera, the Doppler factor and speed level of a car, and the effect
// played at an angle through the loudness curve.
#include "game/sound/effects/sfx_pos.h"

#include "game/sound/effects/sfx_pos_calls.h"
#include "game/sound/effects/sfx_pos_neighbours.h"

namespace {

constexpr int32_t kSfxPosFullTurn = 0x1000000;

// Subtracts as unsigned words so an overflow wraps around in 32 bits, where plain signed
// subtraction would be undefined.
int32_t sfx_pos_wrap_sub(int32_t a, int32_t b) { return as_signed(as_word(a) - as_word(b)); }

int32_t sfx_pos_camera(uint32_t offset) { return guest_rs32(kMainCamera + offset); }

}  // namespace

// The top byte of the 24-bit angle picks one of three ramps: 0 gives pan 64, a quarter turn (64)
// gives 0, a half turn (128) gives 64 again and three quarters (192) gives 127. Front and back
// therefore sound alike.
void sfx_pan_from_angle(GuestCpuState& c) {
  const int32_t a = as_signed(c.eax) >> 16;
  uint32_t p;
  // The unsigned compare keeps negative angles out of this branch; they fall through to the last
  // one and give pan 0.
  if (as_word(a) <= 64) {
    p = as_word(64 - a);
  } else if (a >= 192 && a <= 256) {
    p = as_word(319 - a);
  } else {
    p = a >= 65 ? as_word(a - 64) : 0;
  }
  c.eax = p > 127 ? 127 : p;
  ret(c);
}

// Linear fall from 127 at distance 0 to silence at 0x200000. Halfway, 0x100000, leaves 4096 after
// the shift, and 4096 * 127 / 8192 truncates to 63.
void sfx_volume_from_distance(GuestCpuState& c) {
  const int32_t d = as_signed(c.eax);
  if (d > 0x1FFFFF) {
    c.eax = 0;
  } else {
    const int32_t near = sfx_pos_wrap_sub(0x200000, d) >> 8;
    c.eax = as_word(sdiv_trunc(static_cast<int64_t>(as_signed(as_word(near) * 127u)), 8192));
  }
  ret(c);
}

// Same ramp over a range of 1024 units: distance 512 gives 63, and 1023 already truncates to 0.
void sfx_volume_near(GuestCpuState& c) {
  const int32_t d = as_signed(c.eax);
  if (d > 1023) {
    c.eax = 0;
  } else {
    c.eax = as_word(sdiv_trunc(static_cast<int64_t>(as_signed(as_word(sfx_pos_wrap_sub(1024, d)) * 127u)), 1024));
  }
  ret(c);
}

namespace {

// The camera's heading made 0 or more (in the camera record) and the source's angle relative to it.
int32_t sfx_pos_relative_angle(GuestCpuState& c, int32_t x, int32_t z, uint32_t from) {
  const uint32_t heading_at = kMainCamera + kCamViewAngles + 4;
  int32_t heading = guest_rs32(heading_at);
  if (heading < 0) {
    heading = as_signed(as_word(heading) + kSfxPosFullTurn);
    // The wrapped heading is stored back, so this calculation also changes the camera record that
    // other readers see.
    guest_w32(heading_at, as_word(heading));
  }
  const int32_t ang = as_signed(snd_call(c, kFxAtan2_24bit, from, as_word(z), as_word(x)));
  int32_t rel = sfx_pos_wrap_sub(heading, ang);
  // One turn is added or removed, enough to bring the difference into range. Heading 0x100000 and
  // source 0x400000 give -0x300000, which becomes 0xD00000. An exact full turn is left as it is,
  // and the pan formula accepts it as 256.
  if (rel < 0) {
    rel = as_signed(as_word(rel) + kSfxPosFullTurn);
  } else if (rel > kSfxPosFullTurn) {
    rel -= kSfxPosFullTurn;
  }
  return rel;
}

}  // namespace

void sfx_source_angle_distance(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t point = c.eax, angle_out = c.edx, distance_out = c.ebx;
  const int32_t dx = sfx_pos_wrap_sub(guest_rs32(point), sfx_pos_camera(kCamViewPosition));
  const int32_t dy = sfx_pos_wrap_sub(guest_rs32(point + 4), sfx_pos_camera(kCamViewPosition + 4));
  const int32_t dz = sfx_pos_wrap_sub(guest_rs32(point + 8), sfx_pos_camera(kCamViewPosition + 8));
  guest_w32(angle_out, as_word(sfx_pos_relative_angle(c, dx, dz, kSfxSourceAngleDistance)));
  // Combines the two horizontal axes first, then the height. Offsets of 1000, 400 and 200 for z, x
  // and y give 1100, then 1150, without a square root.
  const int32_t m = sfx_approx(x86_abs32(dz), x86_abs32(dx));
  guest_w32(distance_out, as_word(sfx_approx(m, x86_abs32(dy))));
  ret(c);
}

void sfx_source_angle(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t point = c.eax, angle_out = c.ebx;
  // Dropping 8 bits keeps the direction but makes it coarse: a positive offset below 256 units
  // counts as 0.
  const int32_t dx = sfx_pos_wrap_sub(guest_rs32(point), sfx_pos_camera(kCamViewPosition)) >> 8;
  const int32_t dz = sfx_pos_wrap_sub(guest_rs32(point + 8), sfx_pos_camera(kCamViewPosition + 8)) >> 8;
  guest_w32(angle_out, as_word(sfx_pos_relative_angle(c, dx, dz, kSfxSourceAngle)));
  ret(c);
}

void sfx_doppler_factor(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  const int32_t dz = sfx_pos_wrap_sub(guest_rs32(car + car::kPosition + 8), sfx_pos_camera(kCamViewPosition + 8));
  const int32_t dx = sfx_pos_wrap_sub(guest_rs32(car + car::kPosition), sfx_pos_camera(kCamViewPosition));
  const int32_t h = sfx_approx(x86_abs32(dz), x86_abs32(dx));
  // The distance kept in the car is replaced on every call, so the change measured below is the
  // one since the previous call for this car.
  const int32_t prev = guest_rs32(car + car::kDopplerDistance);
  guest_w32(car + car::kDopplerDistance, as_word(h));
  const int32_t mode = sfx_pos_camera(kCamMode);
  int32_t factor = 0;
  // A change of camera mode makes the old distance meaningless, so that call returns 0; the mode
  // stored below lets the next call compare again.
  if (mode == guest_rs32(car + car::kDopplerCameraMode)) {
    const int32_t dm = sfx_pos_wrap_sub(h, prev);
    // No change gives 466406400 / 1821900 = 256. Growing distance lowers the factor, to 191 at
    // +614399, and shrinking distance raises it, to 386 at -614399. The limit also keeps the
    // divisor well above 0; larger jumps return 0.
    if (x86_abs32(dm) >= 0 && x86_abs32(dm) <= 614399) factor = 466406400 / (dm + 1821900);
  }
  guest_w32(car + car::kDopplerCameraMode, as_word(mode));
  c.eax = as_word(factor);
  ret(c);
}

void sfx_car_speed_level(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  // The camera target is read with car record offsets, so it must point at a car.
  const uint32_t target = guest_r32(kMainCamera + kCamTarget);
  const int32_t vz = guest_rs32(car + car::kVelocityZ), vx = guest_rs32(car + car::kVelocity);
  const int32_t rel = sfx_approx(x86_abs32(sfx_pos_wrap_sub(vz, guest_rs32(target + car::kVelocityZ))),
                                 x86_abs32(sfx_pos_wrap_sub(vx, guest_rs32(target + car::kVelocity))));
  const int32_t own = sfx_approx(x86_abs32(vz), x86_abs32(vx));
  const int32_t twice = as_signed(as_word(own) * 2u);
  // Takes the larger of the speed relative to the target and twice the car's own speed. An own
  // speed of 0x180000 doubles to 0x300000, which is level 48.
  const int32_t level = (rel > twice ? rel : twice) >> 16;
  c.eax = as_word(level > 64 ? 64 : level);
  ret(c);
}

void sfx_play_at_angle(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t channel = as_signed(c.eax), effect = as_signed(c.edx), pitch = as_signed(c.ebx);
  int32_t loudness = as_signed(c.ecx);
  if (loudness > 127) loudness = 127;
  if (loudness < 0) loudness = 0;  // the curve has no entries below 0
  const int32_t pan = as_signed(snd_call(c, kSfxPanFromAngle, kSfxPlayAtAngle, arg<0>(c)));
  const int32_t volume = guest_rs32(kSfxLoudnessCurve + 4 * as_word(loudness));
  sfx_call_play_on_channel(c, kSfxPlayAtAngle, channel, volume, effect, pitch, pan);
  ret(c, 4);
}
