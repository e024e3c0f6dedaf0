#pragma once
// Contracts of the text data readers that the car data's and the computer drivers' tests stand in
// for. Register arguments; the answer in eax.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// cfg_open_data_file (eax = name, edx = mode) leads straight into the run-time fopen: the answer is
// the stream fopen gives, 0 when the file cannot be opened; ebx, esi, edi and ebp kept.
extern const RoutineContract kCfgOpenDataFileContract;
void cfg_open_data_file_answer(GuestCpuState& c, uint32_t stream);

// cfg_close_data_file (eax = stream) leads straight into the run-time fclose: 0 when the stream was
// open and is closed, -1 when it was not open; ebx, esi, edi and ebp kept.
extern const RoutineContract kCfgCloseDataFileContract;
void cfg_close_data_file_answer(GuestCpuState& c, bool was_open);

// cfg_read_data_line (eax = buffer, edx = size, ebx = stream): reads lines until one that does not
// start with LF, CR or "#"; that line (with its LF, at most size - 1 characters, ended by NUL) is
// in the buffer and the answer is the buffer; 0 at the end of the file. Every other register kept.
extern const RoutineContract kCfgReadDataLineContract;
// `line`: the line the stand-in gives (nullptr: the end of the file); cut to the buffer's size.
void cfg_read_data_line_answer(GuestCpuState& c, const char* line);

// cfg_read_fixed and cfg_read_int (eax = stream): the number at the start of the next line that
// is not a comment or empty, as 16.16 or as an integer; 0 at the end of the file. Every other
// register kept. The answer: eax = the value the stand-in read from its line (0 at the end).
extern const RoutineContract kCfgReadFixedContract;
extern const RoutineContract kCfgReadIntContract;
void cfg_read_number_answer(GuestCpuState& c, int32_t value);
