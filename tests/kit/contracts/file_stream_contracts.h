#pragma once
// Contracts of the streaming reader's routines that the movie player's and the audio stream's
// tests stand in for. Stack arguments the caller removes; ebx, esi, edi and ebp kept.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// stream_queue_seek (stream, offset): queues a restart of the reading at the offset (a request the
// reader serves on its own thread); no answer of use.
extern const RoutineContract kStreamQueueSeekContract;

// stream_release_chunk (handle, chunk): gives the chunk back (its tag word becomes -2) and
// answers the chunk in eax; the handle is not read.
extern const RoutineContract kStreamReleaseChunkContract;
void stream_release_chunk_answer(GuestCpuState& c);
