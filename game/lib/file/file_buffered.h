#pragma once
// Buffered files over the game's C run-time streams: reading with a 4 KB read-ahead, writing
// straight through, seeking, closing. Register arguments eax, edx, ebx; result in eax; every
// other register is kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kBfileOpenRead = 0x49D780;   // eax = name; eax = record or 0
constexpr uint32_t kBfileOpenWrite = 0x49D81C;  // eax = name; eax = record or 0
constexpr uint32_t kBfileClose = 0x49D87C;      // eax = record (0 allowed); eax = 1
constexpr uint32_t kBfileRead = 0x49D898;       // eax = record, edx = destination, ebx = count; eax = bytes
constexpr uint32_t kBfileWrite = 0x49D978;      // eax = record, edx = source, ebx = count; eax = 1
constexpr uint32_t kBfileSeek = 0x49D9A8;       // eax = record, edx = position; eax = 1 or 0

// Stream mode strings (game data).
constexpr uint32_t kBfileModeRead = 0x4B608C;
constexpr uint32_t kBfileModeWrite = 0x4B6090;

// BufferedFile, 4124 bytes.
constexpr uint32_t kBufferedFileBytes = 0x101C;
constexpr uint32_t kBufferedFileStream = 0x0000;
constexpr uint32_t kBufferedFileBase = 0x0004;
constexpr uint32_t kBufferedFilePosition = 0x0008;
constexpr uint32_t kBufferedFileSize = 0x000C;
constexpr uint32_t kBufferedFileBuffer = 0x0010;
constexpr uint32_t kBufferedFileBufferBytes = 4096;
constexpr uint32_t kBufferedFileNext = 0x1010;
constexpr uint32_t kBufferedFileUnread = 0x1014;
constexpr uint32_t kBufferedFileMode = 0x1018;  // 0 reading, 1 writing

void bfile_open_read(GuestCpuState& c);
void bfile_open_write(GuestCpuState& c);
void bfile_close(GuestCpuState& c);
void bfile_read(GuestCpuState& c);
void bfile_write(GuestCpuState& c);
void bfile_seek(GuestCpuState& c);
