// Rings and channels without the reader: hand-made ring positions, the consumer's routines, the
// reclaim and measuring routines, the byte counters, and making and closing channels.
#include <string>
#include <vector>

#include "tests/game/lib/file/stream/stream_fixture.h"

namespace stream_test {
namespace {

// Exercises a ring buffer's consumer side by writing guest memory by hand, calling the guest
// routines and reading the positions back. Each test body goes through run() and calls make_ring
// first, because the routines need the stream pointer, the mutex and the wake event. A chunk's
// life is then played out in order: chunk() and positions() stand for what was committed, next()
// moves the read position, release() retags the chunk, and the reclaim routine moves the reclaim
// position over retagged chunks. The last two tests run the channel routines, which link rings
// into the list kept in the control block.
constexpr uint32_t kControl = 0x05A00000;  // a stand-in control block (mutex, wake event, list head)
constexpr uint32_t kRing = 0x05B00000;     // a ring header; its data follows
constexpr uint32_t S = kRing + kChannelHeaderBytes;

class StreamRingTest : public StreamTest {
 protected:
  // A stream pointer with a mutex and a wake event, and a 100-byte ring at kRing.
  void make_ring(GuestCpuState& c, uint32_t bytes = 100) {
    // The control block reuses the ring's own field offsets for its mutex and its next link.
    guest_w32(kStreamPointer, kControl);
    guest_w32(kControl + kRingMutex, kcall(c, CreateMutexA, {0, 0, 0}));
    guest_w32(kControl + kStreamWakeEvent, kcall(c, CreateEventA, {0, 0, 0, 0}));
    // The list starts empty and kRing is not linked into it, so the first channel a test makes
    // becomes the head.
    guest_w32(kControl + kRingNext, 0);
    guest_w32(kRing + kRingStart, S);
    guest_w32(kRing + kRingEnd, S + bytes);
    guest_w32(kRing + kRingSize, bytes);
    // Ring and control block share one mutex handle, which is why ring_call can check for its
    // release through the control block.
    guest_w32(kRing + kRingMutex, guest_r32(kControl + kRingMutex));
    guest_w32(kRing + kRingState, 0);
    // Four equal positions make an empty ring.
    positions(S, S, S, S);
  }
  static void positions(uint32_t reclaim, uint32_t read, uint32_t committed, uint32_t write) {
    guest_w32(kRing + kRingReclaim, reclaim);
    guest_w32(kRing + kRingRead, read);
    guest_w32(kRing + kRingCommitted, committed);
    guest_w32(kRing + kRingWrite, write);
  }
  // Writes just the 8-byte header. The length counts that header too, so a chunk of 40 at S is
  // followed by the next one at S + 40.
  static void chunk(uint32_t at, uint32_t tag, uint32_t length) {
    guest_w32(at, tag);
    guest_w32(at + 4, length);
  }
  static uint32_t reclaim_pos() { return guest_r32(kRing + kRingReclaim); }
  static uint32_t read_pos() { return guest_r32(kRing + kRingRead); }

  // A ring routine with eax = ring; checks that it kept every other register.
  uint32_t ring_call(uint32_t address, uint32_t ring = kRing) {
    GuestCpuState& c = *guest_running;
    c.eax = ring;
    c.ebx = 0xB0B0B0B0;
    c.ecx = 0xC0C0C0C0;
    c.edx = 0xD0D0D0D0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBEBEBEBE;
    const uint32_t esp = c.esp;
    call(c, address, kKitEntryAddress);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(c.edx, 0xD0D0D0D0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(c.ebp, 0xBEBEBEBEu);
    const HandleEntry* m = emu_handle_entry(guest_r32(kControl + kRingMutex));
    EXPECT_TRUE(m && m->owner == nullptr) << "the mutex was released";
    return c.eax;
  }
};

TEST_F(StreamRingTest, WorkedExampleOfTwoChunksAWrapAndTheirReclaim) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    chunk(S, kVideo, 40);
    chunk(S + 40, kVideo, 30);
    positions(S, S, S + 70, S + 70);
    EXPECT_EQ(next(kRing), S);
    EXPECT_EQ(read_pos(), S + 40);
    EXPECT_EQ(next(kRing), S + 40);
    EXPECT_EQ(read_pos(), S + 70);
    EXPECT_EQ(next(kRing), 0u);
    // B goes back before A. The first argument is no ring address here, and the chunk is still
    // tagged and returned.
    EXPECT_EQ(call_routine(kStreamReleaseChunk, {0x12345678, S + 40}), S + 40);
    EXPECT_EQ(guest_r32(S + 40), kChunkReleased);
    ring_call(kStreamReclaim);
    EXPECT_EQ(reclaim_pos(), S) << "A is still held";
    release(kRing, S);
    ring_call(kStreamReclaim);
    // One pass covers both chunks: A's 40 bytes, then B's 30, which had been waiting behind it.
    EXPECT_EQ(reclaim_pos(), S + 70);
    // The reader wraps for C (40 bytes, 30 left): mark at S + 70, C at the start.
    guest_w32(S + 70, kChunkWrapMark);
    chunk(S, kSound, 40);
    guest_w32(kRing + kRingCommitted, S + 40);
    guest_w32(kRing + kRingWrite, S + 40);
    EXPECT_EQ(next(kRing), S);
    EXPECT_EQ(read_pos(), S + 40);
    release(kRing, S);
    ring_call(kStreamReclaim);
    // From S + 70 the reclaim position follows the mark to S, then passes C's 40 bytes.
    EXPECT_EQ(reclaim_pos(), S + 40);
  });
}

TEST_F(StreamRingTest, NextChunkWakesTheReaderEveryTime) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    next(kRing);
    next(kRing);
    // Both calls find an empty ring, so the wake does not depend on a chunk being handed out.
    ASSERT_EQ(set_event->calls.size(), 2u);
    EXPECT_EQ(set_event->calls[0].stack[1], guest_r32(kControl + kStreamWakeEvent));
    EXPECT_EQ(set_event->calls[0].stack[0], kControl + kStreamThreadRecord);
  });
}

TEST_F(StreamRingTest, ChunksGivenBackOutOfOrderAreReclaimedInRingOrder) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    chunk(S, kVideo, 20);
    chunk(S + 20, kVideo, 24);
    chunk(S + 44, kVideo, 16);
    positions(S, S + 60, S + 60, S + 60);
    // The last two chunks are released first and stay unreclaimed behind the one at S. Releasing
    // that one frees 20 + 24 + 16 = 60 bytes in a single pass.
    release(kRing, S + 44);
    release(kRing, S + 20);
    ring_call(kStreamReclaim);
    EXPECT_EQ(reclaim_pos(), S);
    release(kRing, S);
    ring_call(kStreamReclaim);
    EXPECT_EQ(reclaim_pos(), S + 60);
  });
}

TEST_F(StreamRingTest, EndMarkerIsPassedAsMinusOneAndGivenBackAtOnce) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    // At the reclaim position: the reclaim position moves past it.
    chunk(S, kChunkEndMarker, 8);
    positions(S, S, S + 8, S + 8);
    // Here the constant is compared with the return value; the tag in the ring is kChunkEndMarker.
    EXPECT_EQ(next(kRing), kChunkWrapMark);
    EXPECT_EQ(read_pos(), S + 8);
    EXPECT_EQ(reclaim_pos(), S + 8);
    EXPECT_EQ(next(kRing), 0u);
    // Behind a chunk still held: the marker is tagged as given back.
    chunk(S, kVideo, 16);
    chunk(S + 16, kChunkEndMarker, 8);
    // Reclaim is 16 bytes behind read, so the chunk at S counts as taken and not yet given back.
    positions(S, S + 16, S + 24, S + 24);
    EXPECT_EQ(next(kRing), kChunkWrapMark);
    EXPECT_EQ(reclaim_pos(), S);
    EXPECT_EQ(guest_r32(S + 16), kChunkReleased);
  });
}

TEST_F(StreamRingTest, WrapMarkAtTheReadPositionWithNothingAfterItMovesToTheStart) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    guest_w32(S + 60, kChunkWrapMark);
    positions(S + 60, S + 60, S, S);
    // Read lands on S, which is also the committed position, so the wrap is followed but there is
    // no chunk to return.
    EXPECT_EQ(next(kRing), 0u);
    EXPECT_EQ(read_pos(), S);
  });
}

TEST_F(StreamRingTest, PositionTooCloseToTheEndForAHeaderIsAWrap) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    // Six bytes before the end hold no chunk: the reader could not even write a mark there.
    guest_w32(S + 94, 0x11111111);
    chunk(S, kSound, 20);
    positions(S + 94, S + 94, S + 20, S + 20);
    EXPECT_EQ(next(kRing), S);
    EXPECT_EQ(read_pos(), S + 20);
    release(kRing, S);
    // The same rule for reclaiming: from S + 94 it goes to S, then over the released 20 bytes.
    positions(S + 94, S + 20, S + 20, S + 20);
    ring_call(kStreamReclaim);
    EXPECT_EQ(reclaim_pos(), S + 20);
  });
}

// One chunk at S + 10 with a given ring state and length. A result other than 1 is the literal
// return value, and the read position must then stay put.
struct NextCase {
  const char* name;
  int32_t state;
  uint32_t length;  // of the chunk at the read position; committed is 40 bytes further
  uint32_t result;  // 1 = the chunk
};

TEST_F(StreamRingTest, NextChunkAnswersByStateAndCompleteness) {
  const NextCase cases[] = {
      {"opening", 1, 40, 0},          {"restarting", 2, 40, 0},        {"bad block", 14, 40, kChunkReleased},
      {"reading", 3, 40, 1},          {"idle", 7, 24, 1},              {"incomplete", 3, 48, 0},
      {"negative length", 3, 0xFFFFFFF0u, 0}, {"short length", 3, 4, 0},
  };
  for (const NextCase& k : cases) {
    SCOPED_TRACE(k.name);
    // The framework has already run SetUp once, so tearing down first gives each case a fresh
    // fixture and leaves the last one for the framework to tear down.
    TearDown();
    SetUp();
    run([&](GuestCpuState& c) {
      make_ring(c);
      guest_w32(kRing + kRingState, static_cast<uint32_t>(k.state));
      chunk(S + 10, kVideo, k.length);
      positions(S + 10, S + 10, S + 50, S + 50);
      const uint32_t r = next(kRing);
      EXPECT_EQ(r, k.result == 1 ? S + 10 : k.result);
      EXPECT_EQ(read_pos(), k.result == 1 ? S + 10 + k.length : S + 10);
    });
  }
}

TEST_F(StreamRingTest, NextChunkPastTheEndUsesTheRoomToTheRingEnd) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    chunk(S + 70, kVideo, 30);
    // The data limit is therefore the ring end, 30 bytes away: a length of 30 fits exactly, 31
    // does not.
    positions(S + 70, S + 70, S + 10, S + 10);  // committed lies before the read position
    EXPECT_EQ(next(kRing), S + 70);
    chunk(S + 70, kVideo, 31);
    positions(S + 70, S + 70, S + 10, S + 10);
    EXPECT_EQ(next(kRing), 0u);
  });
}

// Positions are offsets into the 100-byte ring. Empty and full both have reclaim equal to write;
// the read position tells them apart, 40 against 40 when empty and 10 against 50 when full.
struct MeasureCase {
  const char* name;
  uint32_t reclaim, read, committed, write;
  uint32_t free_at_write, free_at_start, space_to_end;
};

TEST_F(StreamRingTest, MeasuringRoutinesAfterTheirReclaim) {
  const MeasureCase cases[] = {
      {"empty", 40, 40, 40, 40, 60, 40, 60},
      {"reclaim before write", 20, 20, 70, 70, 30, 20, 30},
      {"reclaim after write", 60, 60, 30, 30, 30, 0, 70},
      {"full", 50, 10, 50, 50, 0, 50, 50},
  };
  for (const MeasureCase& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    run([&](GuestCpuState& c) {
      make_ring(c);
      // The measuring routines reclaim first, so a held chunk at every multiple of 10 keeps the
      // reclaim position where the case put it.
      for (uint32_t at = 0; at < 100; at += 10) chunk(S + at, kVideo, 10);  // all held
      positions(S + k.reclaim, S + k.read, S + k.committed, S + k.write);
      EXPECT_EQ(ring_call(kStreamFreeAtWrite), k.free_at_write);
      EXPECT_EQ(ring_call(kStreamFreeAtStart), k.free_at_start);
      EXPECT_EQ(ring_call(kStreamSpaceToEnd), k.space_to_end);
      EXPECT_EQ(reclaim_pos(), S + k.reclaim);
    });
  }
}

TEST_F(StreamRingTest, MeasuringReclaimsGivenBackChunksFirst) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    chunk(S, kChunkReleased, 30);
    chunk(S + 30, kChunkReleased, 20);
    positions(S, S + 50, S + 90, S + 90);
    // Both released chunks are passed before measuring, so the gap from the start is 30 + 20 = 50;
    // measured without that it would be 0.
    EXPECT_EQ(ring_call(kStreamFreeAtStart), 50u);
    EXPECT_EQ(reclaim_pos(), S + 50);
  });
}

TEST_F(StreamRingTest, ReclaimStopsAtAGivenBackChunkWithoutALength) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    // A zero length gives no next position, so stepping by it would stay on the same chunk
    // forever.
    chunk(S, kChunkReleased, 0);
    positions(S, S + 40, S + 40, S + 40);
    ring_call(kStreamReclaim);
    EXPECT_EQ(reclaim_pos(), S);
  });
}

TEST_F(StreamRingTest, ByteCountersWalkAcrossTheWrap) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    chunk(S + 50, kVideo, 30);  // taken
    guest_w32(S + 80, kChunkWrapMark);
    chunk(S, kVideo, 20);       // ready
    chunk(S + 20, kVideo, 16);  // ready
    positions(S + 50, S, S + 36, S + 36);
    // Counters leave out the 8-byte headers: 30 - 8 = 22 held, ending where the mark leads to the
    // read position at S. Ready is 20 - 8 = 12 plus 16 - 8 = 8.
    EXPECT_EQ(call_routine(kStreamBytesHeld, {kRing}), 22u);
    EXPECT_EQ(call_routine(kStreamBytesReady, {kRing}), 12u + 8u);
    // A damaged length stops the walk instead of running away.
    chunk(S + 20, kVideo, 0);
    EXPECT_EQ(call_routine(kStreamBytesReady, {kRing}), 12u);
    EXPECT_EQ(emu_handle_entry(guest_r32(kControl + kRingMutex))->owner, nullptr);
  });
}

TEST_F(StreamRingTest, InitChannelSetsItsHeaderAndAppendsItToTheList) {
  constexpr uint32_t kA = 0x05C00000;
  constexpr uint32_t kB = 0x05C10000;
  run([&](GuestCpuState& c) {
    make_ring(c);
    // The nonzero fill proves that fields read back as 0 were really written.
    for (uint32_t i = 0; i < 0x200; ++i) {
      guest_w8(kA + i, 0x77);
      guest_w8(kB + i, 0x77);
    }
    // The last argument is the whole block, header included: 0x1000 leaves 0xF50 bytes of ring
    // data after the 0xB0-byte header.
    EXPECT_EQ(call_routine(kStreamInitChannel, {kA, 0x31, 0xFF, 0x1000}), kA);
    EXPECT_EQ(call_routine(kStreamInitChannel, {kB, 0x32, 0xF0, 0x800}), kB);
    EXPECT_EQ(guest_r32(kControl + kRingNext), kA);
    EXPECT_EQ(guest_r32(kA + kRingNext), kB);
    EXPECT_EQ(guest_r32(kB + kRingNext), 0u);
    for (uint32_t f : {kRingStart, kRingWrite, kRingCommitted, kRingRead, kRingReclaim}) {
      EXPECT_EQ(guest_r32(kA + f), kA + 0xB0);
    }
    EXPECT_EQ(guest_r32(kA + kRingEnd), kA + 0x1000);
    EXPECT_EQ(guest_r32(kA + kRingSize), 0x1000u - 0xB0u);
    EXPECT_EQ(guest_r32(kA + kRingFilterValue), 0x31u);
    EXPECT_EQ(guest_r32(kA + kRingFilterMask), 0xFFu);
    EXPECT_EQ(guest_r32(kA + kRingDataEnd), 1u);
    EXPECT_EQ(guest_r32(kA + kRingMutex), guest_r32(kControl + kRingMutex));
    for (uint32_t f : {kRingState, kRingUnparsed, kRingReadSize, kRingFilePosition, kRingUnused24, kStreamCommand,
                       kStreamQueueHead, kStreamQueueTail}) {
      EXPECT_EQ(guest_r32(kA + f), 0u) << f;
    }
    EXPECT_EQ(guest_r8(kA + 0xB0), 0x77u) << "the ring data is not touched";
    EXPECT_EQ(next(kA), 0u);
  });
}

TEST_F(StreamRingTest, OpenChannelAllocatesItsBlockAndCloseUnlinksAndFreesIt) {
  run([&](GuestCpuState& c) {
    make_ring(c);
    // Here the size is ring data alone, so the block allocated is 0xB0 larger: 500176 bytes.
    const uint32_t a = open_channel(500000);
    const uint32_t b = open_channel(1000, 0x32, 0xFF);
    ASSERT_EQ(allocations.size(), 2u);
    EXPECT_EQ(allocations[0].address, a);
    EXPECT_EQ(allocations[0].name, kStreamChannelName);
    EXPECT_EQ(allocations[0].size, 500000u + 0xB0u);
    EXPECT_EQ(guest_r32(a + kRingEnd), a + 500000 + 0xB0);
    call_routine(kStreamCloseChannel, {a});
    // The closed channel was the head, so the control block must now point to its successor.
    EXPECT_EQ(guest_r32(kControl + kRingNext), b);
    ASSERT_EQ(mem_free->calls.size(), 1u);
    EXPECT_EQ(mem_free->calls[0].stack[0], a);
    // Closing the same address again ends in the fatal message, because the channel is no longer
    // in the list.
    EXPECT_EQ(fatal_message_of([&] { call_routine(kStreamCloseChannel, {a}); }), kTextNoChannel);
  });
}

}  // namespace
}  // namespace stream_test
