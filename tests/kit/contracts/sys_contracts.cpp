#include "tests/kit/contracts/sys_contracts.h"

#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_start.h"

namespace {
constexpr uint32_t kSysContractRoutine = 0x401234;

const ContractCase kSysOnExitCases[] = {
    {"a routine joins an exit list with room", [](GuestCpuState& c) { push(c, kSysContractRoutine); },
     sys_on_exit_answer, {}},
};
constexpr uint32_t kSysContractFormat = 0x2100000;
const ContractCase kDiagTextPrintfCases[] = {
    {"the debug level is 1: nothing is shown",
     [](GuestCpuState& c) {
       guest_w32(kDebugTextLevel, 1);
       guest_string_write(kSysContractFormat, "line %d");
       push(c, 7);
       push(c, kSysContractFormat);
     },
     nullptr,
     {{kSysContractFormat, 4}}},
};
}  // namespace

void sys_on_exit_answer(GuestCpuState& c) { c.eax = 0; }

const RoutineContract kSysOnExitContract = {kSysOnExit, "sys_on_exit", kCtCalleeSaved, kCtEax, 0, kSysOnExitCases,
                                            sizeof kSysOnExitCases / sizeof kSysOnExitCases[0]};
const RoutineContract kDiagTextPrintfContract = {kDiagTextPrintf, "diag_text_printf", kCtCalleeSaved, 0, 0,
                                                 kDiagTextPrintfCases,
                                                 sizeof kDiagTextPrintfCases / sizeof kDiagTextPrintfCases[0]};
