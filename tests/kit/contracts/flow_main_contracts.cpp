#include "tests/kit/contracts/flow_main_contracts.h"

#include "game/flow/flow_main.h"
#include "game/flow/flow_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void game_main_answer(GuestCpuState& c) {
  c.eax = 0;
  call(c, guest_r32(kFlowExitRoutineWord), kGameMain);
}

namespace {
constexpr uint32_t kMainCtArgv = 0x2A40000;
constexpr uint32_t kMainCtArgv0 = 0x2A40100;
constexpr uint32_t kMainCtExit = 0x41E000;  // a stand-in exit routine that comes back

// The argument count and vector in eax and edx; every routine game_main calls stands in and does
// nothing, and the exit routine comes back with `status` in eax.
void main_ct_case(GuestCpuState& c, uint32_t status) {
  for (const uint32_t a : {kMemFillWords, kDiagTextClear, kGameStartup, kThreadCreate, kTickAddCallback, kLinkInit,
                           kOuterLoop, kFfClose, kTickRemoveCallback, kThreadTerminate})
    fake_routine(a);
  fake_routine(kMainCtExit).eax = status;
  guest_w32(kFlowExitRoutineWord, kMainCtExit);
  guest_write(kMainNameSource, "KVRGAME", 7);
  guest_string_write(kMainCtArgv0, "C:\\KVR\\KVR_WIN.EXE");
  guest_w32(kMainCtArgv, kMainCtArgv0);
  guest_w32(kMainCtArgv + 4, 0);
  c.eax = 1;
  c.edx = kMainCtArgv;
}
const ContractCase kGameMainCases[] = {
    {"the exit routine comes back with 0", [](GuestCpuState& c) { main_ct_case(c, 0); }, game_main_answer, {}},
    {"the exit routine comes back with 5", [](GuestCpuState& c) { main_ct_case(c, 5); }, game_main_answer, {}},
};
}  // namespace

const RoutineContract kGameMainContract = {kGameMain, "game_main", kCtCalleeSaved, kCtEax, 0, kGameMainCases,
                                           sizeof kGameMainCases / sizeof kGameMainCases[0]};
