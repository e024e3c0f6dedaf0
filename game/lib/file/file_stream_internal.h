#pragma once
// Helpers shared by the streaming reader's files: ring words, the stream mutex, wrap positions.
#include <cstdint>

#include "game/lib/file/file_stream.h"
#include "game/lib/file/file_stream_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

inline uint32_t ring_word(uint32_t ring, uint32_t field) { return guest_r32(ring + field); }
inline int32_t ring_int(uint32_t ring, uint32_t field) { return static_cast<int32_t>(guest_r32(ring + field)); }
inline void ring_set(uint32_t ring, uint32_t field, uint32_t value) { guest_w32(ring + field, value); }
inline void ring_set_int(uint32_t ring, uint32_t field, int32_t value) {
  guest_w32(ring + field, static_cast<uint32_t>(value));
}

inline void stream_mutex_lock(GuestCpuState& c, uint32_t mutex, uint32_t from) {
  call_args(c, kThreadLockMutex, from, {mutex});
}
inline void stream_mutex_unlock(GuestCpuState& c, uint32_t mutex, uint32_t from) {
  call_args(c, kThreadUnlockMutex, from, {mutex});
}

// A chunk needs its 8-byte header inside the ring, so a position closer than that to the ring end
// can only be where the ring wraps (the reader writes the wrap mark there when 4 bytes fit).
inline bool ring_wraps_at(uint32_t ring, uint32_t position) {
  if (ring_word(ring, kRingEnd) - position < kChunkHeaderBytes) return true;
  return guest_r32(position + kChunkTag) == kChunkWrapMark;
}


// The stop shared by stream_shutdown and stream_close_channel: command 8, wake the reader, wait
// until it has stopped, close the start event and the mutex, end the thread.
void stream_stop_reader(GuestCpuState& c, uint32_t stream, uint32_t from);
