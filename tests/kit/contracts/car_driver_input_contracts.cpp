/*
 * States the contract of an input step that changes nothing: its one case gives the routine known
 * registers and a marked car word, and has no answer function because no memory may change.
 */
#include "tests/kit/contracts/car_driver_input_contracts.h"

#include "game/car/car_driver.h"
#include "host/runtime/guest_memory.h"

namespace {
constexpr uint32_t kAinCtCar = 0x2168000;
const ContractCase kAiInputNoneCases[] = {
    {"a car's input step: nothing but the return",
     [](GuestCpuState& c) {
       guest_w32(kAinCtCar, 0x1234);
       c.eax = kAinCtCar;
       c.edx = 2;
       c.ecx = 0x41;
     },
     nullptr,
     {{kAinCtCar}}},
};
}  // namespace

const RoutineContract kAiInputNoneContract = {kAiInputNone, "ai_input_none", kCtAll | kCtFlags, 0, 0, kAiInputNoneCases,
                                              sizeof kAiInputNoneCases / sizeof kAiInputNoneCases[0]};
