#pragma once
// The game's C run-time: formatted printing, stream files, folders, the exit list and exit.
//
// Routines with a fixed argument list take eax, edx, ebx, ecx in order; the formatting ones take
// their arguments on the guest stack (caller removes). Routines with a zero address are reached
// only from our own code: they have no table row.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kRtSprintf = 0x473d43;         // stack: buffer, format, values; eax = length
constexpr uint32_t kRtFopen = 0x4821ce;           // eax = name, edx = mode; eax = stream or 0
constexpr uint32_t kRtFclose = 0x482335;          // eax = stream; eax = 0, or -1
constexpr uint32_t kRtFread = 0x487fe1;           // eax = buffer, edx = size, ebx = count, ecx = stream
constexpr uint32_t kRtFwrite = 0x48d5b2;          // same arguments; eax = whole elements written
constexpr uint32_t kRtRemove = 0x48855b;          // eax = path; eax = 0, or -1
constexpr uint32_t kRtChdir = 0x488ffa;           // eax = path; eax = 0, or -1
constexpr uint32_t kRtGetcwd = 0x4960cf;          // eax = buffer, edx = size; eax = buffer, or 0
constexpr uint32_t kRtDosGetdiskfree = 0x496148;  // eax = drive (1 = A, 0 = current), edx = 4 words
constexpr uint32_t kRtExit = 0x49b39f;            // eax = status; does not return
// Where the run-time start-up keeps the address of the argument vector.
constexpr uint32_t kRtArgumentVector = 0x4c78b0;

constexpr uint32_t kRtExitListCapacity = 32;
constexpr uint32_t kRtStreamCapacity = 20;       // open streams at once
constexpr uint32_t kRtStreamBufferBytes = 4096;  // read-ahead per stream

// Formatted printing.
void rt_sprintf(GuestCpuState& c);   // stack: buffer, format, values...
void rt_vsprintf(GuestCpuState& c);  // eax = buffer, edx = format, ebx = guest va_list; no address
void rt_fprintf(GuestCpuState& c);   // stack: stream, format, values...; no address

// Streams.
void rt_fopen(GuestCpuState& c);
void rt_fclose(GuestCpuState& c);
void rt_fread(GuestCpuState& c);
void rt_fwrite(GuestCpuState& c);
void rt_fgets(GuestCpuState& c);  // eax = buffer, edx = size, ebx = stream; eax = buffer or 0; no address
void rt_fseek(GuestCpuState& c);  // eax = stream, edx = offset, ebx = origin; eax = 0 or -1; no address
void rt_ftell(GuestCpuState& c);  // eax = stream; eax = position or -1; no address
void rt_remove(GuestCpuState& c);

// Folders and drives.
void rt_getcwd(GuestCpuState& c);
void rt_chdir(GuestCpuState& c);
void rt_dos_getdiskfree(GuestCpuState& c);

// The exit list and exit.
void rt_atexit(GuestCpuState& c);  // eax = routine; eax = 0, or -1 when the list is full; no address
[[noreturn]] void rt_exit(GuestCpuState& c);

// Run-time state owned by these routines (the stream table and the exit list), for the start-up
// and for tests: forgets every stream (without closing handles) and empties the exit list.
void crt_io_reset();
// Closes every open stream (what exit does after the exit list has run).
void crt_stream_close_all(GuestCpuState& c);
// Writes host bytes to a guest stream (with the stream's text-mode translation); the number of
// bytes taken, or -1 when the stream is not open for writing.
int32_t crt_stream_write(GuestCpuState& c, uint32_t stream, const char* data, uint32_t count);
// Forgets every stream without closing its handle (part of crt_io_reset).
void crt_io_reset_streams();
