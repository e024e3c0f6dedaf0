/*
 * Defines the expected result of the file layer's existence test and the two cases that describe
 * it. A case fakes the open and close beneath the test and pushes the name; the paired answer then
 * sets eax to 1 or 0.
 */
#include "tests/kit/contracts/file_exists_contracts.h"

#include "game/lib/file/file_layer.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void file_exists_answer(GuestCpuState& c, bool exists) { c.eax = exists ? 1 : 0; }

namespace {
constexpr uint32_t kFeCtName = 0x2A80000;

// The open stands in: it gives `handle` (0: the file is not there); the close does nothing.
void fe_ct_open(GuestCpuState& c, uint32_t handle) {
  guest_string_write(kFeCtName, "frontend/movie/speed.tgv");
  // The handle goes out through the second stack argument: 0x7A for a file that opens, 0 for none.
  fake_routine(kFileTryOpen).body = [handle](GuestCpuState& fc) { guest_w32(arg<1>(fc), handle); };
  fake_routine(kFileClose);
  push(c, kFeCtName);
}
const ContractCase kExistsCases[] = {
    {"the file opens", [](GuestCpuState& c) { fe_ct_open(c, 0x7A); },
     [](GuestCpuState& c) { file_exists_answer(c, true); }, {}},
    {"no such file", [](GuestCpuState& c) { fe_ct_open(c, 0); }, [](GuestCpuState& c) { file_exists_answer(c, false); },
     {}},
};
}  // namespace

const RoutineContract kFileExistsContract = {kFileExists, "file_exists", kCtCalleeSaved, kCtEax, 0, kExistsCases,
                                             sizeof kExistsCases / sizeof kExistsCases[0]};
