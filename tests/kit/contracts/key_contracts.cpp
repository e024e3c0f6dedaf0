#include "tests/kit/contracts/key_contracts.h"

#include "game/controls/controls_keys.h"
#include "host/runtime/routine.h"

namespace {
const ContractCase kKeyGetAfterHotkeysCases[] = {
    {"no key waiting", [](GuestCpuState&) { fake_routine(kKeyGet).eax = 0; }, [](GuestCpuState& c) { c.eax = 0; },
     {}},
    {"a key no hotkey takes",
     [](GuestCpuState&) {
       fake_routine(kKeyGet).eax = 'a';
       fake_routine(kHotkeyDispatch).body = [](GuestCpuState& h) { h.eax = arg<0>(h); };
     },
     [](GuestCpuState& c) { c.eax = 'a'; }, {}},
};
}  // namespace

const RoutineContract kKeyGetAfterHotkeysContract = {
    kKeyGetAfterHotkeys, "key_get_after_hotkeys", kCtCalleeSaved, kCtEax, 0, kKeyGetAfterHotkeysCases,
    sizeof kKeyGetAfterHotkeysCases / sizeof kKeyGetAfterHotkeysCases[0]};
