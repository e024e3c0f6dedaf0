#pragma once
// Event and replay saves: the event file loader and writer, the copy of the last replay, the two
// save dialogs, and the filter that keeps the game's own files out of the saved-files list.
//
// Register arguments; ebx, esi, edi and ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kGameLoadEventFile = 0x42A484;     // eax = name
constexpr uint32_t kGameWriteEventFile = 0x42A580;    // eax = path; eax = 1 written, 0 not
constexpr uint32_t kGameCopyFile = 0x42A5E8;          // eax = destination path; eax = 1 or 0
constexpr uint32_t kGameSaveEventDialog = 0x42A680;   // eax = edit buffer
constexpr uint32_t kGameSaveReplayDialog = 0x42A9F8;  // eax = edit buffer
constexpr uint32_t kGameDropReservedNames = 0x42AD94;  // eax = address of the list's i16 count

// Game data.
constexpr uint32_t kEventLoadPattern = 0x4AEE30;    // %s: the name
constexpr uint32_t kMsgEventFileSize = 0x4AEE34;
constexpr uint32_t kEventBlockName = 0x4AEE58;
constexpr uint32_t kReplayCopyBlockName = 0x4AEE80;
constexpr uint32_t kEventTitleSecond = 0x4AEE8C, kEventTitleFirst = 0x4AEEA0;
constexpr uint32_t kEventPathPattern = 0x4AEEB0;    // %s%s: savegame folder, name
constexpr uint32_t kEventReplaceSecond = 0x4AEEBC, kEventReplaceFirst = 0x4AEED0;
constexpr uint32_t kEventSavedSecond = 0x4AEEE0, kEventSavedFirst = 0x4AEEF4;
constexpr uint32_t kReplayTitleSecond = 0x4AEF00, kReplayTitleFirst = 0x4AEF1C;
constexpr uint32_t kReplayPathPatternSave = 0x4AEF2C;  // %s%s: replay folder, name
constexpr uint32_t kReplayReservedNames[4] = {0x4AEF38, 0x4AEF40, 0x4AEF48, 0x4AEF50};
constexpr uint32_t kReplayReservedSecond = 0x4AEF58, kReplayReservedFirst = 0x4AEF80;
constexpr uint32_t kReplayReplaceSecond = 0x4AEFA0, kReplayReplaceFirst = 0x4AEFB8;
constexpr uint32_t kReplaySavedSecond = 0x4AEFCC, kReplaySavedFirst = 0x4AEFE8;
constexpr uint32_t kListReservedNames[4] = {0x4AEFF8, 0x4AF004, 0x4AF010, 0x4AF01C};
constexpr uint32_t kSavedFileNames = 0x4FA1DC;  // 100 entries of 20 bytes
constexpr uint32_t kSavedFileNameBytes = 20;
constexpr uint32_t kSavedFileNameEntries = 100;

// Figures of the dialogs.
constexpr uint32_t kSaveNameMax = 8;        // characters the text entry takes
constexpr uint32_t kSaveSound = 72;         // front-end sound after a save or a cancel
constexpr uint32_t kSaveMessageTicks = 100;
constexpr uint32_t kDarkening = 0x9000;     // 16.16 factor of each colour component
constexpr uint32_t kFrameColour = 0xFF0000;

void game_load_event_file(GuestCpuState& c);
void game_write_event_file(GuestCpuState& c);
void game_copy_file(GuestCpuState& c);
void game_save_event_dialog(GuestCpuState& c);
void game_save_replay_dialog(GuestCpuState& c);
void game_drop_reserved_names(GuestCpuState& c);
