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
    EXPECT_EQ(log, (fesound::Log{"key_flush", "stream_start_reader", "stream_queue_file"}));
    EXPECT_EQ(fesound::guest_text(kMenuMusicPath), "MUSIC\\TUNE.ASF");
    const FakeCall& reader = calls_of(kStreamStartReader)[0];
    EXPECT_EQ(reader.stack[0], k.ring);
    EXPECT_EQ(reader.stack[1], 2048u);
    EXPECT_EQ(reader.stack[2], 32u);
    EXPECT_EQ(calls_of(kStreamQueueFile)[0].stack[0], fesound::kReader);
    EXPECT_EQ(calls_of(kStreamQueueFile)[0].stack[1], kMenuMusicPath);
    EXPECT_EQ(stream_state(), kSndStreamOpened) << "the stream is opened on the reader";
    EXPECT_EQ(guest_r32(kSndStreamChannel), fesound::kReader);
    EXPECT_EQ(guest_r32(kSndStreamVolume), 127u);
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
                      "stream_queue_file"}));
  EXPECT_EQ(stream_state(), kSndStreamOpened);
  EXPECT_EQ(calls_of(kSndStop)[0].regs.eax, 8u);
  EXPECT_EQ(guest_r16(kFeMusicPlaying), 0u);
  EXPECT_EQ(guest_r16(kFeMusicOpen), 1u);
}

TEST_F(FeSoundTest, ThePumpsStartTheVoiceOnlyAboveTheThresholdThenFeedTheBlock) {
  struct Case {
    uint32_t pump;
    uint16_t small;
    int32_t queued;  // -1: no stream open, whose query answers the library's error
    bool starts;
    uint32_t volume;
  };
  const Case cases[] = {
      {kFeMusicPump, 0, 409600, false, 100},  {kFeMusicPump, 0, 409601, true, 100},
      {kFeMusicPump, 1, 81920, false, 100},   {kFeMusicPump, 1, 81921, true, 100},
      {kFeMusicPumpRace, 1, 81921, true, 70}, {kFeMusicPumpRace, 0, 100000, false, 70},
      {kFeMusicPump, 0, -1, false, 100},  // the library's error answer is not bytes
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.pump << " small " << k.small << " queued " << k.queued);
    SetUp();
    guest_w16(kMusicSmallBuffers, k.small);
    guest_w16(kFeMusicOpen, 1);
    guest_w32(kMenuMusicReader, fesound::kReader);
    if (k.queued >= 0) fill_stream(k.queued);
    const uint32_t tail_before = tail();
    const uint32_t chunk = data_block(100);
    chunks = {chunk};
    run(k.pump);
    fesound::Log expected = {"stream_next_chunk"};
    if (k.starts) expected.push_back("snd_set_volume");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(calls_of(kStreamNextChunk)[0].stack[0], fesound::kReader);
    EXPECT_EQ(guest_r32(kMenuMusicBlock), chunk);
    EXPECT_EQ(tail(), k.queued >= 0 ? chunk : tail_before) << "the block joins an open stream";
    EXPECT_EQ(guest_r16(kFeMusicPlaying), k.starts ? 1u : 0u);
    EXPECT_EQ(stream_state(), k.starts ? kSndStreamPlaying : k.queued >= 0 ? kSndStreamOpened : kSndStreamNone);
    if (k.starts) {
      EXPECT_EQ(guest_r32(kMusicVoiceId), guest_r32(kSndStreamSoundId));
      EXPECT_EQ(calls_of(kSndSetVolume)[0].regs.eax, guest_r32(kSndStreamSoundId));
      EXPECT_EQ(calls_of(kSndSetVolume)[0].regs.edx, k.volume);
    }
    // Once playing, a pump only feeds; with nothing from the reader it feeds nothing. A stream
    // filled past the threshold meanwhile starts at the next pump.
    log.clear();
    if (!k.starts && k.queued >= 0) {
      ASSERT_EQ(feed(data_block(500000)), 0);
      ASSERT_EQ(feed(data_block(16)), 0);
    }
    run(k.pump);
    const fesound::Log again = k.starts || k.queued < 0 ? fesound::Log{"stream_next_chunk"}
                                                        : fesound::Log{"stream_next_chunk", "snd_set_volume"};
    EXPECT_EQ(log, again);
    EXPECT_EQ(guest_r16(kFeMusicPlaying), k.queued >= 0 ? 1u : 0u);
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
  open();
  chunks = {kFeStreamEnded};
  run(kFeMusicPumpRace);
  EXPECT_EQ(log, (fesound::Log{"stream_next_chunk"}));
  EXPECT_EQ(guest_r32(kMenuMusicBlock), kFeStreamEnded);
  EXPECT_EQ(head(), 0u) << "nothing joined the stream";
  EXPECT_EQ(stream_state(), kSndStreamOpened);
}

TEST_F(FeSoundTest, ThePrebufferWaitsForTheThresholdOrGivesUp) {
  struct Case {
    const char* what;
    int32_t filled;               // queued before the wait
    std::vector<uint32_t> sizes;  // the reader's blocks: 0 a header, 1 a damaged header, else data bytes
    bool ends;                    // after its blocks the reader reports the end, else nothing ready
    int32_t result;               // -2: the header's and the first data block's bytes
    size_t laps;                  // tick_lap calls inside the loop
  };
  const Case cases[] = {
      {"fills", 0, {0, 81920, 16}, false, -2, 3},
      {"already full", 90000, {}, false, 90000, 0},
      {"empty gives up", 0, {}, false, 0, 101},
      {"a short file ends the wait once its end is read", 0, {0}, true, -3, 101},
      // Past the time limit the wait ends whatever the stream answers.
      {"a refused header gives up", 0, {1}, false, 0, 101},
      {"a file that never ends gives up", 0, {0}, false, 0, 101},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    guest_w16(kFeMusicOpen, 1);
    guest_w16(kMusicSmallBuffers, 1);
    guest_w32(kMenuMusicReader, fesound::kReader);
    // Each lap is one tick.
    answer(kTickLap, [](GuestCpuState& c) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      c.eax = 1;
    });
    log_names[kTickLap] = "tick_lap";
    if (k.filled > 0) {
      fill_stream(k.filled);
    } else {
      open();
    }
    std::deque<uint32_t> handed;
    uint32_t header_bytes = 0, first_data = 0;
    for (uint32_t size : k.sizes) {
      if (size <= 1) {
        const uint32_t h = header_block();
        header_bytes = guest_r32(h + 4);
        if (size == 1) guest_w32(h + 8, 0);  // no sample magic
        handed.push_back(h);
      } else {
        const uint32_t d = data_block(size);
        if (first_data == 0) first_data = guest_r32(d + 4);
        handed.push_back(d);
      }
    }
    answer(kStreamNextChunk, [&](GuestCpuState& c) {
      c.eax = k.ends ? kFeStreamEnded : 0;
      if (!handed.empty()) {
        c.eax = handed.front();
        handed.pop_front();
      }
    });
    log.clear();
    const int32_t expected = k.result == -2 ? static_cast<int32_t>(header_bytes + first_data)
                             : k.result == -3 ? static_cast<int32_t>(header_bytes)
                                              : k.result;
    EXPECT_EQ(static_cast<int32_t>(run(kFeMusicPrebuffer)), expected);
    EXPECT_EQ(log.front(), "tick_service");
    EXPECT_EQ(calls_of(kTickLap).size(), k.laps + 1);
    EXPECT_EQ(guest_r16(kFeMusicPlaying), 0u) << "playback is left to the pumps";
    EXPECT_NE(stream_state(), kSndStreamPlaying);
    TearDown();
  }
  SetUp();
}

TEST_F(FeSoundTest, ThePrebufferGivesUpOnLongLapsWithoutWrapping) {
  guest_w16(kFeMusicOpen, 1);
  guest_w16(kMusicSmallBuffers, 1);
  guest_w32(kMenuMusicReader, fesound::kReader);
  open();
  // Laps of 0x7FFF ticks: as a 16-bit sum they would wrap below 0 and never pass the limit.
  answer(kTickLap, [](GuestCpuState& c) { c.eax = 0x7FFF; });
  // The reader has nothing for a thousand laps, then fills the stream (the test ends either way).
  std::deque<uint32_t> fill = {header_block(), data_block(90000), data_block(16)};
  size_t asked = 0;
  answer(kStreamNextChunk, [&](GuestCpuState& c) {
    c.eax = 0;
    if (++asked >= 1000 && !fill.empty()) {
      c.eax = fill.front();
      fill.pop_front();
    }
  });
  EXPECT_EQ(run(kFeMusicPrebuffer), 0u);
  EXPECT_EQ(calls_of(kTickLap).size(), 2u);
  EXPECT_EQ(asked, 1u);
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
