/*
 * Stands in for the release of the backdrop ring's block by passing the word at kBackdropRing on
 * to mem_free.
 */
#include "tests/kit/contracts/race_scene_block_contracts.h"

#include "game/lib/sys/sys_mem.h"
#include "game/race/race_main.h"
#include "game/scene/scene_backdrop.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/sys_contracts.h"

void race_free_scene_block_answer(GuestCpuState& c) {
  call_args(c, kMemFree, kRaceFreeSceneBlock, {guest_r32(kBackdropRing)});
}

namespace {
constexpr uint32_t kRsCtFreed = 0x2490000;  // the block mem_free was given
const ContractCase kFreeSceneBlockCases[] = {
    {"the ring's block",
     [](GuestCpuState&) {
       guest_w32(kBackdropRing, 0x3A00010);
       // The fake mem_free writes its argument to a watched word, because the routine itself
       // leaves no other trace that the right block was passed.
       contract_fake(kMemFreeContract, [](GuestCpuState& f) { guest_w32(kRsCtFreed, arg<0>(f)); });
     },
     race_free_scene_block_answer, {{kRsCtFreed}}},
};
}  // namespace

const RoutineContract kRaceFreeSceneBlockContract = {kRaceFreeSceneBlock, "race_free_scene_block", kCtAll, 0, 0,
                                                     kFreeSceneBlockCases, 1};
