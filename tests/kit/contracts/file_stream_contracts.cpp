#include "tests/kit/contracts/file_stream_contracts.h"

#include "game/lib/file/file_stream.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void stream_release_chunk_answer(GuestCpuState& c) {
  const uint32_t chunk = arg<1>(c);
  guest_w32(chunk + kChunkTag, kChunkReleased);
  c.eax = chunk;
}

namespace {
constexpr uint32_t kFstCtStream = 0x2A20000;
constexpr uint32_t kFstCtChunk = 0x2A21000;

// The stream and the offset on the stack; the request queue stands in (the reader would serve
// the restart on its own thread).
void fst_ct_seek(GuestCpuState& c, uint32_t offset) {
  fake_routine(kStreamQueueRequest);
  push(c, offset);
  push(c, kFstCtStream);
}
const ContractCase kStreamQueueSeekCases[] = {
    {"a restart at the start", [](GuestCpuState& c) { fst_ct_seek(c, 0); }, nullptr, {}},
    {"a restart at a loop offset", [](GuestCpuState& c) { fst_ct_seek(c, 0x12345); }, nullptr, {}},
};

// A chunk of the ring taken by the consumer (its tag an id), the handle and the chunk on the stack.
void fst_ct_release(GuestCpuState& c, uint32_t handle) {
  guest_w32(kFstCtChunk + kChunkTag, 0x31534E44);
  guest_w32(kFstCtChunk + 4, 0x40);
  push(c, kFstCtChunk);
  push(c, handle);
}
const ContractCase kStreamReleaseChunkCases[] = {
    {"a chunk given back", [](GuestCpuState& c) { fst_ct_release(c, kFstCtStream); }, stream_release_chunk_answer,
     {{kFstCtChunk + kChunkTag}, {kFstCtChunk + 4}}},
    {"the handle is not read", [](GuestCpuState& c) { fst_ct_release(c, 0); }, stream_release_chunk_answer,
     {{kFstCtChunk + kChunkTag}, {kFstCtChunk + 4}}},
};
}  // namespace

const RoutineContract kStreamQueueSeekContract = {kStreamQueueSeek, "stream_queue_seek", kCtCalleeSaved, 0, 0,
                                                  kStreamQueueSeekCases,
                                                  sizeof kStreamQueueSeekCases / sizeof kStreamQueueSeekCases[0]};
const RoutineContract kStreamReleaseChunkContract = {
    kStreamReleaseChunk, "stream_release_chunk", kCtCalleeSaved, kCtEax, 0, kStreamReleaseChunkCases,
    sizeof kStreamReleaseChunkCases / sizeof kStreamReleaseChunkCases[0]};
