#include "tests/kit/contracts/sys_contracts.h"

#include "game/lib/sys/sys_start.h"

namespace {
constexpr uint32_t kSysContractRoutine = 0x401234;

const ContractCase kSysOnExitCases[] = {
    {"a routine joins an exit list with room", [](GuestCpuState& c) { push(c, kSysContractRoutine); },
     sys_on_exit_answer, {}},
};
}  // namespace

void sys_on_exit_answer(GuestCpuState& c) { c.eax = 0; }

const RoutineContract kSysOnExitContract = {kSysOnExit, "sys_on_exit", kCtCalleeSaved, kCtEax, 0, kSysOnExitCases,
                                            sizeof kSysOnExitCases / sizeof kSysOnExitCases[0]};
