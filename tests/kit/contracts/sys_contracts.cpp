#include "tests/kit/contracts/sys_contracts.h"

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// A service tick on the main thread, with the tick counter at `now` and the last pass at `last`;
// no periodic routine is listed.
void sys_ct_tick_case(GuestCpuState& c, uint32_t now, uint32_t last) {
  guest_w32(kServiceResultStart, 1);
  guest_w32(kServiceLastTick, last);
  fake_routine(kThreadIsCurrent).eax = 1;
  fake_routine(kTickNow).eax = now;
  for (uint32_t a : {kGfxSaveContext, kGfxEnd, kGfxRestoreContext}) fake_routine(a);
  fake_routine(kThreadCreateMutex).eax = 0x1234;
  push(c, 0);
}

const ContractCase kTickServiceCases[] = {
    {"no tick since the last pass", [](GuestCpuState& c) { sys_ct_tick_case(c, 5, 5); }, tick_service_answer,
     {{kServiceBusy, 4}}},
    {"a pass with nothing listed", [](GuestCpuState& c) { sys_ct_tick_case(c, 6, 5); }, tick_service_answer,
     {{kServiceBusy, 4}}},
};

}  // namespace

void tick_service_answer(GuestCpuState& c) { c.eax = guest_r32(kServiceResultStart); }

const RoutineContract kTickServiceContract = {kTickService, "tick_service", kCtCalleeSaved, kCtEax, 0,
                                              kTickServiceCases, sizeof kTickServiceCases / sizeof kTickServiceCases[0]};
