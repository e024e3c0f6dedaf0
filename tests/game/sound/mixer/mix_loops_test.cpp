// Block mixing against a reference mixer written from the rules: nearest frame at the integer
// position, 8-bit samples and high bytes through 2 * level * value, 16-bit samples as
// level * value >> 7, a 32.32 position advanced by the step, and the three output conversions.
#include <random>

#include "tests/game/sound/sound_fixture.h"

namespace {

struct Levels {
  int32_t left, right;
};

// The pan law: factors by pan, then factor * volume / 127.
Levels levels_of(int32_t pan, int32_t volume) {
  int32_t lf = 127, rf = 127;
  if (pan < 64) rf = 2 * pan;
  if (pan > 64) lf = (127 - pan) * 127 / 62;
  return {lf * volume / 127, rf * volume / 127};
}

struct RefVoice {
  const std::vector<uint8_t>* data;
  uint32_t bits;     // 8 or 16
  bool stereo;
  bool hi;           // 16-bit by the high byte
  Levels levels;
  uint32_t whole, fraction;
};

void ref_add(const RefVoice& v, std::vector<int64_t>& acc, uint32_t frames) {
  const uint32_t frame_bytes = v.bits / 8 * (v.stereo ? 2 : 1);
  uint64_t pos = 0;
  uint32_t frac = 0;
  auto byte = [&](uint64_t at) { return static_cast<int8_t>((*v.data)[at]); };
  auto word = [&](uint64_t at) { return static_cast<int16_t>((*v.data)[at] | (*v.data)[at + 1] << 8); };
  for (uint32_t i = 0; i < frames; ++i) {
    const uint64_t at = pos * frame_bytes;
    const uint64_t right_at = v.stereo ? at + v.bits / 8 : at;
    int64_t l, r;
    if (v.bits == 8) {
      l = 2 * v.levels.left * byte(at);
      r = 2 * v.levels.right * byte(right_at);
    } else if (v.hi) {
      l = 2 * v.levels.left * byte(at + 1);
      r = 2 * v.levels.right * byte(right_at + 1);
    } else {
      l = (v.levels.left * word(at)) >> 7;
      r = (v.levels.right * word(right_at)) >> 7;
    }
    acc[2 * i] += l;
    acc[2 * i + 1] += r;
    const uint64_t f = uint64_t{frac} + v.fraction;
    pos += v.whole + (f >> 32);
    frac = static_cast<uint32_t>(f);
  }
}

uint8_t ref_u8(int64_t a) {
  if (a > 32767) return 255;
  if (a < -32768) return 0;
  return static_cast<uint8_t>(((a ^ 0x8000) >> 8) & 255);
}

std::vector<uint8_t> ref_output(const std::vector<int64_t>& acc, uint32_t out_flags, uint32_t frames) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < frames; ++i) {
    if (out_flags == (kMixOut16 | kMixOutStereo)) {
      for (int s = 0; s < 2; ++s) {
        const auto v = static_cast<uint16_t>(std::clamp<int64_t>(acc[2 * i + s], -32768, 32767));
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
      }
    } else if (out_flags == (kMixOut8 | kMixOutStereo)) {
      out.push_back(ref_u8(acc[2 * i]));
      out.push_back(ref_u8(acc[2 * i + 1]));
    } else {
      out.push_back(ref_u8((acc[2 * i] + acc[2 * i + 1]) >> 1));
    }
  }
  return out;
}

class MixLoopsTest : public SoundTest {
 protected:
  // Plays `spec` on voice v by a direct start (pan, volume), as the request queue does.
  int32_t play(uint32_t v, const SampleSpec& spec, uint32_t pan, uint32_t volume) {
    const uint32_t h = put_sample(kFiles + 0x40000 * v, spec);
    return sreg(kSndPlayOnVoice, h, v, pan, volume);
  }
  static uint32_t frame_bytes_of(uint32_t out_flags) {
    return out_flags == (kMixOut16 | kMixOutStereo) ? 4 : out_flags == (kMixOut8 | kMixOutStereo) ? 2 : 1;
  }
};

TEST_F(MixLoopsTest, EveryLoopAndConversionMatchesTheReference) {
  struct Voice {
    uint8_t size, channels;
    uint32_t rate;
    uint32_t pan, volume;
  };
  struct Case {
    const char* name;
    uint32_t out_flags;
    uint32_t mode16;
    std::vector<Voice> voices;
  };
  const uint32_t s16 = kMixOut16 | kMixOutStereo, s8 = kMixOut8 | kMixOutStereo, m8 = kMixOut8;
  const Case cases[] = {
      {"8-bit mono at 1.0", s16, 0, {{1, 1, 22050, 64, 127}}},
      {"8-bit mono at 0.36, panned", s16, 0, {{1, 1, 8000, 20, 100}}},
      {"8-bit stereo at 1.45", s16, 0, {{1, 2, 32000, 100, 90}}},
      {"16-bit mono at 2.0", s16, 0, {{2, 1, 44100, 64, 127}}},
      {"16-bit stereo at 0.5", s16, 0, {{2, 2, 11025, 127, 64}}},
      {"16-bit mono by its high byte", s16, 1, {{2, 1, 22050, 30, 127}}},
      {"16-bit stereo by its high bytes", s16, 1, {{2, 2, 16000, 90, 110}}},
      {"four voices summed and clipped", s16, 0,
       {{2, 1, 22050, 64, 127}, {2, 2, 22050, 10, 127}, {1, 1, 30000, 120, 127}, {1, 2, 22050, 64, 127}}},
      {"8-bit stereo output", s8, 0, {{2, 1, 22050, 64, 127}, {1, 1, 12000, 0, 127}}},
      {"8-bit mono output", m8, 0, {{2, 2, 22050, 64, 127}, {1, 2, 24000, 127, 127}}},
  };
  std::mt19937 random(1234);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    guest_w32(kMix16BitMode, k.mode16);
    mixer_init(k.out_flags);
    reg(kSndStopAll);
    const uint32_t frames = 1000;
    std::vector<int64_t> acc(2 * frames, 0);
    std::vector<std::vector<uint8_t>> datas(k.voices.size());
    for (size_t i = 0; i < k.voices.size(); ++i) {
      const Voice& v = k.voices[i];
      SampleSpec spec;
      spec.rate = v.rate;
      spec.size = v.size;
      spec.channels = v.channels;
      datas[i].resize(size_t{4} * 3000 * (v.size == 2 ? 2 : 1) * (v.channels == 2 ? 2 : 1));
      for (uint8_t& b : datas[i]) b = static_cast<uint8_t>(random());
      spec.data = datas[i];
      ASSERT_GE(play(static_cast<uint32_t>(i), spec, v.pan, v.volume), 0);
      const uint32_t n = static_cast<uint32_t>(i);
      ref_add({&datas[i], v.size == 2 ? 16u : 8u, v.channels == 2, k.mode16 == 1 && v.size == 2,
               levels_of(static_cast<int32_t>(v.pan), static_cast<int32_t>(v.volume)), chan(n, kChanStepWhole),
               chan(n, kChanStepFrac)},
              acc, frames);
    }
    const std::vector<uint8_t> got = mix_block(frames, frame_bytes_of(k.out_flags));
    for (uint32_t i = 0; i < 2 * frames; ++i) ASSERT_EQ(acc[i], acc_word(i)) << "accumulator word " << i;
    EXPECT_EQ(got, ref_output(acc, k.out_flags, frames));
  }
}

TEST_F(MixLoopsTest, BlocksOutsideOneTo1024FramesAreRefused) {
  mixer_init(kMixOut16 | kMixOutStereo);
  SampleSpec spec;
  spec.data.assign(4000, 0x40);
  play(0, spec, 64, 127);
  const std::vector<uint8_t> refused = mix_block(1025, 4, 0x5A);
  for (uint8_t b : refused) ASSERT_EQ(b, 0x5A);
  EXPECT_EQ(chan(0, kChanPos), (kFiles + 32)) << "nothing moved";
  mix_block(0, 4, 0x5A);
  EXPECT_EQ(guest_r8(kScratch), 0x5A);
  const std::vector<int16_t> mixed = mix_block16(1024);
  EXPECT_EQ(mixed[2 * 1023], 2 * 127 * 0x40);
}

TEST_F(MixLoopsTest, SilenceAndFullScaleValues) {
  mixer_init(kMixOut16 | kMixOutStereo);
  for (int16_t s : mix_block16(64)) ASSERT_EQ(s, 0);
  mixer_init(kMixOut8 | kMixOutStereo);
  for (uint8_t b : mix_block(64, 2)) ASSERT_EQ(b, 128);
  mixer_init(kMixOut8);
  for (uint8_t b : mix_block(64, 1)) ASSERT_EQ(b, 128);
  // One byte 0x7F at level 127, centred: 2 * 127 * 127 on both sides.
  SampleSpec spec;
  spec.data.assign(100, 0x7F);
  play(0, spec, 64, 127);
  mixer_init(kMixOut16 | kMixOutStereo);
  const std::vector<int16_t> wide = mix_block16(4);
  EXPECT_EQ(acc_word(0), 32258);
  EXPECT_EQ(acc_word(1), 32258);
  EXPECT_EQ(wide[0], 32258);
  mixer_init(kMixOut8 | kMixOutStereo);
  EXPECT_EQ(mix_block(4, 2)[0], 254);
  // Two full-scale 16-bit samples clip at 32767.
  reg(kSndStopAll);
  SampleSpec loud;
  loud.size = 2;
  loud.data.assign(200, 0);
  for (size_t i = 0; i < loud.data.size(); i += 2) loud.data[i + 1] = 0x7F;  // 0x7F00
  play(1, loud, 64, 127);
  play(2, loud, 64, 127);
  mixer_init(kMixOut16 | kMixOutStereo);
  const std::vector<int16_t> clipped = mix_block16(4);
  EXPECT_EQ(acc_word(0), 2 * ((127 * 0x7F00) >> 7));
  EXPECT_EQ(clipped[0], 32767);
  // 8-bit mono output of a left-only sound carries half its amplitude.
  reg(kSndStopAll);
  play(3, spec, 0, 127);
  mixer_init(kMixOut8);
  EXPECT_EQ(mix_block(1, 1)[0], ref_u8(32258 / 2));
}

TEST_F(MixLoopsTest, APlainSampleEndsInsideTheBlockAndGivesItsVoiceBack) {
  mixer_init(kMixOut16 | kMixOutStereo);
  SampleSpec spec;
  spec.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const int32_t id = play(0, spec, 64, 127);
  const std::vector<int16_t> out = mix_block16(16);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[2 * i], 2 * 127 * (i + 1)) << i;
  for (int i = 9; i < 16; ++i) EXPECT_EQ(out[2 * i], 0) << i;
  EXPECT_EQ(guest_r8(channel(0) + kChanPlaying), 0);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(id)), -1) << "released in the same block";
}

TEST_F(MixLoopsTest, HalfStepRepeatsFramesAndLoopsStartAgainAtTheLoopStart) {
  mixer_init(kMixOut16 | kMixOutStereo);
  SampleSpec slow;
  slow.rate = 11025;
  slow.data = {10, 20, 30, 40, 50, 60};
  play(0, slow, 64, 127);
  const std::vector<int16_t> a = mix_block16(8);
  const int32_t want_slow[] = {10, 10, 20, 20, 30, 30, 40, 40};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a[2 * i], 2 * 127 * want_slow[i]) << i;
  reg(kSndStopAll);
  // Frames 0..5 then the loop of frames 2..5 for ever; frames after the loop end are never heard.
  SampleSpec looped;
  looped.data = {1, 2, 3, 4, 5, 6, 99, 99};
  looped.loop_start = 2;
  looped.loop_length = 4;
  play(1, looped, 64, 127);
  const std::vector<int16_t> b = mix_block16(10);
  const int32_t want_loop[] = {1, 2, 3, 4, 5, 6, 3, 4, 5, 6};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[2 * i], 2 * 127 * want_loop[i]) << i;
  const std::vector<int16_t> c = mix_block16(4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c[2 * i], 2 * 127 * want_loop[6 + i]) << "next block " << i;
  EXPECT_EQ(chan(1, kChanFrac), 0u);
}

TEST_F(MixLoopsTest, AStreamChannelTakesItsNextBlocksAndStopsAtTheEnd) {
  mixer_init(kMixOut16 | kMixOutStereo);
  const uint32_t block = kFiles + 0x80000;
  for (uint32_t i = 0; i < 4; ++i) guest_w8(block + i, static_cast<uint8_t>(50 + i));
  int fetched = 0;
  // (Beyond its contract: the stream hands out its blocks without a list laid in its words.)
  contract_answer(*stream_next, kSndStreamNextBlockContract, [&](GuestCpuState& c) {
    // One further block of 4 frames, then the end.
    ++fetched;
    snd_stream_next_block_answer(c, fetched == 1 ? block : 0, fetched == 1 ? 4 : 0);
  });
  SampleSpec spec;
  spec.stream_voice = 2;
  spec.data = {1, 2, 3};
  const uint32_t h = put_sample(kFiles, spec);
  guest_w8(h + kSampleVoice, 2);
  const int32_t id = sreg(kSndPlayOnVoice, h, 2, 64, 127);
  ASSERT_GE(id, 0);
  EXPECT_EQ(chan(2, kChanEndHandler), kMixEndStream);
  const std::vector<int16_t> out = mix_block16(10);
  const int32_t want[] = {1, 2, 50, 51, 52, 0, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[2 * i], 2 * 127 * want[i]) << i;
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(id_voice(static_cast<uint32_t>(id)), -1);
  EXPECT_EQ(voice_byte(2, kVoiceActive), 0);
  EXPECT_EQ(stream_next->calls[0].regs.eax, channel(2) + kChanPos);
  EXPECT_EQ(stream_next->calls[0].stack[1], channel(2) + kChanEnd);
}

TEST_F(MixLoopsTest, AStreamsLastBlockShorterThanAStepWaitsForTheNextRound) {
  // While the reader has not delivered the next block the stream hands back its last one again;
  // when that holds less than one step (0 frames, or 1 frame at twice the output rate) the
  // channel gives nothing more this round and stays on, so the next block is played next round.
  struct Case {
    const char* what;
    uint32_t rate;
    uint32_t last_frames;
  };
  const Case cases[] = {{"an empty last block", 22050, 0}, {"one frame at 44100 Hz", 44100, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    mixer_init(kMixOut16 | kMixOutStereo);
    reg(kSndStopAll);
    const uint32_t last = kFiles + 0x80000, next = kFiles + 0x81000;
    guest_w8(last, 70);
    for (uint32_t i = 0; i < 8; ++i) guest_w8(next + i, static_cast<uint8_t>(80 + i));
    bool delivered = false;
    int fetched = 0;
    // (Beyond its contract: the stream hands out its blocks without a list laid in its words.)
    contract_answer(*stream_next, kSndStreamNextBlockContract, [&](GuestCpuState& c) {
      ++fetched;
      if (fetched == 100) {
        ADD_FAILURE() << "the end handler asks for blocks without end";
        snd_stream_next_block_answer(c, 0, 0);  // ends the stream, so that the test ends
        return;
      }
      snd_stream_next_block_answer(c, delivered ? next : last, delivered ? 8 : k.last_frames);
    });
    SampleSpec spec;
    spec.rate = k.rate;
    spec.stream_voice = 2;
    spec.data = {1, 2, 3, 4};
    const uint32_t h = put_sample(kFiles, spec);
    guest_w8(h + kSampleVoice, 2);
    ASSERT_GE(sreg(kSndPlayOnVoice, h, 2, 64, 127), 0);
    mix_block16(10);
    EXPECT_LE(fetched, 3);
    EXPECT_EQ(guest_r8(channel(2) + kChanPlaying), 1) << "the channel waits for the reader";
    delivered = true;
    const std::vector<int16_t> out = mix_block16(2);
    EXPECT_EQ(out[0], 2 * 127 * 80);
  }
}

TEST_F(MixLoopsTest, CompressedSamplesPlayTheirDecodedFramesAndLoopFromTheSavedState) {
  mixer_init(kMixOut16 | kMixOutStereo);
  std::mt19937 random(5);
  std::vector<uint8_t> codes(100);
  for (uint8_t& b : codes) b = static_cast<uint8_t>(random());
  // The decoder's own answer for the 200 codes from a fresh state.
  const uint32_t words = kScratch + 0x1000;
  guest_w32(words, 0);
  guest_w32(words + 4, 0);
  guest_write(kFiles + 0x90000, codes.data(), 100);
  call_routine(kMixDecodeAdpcmMono, {0, kFiles + 0x90000, kFiles + 0xA0000, 200, words, words + 4});
  std::vector<int32_t> decoded(200);
  for (uint32_t j = 0; j < 200; ++j) decoded[j] = (127 * guest_rs16(kFiles + 0xA0000 + 2 * j)) >> 7;
  for (uint32_t loop : {0u, 150u}) {
    SCOPED_TRACE(loop ? "looping" : "plain");
    reg(kSndStopAll);
    SampleSpec spec;
    spec.size = 2;
    spec.compression = 2;
    spec.frames = 200;
    spec.loop_start = loop ? 50 : 0;
    spec.loop_length = loop;
    spec.data = codes;
    ASSERT_GE(play(0, spec, 64, 127), 0);
    const std::vector<int16_t> out = mix_block16(400);
    for (uint32_t i = 0; i < 199; ++i) ASSERT_EQ(out[2 * i], decoded[i]) << i;
    if (loop) {
      for (uint32_t i = 200; i < 400; ++i) ASSERT_EQ(out[2 * i], decoded[50 + (i - 200) % 150]) << i;
    } else {
      for (uint32_t i = 200; i < 400; ++i) ASSERT_EQ(out[2 * i], 0) << i;
      EXPECT_EQ(guest_r8(channel(0) + kChanPlaying), 0);
    }
  }
}

TEST_F(MixLoopsTest, ACompressedStreamDecodesEachBlockFromTheStateItsBlockGives) {
  // The second block's body counts 60 frames, or more than its 30 bytes of codes hold: the count
  // is bounded by the block, so each plays the same 60 frames.
  for (uint32_t body_count : {60u, 61u, 1000u, 0x7FFFFFFFu}) {
  SCOPED_TRACE(body_count);
  reg(kSndStopAll);
  mixer_init(kMixOut16 | kMixOutStereo);
  std::mt19937 random(9);
  // Two compressed stream blocks: a frame count, the index rows and predictors, then the codes.
  const uint32_t first = kFiles + 0x90000, second = kFiles + 0x98000;
  std::vector<uint8_t> codes1(51), codes2(30);
  for (uint8_t& b : codes1) b = static_cast<uint8_t>(random());
  for (uint8_t& b : codes2) b = static_cast<uint8_t>(random());
  guest_w32(first, 101);
  guest_write(first + 20, codes1.data(), 51);
  guest_w32(second - 4, 8 + 20 + 30);  // the block's length, its head included
  guest_w32(second, body_count);
  guest_w32(second + 4, 20);  // row 20
  guest_w32(second + 8, 0);
  guest_w32(second + 12, 1000);
  guest_w32(second + 16, 0);
  guest_write(second + 20, codes2.data(), 30);
  // The decoder's own answers: the first block from a fresh state, the second from its own.
  auto reference = [&](uint32_t data, uint32_t count, uint32_t predictor, uint32_t index) {
    const uint32_t words = kScratch + 0x1000;
    guest_w32(words, predictor);
    guest_w32(words + 4, index);
    call_routine(kMixDecodeAdpcmMono, {0, data, kFiles + 0xA0000, count, words, words + 4});
    std::vector<int32_t> v(count);
    for (uint32_t j = 0; j < count; ++j) v[j] = (127 * guest_rs16(kFiles + 0xA0000 + 2 * j)) >> 7;
    return v;
  };
  std::vector<int32_t> want = reference(first + 20, 100, 0, 0);
  const std::vector<int32_t> tail = reference(second + 20, 60, 1000, 20 * 64);
  want.insert(want.end(), tail.begin(), tail.end());
  int fetched = 0;
  // (Beyond its contract: the stream hands out its blocks without a list laid in its words.)
  contract_answer(*stream_next, kSndStreamNextBlockContract, [&](GuestCpuState& c) {
    ++fetched;
    snd_stream_next_block_answer(c, fetched == 1 ? second : 0, 0);
  });
  SampleSpec spec;
  spec.size = 2;
  spec.compression = 2;
  spec.stream_voice = 1;
  spec.frames = 1;
  const uint32_t h = put_sample(kFiles, spec);
  guest_w32(h + kSampleData, first);
  ASSERT_GE(sreg(kSndPlayOnVoice, h, 1, 64, 127), 0);
  EXPECT_EQ(chan(1, kChanEndHandler), kMixEndStreamAdpcm);
  EXPECT_EQ(chan(1, kChanCEnd), 100u) << "the first block's count less one";
  const std::vector<int16_t> out = mix_block16(200);
  for (uint32_t i = 0; i < 160; ++i) ASSERT_EQ(out[2 * i], want[i]) << i;
  for (uint32_t i = 160; i < 200; ++i) ASSERT_EQ(out[2 * i], 0) << i;
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(guest_r8(channel(1) + kChanPlaying), 0);
  EXPECT_EQ(stream_next->calls[0].stack[0], channel(1) + kChanCPos);
  EXPECT_EQ(stream_next->calls[0].stack[1], channel(1) + kChanCEnd);
  stream_next->calls.clear();
  }
}

}  // namespace
