#include "tests/kit/contracts/controls_ff_contracts.h"

#include "game/car/car_record.h"
#include "game/controls/controls_ff.h"
#include "game/controls/controls_joy.h"
#include "game/flow/flow_race_config.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void ff_clear_forces_answer(GuestCpuState&) {
  if (guest_r16(kFfSwitch) != 0) guest_w32(kJoyBuffetingOn, 0);
}

namespace {
// The library's switch entries as recording stubs, the stick open or closed, the buffeting on.
void ff_switch_case(GuestCpuState& c, bool open) {
  for (uint32_t slot : {kSlotFfEnableForces, kSlotFfDisableForces, kSlotFfClearForces})
    import_slot_bind(slot, fake_stub("ff", -1).address);
  guest_w16(kFfSwitch, open ? 1 : 0);
  guest_w32(kJoyBuffetingOn, 1);
  c.eax = 0x11;
  c.ecx = 0x12;
  c.edx = 0x13;
}
#define FF_CT_SWITCH_CASES(answer)                                                                    \
  {{"the stick open", [](GuestCpuState& c) { ff_switch_case(c, true); }, answer, {{kJoyBuffetingOn}}}, \
   {"the stick closed: nothing", [](GuestCpuState& c) { ff_switch_case(c, false); }, answer, {{kJoyBuffetingOn}}}}
const ContractCase kFfEnableForcesCases[] = FF_CT_SWITCH_CASES(nullptr);
const ContractCase kFfDisableForcesCases[] = FF_CT_SWITCH_CASES(nullptr);
const ContractCase kFfClearForcesCases[] = FF_CT_SWITCH_CASES(ff_clear_forces_answer);
#undef FF_CT_SWITCH_CASES
}  // namespace

const RoutineContract kFfEnableForcesContract = {kFfEnableForces, "ff_enable_forces", kCtAllButEax, 0, 0,
                                                 kFfEnableForcesCases, 2};
const RoutineContract kFfDisableForcesContract = {kFfDisableForces, "ff_disable_forces", kCtAllButEax, 0, 0,
                                                  kFfDisableForcesCases, 2};
const RoutineContract kFfClearForcesContract = {kFfClearForces, "ff_clear_forces", kCtAllButEax, 0, 0,
                                                kFfClearForcesCases, 2};

namespace {
int32_t ff_ct_clamp(int32_t v) { return v < -100 ? -100 : v > 100 ? 100 : v; }
}  // namespace

void ff_set_tyre_forces_answer(GuestCpuState& c) {
  if (guest_r32(kJoyBuffetingOn) != 0) return;
  const int32_t x = ff_ct_clamp(guest_rs32(c.eax + car::kLateralForce) >> 13);
  const int32_t y = ff_ct_clamp(guest_rs32(c.eax + car::kLongitudinalForce) >> 13);
  guest_w32(kFfLastTyreX, static_cast<uint32_t>(x));
  guest_w32(kFfLastTyreY, static_cast<uint32_t>(y));
}

namespace {
constexpr uint32_t kFfCtCar = 0x2160000;
// The car's tyre forces, the last forces sent and the buffeting as given; the library's vector
// entry a recording stub.
void ff_tyre_case(GuestCpuState& c, int32_t lateral, int32_t longitudinal, int32_t last_x, uint32_t buffeting) {
  import_slot_bind(kSlotFfXYVectorForce, fake_stub("ff", -1).address);
  guest_w16(kFfSwitch, 1);
  guest_w32(kJoyBuffetingOn, buffeting);
  guest_w32(kFfCtCar + car::kLateralForce, static_cast<uint32_t>(lateral));
  guest_w32(kFfCtCar + car::kLongitudinalForce, static_cast<uint32_t>(longitudinal));
  guest_w32(kFfLastTyreX, static_cast<uint32_t>(last_x));
  guest_w32(kFfLastTyreY, 3);
  c.eax = kFfCtCar;
  c.ecx = 0x15;
}
#define FF_CT_TYRE(what, lateral, longitudinal, last_x, buffeting)                                          \
  {what, [](GuestCpuState& c) { ff_tyre_case(c, lateral, longitudinal, last_x, buffeting); }, ff_set_tyre_forces_answer, \
   {{kFfLastTyreX}, {kFfLastTyreY}}}
const ContractCase kFfSetTyreForcesCases[] = {
    FF_CT_TYRE("new forces sent", 0x50000, 0x6000, 0, 0),
    FF_CT_TYRE("the same forces: nothing sent", 0x50000, 0x6000, 40, 0),
    FF_CT_TYRE("forces past the limit held to it", -0x2000000, 0x2000000, 0, 0),
    FF_CT_TYRE("buffeting on: nothing", 0x50000, 0x6000, 0, 1),
};
#undef FF_CT_TYRE
}  // namespace

const RoutineContract kFfSetTyreForcesContract = {kFfSetTyreForces, "ff_set_tyre_forces", kCtAllButEax, 0, 0,
                                                  kFfSetTyreForcesCases,
                                                  sizeof kFfSetTyreForcesCases / sizeof kFfSetTyreForcesCases[0]};

void ff_update_vibrations_at_rest_answer(GuestCpuState&) {
  guest_w32(kFfXVibrationOn, 0);
  guest_w32(kFfYVibrationOn, 0);
}

namespace {
// A car at rest (watched car 0 a player's) with the vibrations as given; the library's clear
// entries recording stubs.
void ff_rest_case(GuestCpuState& c, uint32_t x_on, uint32_t y_on) {
  import_slot_bind(kSlotFfXVibrationClear, fake_stub("ff", -1).address);
  import_slot_bind(kSlotFfYVibrationClear, fake_stub("ff", -1).address);
  guest_w16(kFfSwitch, 1);
  guest_w32(kWatchedCarIndex, 0);
  guest_w32(kPlayerCount, 1);
  guest_w32(kFfCtCar + car::kForwardVelocity, 0);
  guest_w32(kFfCtCar + car::kRoadSpeed, 0x40000);  // not read for a player's car
  guest_w32(kFfXVibrationOn, x_on);
  guest_w32(kFfYVibrationOn, y_on);
  c.eax = kFfCtCar;
  c.ecx = 0x15;
  c.edx = 0x16;
}
#define FF_CT_REST(what, x_on, y_on)                                                                      \
  {what, [](GuestCpuState& c) { ff_rest_case(c, x_on, y_on); }, ff_update_vibrations_at_rest_answer, \
   {{kFfXVibrationOn}, {kFfYVibrationOn}}}
const ContractCase kFfUpdateVibrationsCases[] = {
    FF_CT_REST("at rest, both on: both cleared", 1, 1),
    FF_CT_REST("at rest, the X one on", 1, 0),
    FF_CT_REST("at rest, both off: nothing", 0, 0),
};
#undef FF_CT_REST
}  // namespace

const RoutineContract kFfUpdateVibrationsContract = {kFfUpdateVibrations, "ff_update_vibrations", kCtAllButEax, 0, 0,
                                                     kFfUpdateVibrationsCases,
                                                     sizeof kFfUpdateVibrationsCases / sizeof kFfUpdateVibrationsCases[0]};
