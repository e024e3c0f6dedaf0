/*
 * Stands in for the race's menu key reader by answering a key the test chooses, after checking
 * that it is a known menu key. The cases fill the held-key table and the joystick's words, then
 * leave the expected key in a shared variable, from which their answer passes it on. They cover
 * the precedence between held keys and the fallback to the joystick.
 */
#include "tests/kit/contracts/fe_keys_contracts.h"

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/frontend/fe_keys.h"
#include "host/runtime/guest_memory.h"
#include "tests/kit/screen_kit.h"

namespace {
constexpr uint32_t kScanEnter = 0x1C, kScanTab = 0x0F, kScanLeft = 0x4B, kScanDown = 0x50, kScanF5 = 0x3F;

// The held-key table holding `scans`, the joystick idle or answering `joy` as its button.
void fe_keys_ct_held(GuestCpuState& c, std::initializer_list<uint32_t> scans, uint32_t joy) {
  screenkit::write_menu_key_layout();
  for (uint32_t i = 0; i < kKeyStateTableBytes; ++i) guest_w8(kKeyStateTable + i, 0);
  for (uint32_t s : scans) guest_w8(kKeyStateTable + s, 1);
  guest_w32(kJoyMenuButton, joy);
  guest_w32(kJoyMenuDirection, 0);
  // The joystick reader is faked to answer 1 when a button key is given and 0 otherwise; the key
  // itself waits in kJoyMenuButton.
  fake_routine(kJoyReadMenuKeys).eax = joy != 0 ? 1 : 0;
  // A non-zero eax on entry keeps the nothing-held case from passing on a register left as it was.
  c.eax = 0x1234;
  c.ecx = 0x11;
  c.edx = 0x22;
  c.ebx = 0x33;
}
// The answer function receives only the CPU state, so the set-up has to store the key here before
// the answer runs.
uint32_t fe_keys_ct_expected;  // the key each case's answer gives
void fe_keys_ct_answer(GuestCpuState& c) { menu_read_key_race_answer(c, fe_keys_ct_expected); }
void fe_keys_ct_case(GuestCpuState& c, std::initializer_list<uint32_t> scans, uint32_t joy, uint32_t key) {
  fe_keys_ct_held(c, scans, joy);
  fe_keys_ct_expected = key;
}

const ContractCase kMenuReadKeyRaceCases[] = {
    {"nothing held", [](GuestCpuState& c) { fe_keys_ct_case(c, {}, 0, 0); }, fe_keys_ct_answer, {}},
    {"Enter", [](GuestCpuState& c) { fe_keys_ct_case(c, {kScanEnter}, 0, kMenuKeyEnter); }, fe_keys_ct_answer, {}},
    {"Tab is a key", [](GuestCpuState& c) { fe_keys_ct_case(c, {kScanTab}, 0, kMenuKeyTab); }, fe_keys_ct_answer, {}},
    {"Enter before an arrow",
     [](GuestCpuState& c) { fe_keys_ct_case(c, {kScanLeft, kScanEnter}, 0, kMenuKeyEnter); }, fe_keys_ct_answer, {}},
    {"down before left", [](GuestCpuState& c) { fe_keys_ct_case(c, {kScanLeft, kScanDown}, 0, kMenuKeyDown); },
     fe_keys_ct_answer, {}},
    {"F5 is no hotkey here", [](GuestCpuState& c) { fe_keys_ct_case(c, {kScanF5}, 0, 0); }, fe_keys_ct_answer, {}},
    {"the joystick's button",
     [](GuestCpuState& c) { fe_keys_ct_case(c, {}, kMenuKeySpace, kMenuKeySpace); }, fe_keys_ct_answer, {}},
};
}  // namespace

void menu_read_key_race_answer(GuestCpuState& c, uint32_t key) {
  // 0 is in the list because it is the answer when nothing is held. A key outside the list fails
  // the test, but eax is still set to it.
  static constexpr uint32_t kKeys[] = {0,           kMenuKeySpace, kMenuKeyEnter, kMenuKeyEsc,  kMenuKeyTab,
                                       kMenuKeyUp,  kMenuKeyDown,  kMenuKeyLeft,  kMenuKeyRight};
  bool known = false;
  for (uint32_t k : kKeys) known = known || k == key;
  EXPECT_TRUE(known) << "menu_read_key_race never answers 0x" << std::hex << key;
  c.eax = key;
}

const RoutineContract kMenuReadKeyRaceContract = {kMenuReadKeyRace, "menu_read_key_race", kCtAllButEax, kCtEax, 0,
                                                  kMenuReadKeyRaceCases,
                                                  sizeof kMenuReadKeyRaceCases / sizeof kMenuReadKeyRaceCases[0]};
