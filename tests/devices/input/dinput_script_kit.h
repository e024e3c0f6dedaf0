#pragma once
// Scripted controllers for the DirectInput device and force-effect tests: builders for devices
// and states, and a fixture that puts the scripted DirectInput, a driven clock and a captured log
// in place and clears the device table around every test.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "devices/input/dinput_devices.h"
#include "devices/input/ff_state.h"
#include "host/runtime/host_clock.h"
#include "platform/dinput.h"
#include "tests/kit/captured_log.h"

namespace dinput_kit {

struct AxisDef {
  PlatformDinputAxisKind kind;
  bool ff;
};

inline PlatformDinputScriptDevice make_device(const char* name, uint32_t id, uint32_t type,
                                              std::initializer_list<AxisDef> axes, bool force_feedback = false,
                                              uint32_t buttons = 12) {
  PlatformDinputScriptDevice d{};
  d.info.instance.data1 = id;
  d.info.instance.data4[7] = 0x5A;
  d.info.product.data1 = 0x00100000u * (id & 0xFFF) + 0x046D;  // product id high, vendor id low
  std::strncpy(d.info.name, name, sizeof(d.info.name) - 1);
  d.info.type = type;
  d.force_feedback = force_feedback;
  d.buttons = buttons;
  for (const AxisDef& a : axes) {
    d.axes[d.axis_count] = a.kind;
    d.ff_actuator[d.axis_count] = a.ff;
    ++d.axis_count;
  }
  for (uint32_t& h : d.state.hats) h = 0xFFFFFFFF;
  return d;
}

// A state with the eight axes x..s1 as given, hats centred and no button pressed.
inline PlatformJoyState make_state(std::initializer_list<int32_t> axes) {
  PlatformJoyState s{};
  uint32_t k = 0;
  for (int32_t v : axes) {
    if (k < 8) s.axes[k++] = v;
  }
  for (uint32_t& h : s.hats) h = 0xFFFFFFFF;
  return s;
}

inline void set_text(char* field, size_t room, const char* text) {
  std::memset(field, 0, room);
  std::strncpy(field, text, room - 1);
}

class DinputScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_dinput_reset();
    platform_dinput_script_begin(true);
    host_clock_set_driven(true);
    ff_state() = FfState{};
    ff_state().forces_enabled = 1;
  }
  void TearDown() override {
    input_dinput_reset();
    platform_dinput_script_end();
    host_clock_reset();
    ff_state() = FfState{};
    ff_state().forces_enabled = 1;
  }

  void init(const DinputSettings& settings = DinputSettings{}) { input_dinput_init(nullptr, settings); }

  DinputInputRecord poll(int32_t active = 1, int32_t paused = 0, bool ff_on = false) {
    DinputInputRecord r{};
    r.input = 77;  // the poll must clear what it does not fill
    r.actions = 0xFFFFFFFF;
    input_dinput_poll_with(active, paused, ff_on, &r);
    return r;
  }

  std::vector<PlatformDinputScriptEffect> effects() const {
    std::vector<PlatformDinputScriptEffect> out;
    for (uint32_t i = 0; i < platform_dinput_script_effect_count(); ++i) out.push_back(platform_dinput_script_effect(i));
    return out;
  }

  CapturedLog log_;
};

}  // namespace dinput_kit
