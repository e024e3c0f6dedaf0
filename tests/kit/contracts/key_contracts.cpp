#include "tests/kit/contracts/key_contracts.h"

#include <gtest/gtest.h>

#include "game/controls/controls_keys.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {
// The first case sets up no hotkey dispatch, as there is no key to offer it. In the second the
// dispatch returns its own first argument, so 'a' comes back only if the key was passed on to it.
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

void key_get_answer(GuestCpuState& c, uint32_t key) { c.eax = key; }
void key_read_char_answer(GuestCpuState& c, uint32_t key) { c.eax = key; }

void key_raw_mode_on_answer(GuestCpuState& c) {
  if (guest_r32(kInputMutex) == 0) {
    // The new handle belongs in the mutex word alone; eax is put back because the contract names
    // no answer in it.
    const uint32_t eax = c.eax;
    guest_w32(kInputMutex, guest_import_call(c, "CreateMutexA", kKeyRawModeOn, {0, 0, 0}));
    c.eax = eax;
  }
  for (uint32_t i = 0; i < kKeyStateTableBytes; ++i) guest_w8(kKeyStateTable + i, 0);
  guest_w32(kKeyRawMode, 1);
}

void key_raw_mode_off_answer(GuestCpuState&) { guest_w32(kKeyRawMode, 0); }

// Codes up to 0xFF are stored as they are. A larger code needs a zero low byte and a value of at
// most 0x7FFF, because only its high byte fits below marker bit 7: 0x4800 becomes 0xC8, while
// 0x4801 fails the test and writes nothing.
void key_table_put(uint32_t table, uint32_t scan, uint32_t code) {
  if (table >= kKeyTableCount || scan >= kKeyTableBytes || (code > 0xFF && (code > 0x7FFF || (code & 0xFF) != 0))) {
    ADD_FAILURE() << "no key table entry holds code 0x" << std::hex << code << " at scan code 0x" << scan;
    return;
  }
  guest_w8(kKeyTables + table * kKeyTableBytes + scan, static_cast<uint8_t>(code <= 0xFF ? code : 0x80 | (code >> 8)));
}

void key_code_to_scan_answer(GuestCpuState& c) {
  const uint32_t k = guest_r32(c.esp + 4) & 0xFFFF;
  // The code is encoded as key_table_put stores it, then the tables are searched as one run of
  // bytes, so a lower table wins and the remainder is the scan code. In the layout 'A' matches at
  // kKeyTableBytes + 0x1E, which answers 0x1E.
  const uint32_t b = k < 256 ? k : ((k >> 8) | 0x80) & 0xFF;
  c.eax = 0;
  for (uint32_t j = 0; j < kKeyTableCount * kKeyTableBytes; ++j) {
    if (guest_r8(kKeyTables + j) == b) {
      c.eax = j % kKeyTableBytes;
      return;
    }
  }
}

void key_translate_answer(GuestCpuState& c) {
  const uint32_t scan = guest_r32(c.esp + 4);
  auto held = [](uint32_t s) { return guest_r8(kKeyStateTable + s) != 0; };
  if (scan == kScanCapsLock) {
    guest_w32(kKeyCapsToggle, guest_r32(kKeyCapsToggle) == 0 ? 1 : 0);
    c.eax = 0;
    return;
  }
  // This is a precedence, not a combination: Alt hides Ctrl, Ctrl hides Shift and Shift hides Caps
  // Lock, so Shift with Caps Lock on still reads the Shift table.
  const uint32_t table = held(kScanAlt)                                  ? 4
                         : held(kScanCtrl)                               ? 3
                         : held(kScanLeftShift) || held(kScanRightShift) ? 1
                         : guest_r32(kKeyCapsToggle) != 0                ? 2
                                                                         : 0;
  if (table == 3 && scan == kScanEsc && guest_r32(kKeyCtrlEscExit) != 0)
    ADD_FAILURE() << "key_translate's stand-in does not end the program on Ctrl+Esc";
  if (scan >= kKeyTableBytes) {
    c.eax = 0;
    return;
  }
  // The bound check has to come first, or a scan code past one table would read bytes of the next.
  // Bit 7 marks a key code: 0xC8 gives 0x48 << 8, which is 0x4800.
  const uint32_t b = guest_r8(kKeyTables + table * kKeyTableBytes + scan);
  c.eax = (b & 0x80) != 0 ? (b & 0x7F) << 8 : b;
}

namespace {
const ContractCase kKeyGetCases[] = {
    {"an empty ring", [](GuestCpuState&) { contract_fake(kWndReadKeyContract, wnd_read_key_none_answer); },
     [](GuestCpuState& c) { key_get_answer(c, 0); }, {}},
    {"Up waiting",
     [](GuestCpuState&) {
       contract_fake(kWndReadKeyContract, [](GuestCpuState& r) { wnd_read_key_answer(r, 0x4800); });
     },
     [](GuestCpuState& c) { key_get_answer(c, 0x4800); }, {}},
};

// The display up, its character source a routine that answers 'x'.
constexpr uint32_t kCtCharSource = 0x4010C0;
const ContractCase kKeyReadCharCases[] = {
    {"the display's source",
     [](GuestCpuState&) {
       guest_w32(kScreenState, 7);
       guest_w32(kKeyCharSource, kCtCharSource);
       fake_routine(kCtCharSource).eax = 'x';
     },
     [](GuestCpuState& c) { key_read_char_answer(c, 'x'); }, {}},
};

void raw_case(uint32_t mutex) {
  guest_w32(kInputMutex, mutex);
  guest_w32(kKeyRawMode, 0);
  // Raw mode on must clear these bytes and raw mode off must leave them at 1, so one seed serves
  // both tables of cases.
  for (uint32_t s : {0x01u, 0x1Du, 0x48u, 0x7Fu}) guest_w8(kKeyStateTable + s, 1);
}
#define KEY_CT_STATE {kKeyRawMode}, {kKeyStateTable + 0x01, 1}, {kKeyStateTable + 0x1D, 1}, \
  {kKeyStateTable + 0x48, 1}, {kKeyStateTable + 0x7F, 1}
const ContractCase kKeyRawModeOnCases[] = {
    {"the input mutex there", [](GuestCpuState&) { raw_case(0x777); }, key_raw_mode_on_answer,
     {KEY_CT_STATE, {kInputMutex}}},
    {"no input mutex yet",
     [](GuestCpuState&) {
       raw_case(0);
       FakeStub& create = fake_stub("CreateMutexA", 3);
       create.fn = [](uint32_t) { return 0x4321u; };
       import_slot_bind(kImportSlotCreateMutexA, create.address);
     },
     key_raw_mode_on_answer, {KEY_CT_STATE, {kInputMutex}}},
};
const ContractCase kKeyRawModeOffCases[] = {
    {"raw mode on",
     [](GuestCpuState&) {
       raw_case(0x777);
       guest_w32(kKeyRawMode, 1);
     },
     key_raw_mode_off_answer, {KEY_CT_STATE}},
};
#undef KEY_CT_STATE

// A layout: 'a' and 'A' at 0x1E, Up at 0x48, Enter at 0x1C in the plain, Shift and Caps Lock
// tables; Ctrl+A (1) at 0x1E in the Ctrl table.
void layout_case(GuestCpuState& c, uint32_t arg) {
  // Emptying the tables first means a search can find only the entries put below, and the Alt
  // table stays empty.
  for (uint32_t t = 0; t < kKeyTableCount; ++t) {
    for (uint32_t s = 0; s < kKeyTableBytes; ++s) guest_w8(kKeyTables + t * kKeyTableBytes + s, 0);
  }
  for (uint32_t t = 0; t < 3; ++t) {
    key_table_put(t, 0x1E, t == 0 ? 'a' : 'A');
    key_table_put(t, 0x48, 0x4800);
    key_table_put(t, 0x1C, 13);
  }
  key_table_put(3, 0x1E, 1);
  for (uint32_t s = 0; s < kKeyStateTableBytes; ++s) guest_w8(kKeyStateTable + s, 0);
  guest_w32(kKeyCapsToggle, 0);
  guest_w32(kKeyCtrlEscExit, 0);
  push(c, arg);
}
#define KEY_CT_SCAN(what, code) \
  {what, [](GuestCpuState& c) { layout_case(c, code); }, key_code_to_scan_answer, {}}
// With this layout the answers are 0x1E, 0x1E, 0x48, 0 and 0x1C; in the last case 0x7000D masked
// to 16 bits is 0x0D.
const ContractCase kKeyCodeToScanCases[] = {
    KEY_CT_SCAN("a character of the plain table", 'a'), KEY_CT_SCAN("a character of the Shift table", 'A'),
    KEY_CT_SCAN("a key code", 0x4800),                 KEY_CT_SCAN("a character no table holds", 'q'),
    KEY_CT_SCAN("Enter, its high half ignored", 0x7000D),
};
#undef KEY_CT_SCAN

void translate_case(GuestCpuState& c, uint32_t scan, uint32_t held, uint32_t caps) {
  layout_case(c, scan);
  // This has to follow layout_case, which clears the state table and the toggle. A held value of 0
  // means no modifier is down.
  if (held != 0) guest_w8(kKeyStateTable + held, 1);
  guest_w32(kKeyCapsToggle, caps);
}
#define KEY_CT_TRANSLATE(what, scan, held, caps) \
  {what, [](GuestCpuState& c) { translate_case(c, scan, held, caps); }, key_translate_answer, {{kKeyCapsToggle}}}
// The expected answers are 'a', 'A', 'A', 1, 0, 0x4800 and then 0 for the rest. The Ctrl case also
// has Caps Lock on, to show that Ctrl wins; the two Caps Lock cases move the toggle from 0 to 1
// and from 1 to 0.
const ContractCase kKeyTranslateCases[] = {
    KEY_CT_TRANSLATE("a plain character", 0x1E, 0, 0),
    KEY_CT_TRANSLATE("with Shift held", 0x1E, 0x36, 0),
    KEY_CT_TRANSLATE("with Caps Lock on", 0x1E, 0, 1),
    KEY_CT_TRANSLATE("with Ctrl held", 0x1E, 0x1D, 1),
    KEY_CT_TRANSLATE("with Alt held: no entry", 0x1E, 0x38, 0),
    KEY_CT_TRANSLATE("a key code", 0x48, 0, 0),
    KEY_CT_TRANSLATE("Caps Lock", 0x3A, 0, 0),
    KEY_CT_TRANSLATE("Caps Lock again", 0x3A, 0, 1),
    KEY_CT_TRANSLATE("Ctrl+Esc with the exit off", 0x01, 0x1D, 0),
    KEY_CT_TRANSLATE("a scan code past the tables", 0x60, 0, 0),
};
#undef KEY_CT_TRANSLATE

const ContractCase kKeySetLockCases[] = {
    {"a lock past Scroll Lock",
     [](GuestCpuState& c) {
       // The last argument goes on first: state 1, then lock 3, which ends up nearest the top of
       // the stack.
       push(c, 1);
       push(c, 3);
     },
     nullptr, {}},
};
}  // namespace

#define KEY_CT(name, address, routine, keeps, answers, cases) \
  const RoutineContract name = {address, routine, keeps, answers, 0, cases, sizeof cases / sizeof cases[0]}
KEY_CT(kKeyGetContract, kKeyGet, "key_get", kCtCalleeSaved, kCtEax, kKeyGetCases);
KEY_CT(kKeyReadCharContract, kKeyReadChar, "key_read_char", kCtCalleeSaved, kCtEax, kKeyReadCharCases);
KEY_CT(kKeyRawModeOnContract, kKeyRawModeOn, "key_raw_mode_on", kCtCalleeSaved, 0, kKeyRawModeOnCases);
KEY_CT(kKeyRawModeOffContract, kKeyRawModeOff, "key_raw_mode_off", kCtAll, 0, kKeyRawModeOffCases);
KEY_CT(kKeyCodeToScanContract, kKeyCodeToScan, "key_code_to_scan", kCtAllButEax, kCtEax, kKeyCodeToScanCases);
KEY_CT(kKeyTranslateContract, kKeyTranslate, "key_translate", kCtCalleeSaved, kCtEax, kKeyTranslateCases);
KEY_CT(kKeySetLockContract, kKeySetLock, "key_set_lock", kCtCalleeSaved, 0, kKeySetLockCases);
#undef KEY_CT
