// Stream channels, the consumers' chunk hand-over and the ring measuring routines.
#include "game/lib/file/file_stream.h"
#include "game/lib/file/file_stream_internal.h"

namespace {

// Sums the data bytes of the chunks from `from` up to `to`; the walk stops at anything that is not
// a chunk of this ring, so damaged words cannot make it run away.
uint32_t sum_chunks(uint32_t ring, uint32_t from, uint32_t to) {
  const uint32_t start = ring_word(ring, kRingStart);
  const uint32_t end = ring_word(ring, kRingEnd);
  // No chunk is shorter than its 8-byte header, so a 4096-byte ring holds at most 512 of them; the
  // two extra steps leave room for the wrap.
  const uint32_t step_limit = (end - start) / kChunkHeaderBytes + 2;
  uint32_t sum = 0;
  uint32_t p = from;
  for (uint32_t steps = 0; p != to && steps < step_limit; ++steps) {
    if (ring_wraps_at(ring, p)) {
      p = start;
      guest_loop_tick();
      continue;
    }
    const uint32_t length = guest_r32(p + kChunkLength);
    if (p < start || length < kChunkHeaderBytes || length > end - p) break;
    sum += length - kChunkHeaderBytes;
    p += length;
    guest_loop_tick();
  }
  return sum;
}

// Serves the stream and its channels alike, as both begin with the same ring header. Headers are
// left out of the sum: a chunk of length 108 adds 100.
void bytes_between(GuestCpuState& c, uint32_t from_field, uint32_t to_field, uint32_t entry) {
  KeepRegisters keep(c);
  const uint32_t ring = arg<0>(c);
  const uint32_t mutex = ring_word(ring, kRingMutex);
  stream_mutex_lock(c, mutex, entry);
  const uint32_t sum = sum_chunks(ring, ring_word(ring, from_field), ring_word(ring, to_field));
  stream_mutex_unlock(c, mutex, entry);
  c.eax = sum;
  ret(c);
}

// Reclaiming first lets the measuring routines count chunks released since the last pass as free
// space.
uint32_t reclaimed(GuestCpuState& c, uint32_t ring, uint32_t entry) {
  c.eax = ring;
  call(c, kStreamReclaim, entry);
  return ring;
}

}  // namespace

// The stream must be set up first, because the channel joins the list that starts in its control
// block and borrows its mutex. New channels go to the tail and the reader takes the first filter
// that matches, so the channel opened earlier wins a tie.
void stream_init_channel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t memory = arg<0>(c);
  const uint32_t value = arg<1>(c);
  const uint32_t mask = arg<2>(c);
  const uint32_t total = arg<3>(c);
  // The header's unused words (state, unparsed bytes, queue) start as 0 so that the consumer and
  // request routines find a quiet ring rather than what the block held before.
  for (uint32_t off = 0; off < kChannelHeaderBytes; off += 4) guest_w32(memory + off, 0);
  ring_set(memory, kRingDataEnd, 1);
  // A total of 4272 less the 176-byte header leaves 4096 bytes of ring data.
  ring_set(memory, kRingSize, total - kChannelHeaderBytes);
  const uint32_t start = memory + kChannelHeaderBytes;
  for (uint32_t field : {kRingStart, kRingWrite, kRingCommitted, kRingRead, kRingReclaim}) {
    ring_set(memory, field, start);
  }
  ring_set(memory, kRingFilterMask, mask);
  ring_set(memory, kRingFilterValue, value);
  ring_set(memory, kRingEnd, memory + total);
  const uint32_t stream = guest_r32(kStreamPointer);
  const uint32_t mutex = ring_word(stream, kRingMutex);
  ring_set(memory, kRingMutex, mutex);
  stream_mutex_lock(c, mutex, kStreamInitChannel);
  uint32_t last = stream;
  while (ring_word(last, kRingNext) != 0) {
    last = ring_word(last, kRingNext);
    guest_loop_tick();
  }
  // Linked after its fields are filled, since the reader may route blocks here once it finds the
  // channel in the list.
  ring_set(last, kRingNext, memory);
  ring_set(memory, kRingNext, 0);
  stream_mutex_unlock(c, mutex, kStreamInitChannel);
  c.eax = memory;
  ret(c);
}

void stream_open_channel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t value = arg<0>(c);
  const uint32_t mask = arg<1>(c);
  const uint32_t total = arg<2>(c) + kChannelHeaderBytes;
  const uint32_t flags = arg<3>(c);
  const uint32_t block = call_args(c, kMemAlloc, kStreamOpenChannel, {kStreamChannelName, total, flags});
  if (block == 0) {
    c.eax = 0;  // the allocator's fatal stop came back: no channel
    ret(c);
    return;
  }
  c.eax = call_args(c, kStreamInitChannel, kStreamOpenChannel, {block, value, mask, total});
  ret(c);
}

void stream_close_channel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t handle = arg<0>(c);
  const uint32_t stream = guest_r32(kStreamPointer);
  if (handle == stream) {
    // The reader has to be finished before the rings it writes to are freed.
    stream_stop_reader(c, stream, kStreamCloseChannel);
    uint32_t p = stream;
    while (p != 0) {
      // The link lies inside the block about to be freed, so it is read first.
      const uint32_t next = ring_word(p, kRingNext);
      call_args(c, kMemFree, kStreamCloseChannel, {p});
      p = next;
      guest_loop_tick();
    }
    ret(c);
    return;
  }
  uint32_t before = stream;
  while (ring_word(before, kRingNext) != 0 && ring_word(before, kRingNext) != handle) {
    before = ring_word(before, kRingNext);
    guest_loop_tick();
  }
  // A handle of 0 would equal the link at the end of the list, hence its own test.
  if (ring_word(before, kRingNext) != handle || handle == 0) {
    call_args(c, kDiagFatal, kStreamCloseChannel, {kMsgStreamNoChannel});
    ret(c);
    return;
  }
  const uint32_t mutex = ring_word(stream, kRingMutex);
  stream_mutex_lock(c, mutex, kStreamCloseChannel);
  ring_set(before, kRingNext, ring_word(handle, kRingNext));
  stream_mutex_unlock(c, mutex, kStreamCloseChannel);
  call_args(c, kMemFree, kStreamCloseChannel, {handle});
  ret(c);
}

// Hands out one complete chunk by moving the read position past it. The chunk's bytes stay
// reserved until it is released and stream_reclaim has walked over it.
void stream_next_chunk(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ring = arg<0>(c);
  const uint32_t stream = guest_r32(kStreamPointer);
  // stream_release_chunk signals nothing, so this call is what makes a reader waiting for room
  // measure again.
  call_args(c, kThreadSetEvent, kStreamNextChunk,
            {stream + kStreamThreadRecord, ring_word(stream, kStreamWakeEvent)});
  // A restart pulls the committed position back to the read position, so the chunks still unread
  // are about to be dropped.
  const int32_t state = ring_int(ring, kRingState);
  if (state == kStreamStateOpen || state == kStreamStateRestart) {
    ret_eax(c, 0);
    return;
  }
  if (state == kStreamStateBad) {
    ret_eax(c, kChunkReleased);
    return;
  }
  const uint32_t committed = ring_word(ring, kRingCommitted);
  uint32_t read = ring_word(ring, kRingRead);
  if (read == committed) {
    ret_eax(c, 0);
    return;
  }
  if (ring_wraps_at(ring, read)) {
    read = ring_word(ring, kRingStart);
    ring_set(ring, kRingRead, read);
    // The reader may have wrapped without committing anything at the start yet.
    if (read == committed) {
      ret_eax(c, 0);
      return;
    }
  }
  const int32_t length = static_cast<int32_t>(guest_r32(read + kChunkLength));
  // Once the committed position has wrapped, unread data runs to the ring end: with end 0x2000,
  // read 0x1E00 and committed 0x1100, 0x200 bytes are available.
  const uint32_t available = committed < read ? ring_word(ring, kRingEnd) - read : committed - read;
  if (length > static_cast<int32_t>(available) || length < static_cast<int32_t>(kChunkHeaderBytes)) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t mutex = ring_word(ring, kRingMutex);
  stream_mutex_lock(c, mutex, kStreamNextChunk);
  const uint32_t chunk = ring_word(ring, kRingRead);
  const uint32_t after = chunk + static_cast<uint32_t>(length);
  ring_set(ring, kRingRead, after);
  uint32_t result = chunk;
  // The caller gets no address for an end marker and so cannot release it. It is given back here:
  // directly when it is the oldest chunk held, otherwise by a tag that stream_reclaim will pass
  // over.
  if (guest_r32(chunk + kChunkTag) == kChunkEndMarker) {
    if (chunk == ring_word(ring, kRingReclaim)) {
      ring_set(ring, kRingReclaim, after);
    } else {
      guest_w32(chunk + kChunkTag, kChunkReleased);
    }
    // The wrap mark's value, 0xFFFFFFFF, doubles as the answer -1 for the end of the data.
    result = kChunkWrapMark;
  }
  stream_mutex_unlock(c, mutex, kStreamNextChunk);
  ret_eax(c, result);
}

// Overwrites the tag but keeps the length, which stream_reclaim needs to step over the chunk.
// Callers must read the tag before releasing.
void stream_release_chunk(GuestCpuState& c) {
  const uint32_t chunk = arg<1>(c);
  guest_w32(chunk + kChunkTag, kChunkReleased);
  ret_eax(c, chunk);
}

void stream_bytes_ready(GuestCpuState& c) { bytes_between(c, kRingRead, kRingCommitted, kStreamBytesReady); }

// Counts released chunks too, as long as no reclaim pass has moved over them.
void stream_bytes_held(GuestCpuState& c) { bytes_between(c, kRingReclaim, kRingRead, kStreamBytesHeld); }

// Frees space strictly in ring order. If A, B and C were taken and B and C released, nothing
// moves; releasing A lets one pass free all three. The reader's end_of_file measures room with the
// mutex already held, so the mutex must allow nested locking by its owner.
void stream_reclaim(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ring = c.eax;
  const uint32_t mutex = ring_word(ring, kRingMutex);
  stream_mutex_lock(c, mutex, kStreamReclaim);
  const uint32_t start = ring_word(ring, kRingStart);
  for (;;) {
    const uint32_t reclaim = ring_word(ring, kRingReclaim);
    const uint32_t read = ring_word(ring, kRingRead);
    if (reclaim == read || reclaim == ring_word(ring, kRingCommitted)) break;
    if (ring_wraps_at(ring, reclaim)) {
      if (read == reclaim) ring_set(ring, kRingRead, start);
      ring_set(ring, kRingReclaim, start);
    } else if (guest_r32(reclaim + kChunkTag) == kChunkReleased) {
      const uint32_t length = guest_r32(reclaim + kChunkLength);
      if (length < kChunkHeaderBytes) break;  // not a chunk the reader cut: leave it held
      ring_set(ring, kRingReclaim, reclaim + length);
    } else {
      break;
    }
    guest_loop_tick();
  }
  stream_mutex_unlock(c, mutex, kStreamReclaim);
  c.eax = ring;
  ret(c);
}

// Counts the bytes up to the ring end whether free or not. The reader compares this with
// stream_free_at_write to learn whether that stretch is clear before it wraps.
void stream_space_to_end(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ring = reclaimed(c, c.eax, kStreamSpaceToEnd);
  c.eax = ring_word(ring, kRingEnd) - ring_word(ring, kRingWrite);
  ret(c);
}

// Answers one unbroken stretch from the write position. In a ring from 0x1000 to 0x2000 with write
// at 0x1800, reclaim at 0x1400 gives 0x800 and reclaim at 0x1C00 gives 0x400.
void stream_free_at_write(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ring = reclaimed(c, c.eax, kStreamFreeAtWrite);
  const uint32_t reclaim = ring_word(ring, kRingReclaim);
  const uint32_t write = ring_word(ring, kRingWrite);
  const uint32_t to_end = ring_word(ring, kRingEnd) - write;
  if (reclaim < write) {
    c.eax = to_end;
  } else if (reclaim == write) {
    // When the positions meet, chunks still held mean there is no room; with none held the stretch
    // runs to the end.
    c.eax = ring_word(ring, kRingRead) == reclaim ? to_end : 0;
  } else {
    c.eax = reclaim - write;
  }
  ret(c);
}

// Room gained by wrapping: start 0x1000 and reclaim 0x1400 give 0x400. A write position below
// reclaim has wrapped already, so the answer is 0.
void stream_free_at_start(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ring = reclaimed(c, c.eax, kStreamFreeAtStart);
  const uint32_t reclaim = ring_word(ring, kRingReclaim);
  c.eax = reclaim <= ring_word(ring, kRingWrite) ? reclaim - ring_word(ring, kRingStart) : 0;
  ret(c);
}
