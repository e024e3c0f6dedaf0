/*
 * Merges scripted keys, pads and DirectInput devices into held keys and one analog steering value,
 * and drives the pads' motors in the same pass. A pass plays the script, reads the pads, sends the
 * rumble, then maps the pads and last the wheel; the wheel may steer only if the pads left the
 * analog value at 0. The state between passes sits in one structure without a lock, so passes must
 * stay on one thread. Only the steering value and the time of the last race step are atomic, since
 * other threads read or write them.
 */
#include "host/shell/host_pads.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "devices/input/host_keys.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/shell/host_pause.h"
#include "host/config/host_settings.h"
#include "host/config/host_switches.h"
#include "host/shell/host_window.h"
#include "host/shell/key_script.h"
#include "platform/pad.h"

namespace {

// Scripted keys hold a source bit of their own, apart from the player's keyboard, pads and wheel.

enum : uint32_t {
  kVkTab = 9,
  kVkEnter = 13,
  kVkEscape = 27,
  kVkSpace = 32,
  kVkLeft = 37,
  kVkUp = 38,
  kVkRight = 39,
  kVkDown = 40,
  kVkA = 65,
  kVkC = 67,
  kVkH = 72,
  kVkZ = 90,
};

// Action bits of the DirectInput record.
enum : uint32_t {
  kActionEnter = 0x2,
  kActionEscape = 0x4,
  kActionHandbrake = 0x8,
  kActionCamera = 0x10,
  kActionGearUp = 0x20,
  kActionGearDown = 0x40,
  kActionTab = 0x80,
  kActionStart = 0x100,
  kActionHorn = 0x200,
};
// Separate bits, so a diagonal holds two directions at once: up and right is 9.
enum : uint32_t { kHatUp = 1, kHatDown = 2, kHatLeft = 4, kHatRight = 8 };

constexpr double kRightStickHoldMs = 500.0;
constexpr double kLeftStickHoldMs = 1000.0;
// Has to agree with the 26 subtracted in stick_steering: 27 is the first deflection that gives a
// ramp above 0.
constexpr int32_t kSteerDeadZone = 27;   // |x| below this does not steer
constexpr int32_t kSteerMax = 1000;
constexpr int32_t kStickSide = 64;        // |x| beyond this holds Left or Right
constexpr int32_t kStickForward = 80;     // y beyond this (either way) holds Up or Down
constexpr uint8_t kTriggerPressed = 41;
constexpr int32_t kWheelSteerDeadZone = 15;
constexpr int32_t kWheelSteerKeys = 500;
constexpr float kPedalPressed = 0.25f;
constexpr uint32_t kRumbleStep = 511;     // smaller changes of a motor speed are not sent

// The sent speeds are the last ones the pad accepted, not the last ones wanted; send_rumble
// compares against them.
struct PadSlot {
  bool connected;
  double retry_at;  // pump clock: a missing pad is asked again from here on
  uint16_t left_sent, right_sent;
};

// A stick button held down alone, toward its toggle.
struct StickHold {
  bool holding;  // held alone since `since`
  bool fired;    // the toggle of this press has fired
  double since;
};

// What the connected pads give together.
struct PadSummary {
  bool any;
  int32_t x, y;  // the left stick pushed furthest: -128..127, y positive when pulled back
  uint16_t buttons;
  uint8_t left_trigger, right_trigger;
};

// A value-initialised PadsState is the valid starting state: nothing looked for, every pad missing
// and due at once because its retry time is 0.
struct PadsState {
  bool looked;
  PlatformPadLibrary library;
  PadSlot pads[kPlatformPadCount];
  double last_pass;
  int32_t script_steering;
  uint16_t buttons_before;
  bool start_in_race;
  StickHold right_hold, left_hold;
  uint32_t actions_before;
  bool wheel_start_in_race;
  FfRumbleLevels levels;
};

PadsState g_pads{};
// Relaxed order is enough here and for the race step: each is a lone number, and no other data is
// published with it.
std::atomic<int32_t> g_analog{0};
// Minus infinity means no step yet: the age then comes out infinite, so no race is running however
// early the clock is.
std::atomic<double> g_race_step{-std::numeric_limits<double>::infinity()};
InputDinputPollFn g_dinput_poll = nullptr;
FfRumbleMixFn g_rumble_mix = nullptr;

int32_t clamp_steer(int32_t v) { return v < -kSteerMax ? -kSteerMax : (v > kSteerMax ? kSteerMax : v); }
void set_analog(int32_t v) { g_analog.store(v, std::memory_order_relaxed); }

void script_key(uint8_t key, bool down) { host_key_ring_push(key, down); }

// Plays every entry that is due, so several may take effect in one pass. The two display entries
// name a wanted state and toggle only when the current one differs. Steering stays in force until
// a later entry changes it.
void play_script() {
  double now = host_clock_ms();
  while (const KeyScriptEntry* e = key_script_next_due(&key_script(), now)) {
    switch (e->kind) {
      case kKeyScriptWidescreen:
        if (host_options().widescreen != (e->value != 0)) host_toggle_widescreen();
        break;
      case kKeyScriptEnhanced:
        if (host_options().enhanced != (e->value != 0)) host_toggle_enhanced();
        break;
      case kKeyScriptSteering:
        g_pads.script_steering = clamp_steer(e->value);
        break;
      default:
        script_key(e->key, e->kind == kKeyScriptKeyDown);
        break;
    }
  }
}

PadSummary read_pads(double pump_ms) {
  PadSummary s{};
  if (!g_pads.library.read) return s;
  // Starts below any possible deflection, so a centred stick (0) is still taken from the first pad
  // that answers.
  int32_t furthest = -1;
  for (uint32_t i = 0; i < kPlatformPadCount; ++i) {
    PadSlot& p = g_pads.pads[i];
    // A missing pad is skipped until its retry time, while a connected one is read on every pass.
    if (!p.connected && pump_ms < p.retry_at) continue;
    PlatformPadState state{};
    if (!platform_pad_read(i, &state)) {
      if (p.connected) host_log("pad: controller %u gone", i);
      p.connected = false;
      p.retry_at = pump_ms + kHostPadRetryMs;
      continue;
    }
    if (!p.connected) host_log("pad: controller %u connected", i);
    p.connected = true;
    // Dividing by 256 scales 32767 to 127. The sign of y is turned, so a raw 32767 becomes -127
    // and counts as pushed forward.
    int32_t x = state.left_x / 256;
    int32_t y = -(state.left_y / 256);
    // Both axes come from the one pad whose stick is furthest out, by squared length; mixing x and
    // y of two pads would give a direction nobody holds. Buttons are joined and triggers take the
    // highest value instead.
    int32_t deflection = x * x + y * y;
    if (deflection > furthest) {
      furthest = deflection;
      s.x = x;
      s.y = y;
    }
    s.any = true;
    s.buttons = static_cast<uint16_t>(s.buttons | state.buttons);
    if (state.left_trigger > s.left_trigger) s.left_trigger = state.left_trigger;
    if (state.right_trigger > s.right_trigger) s.right_trigger = state.right_trigger;
  }
  return s;
}

uint16_t motor_speed(double level) {
  if (!(level > 0.0)) return 0;  // also NaN
  if (level >= 1.0) return 0xFFFF;
  return static_cast<uint16_t>(level * 65535.0);
}

uint32_t distance(uint16_t a, uint16_t b) { return a > b ? uint32_t{a} - b : uint32_t{b} - a; }

void send_rumble(double host_ms) {
  // Stored before the check for a pad library, so the statistics show the mixed levels even when
  // no motor can be driven.
  g_pads.levels = g_rumble_mix ? g_rumble_mix(host_ms) : FfRumbleLevels{0.0, 0.0};
  if (!g_pads.library.rumble) return;
  uint16_t left = motor_speed(g_pads.levels.low);
  uint16_t right = motor_speed(g_pads.levels.high);
  for (uint32_t i = 0; i < kPlatformPadCount; ++i) {
    PadSlot& p = g_pads.pads[i];
    if (!p.connected) {
      // A pad that comes back counts as standing still, so a rumble still going on is sent to it
      // again.
      p.left_sent = 0;
      p.right_sent = 0;
      continue;
    }
    // A stop is sent however small the change: a motor last set to 300 that should go to 0 differs
    // by less than the step and would otherwise keep turning.
    bool send = distance(left, p.left_sent) > kRumbleStep || distance(right, p.right_sent) > kRumbleStep ||
                (left == 0 && p.left_sent != 0) || (right == 0 && p.right_sent != 0);
    // The speeds are noted only when the call succeeds; after a failure the difference remains and
    // the next pass tries again.
    if (send && platform_pad_rumble(i, left, right)) {
      p.left_sent = left;
      p.right_sent = right;
    }
  }
}

// Toggles once per press when the button is held alone for `hold_ms`.
void stick_hold(StickHold& h, bool pressed, bool other_pressed, double pump_ms, double hold_ms, bool allowed,
                void (*toggle)()) {
  if (!pressed) {
    h = StickHold{};
    return;
  }
  if (other_pressed) {
    // Pressing the other stick restarts the timing but keeps `fired`, so a toggle that has already
    // happened cannot repeat until this button is released.
    h.holding = false;
    return;
  }
  if (!h.holding) {
    h.holding = true;
    h.since = pump_ms;
  }
  if (!h.fired && pump_ms - h.since >= hold_ms) {
    // Set even when the toggle is not allowed: allowing it in the middle of a press then has no
    // effect until the next press.
    h.fired = true;
    if (allowed) toggle();
  }
}

// Gives a signed value from 5 to 1000 outside the dead zone, finer near the centre. At x = 27, l
// is 1/94 and the result is 5; at 73, l is 0.5, 0.7 * 0.5 * 999 floors to 349 and the result is
// 350; from 120 on l is capped at 1 and the result is 1000.
int32_t stick_steering(int32_t x) {
  int32_t ax = x < 0 ? -x : x;
  if (ax < kSteerDeadZone) return 0;
  double l = std::fmin(1.0, (ax - 26) / 94.0);
  int32_t m = static_cast<int32_t>(std::floor((0.6 * l + 0.4) * l * 999.0));
  return x > 0 ? m + 1 : -(m + 1);
}

void pad_keys(const PadSummary& s, double pump_ms, bool race) {
  // Scripted steering takes the analog value over, and the pads' buttons and sticks are not looked
  // at in this pass.
  if (g_pads.script_steering != 0) {
    set_analog(g_pads.script_steering);
    return;
  }
  if (!s.any || host_clock_paused()) {
    host_key_sources_release(kKeySourcePad);
    set_analog(0);
    // Forgetting the buttons makes a Start still held after the pause count as a new press, so its
    // meaning is chosen afresh.
    g_pads.buttons_before = 0;
    g_pads.right_hold = StickHold{};
    g_pads.left_hold = StickHold{};
    return;
  }
  uint16_t b = s.buttons;
  bool side_button = (b & (kPadButtonLeft | kPadButtonRight)) != 0;
  // The direction buttons win over the stick: with one of them down the analog value is 0 and the
  // arrow key steers.
  set_analog(race && !side_button ? stick_steering(s.x) : 0);

  bool right_stick = (b & kPadButtonRightStick) != 0;
  bool left_stick = (b & kPadButtonLeftStick) != 0;
  stick_hold(g_pads.right_hold, right_stick, left_stick, pump_ms, kRightStickHoldMs, true, host_toggle_enhanced);
  stick_hold(g_pads.left_hold, left_stick, right_stick, pump_ms, kLeftStickHoldMs, host_settings().stick_widescreen != 0,
             host_toggle_widescreen);

  bool start = (b & kPadButtonStart) != 0;
  // Start's meaning is fixed when it goes down: Escape in a race, Enter elsewhere. Without this, a
  // held Start would change from one key to the other as soon as the race began or stopped.
  if (start && !(g_pads.buttons_before & kPadButtonStart)) g_pads.start_in_race = race;
  g_pads.buttons_before = b;

  // In a race the stick steers through the analog value instead of the arrow keys.
  bool stick_left = !race && s.x < -kStickSide;
  bool stick_right = !race && s.x > kStickSide;
  struct {
    uint32_t key;
    bool held;
  } const keys[] = {
      {kVkLeft, (b & kPadButtonLeft) || stick_left},
      {kVkRight, stick_right || (b & kPadButtonRight)},
      {kVkUp, (b & kPadButtonUp) || s.y < -kStickForward || s.right_trigger >= kTriggerPressed},
      {kVkDown, (b & kPadButtonDown) || s.y > kStickForward || s.left_trigger >= kTriggerPressed},
      {kVkEnter, (b & kPadButtonA) || (start && !g_pads.start_in_race)},
      {kVkEscape, (b & kPadButtonB) || (start && g_pads.start_in_race)},
      {kVkSpace, (b & kPadButtonX) != 0},
      {kVkC, (b & kPadButtonY) != 0},
      {kVkH, left_stick},
      {kVkTab, (b & kPadButtonBack) != 0},
      {kVkZ, (b & kPadButtonLeftShoulder) != 0},
      {kVkA, (b & kPadButtonRightShoulder) != 0},
  };
  // Every key is pushed with its state on every pass, held or not, which is how a release gets
  // through.
  for (const auto& k : keys) host_key_event_push(k.key, kKeySourcePad, k.held);
}

void wheel_keys(bool race) {
  bool paused = host_clock_paused() != 0;
  bool active = (host_pause_reasons() & kPauseInactive) == 0;
  DinputInputRecord r{};
  // Polled even while paused or inactive, with both states passed along. Without a poll function
  // the record stays zero, and `r.input` being unset leads to the release below.
  if (g_dinput_poll) g_dinput_poll(active ? 1 : 0, paused ? 1 : 0, &r);
  if (!r.input || paused) {
    host_key_sources_release(kKeySourceDirectInput);
    g_pads.actions_before = 0;
    return;
  }
  int32_t steering = clamp_steer(r.steering);
  bool side_hat = (r.hat & (kHatLeft | kHatRight)) != 0;
  // In a race the wheel steers only beyond its dead zone (16 does, 15 does not) and while neither
  // the hat nor the pads or script steer.
  bool wheel_steers = race && (steering > kWheelSteerDeadZone || steering < -kWheelSteerDeadZone) &&
                      analog_steer() == 0 && !side_hat;
  if (wheel_steers) set_analog(steering);

  uint32_t a = r.actions;
  bool start = (a & kActionStart) != 0;
  if (start && !(g_pads.actions_before & kActionStart)) g_pads.wheel_start_in_race = race;
  g_pads.actions_before = a;

  // When the wheel does not set the analog value, it holds an arrow key past half of its range:
  // 501 does, 500 does not.
  bool steer_left = !wheel_steers && steering < -kWheelSteerKeys;
  bool steer_right = !wheel_steers && steering > kWheelSteerKeys;
  struct {
    uint32_t key;
    bool held;
  } const keys[] = {
      {kVkLeft, (r.hat & kHatLeft) || steer_left},
      {kVkRight, (r.hat & kHatRight) || steer_right},
      {kVkUp, (r.hat & kHatUp) || r.accelerator > kPedalPressed},
      {kVkDown, (r.hat & kHatDown) || r.brake > kPedalPressed},
      {kVkEnter, (a & kActionEnter) || (start && !g_pads.wheel_start_in_race)},
      {kVkEscape, (a & kActionEscape) || (start && g_pads.wheel_start_in_race)},
      {kVkSpace, (a & kActionHandbrake) != 0},
      {kVkC, (a & kActionCamera) != 0},
      {kVkH, (a & kActionHorn) != 0},
      {kVkTab, (a & kActionTab) != 0},
      {kVkZ, (a & kActionGearDown) != 0},
      {kVkA, (a & kActionGearUp) != 0},
  };
  for (const auto& k : keys) host_key_event_push(k.key, kKeySourceDirectInput, k.held);
}

}  // namespace

void host_pads_set_dinput_poll(InputDinputPollFn fn) { g_dinput_poll = fn; }
void host_pads_set_rumble_mix(FfRumbleMixFn fn) { g_rumble_mix = fn; }

bool host_input_pump(double pump_ms) {
  if (pump_ms - g_pads.last_pass < kHostInputPassMs) return false;
  g_pads.last_pass = pump_ms;
  host_input_pass(pump_ms);
  return true;
}

void host_input_pass(double pump_ms) {
  play_script();
  if (!g_pads.looked) {
    // Set before the outcome is known, so a library that cannot be opened is not searched for on
    // every pass.
    g_pads.looked = true;
    g_pads.library = platform_pad_open();
  }
  // Read once, so that pads and wheel agree on whether a race is on within this pass.
  bool race = host_race_running();
  PadSummary pads = read_pads(pump_ms);
  // The rumble follows the host clock, which stands still in a pause; the pads' retries and button
  // holds follow the pump clock, which does not.
  send_rumble(host_clock_ms());
  pad_keys(pads, pump_ms, race);
  wheel_keys(race);
}

int32_t analog_steer() { return g_analog.load(std::memory_order_relaxed); }
int32_t host_pads_script_steering() { return g_pads.script_steering; }

void host_race_step_note(double host_ms) { g_race_step.store(host_ms, std::memory_order_relaxed); }

bool host_race_running() {
  return host_clock_ms() - g_race_step.load(std::memory_order_relaxed) < kHostRaceStepMs;
}

void host_pads_rumble_stop() {
  if (!g_pads.library.rumble) return;
  // Goes to every slot, even one believed missing, and whatever was last sent.
  for (uint32_t i = 0; i < kPlatformPadCount; ++i) {
    if (platform_pad_rumble(i, 0, 0)) {
      g_pads.pads[i].left_sent = 0;
      g_pads.pads[i].right_sent = 0;
    }
  }
}

FfRumbleLevels host_pads_rumble_levels() { return g_pads.levels; }

void host_pads_reset() {
  g_pads = PadsState{};
  set_analog(0);
  g_race_step.store(-std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
  g_dinput_poll = nullptr;
  g_rumble_mix = nullptr;
}
