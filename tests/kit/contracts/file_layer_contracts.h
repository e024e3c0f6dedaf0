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

// file_save (name, data, count): writes the count bytes to a new or truncated file and answers 1,
// 0 when the file cannot be created (no stop). The fakes keep their own files.
extern const RoutineContract kFileSaveContract;
void file_save_answer(GuestCpuState& c, bool saved);

// The streaming reader's unbuffered access, as the file layer's stack routines (ebx, esi, edi and
// ebp kept, the answer in eax, the arguments left to the caller):
// file_raw_open (name, handle*, offset*, size*, unit*): an opened file writes its handle, offset 0
// (where the offset's address is not 0), its size and its I/O unit and answers 1. A file that
// cannot be opened is a fatal report; where that report comes back (a stop already under way)
// the routine writes handle 0 and answers 0, leaving the other words as they were.
extern const RoutineContract kFileRawOpenContract;
void file_raw_open_answer(GuestCpuState& c, uint32_t handle, uint32_t size, uint32_t unit);
void file_raw_open_failed_answer(GuestCpuState& c);
// file_raw_read (handle, buffer, units): answers the bytes read when all units × the file's unit
// came, 0 on a short read (the bytes the file held are in the buffer).
extern const RoutineContract kFileRawReadContract;
void file_raw_read_answer(GuestCpuState& c, uint32_t unit, uint32_t moved);  // moved: the bytes copied
// file_raw_seek (handle, position): the file moves to the position cut down to whole units; the
// answer is the position the file is at after the move.
extern const RoutineContract kFileRawSeekContract;
void file_raw_seek_answer(GuestCpuState& c, uint32_t position);
// file_raw_close (handle): answers 1 when the handle was open, 0 when not.
extern const RoutineContract kFileRawCloseContract;
void file_raw_close_answer(GuestCpuState& c, bool was_open);
