#pragma once
// The guest side of the player's input: turns the host key ring, the mouse word and the mouse-button
// ring (host_keys.h) into messages of the guest window. On the way it holds back short key releases
// so that keys the game samples only now and then are seen, feeds the autopilot's keys into a race,
// gives first gear at a race start, and keeps per-key down times and seen marks for the menu key
// fix. Everything here runs on the guest thread holding the guest lock, except the race-frame time,
// which the main thread may read.
#include <cstdint>
#include "game/race/hud/hud_state.h"
#include "host/win32/guest_window.h"

// The dashboard's cached gear readout: -99 until the race's dashboard shows a gear, -1 in neutral.

constexpr uint32_t kVkEnter = 13;
constexpr uint32_t kVkEscape = 27;
constexpr uint32_t kVkSpace = 32;
constexpr uint32_t kVkUp = 0x26;    // the accelerator in a race
constexpr uint32_t kVkDown = 0x28;  // the brake
constexpr uint32_t kVkGearUp = 0x41;    // A
constexpr uint32_t kVkGearDown = 0x5A;  // Z

constexpr double kRaceOnWindowMs = 500.0;  // a race frame younger than this means a race is on
constexpr double kRaceKeyHoldMs = 70.0;    // least key hold while a race is on
constexpr double kMenuKeyHoldMs = 300.0;   // least hold of Enter, Escape and Space otherwise
constexpr int32_t kGearNone = -99;
constexpr int32_t kGearNeutral = -1;

// Race-start first gear: 0 idle, 1 gear-up release given (press follows), 2 synthetic press held,
// 3 gear-up held through the countdown (released to the game).
enum InputRaceStart : int32_t {
  kRaceStartIdle = 0,
  kRaceStartReleased = 1,
  kRaceStartPressed = 2,
  kRaceStartHeldThrough = 3,
};

struct InputPumpState {
  int32_t key_state[256];    // down state of the last host event taken for each key
  double down_time[256];     // host ms of each key's last down event; 0 = never
  int32_t seen_mark[256];    // screen generation at each key's last down event (or mark)
  double keyup_due[256];     // host ms at which a held-back WM_KEYUP is due; 0 = none
  int32_t keyup_pending;     // some keyup_due is set
  uint32_t autopilot_delivered;  // 4 key bits as last turned into messages
  int32_t race_start;        // InputRaceStart
  uint32_t race_start_steps;   // race-step counter at the last synthetic change
  double race_start_step_ms;   // host ms of the last synthetic change
  double race_start_ms;        // host ms of the last synthetic press begun from idle
  int32_t previous_gear = kGearNone;  // gear readout seen by the previous pump
};

// The guest window's input pump: run by GetMessageA (through emu_input_pump_set) and by the movie
// loop.
void input_guest_pump();
// Installs input_guest_pump as the message queue's input pump (start-up).
void input_guest_pump_install();

// The key's last down time in host ms (0 when never down); the low 8 bits of `key` are used.
double input_key_down_time(uint32_t key);
// 1 when the key's seen mark differs from the current screen generation, else 0.
int32_t input_key_seen_test(uint32_t key);
// Sets the key's seen mark to the current screen generation.
void input_key_seen_mark(uint32_t key);

// Key message parameters: lParam of WM_KEYDOWN for a virtual key (repeat 1, set-1 scan code,
// extended bit for Page Up .. Delete); WM_KEYUP adds 0xC0000000.
uint32_t input_key_lparam(uint32_t key, bool up);
uint8_t input_scan_code(uint32_t key);  // 0 for keys without one
double input_min_hold_ms(uint32_t key, bool race_on);

// The race-frame time: host ms of the last race frame drawn (0 before the first). The race frame
// hook notes every frame; any thread may read it.
void input_race_frame_note(double host_ms);
double input_race_frame_ms();
// A race is on while the race-frame time is above 0 and less than 500 ms older than `now_ms`.
bool input_race_on(double now_ms);

// What the race tools give the pump: the autopilot's wanted key bits (bit 0 Up, 1 Down, 2 A, 3 Z;
// used only with KVR_AUTOPILOT during a race) and the race-step counter. nullptr (the default)
// answers 0.
using InputAutopilotKeysFn = int32_t (*)();
using InputRaceStepsFn = uint32_t (*)();
void input_autopilot_keys_source_set(InputAutopilotKeysFn fn);
void input_race_steps_source_set(InputRaceStepsFn fn);

// The pump's tables (diagnostics, tests).
const InputPumpState& input_pump_state();
// Tests: every table to its start state, the race-frame time to 0 and both sources to nullptr.
void input_guest_pump_reset();
