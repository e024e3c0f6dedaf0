#pragma once
// Unbuffered sequential file access for the streaming reader: opens that report the file's I/O
// unit (its drive's sector size), reads counted in units, seeks that answer the new position.
// Stack arguments (caller removes them), eax, ebx, esi, edi and ebp kept. No archive fallback.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kFileRawOpenEx = 0x4A1FF0;    // name, handle*, offset*, size*, unit*, fatal; eax = 1 or 0
constexpr uint32_t kFileRawOpen = 0x4A2090;      // the first five; fatal set
constexpr uint32_t kFileRawTryOpen = 0x4A20BC;   // the first five; fatal clear
constexpr uint32_t kFileRawRefuse = 0x4A20E8;    // none; always fatal
constexpr uint32_t kFileRawClose = 0x4A20F8;     // handle
constexpr uint32_t kFileRawReadEx = 0x4A2108;    // handle, buffer, units, fatal; eax = bytes or 0
constexpr uint32_t kFileRawRead = 0x4A2178;      // handle, buffer, units; fatal set
constexpr uint32_t kFileRawTryRead = 0x4A2194;   // handle, buffer, units; fatal clear
constexpr uint32_t kFileRawSeekEx = 0x4A21B0;    // handle, position, fatal; eax = position after
constexpr uint32_t kFileRawSeek = 0x4A21FC;      // handle, position; fatal when the seek fails
constexpr uint32_t kFileRawTrySeek = 0x4A2230;   // handle, position; never fatal

// Messages (game data).
constexpr uint32_t kFileRawMsgOpenFailed = 0x4B6320;  // %: the name
constexpr uint32_t kFileRawMsgRefused = 0x4B6370;
constexpr uint32_t kFileRawMsgNotOpen = 0x4B639C;
constexpr uint32_t kFileRawMsgSeekError = 0x4B63BC;
constexpr uint32_t kFileRawMsgSeekFailed = 0x4B63DC;

void file_raw_open_ex(GuestCpuState& c);
void file_raw_open(GuestCpuState& c);
void file_raw_try_open(GuestCpuState& c);
void file_raw_refuse(GuestCpuState& c);
void file_raw_close(GuestCpuState& c);
void file_raw_read_ex(GuestCpuState& c);
void file_raw_read(GuestCpuState& c);
void file_raw_try_read(GuestCpuState& c);
void file_raw_seek_ex(GuestCpuState& c);
void file_raw_seek(GuestCpuState& c);
void file_raw_try_seek(GuestCpuState& c);
