#include "tests/kit/contracts/controls_start_contracts.h"

#include <gtest/gtest.h>

#include "game/controls/controls_ff.h"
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
