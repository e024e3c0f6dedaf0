// Streamed music to the host's audio device: blocks of a streamed-audio file fed to the audio
// stream play through the stream voice, the game's per-tick service refills the emulated
// DirectSound primary buffer, and the host's audio thread hands it to the scripted sink, which
// hears the blocks one after the other and then silence when the end block is reached.
#include "devices/dsound/audio_thread.h"
#include "game/lib/file/file_stream.h"
#include "game/sound/stream/snd_stream.h"
#include "platform/audio.h"
#include "tests/game/sound/output/output_fixture.h"
#include "tests/kit/data/stream_audio_writer.h"
#include "tests/kit/contracts/file_stream_contracts.h"

namespace {

double g_now = 0;
double fake_now() { return g_now; }
void fake_sleep(uint32_t ms) { g_now += ms; }

class StreamOutputTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    install_routines(snd_stream_routines, snd_stream_routine_count);
    contract_fake(kStreamReleaseChunkContract, stream_release_chunk_answer);
    platform_audio_script_begin();
    platform_audio_script_plug(4096);
    audio_thread_set_hooks({fake_now, fake_sleep, nullptr, nullptr});
    audio_thread_begin();
    audio_thread_pass();
    ASSERT_TRUE(audio_thread_view().device_open);
  }
  void TearDown() override {
    audio_thread_end();
    audio_thread_set_hooks({nullptr, nullptr, nullptr, nullptr});
    platform_audio_script_end();
    OutputTest::TearDown();
  }
};

std::vector<uint8_t> level_block(int16_t level, uint32_t frames) {
  std::vector<uint8_t> d(2 * size_t{frames});
  for (uint32_t i = 0; i < frames; ++i) {
    d[2 * i] = static_cast<uint8_t>(level);
    d[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(level) >> 8);
  }
  return d;
}

TEST_F(StreamOutputTest, StreamedMusicReachesTheDeviceBlockByBlockAndEnds) {
  ASSERT_EQ(sreg(kSoundInit, 0xFFFFFFFF), 3);
  constexpr uint32_t kBlocks = 8, kFrames = 2205;  // a tenth of a second each
  SampleSpec s;
  s.size = 2;
  s.stream_voice = 3;
  s.volume = 127;
  s.data = level_block(1000, kFrames);
  std::vector<uint32_t> blocks;
  uint32_t at = kFiles;
  auto place = [&](const std::vector<uint8_t>& b) {
    guest_write(at, b.data(), static_cast<uint32_t>(b.size()));
    blocks.push_back(at);
    at = (at + static_cast<uint32_t>(b.size()) + 15) & ~15u;
  };
  place(stream_header_block(s));
  for (uint32_t j = 1; j < kBlocks; ++j) place(stream_data_block(level_block(static_cast<int16_t>(1000 * (j + 1)), kFrames)));
  place(stream_end_block());
  reg(kSndStreamOpen, 0x3A00000);
  for (uint32_t b : blocks) ASSERT_EQ(sreg(kSndStreamFeedBlock, b), 0);
  ASSERT_GE(sreg(kSndStreamStart), 0);
  uint64_t heard = platform_audio_script_record().frames_written;
  std::vector<float> levels;
  for (int step = 0; step < 120; ++step) {
    call(cpu, guest_r32(kTickPriorityHook), kTickThread);
    platform_audio_script_play(480);
    audio_thread_pass();
    const uint64_t now = platform_audio_script_record().frames_written;
    const auto n = static_cast<uint32_t>(now - heard);
    std::vector<float> got(2 * size_t{n});
    ASSERT_EQ(platform_audio_script_samples(heard, n, got.data()), n);
    for (uint32_t j = 0; j < n; ++j) {
      if (got[2 * j] != 0.0f && (levels.empty() || levels.back() != got[2 * j])) levels.push_back(got[2 * j]);
    }
    heard = now;
  }
  // Each block's level, in order, at the mixer's 16-bit gain (level x 127 >> 7).
  ASSERT_EQ(levels.size(), kBlocks);
  for (uint32_t j = 0; j < kBlocks; ++j) {
    EXPECT_FLOAT_EQ(levels[j], static_cast<float>((1000 * (j + 1) * 127) >> 7) / 32768.0f * primary().left_gain) << j;
  }
  EXPECT_EQ(guest_r32(kSndStreamStateWord), static_cast<uint32_t>(kSndStreamEnded));
  EXPECT_EQ(guest_r32(kSndStreamAdvanced), kBlocks);
  for (uint32_t b : blocks) EXPECT_EQ(guest_r32(b), kStreamLinkReleased);
}

}  // namespace
