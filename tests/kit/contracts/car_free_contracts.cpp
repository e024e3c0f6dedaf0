#include "tests/kit/contracts/car_free_contracts.h"

#include "game/car/car_body.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"

void coll_free_object_flags_answer(GuestCpuState& c) {
  // The pointer is read as the call's argument before the next line clears it; in the other order
  // mem_free would be handed 0.
  call_args(c, kMemFree, kCollFreeObjectFlags, {guest_r32(kObjectHitFlags)});
  guest_w32(kObjectHitFlags, 0);
}

namespace {
constexpr uint32_t kCfCalls = 0x2140000;  // the callees' calls: a count, then four words a call
void car_free_ct_regs(GuestCpuState& c) {
  c.eax = 0xE1;
  c.ecx = 0xE2;
  c.edx = 0xE3;
}
// Lists the call count and the first three words of two calls. The word at +16, the fourth of the
// first call, is not listed.
#define CAR_FREE_CT_CALLS \
  {{kCfCalls}, {kCfCalls + 4}, {kCfCalls + 8}, {kCfCalls + 12}, {kCfCalls + 20}, {kCfCalls + 24}, {kCfCalls + 28}}
#define CAR_FREE_CT_CASE(what, body, answer) \
  {what, [](GuestCpuState& c) { car_free_ct_regs(c); body; }, answer, CAR_FREE_CT_CALLS}
// The release noted; the object hit flags' block as given.
void car_free_flags(uint32_t flags) {
  // The note is made for mem_free with one argument, so the block's address need not come from a
  // real heap.
  callee_note(kCfCalls, kMemFree, 1);
  guest_w32(kObjectHitFlags, flags);
}
const ContractCase kCollFreeObjectFlagsCases[] = {
    CAR_FREE_CT_CASE("the flags made", car_free_flags(0x2141000), coll_free_object_flags_answer),
    CAR_FREE_CT_CASE("no flags: mem_free of 0", car_free_flags(0), coll_free_object_flags_answer),
};
#undef CAR_FREE_CT_CASE
#undef CAR_FREE_CT_CALLS
}  // namespace

// eax and edx are not among the kept registers, so a caller must not count on them after the
// release.
const RoutineContract kCollFreeObjectFlagsContract = {
    kCollFreeObjectFlags, "coll_free_object_flags", kCtCalleeSaved | kCtEcx, 0, 0, kCollFreeObjectFlagsCases,
    sizeof kCollFreeObjectFlagsCases / sizeof kCollFreeObjectFlagsCases[0]};

void coll_init_race_answer(GuestCpuState&) {
  guest_w32(kAiPlanCountdown, 1);
  guest_w32(kEdgeMarginNarrow, 0x10000);
  guest_w32(kEdgeMarginWide, 0x34000);
}

namespace {
const ContractCase kCollInitRaceCases[] = {
    {"the margins and the plan countdown set",
     [](GuestCpuState& c) {
       // 0x77 is none of the three final values, so a write that is left out shows.
       for (uint32_t a : {kAiPlanCountdown, kEdgeMarginNarrow, kEdgeMarginWide}) guest_w32(a, 0x77);
       c.eax = 0xF1;
       c.edx = 0xF2;
     },
     coll_init_race_answer, {{kAiPlanCountdown}, {kEdgeMarginNarrow}, {kEdgeMarginWide}}},
};
}  // namespace

const RoutineContract kCollInitRaceContract = {kCollInitRace, "coll_init_race", kCtAll, 0, 0, kCollInitRaceCases,
                                               sizeof kCollInitRaceCases / sizeof kCollInitRaceCases[0]};
