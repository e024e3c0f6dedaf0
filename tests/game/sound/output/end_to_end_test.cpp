// From a bank effect to the host's audio device: the game's per-tick sound service (reached as
// the tick service reaches it, through the priority hook that the sound start-up installed)
// refills the emulated primary buffer, the host's audio thread (step by step, on the scripted
// sink) mixes that buffer at 48000 Hz, and the sink receives exactly what the game wrote,
// resampled as the host's mixer resamples: the nearest frame at a position advanced by
// 22050 / 48000 per output frame.
#include <random>

#include "devices/dsound/audio_thread.h"
#include "platform/audio.h"
#include "tests/game/sound/output/output_fixture.h"

namespace {

double g_now = 0;
double fake_now() { return g_now; }
void fake_sleep(uint32_t ms) { g_now += ms; }

class EndToEndTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    platform_audio_script_begin();
    platform_audio_script_plug(4096);
    audio_thread_set_hooks({fake_now, fake_sleep, nullptr, nullptr});
    audio_thread_begin();
    audio_thread_pass();  // opens the scripted device
    ASSERT_TRUE(audio_thread_view().device_open);
  }
  void TearDown() override {
    audio_thread_end();
    audio_thread_set_hooks({nullptr, nullptr, nullptr, nullptr});
    platform_audio_script_end();
    OutputTest::TearDown();
  }
  // One tick of the tick service's worker: it calls its priority hook first.
  void service_tick() {
    const uint32_t hook = guest_r32(kTickPriorityHook);
    ASSERT_EQ(hook, kSndTickService);
    call(cpu, hook, kTickThread);
  }
};

TEST_F(EndToEndTest, TheSinkHearsWhatTheGameWroteIntoThePrimaryBuffer) {
  // A looping 16-bit mono effect of noise, loud enough to be heard in every frame.
  std::mt19937 random(77);
  BankEffectSpec e;
  e.id = 4;
  e.sample.size = 2;
  e.sample.data.resize(2 * 20000);
  for (uint8_t& b : e.sample.data) b = static_cast<uint8_t>(random());
  e.sample.loop_length = 20000;
  ASSERT_EQ(sreg(kSndBankRegister, place_file(sound_bank_bytes({e}), "FE.BNK")), 0);
  ASSERT_EQ(sreg(kSoundInit, 0xFFFFFFFF), 3);
  ASSERT_GE(sreg(kSndPlayEffectFull, 4), 0);
  const uint32_t buffer_object = guest_r32(kDsPrimary);
  const uint32_t frames = guest_r32(kDsBufferFrames);
  uint64_t heard = platform_audio_script_record().frames_written;
  uint64_t checked = 0, loud = 0;
  for (int step = 0; step < 120; ++step) {
    SCOPED_TRACE(step);
    service_tick();
    // What the device will read: the buffer as the game left it, from the emulation's position.
    EmuSoundBuffer b{};
    ASSERT_TRUE(dsound_buffer_get(buffer_object, &b));
    std::vector<int16_t> snapshot(2 * size_t{frames});
    std::memcpy(snapshot.data(), guest_ptr(b.data), b.size);
    platform_audio_script_play(480);  // 10 ms of the device
    audio_thread_pass();
    const uint64_t now = platform_audio_script_record().frames_written;
    const auto n = static_cast<uint32_t>(now - heard);
    std::vector<float> got(2 * size_t{n});
    ASSERT_EQ(platform_audio_script_samples(heard, n, got.data()), n);
    const double step_frames = 22050.0 / 48000.0;
    double at = b.position;
    for (uint32_t j = 0; j < n; ++j) {
      if (at >= frames) at -= frames;
      const auto f = static_cast<uint32_t>(at);
      const float left = std::clamp(static_cast<float>(snapshot[2 * f]) / 32768.0f * b.left_gain, -1.0f, 1.0f);
      const float right = std::clamp(static_cast<float>(snapshot[2 * f + 1]) / 32768.0f * b.right_gain, -1.0f, 1.0f);
      ASSERT_EQ(got[2 * j], left) << "frame " << j << " from buffer frame " << f;
      ASSERT_EQ(got[2 * j + 1], right) << "frame " << j;
      if (step > 4 && left != 0.0f) ++loud;
      at += step_frames;
    }
    // The device read only frames the game had mixed ahead of it this lap.
    const auto first = static_cast<uint32_t>(b.position);
    const uint32_t ahead = (guest_r32(kDsLastWritten) + frames - first) % frames;
    if (step > 0) {
      EXPECT_GE(ahead, static_cast<uint32_t>(n * step_frames) + 1) << "read past the lead";
    }
    checked += n;
    heard = now;
  }
  EXPECT_GT(checked, 120u * 400);
  EXPECT_GT(loud, checked * 9 / 10) << "the effect is heard, not silence";
  EXPECT_EQ(guest_r32(kDsPlaying), 1u);
}

}  // namespace
