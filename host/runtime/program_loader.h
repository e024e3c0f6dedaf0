#pragma once
// Loading the game's program file: the release check and conversion, the image laid out at
// 0x400000, the track tables, the imports bound to API stubs, the dispatch table and the thread
// information block.
#include <cstddef>
#include <cstdint>

#include "host/runtime/release_data.h"
#include "host/runtime/routine_table.h"

constexpr uint32_t kProgramDllNameBytes = 64;      // DLL names are kept up to 63 characters
constexpr uint32_t kProgramImportNameBytes = 96;   // import names up to 95
constexpr uint32_t kProgramImageLimit = 0x900000;  // the image must end below the thread block

// Loads the program file at `path` with the program's release data and routine table. 0 on
// success, -1 on failure (the reason is in the log). Runs once, on the main thread, before any
// guest thread exists.
int guest_program_load(const char* path);

// Why the latest load refused the file, in a few words ("" after a load that worked): for the
// player's dialog, which names the reason as the log does.
const char* guest_program_load_refusal();

// The same with given release data and routines (tests).
int guest_program_load_from(const char* path, const ReleaseConversionData& release, RoutineTableView routines);

// The same from the file's bytes already in memory (`size` must be the program's size; the buffer
// is converted in place); `path` names the file in the log lines.
int guest_program_load_buffer(const char* path, uint8_t* file, size_t size);
int guest_program_load_bytes(const char* path, uint8_t* file, size_t size, const ReleaseConversionData& release,
                             RoutineTableView routines);
