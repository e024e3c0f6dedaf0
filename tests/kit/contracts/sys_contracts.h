#pragma once
// Contracts of the system library's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// tick_service: one stack argument (the caller removes it); ebx, esi, edi and ebp kept; answers in
// eax the OR of the due periodic routines' results over the service's start word. With no periodic
// routine listed it answers the start word, whether or not a tick passed since the last pass.
extern const RoutineContract kTickServiceContract;
void tick_service_answer(GuestCpuState& c);
