#include "tests/kit/contracts/controls_start_contracts.h"

#include <gtest/gtest.h>

#include "game/controls/controls_drive.h"
#include "game/controls/controls_ff.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/controls/controls_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void key_set_char_source_answer(GuestCpuState& c) {
  guest_w32(kKeyCharSource, arg<0>(c));
  c.eax = arg<0>(c);
}

namespace {
constexpr uint32_t kCsCtSource = 0x41F000;

const ContractCase kCharSourceCases[] = {
    {"a reader routine",
     [](GuestCpuState& c) {
       guest_w32(kKeyCharSource, 0x123);
       push(c, kCsCtSource);
     },
     key_set_char_source_answer, {{kKeyCharSource}}},
};

}  // namespace

#define CS_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kKeySetCharSourceContract = {kKeySetCharSource, "key_set_char_source", kCtAllButEax, kCtEax, 0,
                                                   CS_CT_CASES(kCharSourceCases)};
#undef CS_CT_CASES

void ff_close_answer(GuestCpuState&) {
  EXPECT_EQ(guest_r16(kFfSwitch), 0u) << "ff_close's stand-in covers no force-feedback stick open";
}

namespace {
const ContractCase kFfCloseCases[] = {
    {"no stick open", [](GuestCpuState&) { guest_w16(kFfSwitch, 0); }, ff_close_answer, {{kFfSwitch, 2}}},
};
}  // namespace

const RoutineContract kFfCloseContract = {kFfClose, "ff_close", kCtAllButEax, 0, 0, kFfCloseCases,
                                          sizeof kFfCloseCases / sizeof kFfCloseCases[0]};

void joy_init_answer(GuestCpuState&) {
  guest_w32(kJoyInUse, 0);
  guest_w32(kJoyPresent, 0);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t d = guest_r16(kControlSettings + 2 * i);
    EXPECT_FALSE(d >= 1 && d <= 3) << "joy_init's stand-in covers control settings that choose no joystick";
  }
}

namespace {
const ContractCase kJoyInitCases[] = {
    {"no joystick device, keyboard settings",
     [](GuestCpuState&) {
       fake_routine(kJoyCountDevices).eax = 0;
       guest_w32(kJoyInUse, 1);
       guest_w32(kJoyPresent, 1);
       for (uint32_t i = 0; i < 3; ++i) guest_w16(kControlSettings + 2 * i, i == 1 ? 4 : 0);
     },
     joy_init_answer, {{kJoyInUse}, {kJoyPresent}, {kControlSettings}, {kControlSettings + 4}}},
};
}  // namespace

const RoutineContract kJoyInitContract = {kJoyInit, "joy_init", kCtAllButEax, 0, 0, kJoyInitCases,
                                          sizeof kJoyInitCases / sizeof kJoyInitCases[0]};
