#include "tests/kit/contracts/file_query_contracts.h"

#include "game/lib/file/file_layer.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void file_exists_answer(GuestCpuState& c, bool present) { c.eax = present ? 1 : 0; }

namespace {
constexpr uint32_t kFqCtName = 0x2454000;

// The file's open stood in for: it gives the handle `handle` (0: no such file).
void fq_ct_open(GuestCpuState& c, uint32_t handle) {
  // The lambda captures nothing, so the handle reaches it through a static that every setup
  // overwrites; 7 gives the answer 1, and 0 gives 0.
  static uint32_t given;
  given = handle;
  guest_string_write(kFqCtName, "TITLE.TGV");
  fake_routine(kFileTryOpen).body = [](GuestCpuState& f) { guest_w32(arg<1>(f), given); };
  fake_routine(kFileClose);
  push(c, kFqCtName);
}
const ContractCase kFileExistsCases[] = {
    {"the file opens: 1", [](GuestCpuState& c) { fq_ct_open(c, 7); }, [](GuestCpuState& c) { file_exists_answer(c, true); },
     {}},
    {"no such file: 0", [](GuestCpuState& c) { fq_ct_open(c, 0); }, [](GuestCpuState& c) { file_exists_answer(c, false); },
     {}},
};
}  // namespace

const RoutineContract kFileExistsContract = {kFileExists, "file_exists", kCtCalleeSaved, kCtEax, 0, kFileExistsCases,
                                             sizeof kFileExistsCases / sizeof kFileExistsCases[0]};
