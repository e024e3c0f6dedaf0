#include "tests/kit/contracts/frontend_contracts.h"

#include "game/frontend/fe_sound.h"
#include "game/flow/flow_main.h"

namespace {
const ContractCase kFePlaySoundCases[] = {
    {"the sound is off: nothing is played",
     [](GuestCpuState& c) {
       guest_w16(kSoundOn, 0);
       c.eax = 72;
     },
     nullptr,
     {}},
};
}  // namespace

const RoutineContract kFePlaySoundContract = {kFePlaySound, "fe_play_sound", kCtAllButEax, 0, 0, kFePlaySoundCases,
                                              sizeof kFePlaySoundCases / sizeof kFePlaySoundCases[0]};
