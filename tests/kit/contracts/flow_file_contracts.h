#pragma once
// Contracts of the session flow's settings file and save dialogs that the screens' and the outer
// loop's tests stand in for. They keep ebx, esi, edi and ebp.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// cfg_load_config: eax = 0 when the settings file was read whole into the settings block, 1 when
// the defaults were set (no file, or one of the wrong size, which is removed).
extern const RoutineContract kCfgLoadConfigContract;
// The answer for a settings file holding the settings block at `file` (fields in range, no
// joystick kind to repair): the block copied, eax = 0.
void cfg_load_config_read_answer(GuestCpuState& c, uint32_t file);
// The answer with no settings file: the defaults routine called, eax = 1.
void cfg_load_config_defaults_answer(GuestCpuState& c);

// cfg_save_config: writes the settings file when the drive has room; no register answered, no
// guest word of its own left changed.
extern const RoutineContract kCfgSaveConfigContract;

// game_save_event_dialog and game_save_replay_dialog: eax = the edit buffer. The replay dialog
// first ends the name at its first '.' within 15 characters; a name left with Esc saves nothing.
// No register answered.
extern const RoutineContract kGameSaveEventDialogContract;
extern const RoutineContract kGameSaveReplayDialogContract;
// The dialog left with Esc: the replay dialog's name ended as it ends it, nothing saved.
void game_save_dialog_left_answer(GuestCpuState& c, bool replay);
