/*
 * Gives the answers for loading and saving the settings file and for leaving the two save dialogs,
 * with the cases that check them. The load cases steer the routine through a faked file open: no
 * handle or a wrong size leads to the defaults, and the right size leads to a copy of the block.
 * The save and dialog cases fake the disk, memory, drawing and text entry routines in the same
 * way. The setups share fixed guest addresses for the file block, the bitmaps and the edit buffer.
 */
#include "tests/kit/contracts/flow_file_contracts.h"

#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_saves.h"
#include "host/runtime/guest_memory.h"
#include "tests/kit/contracts/frontend_contracts.h"

namespace {

// Expands to two initialisers, the array and its element count, so the argument must be a real
// array and not a pointer.
#define FF_CT_CASES(name) name, sizeof name / sizeof name[0]

constexpr uint32_t kFfCtBlock = 0x2100000;   // the block the file is read into
constexpr uint32_t kFfCtBitmap = 0x2200000;  // the dialogs' bitmaps
constexpr uint32_t kFfCtBuffer = 0x2300000;  // the edit buffer

void ff_ct_fakes(std::initializer_list<uint32_t> addresses) {
  for (uint32_t a : addresses) fake_routine(a);
}

// The settings file's name, and the file layer answering an open with `handle` and `size`.
void ff_ct_settings_file(uint32_t handle, uint32_t size) {
  guest_string_write(kCfgFileNameFormat, "%sconfig.dat");
  guest_string_write(path_entry(0), "gamedata/config/");
  // The open's lambda captures nothing and reads these statics when it runs, so they hold the
  // values of the latest setup.
  static uint32_t h, s;
  h = handle;
  s = size;
  fake_routine(kFileTryOpen).body = [](GuestCpuState& f) {
    // The open reports through its arguments as well as eax: the handle goes through the second
    // and the size through the fourth.
    guest_w32(arg<1>(f), h);
    guest_w32(arg<3>(f), s);
    f.eax = h != 0 ? 1 : 0;
  };
  ff_ct_fakes({kFileClose, kRtRemove, kMemFree});
  // The defaults routine leaves a mark the answer must leave too.
  fake_routine(kCfgDefaultConfig).body = [](GuestCpuState&) { guest_w16(kUnlockLevel, 2); };
  // Starts at 1 so that the 2 left by the defaults routine, or copied from the file, is a visible
  // change.
  guest_w16(kUnlockLevel, 1);
}
const ContractCase kCfgLoadConfigCases[] = {
    {"no settings file: the defaults, 1", [](GuestCpuState&) { ff_ct_settings_file(0, 0); },
     cfg_load_config_defaults_answer, {{kUnlockLevel, 2}}},
    {"a file of the wrong size: the defaults, 1", [](GuestCpuState&) { ff_ct_settings_file(5, 100); },
     cfg_load_config_defaults_answer, {{kUnlockLevel, 2}}},
    {"read whole: the file's block, 0",
     [](GuestCpuState&) {
       // The size must equal kGameConfigBytes, or the case would take the path that sets the
       // defaults.
       ff_ct_settings_file(5, kGameConfigBytes);
       // Clears the block before the chosen fields are written, so the rest of the copied settings
       // has known contents.
       for (uint32_t i = 0; i < kGameConfigBytes; ++i) guest_w8(kFfCtBlock + i, 0);
       guest_string_write(kFfCtBlock, "Tester");
       // The file has the same layout as the settings block, so a field's place in the file is its
       // guest address less the start of the block.
       guest_w16(kFfCtBlock + (rs(kRsMusicVolume) - kGameConfig), 77);
       guest_w16(kFfCtBlock + (kUnlockLevel - kGameConfig), 2);
       fake_routine(kMemAlloc).eax = kFfCtBlock;
       fake_routine(kFileRead).eax = kGameConfigBytes;
     },
     [](GuestCpuState& c) { cfg_load_config_read_answer(c, kFfCtBlock); },
     {{kPlayerName, 4}, {rs(kRsMusicVolume), 2}, {kUnlockLevel, 2}, {kControlSettings, 4}}},
};

const ContractCase kCfgSaveConfigCases[] = {
    {"no room on the drive: nothing written",
     [](GuestCpuState&) {
       // The space check answers 0, and the block's first word is listed for the case because a
       // refused save must leave it alone.
       fake_routine(kFeDiskHasSpace).eax = 0;
       fake_routine(kMemAlloc).eax = kFfCtBlock;
     },
     nullptr,
     {{kFfCtBlock, 4}}},
    {"the write refused: the old file kept",
     [](GuestCpuState&) {
       guest_string_write(kCfgFileNameFormat, "%sconfig.dat");
       guest_string_write(path_entry(0), "gamedata/config/");
       guest_w32(kFfCtBlock, 0x11223344);
       fake_routine(kFeDiskHasSpace).eax = 1;
       fake_routine(kMemAlloc).eax = kFfCtBlock;
       fake_routine(kMemBlockSize).eax = kGameConfigBytes;
       // There is room this time, so the case gets as far as the save, which answers 0 for a
       // failed write.
       fake_routine(kFileSave).eax = 0;
       ff_ct_fakes({kRtRemove, kMemFree});
     },
     nullptr,
     {}},
};

// A dialog left with Esc: its drawing stood in for, the text entry answering 0.
void ff_ct_dialog(const char* name) {
  guest_string_write(kFfCtBuffer, name);
  fake_routine(kBmpCreate).eax = kFfCtBitmap;
  ff_ct_fakes({kPalBuildTintRemap, kPalSetRemap, kGfxBegin, kShapeDraw, kRasterShadePolygonArgs, kGfxRgbToPixel,
               kRasterDrawRectOutline, kTextSelectColour, kTextDrawCentred, kGfxBeginBack, kGfxPresent, kFePlaySound,
               kBmpDestroy, kFeCursorUpdate});
  // Faked through its own contract, unlike the plain fakes above; the 0 in eax is what tells the
  // dialog that Esc was pressed.
  contract_fake(kTextEntryRunContract, [](GuestCpuState& e) { e.eax = 0; });
}
// Covers 17 bytes, one past the furthest place a terminator can go (offset 15), so a write just
// beyond the limit would show too.
#define FF_CT_BUFFER_WORDS \
  { {kFfCtBuffer, 4}, {kFfCtBuffer + 4, 4}, {kFfCtBuffer + 8, 4}, {kFfCtBuffer + 12, 4}, {kFfCtBuffer + 16, 1}, }
const ContractCase kGameSaveEventDialogCases[] = {
    {"left with Esc",
     [](GuestCpuState& c) {
       ff_ct_dialog("race.one");
       c.eax = kFfCtBuffer;
     },
     [](GuestCpuState& c) { game_save_dialog_left_answer(c, false); }, FF_CT_BUFFER_WORDS},
};
// The three names take the three ways out of the scan: a '.' at 3, no end within 15 characters,
// and a terminator at 4.
const ContractCase kGameSaveReplayDialogCases[] = {
    {"left with Esc: the name ended at its '.'",
     [](GuestCpuState& c) {
       ff_ct_dialog("lap.rpl");
       c.eax = kFfCtBuffer;
     },
     [](GuestCpuState& c) { game_save_dialog_left_answer(c, true); }, FF_CT_BUFFER_WORDS},
    {"left with Esc: a long name ended at 15",
     [](GuestCpuState& c) {
       ff_ct_dialog("abcdefghijklmnopqrst");
       c.eax = kFfCtBuffer;
     },
     [](GuestCpuState& c) { game_save_dialog_left_answer(c, true); }, FF_CT_BUFFER_WORDS},
    {"left with Esc: a short name kept",
     [](GuestCpuState& c) {
       ff_ct_dialog("best");
       c.eax = kFfCtBuffer;
     },
     [](GuestCpuState& c) { game_save_dialog_left_answer(c, true); }, FF_CT_BUFFER_WORDS},
};

}  // namespace

void cfg_load_config_read_answer(GuestCpuState& c, uint32_t file) {
  // When the test built its settings in the settings block itself, there is nothing to copy.
  if (file != kGameConfig)
    for (uint32_t i = 0; i < kGameConfigBytes; ++i) guest_w8(kGameConfig + i, guest_r8(file + i));
  c.eax = 0;
}

void cfg_load_config_defaults_answer(GuestCpuState& c) {
  // Calls the routine through the guest, so a test's own fake of it runs. eax is set afterwards
  // because the call may change it.
  call(c, kCfgDefaultConfig, kCfgLoadConfig);
  c.eax = 1;
}

void game_save_dialog_left_answer(GuestCpuState& c, bool replay) {
  // The event dialog does not cut the name, so "race.one" stays whole.
  if (!replay) return;
  const uint32_t buffer = c.eax;
  constexpr uint32_t kChars = 15;
  // Used when the scan finds neither '.' nor a terminator: the 20-letter name gets its zero at
  // offset 15 and keeps "abcdefghijklmno".
  uint32_t end = kChars;
  for (uint32_t i = 0; i < kChars; ++i) {
    const uint8_t ch = guest_r8(buffer + i);
    if (ch == '.' || ch == 0) {
      end = i;
      break;
    }
  }
  // "lap.rpl" becomes "lap", with the bytes after the new zero untouched. For "best" this rewrites
  // the zero already at offset 4.
  guest_w8(buffer + end, 0);
}

const RoutineContract kCfgLoadConfigContract = {kCfgLoadConfig, "cfg_load_config", kCtCalleeSaved, kCtEax, 0,
                                                FF_CT_CASES(kCfgLoadConfigCases)};
// The answered mask is 0, so a caller must not read a result from eax.
const RoutineContract kCfgSaveConfigContract = {kCfgSaveConfig, "cfg_save_config", kCtCalleeSaved, 0, 0,
                                                FF_CT_CASES(kCfgSaveConfigCases)};
const RoutineContract kGameSaveEventDialogContract = {kGameSaveEventDialog, "game_save_event_dialog", kCtCalleeSaved,
                                                      0, 0, FF_CT_CASES(kGameSaveEventDialogCases)};
const RoutineContract kGameSaveReplayDialogContract = {kGameSaveReplayDialog, "game_save_replay_dialog",
                                                       kCtCalleeSaved, 0, 0, FF_CT_CASES(kGameSaveReplayDialogCases)};
