#pragma once
// A fresh input pass for each test: driven host clock at 0, a pump clock the test moves with it,
// scripted pads, empty key table and ring, default settings and options, the log captured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "host/runtime/host_clock.h"
#include "host/config/host_folders.h"
#include "host/shell/host_pads.h"
#include "host/shell/host_pause.h"
#include "host/config/host_settings.h"
#include "host/config/host_switches.h"
#include "host/shell/host_window.h"
#include "host/shell/key_script.h"
#include "platform/pad.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/temp_tree.h"

class PadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_driven(true);
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    host_pause_reset();
    host_window_reset();
    host_settings() = HostSettings{};
    host_options() = HostRunOptions{};
    host_user_folder_set(tree.text());
    platform_pad_script_begin(PlatformPadLibrary{true, true});
  }
  void TearDown() override {
    platform_pad_script_end();
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    host_pause_reset();
    host_window_reset();
    host_user_folder_set("");
    host_settings() = HostSettings{};
    host_options() = HostRunOptions{};
    host_clock_reset();
  }

  // Moves the host clock (unless paused) and the pump clock together.
  void advance(double ms) {
    host_clock_advance(ms);
    pump_ms += ms;
  }
  void pass() { host_input_pass(pump_ms); }
  // Moves both clocks by one pass interval and runs the pass.
  void step(double ms = kHostInputPassMs) {
    advance(ms);
    pass();
  }

  static PlatformPadState stick(int16_t x, int16_t y, uint16_t buttons = 0) {
    PlatformPadState s{};
    s.left_x = x;
    s.left_y = y;
    s.buttons = buttons;
    return s;
  }
  static PlatformPadState buttons(uint16_t b) { return stick(0, 0, b); }
  static void plug(uint32_t index, const PlatformPadState& s) { platform_pad_script_set(index, true, s); }
  static void unplug(uint32_t index) { platform_pad_script_set(index, false, PlatformPadState{}); }

  // A race step now, so that a race is running for the next 500 ms of host clock.
  static void race() { host_race_step_note(host_clock_ms()); }

  static bool pad_holds(uint32_t key) { return (host_key_sources(key) & kKeySourcePad) != 0; }
  static bool wheel_holds(uint32_t key) { return (host_key_sources(key) & kKeySourceDirectInput) != 0; }

  // The keys that the pad source holds, of the keys the pads map to.
  static std::vector<uint32_t> pad_keys() {
    static const uint32_t kKeys[] = {9, 13, 27, 32, 37, 38, 39, 40, 65, 67, 72, 90};
    std::vector<uint32_t> out;
    for (uint32_t k : kKeys) {
      if (pad_holds(k)) out.push_back(k);
    }
    return out;
  }
  static std::vector<uint32_t> wheel_keys() {
    static const uint32_t kKeys[] = {9, 13, 27, 32, 37, 38, 39, 40, 65, 67, 72, 90};
    std::vector<uint32_t> out;
    for (uint32_t k : kKeys) {
      if (wheel_holds(k)) out.push_back(k);
    }
    return out;
  }

  // Every key event queued so far, as "key+" (down) and "key-" (up).
  static std::vector<std::string> events() {
    std::vector<std::string> out;
    HostKeyEvent e{};
    while (host_input_pop(&e)) out.push_back(std::to_string(e.key) + (e.down ? "+" : "-"));
    return out;
  }

  double pump_ms = 0.0;
  TempTree tree{"pads"};
  CapturedLog log;
};
