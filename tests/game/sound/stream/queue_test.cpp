// The sound request queue: samples played one after the other on its voices as the one before
// runs out, driven by the per-tick step while the mixer plays them; and the direct start.
#include "tests/game/sound/sound_fixture.h"

namespace {

// Drives the sample queue through guest calls: start names two voices and a volume, add puts
// sample headers in a ring, and steps begin the queued samples while the play flag is set. Mixing
// blocks between steps uses the playing samples up, which is how the next one comes due. Start has
// to come before add. Each clip repeats one byte value, so the byte at a channel's position tells
// which clip is heard.
class QueueTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    mixer_init(kMixOut16 | kMixOutStereo);
  }
  // Clip k: a header with `frames` 8-bit frames of value k + 1 behind it (its data offset unset).
  uint32_t clip(uint32_t k, uint32_t frames, uint32_t loop = 0) {
    SampleSpec s;
    s.data.assign(frames, static_cast<uint8_t>(k + 1));
    s.loop_length = loop;
    const uint32_t h = put_sample(kFiles + 0x1000 * k, s);
    // put_sample has just stored the true data address; spoiling it shows that add works out
    // header + 32 itself.
    guest_w32(h + kSampleData, 0xDEAD);
    return h;
  }
  // The clip value a voice's channel plays now (0 when idle).
  uint32_t playing_on(uint32_t v) {
    // kChanPos holds a guest address, so it is read through while the channel plays. Clip values
    // start at 1, which leaves 0 free to mean idle.
    return guest_r8(channel(v) + kChanPlaying) ? guest_r8(chan(v, kChanPos)) : 0;
  }
};

TEST_F(QueueTest, StartAndAddCheckTheirArguments) {
  EXPECT_EQ(sreg(kSndQueueAdd, clip(0, 10), 0), -1) << "not set up";
  EXPECT_EQ(sreg(kSndQueueStart, 16, 4, 100), -1);
  EXPECT_EQ(guest_r32(kSndQueueSetUp), 0u);
  guest_w32(kSndOnFlag, 0);
  EXPECT_EQ(sreg(kSndQueueStart, 4, 4, 100), -1);
  guest_w32(kSndOnFlag, 1);
  EXPECT_EQ(sreg(kSndQueueStart, 4, 5, 200), 0);
  EXPECT_EQ(guest_r32(kSndQueueVolume), 72u) << "200 AND 0x7F";
  EXPECT_EQ(guest_r32(kSndQueueSetUp), 1u);
  EXPECT_EQ(guest_r32(kSndQueueLastVoice), 4u);
  const uint32_t h = clip(1, 10);
  EXPECT_EQ(sreg(kSndQueueAdd, h, 50), 0);
  EXPECT_EQ(guest_r32(h + kSampleData), h + 32) << "the data follows the header";
  EXPECT_EQ(guest_r32(kSndQueueEntries), h);
  // The overlap goes in as hundredths of a second and is kept in frames: 22050 * 50 / 100 = 11025.
  EXPECT_EQ(guest_r32(kSndQueueEntries + 4), 11025u) << "half a second at 22050 Hz";
  EXPECT_EQ(guest_r32(kSndQueueWrite), 1u);
  EXPECT_EQ(sreg(kSndQueueAdd, 0, 0), -1);
  // One add is already in, so 19 more bring the write index from 1 round to 0. The refused null
  // add took no entry, or the index would end at 1.
  for (uint32_t k = 1; k < 20; ++k) sreg(kSndQueueAdd, h, 0);
  EXPECT_EQ(guest_r32(kSndQueueWrite), 0u) << "the ring wraps after 20";
}

TEST_F(QueueTest, NineteenSamplesPlayInOrderOnOneVoiceAndThenThePlayFlagClears) {
  ASSERT_EQ(sreg(kSndQueueStart, 4, 4, 127), 0);
  for (uint32_t k = 0; k < 19; ++k) ASSERT_EQ(sreg(kSndQueueAdd, clip(k, 100), 0), 0);
  guest_w32(kSndQueuePlay, 1);
  std::vector<uint32_t> heard;
  // A 100-frame clip lasts about three blocks of 40, so 19 clips take some 57 ticks; the bound of
  // 200 stops a run whose play flag stays set.
  for (int tick = 0; tick < 200 && guest_r32(kSndQueuePlay) == 1; ++tick) {
    reg(kSndTickService);
    const uint32_t now = playing_on(4);
    if (now != 0 && (heard.empty() || heard.back() != now)) heard.push_back(now);
    mix_block(40, 4);
  }
  std::vector<uint32_t> want;
  for (uint32_t k = 1; k <= 19; ++k) want.push_back(k);
  EXPECT_EQ(heard, want);
  EXPECT_EQ(guest_r32(kSndQueuePlay), 0u);
  EXPECT_EQ(playing_on(4), 0u);
}

TEST_F(QueueTest, TwoVoicesAlternateAndAnOverlapStartsTheNextEarly) {
  ASSERT_EQ(sreg(kSndQueueStart, 4, 5, 127), 0);
  // 22050 Hz clips of 4410 frames: an overlap of 10 is 2205 frames.
  ASSERT_EQ(sreg(kSndQueueAdd, clip(0, 4410), 0), 0);
  // The overlap stored with a clip says how early that clip may start against the one before it.
  ASSERT_EQ(sreg(kSndQueueAdd, clip(1, 4410), 10), 0);
  guest_w32(kSndQueuePlay, 1);
  reg(kSndQueueStep);
  EXPECT_EQ(playing_on(5), 1u) << "the first voice was the last one: the second starts";
  for (int i = 0; i < 2; ++i) mix_block(1000, 4);  // 2409 frames left
  // 2409 frames left is more than the overlap of 2205, so this step starts nothing; at 2204 the
  // next step does.
  reg(kSndQueueStep);
  EXPECT_EQ(playing_on(4), 0u);
  mix_block(205, 4);  // 2204 left
  reg(kSndQueueStep);
  EXPECT_EQ(playing_on(4), 2u);
  EXPECT_EQ(playing_on(5), 1u) << "both sound together";
  EXPECT_EQ(guest_r32(kSndQueuePrevId), static_cast<uint32_t>(voice_byte(5, kVoiceId)));
  // The queue volume goes to the last sample.
  reg(kSndQueueSetVolume, 90);
  EXPECT_EQ(voice_byte(4, kVoiceVolume), 90);
  EXPECT_EQ(voice_byte(5, kVoiceVolume), 127);
}

TEST_F(QueueTest, ALoopingSampleLetsTheNextStartAtOnce) {
  ASSERT_EQ(sreg(kSndQueueStart, 2, 2, 127), 0);
  ASSERT_EQ(sreg(kSndQueueAdd, clip(0, 500, 500), 0), 0);
  ASSERT_EQ(sreg(kSndQueueAdd, clip(1, 500), 0), 0);
  guest_w32(kSndQueuePlay, 1);
  reg(kSndQueueStep);
  EXPECT_EQ(playing_on(2), 1u);
  // No block is mixed between the two steps. A looping sample would not run out, so the step does
  // not wait for it, and the new clip replaces it on the shared voice.
  reg(kSndQueueStep);
  EXPECT_EQ(playing_on(2), 2u);
}

TEST_F(QueueTest, ClearStopAndCloseEmptyTheQueue) {
  ASSERT_EQ(sreg(kSndQueueStart, 4, 5, 127), 0);
  sreg(kSndQueueAdd, clip(0, 3000), 0);
  // An overlap of 100 is 22050 frames, longer than a 3000-frame clip, so two steps without mixing
  // fill both voices and leave the third clip waiting.
  sreg(kSndQueueAdd, clip(1, 3000), 100);
  sreg(kSndQueueAdd, clip(2, 3000), 100);
  guest_w32(kSndQueuePlay, 1);
  reg(kSndQueueStep);
  reg(kSndQueueStep);
  EXPECT_NE(playing_on(4), 0u);
  EXPECT_NE(playing_on(5), 0u);
  reg(kSndQueueClear);
  EXPECT_EQ(guest_r32(kSndQueuePlay), 0u);
  EXPECT_EQ(guest_r32(kSndQueueEntries + 8), 0u);
  EXPECT_NE(playing_on(4), 0u) << "clear leaves the voices playing";
  reg(kSndQueueStop);
  EXPECT_EQ(playing_on(4), 0u);
  EXPECT_EQ(playing_on(5), 0u);
  EXPECT_EQ(guest_r32(kSndQueueSetUp), 1u);
  snd_queue_close_body(cpu, kReturn);
  EXPECT_EQ(guest_r32(kSndQueueSetUp), 0u);
  const uint32_t before = guest_r32(kSndQueueVoice1);
  snd_queue_close_body(cpu, kReturn);  // nothing set up: nothing changes
  EXPECT_EQ(guest_r32(kSndQueueVoice1), before);
  guest_w32(kScratch, 0x1234);
  cpu.eax = kScratch;
  // Stores zero through the address in eax and gives eax back unchanged.
  reg(kSndStoreZero, kScratch);
  EXPECT_EQ(guest_r32(kScratch), 0u);
  EXPECT_EQ(cpu.eax, kScratch);
}

TEST_F(QueueTest, DirectStartsCheckTheTagAndStopWhatTheVoicePlays) {
  const uint32_t h = clip(0, 100);
  guest_w32(h + kSampleData, h + 32);
  const int32_t first = sreg(kSndPlayOnVoice, h, 7, 30, 99);
  ASSERT_GE(first, 0);
  EXPECT_EQ(voice_byte(7, kVoiceKind), kVoiceKindDirect);
  EXPECT_EQ(voice_byte(7, kVoicePriority), 101);
  EXPECT_EQ(voice_byte(7, kVoiceEffect), 255);
  EXPECT_EQ(voice_byte(7, kVoiceScale), 127);
  EXPECT_EQ(voice_byte(7, kVoicePan), 30);
  EXPECT_EQ(voice_byte(7, kVoiceVolume), 99);
  EXPECT_EQ(voice_field(7, kVoiceLife), 0xFFFFFFFFu);
  EXPECT_EQ(guest_r8(h + kSampleVoice), 7);
  const uint32_t bad = clip(1, 100);
  guest_w32(bad, 0x41424344);
  // The tag is tested before the voice is stopped, so a bad header does not cut off the sound
  // already playing.
  EXPECT_EQ(sreg(kSndPlayOnVoice, bad, 7, 64, 127), kSndErrNoMagic);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(first)), 0) << "the voice is left alone";
  EXPECT_EQ(sreg(kSndPlayOnVoice, h, 16, 64, 127), -1);
  const int32_t second = sreg(kSndPlayOnVoice, h, 7, 64, 127);
  ASSERT_GE(second, 0);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(first)), -1) << "the earlier sound was stopped";
  // A voice of the direct kind refuses pitch changes.
  EXPECT_EQ(sreg(kSndSetPitch, static_cast<uint32_t>(second), 64), kSndErrNotEffect);
}

}  // namespace
