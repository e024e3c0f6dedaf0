/*
 * Reduces one run-time draw to a pick of 0, 1 or 2 and tests the edges of the three ranges. The
 * cases stand in for the time, the seeding and the draw through their own contracts, so the pick
 * depends on the template's draw alone.
 */
#include "tests/kit/contracts/fe_random_contracts.h"

#include "game/frontend/fe_keys.h"
#include "host/runtime/guest_memory.h"
#include "tests/kit/contracts/crt_text_contracts.h"

void fe_random_three_answer(GuestCpuState& c, uint32_t draw) {
  // 10921 gives 0, 10922 gives 1 and 30000 gives 2. Both 32766 and 32767 divide to 3 and are
  // folded back to 0.
  const uint32_t pick = (draw & 0x7FFF) / 10922;
  c.eax = pick == 3 ? 0 : pick;
}

namespace {
// The run-time's time, seed and draw stand in through their contracts; the draw is `Draw`.
template <uint32_t Draw>
void fr_ct_case(GuestCpuState&) {
  contract_fake(kRtTimeContract, [](GuestCpuState& c) { rt_time_answer(c, 851904000); });
  contract_fake(kRtSrandContract);
  // Draw is a template parameter, so the lambda can use it without a capture.
  contract_fake(kRtRandContract, [](GuestCpuState& c) { rt_rand_answer(c, Draw); });
}
template <uint32_t Draw>
void fr_ct_answer(GuestCpuState& c) {
  fe_random_three_answer(c, Draw);
}
#define FR_CT(what, draw) {what, fr_ct_case<draw>, fr_ct_answer<draw>, {}}
const ContractCase kRandomThreeCases[] = {
    FR_CT("a draw of 0", 0),          FR_CT("the last draw of 0", 10921), FR_CT("a draw of 1", 10922),
    FR_CT("a draw of 2", 30000),      FR_CT("the top draw, 3, counts as 0", 32767),
};
#undef FR_CT
}  // namespace

const RoutineContract kFeRandomThreeContract = {kFeRandomThree, "fe_random_three", kCtCalleeSaved | kCtEdx, kCtEax, 0,
                                                kRandomThreeCases,
                                                sizeof kRandomThreeCases / sizeof kRandomThreeCases[0]};
