// The reader thread: its request loop, the open, restart and empty states, and the data path that
// reads the file into the rings, cuts it into its blocks and routes each block to its ring.
#include <cstdint>
#include <functional>

#include "game/lib/file/file_raw.h"
#include "game/lib/file/file_stream.h"
#include "game/lib/file/file_stream_internal.h"

namespace {

constexpr uint32_t kWrapMarkBytes = 4;

class Reader {
 public:
  Reader(GuestCpuState& c, uint32_t stream, uint32_t unit_word) : c_(c), s_(stream), unit_word_(unit_word) {}

  void run();

 private:
  // Ring words and the services the reader calls.
  uint32_t word(uint32_t field) const { return ring_word(s_, field); }
  int32_t number(uint32_t field) const { return ring_int(s_, field); }
  void set(uint32_t field, uint32_t v) { ring_set(s_, field, v); }
  void set_number(uint32_t field, int32_t v) { ring_set_int(s_, field, v); }
  int32_t state() const { return number(kRingState); }
  void set_state(int32_t v) { set_number(kRingState, v); }
  int32_t read_size() const { return number(kRingReadSize); }
  int32_t unparsed() const { return number(kRingUnparsed); }
  bool command_pending() const { return number(kStreamCommand) != kStreamCommandNone; }

  void lock() { stream_mutex_lock(c_, word(kRingMutex), kStreamThread); }
  void unlock() { stream_mutex_unlock(c_, word(kRingMutex), kStreamThread); }
  void wait_wake() {
    call_args(c_, kThreadWaitEvent, kStreamThread, {word(kStreamWakeEvent)});
    guest_loop_tick();
  }
  uint32_t measure(uint32_t routine, uint32_t ring) {
    c_.eax = ring;
    call(c_, routine, kStreamThread);
    return c_.eax;
  }
  void reclaim(uint32_t ring) { measure(kStreamReclaim, ring); }
  int32_t free_at_write(uint32_t ring) { return static_cast<int32_t>(measure(kStreamFreeAtWrite, ring)); }
  int32_t free_at_start(uint32_t ring) { return static_cast<int32_t>(measure(kStreamFreeAtStart, ring)); }
  uint32_t space_to_end(uint32_t ring) { return measure(kStreamSpaceToEnd, ring); }
  void move(uint32_t from, uint32_t to, uint32_t count) {
    if (count != 0) call_args(c_, kMemMove, kStreamThread, {from, to, count});
  }
  void read_into(uint32_t ring) {
    call_args(c_, kFileRawRead, kStreamThread,
              {word(kStreamFile), ring_word(ring, kRingWrite), word(kStreamUnitsPerRead)});
  }

  // Waits until `holds` or a command arrives; false when the step is to be given up.
  bool wait_until(const std::function<bool()>& holds) {
    for (;;) {
      if (command_pending()) return false;
      if (holds()) return true;
      wait_wake();
    }
  }
  bool wrap(uint32_t ring, const std::function<bool()>& room, uint32_t keep);
  void free_slot(uint32_t slot);

  // States.
  void serve_command();
  void take_request();
  void open_file();
  void empty_rings();
  void restart();
  void first_read();
  void block();
  bool deliver_block(uint32_t target, int32_t length, int32_t missing);
  void end_of_file();
  bool wrap_for_marker(uint32_t ring);
  void bad_block(uint32_t length, uint32_t ring_size);
  void stop();

  GuestCpuState& c_;
  uint32_t s_;
  uint32_t unit_word_;     // the open file's unit, written by the open
  uint32_t held_slot_ = 0;  // a taken open request whose name the open has not read yet
};

bool Reader::wrap(uint32_t ring, const std::function<bool()>& room, uint32_t keep) {
  if (!wait_until([&] { return space_to_end(ring) == static_cast<uint32_t>(free_at_write(ring)); })) return false;
  if (!wait_until(room)) return false;
  lock();
  const uint32_t committed = ring_word(ring, kRingCommitted);
  const uint32_t start = ring_word(ring, kRingStart);
  move(committed, start, keep);
  if (ring_word(ring, kRingEnd) - committed >= kWrapMarkBytes) guest_w32(committed + kChunkTag, kChunkWrapMark);
  ring_set(ring, kRingCommitted, start);
  ring_set(ring, kRingWrite, start + keep);
  unlock();
  return true;
}

void Reader::free_slot(uint32_t slot) {
  guest_w32(slot + kRequestNext, word(kStreamFreeList));
  set(kStreamFreeList, slot);
}

void Reader::serve_command() {
  lock();
  const int32_t command = number(kStreamCommand);
  if (command == kStreamCommandStop) set_state(kStreamStateStop);
  if (command == kStreamCommandServe) set_state(kStreamStateTake);
  set_number(kStreamCommand, kStreamCommandNone);
  unlock();
}

void Reader::take_request() {
  if (word(kStreamQueueHead) == 0) {
    wait_wake();
    return;
  }
  lock();
  // An open request given up before its open ran goes back to the free list here.
  if (held_slot_ != 0) free_slot(held_slot_);
  held_slot_ = 0;
  const uint32_t slot = word(kStreamQueueHead);
  const uint32_t next = guest_r32(slot + kRequestNext);
  set(kStreamQueueHead, next);
  if (next == 0) set(kStreamQueueTail, 0);
  set(kStreamTaken, slot);
  const int32_t kind = static_cast<int32_t>(guest_r32(slot + kRequestKind));
  set_state(kind);
  set(kStreamRestart, word(kStreamDataStart) + guest_r32(slot + kRequestValue));
  if (kind == kStreamStateOpen || kind == kStreamStateOpenEmpty || kind == kStreamStateAppend) {
    held_slot_ = slot;
  } else {
    free_slot(slot);
  }
  unlock();
}

void Reader::open_file() {
  if (word(kStreamFile) != 0) call_args(c_, kFileRawClose, kStreamThread, {word(kStreamFile)});
  const uint32_t slot = word(kStreamTaken);
  guest_w32(unit_word_, 0);
  const uint32_t opened = call_args(c_, kFileRawOpen, kStreamThread,
                                    {slot + kRequestName, s_ + kStreamFile, s_ + kStreamDataStart,
                                     s_ + kStreamFileSize, unit_word_});
  lock();
  if (held_slot_ != 0) free_slot(held_slot_);
  held_slot_ = 0;
  const uint32_t unit = guest_r32(unit_word_);
  if (opened == 0 || unit == 0) {
    // The open's fatal stop came back: there is no file to read.
    set(kStreamFile, 0);
    set_state(kStreamStateBad);
    unlock();
    return;
  }
  // At least one unit per read, so that every read moves the file on.
  uint32_t units = static_cast<uint32_t>(read_size()) / unit;
  if (units == 0) units = 1;
  set(kStreamUnitsPerRead, units);
  set(kRingReadSize, units * unit);
  set(kStreamRestart, word(kStreamDataStart));
  set(kRingDataEnd, word(kStreamDataStart) + word(kStreamFileSize));
  if (state() == kStreamStateOpen) set_state(kStreamStateRestart);
  if (state() == kStreamStateAppend) set_state(kStreamStateContinue);
  unlock();
}

void Reader::empty_rings() {
  guest_w32(kStreamCursor, s_);
  lock();
  for (uint32_t ring = s_; ring != 0;) {
    const uint32_t start = ring_word(ring, kRingStart);
    for (uint32_t field : {kRingReclaim, kRingRead, kRingWrite, kRingCommitted}) ring_set(ring, field, start);
    ring = ring_word(ring, kRingNext);
    guest_w32(kStreamCursor, ring);
    guest_loop_tick();
  }
  unlock();
  set_state(kStreamStateRestart);
}

void Reader::restart() {
  lock();
  if (state() == kStreamStateRestart) set(kRingCommitted, word(kRingRead));
  set(kRingWrite, word(kRingCommitted));
  set(kRingFilePosition, word(kStreamRestart));
  unlock();
  const uint32_t reached = call_args(c_, kFileRawSeek, kStreamThread, {word(kStreamFile), word(kRingFilePosition)});
  lock();
  const int64_t skip = static_cast<int64_t>(number(kRingFilePosition)) - static_cast<int32_t>(reached);
  set_number(kStreamSkip, static_cast<int32_t>(skip));
  set_number(kRingUnparsed, static_cast<int32_t>(read_size() - skip));
  // The seek lands on a whole unit at most one read before the wanted byte; anything else (a seek
  // that failed, no file, no read size) leaves nothing that could be read and cut.
  if (skip < 0 || skip >= read_size() || word(kStreamFile) == 0) {
    set_state(kStreamStateBad);
    unlock();
    return;
  }
  unlock();
  first_read();
}

void Reader::first_read() {
  reclaim(s_);
  const int32_t size = read_size();
  if (!(static_cast<int32_t>(word(kRingEnd) - word(kRingWrite)) > size)) {
    const int32_t unit = static_cast<int32_t>(guest_r32(unit_word_));
    if (!wrap(s_, [&] { return free_at_start(s_) > unit; }, 0)) return;
  }
  if (!wait_until([&] { return free_at_write(s_) > size; })) return;
  read_into(s_);
  lock();
  const int32_t fresh = unparsed();
  set_number(kRingFilePosition, number(kRingFilePosition) + fresh);
  const uint32_t skip = word(kStreamSkip);
  const uint32_t committed = word(kRingCommitted);
  if (skip != 0) move(committed + skip, committed, static_cast<uint32_t>(fresh));
  set_state(kStreamStateBlock);
  set(kRingWrite, word(kRingWrite) + static_cast<uint32_t>(fresh));
  unlock();
  block();
}

void Reader::bad_block(uint32_t length, uint32_t ring_size) {
  if (word(kStreamBadBlockFlag) != 0) {
    call_args(c_, kDiagFatal, kStreamThread, {kMsgStreamBadBlock, length, ring_size});
    // Should the stop come back, the stream ends as a tolerant one does.
  }
  set_state(kStreamStateBad);
  wait_wake();
}

void Reader::block() {
  const int32_t size = read_size();
  // 1. A whole header at the committed position.
  if (static_cast<uint32_t>(unparsed()) < kChunkHeaderBytes) {
    reclaim(s_);
    if (!(size < static_cast<int32_t>(word(kRingEnd) - word(kRingWrite)))) {
      const int32_t keep = unparsed();
      if (!wrap(s_, [&] { return free_at_start(s_) > keep; }, static_cast<uint32_t>(keep))) return;
    }
    if (!wait_until([&] { return free_at_write(s_) > size; })) return;
    read_into(s_);
    lock();
    set(kRingWrite, word(kRingWrite) + static_cast<uint32_t>(size));
    set_number(kRingFilePosition, number(kRingFilePosition) + size);
    set_number(kRingUnparsed, unparsed() + size);
    unlock();
  }
  const uint32_t header = word(kRingCommitted);
  // 2. An end block while a request waits: the request follows at once; the end block stays
  // unparsed and no committed position moves.
  if (guest_r32(header + kChunkTag) == kChunkEndOfFile && word(kStreamQueueHead) != 0) {
    set_state(kStreamStateTake);
    return;
  }
  // 3. Measure the block and choose its ring.
  lock();
  const uint32_t length = guest_r32(header + kChunkLength);
  set(kStreamBlockLength, length);
  const int32_t missing = static_cast<int32_t>(length - static_cast<uint32_t>(unparsed()));
  set_number(kStreamMissing, missing);
  const uint32_t id = guest_r32(header + kChunkTag);
  uint32_t target = s_;
  for (uint32_t ch = word(kRingNext); ch != 0; ch = ring_word(ch, kRingNext)) {
    if ((id & ring_word(ch, kRingFilterMask)) == ring_word(ch, kRingFilterValue)) {
      target = ch;
      break;
    }
    guest_loop_tick();
  }
  guest_w32(kStreamCursor, target);
  unlock();
  // 4. A block that is too short, too long for its ring (with the read and the end marker that
  // must fit beside it), or that runs past the end of the file is not cut.
  const uint32_t ring_size = ring_word(target, kRingSize);
  const int64_t block_start = static_cast<int64_t>(number(kRingFilePosition)) - unparsed();
  const bool too_long = length > ring_size ||
                        static_cast<int64_t>(length) + size + kChunkHeaderBytes >= static_cast<int32_t>(ring_size);
  const bool past_end = block_start + static_cast<int64_t>(length) > number(kRingDataEnd);
  if (length < kChunkHeaderBytes || too_long || past_end) {
    bad_block(length, ring_size);
    return;
  }
  if (!deliver_block(target, static_cast<int32_t>(length), missing)) return;
  end_of_file();
}

// Steps 5 to 8: staging into a channel, completing the block, commit, surplus. False when the
// step was given up or the block ended the file's content.
bool Reader::deliver_block(uint32_t target, int32_t length, int32_t missing) {
  const int32_t size = read_size();
  const uint32_t len = static_cast<uint32_t>(length);
  if (target != s_) {
    reclaim(target);
    const uint32_t room = ring_word(target, kRingEnd) - ring_word(target, kRingWrite);
    if (!(static_cast<uint32_t>(size) + len + kChunkHeaderBytes < room)) {
      if (!wrap(target, [&] { return free_at_write(target) > static_cast<int32_t>(kChunkHeaderBytes); }, 0)) {
        return false;
      }
    }
    if (missing < 0) {
      if (!wait_until([&] { return free_at_write(target) > length; })) return false;
      lock();
      const uint32_t main_committed = word(kRingCommitted);
      const uint32_t ch_committed = ring_word(target, kRingCommitted);
      move(main_committed, ch_committed, len);
      ring_set(target, kRingWrite, ch_committed + len);
      set_number(kRingUnparsed, -missing);
      move(main_committed + len, main_committed, static_cast<uint32_t>(-missing));
      set(kRingWrite, word(kRingWrite) - len);
      unlock();
    } else {
      const int32_t staged = unparsed();
      if (!wait_until([&] { return free_at_write(target) > staged; })) return false;
      lock();
      const uint32_t ch_committed = ring_word(target, kRingCommitted);
      move(word(kRingCommitted), ch_committed, static_cast<uint32_t>(staged));
      ring_set(target, kRingWrite, ch_committed + static_cast<uint32_t>(staged));
      set(kRingWrite, word(kRingCommitted));
      set_number(kRingUnparsed, 0);
      unlock();
    }
  }
  // 6. The rest of the block, read straight into its ring.
  if (missing > 0) {
    const uint32_t need = static_cast<uint32_t>(missing) + static_cast<uint32_t>(size) + kChunkHeaderBytes;
    if (!(need < space_to_end(target))) {
      const int32_t keep = unparsed();
      if (!wrap(target, [&] { return free_at_start(target) > keep; }, static_cast<uint32_t>(keep))) return false;
    }
    while (missing > 0) {
      if (!wait_until([&] { return free_at_write(target) > size; })) return false;
      read_into(target);
      lock();
      set_number(kRingFilePosition, number(kRingFilePosition) + size);
      ring_set(target, kRingWrite, ring_word(target, kRingWrite) + static_cast<uint32_t>(size));
      missing -= size;
      set_number(kStreamMissing, missing);
      unlock();
      guest_loop_tick();
    }
  }
  // 7. Commit.
  if (command_pending()) return false;
  lock();
  const uint32_t id = guest_r32(word(kRingCommitted) + kChunkTag);
  ring_set(target, kRingCommitted, ring_word(target, kRingCommitted) + len);
  if (id == kChunkEndOfFile) {
    set_state(kStreamStateTake);
    unlock();
    return false;
  }
  unlock();
  // 8. Surplus read past the block.
  if (target == s_) {
    lock();
    set(kRingUnparsed, word(kRingWrite) - word(kRingCommitted));
    unlock();
  } else if (unparsed() == 0) {
    reclaim(s_);
    const uint32_t surplus = ring_word(target, kRingWrite) - ring_word(target, kRingCommitted);
    const int32_t back = static_cast<int32_t>(surplus);
    if (!(back < static_cast<int32_t>(word(kRingEnd) - word(kRingWrite)))) {
      if (!wrap(s_, [&] { return free_at_start(s_) > back; }, 0)) return false;
    }
    if (!wait_until([&] { return free_at_write(s_) > back; })) return false;
    lock();
    set(kRingUnparsed, surplus);
    move(ring_word(target, kRingCommitted), word(kRingCommitted), surplus);
    ring_set(target, kRingWrite, ring_word(target, kRingCommitted));
    set(kRingWrite, word(kRingCommitted) + surplus);
    unlock();
  }
  return true;
}

void Reader::end_of_file() {
  const int64_t consumed = static_cast<int64_t>(number(kRingFilePosition)) - unparsed();
  if (consumed < number(kRingDataEnd)) return;  // more blocks follow
  if (word(kStreamQueueHead) != 0) {
    set_state(kStreamStateTake);
    return;
  }
  auto room = [&](uint32_t ring) {
    return static_cast<uint32_t>(free_at_write(ring)) + ring_word(ring, kRingUnparsed) > kChunkHeaderBytes;
  };
  guest_w32(kStreamCursor, s_);
  for (uint32_t ring = s_; ring != 0;) {
    // A command ends this waiting at once rather than giving up the end of the file.
    while (!command_pending() && !room(ring)) {
      if (ring_word(ring, kRingEnd) - ring_word(ring, kRingCommitted) <= kChunkHeaderBytes &&
          wrap_for_marker(ring)) {
        continue;
      }
      wait_wake();
    }
    ring = ring_word(ring, kRingNext);
    guest_w32(kStreamCursor, ring);
    guest_loop_tick();
  }
  lock();
  for (uint32_t ring = s_; ring != 0; ring = ring_word(ring, kRingNext)) {
    if (room(ring)) {
      const uint32_t committed = ring_word(ring, kRingCommitted);
      guest_w32(committed + kChunkTag, kChunkEndMarker);
      guest_w32(committed + kChunkLength, kChunkHeaderBytes);
      ring_set(ring, kRingCommitted, committed + kChunkHeaderBytes);
      ring_set(ring, kRingWrite, committed + kChunkHeaderBytes);
    }
    guest_loop_tick();
  }
  set_state(kStreamStateTake);
  unlock();
}

// No room for the end marker before the ring end can ever come: the ring wraps for it once the
// space up to the end is free and there is room at the start. The bytes left behind lie past the
// end of the file's data.
bool Reader::wrap_for_marker(uint32_t ring) {
  if (space_to_end(ring) != static_cast<uint32_t>(free_at_write(ring))) return false;
  if (!(free_at_start(ring) > static_cast<int32_t>(kChunkHeaderBytes))) return false;
  lock();
  const uint32_t committed = ring_word(ring, kRingCommitted);
  const uint32_t start = ring_word(ring, kRingStart);
  if (ring_word(ring, kRingEnd) - committed >= kWrapMarkBytes) guest_w32(committed + kChunkTag, kChunkWrapMark);
  ring_set(ring, kRingCommitted, start);
  ring_set(ring, kRingWrite, start);
  if (ring == s_) set_number(kRingUnparsed, 0);
  unlock();
  return true;
}

void Reader::stop() {
  if (word(kStreamFile) != 0) {
    call_args(c_, kFileRawClose, kStreamThread, {word(kStreamFile)});
    set(kStreamFile, 0);
  }
  call_args(c_, kThreadCloseHandle, kStreamThread, {word(kStreamWakeEvent)});
  call_args(c_, kThreadSetEvent, kStreamThread, {s_ + kStreamThreadRecord, word(kStreamStartEvent)});
}

void Reader::run() {
  call(c_, kThreadCreateEvent, kStreamThread);
  set(kStreamWakeEvent, c_.eax);
  call_args(c_, kThreadSetEvent, kStreamThread, {s_ + kStreamThreadRecord, word(kStreamStartEvent)});
  for (;;) {
    serve_command();
    switch (state()) {
      case kStreamStateOpen:
      case kStreamStateAppend:
        open_file();
        break;
      case kStreamStateOpenEmpty:
        open_file();
        if (state() != kStreamStateOpenEmpty) break;  // the open failed
        empty_rings();
        restart();
        break;
      case kStreamStateEmpty:
        empty_rings();
        restart();
        break;
      case kStreamStateRestart:
      case kStreamStateContinue:
        restart();
        break;
      case kStreamStateBlock:
        block();
        break;
      case kStreamStateTake:
        take_request();
        break;
      case kStreamStateStop:
        stop();
        return;
      default:
        // Idle states only look for a command, which comes with the next wake-up; sleeping until
        // then lets the consumers (at a lower priority) run.
        wait_wake();
        break;
    }
    guest_loop_tick();
  }
}

}  // namespace

void stream_thread(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame(c, 4);
  Reader reader(c, guest_r32(kStreamPointer), frame.at(0));
  reader.run();
  ret(c);
}
