#include "tests/kit/contracts/controls_contracts.h"

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_ff.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_neighbours.h"
#include "host/runtime/guest_memory.h"

namespace {
constexpr uint32_t kCtCar = 0x2000000;

// The library's jolt, clear and buffeting entries as recording stubs, the stick open, and a
// watched car at 50 miles per hour.
void ff_case(GuestCpuState& c) {
  for (uint32_t slot : {kSlotFfJolt, kSlotFfClearForces, kSlotFfBuffeting})
    import_slot_bind(slot, fake_stub("ff", -1).address);
  guest_w16(kFfSwitch, 1);
  for (uint32_t a = 0; a < 1300; a += 4) guest_w32(kCtCar + a, 0);
  guest_w32(kPlayerCount, 1);
  guest_w32(kWatchedCarIndex, 0);
  guest_w32(kCtCar + car::kForwardVelocity, 0x160000);
  c.eax = kCtCar;
}

const ContractCase kJoltCollisionCases[] = {
    {"the left side", [](GuestCpuState& c) {
       ff_case(c);
       c.edx = static_cast<uint32_t>(-3);
     },
     nullptr, {}},
    {"the right side", [](GuestCpuState& c) {
       ff_case(c);
       c.edx = 5;
     },
     nullptr, {}},
};
const ContractCase kJoltRoadEdgeCases[] = {
    {"the left edge", [](GuestCpuState& c) {
       ff_case(c);
       c.edx = 0;
     },
     nullptr, {}},
    {"the right edge", [](GuestCpuState& c) {
       ff_case(c);
       c.edx = 1;
     },
     nullptr, {}},
};

void impact_case(GuestCpuState& c, uint32_t now, uint32_t last) {
  ff_case(c);
  guest_w32(kTimerTickCounter, now);
  guest_w32(kFfLastImpactTick, last);
  push(c, 0x30000);  // strength
  push(c, 0x11);
  push(c, 0x22);
  push(c, static_cast<uint32_t>(-1));  // side
  c.edx = kCtCar + 0x1000;
}
#define FF_CT_IMPACT(what, now, last) \
  {what, [](GuestCpuState& c) { impact_case(c, now, last); }, ff_jolt_impact_answer, {{kFfLastImpactTick}}}
const ContractCase kJoltImpactCases[] = {
    FF_CT_IMPACT("the first impact", 1000, 0),
    FF_CT_IMPACT("10 ticks after the last", 1010, 1000),
    FF_CT_IMPACT("25 ticks after the last", 1025, 1000),
    FF_CT_IMPACT("the counter below the last", 500, 1000),
};
#undef FF_CT_IMPACT

void buffeting_case(GuestCpuState& c, uint32_t on, uint32_t start, uint16_t open) {
  ff_case(c);
  guest_w16(kFfSwitch, open);
  guest_w32(kJoyBuffetingOn, on);
  c.eax = start;
}
#define FF_CT_BUFFETING(what, on, start, open) \
  {what, [](GuestCpuState& c) { buffeting_case(c, on, start, open); }, ff_set_buffeting_answer, {{kJoyBuffetingOn}}}
const ContractCase kSetBuffetingCases[] = {
    FF_CT_BUFFETING("started", 0, 1, 1),
    FF_CT_BUFFETING("started again", 1, 1, 1),
    FF_CT_BUFFETING("stopped", 1, 0, 1),
    FF_CT_BUFFETING("stopped while off", 0, 0, 1),
    FF_CT_BUFFETING("stopped with the stick closed", 1, 0, 0),
};
#undef FF_CT_BUFFETING
}  // namespace

void ff_jolt_impact_answer(GuestCpuState&) {
  const int64_t now = static_cast<int32_t>(guest_r32(kTimerTickCounter));
  const int64_t last = static_cast<int32_t>(guest_r32(kFfLastImpactTick));
  if (last <= now && now < last + 25) return;
  guest_w32(kFfLastImpactTick, static_cast<uint32_t>(now));
}

void ff_set_buffeting_answer(GuestCpuState& c) {
  const bool on = guest_r32(kJoyBuffetingOn) != 0;
  if (on && c.eax == 0) {
    if (guest_r16(kFfSwitch) != 0) guest_w32(kJoyBuffetingOn, 0);
  } else if (!on && c.eax != 0) {
    guest_w32(kJoyBuffetingOn, 1);
  }
}

#define CTL_CT(name, address, routine, keeps, answers, pop, cases) \
  const RoutineContract name = {address, routine, keeps, answers, pop, cases, sizeof cases / sizeof cases[0]}
CTL_CT(kFfJoltCollisionContract, kFfJoltCollision, "ff_jolt_collision", kCtAllButEax, 0, 0, kJoltCollisionCases);
CTL_CT(kFfJoltRoadEdgeContract, kFfJoltRoadEdge, "ff_jolt_road_edge", kCtAllButEax, 0, 0, kJoltRoadEdgeCases);
CTL_CT(kFfJoltImpactContract, kFfJoltImpact, "ff_jolt_impact", kCtAllButEax, 0, 16, kJoltImpactCases);
CTL_CT(kFfSetBuffetingContract, kFfSetBuffeting, "ff_set_buffeting", kCtAllButEax, 0, 0, kSetBuffetingCases);
