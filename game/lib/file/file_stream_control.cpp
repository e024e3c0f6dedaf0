// The stream's control block: set-up, the request slots and queue, and the stop.
#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_stream.h"
#include "game/lib/file/file_stream_internal.h"

namespace {

constexpr int32_t kReaderLevel = 2;
constexpr uint32_t kUnusedThreadWord = 0xFFFFFFFF;

// Slots are packed 155 bytes apart from offset 176, so slot 1 is at 331 and the eighth ends at
// 1416, inside the 1424-byte control block.
uint32_t slot_at(uint32_t stream, uint32_t i) { return stream + kStreamSlots + i * kRequestBytes; }

void copy_name(GuestCpuState& c, uint32_t slot, uint32_t name, uint32_t from) {
  c.eax = slot + kRequestName;
  c.edx = name;
  c.ebx = kRequestNameBytes;
  call(c, kRtStrncpy, from);
  // strncpy writes no terminator when the name fills the field, so the last byte is forced to 0
  // and names are cut to 142 characters. The request's value starts right after it.
  guest_w8(slot + kRequestNameBytes - 1, 0);
}

// Takes a slot under the stream mutex; 0 when none was free (the fatal stop came back).
uint32_t take_slot(GuestCpuState& c, uint32_t from) {
  call(c, kStreamTakeRequest, from);
  return c.eax;
}

// A command makes the reader give up its current wait and take the next request. One already
// pending is left alone, so a stop is not replaced by a serve.
void serve_when_idle(uint32_t stream) {
  if (ring_int(stream, kStreamCommand) == kStreamCommandNone) {
    ring_set_int(stream, kStreamCommand, kStreamCommandServe);
  }
}

// Every request wakes the reader: in its idle states it sleeps on the wake event, and without a
// wake-up it would see the request only at a consumer's next chunk or at the stop. A channel's
// request wakes the reader of the stream that owns it.
void reader_wake(GuestCpuState& c, uint32_t from) {
  const uint32_t owner = guest_r32(kStreamPointer);
  call_args(c, kThreadSetEvent, from, {owner + kStreamThreadRecord, ring_word(owner, kStreamWakeEvent)});
}

// The reset routines: `slot` alone replaces the queue.
void replace_queue(uint32_t stream, uint32_t slot) {
  const uint32_t owner = guest_r32(kStreamPointer);
  uint32_t p = ring_word(stream, kStreamQueueHead);
  while (p != 0) {
    // Read before the slot joins the free list, which reuses the same link word.
    const uint32_t next = guest_r32(p + kRequestNext);
    guest_w32(p + kRequestNext, ring_word(owner, kStreamFreeList));
    ring_set(owner, kStreamFreeList, p);
    p = next;
    guest_loop_tick();
  }
  // One slot can be both head and tail because stream_take_request cleared its link.
  ring_set(stream, kStreamQueueHead, slot);
  ring_set(stream, kStreamQueueTail, slot);
  serve_when_idle(stream);
}

}  // namespace

// Lays out the control block, then starts the reader and waits for it. The reader finds the stream
// through the global pointer, so that word and the fields have to be in place before the thread is
// created.
void stream_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t memory = arg<0>(c);
  const uint32_t total = arg<1>(c);
  const uint32_t read_size = arg<2>(c);
  const uint32_t flag = arg<3>(c);
  guest_w32(kStreamPointer, memory);
  guest_w32(kStreamCursor, memory);
  ring_set(memory, kRingSize, total - kStreamControlBytes);
  ring_set(memory, kStreamFreeList, slot_at(memory, 0));
  // Chains the eight slots into the free list: 0 to 1, 1 to 2 and so on, with link 0 after the
  // last.
  for (uint32_t i = 0; i < kRequestSlotCount; ++i) {
    const uint32_t next = i + 1 < kRequestSlotCount ? slot_at(memory, i + 1) : 0;
    guest_w32(slot_at(memory, i) + kRequestNext, next);
    guest_loop_tick();
  }
  for (uint32_t field : {kRingUnused24, kStreamFile, kRingNext, kStreamQueueHead, kStreamCommand, kStreamUnused34,
                         kStreamUnused2C, kStreamUnused30, kStreamQueueTail}) {
    ring_set(memory, field, 0);
  }
  // With an empty queue this state puts the reader to sleep until the first request.
  ring_set_int(memory, kRingState, kStreamStateTake);
  const uint32_t start = memory + kStreamControlBytes;
  ring_set(memory, kRingStart, start);
  ring_set(memory, kRingEnd, memory + total);
  for (uint32_t field : {kRingWrite, kRingCommitted, kRingRead, kRingReclaim}) ring_set(memory, field, start);
  ring_set(memory, kStreamBadBlockFlag, flag);
  ring_set(memory, kRingReadSize, read_size);

  // The reader signals this event as it starts and locks the mutex in its first pass, so both must
  // exist before the thread. The same event later reports that the reader has stopped.
  call(c, kThreadCreateEvent, kStreamInit);
  ring_set(memory, kStreamStartEvent, c.eax);
  call(c, kThreadCreateMutex, kStreamInit);
  ring_set(memory, kRingMutex, c.eax);
  const uint32_t made = call_args(c, kThreadCreate, kStreamInit,
                                  {kStreamThread, 0, static_cast<uint32_t>(kReaderLevel), kUnusedThreadWord,
                                   memory + kStreamThreadRecord});
  if (made == 0) {
    call_args(c, kDiagFatal, kStreamInit, {kMsgStreamThreadFailed});
    // Should the stop come back there is no reader whose start could be awaited.
    c.eax = memory;
    ret(c);
    return;
  }
  // The reader creates the wake event before it signals, so after this wait requests and consumers
  // can use it.
  call_args(c, kThreadWaitEvent, kStreamInit, {ring_word(memory, kStreamStartEvent)});
  c.eax = memory;
  ret(c);
}

// Flag 0: a bad block puts the reader in its bad state without a fatal message.
void stream_init_tolerant(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kStreamInit, kStreamInitTolerant, {arg<0>(c), arg<1>(c), arg<2>(c), 0});
  ret(c);
}

// Flag 1: a bad block raises the fatal message before the reader enters its bad state.
void stream_init_strict(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kStreamInit, kStreamInitStrict, {arg<0>(c), arg<1>(c), arg<2>(c), 1});
  ret(c);
}

// The ring size excludes the control block: asking for 0x10000 allocates 0x10590, and stream_init
// subtracts the 0x590 again.
void stream_create(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t total = arg<0>(c) + kStreamControlBytes;
  const uint32_t read_size = arg<1>(c);
  const uint32_t flags = arg<2>(c);
  const uint32_t flag = arg<3>(c);
  const uint32_t block = call_args(c, kMemAlloc, kStreamCreate, {kStreamBlockName, total, flags});
  if (block == 0) {
    c.eax = 0;  // the allocator's fatal stop came back: no stream
    ret(c);
    return;
  }
  c.eax = call_args(c, kStreamInit, kStreamCreate, {block, total, read_size, flag});
  ret(c);
}

void stream_create_tolerant(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kStreamCreate, kStreamCreateTolerant, {arg<0>(c), arg<1>(c), arg<2>(c), 0});
  ret(c);
}

void stream_start_reader(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kStreamCreate, kStreamStartReader, {arg<0>(c), arg<1>(c), arg<2>(c), 1});
  ret(c);
}

// Slots come from the global stream's pool even when the request is for a channel. The caller must
// hold the stream mutex, as the free list is changed here without locking.
void stream_take_request(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t stream = guest_r32(kStreamPointer);
  const uint32_t slot = ring_word(stream, kStreamFreeList);
  if (slot == 0) {
    call_args(c, kDiagFatal, kStreamTakeRequest, {kMsgStreamNoSlot});
    c.eax = 0;
  } else {
    ring_set(stream, kStreamFreeList, guest_r32(slot + kRequestNext));
    // The slot may become the queue's tail, whose link has to be 0.
    guest_w32(slot + kRequestNext, 0);
    c.eax = slot;
  }
  c.edx = stream;
  ret(c);
}

// Adds a request at the tail, so requests are served in order. With the start flag set, the reader
// drops its current step for the queue; without it, a busy reader gets there when it reaches the
// end of its file.
void stream_queue_request(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t stream = arg<0>(c);
  const uint32_t name = arg<1>(c);
  const uint32_t kind = arg<2>(c);
  const uint32_t value = arg<3>(c);
  const uint32_t start = arg<4>(c);
  const uint32_t mutex = ring_word(stream, kRingMutex);
  stream_mutex_lock(c, mutex, kStreamQueueRequest);
  const uint32_t slot = take_slot(c, kStreamQueueRequest);
  if (slot != 0) {
    copy_name(c, slot, name, kStreamQueueRequest);
    guest_w32(slot + kRequestKind, kind);
    guest_w32(slot + kRequestValue, value);
    const uint32_t tail = ring_word(stream, kStreamQueueTail);
    // The reader zeroes the tail when it takes the last request, so a tail of 0 means the head
    // must be set too.
    if (tail == 0) {
      ring_set(stream, kStreamQueueHead, slot);
    } else {
      guest_w32(tail + kRequestNext, slot);
    }
    ring_set(stream, kStreamQueueTail, slot);
    if (start != 0) serve_when_idle(stream);
    reader_wake(c, kStreamQueueRequest);
  }
  stream_mutex_unlock(c, mutex, kStreamQueueRequest);
  ret(c);
}

// Opening leads to a restart, which drops main-ring chunks that were committed but not yet taken.
void stream_queue_file(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kStreamQueueRequest, kStreamQueueFile,
            {arg<0>(c), arg<1>(c), static_cast<uint32_t>(kStreamStateOpen), 0, 1});
  ret(c);
}

// This kind continues at the committed position, so chunks of the previous file stay readable
// ahead of the new one.
void stream_append_file(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kStreamQueueRequest, kStreamAppendFile,
            {arg<0>(c), arg<1>(c), static_cast<uint32_t>(kStreamStateAppend), 0, 0});
  ret(c);
}

// The offset counts from the start of the file's data: with data at 0x800, offset 0x100 seeks to
// 0x900. The file stays open, so the name is not used to open anything.
void stream_queue_seek(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kStreamQueueRequest, kStreamQueueSeek,
            {arg<0>(c), kStreamSeekName, static_cast<uint32_t>(kStreamStateRestart), arg<1>(c), 1});
  ret(c);
}

void stream_append_seek(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kStreamQueueRequest, kStreamAppendSeek,
            {arg<0>(c), kStreamSeekName, static_cast<uint32_t>(kStreamStateContinue), arg<1>(c), 0});
  ret(c);
}

// Replaces the waiting requests and empties the main ring and the channels before reading. Chunks
// a consumer still holds lose their protection and may be overwritten.
void stream_reset_file(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t stream = arg<0>(c);
  const uint32_t name = arg<1>(c);
  const uint32_t mutex = ring_word(stream, kRingMutex);
  stream_mutex_lock(c, mutex, kStreamResetFile);
  const uint32_t slot = take_slot(c, kStreamResetFile);
  if (slot != 0) {
    copy_name(c, slot, name, kStreamResetFile);
    guest_w32(slot + kRequestKind, static_cast<uint32_t>(kStreamStateOpenEmpty));
    guest_w32(slot + kRequestValue, 0);
    replace_queue(stream, slot);
    reader_wake(c, kStreamResetFile);
  }
  stream_mutex_unlock(c, mutex, kStreamResetFile);
  ret(c);
}

// Like stream_reset_file but within the open file, so no name is copied into the slot.
void stream_reset_seek(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t stream = arg<0>(c);
  const uint32_t offset = arg<1>(c);
  const uint32_t mutex = ring_word(stream, kRingMutex);
  stream_mutex_lock(c, mutex, kStreamResetSeek);
  const uint32_t slot = take_slot(c, kStreamResetSeek);
  if (slot != 0) {
    guest_w32(slot + kRequestKind, static_cast<uint32_t>(kStreamStateEmpty));
    guest_w32(slot + kRequestValue, offset);
    replace_queue(stream, slot);
    reader_wake(c, kStreamResetSeek);
  }
  stream_mutex_unlock(c, mutex, kStreamResetSeek);
  ret(c);
}

// The command is stored before the wake-up so that the woken reader finds it. The handles are
// closed after the wait because the reader uses both until it signals; it closes its file and the
// wake event itself.
void stream_stop_reader(GuestCpuState& c, uint32_t stream, uint32_t from) {
  ring_set_int(stream, kStreamCommand, kStreamCommandStop);
  const uint32_t record = stream + kStreamThreadRecord;
  call_args(c, kThreadSetEvent, from, {record, ring_word(stream, kStreamWakeEvent)});
  call_args(c, kThreadWaitEvent, from, {ring_word(stream, kStreamStartEvent)});
  call_args(c, kThreadCloseHandle, from, {ring_word(stream, kStreamStartEvent)});
  call_args(c, kThreadCloseHandle, from, {ring_word(stream, kRingMutex)});
  call_args(c, kThreadTerminate, from, {record});
}

// Stops the reader but frees no memory, unlike stream_close_channel. A handle other than the
// current stream is ignored.
void stream_shutdown(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t stream = arg<0>(c);
  if (stream == guest_r32(kStreamPointer)) stream_stop_reader(c, stream, kStreamShutdown);
  ret(c);
}
