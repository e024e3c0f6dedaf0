#include "tests/kit/contracts/hud_contracts.h"

#include "game/race/hud/hud_state.h"
#include "host/runtime/guest_memory.h"

namespace {
void notice_case(GuestCpuState& c, uint32_t a, uint32_t b) {
  guest_w32(kHudStopNoticeA, a);
  guest_w32(kHudStopNoticeB, b);
  c.eax = 0x55;
  c.edx = 0x66;
}
const ContractCase kNoticePendingCases[] = {
    {"none", [](GuestCpuState& c) { notice_case(c, 0, 0); }, [](GuestCpuState& r) { r.eax = 0; }, {}},
    {"the first", [](GuestCpuState& c) { notice_case(c, 1, 0); }, [](GuestCpuState& r) { r.eax = 1; }, {}},
    {"the second", [](GuestCpuState& c) { notice_case(c, 0, 1); }, [](GuestCpuState& r) { r.eax = 1; }, {}},
};
}  // namespace

const RoutineContract kHudStopNoticePendingContract = {kHudStopNoticePending, "hud_stop_notice_pending", kCtAllButEax,
                                                       kCtEax, 0, kNoticePendingCases,
                                                       sizeof kNoticePendingCases / sizeof kNoticePendingCases[0]};
