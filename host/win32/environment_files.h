#pragma once
// What an installed copy of the game has and the player's copy need not: the command line, the
// environment, paths.dat, kvr.cfg and the folders the game saves into, all made in the user
// folder at every start (the user folder is looked in first, so these take the place of any
// the game folder holds).
#include <cstdint>

constexpr uint32_t kPathsDatRecords = 19;
constexpr uint32_t kPathsDatRecordBytes = 80;
constexpr uint32_t kKvrCfgBytes = 34;
constexpr const char* kGuestCommandLine = "KVR_WIN.EXE";

// The folder texts of paths.dat, by record index.
extern const char* const kPathsDatFolders[kPathsDatRecords];
// The configuration text of kvr.cfg (kKvrCfgBytes bytes, no terminating zero in the file).
extern const char kKvrCfgText[];

// Run once at start, after the program is loaded and before the first guest thread: builds the
// command line and environment block, writes paths.dat and kvr.cfg and makes the save folders.
void emu_guest_environment_setup();

// The command line and the empty environment block in the misc area (emu_environment_block.cpp):
// built by emu_environment_block_setup, 0 before.
void emu_environment_block_setup();
uint32_t emu_command_line_address();
uint32_t emu_environment_address();
// Tests: forgets both addresses (guest memory is reset separately).
void emu_environment_block_reset();
