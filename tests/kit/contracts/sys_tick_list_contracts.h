#pragma once
// Contracts of the tick service's routine list that the flow's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// tick_add_callback (routine), stack argument the caller removes: the routine goes into the first
// empty one of the eight tick routine slots unless a slot holds it already (a full list is a fatal
// stop); tick_remove_callback (routine): the slot holding it is taken out, the later ones move up
// and the last slot is emptied. With the tick's mutex made (after the tick's first start) both
// hold it around the change. ebx, esi, edi and ebp kept, nothing answered. The answers keep the
// list in its slots and cover a list before the tick's first start, with room; they fail the test
// otherwise.
extern const RoutineContract kTickAddCallbackContract;
extern const RoutineContract kTickRemoveCallbackContract;
void tick_add_callback_answer(GuestCpuState& c);
void tick_remove_callback_answer(GuestCpuState& c);
