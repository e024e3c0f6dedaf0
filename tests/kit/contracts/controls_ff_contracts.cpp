#include "tests/kit/contracts/controls_ff_contracts.h"

#include "game/controls/controls_ff.h"
#include "game/controls/controls_joy.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void ff_clear_forces_answer(GuestCpuState&) {
  if (guest_r16(kFfSwitch) != 0) guest_w32(kJoyBuffetingOn, 0);
}

namespace {
// The library's switch entries as recording stubs, the stick open or closed, the buffeting on.
void ff_switch_case(GuestCpuState& c, bool open) {
  for (uint32_t slot : {kSlotFfEnableForces, kSlotFfDisableForces, kSlotFfClearForces})
    import_slot_bind(slot, fake_stub("ff", -1).address);
  guest_w16(kFfSwitch, open ? 1 : 0);
  guest_w32(kJoyBuffetingOn, 1);
  c.eax = 0x11;
  c.ecx = 0x12;
  c.edx = 0x13;
}
#define FF_CT_SWITCH_CASES(answer)                                                                    \
  {{"the stick open", [](GuestCpuState& c) { ff_switch_case(c, true); }, answer, {{kJoyBuffetingOn}}}, \
   {"the stick closed: nothing", [](GuestCpuState& c) { ff_switch_case(c, false); }, answer, {{kJoyBuffetingOn}}}}
const ContractCase kFfEnableForcesCases[] = FF_CT_SWITCH_CASES(nullptr);
const ContractCase kFfDisableForcesCases[] = FF_CT_SWITCH_CASES(nullptr);
const ContractCase kFfClearForcesCases[] = FF_CT_SWITCH_CASES(ff_clear_forces_answer);
#undef FF_CT_SWITCH_CASES
}  // namespace

const RoutineContract kFfEnableForcesContract = {kFfEnableForces, "ff_enable_forces", kCtAllButEax, 0, 0,
                                                 kFfEnableForcesCases, 2};
const RoutineContract kFfDisableForcesContract = {kFfDisableForces, "ff_disable_forces", kCtAllButEax, 0, 0,
                                                  kFfDisableForcesCases, 2};
const RoutineContract kFfClearForcesContract = {kFfClearForces, "ff_clear_forces", kCtAllButEax, 0, 0,
                                                kFfClearForcesCases, 2};
