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

const ContractCase kNumLockCases[] = {
    // The lock itself is the system keyboard's: key_set_lock stands in and changes nothing.
    {"the lock set through key_set_lock", [](GuestCpuState&) { fake_routine(kKeySetLock); }, nullptr,
     {{kKeyCharSource}}},
};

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
const RoutineContract kKeyNumLockOffContract = {kKeyNumLockOff, "key_num_lock_off", kCtCalleeSaved, 0, 0,
                                                CS_CT_CASES(kNumLockCases)};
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

void ctl_reset_all_input_rings_answer(GuestCpuState&) {
  guest_w32(kCommandKeys, 0);
  const auto players = static_cast<int32_t>(guest_r32(kPlayerCount));
  for (int32_t p = 0; p < players; ++p) {
    const uint32_t ring = kInputRings + kInputRingBytes * static_cast<uint32_t>(p);
    guest_w32(ring + kRingInUse, 0);
    guest_w32(ring + kRingLost, 0);
    guest_w32(ring + kRingCounter, 1);
    for (uint32_t k = 0; k < kInputRingSlots; ++k) {
      guest_w16(ring + kRingFresh + 2 * k, 0);
      guest_w16(ring + kRingReceived + 2 * k, 0);
    }
    guest_w32(kLinkWordsAhead, 0);
    guest_w32(kLinkCounterB, 0);
  }
}

namespace {
void cs_ct_rings(uint32_t players) {
  guest_w32(kPlayerCount, players);
  guest_w32(kCommandKeys, 0x1234);
  for (uint32_t b = 0; b < 3 * kInputRingBytes; ++b) guest_w8(kInputRings + b, 0x5A);
  guest_w32(kLinkWordsAhead, 9);
  guest_w32(kLinkCounterB, 8);
}
#define CS_CT_RING_WORDS                                                                                          \
  {                                                                                                               \
    {kCommandKeys}, {kInputRings + kRingCounter}, {kInputRings + kRingFresh + 126, 2},                            \
        {kInputRings + kInputRingBytes + kRingReceived}, {kInputRings + 2 * kInputRingBytes + kRingInUse},        \
        {kInputRings + 2 * kInputRingBytes + kRingWords}, {kLinkWordsAhead}, { kLinkCounterB }                     \
  }
const ContractCase kRingCases[] = {
    {"two players", [](GuestCpuState&) { cs_ct_rings(2); }, ctl_reset_all_input_rings_answer, CS_CT_RING_WORDS},
    {"no player", [](GuestCpuState&) { cs_ct_rings(0); }, ctl_reset_all_input_rings_answer, CS_CT_RING_WORDS},
};
#undef CS_CT_RING_WORDS
}  // namespace

const RoutineContract kCtlResetAllInputRingsContract = {kCtlResetAllInputRings, "ctl_reset_all_input_rings",
                                                        kCtAllButEax, 0, 0, kRingCases,
                                                        sizeof kRingCases / sizeof kRingCases[0]};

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
