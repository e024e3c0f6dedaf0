#pragma once
// Contracts of the file layer's open, read, close and seek that the scene's tests stand in for.
// Stack arguments the caller removes; ebx, esi, edi and ebp kept; the answer in eax. The fakes
// keep their own files; the answers give the registers and result words the routines give.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// file_open (name, handle*, offset*, size*) and file_try_open (the same, no stop on a missing
// file): a loose file opened writes its handle, offset 0 and its size (the offset and size words
// only where their addresses are not 0) and answers 1. A missing file (file_try_open; outside any
// archive) writes handle 0, offset 0 and size 0 and answers 0.
extern const RoutineContract kFileOpenContract;
extern const RoutineContract kFileTryOpenContract;
void file_open_loose_answer(GuestCpuState& c, uint32_t handle, uint32_t size);
void file_try_open_missing_answer(GuestCpuState& c);

// file_read (handle, buffer, count): answers count when the whole count was read, 0 when the file
// held fewer bytes (those it held are in the buffer) or the handle is not open.
extern const RoutineContract kFileReadContract;
void file_read_answer(GuestCpuState& c, uint32_t moved);  // moved: the bytes the fake copied

// file_close (handle): answers 1 when the handle was open, 0 when not (handle 0 among them).
extern const RoutineContract kFileCloseContract;
void file_close_answer(GuestCpuState& c, bool was_open);

// file_seek (handle, position): answers the position the file is at after the move.
extern const RoutineContract kFileSeekContract;
void file_seek_answer(GuestCpuState& c, uint32_t position);
