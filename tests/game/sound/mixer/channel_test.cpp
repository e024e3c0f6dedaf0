// The mixer channels: set-up, the step from sample rate and pitch, the gains from pan and volume,
// the routines chosen by format, and the queries.
#include <cmath>

#include "tests/game/sound/sound_fixture.h"

namespace {

// Drives the mixer's channel routines through the emulated CPU and reads the results back from the
// channel records in guest memory. The fixture first initialises the mixer for 16-bit stereo, then
// setup() fills a channel from rate, pitch, pan, volume and format flags. The tests compare the
// stored step, gains, positions and routine addresses with values worked out by hand or by libm.
// Initialisation has to come before a set-up, and the 16-bit mode word is written before the
// set-up whose routines it should affect.
class ChannelTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    mixer_init(kMixOut16 | kMixOutStereo);
  }
  // mix_setup_channel with its ten stack arguments.
  void setup(uint32_t n, uint32_t data, uint32_t frames, uint32_t loop_start, uint32_t loop_length, uint32_t rate,
             uint32_t pan, uint32_t volume, uint32_t flags, int32_t cents) {
    // The channel number goes in eax as well as in the first stack word, so the routine finds it
    // in either place.
    cpu.eax = n;
    call_routine(kMixSetupChannel,
                 {n, data, frames, loop_start, loop_length, rate, pan, volume, flags, static_cast<uint32_t>(cents)});
  }
};

// The step is rate / 22050 * 2^(cents / 1200), kept as a whole part and a 32-bit fraction. 11025
// Hz gives 0.5, so whole 0 and fraction 0x80000000; 1200 cents up at 22050 Hz is one octave and
// gives whole 2.
TEST_F(ChannelTest, StepFollowsRateAndPitch) {
  struct Case {
    uint32_t rate;
    int32_t cents;
    uint32_t whole, fraction, step824;
  } cases[] = {
      {22050, 0, 1, 0, 0x1000000},          {22050, 1200, 2, 0, 0x2000000},
      {22050, -1200, 0, 0x80000000, 0x800000}, {11025, 0, 0, 0x80000000, 0x800000},
      {44100, 0, 2, 0, 0x2000000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rate << " Hz, " << k.cents << " cents");
    setup(3, 0x700000, 1000, 0, 0, k.rate, 64, 127, 0, k.cents);
    EXPECT_EQ(chan(3, kChanStepWhole), k.whole);
    EXPECT_EQ(chan(3, kChanStepFrac), k.fraction);
    EXPECT_EQ(chan(3, kChanStep824), k.step824);
  }
}

TEST_F(ChannelTest, StepMatchesTheExponentialOfThePitch) {
  // libm is the oracle: the played rate is rate * 2^(cents / 1200), truncated through the table.
  for (int32_t cents = -8000; cents < 9600; cents += 37) {
    for (uint32_t rate : {8000u, 11025u, 22050u, 32000u}) {
      // Input frames consumed per output frame, with the output running at 22050 Hz.
      const double want = rate * std::exp2(cents / 1200.0) / 22050.0;
      // The whole part stops at 255, so larger steps can't match the exponential; the cap is
      // checked after the loops.
      if (want >= 255.0) continue;
      setup(0, 0x700000, 1000, 0, 0, rate, 64, 127, 0, cents);
      const double got = chan(0, kChanStepWhole) + chan(0, kChanStepFrac) / 4294967296.0;
      // The relative part allows for the table's rounding, and 3 / 22050 allows about three hertz
      // lost by truncating the rate, which matters at small steps.
      ASSERT_NEAR(got, want, want * 2e-5 + 3.0 / 22050) << rate << " Hz, " << cents << " cents";
      // The 8.24 form packs the same step into one dword: a whole part of 8 bits, then the top 24
      // bits of the fraction. A step of 0.5 is 0x80000000 >> 8 = 0x800000. More than 255 whole
      // frames would not fit.
      ASSERT_EQ(chan(0, kChanStep824), chan(0, kChanStepWhole) << 24 | chan(0, kChanStepFrac) >> 8);
    }
  }
  // Beyond the table the step stays below 256 frames.
  setup(0, 0x700000, 1000, 0, 0, 48000, 64, 127, 0, 30000);
  EXPECT_EQ(chan(0, kChanStepWhole), 255u);
}

// Up to pan 64 the left factor is 127 and from 64 on the right one is; the other side falls. Pan
// 32 gives right 2 * 32 = 64, and pan 96 gives left (127 - 96) * 127 / 62 = 63, truncated. Pan 200
// acts like 127, with left 0 instead of a negative level.
TEST_F(ChannelTest, GainsAtTheEndsOfPanAndVolume) {
  struct Case {
    uint32_t pan, volume, left, right;
  } cases[] = {{64, 127, 127, 127}, {0, 127, 127, 0},  {127, 127, 0, 127}, {65, 127, 127, 127},
               {96, 127, 63, 127},  {32, 127, 127, 64}, {64, 0, 0, 0},      {0, 0, 0, 0},
               {127, 0, 0, 0},      {64, 64, 64, 64},  {0, 1, 1, 0},       {200, 127, 0, 127}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "pan " << k.pan << " volume " << k.volume);
    call_routine(kMixSetGains, {5, k.pan, k.volume});
    // A gain is the level times 1024, the same spacing as the level rows of the volume table.
    EXPECT_EQ(chan(5, kChanGainLeft), k.left * 1024);
    EXPECT_EQ(chan(5, kChanGainRight), k.right * 1024);
  }
}

TEST_F(ChannelTest, SetUpPlacesPositionsByFrameSize) {
  const uint32_t a = 0x700010;
  setup(2, a, 1000, 10, 90, 22050, 64, 127, kChanFlag16 | kChanFlagStereo, 0);
  // The shift turns frames into bytes: 16-bit stereo has 4 bytes a frame, so 2.
  EXPECT_EQ(chan(2, kChanShift), 2u);
  // Positions count frames from guest address 0, not from the sample, so the data address is
  // divided by the frame size and has to be a multiple of it.
  EXPECT_EQ(chan(2, kChanPos), a / 4);
  // The end is the last frame's position, one less than the count, while the loop end is start
  // plus length: 10 + 90 = 100.
  EXPECT_EQ(chan(2, kChanEnd), a / 4 + 999);
  EXPECT_EQ(chan(2, kChanLoopStart), a / 4 + 10);
  EXPECT_EQ(chan(2, kChanLoopEnd), a / 4 + 100);
  EXPECT_EQ(guest_r8(channel(2) + kChanLooping), 1);
  EXPECT_EQ(guest_r8(channel(2) + kChanPlaying), 1);
  // Compressed: the compressed fields count frames from the data.
  setup(4, a, 500, 20, 30, 22050, 64, 127, kChanFlag16 | kChanFlagCompressed, 0);
  // The shift describes the decoded output, 16-bit mono with 2 bytes a frame, not the packed
  // codes.
  EXPECT_EQ(chan(4, kChanShift), 1u);
  // Unlike the plain end, this one is the full count, with nothing taken off.
  EXPECT_EQ(chan(4, kChanCEnd), 500u);
  EXPECT_EQ(chan(4, kChanCLoopStart), 20u);
  EXPECT_EQ(chan(4, kChanCLoopEnd), 50u);
  EXPECT_EQ(chan(4, kChanCData), a);
  EXPECT_EQ(guest_r8(channel(4) + kChanCompression), 2);
  // A compressed stream block: the end from the body's first dword, the data 20 bytes on.
  guest_w32(a, 777);
  setup(6, a, 0, 0, 0, 22050, 64, 127, kChanFlag16 | kChanFlagCompressed | kChanFlagStreamed, 0);
  // The frame count passed in is 0 here, so the end can only come from the block: 777 - 1 = 776.
  EXPECT_EQ(chan(6, kChanCEnd), 776u);
  EXPECT_EQ(chan(6, kChanCData), a + 20);
  EXPECT_EQ(guest_r8(channel(6) + kChanStreamed), 1);
}

// Sample width and channels pick the mixing loop, and mode 1 swaps in the high-byte loops for
// 16-bit data. A loop length takes precedence over streaming in the end handler: the compressed
// streamed case with loop 5 gets kMixEndLoop, not a stream handler.
TEST_F(ChannelTest, RoutinesFollowTheFormat) {
  struct Case {
    uint32_t flags;
    uint32_t loop;
    uint32_t mode;
    uint32_t mixer, end, decoder;
  } cases[] = {
      {0, 0, 0, kMixLoop8Mono, kMixEndPlain, 0},
      {kChanFlagStereo, 10, 0, kMixLoop8Stereo, kMixEndLoop, 0},
      {kChanFlag16, 0, 0, kMixLoop16Mono, kMixEndPlain, 0},
      {kChanFlag16, 0, 1, kMixLoop16MonoHi, kMixEndPlain, 0},
      {kChanFlag16 | kChanFlagStereo, 0, 0, kMixLoop16Stereo, kMixEndPlain, 0},
      {kChanFlag16 | kChanFlagStereo, 0, 1, kMixLoop16StereoHi, kMixEndPlain, 0},
      {kChanFlag16 | kChanFlagCompressed, 0, 0, kMixLoop16Mono, kMixEndAdpcm, kMixDecodeAdpcmMono},
      {kChanFlag16 | kChanFlagCompressed | kChanFlagStereo, 5, 0, kMixLoop16Stereo, kMixEndLoopAdpcm,
       kMixDecodeAdpcmStereo},
      {kChanFlag16 | kChanFlagCompressed | kChanFlagStreamed, 5, 0, kMixLoop16Mono, kMixEndLoop, kMixDecodeAdpcmMono},
      {kChanFlagStreamed, 0, 0, kMixLoop8Mono, kMixEndStream, 0},
      {kChanFlag16 | kChanFlagCompressed | kChanFlagStreamed, 0, 0, kMixLoop16Mono, kMixEndStreamAdpcm,
       kMixDecodeAdpcmMono},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << k.flags << " loop " << k.loop << " mode " << k.mode);
    guest_w32(kMix16BitMode, k.mode);
    // Cleared so that a decoder left by the previous case can't be mistaken for one chosen now;
    // uncompressed cases expect 0.
    guest_w32(channel(1) + kChanDecoder, 0);
    setup(1, 0x700000, 1000, 0, k.loop, 22050, 64, 127, k.flags, 0);
    EXPECT_EQ(chan(1, kChanMixer), k.mixer);
    EXPECT_EQ(chan(1, kChanEndHandler), k.end);
    EXPECT_EQ(chan(1, kChanDecoder), k.decoder);
  }
}

// Bit 0 asks for 8-bit output, bit 2 for stereo and bit 3 for 16-bit; bits 1, 4 and 5 make no
// difference to the choice. Combinations without a conversion, such as 13 with both widths, each
// get their own address from kMixOutNone on.
TEST_F(ChannelTest, InitChoosesTheConversionAndKeepsPlayingChannels) {
  struct Case {
    uint32_t flags, routine;
  } cases[] = {{1, kMixOut8Mono},       {5, kMixOut8Stereo},     {12, kMixOut16Stereo}, {13, kMixOutNone},
               {9, kMixOutNone + 1},    {8, kMixOutNone + 2},    {4, kMixOutNone + 3},  {0, kMixOutNone + 4},
               {2 | 12, kMixOut16Stereo}, {0x30 | 1, kMixOut8Mono}};
  // Started once before the loop, so the playing check in each round shows that initialising again
  // did not reset the channel.
  setup(7, 0x700000, 1000, 0, 0, 22050, 64, 127, 0, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    EXPECT_EQ(call_routine(kMixInit, {k.flags, 22050, kSndVoiceFinished}), 16u);
    EXPECT_EQ(guest_r32(kMixOutputRoutine), k.routine);
    EXPECT_EQ(guest_r8(channel(7) + kChanPlaying), 1) << "a later set-up leaves the channels alone";
  }
  EXPECT_EQ(guest_r32(kMixEndCallback), kSndVoiceFinished);
  // A row per level holds 256 dwords indexed by the unsigned sample byte. Byte 128 stands for
  // -128, so row 127 holds 2 * 127 * -128 there; row 3 at byte 5 holds 2 * 3 * 5 = 30.
  EXPECT_EQ(guest_rs32(kMixVolumeTable + 1024 * 127 + 4 * 128), 2 * 127 * -128);
  EXPECT_EQ(guest_rs32(kMixVolumeTable + 1024 * 3 + 4 * 5), 30);
}

TEST_F(ChannelTest, RemainingAndState) {
  setup(0, 0x700000, 1000, 0, 0, 22050, 64, 127, 0, 0);
  // The end is the last frame's position, so 1000 frames leave 999 at the start.
  EXPECT_EQ(sstack(kMixChannelRemaining, {0}), 999);
  EXPECT_EQ(sstack(kMixChannelState, {0}), 1);
  setup(1, 0x700000, 1000, 0, 10, 22050, 64, 127, 0, 0);
  // A looping channel has no end to count down to, so it answers -1.
  EXPECT_EQ(sstack(kMixChannelRemaining, {1}), -1);
  setup(2, 0x700000, 1000, 0, 0, 22050, 64, 127, kChanFlag16 | kChanFlagCompressed, 0);
  guest_w32(channel(2) + kChanCPos, 400);
  // Compressed channels count against the full frame count: 1000 - 400 = 600.
  EXPECT_EQ(sstack(kMixChannelRemaining, {2}), 600);
  call_routine(kMixStopChannel, {0});
  EXPECT_EQ(sstack(kMixChannelRemaining, {0}), 0);
  EXPECT_EQ(sstack(kMixChannelState, {0}), 0);
  // With the set-up flag cleared both queries answer -1, but the 16-bit mode can still be changed.
  guest_w32(kMixSetUp, 0);
  EXPECT_EQ(sstack(kMixChannelRemaining, {1}), -1);
  EXPECT_EQ(sstack(kMixChannelState, {1}), -1);
  EXPECT_EQ(sstack(kMixSet16BitMode, {1}), 1);
  EXPECT_EQ(guest_r32(kMix16BitMode), 1u);
}

TEST_F(ChannelTest, StoppingCallsTheEndOfVoiceCallbackWithTheChannel) {
  FakeRoutine& callback = fake_routine(0x4A0000);
  callback.stack_words = 1;
  // Initialising again replaces the callback registered by the fixture; the fake routine has to be
  // in place before the stop calls it.
  call_routine(kMixInit, {12, 22050, 0x4A0000});
  setup(9, 0x700000, 1000, 0, 0, 22050, 64, 127, 0, 0);
  call_routine(kMixStopChannel, {9});
  ASSERT_EQ(callback.calls.size(), 1u);
  EXPECT_EQ(callback.calls[0].regs.eax, 9u);
  EXPECT_EQ(callback.calls[0].stack[0], 9u);
  EXPECT_EQ(guest_r8(channel(9) + kChanPlaying), 0);
}

}  // namespace
