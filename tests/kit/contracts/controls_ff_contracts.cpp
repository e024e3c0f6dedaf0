#include "tests/kit/contracts/controls_ff_contracts.h"

#include "game/controls/controls_ff.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "host/runtime/guest_memory.h"
#include "tests/kit/contracts/key_contracts.h"

namespace {

#define CF_CT_CASES(name) name, sizeof name / sizeof name[0]

// The stick open or closed, the library's entries recording stubs, buffeting on.
void cf_ct_stick(bool open) {
  for (uint32_t slot : {kSlotFfDisableForces, kSlotFfEnableForces, kSlotFfClearForces})
    import_slot_bind(slot, fake_stub("ff", -1).address);
  guest_w16(kFfSwitch, open ? 1 : 0);
  guest_w32(kJoyBuffetingOn, 1);
}

const ContractCase kFfDisableForcesCases[] = {
    {"the stick open", [](GuestCpuState&) { cf_ct_stick(true); }, nullptr, {{kJoyBuffetingOn, 4}, {kFfSwitch, 2}}},
    {"the stick closed", [](GuestCpuState&) { cf_ct_stick(false); }, nullptr, {{kJoyBuffetingOn, 4}, {kFfSwitch, 2}}},
};
const ContractCase kFfEnableForcesCases[] = {
    {"the stick open", [](GuestCpuState&) { cf_ct_stick(true); }, nullptr, {{kJoyBuffetingOn, 4}, {kFfSwitch, 2}}},
    {"the stick closed", [](GuestCpuState&) { cf_ct_stick(false); }, nullptr, {{kJoyBuffetingOn, 4}, {kFfSwitch, 2}}},
};
const ContractCase kFfClearForcesCases[] = {
    {"the stick open: buffeting off", [](GuestCpuState&) { cf_ct_stick(true); }, ff_clear_forces_answer,
     {{kJoyBuffetingOn, 4}, {kFfSwitch, 2}}},
    {"the stick closed: nothing", [](GuestCpuState&) { cf_ct_stick(false); }, ff_clear_forces_answer,
     {{kJoyBuffetingOn, 4}, {kFfSwitch, 2}}},
};

const ContractCase kKeyNumLockOffCases[] = {
    {"Num Lock turned off through the key layer", [](GuestCpuState&) { contract_fake(kKeySetLockContract); },
     nullptr, {}},
};

}  // namespace

void ff_clear_forces_answer(GuestCpuState&) {
  if (guest_r16(kFfSwitch) != 0) guest_w32(kJoyBuffetingOn, 0);
}

const RoutineContract kFfDisableForcesContract = {kFfDisableForces, "ff_disable_forces", kCtAllButEax, 0, 0,
                                                  CF_CT_CASES(kFfDisableForcesCases)};
const RoutineContract kFfEnableForcesContract = {kFfEnableForces, "ff_enable_forces", kCtAllButEax, 0, 0,
                                                 CF_CT_CASES(kFfEnableForcesCases)};
const RoutineContract kFfClearForcesContract = {kFfClearForces, "ff_clear_forces", kCtAllButEax, 0, 0,
                                                CF_CT_CASES(kFfClearForcesCases)};
const RoutineContract kKeyNumLockOffContract = {kKeyNumLockOff, "key_num_lock_off", kCtCalleeSaved, 0, 0,
                                                CF_CT_CASES(kKeyNumLockOffCases)};
