// The chunk ring as the camera moves: which chunks are decoded, in which order, and that after
// every move the ring holds the chunks from 5 behind the camera's chunk to 61 ahead of it.
#include <random>

#include "tests/game/scene/scene_track_fixture.h"

namespace {

std::vector<int32_t> g_decoded;

// Stands in the decoder's place to record each chunk decoded, then decodes it.
void recording_decode(GuestCpuState& c) {
  g_decoded.push_back(static_cast<int32_t>(c.eax));
  track_decode_chunk(c);
}

class SceneStreamTest : public SceneTrackTest {
 protected:
  void SetUp() override {
    SceneTrackTest::SetUp();
    dispatch_table_set(kTrackDecodeChunk, recording_decode);
    g_decoded.clear();
  }
  void stream(int32_t chunk) {
    g_decoded.clear();
    cpu.eax = static_cast<uint32_t>(chunk);
    call_routine(kTrackStreamWindow);
  }
  // The model: every chunk of [c - 5, c + 61] (wrapped on a circuit, inside the road on an open
  // road) sits decoded in its slot.
  void expect_window(int32_t c) {
    const bool circuit = guest_r32(kTsCircuit) != 0;
    const int32_t count = static_cast<int32_t>(writer.chunks.size());
    for (int32_t k = c - 5; k <= c + 61; ++k) {
      int32_t n = k;
      if (circuit) n = ((k % count) + count) % count;
      else if (k < 0 || k >= count) continue;
      ASSERT_TRUE(slot_holds(static_cast<uint32_t>(n))) << "camera chunk " << c << ", chunk " << n;
    }
  }
  static std::vector<int32_t> range(int32_t from, int32_t to) {  // inclusive
    std::vector<int32_t> v;
    for (int32_t i = from; i <= to; ++i) v.push_back(i);
    return v;
  }
};

}  // namespace

TEST_F(SceneStreamTest, FirstWindowOfAnOpenRoadSkipsTheChunksBeforeItsStart) {
  open_writer(TrackFileWriter::straight(100));
  EXPECT_EQ(g_decoded, range(0, 61));
  EXPECT_EQ(guest_r32(kTsHead), 62u);
  EXPECT_EQ(guest_r32(kTsTail), 62u);
  expect_window(0);
}

TEST_F(SceneStreamTest, FirstWindowOfACircuitStartsFiveChunksBehind) {
  open_writer(TrackFileWriter::closed(128, 300));
  std::vector<int32_t> want = range(123, 127);
  for (int32_t n : range(0, 61)) want.push_back(n);
  EXPECT_EQ(g_decoded, want);  // 67 chunks: the window starts afresh from the unset head
  EXPECT_EQ(guest_r32(kTsHead), 62u);
  expect_window(0);
}

TEST_F(SceneStreamTest, MovingBackOnACircuitOfOneHundredTwentyEight) {
  struct Case {
    int32_t back;
    std::vector<int32_t> decoded;  // empty with `around` set: 128 - back chunks around the circuit
    bool around;
  };
  // From camera chunk 20 (head 82): back by 1 or 2 leaves the head at most half the circuit
  // ahead, and the chunks entering behind are fetched; from 3 on the head is nearer behind the
  // camera the other way round, and runs on round the circuit until it is 62 ahead again.
  const Case cases[] = {
      {1, {14}, false}, {2, {14, 13}, false}, {3, {}, true}, {4, {}, true},
      {5, {}, true},    {30, {}, true},       {67, {}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.back);
    open_writer(TrackFileWriter::closed(128, 300), "c" + std::to_string(k.back));
    stream(20);
    ASSERT_EQ(guest_r32(kTsHead), 82u);
    stream(20 - k.back);
    if (k.around) {
      ASSERT_EQ(g_decoded.size(), static_cast<size_t>(128 - k.back));
      EXPECT_EQ(g_decoded.front(), 82);
      EXPECT_EQ(g_decoded.back(), (20 - k.back + 61 + 128) % 128);
    } else {
      EXPECT_EQ(g_decoded, k.decoded);
    }
    EXPECT_EQ(guest_r32(kTsHead), static_cast<uint32_t>((20 - k.back + 62 + 128) % 128));
    expect_window(20 - k.back);
  }
}

TEST_F(SceneStreamTest, MovingForwardFetchesOnlyTheChunksThatEnter) {
  open_writer(TrackFileWriter::closed(128, 300));
  stream(1);
  EXPECT_EQ(g_decoded, std::vector<int32_t>{62});
  stream(1);
  EXPECT_TRUE(g_decoded.empty());
  stream(5);
  EXPECT_EQ(g_decoded, range(63, 66));
  expect_window(5);
}

TEST_F(SceneStreamTest, WalksRoundAClosedTrackBothWaysKeepTheWindow) {
  open_writer(TrackFileWriter::closed(256, 600));
  std::mt19937 rng(5);
  int32_t c = 0;
  for (int step = 0; step < 400; ++step) {
    const int32_t move = static_cast<int32_t>(rng() % 9) - 3 + (step % 97 == 0 ? 100 : 0);
    c = (c + move + 256) % 256;
    stream(c);
    expect_window(c);
    EXPECT_EQ(guest_r32(kTsHead), static_cast<uint32_t>((c + 62) % 256)) << "step " << step;
  }
  // Twice round forward one chunk a step: one new chunk per step.
  for (int step = 0; step < 512; ++step) {
    c = (c + 1) % 256;
    stream(c);
    ASSERT_EQ(g_decoded.size(), 1u);
    EXPECT_EQ(g_decoded[0], (c + 61) % 256);
  }
  expect_window(c);
}

TEST_F(SceneStreamTest, WalksAlongAnOpenRoadToItsEndAndBack) {
  open_writer(TrackFileWriter::curved(150, 30));
  std::mt19937 rng(9);
  int32_t c = 0;
  for (int step = 0; step < 300; ++step) {
    c += static_cast<int32_t>(rng() % 7) - 2;
    c = std::clamp(c, 0, 149);
    stream(c);
    expect_window(c);
    for (int32_t n : g_decoded) EXPECT_TRUE(n >= 0 && n < 150) << n;
  }
  // At the road's end the window runs past the last record: those chunks are skipped, no stop.
  stream(149);
  expect_window(149);
  EXPECT_EQ(key_wait->calls.size(), 0u);
}

TEST_F(SceneStreamTest, AShortCircuitStreamsEveryChunkOnceAPassAndEnds) {
  open_writer(TrackFileWriter::closed(64, 200));
  for (int32_t n = 0; n < 64; ++n) EXPECT_TRUE(slot_holds(static_cast<uint32_t>(n))) << n;
  stream(10);
  EXPECT_EQ(g_decoded.size(), 64u);
  for (int32_t n = 0; n < 64; ++n) EXPECT_TRUE(slot_holds(static_cast<uint32_t>(n))) << n;
}

TEST_F(SceneStreamTest, WaitingForAChunkWhoseRecordLostItsTagStopsNamingTheFile) {
  open_writer(TrackFileWriter::closed(128, 300), "tagged");
  const uint32_t record = guest_r32(kTsRecordBlock) + 100 * 288;
  guest_w32(record, 0);
  cpu.eax = 100;
  const std::string message = fatal_message_of([&] { call_routine(kTrackWaitChunk); });
  EXPECT_NE(message.find("simdata/misc/tagged.trk"), std::string::npos) << message;
  EXPECT_NE(message.find("chunk 100 has no TRKD record"), std::string::npos) << message;
  EXPECT_EQ(key_wait->calls.size(), 0u);
}

TEST_F(SceneStreamTest, ChunkSlotsRepeatEveryHundredTwentyEightChunks) {
  open_writer(TrackFileWriter::straight(100));
  const uint32_t ring = guest_r32(kTsRing);
  for (uint32_t n : {0u, 1u, 77u, 127u, 128u, 300u}) {
    for (uint32_t entry : {kTrackChunkSlot, kTrackChunkSlotAlt}) {
      cpu.eax = n;
      EXPECT_EQ(call_routine(entry), ring + (n % 128) * 540) << n;
      cpu.eax = n + 128;
      EXPECT_EQ(call_routine(entry), ring + (n % 128) * 540) << n;
    }
  }
}

TEST_F(SceneStreamTest, ResetAndChunkHeaderCopy) {
  open_writer(TrackFileWriter::straight(100));
  guest_w32(kTsCachedCameraNode, 5);
  guest_w32(kTsCachedFarChunk, 6);
  guest_w8(kMainCameraRefresh, 0x80);
  call_routine(kTrackResetCachedChunks);
  EXPECT_EQ(guest_rs32(kTsCachedCameraNode), -1);
  EXPECT_EQ(guest_rs32(kTsCachedFarChunk), -1);
  EXPECT_EQ(guest_r8(kMainCameraRefresh), 0x81);
  constexpr uint32_t buffer = 0x05600000;
  cpu.eax = 7;
  cpu.edx = buffer;
  EXPECT_EQ(call_routine(kTrackCopyChunkHeader), 1u);
  EXPECT_EQ(guest_r32(buffer), 0x444B5254u);
}
