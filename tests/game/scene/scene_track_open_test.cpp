// Opening and closing a track file: the blocks, counts and masks, the first window, the first
// node's angles, the scaled speeds, and the refusal of damaged files.
#include <functional>

#include "tests/game/scene/scene_track_fixture.h"

namespace {

// Builds track files in memory, opens them through the track module and compares the resulting
// guest state with what the writer put in. A ShapeCase pairs a function that makes a file with the
// circuit flag, masks and counts its opening must leave. Later tests vary one part at a time: the
// object list, the speed scaling, closing and reopening, and damaged or short files, whose refusal
// is read from the fatal message. The last ones call the name, read, seek and close routines
// directly. Tables that the opening reads, such as the speed factors, have to be written before
// the file is opened.
struct ShapeCase {
  const char* name;
  std::function<TrackFileWriter()> make;
  uint32_t circuit, chunk_mask, node_mask, chunk_count, node_count;
};

}  // namespace

TEST_F(SceneTrackTest, OpenSetsCountsMasksAndBlocksForEachShape) {
  // Circuits mask with count - 1, which works because the counts are powers of two: 128 chunks
  // give 127, and their 512 nodes give 511. Open roads use a mask of all ones, which leaves an
  // index unchanged, and fixed counts of 0x8000 chunks and 4 * 0x8000 = 0x20000 nodes instead of
  // the file's own 80 or 70.
  const ShapeCase cases[] = {
      {"straight", [] { return TrackFileWriter::straight(80); }, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x8000, 0x20000},
      {"curved", [] { return TrackFileWriter::curved(70, 40); }, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x8000, 0x20000},
      {"closed", [] { return TrackFileWriter::closed(128, 300); }, 1, 127, 511, 128, 512},
      {"closed256", [] { return TrackFileWriter::closed(256, 600); }, 1, 255, 1023, 256, 1024},
  };
  for (const ShapeCase& k : cases) {
    SCOPED_TRACE(k.name);
    TrackFileWriter w = k.make();
    // These must be set before open_writer turns the writer into bytes; distinct values show which
    // field each node angle came from.
    w.first_angle_a = 0x123;
    w.first_heading = 0x2345;
    open_writer(w, k.name);
    EXPECT_EQ(opened_names.back(), std::string("simdata/misc/") + k.name + ".trk");
    EXPECT_EQ(guest_r32(kTsCircuit), k.circuit);
    EXPECT_EQ(guest_r32(kTsChunkMask), k.chunk_mask);
    EXPECT_EQ(guest_r32(kTsNodeMask), k.node_mask);
    EXPECT_EQ(guest_r32(kTsChunkCount), k.chunk_count);
    EXPECT_EQ(guest_r32(kTrackNodeCount), k.node_count);
    // The 67 kept chunks are the 62 of the window plus 5 behind it; on a circuit those 5 are the
    // end of the lap.
    EXPECT_EQ(guest_r32(kTsWindow), 62u);
    EXPECT_EQ(guest_r32(kTsKept), 67u);
    EXPECT_EQ(guest_r32(kTsDrawn), 60u);
    EXPECT_EQ(guest_r32(kTsReady), 1u);
    EXPECT_EQ(guest_r32(kTrackFileOpenFlag), 1u);
    EXPECT_EQ(guest_r32(kTsHead), 62u);
    // -1 matches no node or chunk, so neither cached value can be taken for a real one.
    EXPECT_EQ(guest_rs32(kTsCachedCameraNode), -1);
    EXPECT_EQ(guest_rs32(kTsCachedFarChunk), -1);
    EXPECT_EQ(guest_r8(kMainCameraRefresh) & 1, 1);
    // The blocks: header, ring, objects, records, each holding the file's bytes.
    const std::string bytes = w.bytes();
    // The count is asserted before the lookups below, because operator[] on a map adds a missing
    // key and would spoil the later check that no block is left.
    ASSERT_EQ(live_blocks.size(), 4u);
    EXPECT_EQ(live_blocks[header()], kTrackHeaderBytes);
    EXPECT_EQ(live_blocks[guest_r32(kTsRing)], kChunkRingBytes);
    EXPECT_EQ(guest_r32(kTsRing2), guest_r32(kTsRing));
    EXPECT_EQ(guest_r32(kTrackNodeTable), header() + kThNodes);
    EXPECT_EQ(guest_r32(kTrackChunkSpeedsPtr), header() + kThChunkSpeeds);
    const uint32_t records = guest_r32(kTsRecordBlock);
    EXPECT_EQ(live_blocks[records], w.chunks.size() * 288);
    // The records are the last part of the file at 288 bytes each, so they are found by counting
    // back from its end: 80 chunks take the final 23040 bytes.
    EXPECT_EQ(std::memcmp(guest_ptr(records), bytes.data() + bytes.size() - w.chunks.size() * 288, w.chunks.size() * 288), 0);
    EXPECT_EQ(guest_r32(kTsObjectTypes), guest_r32(kTsObjectBlock));
    // The types start the block at 16 bytes each and the objects follow them, so with one type the
    // first object is at offset 16.
    EXPECT_EQ(guest_r32(kTrackFirstObjectPtr), guest_r32(kTsObjectBlock) + 16);
    EXPECT_EQ(guest_r32(kTsObjectCount), 2u);
    // The first node's angles are the header's; its bank is the node table's.
    EXPECT_EQ(guest_r16(header() + kThNodes + kTnAngleA), 0x123);
    EXPECT_EQ(guest_r16(header() + kThNodes + kTnHeading), 0x2345);
    // The first window: chunks 0..61 on a road, 123..127 too on a circuit of 128 (the last 5 of any).
    for (uint32_t n = 0; n < 62; ++n) EXPECT_TRUE(slot_holds(n)) << "chunk " << n;
    if (k.circuit) {
      for (uint32_t n = k.chunk_count - 5; n < k.chunk_count; ++n) EXPECT_TRUE(slot_holds(n)) << "chunk " << n;
    }
    // Closing inside the loop lets the next shape start with no live blocks, which its count of
    // four relies on.
    call_routine(kTrackClose);
    EXPECT_TRUE(live_blocks.empty());
  }
}

TEST_F(SceneTrackTest, OpenHandsTheHitFlagSetUpTheObjectCountAndFirstObject) {
  TrackFileWriter w = TrackFileWriter::straight(64);
  // Three types of 16 bytes put the first object at offset 48, the value expected both as an
  // offset in edx and as an address in ebx.
  w.types.resize(3);
  w.hit_objects = 17;
  open_writer(w);
  ASSERT_EQ(coll_flags->calls.size(), 1u);
  EXPECT_EQ(coll_flags->calls[0].regs.eax, 17u);
  EXPECT_EQ(coll_flags->calls[0].regs.edx, 48u);
  EXPECT_EQ(coll_flags->calls[0].regs.ebx, guest_r32(kTsObjectBlock) + 48);
  // The loaders must not have waited for a key, which they do only on a fault.
  EXPECT_EQ(key_wait->calls.size(), 0u);
}

TEST_F(SceneTrackTest, ObjectCountStopsAtTheEndKeyOrAtAThousand) {
  struct Case {
    uint32_t objects;
    bool terminated;
    uint32_t count;
  };
  // The cap and the end key are tested apart: 1000 objects without an end key are accepted because
  // counting stops at the cap, and 1200 with one still give 1000.
  const Case cases[] = {{0, true, 0}, {5, true, 5}, {999, true, 999}, {1000, false, 1000}, {1200, true, 1000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.objects);
    TrackFileWriter w = TrackFileWriter::straight(64);
    w.objects.clear();
    // 64 chunks have 256 nodes, so i % 256 keeps each object on the road and the opening does not
    // refuse it.
    for (uint32_t i = 0; i < k.objects; ++i) w.objects.push_back({static_cast<int32_t>(i % 256), 0, 0, 0, 0, 0, 0});
    w.terminate_objects = k.terminated;
    open_writer(w, "objects" + std::to_string(k.objects));
    EXPECT_EQ(guest_r32(kTsObjectCount), k.count);
    // Clearing the count first proves that the counting routine finds it again by itself instead
    // of leaving the value from the opening.
    guest_w32(kTsObjectCount, 0);
    call_routine(kTrackCountObjects);
    EXPECT_EQ(guest_r32(kTsObjectCount), k.count);
  }
}

TEST_F(SceneTrackTest, SpeedsOfChunksFromSevenOnAreScaledByRaceModeAndTrack) {
  struct Case {
    const char* name;
    int16_t road_chunks;
    uint32_t mode, track, segment;
  };
  // A road of 7 chunks has no entry from 7 on and stays untouched; with 8, entry 7 alone is
  // scaled. The last two cases differ in race mode, which chooses the table.
  const Case cases[] = {
      {"short road: untouched", 7, 0, 0, 0},
      {"eight chunks", 8, 0, 1, 0},
      {"mode 3 table", 64, 3, 2, 1},
      {"other table", 64, 1, 0, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The 12 factors are 3 tracks for each of 4 segments. All differ within a table, so a wrong
    // index shows up as a wrong speed.
    for (uint32_t i = 0; i < 12; ++i) {
      guest_w32(kSpeedFactorsMode3 + 4 * i, 0x8000 + 0x1111 * i);  // 0.5 and up
      guest_w32(kSpeedFactors + 4 * i, 0x18000 - 0x0777 * i);
    }
    race_mode_value = k.mode;
    race_track = k.track;
    race_segment = k.segment;
    TrackFileWriter w = TrackFileWriter::straight(64);
    w.open_road_chunks = k.road_chunks;
    open_writer(w, k.name);
    // The index is track + 3 * segment: track 2 in segment 1 gives 5, whose mode 3 factor is
    // 0x8000 + 5 * 0x1111 = 0xD555, about 0.83.
    const int32_t factor = guest_rs32((k.mode == 3 ? kSpeedFactorsMode3 : kSpeedFactors) + 4 * (k.track + 3 * k.segment));
    for (uint32_t e = 0; e < w.speeds.size(); ++e) {
      const uint32_t at = header() + kThChunkSpeeds + 3 * e;
      uint8_t want = w.speeds[e][0];
      // Entries past the road's own count keep their file value, even where the table has them.
      // The scaling is 16.16 with rounding: a speed of 100 at factor 0xD555 becomes 83. The other
      // two bytes of an entry are never scaled.
      if (k.road_chunks >= 8 && e >= 7 && e < static_cast<uint32_t>(k.road_chunks))
        want = static_cast<uint8_t>((int64_t{want} * factor + 0x8000) >> 16);
      EXPECT_EQ(guest_r8(at), want) << "entry " << e;
      EXPECT_EQ(guest_r8(at + 1), w.speeds[e][1]);
      EXPECT_EQ(guest_r8(at + 2), w.speeds[e][2]);
    }
  }
}

TEST_F(SceneTrackTest, CloseFreesEveryBlockAndClearsTheFlags) {
  open_writer(TrackFileWriter::closed(128, 300));
  // The addresses are read before the close, while the module's pointers are known to be valid.
  const uint32_t ring = guest_r32(kTsRing), objects = guest_r32(kTsObjectBlock), head = header(),
                 records = guest_r32(kTsRecordBlock);
  call_routine(kTrackClose);
  // The whole list is compared, so this fixes the order of the frees as well as their number:
  // ring, objects, header, records.
  EXPECT_EQ(freed, (std::vector<uint32_t>{ring, objects, head, records}));
  EXPECT_TRUE(live_blocks.empty());
  EXPECT_EQ(guest_r32(kTsReady), 0u);
  EXPECT_EQ(guest_r32(kTrackFileOpenFlag), 0u);
  EXPECT_FALSE(open_files.at(0).open);
}

TEST_F(SceneTrackTest, OpeningAgainClosesTheOldFileAndRing) {
  open_writer(TrackFileWriter::straight(64), "a");
  const uint32_t old_ring = guest_r32(kTsRing);
  open_writer(TrackFileWriter::straight(70), "b");
  EXPECT_FALSE(open_files.at(0).open);
  // The fake allocator never hands out an address twice, so the old ring's absence means it was
  // really freed and not replaced at the same place.
  EXPECT_EQ(live_blocks.count(old_ring), 0u);
  EXPECT_EQ(guest_r32(kTsReady), 1u);
}

// Each case edits one thing in a straight road of 64 chunks that opens without fault otherwise, so
// the stop can be traced to that edit. The message must name both the file and the offending
// value.
TEST_F(SceneTrackTest, DamagedFilesAreRefusedWithOneStopNamingTheFile) {
  using Edit = std::function<void(TrackFileWriter&)>;
  struct Case {
    const char* name;
    Edit edit;
    const char* says;
  };
  // Many values sit just past a limit: 601 chunks where the table holds 600, node 2400 where 600
  // chunks end at 2399, and a type equal to the number of types. The third chunk offset, 64 * 288,
  // is the first byte after the 64 records. An open-road count of 200 fits the table but exceeds
  // the records, so that is a separate check. In raw[4] the low four bits count the lanes on the
  // positive side, so 0x14 means four.
  const Case cases[] = {
      {"circuit count not a power of two", [](TrackFileWriter& w) { w.circuit_chunks = 96; }, "circuit chunk count 96"},
      {"circuit count above the header's room", [](TrackFileWriter& w) { w.circuit_chunks = 1024; }, "circuit chunk count 1024"},
      {"negative circuit count", [](TrackFileWriter& w) { w.circuit_chunks = -128; }, "circuit chunk count -128"},
      {"open-road count above the speed table", [](TrackFileWriter& w) { w.open_road_chunks = 601; }, "open-road chunk count 601"},
      {"record block larger than the file", [](TrackFileWriter& w) { w.record_block_size = 0x7FFFFFF0; }, "record block size"},
      {"record block smaller than a record", [](TrackFileWriter& w) { w.record_block_size = 100; }, "record block size 100"},
      {"chunk offset outside the block", [](TrackFileWriter& w) { w.chunk_offsets = {0, 288, 64 * 288}; }, "chunk 2 record at"},
      {"chunk without its tag", [](TrackFileWriter& w) { w.chunks[9].tag = 0x44525430; }, "chunk 9 has no TRKD record"},
      {"object block size too large", [](TrackFileWriter& w) { w.object_block_size = 0x40000000; }, "object block size"},
      {"object block size below its header", [](TrackFileWriter& w) { w.object_block_size = 8; }, "object block size 8"},
      {"object list without its end", [](TrackFileWriter& w) { w.terminate_objects = false; }, "object list runs past"},
      {"object at a node past the road", [](TrackFileWriter& w) { w.objects[1].node = 2400; }, "object 1 stands at node 2400"},
      {"object at a negative node", [](TrackFileWriter& w) { w.objects[0].node = -7; }, "object 0 stands at node -7"},
      {"node of a road class past the tables", [](TrackFileWriter& w) { w.nodes[41].road_class = 20; }, "node 41 has road class 20"},
      {"object of a type outside the block", [](TrackFileWriter& w) { w.objects[1].type = 200; }, "object 1 has type 200"},
      // The objects' own records lie after the types: they are no types.
      {"object of a type past the types", [](TrackFileWriter& w) { w.objects[1].type = static_cast<uint8_t>(w.types.size()); },
       "has type"},
      {"node with four lanes on its positive side", [](TrackFileWriter& w) { w.nodes[57].raw[4] = 0x14; },
       "node 57 has 4 lanes on its positive side"},
      {"node with fifteen lanes on its positive side", [](TrackFileWriter& w) { w.nodes[0].raw[4] = 0x0F; },
       "node 0 has 15 lanes"},
      {"open-road count past the records", [](TrackFileWriter& w) { w.open_road_chunks = 200; },
       "open-road chunk count 200 is not 1 to the 64 records"},
      {"open-road count of 0", [](TrackFileWriter& w) { w.open_road_chunks = 0; }, "open-road chunk count 0"},
      {"negative open-road count", [](TrackFileWriter& w) { w.open_road_chunks = -3; }, "open-road chunk count -3"},
      {"record block not a whole number of records", [](TrackFileWriter& w) { w.record_block_size = 64 * 288 - 1; },
       "is not a whole number of records"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TrackFileWriter w = TrackFileWriter::straight(64);
    k.edit(w);
    add_track("bad", w.bytes());
    // The open runs inside fatal_message_of, which hands back the text of the stop for the checks
    // below.
    const std::string message = fatal_message_of([&] { open("bad"); });
    EXPECT_NE(message.find("simdata/misc/bad.trk"), std::string::npos) << message;
    EXPECT_NE(message.find(k.says), std::string::npos) << message;
  }
}

TEST_F(SceneTrackTest, TheTopValuesOfTheCheckedFieldsAreTaken) {
  TrackFileWriter w = TrackFileWriter::straight(64);
  // The high four bits are all set here to show that they do not count against the limit of three
  // lanes.
  for (TrackNodeSpec& n : w.nodes) n.raw[4] = 0xF3;  // three lanes on the positive side
  // Types are numbered from 0, so size - 1 is the last valid one; size itself is among the refused
  // cases.
  w.objects[1].type = static_cast<uint8_t>(w.types.size() - 1);
  add_track("top", w.bytes());
  open("top");
  EXPECT_EQ(guest_r32(kTsReady), 1u);
  // 64 is also a top value, as the open-road count may equal the number of records.
  EXPECT_EQ(guest_rs16(guest_r32(kTsHeader) + kThOpenRoadChunks), 64);
}

TEST_F(SceneTrackTest, ShortOrMissingFilesAreRefused) {
  const std::string whole = TrackFileWriter::straight(64).bytes();
  struct Case {
    const char* name;
    size_t keep;
    const char* says;
  };
  // Each length ends the file in a different part. Cutting 10 bytes off the end leaves the stated
  // record block size larger than what remains, so it is reported as a bad size and not as a short
  // read.
  const Case cases[] = {
      {"inside the header", 1000, "ends inside its header"},
      {"inside the object header", kTrackHeaderBytes + 4, "ends inside its object block header"},
      {"inside the records", whole.size() - 10, "record block size"},
      {"cut to a third, as a damaged copy holds it", whole.size() / 3, "ends inside its header"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    add_track("short", whole.substr(0, k.keep));
    const std::string message = fatal_message_of([&] { open("short"); });
    // rfind from position 0 tests for a prefix, so the message must begin with this text.
    EXPECT_EQ(message.rfind("track: track file ", 0), 0u) << message;
    EXPECT_NE(message.find("simdata/misc/short.trk"), std::string::npos) << message;
    EXPECT_NE(message.find(k.says), std::string::npos) << message;
  }
  const std::string missing = fatal_message_of([&] { open("nothing"); });
  EXPECT_NE(missing.find("simdata/misc/nothing.trk"), std::string::npos) << missing;
  EXPECT_NE(missing.find("cannot be opened"), std::string::npos) << missing;
  std::string long_name(300, 'x');
  // The folder's 13 characters, the 250 of the name and the 4 of the extension make a path of 267.
  // No file is laid in place, so the length must be refused before the missing file is reported.
  const std::string too_long = fatal_message_of([&] { open(long_name.substr(0, 250)); });
  EXPECT_NE(too_long.find("too long"), std::string::npos) << too_long;
}

TEST_F(SceneTrackTest, CircuitObjectsMustStandOnTheCircuitsNodes) {
  TrackFileWriter w = TrackFileWriter::closed(128, 300);
  // 128 chunks have nodes 0 to 511. Node 512 must be refused, not masked round to node 0.
  w.objects[1].node = 512;
  add_track("ring", w.bytes());
  const std::string message = fatal_message_of([&] { open("ring"); });
  EXPECT_NE(message.find("object 1 stands at node 512"), std::string::npos) << message;
}

TEST_F(SceneTrackTest, SetNameCopiesTheNameWithItsEnd) {
  // The longer old name makes a missing terminator visible: the buffer would then read
  // "road4ngername".
  guest_string_write(kTrackName, "oldlongername");
  guest_string_write(scene_test::kName, "road4");
  cpu.eax = scene_test::kName;
  call_routine(kTrackSetName);
  char out[32];
  guest_string_read(kTrackName, out, sizeof out);
  EXPECT_STREQ(out, "road4");
}

TEST_F(SceneTrackTest, SetNameStopsAtTheNamesBuffer) {
  constexpr uint32_t kFence = 0x5A;
  // The 64 bytes right after the buffer are filled with a known value, so a copy that runs over
  // the end changes at least one of them.
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kTrackName + kTrackNameBytes + i, kFence);
  struct Case {
    size_t length;
    size_t kept;
  };
  // The longest name that fits is one less than the buffer, leaving room for the terminator. A
  // name of exactly the buffer's size loses its last character, and 300 is cut to the same length.
  const Case cases[] = {{kTrackNameBytes - 1, kTrackNameBytes - 1}, {kTrackNameBytes, kTrackNameBytes - 1},
                        {300, kTrackNameBytes - 1}};
  for (const Case& k : cases) {
    const std::string name(k.length, 'n');
    guest_string_write(scene_test::kName, name.c_str());
    cpu.eax = scene_test::kName;
    call_routine(kTrackSetName);
    char out[512];
    guest_string_read(kTrackName, out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(k.kept, 'n')) << k.length;
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(guest_r8(kTrackName + kTrackNameBytes + i), kFence) << k.length;
  }
}

TEST_F(SceneTrackTest, FileReadsCountShortReadsAndExactReadsAnswerTheCount) {
  add_track("f", std::string(100, 'a'));
  // The file-open routine takes the full path, unlike the track opening, which adds the folder and
  // extension to a bare name.
  guest_string_write(scene_test::kName, "simdata/misc/f.trk");
  cpu.eax = scene_test::kName;
  call_routine(kTrackFileOpen);
  EXPECT_EQ(guest_r32(kTrackFileOpenFlag), 1u);
  // No window is loaded when just the file is open, so the head holds -9999 instead of the 62 seen
  // after a full opening.
  EXPECT_EQ(guest_rs32(kTsHead), -9999);
  cpu.eax = 0x05500000;
  cpu.edx = 60;
  EXPECT_EQ(call_routine(kTrackRead), 0u);
  cpu.eax = 0x05500000;
  cpu.edx = 60;
  // After the first 60 of 100 bytes only 40 are left, so this read comes up short: it answers -1
  // and raises the error count to 1.
  EXPECT_EQ(call_routine(kTrackRead), 0xFFFFFFFFu);
  EXPECT_EQ(guest_r32(kTrackReadErrors), 1u);
  cpu.eax = guest_r32(kTsFileHandle);
  cpu.edx = 0;
  // Going back to the start makes the next reads independent of the short one.
  EXPECT_EQ(call_routine(kTrackFileSeek), 0u);
  cpu.eax = guest_r32(kTsFileHandle);
  cpu.edx = 0x05500000;
  cpu.ebx = 30;
  EXPECT_EQ(call_routine(kTrackFileReadExact), 30u);
  cpu.eax = guest_r32(kTsFileHandle);
  cpu.edx = 0x05500000;
  cpu.ebx = 90;
  // 70 bytes remain after the 30 just read, so asking for 90 fails. The exact read answers -1 here
  // and the byte count on success, where kTrackRead answers 0.
  EXPECT_EQ(call_routine(kTrackFileReadExact), 0xFFFFFFFFu);
  call_routine(kTrackFileClose);
  EXPECT_EQ(guest_r32(kTrackFileOpenFlag), 0u);
  EXPECT_FALSE(open_files.at(0).open);
}
