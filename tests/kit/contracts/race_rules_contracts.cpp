/*
 * Stands in for two tests of whether another car is within a node distance of the local player.
 * The answer works nothing out: the caller passes the verdict, and each case pairs a laid-out
 * guest state with the verdict expected for it. Both sets of cases share one layout of three cars
 * and one pair of bounds. They differ in the words that say whether the other car takes part at
 * all.
 */
#include "tests/kit/contracts/race_rules_contracts.h"

#include "game/car/car_record.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_palette.h"
#include "game/race/race_cars.h"
#include "game/race/race_state.h"
#include "host/runtime/guest_memory.h"

// The result overwrites the lower bound that came in through eax.
void race_in_range_answer(GuestCpuState& c, bool in_range) { c.eax = in_range ? 1 : 0; }

namespace {

constexpr uint32_t kRrCtCars = 0x2490000;  // car i at kRrCtCars + 0x1000 i

// Three cars at nodes 40, 52 and 45; the local player `local`; the bounds (-1, 12].
void rr_ct_cars(GuestCpuState& c, uint32_t local) {
  const uint32_t nodes[3] = {40, 52, 45};
  for (uint32_t i = 0; i < 3; ++i) {
    guest_w32(kCarTable + 4 * i, kRrCtCars + 0x1000 * i);
    guest_w32(kRrCtCars + 0x1000 * i + car::kNode, nodes[i]);
  }
  guest_w32(kLocalPlayerIndex, local);
  // This is -1 as the lower bound, which is itself outside the range, so a distance of 0 would
  // count.
  c.eax = 0xFFFFFFFFu;
  c.edx = 12;
}
void rr_ct_pursuit(GuestCpuState& c, uint32_t local, uint32_t on, uint16_t flags) {
  rr_ct_cars(c, local);
  guest_w32(kPursuitSwitch, on);
  guest_w16(kRrCtCars + 0x2000 + car::kFlags373, flags);
}
// The arguments are pasted into lambdas that capture nothing, so they have to be constants.
#define RR_CT_PURSUIT(name, local, on, flags, in)                                    \
  {name, [](GuestCpuState& c) { rr_ct_pursuit(c, local, on, flags); },               \
   [](GuestCpuState& c) { race_in_range_answer(c, in); }, {}}
// Against car 2 the distances are 52 - 45 = 7 and 40 - 45 = -5. The last two cases keep the 7, so
// only the switch or the flags can make them fail.
const ContractCase kPursuerCases[] = {
    RR_CT_PURSUIT("chasing, 7 nodes ahead of the local player", 1, 1, 0x4, true),
    RR_CT_PURSUIT("chasing, 5 nodes behind the local player", 0, 1, 0x400, false),
    RR_CT_PURSUIT("the pursuit off", 1, 0, 0x4, false),
    RR_CT_PURSUIT("the pursuer not chasing", 1, 1, 0x2, false),
};
void rr_ct_rival(GuestCpuState& c, uint32_t local, uint32_t second_model) {
  rr_ct_cars(c, local);
  guest_w32(kSecondPlayerModel, second_model);
}
#define RR_CT_RIVAL(name, local, model, in)                                            \
  {name, [](GuestCpuState& c) { rr_ct_rival(c, local, model); },                       \
   [](GuestCpuState& c) { race_in_range_answer(c, in); }, {}}
// The other car is 1 - local: 52 - 40 = 12 sits right on the upper bound, and 40 - 52 = -12 is
// out. The last case keeps the 12, so the model alone decides it.
const ContractCase kRivalCases[] = {
    RR_CT_RIVAL("the second player 12 nodes ahead: the upper bound counts", 1, 3, true),
    RR_CT_RIVAL("the second player 12 nodes behind", 0, 3, false),
    RR_CT_RIVAL("no second player car", 1, 9, false),
};

}  // namespace

const RoutineContract kRacePursuerInRangeContract = {kRacePursuerInRange, "race_pursuer_in_range", kCtAllButEax, kCtEax,
                                                     0, kPursuerCases, sizeof kPursuerCases / sizeof kPursuerCases[0]};
const RoutineContract kRaceRivalInRangeContract = {kRaceRivalInRange, "race_rival_in_range", kCtAllButEax, kCtEax, 0,
                                                   kRivalCases, sizeof kRivalCases / sizeof kRivalCases[0]};
