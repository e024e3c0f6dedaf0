/*
 * Turns the recorded force state into DirectInput effects on a device, and into two motor levels
 * for rumble. On each poll ff_device_update compares the state with the values last sent, which
 * are kept in the DinputDevice, and passes differences on to ff_constant_set and ff_periodic_set.
 * Those two create a slot's effect at its first use and let slot_set send and start it. The rumble
 * functions use none of this device state: they work the levels out afresh from the recorded state
 * and the time.
 */
#include "devices/input/ff_effects.h"

#include <cmath>
#include <cstdint>

#include "host/runtime/host_clock.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kJoltAlongCar = 0.35;   // |sin| below this: the jolt points along the car
constexpr double kJoltSquareShare = 0.8;
constexpr double kJoltFullHighMs = 100.0;  // the high motor runs at full strength this long
constexpr double kBuffetingLeastMs = 50.0;
constexpr double kRumbleStepMs = 60.0;  // buffeting picks a new level this often

double direction_factor() { return input_dinput_settings().ff_invert ? -1.0 : 1.0; }

// A double as a result word of the system: truncated, kept inside int32.
int32_t to_int(double v) {
  // The negated comparison also catches NaN, which becomes 0; casting NaN or an out-of-range
  // double to int32 would be undefined.
  if (!(v > -2147483647.0)) return v != v ? 0 : -2147483647;
  if (v > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(v);
}

// Magnitudes are rounded: a full force computed as 0.99999... stays full.
int32_t to_magnitude(double v) { return to_int(std::round(v)); }

uint32_t duration_us(double duration_ms) {
  // Zero, negative and NaN durations mean endless. The cap one below the largest uint32 keeps a
  // very long but finite duration from reading as DirectInput's INFINITE, 0xFFFFFFFF.
  if (!(duration_ms > 0.0)) return kDinputInfinite;
  double us = duration_ms * 1000.0;
  return us >= 4294967294.0 ? 4294967294u : static_cast<uint32_t>(us);
}

uint32_t period_us(double period_ms) {
  double us = period_ms * 1000.0;
  if (!(us > 0.0)) return 0;
  return us >= 4294967294.0 ? 4294967294u : static_cast<uint32_t>(us);
}

PlatformDinputEffectParams effect_base(PlatformDinputEffectType type) {
  PlatformDinputEffectParams p{};
  p.type = type;
  p.duration_us = kDinputInfinite;
  p.gain = kDinputFullScale;
  return p;
}

// Sets the slot's parameters and starts it when asked or not yet started.
void slot_set(DinputDevice& d, uint32_t slot, const PlatformDinputEffectParams& p, bool directions, bool restart) {
  FfSlot& s = d.ff_slots[slot];
  // A running effect takes new parameters without starting over unless restart is set. The flag is
  // set only after a successful call, so a failed first start is asked for again at the next set.
  bool start = restart || !s.started;
  if (platform_dinput_ok(platform_dinput_effect_set(s.effect, p, directions, start)) && start) s.started = 1;
}

// The effect object is kept for later use; the cleared flag makes the next slot_set start it.
void slot_stop(FfSlot& s) {
  if (s.effect && s.started) platform_dinput_effect_stop(s.effect);
  s.started = 0;
}

void forget_sent(DinputDevice& d) {
  // Taking the current count instead of 0 marks the jolts recorded so far as seen, so one from a
  // pause does not play late.
  d.ff_jolt_count = ff_state().jolt_count;
  for (int32_t& v : d.ff_x_vibration) v = 0;
  for (int32_t& v : d.ff_y_vibration) v = 0;
  d.ff_tyre[0] = 0;
  d.ff_tyre[1] = 0;
  d.ff_buffeting = 0;
}

// A tyre force scaled by the player's share (percent), in integers as the force was recorded.
int32_t tyre_share(int32_t force, int32_t share) {
  // The product is formed in 64 bits because neither factor is bounded here. A force of -55 at 60
  // % gives -33.
  int64_t v = int64_t{force} * share / 100;
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

bool two_axes(const DinputDevice& d) { return d.ff_axis_count >= 2; }

// One vibration (X or Y) of the device's update.
void vibration_update(DinputDevice& d, uint32_t slot, FfAxisChoice axes, int32_t on, int32_t positive,
                      int32_t negative, int32_t frequency, int32_t* sent) {
  FfSlot& s = d.ff_slots[slot];
  if (!on) {
    slot_stop(s);
    sent[0] = sent[1] = sent[2] = 0;
    return;
  }
  // Unchanged values are skipped only while the slot runs, so a failed start is retried at the
  // next poll.
  if (s.started && sent[0] == positive && sent[1] == negative && sent[2] == frequency) return;
  sent[0] = positive;
  sent[1] = negative;
  sent[2] = frequency;
  // Unequal sides become a wave with an offset: 80 and 40 give magnitude 0.8 and offset 0.2.
  // Frequencies 0 and 1 both give a period of 1000 ms, 10 gives 100 ms.
  int32_t larger = positive > negative ? positive : negative;
  ff_periodic_set(d, slot, kDinputEffectSine, axes, larger / 100.0, (positive - negative) / 200.0,
                  1000.0 / (frequency > 1 ? frequency : 1), 0.0, false);
}

double fraction(double v) { return v - std::floor(v); }

// A vibration's share of the motors.
void vibration_rumble(int32_t on, int32_t positive, int32_t negative, int32_t frequency, double now, double* low,
                      double* high) {
  if (!on) return;
  int32_t larger = positive > negative ? positive : negative;
  double m = std::fmin(larger / 100.0 * 2.2, 1.0);
  if (frequency < 4) {
    // Slow vibrations pulse the low motor alone: the whole level in the first half of a cycle, 15
    // % of it in the second. At 2 Hz and 300 ms the fraction is 0.6, the weak half. With fmax the
    // strongest source wins; sources do not add up.
    int32_t f = frequency > 1 ? frequency : 1;
    if (fraction(f * now / 1000.0) >= 0.5) m *= 0.15;
    *low = std::fmax(*low, m);
  } else {
    // From 4 to 12 Hz the level moves from the low motor to the high one: 8 Hz gives t = 0.5, so
    // shares of 0.4 low and 0.65 high.
    double t = std::fmin((frequency - 4) * 0.125, 1.0);
    *low = std::fmax(*low, m * (0.6 - 0.4 * t));
    *high = std::fmax(*high, m * (0.3 + 0.7 * t));
  }
}

}  // namespace

void ff_constant_set(DinputDevice& d, uint32_t slot, double a, double b, double duration_ms, bool restart) {
  if (slot >= kFfSlots || d.ff_axis_count < 1) return;
  FfSlot& s = d.ff_slots[slot];
  bool two = two_axes(d);
  // The first use creates an endless effect with zero magnitude; slot_set sends the real force
  // afterwards. A failed creation leaves the slot empty, so the next call tries again.
  if (!s.effect) {
    PlatformDinputEffectParams c = effect_base(kDinputEffectConstant);
    c.axis_count = two ? 2 : 1;
    c.axes[0] = d.ff_axis_offsets[0];
    c.axes[1] = two ? d.ff_axis_offsets[1] : 0;
    c.directions[0] = 1;
    c.directions[1] = 0;
    s.effect = platform_dinput_effect_create(d.device, c);
    s.started = 0;
    if (!s.effect) return;
  }
  double factor = direction_factor();
  a *= factor;
  b *= factor;
  PlatformDinputEffectParams p = effect_base(kDinputEffectConstant);
  if (two) {
    p.axis_count = 2;
    p.axes[0] = d.ff_axis_offsets[0];
    p.axes[1] = d.ff_axis_offsets[1];
    // The length is limited, not each component: a = 0.3 and b = 0.4 give half of full scale.
    // DirectInput directions name where a force comes from, hence the negated components.
    p.constant_magnitude = to_magnitude(std::fmin(std::sqrt(a * a + b * b), 1.0) * kDinputFullScale);
    p.directions[0] = to_int(a * -kDinputFullScale);
    p.directions[1] = to_int(b * -kDinputFullScale);
    // A zero force truncates to (0, 0), which names no direction, so a fixed one is sent.
    if (p.directions[0] == 0 && p.directions[1] == 0) p.directions[0] = 1;
  } else {
    p.axis_count = 1;
    p.axes[0] = d.ff_axis_offsets[0];
    double clamped = a < -1.0 ? -1.0 : a > 1.0 ? 1.0 : a;
    // With one axis the direction stays fixed and the sign travels in the magnitude: a = 0.5 goes
    // out as minus half of full scale.
    p.constant_magnitude = to_magnitude(clamped * -kDinputFullScale);
    p.directions[0] = 1;
  }
  p.duration_us = duration_us(duration_ms);
  slot_set(d, slot, p, true, restart);
}

void ff_periodic_set(DinputDevice& d, uint32_t slot, PlatformDinputEffectType type, FfAxisChoice axes,
                     double magnitude, double offset, double period_ms, double duration_ms, bool restart) {
  if (slot >= kFfSlots || d.ff_axis_count < 1) return;
  FfSlot& s = d.ff_slots[slot];
  bool two = two_axes(d);
  PlatformDinputEffectParams p = effect_base(type);
  if (axes == kFfAxisBoth && two) {
    p.axis_count = 2;
    p.axes[0] = d.ff_axis_offsets[0];
    p.axes[1] = d.ff_axis_offsets[1];
  } else {
    p.axis_count = 1;
    p.axes[0] = axes == kFfAxisSecond && two ? d.ff_axis_offsets[1] : d.ff_axis_offsets[0];
  }
  p.directions[0] = 1;
  p.directions[1] = 0;
  double m = magnitude < 0.0 ? 0.0 : std::fmin(magnitude, 1.0);
  p.periodic_magnitude = static_cast<uint32_t>(to_magnitude(m * kDinputFullScale));
  // ff_invert turns only the offset, the one part of the wave that pulls to a side.
  p.periodic_offset = to_magnitude(offset * kDinputFullScale * direction_factor());
  p.periodic_phase = 0;
  p.periodic_period_us = period_us(period_ms);
  if (!s.effect) {
    // Made endless with its wave already in place: some drivers refuse a wave without a period.
    s.effect = platform_dinput_effect_create(d.device, p);
    s.started = 0;
    if (!s.effect) return;
  }
  p.duration_us = duration_us(duration_ms);
  slot_set(d, slot, p, false, restart);
}

// The pointers must be cleared with the release, or the next set would use a released effect
// instead of creating a new one.
void ff_device_effects_release(DinputDevice& d) {
  for (FfSlot& s : d.ff_slots) {
    if (s.effect) {
      platform_dinput_effect_stop(s.effect);
      platform_dinput_effect_release(s.effect);
    }
    s.effect = nullptr;
    s.started = 0;
  }
  forget_sent(d);
}

void ff_device_update(DinputDevice& d, bool active, bool paused) {
  const DinputSettings& settings = input_dinput_settings();
  const FfState& f = ff_state();
  // Devices take gains up to full scale only: a strength above 100 % cannot raise them further.
  int32_t gain = settings.ff_strength * 100;
  if (gain < 0) gain = 0;
  if (gain > kDinputFullScale) gain = kDinputFullScale;
  // The clamped gain is never negative, so the -1 of a device without a gain differs from it and
  // the first update sends one.
  if (gain != d.ff_gain) {
    platform_dinput_device_set_gain(d.device, static_cast<uint32_t>(gain));
    d.ff_gain = gain;
  }
  // Effects stay loaded here. Once active again, the tyre force, the vibrations and what is left
  // of the buffeting start anew, but an earlier jolt does not.
  if (paused || !active) {
    for (FfSlot& s : d.ff_slots) slot_stop(s);
    forget_sent(d);
    return;
  }
  double now = host_clock_ms();
  bool two = two_axes(d);

  int32_t share = settings.ff_tyre_forces;
  int32_t tx = tyre_share(f.tyre_force_x, share);
  int32_t ty = tyre_share(f.tyre_force_y, share);
  // The started check retries a force whose start failed although its values already match.
  if (tx != d.ff_tyre[0] || ty != d.ff_tyre[1] || !d.ff_slots[kFfSlotTyre].started) {
    d.ff_tyre[0] = tx;
    d.ff_tyre[1] = ty;
    ff_constant_set(d, kFfSlotTyre, tx / 100.0, two ? ty / 100.0 : 0.0, 0.0, false);
  }

  // Comparing counts lets two identical jolts both play; of several between two polls, the last
  // one plays. The time check keeps the remaining time above 0, which would otherwise mean an
  // endless effect.
  if (f.jolt_count != d.ff_jolt_count) {
    d.ff_jolt_count = f.jolt_count;
    if (now < f.jolt_end) {
      double s = f.jolt_strength / 100.0;
      double angle = f.jolt_direction * kPi / 180.0;
      double remaining = f.jolt_end - now;
      double sine = std::sin(angle);
      if (two) {
        ff_constant_set(d, kFfSlotJolt, sine * s, -std::cos(angle) * s, remaining, true);
      } else if (std::fabs(sine) < kJoltAlongCar) {
        ff_periodic_set(d, kFfSlotJoltSquare, kDinputEffectSquare, kFfAxisFirst, kJoltSquareShare * s, 0.0,
                        kFfJoltSquarePeriodMs, remaining, true);
      } else {
        // A single axis gets the whole strength to one side, not its sine share: strength 70 at 60
        // degrees gives 0.7, at 300 degrees -0.7. Within about 20 degrees of straight ahead or
        // back the square wave above is used.
        ff_constant_set(d, kFfSlotJolt, sine > 0.0 ? s : -s, 0.0, remaining, true);
      }
    }
  }

  vibration_update(d, kFfSlotXVibration, kFfAxisFirst, f.x_vibration_on, f.x_vibration_positive,
                   f.x_vibration_negative, f.x_vibration_frequency, d.ff_x_vibration);
  vibration_update(d, kFfSlotYVibration, kFfAxisSecond, f.y_vibration_on, f.y_vibration_positive,
                   f.y_vibration_negative, f.y_vibration_frequency, d.ff_y_vibration);

  if (f.buffeting_on) {
    if (!d.ff_buffeting) {
      // Set before the time check, so a remainder too short to play is not looked at again on each
      // poll.
      d.ff_buffeting = 1;
      double remaining = f.buffeting_start + kFfBuffetingMs - now;
      if (remaining > kBuffetingLeastMs) {
        ff_periodic_set(d, kFfSlotBuffeting, kDinputEffectSine, kFfAxisBoth, f.buffeting_strength / 100.0, 0.0,
                        kFfBuffetingPeriodMs, remaining, true);
      }
    }
  } else if (d.ff_buffeting) {
    d.ff_buffeting = 0;
    slot_stop(d.ff_slots[kFfSlotBuffeting]);
  }
}

FfRumbleLevels ff_rumble_levels(const FfState& f, bool active, double now, int32_t ff_strength) {
  FfRumbleLevels out{0.0, 0.0};
  if (!active) return out;
  double low = 0.0;
  double high = 0.0;
  if (f.jolt_strength != 0 && now < f.jolt_end) {
    double s = f.jolt_strength / 100.0;
    // k falls from 1 to 0 over the jolt. Strength 80 halfway through 500 ms gives k = 0.5, low 0.6
    // and high 0.24.
    double k = (f.jolt_end - now) / (f.jolt_duration > 1 ? f.jolt_duration : 1);
    low = (0.5 * k + 0.5) * s;
    high = now - f.jolt_start < kJoltFullHighMs ? s : 0.6 * s * k;
  }
  vibration_rumble(f.x_vibration_on, f.x_vibration_positive, f.x_vibration_negative, f.x_vibration_frequency, now,
                   &low, &high);
  vibration_rumble(f.y_vibration_on, f.y_vibration_positive, f.y_vibration_negative, f.y_vibration_frequency, now,
                   &low, &high);
  if (f.buffeting_on && now - f.buffeting_start < kFfBuffetingMs) {
    double b = f.buffeting_strength / 100.0;
    // The step number is scrambled into a level between 0 and 1, so the same time gives the same
    // result and nothing has to be stored. Step 1 gives 55 / 255, about 0.22, and so a low level
    // of about 0.57 of b.
    double step = std::floor(now / kRumbleStepMs);
    uint32_t whole = step > 0.0 ? (step < 4294967295.0 ? static_cast<uint32_t>(step) : 4294967295u) : 0u;
    uint32_t mixed = whole * 0x3779B1u;
    double r = ((mixed >> 16) & 0xFFu) / 255.0;
    low = std::fmax(low, (0.55 * r + 0.45) * b);
    high = std::fmax(high, 0.35 * r * b);
  }
  double scale = ff_strength / 100.0;
  // The cap comes after scaling, so a strength above 100 % still lifts weak levels: 0.3 at 200 %
  // gives 0.6.
  out.low = std::fmin(low * scale, 1.0);
  out.high = std::fmin(high * scale, 1.0);
  return out;
}

FfRumbleLevels ff_rumble_mix(double now_ms) {
  return ff_rumble_levels(ff_state(), ff_active(), now_ms, input_dinput_settings().ff_strength);
}
