/*
 * Turns host input into guest window messages, one pass per call of input_guest_pump. A pass posts
 * the held-back releases that are due, then the autopilot's key changes, then drains the host
 * ring, and last runs the race-start state machine, which relies on the key states the drain has
 * just stored. The tables in g_pump carry over between passes without a lock, so they belong to
 * the guest thread, while the race-frame time is atomic because the main thread shares it.
 */
#include "devices/input/input_guest_pump.h"

#include <array>
#include <atomic>

#include "devices/ddraw/ddraw.h"
#include "devices/input/host_keys.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/config/host_switches.h"
#include "host/win32/message_queue.h"

namespace {

constexpr uint32_t kKeyUpBits = 0xC0000000u;  // previous state down, key released
constexpr uint32_t kAutopilotKeys[4] = {kVkUp, kVkDown, kVkGearUp, kVkGearDown};
constexpr double kAcceleratorRetryMs = 700.0;

// Set-1 scan codes of the US keyboard by virtual-key code.
constexpr std::array<uint8_t, 256> make_scan_codes() {
  std::array<uint8_t, 256> t{};
  t[8] = 0x0E;
  t[9] = 0x0F;
  t[13] = 0x1C;
  t[16] = 0x2A;
  t[17] = 0x1D;
  t[18] = 0x38;
  t[27] = 0x01;
  t[32] = 0x39;
  t[33] = 0x49;
  t[34] = 0x51;
  t[35] = 0x4F;
  t[36] = 0x47;
  t[37] = 0x4B;
  t[38] = 0x48;
  t[39] = 0x4D;
  t[40] = 0x50;
  t[45] = 0x52;
  t[46] = 0x53;
  for (uint32_t d = 1; d <= 9; ++d) t[48 + d] = static_cast<uint8_t>(0x01 + d);
  t[48] = 0x0B;
  constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                   0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (uint32_t i = 0; i < 26; ++i) t[65 + i] = letters[i];
  for (uint32_t f = 0; f < 10; ++f) t[112 + f] = static_cast<uint8_t>(0x3B + f);
  t[122] = 0x57;
  t[123] = 0x58;
  return t;
}
constexpr std::array<uint8_t, 256> kScanCodes = make_scan_codes();

InputPumpState g_pump;
std::atomic<double> g_race_frame_ms{0.0};
InputAutopilotKeysFn g_autopilot_keys = nullptr;
InputRaceStepsFn g_race_steps = nullptr;

void post_key(uint32_t key, bool up) {
  emu_message_queue_push(up ? kWmKeyUp : kWmKeyDown, key, input_key_lparam(key, up));
}

// Posts the held-back releases whose time has come. The pending flag spares the 256-key scan when
// nothing waits and is rebuilt from the entries still in the future.
void deliver_due_keyups(double now) {
  if (!g_pump.keyup_pending) return;
  bool waiting = false;
  for (uint32_t k = 0; k < 256; ++k) {
    double due = g_pump.keyup_due[k];
    if (due == 0) continue;
    if (now >= due) {
      g_pump.keyup_due[k] = 0;
      post_key(k, true);
    } else {
      waiting = true;
    }
  }
  g_pump.keyup_pending = waiting ? 1 : 0;
}

void deliver_autopilot(bool race_on) {
  uint32_t bits = 0;
  if (race_on && host_switches().autopilot && g_autopilot_keys) bits = static_cast<uint32_t>(g_autopilot_keys()) & 0xF;
  // Differing bits alone become messages: wanted bits 1 after delivered bits 3 post just the
  // release of Down. When the race ends the wanted bits fall to 0, which releases whatever was
  // held.
  uint32_t changed = bits ^ g_pump.autopilot_delivered;
  for (uint32_t i = 0; i < 4; ++i) {
    if (changed & (1u << i)) post_key(kAutopilotKeys[i], (bits & (1u << i)) == 0);
  }
  g_pump.autopilot_delivered = bits;
}

void take_host_events(double now, bool race_on) {
  HostKeyEvent e{};
  while (host_input_pop(&e)) {
    uint32_t k = e.key;
    // Stored before the race-start check, because race_start_first_gear needs the held state even
    // of a key whose message is skipped.
    g_pump.key_state[k] = e.down ? 1 : 0;
    // The race-start logic owns the gear-up key until it is done.
    if (g_pump.race_start != kRaceStartIdle && k == kVkGearUp) continue;
    if (e.down) {
      // A new press while the old release is still held back posts that release first, so the game
      // gets two presses rather than one long one.
      if (g_pump.keyup_due[k] != 0) {
        g_pump.keyup_due[k] = 0;
        post_key(k, true);
      }
      g_pump.down_time[k] = now;
      g_pump.seen_mark[k] = screen_generation();
      post_key(k, false);
    } else {
      // In a race the least hold is 70 ms: a key pressed at 1000 ms and released at 1020 gets its
      // WM_KEYUP from the first pump at or after 1070, while a release at 1080 is posted at once.
      double hold = input_min_hold_ms(k, race_on);
      if (now - g_pump.down_time[k] < hold) {
        g_pump.keyup_due[k] = g_pump.down_time[k] + hold;
        g_pump.keyup_pending = 1;
      } else {
        post_key(k, true);
      }
    }
  }
}

void race_start_mark(uint32_t steps, double now, bool start_too) {
  g_pump.race_start_steps = steps;
  g_pump.race_start_step_ms = now;
  if (start_too) g_pump.race_start_ms = now;
}

bool race_start_step_done(uint32_t steps, double now) {
  // With the mark at step 10, the earliest end is step 12, and then only once 70 ms have passed as
  // well.
  return steps > g_pump.race_start_steps + 1 && now - g_pump.race_start_step_ms >= kRaceKeyHoldMs;
}

// Selects first gear at a race start through synthetic gear-up messages, driven by the drawn gear
// and the held keys. The readout going from -99 to -1 is the moment to act: a held gear-up key is
// released first and pressed again later, so that the game gets a fresh press, while a held
// accelerator leads straight to the press.
void race_start_first_gear(double now, bool race_on) {
  int32_t d = race_on ? static_cast<int32_t>(guest_r32(kHudDrawnGear)) : kGearNone;
  bool a_held = g_pump.key_state[kVkGearUp] != 0;
  bool u_held = g_pump.key_state[kVkUp] != 0;
  uint32_t steps = g_race_steps ? g_race_steps() : 0;
  int32_t& state = g_pump.race_start;

  if (race_on && state == kRaceStartIdle && d == kGearNone && a_held) {
    post_key(kVkGearUp, true);
    state = kRaceStartHeldThrough;
  } else if (state == kRaceStartHeldThrough) {
    if (!race_on) {
      state = kRaceStartIdle;
      // The race ended during the wait, so the synthetic release is undone for a key still held.
      if (a_held) post_key(kVkGearUp, false);
    } else if (d == kGearNeutral) {
      post_key(kVkGearUp, false);
      state = kRaceStartPressed;
      race_start_mark(steps, now, true);
      host_log("race start: first gear (gear up held)");
    } else if (!(d == kGearNone && a_held)) {
      state = kRaceStartIdle;
    }
  } else if (race_on && state == kRaceStartIdle && d == kGearNeutral) {
    if (g_pump.previous_gear == kGearNone) {
      if (a_held) {
        post_key(kVkGearUp, true);
        state = kRaceStartReleased;
        race_start_mark(steps, now, true);
        host_log("race start: first gear (%s held)", "gear up");
      } else if (u_held) {
        post_key(kVkGearUp, false);
        state = kRaceStartPressed;
        race_start_mark(steps, now, true);
        host_log("race start: first gear (%s held)", "accelerator");
      }
    } else if (!a_held && u_held && now - g_pump.race_start_ms > kAcceleratorRetryMs) {
      // Neutral again with the accelerator held: the press is repeated once more than 700 ms have
      // passed since the last start.
      post_key(kVkGearUp, false);
      state = kRaceStartPressed;
      race_start_mark(steps, now, true);
    }
  } else if (state == kRaceStartPressed) {
    if (race_start_step_done(steps, now)) {
      state = kRaceStartIdle;
      // A gear-up key still held stays down for the game; its real release comes later through
      // take_host_events.
      if (!a_held) post_key(kVkGearUp, true);
    }
  } else if (state == kRaceStartReleased) {
    if (race_start_step_done(steps, now)) {
      post_key(kVkGearUp, false);
      state = kRaceStartPressed;
      race_start_mark(steps, now, false);
    }
  }
  g_pump.previous_gear = d;
}

}  // namespace

void input_guest_pump() {
  double now = host_clock_ms();
  deliver_due_keyups(now);
  bool race_on = input_race_on(now);
  deliver_autopilot(race_on);
  take_host_events(now, race_on);
  race_start_first_gear(now, race_on);
}

void input_guest_pump_install() { emu_input_pump_set(input_guest_pump); }

double input_key_down_time(uint32_t key) { return g_pump.down_time[key & 0xFF]; }

int32_t input_key_seen_test(uint32_t key) { return g_pump.seen_mark[key & 0xFF] != screen_generation() ? 1 : 0; }

void input_key_seen_mark(uint32_t key) { g_pump.seen_mark[key & 0xFF] = screen_generation(); }

uint8_t input_scan_code(uint32_t key) { return key < 256 ? kScanCodes[key] : 0; }

uint32_t input_key_lparam(uint32_t key, bool up) {
  uint32_t extended = key >= 0x21 && key <= 0x2E ? 1u : 0u;
  // For Up (0x26, scan code 0x48) a press gives 0x01480001 and a release 0xC1480001.
  uint32_t lparam = 1u | uint32_t{input_scan_code(key)} << 16 | extended << 24;
  return up ? lparam | kKeyUpBits : lparam;
}

double input_min_hold_ms(uint32_t key, bool race_on) {
  if (race_on) return kRaceKeyHoldMs;
  return key == kVkEnter || key == kVkEscape || key == kVkSpace ? kMenuKeyHoldMs : 0.0;
}

void input_race_frame_note(double host_ms) { g_race_frame_ms.store(host_ms, std::memory_order_release); }

double input_race_frame_ms() { return g_race_frame_ms.load(std::memory_order_acquire); }

bool input_race_on(double now_ms) {
  double frame = input_race_frame_ms();
  // A frame noted after now_ms was sampled has a negative age and still counts as a race.
  return frame > 0 && now_ms - frame < kRaceOnWindowMs;
}

void input_autopilot_keys_source_set(InputAutopilotKeysFn fn) { g_autopilot_keys = fn; }
void input_race_steps_source_set(InputRaceStepsFn fn) { g_race_steps = fn; }

const InputPumpState& input_pump_state() { return g_pump; }

void input_guest_pump_reset() {
  g_pump = InputPumpState{};
  g_race_frame_ms.store(0.0);
  g_autopilot_keys = nullptr;
  g_race_steps = nullptr;
}
