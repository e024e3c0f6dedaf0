/*
 * Repeats the developer hotkeys' set-up for the start-up's tests: the exit word is set, then six
 * key and handler pairs go through register_hotkey. The cases put the controls' real registration
 * routine behind that address, so the handler table and the key map show the result, including the
 * order.
 */
#include "tests/kit/contracts/dev_hotkeys_contracts.h"

#include "game/controls/controls_keys.h"
#include "game/dev/dev_hotkeys.h"
#include "game/dev/dev_routines.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void dev_hotkeys_init_answer(GuestCpuState& c) {
  guest_w32(kKeyCtrlEscExit, 1);
  const uint32_t hotkeys[][2] = {
      {kDevKeyCtrlD, kHeapBrowserScreen}, {kDevKeyCtrlE, kHeapBrowserTextScreen},
      {kDevKeyCtrlP, kDevPauseBox},       {kDevKeyCtrlX, kDevConfirmQuit},
      {kDevKeyCtrlV, kDevCaptureHotkey},  {kDevKeyCtrlW, kDevToggleFullscreen},
  };
  // The order of the pairs matters, since it decides which handler slot each one gets.
  for (const auto& h : hotkeys) call_args(c, kRegisterHotkey, kDevHotkeysInit, {h[0], h[1]});
}

namespace {
// The controls' own register_hotkey takes the registrations into its handler table and key maps;
// `taken` handlers sit in the first slots already.
void hk_ct_case(GuestCpuState& c, uint32_t taken) {
  // Without this entry the registrations would not be sure to reach the real routine that fills
  // the table.
  dispatch_table_set(kRegisterHotkey, register_hotkey);
  guest_w32(kKeyCtrlEscExit, 0);
  // A 0 marks a free slot. With two taken, the six registrations fill slots 2 to 7, which is why
  // that case looks at offsets 8 and 28.
  for (uint32_t i = 0; i < kHotkeyHandlerSlots; ++i) guest_w32(kHotkeyHandlers + 4 * i, i < taken ? 0x4A0000 + i : 0);
  for (uint32_t k = 0; k < 128; ++k) guest_w8(kHotkeyCharMap + k, 0);
  // These three registers are not among those the contract keeps, so their values may be lost.
  c.eax = 0x61;
  c.ecx = 0x62;
  c.edx = 0x63;
}
const ContractCase kHotkeysInitCases[] = {
    {"an empty handler table", [](GuestCpuState& c) { hk_ct_case(c, 0); }, dev_hotkeys_init_answer,
     {{kKeyCtrlEscExit}, {kHotkeyHandlers}, {kHotkeyHandlers + 4}, {kHotkeyHandlers + 8}, {kHotkeyHandlers + 12},
      {kHotkeyHandlers + 16}, {kHotkeyHandlers + 20}, {kHotkeyCharMap + kDevKeyCtrlD, 2}}},
    {"two slots taken before", [](GuestCpuState& c) { hk_ct_case(c, 2); }, dev_hotkeys_init_answer,
     {{kKeyCtrlEscExit}, {kHotkeyHandlers + 8}, {kHotkeyHandlers + 28}, {kHotkeyCharMap + kDevKeyCtrlP, 1},
      {kHotkeyCharMap + kDevKeyCtrlV, 2}, {kHotkeyCharMap + kDevKeyCtrlX, 1}, {kHotkeyCharMap + kDevKeyCtrlD, 2}}},
};
}  // namespace

const RoutineContract kDevHotkeysInitContract = {kDevHotkeysInit, "dev_hotkeys_init", kCtCalleeSaved, 0, 0,
                                                 kHotkeysInitCases,
                                                 sizeof kHotkeysInitCases / sizeof kHotkeysInitCases[0]};
