/*
 * Models a list of routine addresses in guest memory and supplies the cases that hold the real add
 * and remove routines to that model. Each case fills the slots and pushes one routine address; the
 * matching answer then reads that address and edits the same slots. The list stays packed from the
 * front, with 0 as the end mark, and both answers depend on this. They also expect the mutex word
 * to be 0, so a test must use them before the tick's start.
 */
#include "tests/kit/contracts/sys_tick_list_contracts.h"

#include <gtest/gtest.h>

#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// Slots are 4-byte words, so slot 3 lies at kTickRoutines + 12; i must stay below
// kTickRoutineSlots, as nothing here checks it.
uint32_t tl_slot(uint32_t i) { return kTickRoutines + 4 * i; }
}  // namespace

void tick_add_callback_answer(GuestCpuState& c) {
  EXPECT_EQ(guest_r32(kTickMutex), 0u) << "tick_add_callback's stand-in covers a list before the tick's start";
  const uint32_t routine = arg<0>(c);
  for (uint32_t i = 0; i < kTickRoutineSlots; ++i) {
    const uint32_t v = guest_r32(tl_slot(i));
    // The held check comes before the empty check in the same pass. As the list has no gaps,
    // reaching a 0 proves the routine is in no later slot, so adding it there cannot make a
    // duplicate.
    if (v == routine) return;
    if (v == 0) {
      guest_w32(tl_slot(i), routine);
      return;
    }
  }
  // Reached when no slot was empty and none held the routine: the test fails and the list stays as
  // it was.
  ADD_FAILURE() << "tick_add_callback's stand-in covers a list with room";
}

void tick_remove_callback_answer(GuestCpuState& c) {
  EXPECT_EQ(guest_r32(kTickMutex), 0u) << "tick_remove_callback's stand-in covers a list before the tick's start";
  const uint32_t routine = arg<0>(c);
  for (uint32_t i = 0; i < kTickRoutineSlots; ++i) {
    if (guest_r32(tl_slot(i)) != routine) continue;
    // Copying upwards from i reads each slot before it is overwritten. Taking 0x41A000 from a list
    // of four leaves 0x41A010, 0x41A020 and 0x41A030 in slots 0 to 2, and the 0 of slot 4 moves
    // into slot 3.
    for (uint32_t j = i; j + 1 < kTickRoutineSlots; ++j) guest_w32(tl_slot(j), guest_r32(tl_slot(j + 1)));
    // The shift has no source for the last slot, so it is cleared by hand; without this a full
    // list would keep its last routine twice. When the match is in the last slot the shift does
    // not run and this line alone removes it.
    guest_w32(tl_slot(kTickRoutineSlots - 1), 0);
    return;
  }
}

namespace {
// The list holds `held` routines 0x41A000, 0x41A010, ...; the routine pushed is `routine`.
void tl_ct_list(GuestCpuState& c, uint32_t held, uint32_t routine) {
  guest_w32(kTickMutex, 0);
  // Every slot is written, the unused ones with 0, so no routine of an earlier case is left
  // behind.
  for (uint32_t i = 0; i < kTickRoutineSlots; ++i) guest_w32(tl_slot(i), i < held ? 0x41A000 + 0x10 * i : 0);
  push(c, routine);
}
#define TL_CT_WORDS                                                                                             \
  {                                                                                                             \
    {kTickRoutines}, {kTickRoutines + 4}, {kTickRoutines + 8}, {kTickRoutines + 12}, {kTickRoutines + 16},      \
        {kTickRoutines + 20}, {kTickRoutines + 24}, {kTickRoutines + 28}                                        \
  }
// With three held, the new routine lands in slot 3; 0x41A010 is found in slot 1 and changes
// nothing; with seven held, only the last slot is free.
const ContractCase kTickAddCases[] = {
    {"into an empty list", [](GuestCpuState& c) { tl_ct_list(c, 0, 0x41B000); }, tick_add_callback_answer,
     TL_CT_WORDS},
    {"after three", [](GuestCpuState& c) { tl_ct_list(c, 3, 0x41B000); }, tick_add_callback_answer, TL_CT_WORDS},
    {"one already held", [](GuestCpuState& c) { tl_ct_list(c, 3, 0x41A010); }, tick_add_callback_answer,
     TL_CT_WORDS},
    {"into the last slot", [](GuestCpuState& c) { tl_ct_list(c, 7, 0x41B000); }, tick_add_callback_answer,
     TL_CT_WORDS},
};
// 0x41A070 is 0x41A000 + 0x10 * 7, the eighth routine, so that case clears without shifting.
// 0x41B000 is in no slot, so the last case must leave both held routines in place.
const ContractCase kTickRemoveCases[] = {
    {"the first of four", [](GuestCpuState& c) { tl_ct_list(c, 4, 0x41A000); }, tick_remove_callback_answer,
     TL_CT_WORDS},
    {"the last of a full list", [](GuestCpuState& c) { tl_ct_list(c, 8, 0x41A070); }, tick_remove_callback_answer,
     TL_CT_WORDS},
    {"one the list does not hold", [](GuestCpuState& c) { tl_ct_list(c, 2, 0x41B000); }, tick_remove_callback_answer,
     TL_CT_WORDS},
};
#undef TL_CT_WORDS
}  // namespace

const RoutineContract kTickAddCallbackContract = {kTickAddCallback, "tick_add_callback", kCtCalleeSaved, 0, 0,
                                                  kTickAddCases, sizeof kTickAddCases / sizeof kTickAddCases[0]};
const RoutineContract kTickRemoveCallbackContract = {kTickRemoveCallback, "tick_remove_callback", kCtCalleeSaved, 0,
                                                     0, kTickRemoveCases, sizeof kTickRemoveCases / sizeof kTickRemoveCases[0]};
