// The reader thread on real guest threads: reading files into the rings, cutting and routing
// their blocks, wraps, end markers and end blocks, requests while a file streams, and blocks
// whose lengths do not fit.
#include <string>
#include <vector>

#include "tests/game/lib/file/stream/stream_fixture.h"

namespace stream_test {
namespace {

// Builds block files in memory, streams them through a reader that runs as a guest thread, and
// compares what the rings hand out with the file, byte for byte. A test registers its file first;
// inside run() it starts the reader, opens channels where it needs them, queues the file, then
// takes chunks through next, next_wait or drain. The reader gets its turns while the test sleeps
// in pump, so results are looked at after a wait. Besides the chunks, the tests check ring fields
// and the calls recorded by the fakes (reads, moves, frees, fatal reports). SetUp clears those
// records, which is why a test that loops over cases calls TearDown and SetUp itself.
class StreamReaderTest : public StreamTest {
 protected:
  // Lengths that vary from block to block, from 8 up to `most`.
  static std::vector<Block> varied(uint32_t id, int count, uint32_t most, uint32_t seed = 3) {
    std::vector<Block> v;
    for (int i = 0; i < count; ++i) {
      // The remainder is at most most - 8, which keeps each length between 8 (a bare header) and
      // most; most must be at least 8. With seed 3 and most 3000 the first lengths are 8 + 393 %
      // 2993 = 401 and 8 + 1390 % 2993 = 1398.
      v.push_back({id, 8 + (static_cast<uint32_t>(i) * 997u + seed * 131u) % (most - 7)});
    }
    return v;
  }
  static bool any(uint32_t) { return true; }
  // Wakes the reader without taking a chunk and lets it run.
  void wake(uint32_t s) {
    call_routine(kThreadSetEvent, {s + kStreamThreadRecord, field(s, kStreamWakeEvent)});
    pump();
  }
  static bool not_sound(uint32_t id) { return !is_sound(id); }
};

// One run of the main-ring test: ring and read_size are in bytes, unit is the file's read unit in
// bytes, and most is the upper bound handed to varied().
struct FlowCase {
  const char* name;
  uint32_t ring, read_size, unit;
  int blocks;
  uint32_t most;
};

TEST_F(StreamReaderTest, MainRingDeliversEveryBlockInOrderThroughWrapsAndEndsWithTheMarker) {
  const FlowCase cases[] = {
      {"music, small ring", 16384, 2048, 512, 60, 3000},
      {"movie pieces", 102400, 8192, 2048, 40, 20000},
      {"odd ring size", 13001, 2048, 512, 50, 2500},
      {"tiny blocks", 9000, 2048, 512, 300, 40},
  };
  for (const FlowCase& k : cases) {
    SCOPED_TRACE(k.name);
    // The framework has already called SetUp once and will call TearDown after the body, so this
    // order keeps the pairs matched while each case gets fresh threads, files and call records.
    TearDown();
    SetUp();
    const StreamFile f = make_file(varied(kMusic, k.blocks, k.most));
    add_file("m.str", f.bytes, k.unit);
    run([&](GuestCpuState&) {
      const uint32_t s = start_reader(k.ring, k.read_size);
      queue_file(s, "m.str");
      // drain gives each chunk back before it asks for the next. Without that a file larger than
      // its ring, such as the 60 music blocks in 16384 bytes, could not pass through.
      const Drained d = drain(s, blocks_of(f, any));
      EXPECT_EQ(d.ids.size(), f.blocks.size());
      EXPECT_TRUE(d.bytes_match);
      EXPECT_EQ(d.ending, kChunkWrapMark) << "the end marker";
      // Taking the end marker moves the read position past it, so a further call finds an empty
      // ring and answers 0 instead of reporting the end again.
      EXPECT_EQ(next(s), 0u) << "the marker is passed once";
      EXPECT_EQ(state_of(s), kStreamStateTake);
      EXPECT_TRUE(guards_intact());
      EXPECT_TRUE(reads_inside({s}, k.unit));
      EXPECT_TRUE(fatals.empty());
      call_routine(kStreamCloseChannel, {s});
      // The thread map is keyed by the address of the thread record inside the stream, the same
      // address the creation fake was given.
      EXPECT_TRUE(guest_thread_exited(threads[s + kStreamThreadRecord]));
    });
  }
}

// The file is 12000 + 1500 + 3000 = 16500 bytes, read 8192 at a time. After two reads (16384
// bytes) the first video block and the sound block are complete and 2884 bytes of the next video
// block are left over; the third read brings the last 116.
TEST_F(StreamReaderTest, MovieVideoBlockThenSoundBlockStagedWhole) {
  const StreamFile f = make_file({{kVideo, 12000}, {kSound, 1500}, {kVideo, 3000}});
  add_file("intro.tgv", f.bytes, 2048);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(900000, 8192);
    // The channel has to exist before the file is queued, because the reader picks a block's ring
    // when it cuts the block.
    const uint32_t ch = open_channel(500000);
    queue_file(s, "intro.tgv");
    const uint32_t ms = field(s, kRingStart);
    const uint32_t cs = field(ch, kRingStart);
    // The main ring can be drained to its end first only because the channel is large enough to
    // keep the sound block and its end marker untaken meanwhile.
    const Drained video = drain(s, blocks_of(f, not_sound));
    EXPECT_EQ(video.lengths, (std::vector<uint32_t>{12000, 3000}));
    EXPECT_TRUE(video.bytes_match);
    EXPECT_EQ(video.ending, kChunkWrapMark);
    const Drained sound = drain(ch, blocks_of(f, is_sound));
    EXPECT_EQ(sound.lengths, (std::vector<uint32_t>{1500}));
    EXPECT_TRUE(sound.bytes_match);
    EXPECT_EQ(sound.ending, kChunkWrapMark);
    // The sound block moved once, the bytes after it once; the video blocks stayed put.
    ASSERT_EQ(mem_move->calls.size(), 2u);
    // The fourth stack word is compared with itself, which leaves it out of the check; only
    // source, destination and count are fixed here.
    EXPECT_EQ(mem_move->calls[0].stack, (std::vector<uint32_t>{ms + 12000, cs, 1500, mem_move->calls[0].stack[3]}));
    EXPECT_EQ(mem_move->calls[1].stack[0], ms + 12000 + 1500);
    // The surplus closes the gap left by the sound block, so video blocks lie back to back in the
    // main ring. The third read therefore starts at 12000 + 2884 = 14884, not at the 16384 bytes
    // read so far.
    EXPECT_EQ(mem_move->calls[1].stack[1], ms + 12000);
    EXPECT_EQ(mem_move->calls[1].stack[2], 2884u) << "the surplus stays in the main ring";
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].buffer, ms);
    EXPECT_EQ(reads[1].buffer, ms + 8192) << "the missing 3808 bytes of the first block";
    EXPECT_EQ(reads[2].buffer, ms + 12000 + 2884);
    for (const FileRead& r : reads) EXPECT_EQ(r.units, 4u);
    // Committed ends 8 bytes after the last block in both rings: each ring receives its own 8-byte
    // end marker.
    EXPECT_EQ(field(ch, kRingCommitted), cs + 1500 + 8);
    EXPECT_EQ(field(s, kRingCommitted), ms + 15000 + 8);
    EXPECT_TRUE(guards_intact());
  });
}

// The first read of 8192 bytes holds the 100-byte video block and 8092 bytes of the sound block.
// Those 8092 are moved to the channel and the next two reads land right behind them, so the rest
// of the long block never passes through the main ring.
TEST_F(StreamReaderTest, SoundBlockLongerThanTheBufferedBytesIsReadStraightIntoTheChannel) {
  const StreamFile f = make_file({{kVideo, 100}, {kSound, 20000}, {kVideo, 500}});
  add_file("m.tgv", f.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(900000, 8192);
    const uint32_t ch = open_channel(500000);
    queue_file(s, "m.tgv");
    const uint32_t ms = field(s, kRingStart);
    const uint32_t cs = field(ch, kRingStart);
    const Drained sound = drain(ch, blocks_of(f, is_sound));
    EXPECT_TRUE(sound.bytes_match);
    EXPECT_EQ(sound.ending, kChunkWrapMark);
    const Drained video = drain(s, blocks_of(f, not_sound));
    EXPECT_TRUE(video.bytes_match);
    EXPECT_EQ(video.lengths, (std::vector<uint32_t>{100, 500}));
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[1].buffer, cs + 8092);
    EXPECT_EQ(reads[2].buffer, cs + 8092 + 8192);
    ASSERT_EQ(mem_move->calls.size(), 2u);
    EXPECT_EQ(mem_move->calls[0].stack[0], ms + 100);
    EXPECT_EQ(mem_move->calls[0].stack[1], cs);
    EXPECT_EQ(mem_move->calls[0].stack[2], 8092u) << "the first part";
    EXPECT_EQ(mem_move->calls[1].stack[0], cs + 20000);
    EXPECT_EQ(mem_move->calls[1].stack[1], ms + 100);
    // After two reads the channel holds 8092 + 8192 = 16284 bytes, so the third supplies the
    // missing 3716 and 8192 - 3716 = 4476 go back. The count follows the full read size: only 500
    // of those bytes are still file data, the last video block.
    EXPECT_EQ(mem_move->calls[1].stack[2], 4476u) << "the surplus of the last read goes back";
    EXPECT_TRUE(guards_intact());
  });
}

TEST_F(StreamReaderTest, ChannelBlocksThroughManyWrapsOfBothRings) {
  std::vector<Block> blocks;
  for (int i = 0; i < 120; ++i) {
    blocks.push_back({kVideo, 8 + static_cast<uint32_t>(i * 613) % 2500});
    // Two of every three rounds add a sound block, giving 120 video and 80 sound blocks whose
    // lengths change out of step, so the two rings wrap at different moments.
    if (i % 3 != 1) blocks.push_back({kSound, 8 + static_cast<uint32_t>(i * 389) % 3500});
  }
  const StreamFile f = make_file(blocks);
  add_file("m.tgv", f.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(20000, 2048);
    const uint32_t ch = open_channel(15000);
    queue_file(s, "m.tgv");
    // The consumer alternates between the rings, as the movie player does.
    std::vector<Expected> want_v = blocks_of(f, not_sound), want_s = blocks_of(f, is_sound);
    size_t got_v = 0, got_s = 0;
    bool match = true;
    uint32_t end_v = 0, end_s = 0;
    // Neither ring can hold its whole share of the file, so draining one to its end first would
    // let the other fill and stall the reader. The round limit turns a stall into failed
    // expectations instead of an endless loop.
    for (int i = 0; i < 20000 && (end_v == 0 || end_s == 0); ++i) {
      if (end_v == 0) {
        const uint32_t r = next(s);
        if (r == kChunkWrapMark) {
          end_v = r;
        } else if (r != 0) {
          // The count is tested before the list is indexed, so a surplus chunk makes the match
          // fail rather than reading past the expected blocks.
          match = match && got_v < want_v.size() && holds_block(r, f, want_v[got_v].block);
          ++got_v;
          release(s, r);
        }
      }
      if (end_s == 0) {
        const uint32_t r = next(ch);
        if (r == kChunkWrapMark) {
          end_s = r;
        } else if (r != 0) {
          match = match && got_s < want_s.size() && holds_block(r, f, want_s[got_s].block);
          ++got_s;
          release(ch, r);
        }
      }
      pump();
    }
    EXPECT_TRUE(match);
    EXPECT_EQ(got_v, want_v.size());
    EXPECT_EQ(got_s, want_s.size());
    EXPECT_EQ(end_v, kChunkWrapMark);
    EXPECT_EQ(end_s, kChunkWrapMark);
    EXPECT_TRUE(guards_intact());
    // Both rings are allowed as targets because the reader may read the rest of a long sound block
    // directly into the channel.
    EXPECT_TRUE(reads_inside({s, ch}, 512));
  });
}

// A block's length counts its own 8-byte header, so 8 is the smallest valid length and means no
// data at all. Such a block must still move the cut position on, or the blocks after it would be
// lost.
TEST_F(StreamReaderTest, HeaderOnlyBlocksAreDeliveredLikeAnyOther) {
  const StreamFile f = make_file({{kMusic, 8}, {kMusic, 100}, {kMusic, 8}});
  add_file("m.str", f.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(16384, 2048);
    queue_file(s, "m.str");
    const Drained d = drain(s, blocks_of(f, any));
    EXPECT_EQ(d.lengths, (std::vector<uint32_t>{8, 100, 8}));
    EXPECT_TRUE(d.bytes_match);
    EXPECT_EQ(d.ending, kChunkWrapMark);
  });
}

TEST_F(StreamReaderTest, FirstMatchingChannelTakesTheBlock) {
  const StreamFile f = make_file({{kSound, 300}, {kVideo, 200}, {kSound, 400}});
  add_file("m.tgv", f.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    const uint32_t a = open_channel(10000);
    const uint32_t b = open_channel(10000, 0x31, 0x0F);  // matches too
    queue_file(s, "m.tgv");
    // The main ring is never drained here; at 100000 bytes it holds the video block and the end
    // marker without making the reader wait.
    const Drained da = drain(a, blocks_of(f, is_sound));
    EXPECT_TRUE(da.bytes_match);
    EXPECT_EQ(drain(b, {}).ids.size(), 0u);
    // A ring that received no block still gets the 8-byte end marker, so the consumer of an idle
    // channel also learns that the file is over.
    EXPECT_EQ(field(b, kRingCommitted), field(b, kRingStart) + 8) << "only its end marker";
  });
}

// One damaged file. A nonzero flag starts the reader through start_reader, where a bad block
// raises a fatal report; 0 uses create_tolerant, where the stream ends silently. bad_length is the
// length that report must carry, so it is compared only in the strict cases.
struct BadCase {
  const char* name;
  std::vector<Block> blocks;
  uint32_t ring;
  uint32_t flag;
  uint32_t cut;  // bytes of the file kept (0 = all)
  uint32_t bad_length;
};

TEST_F(StreamReaderTest, BlocksThatDoNotFitEndTheStreamOrStopItWithoutTouchingMemoryOutsideTheRings) {
  // Each case breaks a different limit. Lengths 4 and 0 are below the 8-byte header; 15000 fits
  // the ring of 16384 by itself but not together with a 2048-byte read (17048); the cut at 104
  // leaves the second block its id word but no length.
  const BadCase cases[] = {
      {"length 4, tolerant", {{kMusic, 100}, {kMusic, 4}, {kMusic, 100}}, 16384, 0, 0, 4},
      {"length 4, strict", {{kMusic, 100}, {kMusic, 4}, {kMusic, 100}}, 16384, 1, 0, 4},
      {"length 0", {{kMusic, 0}}, 16384, 0, 0, 0},
      {"negative length", {{kMusic, 100}, {kMusic, 0xFFFFFF00u}}, 16384, 0, 0, 0xFFFFFF00u},
      {"longer than the ring", {{kMusic, 20000}}, 16384, 1, 0, 20000},
      {"no room beside a read", {{kMusic, 15000}}, 16384, 0, 0, 15000},
      {"longer than the file", {{kMusic, 100}, {kMusic, 5000}}, 16384, 1, 700, 5000},
      {"header cut by the file end", {{kMusic, 100}, {kMusic, 50}}, 16384, 0, 104, 50},
  };
  for (const BadCase& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    StreamFile f = make_file(k.blocks);
    if (k.cut != 0) f.bytes.resize(k.cut);
    add_file("bad.str", f.bytes, 512);
    run([&](GuestCpuState&) {
      const uint32_t s = k.flag ? start_reader(k.ring, 2048) : create_tolerant(k.ring, 2048);
      queue_file(s, "bad.str");
      // This holds as the first answer even for files that begin with a good 100-byte block: once
      // the stream is bad, the consumer is told so instead of being handed what came before.
      EXPECT_EQ(next_wait(s), kChunkReleased) << "the stream ended";
      EXPECT_EQ(state_of(s), kStreamStateBad);
      const size_t reads_then = reads.size();
      // The consumer keeps asking and the reader keeps getting turns, to show that the bad state
      // lasts and that asking does not start another read.
      for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(next(s), kChunkReleased);
        pump();
      }
      EXPECT_EQ(reads.size(), reads_then) << "nothing more is read";
      EXPECT_LE(reads.size(), 4u);
      EXPECT_TRUE(guards_intact());
      EXPECT_TRUE(reads_inside({s}, 512));
      if (k.flag) {
        ASSERT_EQ(fatals.size(), 1u);
        // The fake records the format text as passed, so the message still holds its two %d; the
        // numbers are checked apart, as value0 and value1.
        EXPECT_EQ(fatals[0].message, kTextBadBlock);
        EXPECT_TRUE(fatals[0].on_reader);
        EXPECT_EQ(fatals[0].value0, k.bad_length);
        EXPECT_EQ(fatals[0].value1, k.ring);
      } else {
        EXPECT_TRUE(fatals.empty());
      }
      // A command still reaches the reader: the stream stops and is freed.
      call_routine(kStreamCloseChannel, {s});
      EXPECT_TRUE(guest_thread_exited(threads[s + kStreamThreadRecord]));
      EXPECT_EQ(mem_free->calls.size(), 1u);
    });
  }
}

TEST_F(StreamReaderTest, OpenOrRestartWithNothingToReadEndsTheStreamInsteadOfReading) {
  // The open's and the seek's own fatal stops came back (a missing file; a restart before any
  // file was opened).
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restart without a file" : "file that cannot be opened");
    TearDown();
    SetUp();
    run([&](GuestCpuState&) {
      const uint32_t s = create_tolerant(16384, 2048);
      if (restart) {
        // Offset 0 would be valid in an open file; here no file was ever queued, so the reader has
        // no handle to seek in.
        call_routine(kStreamQueueSeek, {s, 0});
      } else {
        queue_file(s, "missing.str");
      }
      EXPECT_EQ(next_wait(s), kChunkReleased);
      // The extra turns would expose a read that started late, after the stream had already
      // reported its end.
      for (int i = 0; i < 10; ++i) pump();
      EXPECT_TRUE(reads.empty());
      EXPECT_EQ(field(s, kStreamFile), 0u);
      call_routine(kStreamCloseChannel, {s});
      EXPECT_TRUE(guest_thread_exited(threads[s + kStreamThreadRecord]));
    });
  }
}

TEST_F(StreamReaderTest, NewFileAfterABadBlockStreamsAgain) {
  const StreamFile bad = make_file({{kMusic, 4}});
  const StreamFile good = make_file({{kMusic, 300}, {kMusic, 40}}, 5);
  add_file("bad.str", bad.bytes, 512);
  add_file("good.str", good.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = create_tolerant(16384, 2048);
    queue_file(s, "bad.str");
    EXPECT_EQ(next_wait(s), kChunkReleased);
    queue_file(s, "good.str");
    // The stream may still answer -2 until the reader has taken up the new request, so those
    // answers are skipped and the first different one has to be the new file's first block.
    uint32_t r = kChunkReleased;
    for (int i = 0; i < 50 && r == kChunkReleased; ++i) {
      r = next(s);
      pump();
    }
    // The chunk in r is not given back, so the drain starts at block 1. Checking r only afterwards
    // also shows that its bytes survived while the rest streamed.
    const Drained d = drain(s, {{&good, 1}});
    EXPECT_TRUE(r != 0 && r != kChunkReleased && holds_block(r, good, 0));
    EXPECT_TRUE(d.bytes_match);
    EXPECT_EQ(d.ending, kChunkWrapMark);
  });
}

TEST_F(StreamReaderTest, EndBlockCommittedInTheMainRingIsDeliveredWithoutAnEndMarker) {
  const StreamFile f = make_file({{kMusic, 100}, {kEnd, 16}, {kMusic, 200}});
  add_file("m.str", f.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(16384, 2048);
    queue_file(s, "m.str");
    // With no marker to stop it, the drain ends by running out of tries; 30 keeps that wait short.
    // The 200-byte block behind the end block is left out of the expected list because it must not
    // be delivered.
    const Drained d = drain(s, {{&f, 0}, {&f, 1}}, 30);
    EXPECT_EQ(d.ids, (std::vector<uint32_t>{kMusic, kEnd}));
    EXPECT_TRUE(d.bytes_match);
    EXPECT_EQ(d.ending, 0u) << "no end marker follows the end block";
    EXPECT_EQ(state_of(s), kStreamStateTake);
  });
}

TEST_F(StreamReaderTest, AppendedFileFollowsTheCurrentOneSeamlessly) {
  const StreamFile a = make_file(varied(kMusic, 30, 1500), 1);
  const StreamFile b = make_file(varied(kMusic, 20, 1500, 7), 2);
  add_file("a.str", a.bytes, 512);
  add_file("b.str", b.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(8192, 2048);
    queue_file(s, "a.str");
    const uint32_t first = next_wait(s);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(holds_block(first, a, 0));
    release(s, first);
    // The first file is 27685 bytes and the ring 8192, so the reader cannot be at its end yet.
    // That makes the single open checked next a real proof that the appended file waits its turn.
    call_routine(kStreamAppendFile, {s, text("b.str")});
    EXPECT_EQ(file_open->calls.size(), 1u) << "nothing changes until the current file ends";
    std::vector<Expected> want;
    for (size_t i = 1; i < a.blocks.size(); ++i) want.push_back({&a, i});
    // Both files go into one expected list: an end marker between them would stop the drain early
    // and leave its count short, which clears bytes_match.
    for (size_t i = 0; i < b.blocks.size(); ++i) want.push_back({&b, i});
    const Drained d = drain(s, want);
    EXPECT_TRUE(d.bytes_match);
    EXPECT_EQ(d.ids.size(), want.size());
    EXPECT_EQ(d.ending, kChunkWrapMark) << "one end marker, after the second file";
    EXPECT_EQ(file_open->calls.size(), 2u);
    EXPECT_EQ(file_close->calls.size(), 1u) << "the first file was closed for the second";
    EXPECT_TRUE(guards_intact());
  });
}

// The first file is only 372 bytes, so one read brings in the end block and the 64-byte block
// behind it. With a request waiting, both must be dropped from the ring before the second file's
// data is cut, whereas an end block with no request waiting is delivered.
TEST_F(StreamReaderTest, EndBlockHeaderWithARequestWaitingHandsOverToTheRequest) {
  const StreamFile a = make_file({{kMusic, 100}, {kMusic, 200}, {kEnd, 8}, {kMusic, 64}}, 1);
  const StreamFile b = make_file({{kMusic, 300}, {kMusic, 50}}, 2);
  add_file("a.str", a.bytes, 512);
  add_file("b.str", b.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(16384, 2048);
    queue_file(s, "a.str");
    call_routine(kStreamAppendFile, {s, text("b.str")});
    const Drained d = drain(s, {{&a, 0}, {&a, 1}, {&b, 0}, {&b, 1}});
    EXPECT_EQ(d.lengths, (std::vector<uint32_t>{100, 200, 300, 50}));
    EXPECT_TRUE(d.bytes_match) << "the end block is not delivered and nothing stale appears";
    EXPECT_EQ(d.ending, kChunkWrapMark);
  });
}

TEST_F(StreamReaderTest, RestartDropsTheMainRingsUntakenChunksAndKeepsTheChannelsAndTakenOnes) {
  std::vector<Block> blocks;
  for (int i = 0; i < 40; ++i) {
    blocks.push_back({kVideo, 1000});
    blocks.push_back({kSound, 300});
  }
  const StreamFile f = make_file(blocks);
  add_file("m.tgv", f.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(12000, 2048);
    // The 40 sound blocks need 12000 bytes, so this channel never fills; it is the main ring, also
    // 12000 but with 40000 bytes of video to carry, that makes the reader wait.
    const uint32_t ch = open_channel(50000);
    queue_file(s, "m.tgv");
    const uint32_t v0 = next_wait(s);
    const uint32_t v1 = next_wait(s);
    const uint32_t s0 = next_wait(ch);
    ASSERT_TRUE(v0 && v1 && s0);
    for (int i = 0; i < 10; ++i) pump();
    // The plain difference works because v0 is still held at the ring start, so the committed
    // position cannot have wrapped below the read position.
    EXPECT_GT(field(s, kRingCommitted) - field(s, kRingRead), 1000u) << "complete chunks wait in the main ring";
    EXPECT_EQ(state_of(s), kStreamStateBlock) << "the reader waits for room";
    call_routine(kStreamQueueSeek, {s, 0});
    wake(s);
    const uint32_t r0 = next_wait(s);
    ASSERT_NE(r0, 0u);
    EXPECT_TRUE(holds_block(r0, f, 0)) << "reading restarted at the file's first byte";
    // Two of the 1000-byte chunks are still held, so the restarted data must be laid beside them,
    // not over them.
    EXPECT_TRUE(holds_block(v0, f, 0) && holds_block(v1, f, 2)) << "taken chunks stay until given back";
    // Block 1 was taken before the restart, so block 3 is the channel's next one. Seeing block 1
    // again here would mean that the restart had emptied the channel too.
    const uint32_t s1 = next_wait(ch);
    ASSERT_NE(s1, 0u);
    EXPECT_TRUE(holds_block(s1, f, 3)) << "the channel keeps its chunks";
    EXPECT_TRUE(holds_block(s0, f, 1));
    EXPECT_TRUE(guards_intact());
  });
}

TEST_F(StreamReaderTest, RestartAtAnOffsetInAnArchiveSkipsToTheWantedByte) {
  // The file's data begins 1000 bytes into its archive: the seek lands on 512 and the reader
  // drops the 488 bytes before the data. Beyond what the open's contract covers: the unbuffered
  // open has no archive fallback and always reports a data start of 0; this keeps the reader's
  // own arithmetic on the data start it is given.
  const StreamFile inner = make_file({{kMusic, 600}, {kMusic, 900}, {kMusic, 70}}, 4);
  // The filler in front of the data would fail the comparison if the reader dropped too few bytes
  // and took it for a block header.
  std::vector<uint8_t> archive(1000 + inner.bytes.size(), 0x5A);
  std::memcpy(archive.data() + 1000, inner.bytes.data(), inner.bytes.size());
  add_file("arc.str", archive, 512, 1000);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(16384, 2048);
    queue_file(s, "arc.str");
    const Drained d = drain(s, blocks_of(inner, any));
    EXPECT_TRUE(d.bytes_match);
    EXPECT_EQ(d.ending, kChunkWrapMark);
    ASSERT_FALSE(file_seek->calls.empty());
    // The reader asks for the exact byte and leaves the rounding to the seek: 1000 - 1000 % 512 =
    // 512, so 488 bytes of the first read are dropped and 1560 are moved down.
    EXPECT_EQ(file_seek->calls[0].stack[1], 1000u);
    // The data end is kept as a position in the archive, 1000 + 1570 = 2570, not as a length
    // counted from the data start.
    EXPECT_EQ(field(s, kRingDataEnd), 1000u + static_cast<uint32_t>(inner.bytes.size()));
    ASSERT_FALSE(mem_move->calls.empty());
    EXPECT_EQ(mem_move->calls[0].stack[2], 2048u - 488u);
    // A restart at the second block's offset from the data start.
    call_routine(kStreamQueueSeek, {s, 600});
    const Drained again = drain(s, {{&inner, 1}, {&inner, 2}});
    EXPECT_TRUE(again.bytes_match);
    EXPECT_EQ(again.ending, kChunkWrapMark);
    EXPECT_EQ(file_seek->calls.back().stack[1], 1600u);
  });
}

TEST_F(StreamReaderTest, SeekThatLandsFarFromTheWantedByteEndsTheStream) {
  const StreamFile f = make_file(varied(kMusic, 30, 900));
  add_file("m.str", f.bytes, 512);
  // Beyond what the seek's contract covers: the file is left where it was and the seek answers the
  // start, whatever was asked (a reader must not trust the position it wanted).
  contract_answer(*file_seek, kFileRawSeekContract, [](GuestCpuState& c) { file_raw_seek_answer(c, 0); });
  run([&](GuestCpuState&) {
    const uint32_t s = create_tolerant(16384, 2048);
    queue_file(s, "m.str");
    const uint32_t first = next_wait(s);  // the open starts at 0, where that seek is right
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(holds_block(first, f, 0));
    // Block 20 starts at byte 9027, the sum of the 20 lengths before it, while the seek answers 0.
    // That gap is longer than a whole 2048-byte read, unlike the few bytes lost to unit rounding,
    // so the stream must end rather than cut blocks from the wrong place.
    call_routine(kStreamQueueSeek, {s, f.offsets[20]});
    wake(s);
    EXPECT_EQ(next_wait(s), kChunkReleased);
    EXPECT_TRUE(guards_intact());
  });
}

TEST_F(StreamReaderTest, ResetFileEmptiesEveryRingAndOpensTheNewFile) {
  std::vector<Block> blocks;
  for (int i = 0; i < 10; ++i) {
    blocks.push_back({kVideo, 500});
    blocks.push_back({kSound, 200});
  }
  const StreamFile a = make_file(blocks, 1);
  // Same ids and lengths as the first file but another seed, so only the data bytes can show which
  // file a chunk came from.
  const StreamFile b = make_file(blocks, 2);
  add_file("a.tgv", a.bytes, 512);
  add_file("b.tgv", b.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    const uint32_t ch = open_channel(50000);
    queue_file(s, "a.tgv");
    ASSERT_NE(next_wait(s), 0u);
    for (int i = 0; i < 5; ++i) pump();
    call_routine(kStreamResetFile, {s, text("b.tgv")});
    wake(s);
    // A leftover end marker of the first file would fail here as well: the drain would stop before
    // it had seen all ten expected blocks.
    const Drained sound = drain(ch, blocks_of(b, is_sound));
    EXPECT_TRUE(sound.bytes_match) << "the channel's chunks of the first file are gone";
    const Drained video = drain(s, blocks_of(b, not_sound));
    EXPECT_TRUE(video.bytes_match);
    EXPECT_EQ(video.ending, kChunkWrapMark);
  });
}

TEST_F(StreamReaderTest, AppendedSeekRepeatsPartOfTheFileAfterItsEnd) {
  const StreamFile f = make_file(varied(kMusic, 12, 1200));
  add_file("m.str", f.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(8192, 2048);
    queue_file(s, "m.str");
    call_routine(kStreamAppendSeek, {s, f.offsets[7]});
    std::vector<Expected> want = blocks_of(f, any);
    // The second pass starts at block 7, so the expected list is the whole file followed by blocks
    // 7 to 11.
    for (size_t i = 7; i < f.blocks.size(); ++i) want.push_back({&f, i});
    const Drained d = drain(s, want);
    EXPECT_TRUE(d.bytes_match) << "the loop follows with no end marker between";
    EXPECT_EQ(d.ending, kChunkWrapMark);
    // The repeat is a seek within the file already open, so no second open may happen.
    EXPECT_EQ(file_open->calls.size(), 1u);
  });
}

TEST_F(StreamReaderTest, ResetSeekEmptiesEveryRingAndRestartsAtTheOffset) {
  std::vector<Block> blocks;
  for (int i = 0; i < 12; ++i) {
    blocks.push_back({kVideo, 400});
    blocks.push_back({kSound, 250});
  }
  const StreamFile f = make_file(blocks);
  add_file("m.tgv", f.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    const uint32_t ch = open_channel(50000);
    queue_file(s, "m.tgv");
    ASSERT_NE(next_wait(s), 0u);
    for (int i = 0; i < 5; ++i) pump();
    // Block 10 follows five pairs of 650 bytes, at offset 3250. The seek lands on 3072, so the
    // reader also has to drop 178 bytes before the first block it cuts.
    call_routine(kStreamResetSeek, {s, f.offsets[10]});
    wake(s);
    std::vector<Expected> want_s, want_v;
    for (size_t i = 10; i < f.blocks.size(); ++i) (is_sound(f.blocks[i].id) ? want_s : want_v).push_back({&f, i});
    const Drained sound = drain(ch, want_s);
    EXPECT_TRUE(sound.bytes_match);
    const Drained video = drain(s, want_v);
    EXPECT_TRUE(video.bytes_match);
    EXPECT_EQ(video.ending, kChunkWrapMark);
  });
}

TEST_F(StreamReaderTest, EndMarkerWaitsForRoomAndWrapsWhenTheRingEndHasNone) {
  // Three reads fill the ring up to 2 bytes before its end; the last block ends 4 bytes before
  // it, so the end marker must go to the ring start, once the consumer has given the start back.
  const StreamFile f = make_file({{kMusic, 3000}, {kMusic, 1090}, {kMusic, 2052}});
  add_file("m.str", f.bytes, 512);
  run([&](GuestCpuState&) {
    // The ring is 6146 bytes and the three blocks total 6142, which leaves 4 bytes at its end: too
    // few for the 8-byte end marker but enough for a one-word wrap mark.
    const uint32_t s = start_reader(3 * 2048 + 2, 2048);
    queue_file(s, "m.str");
    const uint32_t ms = field(s, kRingStart);
    std::vector<uint32_t> held;
    for (int i = 0; i < 200 && held.size() < 3; ++i) {
      const uint32_t r = next(s);
      if (r != 0) held.push_back(r);
      pump();
    }
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[2], ms + 4090);
    for (int i = 0; i < 10; ++i) pump();
    // The answer is 0 and not the end value, because the consumer learns of the end only once the
    // marker is in the ring.
    EXPECT_EQ(next(s), 0u) << "no room for the marker while the chunks are held";
    EXPECT_EQ(state_of(s), kStreamStateBlock);
    for (size_t i = 0; i < held.size(); ++i) {
      EXPECT_TRUE(holds_block(held[i], f, i));
      release(s, held[i]);
    }
    EXPECT_EQ(next_wait(s), kChunkWrapMark);
    EXPECT_EQ(field(s, kRingCommitted), ms + 8) << "the marker went to the ring start";
    // The last 4 bytes hold the wrap mark, which sends the consumer back to the ring start where
    // the end marker lies.
    EXPECT_EQ(guest_r32(ms + 6142), kChunkWrapMark);
    EXPECT_EQ(state_of(s), kStreamStateTake);
    EXPECT_TRUE(guards_intact());
  });
}

TEST_F(StreamReaderTest, ReadSizeIsCutToWholeUnitsAndOnlyShrinks) {
  const StreamFile a = make_file(varied(kMusic, 20, 900), 1);
  const StreamFile b = make_file(varied(kMusic, 20, 900, 9), 2);
  add_file("a.str", a.bytes, 512);
  add_file("b.str", b.bytes, 256);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(16384, 2000);
    queue_file(s, "a.str");
    call_routine(kStreamAppendFile, {s, text("b.str")});
    std::vector<Expected> want = blocks_of(a, any);
    for (const Expected& e : blocks_of(b, any)) want.push_back(e);
    const Drained d = drain(s, want);
    EXPECT_TRUE(d.bytes_match);
    // With 512-byte units 2000 is cut to 3 * 512 = 1536. The second file's 256-byte units divide
    // the reduced size, not the 2000 first asked for, giving 1536 / 256 = 6 units where 2000 would
    // give 7.
    EXPECT_EQ(field(s, kRingReadSize), 1536u);
    EXPECT_EQ(field(s, kStreamUnitsPerRead), 6u);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front().units, 3u);
    EXPECT_EQ(reads.back().units, 6u);
  });
}

TEST_F(StreamReaderTest, ClosingTheStreamStopsTheReaderAndFreesEveryRing) {
  const StreamFile f = make_file(varied(kMusic, 200, 900));
  add_file("m.str", f.bytes, 512);
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(8192, 2048);
    const uint32_t a = open_channel(4000);
    const uint32_t b = open_channel(4000, 0x32, 0xFF);
    queue_file(s, "m.str");
    ASSERT_NE(next_wait(s), 0u);
    for (int i = 0; i < 5; ++i) pump();  // the reader waits for room
    // The reader is stopped while it waits for room that no consumer will give it, so the close
    // has to wake it as well as ask it to end.
    call_routine(kStreamCloseChannel, {s});
    EXPECT_TRUE(guest_thread_exited(threads[s + kStreamThreadRecord]));
    std::vector<uint32_t> freed;
    for (const FakeCall& k : mem_free->calls) freed.push_back(k.stack[0]);
    // One close on the main stream frees the channels too, the main ring first and then the
    // channels in the order they were opened.
    EXPECT_EQ(freed, (std::vector<uint32_t>{s, a, b}));
    EXPECT_EQ(file_close->calls.size(), 1u);
    EXPECT_TRUE(guards_intact());
  });
}

}  // namespace
}  // namespace stream_test
