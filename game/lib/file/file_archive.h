#pragma once
// The read-only open with the data archive fallback: a name that is not a plain file is looked up
// in the archive's directory by a lookup routine the game's settings name, and the archive's own
// handle comes back positioned at the member.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// name, handle*, offset*, size*, fatal; eax = 1 (plain file), the member size, or 0.
constexpr uint32_t kFileOpenEx = 0x48828C;

// ArchiveConfig: the archive settings (game data, written by no routine).
constexpr uint32_t kArchiveConfig = 0x4C781C;
constexpr uint32_t kArchiveName = 0x4C781C;           // NUL-terminated; first byte 0 = no archive
constexpr uint32_t kArchiveNameBytes = 40;
constexpr uint32_t kArchiveDirectoryBuffer = 0x4C7844;  // guest address of the directory buffer
constexpr uint32_t kArchiveLookup = 0x4C7848;           // guest address of the lookup routine; 0 = none
constexpr uint32_t kArchiveMemberSizeVar = 0x4C784C;    // address of the dword the lookup fills
constexpr uint32_t kArchiveDirectoryBytes = 0x4C7850;   // byte count of the directory

constexpr uint32_t kFileMsgNotFound = 0x4B41DC;  // %: the name, the error word

void file_open_ex(GuestCpuState& c);
