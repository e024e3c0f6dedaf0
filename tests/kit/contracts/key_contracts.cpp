#include "tests/kit/contracts/key_contracts.h"

#include "game/controls/controls_keys.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/sys_contracts.h"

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

void key_wait_char_answer(GuestCpuState& c, uint32_t key) { c.eax = key; }

namespace {
// The reader has nothing for two rounds, then 'q'; the tick's service answers as it does.
const ContractCase kKeyWaitCharCases[] = {
    {"the first character after two empty reads",
     [](GuestCpuState&) {
       contract_fake(kTickServiceContract, tick_service_answer);
       FakeRoutine& read = fake_routine(kKeyReadChar);
       read.body = [&read](GuestCpuState& r) { r.eax = read.calls.size() < 3 ? 0 : 'q'; };
     },
     [](GuestCpuState& c) { key_wait_char_answer(c, 'q'); }, {}},
};
}  // namespace

const RoutineContract kKeyWaitCharContract = {kKeyWaitChar, "key_wait_char", kCtCalleeSaved, kCtEax, 0, kKeyWaitCharCases,
                                              sizeof kKeyWaitCharCases / sizeof kKeyWaitCharCases[0]};
