#pragma once
// Contract of the file layer's whole-file loader that the screens' and the front end's tests stand
// in for.
#include "tests/kit/contract_fake.h"

// file_try_load: (name, flags) reads the file into a new block named after it and answers the
// block's data address in eax, 0 when the file is missing (no stop); ebx, esi, edi and ebp kept,
// the arguments left to the caller.
extern const RoutineContract kFileTryLoadContract;
// The answer: eax = the loaded data (0: the file is missing).
void file_try_load_answer(GuestCpuState& c, uint32_t data);

// file_load_handle: (name, flags) reads the file into a new block named after it and answers the
// block's record in eax; a missing file stops the game inside it, a file of no bytes answers 0
// (no block, no stop); ebx, esi, edi and ebp kept, the arguments left to the caller.
extern const RoutineContract kFileLoadHandleContract;
// The answer: eax = the block record (0: the file has no bytes).
void file_load_handle_answer(GuestCpuState& c, uint32_t record);

// file_load: (name, flags) reads the file into a new block named after it and answers the block's
// data address in eax; a missing file stops the game inside it; ebx, esi, edi and ebp kept, the
// arguments left to the caller.
extern const RoutineContract kFileLoadContract;
// The answer: eax = the loaded data.
void file_load_answer(GuestCpuState& c, uint32_t data);

// file_try_load_into: (name, buffer) reads the whole file into the buffer and answers the buffer
// in eax, 0 when the file is missing or has no bytes (no stop); ebx, esi, edi and ebp kept, the
// arguments left to the caller.
extern const RoutineContract kFileTryLoadIntoContract;
// The answer: eax = the buffer when the file was read into it, else 0.
void file_try_load_into_answer(GuestCpuState& c, bool read);

// file_load_packed_handle_ex: (name, flags, fatal) reads the file into a new block named after it
// and, when its data start with a packed-data header, unpacks it into a block of its own; answers
// the block record in eax, 0 for a missing file with fatal clear (with fatal set a missing file
// stops the game inside it); ebx, esi, edi and ebp kept, the arguments left to the caller. The
// cases cover a file that is not packed and a missing file.
extern const RoutineContract kFileLoadPackedHandleExContract;
// The answer: eax = the block record (0: the file is missing, fatal clear).
void file_load_packed_handle_ex_answer(GuestCpuState& c, uint32_t record);
