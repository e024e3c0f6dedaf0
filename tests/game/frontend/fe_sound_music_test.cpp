// The menu music: the reader it starts, the pumps' start threshold by buffer size, the prebuffer's
// wait, fades and the close; and the pump feeding the audio library's real stream.
#include "tests/game/frontend/fe_sound_fixture.h"

namespace {

constexpr uint32_t kFeMusicTestName = 0x3100000;

// A mono 8-bit stream header for voice 1.
SampleSpec fe_music_header(std::vector<uint8_t> data) {
  SampleSpec s;
  s.stream_voice = 1;
  s.volume = 127;
  s.data = std::move(data);
  return s;
}

}  // namespace

TEST_F(FeSoundTest, MusicStartOpensTheReaderOnTheMusicFileWithoutStartingPlayback) {
  struct Case {
    uint16_t small;
    uint32_t ring;
  };
  for (const Case& k : {Case{0, 512000}, Case{1, 102400}}) {
    SCOPED_TRACE(k.small);
    SetUp();
    guest_w16(kMusicSmallBuffers, k.small);
    fesound::put_text(kFeMusicTestName, "TUNE.ASF");
    run(kFeMusicStart, kFeMusicTestName);
    EXPECT_EQ(log, (fesound::Log{"key_flush", "stream_start_reader", "stream_queue_file", "snd_stream_open"}));
    EXPECT_EQ(fesound::guest_text(kMenuMusicPath), "MUSIC\\TUNE.ASF");
    const FakeCall& reader = calls_of(kStreamStartReader)[0];
    EXPECT_EQ(reader.stack[0], k.ring);
    EXPECT_EQ(reader.stack[1], 2048u);
    EXPECT_EQ(reader.stack[2], 32u);
    EXPECT_EQ(calls_of(kStreamQueueFile)[0].stack[0], fesound::kReader);
    EXPECT_EQ(calls_of(kStreamQueueFile)[0].stack[1], kMenuMusicPath);
    EXPECT_EQ(calls_of(kSndStreamOpen)[0].regs.eax, fesound::kReader);
    EXPECT_EQ(guest_r32(kMenuMusicReader), fesound::kReader);
    EXPECT_EQ(guest_r16(kFeMusicOpen), 1u);
    EXPECT_EQ(guest_r16(kFeMusicPlaying), 0u);
    TearDown();
  }
  SetUp();
}

TEST_F(FeSoundTest, MusicStartOnOpenMusicStopsAndClosesItFirst) {
  guest_w16(kFeMusicOpen, 1);
  guest_w16(kFeMusicPlaying, 1);
  guest_w32(kMusicVoiceId, 8);
  fake(kSndCheckPlaying).eax = static_cast<uint32_t>(-1);
  fesound::put_text(kFeMusicTestName, "B");
  run(kFeMusicStart, kFeMusicTestName);
  EXPECT_EQ(log, (fesound::Log{"snd_stop", "snd_check_playing", "stream_close_channel", "key_flush", "stream_start_reader",
                      "stream_queue_file", "snd_stream_open"}));
  EXPECT_EQ(calls_of(kSndStop)[0].regs.eax, 8u);
  EXPECT_EQ(guest_r16(kFeMusicPlaying), 0u);
  EXPECT_EQ(guest_r16(kFeMusicOpen), 1u);
}

TEST_F(FeSoundTest, ThePumpsStartTheVoiceOnlyAboveTheThresholdThenFeedTheBlock) {
  struct Case {
    uint32_t pump;
    uint16_t small;
    uint32_t queued;
    bool starts;
    uint32_t volume;
  };
  const Case cases[] = {
      {kFeMusicPump, 0, 409600, false, 100},    {kFeMusicPump, 0, 409601, true, 100},
      {kFeMusicPump, 1, 81920, false, 100},     {kFeMusicPump, 1, 81921, true, 100},
      {kFeMusicPumpRace, 1, 81921, true, 70},   {kFeMusicPumpRace, 0, 100000, false, 70},
      {kFeMusicPump, 0, 0xFFFFFFFF, false, 100},  // the library's error answer is not bytes
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.pump << " small " << k.small << " queued " << k.queued);
    SetUp();
    guest_w16(kMusicSmallBuffers, k.small);
    guest_w16(kFeMusicOpen, 1);
    guest_w32(kMenuMusicReader, fesound::kReader);
    fake(kSndStreamStart).eax = 15;
    queued = k.queued;
    chunks = {0x3600000};
    run(k.pump);
    fesound::Log expected = {"stream_next_chunk", "snd_stream_query"};
    if (k.starts) expected.insert(expected.end(), {"snd_stream_start", "snd_set_volume"});
    expected.push_back("snd_stream_feed_block");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(calls_of(kStreamNextChunk)[0].stack[0], fesound::kReader);
    EXPECT_EQ(guest_r32(kMenuMusicBlock), 0x3600000u);
    EXPECT_EQ(calls_of(kSndStreamFeedBlock)[0].regs.eax, 0x3600000u);
    EXPECT_EQ(guest_r16(kFeMusicPlaying), k.starts ? 1u : 0u);
    if (k.starts) {
      EXPECT_EQ(guest_r32(kMusicVoiceId), 15u);
      EXPECT_EQ(calls_of(kSndSetVolume)[0].regs.eax, 15u);
      EXPECT_EQ(calls_of(kSndSetVolume)[0].regs.edx, k.volume);
    }
    // Once playing, a pump only feeds; with nothing from the reader it feeds nothing.
    log.clear();
    queued = 900000;
    run(k.pump);
    const fesound::Log again = k.starts ? fesound::Log{"stream_next_chunk"}
                               : fesound::Log{"stream_next_chunk", "snd_stream_query", "snd_stream_start", "snd_set_volume"};
    EXPECT_EQ(log, again);
    TearDown();
  }
  SetUp();
}

TEST_F(FeSoundTest, ThePumpRunsTheServiceTickItselfInALinkedGame) {
  guest_w16(kLinkModeWord, 1);
  guest_w16(kFeMusicOpen, 0);
  run(kFeMusicPump);
  EXPECT_EQ(log, fesound::Log{"tick_service"});
  EXPECT_EQ(calls_of(kTickService)[0].stack[0], 0u);
  // The end value of the reader is passed on like a block (the feed refuses it).
  log.clear();
  guest_w16(kLinkModeWord, 0);
  guest_w16(kFeMusicOpen, 1);
  chunks = {kFeStreamEnded};
  run(kFeMusicPumpRace);
  EXPECT_EQ(log, (fesound::Log{"stream_next_chunk", "snd_stream_query", "snd_stream_feed_block"}));
  EXPECT_EQ(calls_of(kSndStreamFeedBlock)[0].regs.eax, kFeStreamEnded);
}

TEST_F(FeSoundTest, ThePrebufferWaitsForTheThresholdOrGivesUp) {
  guest_w16(kFeMusicOpen, 1);
  guest_w16(kMusicSmallBuffers, 1);
  // Each lap is one tick.
  answer(kTickLap, [](GuestCpuState& c) {
    guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
    c.eax = 1;
  });
  log_names[kTickLap] = "tick_lap";
  struct Case {
    const char* what;
    std::vector<uint32_t> queue;  // the query's answers, the last repeated
    bool ends;                    // the reader reports the end after the first block
    uint32_t result;
    size_t laps;                  // tick_lap calls inside the loop
  };
  const Case cases[] = {
      {"fills", {0, 40000, 81920}, false, 81920, 2},
      {"already full", {90000}, false, 90000, 0},
      {"empty gives up", {0}, false, 0, 101},
      {"a short file ends the wait once its end is read", {0, 5000}, true, 5000, 101},
      // Past the time limit the wait ends whatever the stream answers.
      {"a refused header gives up", {0xFFFFFFFF}, false, 0, 101},
      {"a file that never ends gives up", {0, 5000}, false, 0, 101},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    log.clear();
    fake(kTickLap).calls.clear();
    fake(kSndStreamFeedBlock).calls.clear();
    size_t n = 0;
    answer(kSndStreamQuery, [&](GuestCpuState& c) {
      c.eax = k.queue[std::min(n, k.queue.size() - 1)];
      ++n;
    });
    answer(kStreamNextChunk, [&](GuestCpuState& c) { c.eax = k.ends && n > 1 ? kFeStreamEnded : 0x3600000; });
    EXPECT_EQ(run(kFeMusicPrebuffer), k.result);
    EXPECT_EQ(log.front(), "tick_service");
    EXPECT_EQ(calls_of(kTickLap).size(), k.laps + 1);
    EXPECT_EQ(guest_r16(kFeMusicPlaying), 0u) << "playback is left to the pumps";
  }
}

TEST_F(FeSoundTest, ThePrebufferGivesUpOnLongLapsWithoutWrapping) {
  guest_w16(kFeMusicOpen, 1);
  guest_w16(kMusicSmallBuffers, 1);
  // Laps of 0x7FFF ticks: as a 16-bit sum they would wrap below 0 and never pass the limit.
  answer(kTickLap, [](GuestCpuState& c) { c.eax = 0x7FFF; });
  size_t laps = 0;
  answer(kSndStreamQuery, [&](GuestCpuState& c) {
    ++laps;
    c.eax = laps < 1000 ? 0xFFFFFFFFu : 90000u;  // the test ends either way
  });
  answer(kStreamNextChunk, [](GuestCpuState& c) { c.eax = 0x3600000; });
  EXPECT_EQ(run(kFeMusicPrebuffer), 0u);
  EXPECT_EQ(laps, 2u);
}

TEST_F(FeSoundTest, FadesStopsAndCloseActOnTheMusicVoice) {
  guest_w16(kFeMusicOpen, 1);
  guest_w16(kFeMusicPlaying, 1);
  guest_w32(kMusicVoiceId, 9);
  guest_w32(kMenuMusicReader, fesound::kReader);
  struct Fade {
    uint32_t routine, eax, steps, target;
  };
  for (const Fade& f : {Fade{kFeMusicFadeOut, 0, 100, 0xFFFFFFFF}, Fade{kFeMusicFadeTo, 0x10000 | 40, 50, 40},
                        Fade{kFeMusicSetVolume, 77, 0, 77}}) {
    fake(kSndFadeVolume).calls.clear();
    run(f.routine, f.eax);
    ASSERT_EQ(calls_of(kSndFadeVolume).size(), 1u);
    const GuestCpuState& r = calls_of(kSndFadeVolume)[0].regs;
    EXPECT_EQ(r.eax, 9u);
    EXPECT_EQ(r.edx, f.steps);
    EXPECT_EQ(r.ebx, f.target);
  }
  run(kFeMusicStopNow);
  EXPECT_EQ(calls_of(kSndStop)[0].regs.eax, 9u);
  // The close waits, running the service tick, while the voice still plays.
  int plays = 3;
  answer(kSndCheckPlaying, [&](GuestCpuState& c) { c.eax = plays-- > 0 ? 0 : 0xFFFFFFFF; });
  log.clear();
  EXPECT_EQ(run(kFeMusicClose), 0u);
  EXPECT_EQ(log, (fesound::Log{"snd_check_playing", "tick_service", "snd_check_playing", "tick_service", "snd_check_playing",
                      "tick_service", "snd_check_playing", "stream_close_channel"}));
  EXPECT_EQ(calls_of(kStreamCloseChannel)[0].stack[0], fesound::kReader);
  EXPECT_EQ(guest_r32(kFeMusicPlaying), 0u);
  // Closed music is not closed again, nor faded.
  log.clear();
  run(kFeMusicClose);
  run(kFeMusicFadeOut);
  run(kFeMusicStopNow);
  EXPECT_EQ(log, fesound::Log{});
}

// The pump over the audio library's own stream: the voice starts at the first pump that finds
// more than the threshold queued in the stream, plays at the menu music volume, and every block
// the reader hands out joins the stream.
TEST_F(FeMusicStreamTest, ThePumpFeedsTheRealStreamAndStartsItAboveTheThreshold) {
  guest_w16(kMusicSmallBuffers, 1);
  guest_w16(rs(kRsMusicVolume), 96);
  fesound::put_text(kFeMusicTestName, "LOOP.ASF");
  run(kFeMusicStart, kFeMusicTestName);
  ASSERT_EQ(guest_r16(kFeMusicOpen), 1u);
  std::vector<uint32_t> blocks = {put_block(stream_header_block(fe_music_header(std::vector<uint8_t>(1000, 0x80))))};
  for (int i = 0; i < 12; ++i) blocks.push_back(put_block(stream_data_block(std::vector<uint8_t>(12000, 0x80))));
  chunks.assign(blocks.begin(), blocks.end());
  // The reader's marker and end values follow; they are passed on and the stream refuses them.
  chunks.push_back(0xFFFFFFFF);
  chunks.push_back(kFeStreamEnded);
  const std::vector<uint32_t> handed = {chunks.begin(), chunks.end()};
  bool started = false;
  for (size_t pass = 0; pass < blocks.size() + 4; ++pass) {
    SCOPED_TRACE(pass);
    const int32_t before = sreg(kSndStreamQuery, 0);
    run(kFeMusicPump);
    const bool playing = guest_r16(kFeMusicPlaying) == 1;
    if (!started) {
      EXPECT_EQ(playing, before > 81920) << "queued before the pump: " << before;
    }
    if (playing && !started) {
      started = true;
      const uint32_t id = guest_r32(kMusicVoiceId);
      EXPECT_EQ(sreg(kSndCheckPlaying, id), 0) << "the stream voice plays";
    }
    EXPECT_EQ(guest_r32(kMenuMusicBlock), pass < handed.size() ? handed[pass] : 0u);
  }
  EXPECT_TRUE(started);
  // Every block reached the stream: the data of all but the last data block is counted.
  EXPECT_GT(sreg(kSndStreamQuery, 0), 11 * 12000);
  EXPECT_EQ(sreg(kSndCheckPlaying, guest_r32(kMusicVoiceId)), 0) << "the refused values left the stream playing";
}
