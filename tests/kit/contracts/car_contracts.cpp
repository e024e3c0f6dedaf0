#include "tests/kit/contracts/car_contracts.h"

#include "game/car/car_body.h"
#include "game/car/car_record.h"
#include "game/flow/flow_race_config.h"
#include "game/race/race_cars.h"
#include "host/runtime/guest_memory.h"

namespace {

constexpr uint32_t kCrashCar = 0x2000000;
constexpr uint32_t kCrashBody = 0x2100000;

// A computer car (not the watched one) with its orientation held in the record.
void crash_case(GuestCpuState& c) {
  for (uint32_t a = kCrashCar; a < kCrashCar + car::kBytes; a += 4) guest_w32(a, 0);
  guest_w32(kCrashCar + car::kBodyPointer, kCrashBody);
  guest_w32(kCrashCar + car::kMotionKind, 3);
  guest_w32(kCrashCar + car::kOrientationValid, 1);
  guest_w32(kCrashCar + car::kOrientation, 0x10000);
  guest_w32(kCrashCar + car::kOrientation + 16, 0x10000);
  guest_w32(kCrashCar + car::kOrientation + 32, 0x10000);
  guest_w32(kCrashBody + body::kCrashTimer, 7);
  guest_w32(kWatchedCarIndex, 0);
  guest_w32(kCarTable, kCrashCar + 0x10000);  // the watched car is another
  c.eax = kCrashCar;
}

const ContractCase kCrashCases[] = {
    {"a computer car on the road", crash_case, car_start_crash_answer,
     {{kCrashCar + car::kMotionKind, 4}, {kCrashBody + body::kCrashTimer, 4}}},
};

}  // namespace

void car_start_crash_answer(GuestCpuState& c) {
  guest_w32(c.eax + car::kMotionKind, kMotionKindBody);
  guest_w32(guest_r32(c.eax + car::kBodyPointer) + body::kCrashTimer, 60);
}

const RoutineContract kCarStartCrashContract = {
    kCarStartCrash, "car_start_crash", kCtAll, 0, 0, kCrashCases, sizeof kCrashCases / sizeof kCrashCases[0]};

namespace {
constexpr uint32_t kCollCtFlags = 0x2110000;
const ContractCase kCollAllocObjectFlagsCases[] = {
    {"the flags already there: nothing done",
     [](GuestCpuState&) {
       guest_w32(kObjectHitFlags, kCollCtFlags);
       guest_w8(kCollCtFlags, 1);
     },
     nullptr,
     {{kObjectHitFlags}, {kCollCtFlags, 1}}},
};
}  // namespace

const RoutineContract kCollAllocObjectFlagsContract = {
    kCollAllocObjectFlags, "coll_alloc_object_flags", kCtCalleeSaved | kCtEcx, 0, 0, kCollAllocObjectFlagsCases,
    sizeof kCollAllocObjectFlagsCases / sizeof kCollAllocObjectFlagsCases[0]};
