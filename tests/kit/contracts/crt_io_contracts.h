#pragma once
// Contracts of the C run-time's formatting, folder and drive routines that other components'
// tests stand in for.
#include <cstdint>
#include <string>

#include "tests/kit/contract_fake.h"

// rt_sprintf (buffer, format, values...), stack arguments the caller removes: writes the formatted
// text and its NUL into the buffer and answers its length in eax (0 and nothing written for buffer
// 0); every other register kept. The answer formats with the run-time's own formatter.
extern const RoutineContract kRtSprintfContract;
void rt_sprintf_answer(GuestCpuState& c);

// rt_getcwd: eax = buffer, edx = its size; the current folder ("C:\KVR" and the folder inside it)
// and its NUL written when they fit the size, answering the buffer; else nothing written and
// eax = 0. Every other register kept. The answer takes the folder the test's drive holds.
extern const RoutineContract kRtGetcwdContract;
void rt_getcwd_answer(GuestCpuState& c, const std::string& folder);

// rt_dos_getdiskfree: eax = drive (1 = A:, 0 the current folder's), edx = four 16-bit words: total
// clusters, free clusters, sectors per cluster, bytes per sector; answers 0 with the words filled,
// or 15 (no such drive) with nothing written. Every other register kept. The answer takes the
// counts the test's drive reports (the emulated drive's: 120000, 60000, 8, 512).
extern const RoutineContract kRtDosGetdiskfreeContract;
void rt_dos_getdiskfree_answer(GuestCpuState& c, uint16_t total, uint16_t free, uint16_t sectors, uint16_t bytes);
void rt_dos_getdiskfree_failed_answer(GuestCpuState& c);

// The stream routines, register arguments, every register but eax kept. A stream is the guest
// record rt_fopen takes from the guest heap (16 bytes and its read-ahead buffer); a test's files
// are its own (the answers give the registers and words the routines give on them).
// rt_fopen: eax = name, edx = mode ("r", "w" or "a", with "+" and "b"); answers the stream, or 0
// when the file cannot be opened (a missing file read) or the mode is none of those.
extern const RoutineContract kRtFopenContract;
// The answer: `opened`, a stream record taken from the guest heap as the routine takes it.
void rt_fopen_answer(GuestCpuState& c, bool opened);
// rt_fclose: eax = stream; answers 0 and gives the record back, or -1 for no open stream.
extern const RoutineContract kRtFcloseContract;
void rt_fclose_answer(GuestCpuState& c, bool was_open);
// rt_fread: eax = buffer, edx = element size, ebx = count, ecx = stream; the bytes read are in
// the buffer; answers the whole elements read (0 for a stream not open for reading).
extern const RoutineContract kRtFreadContract;
// rt_fwrite: the same arguments; answers the whole elements written.
extern const RoutineContract kRtFwriteContract;
// The answers of both: `bytes` moved (the fake's own copy done), eax = the whole elements.
void rt_fread_answer(GuestCpuState& c, uint32_t bytes);
void rt_fwrite_answer(GuestCpuState& c, uint32_t bytes);

// rt_remove: eax = path; answers 0 when the file was removed, -1 when it could not be.
extern const RoutineContract kRtRemoveContract;
void rt_remove_answer(GuestCpuState& c, bool removed);

// rt_exit: eax = exit status; runs the exit routines (the last registered first), closes every
// stream and ends the process; does not return. The fake's cases have no exit routine registered;
// it ends with the status in eax (ContractProgramEnd).
extern const RoutineContract kRtExitContract;
