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
