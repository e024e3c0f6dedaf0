#pragma once
// Contracts of the packed-data routines that the whole-file loaders' tests stand in for. Stack
// arguments the caller removes; ebx, esi, edi and ebp kept; the answer in eax.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// unpack_size (buffer): the unpacked size the buffer's header gives (bytes 2..4 big-endian, or
// 5..7 for an extended header its decoder honours), 0 when byte 1 is neither 0xFB nor 0x32 (not
// packed). A kind no decoder handles is a fatal report: the answer fails the test there.
extern const RoutineContract kUnpackSizeContract;
void unpack_size_answer(GuestCpuState& c);

// unpack_data (buffer, destination, fatal): hands the buffer to the decoder of its kind and answers
// what the decoder answers, the unpacked size for data decoded whole; 0 when the buffer is not
// packed. The answer gives the header's size for a marked buffer (the stand-in decodes the data
// itself) and 0 for one that is not packed; a kind no decoder handles fails the test.
extern const RoutineContract kUnpackDataContract;
void unpack_data_answer(GuestCpuState& c);
