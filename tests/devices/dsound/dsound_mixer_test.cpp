// The mixer over buffers made and filled through the guest methods: levels, pan, frame choice,
// positions across calls, one-shot ends, looping, clamping, the paused clock, the output rate, and
// the mixed output carried through a WAV file read back by an independent reader.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/devices/dsound/dsound_fixture.h"
#include "tests/kit/temp_tree.h"

namespace {

// Renders buffers into floats and compares the result with levels and positions worked out from
// the sample values and the rates. A typical test makes a buffer through the fixture, fills it,
// starts it and then pulls frames with mix, since mixing is what moves a playing buffer; entry and
// cursors then show where it got to. A buffer left playing adds to later mixes, so the tests that
// loop over rows or splits release theirs at the end of each pass. The last test turns the floats
// into 16-bit samples and compares them after a trip through a file.
class DsoundMixerTest : public DsoundTest {
 protected:
  // A looping buffer of `frames` copies of one frame (its bytes as given), playing.
  uint32_t constant_buffer(uint32_t channels, uint32_t bits, uint32_t rate, const std::vector<uint8_t>& frame,
                           uint32_t frames, uint32_t play_flags = kDsbPlayLooping) {
    // The helper takes bits before rate while create_buffer takes rate before bits, so the two are
    // swapped here. One frame must hold channels * bits / 8 bytes, or the byte size would not
    // stand for the requested number of frames.
    uint32_t b = create_buffer(channels, rate, bits, frames * static_cast<uint32_t>(frame.size()));
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < frames; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
    fill_bytes(b, bytes);
    play(b, play_flags);
    return b;
  }
  static std::vector<uint8_t> le16(std::initializer_list<int16_t> samples) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) {
      // Going through uint16_t keeps the two's complement bits of a negative sample: -20000
      // becomes 0xB1E0 and is stored as E0, then B1.
      uint16_t u = static_cast<uint16_t>(s);
      out.push_back(static_cast<uint8_t>(u & 0xFF));
      out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
  }
};

// Volume and pan are in hundredths of a decibel, so the amplitude factor is 10^(h / 2000): -600
// gives about 0.501 and -1500 about 0.178.
double mixer_factor(double hundredths) { return std::pow(10.0, hundredths / 2000.0); }
constexpr double kStep22050 = 22050.0 / 48000.0;  // 0.459375

TEST_F(DsoundMixerTest, NothingIsMixedBeforeDirectSoundCreate) {
  // SetUp has already made a DirectSound object, so the reset is what brings back the state before
  // any create.
  dsound_reset();
  std::vector<float> out = mix(64);
  // The mix helper fills its vector with 99 beforehand, so a zero here means the mixer wrote the
  // sample and did not merely leave it alone.
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
  dsound_mix(nullptr, 0);  // an empty call is harmless
}

TEST_F(DsoundMixerTest, LevelsFollowTheSampleFormatVolumeAndPan) {
  struct Row {
    const char* name;
    uint32_t channels, bits;
    std::vector<uint8_t> frame;
    int32_t volume, pan;
    double left, right;
  };
  // An 8-bit sample is unsigned around 128, so 200 gives 72 / 128; a 16-bit one is divided by
  // 32768. Pan lowers only the far side: +1500 weakens the left channel and -2500 the right. The
  // rows with volume -10000 and pan 10000 want a true zero, because the plain formula would still
  // leave a factor of 0.00001, which is above the tolerance with these samples.
  const Row rows[] = {
      {"8-bit mono", 1, 8, {200}, 0, 0, 72.0 / 128, 72.0 / 128},
      {"8-bit mono, the lowest value", 1, 8, {0}, 0, 0, -1.0, -1.0},
      {"16-bit mono at -600", 1, 16, le16({12000}), -600, 0, 12000.0 / 32768 * mixer_factor(-600),
       12000.0 / 32768 * mixer_factor(-600)},
      {"16-bit stereo panned right", 2, 16, le16({-20000, 9000}), 0, 1500, -20000.0 / 32768 * mixer_factor(-1500),
       9000.0 / 32768},
      {"8-bit stereo panned left", 2, 8, {10, 250}, 0, -2500, (10.0 - 128) / 128, (250.0 - 128) / 128 * mixer_factor(-2500)},
      {"16-bit mono hard right", 1, 16, le16({-7000}), -300, 10000, 0.0, -7000.0 / 32768 * mixer_factor(-300)},
      {"silent volume", 2, 16, le16({30000, -30000}), -10000, 0, 0.0, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint32_t b = constant_buffer(r.channels, r.bits, 22050, r.frame, 50);
    // Both setters run after the buffer was started but before anything is mixed, so the new gains
    // must hold from the first output frame.
    EXPECT_EQ(com(b, kDsbSetVolume, {static_cast<uint32_t>(r.volume)}), kDsOk);
    EXPECT_EQ(com(b, kDsbSetPan, {static_cast<uint32_t>(r.pan)}), kDsOk);
    std::vector<float> out = mix(200);  // wraps the 50-frame buffer four times
    for (uint32_t j = 0; j < 200; ++j) {
      ASSERT_NEAR(out[2 * j], r.left, 1e-6) << "frame " << j;
      ASSERT_NEAR(out[2 * j + 1], r.right, 1e-6) << "frame " << j;
    }
    // The buffer loops, so without this release it would still be sounding in the next row's mix.
    EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  }
}

TEST_F(DsoundMixerTest, EachOutputFrameTakesTheSourceFrameItsPositionPointsInto) {
  // 36000 Hz steps 0.75 source frames per output frame, exactly representable: frame j of the
  // output is source frame floor(0.75 j) mod 64, whatever the split into calls.
  constexpr uint32_t kFrames = 64;
  std::vector<int16_t> ramp(kFrames);
  // The values rise from -12000 to 13200 in steps of 400, so each of the 64 frames has its own
  // level and taking a neighbouring frame by mistake shows up at once.
  for (uint32_t i = 0; i < kFrames; ++i) ramp[i] = static_cast<int16_t>(400 * i - 12000);
  // Each split adds up to 200 output frames, so the same final position is expected after all of
  // them.
  const std::vector<uint32_t> splits[] = {{200}, {7, 50, 100, 43}, {1, 1, 1, 197}};
  for (const std::vector<uint32_t>& split : splits) {
    SCOPED_TRACE("first call " + std::to_string(split[0]) + " frames");
    uint32_t b = create_buffer(1, 36000, 16, 2 * kFrames);
    fill_16(b, ramp);
    play(b, kDsbPlayLooping);
    uint32_t j = 0;
    for (uint32_t n : split) {
      std::vector<float> out = mix(n);
      for (uint32_t i = 0; i < n; ++i, ++j) {
        // Whole-number arithmetic gives the floor without rounding: output frame 5 takes source
        // frame 15 / 4 = 3, and output frame 86 takes 64 % 64 = 0, the first one after the wrap.
        uint32_t k = (3 * j / 4) % kFrames;
        ASSERT_EQ(out[2 * i], ramp[k] / 32768.0f) << "output frame " << j;
        ASSERT_EQ(out[2 * i + 1], ramp[k] / 32768.0f) << "output frame " << j;
      }
    }
    // 200 output frames cover 150 source frames, which is two laps of 64 and 22 more. The
    // comparison is exact because steps of 0.75 add up without rounding error.
    EXPECT_EQ(entry(b).position, 150.0 - 2 * 64);
    EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  }
}

TEST_F(DsoundMixerTest, FractionalPositionCarriesAcrossCalls) {
  // The totals reach 1806 output frames, about 830 source frames, so a buffer of 100000 frames
  // does not wrap and the position can be compared directly.
  uint32_t b = constant_buffer(1, 8, 22050, {0x90}, 100000);
  uint32_t total = 0;
  // No total below lands on a whole source frame.
  for (uint32_t n : {1u, 318u, 480u, 1000u, 7u}) {
    mix(n);
    total += n;
    SCOPED_TRACE(std::to_string(total) + " output frames");
    // The step is 147 / 320, so only multiples of 320 output frames land on a whole source frame.
    // After 319 the position is about 146.54, and a mixer that dropped the fraction between calls
    // would drift away from it.
    double want = total * kStep22050;
    EXPECT_NEAR(entry(b).position, want, 1e-9 * want);
    // The cursor is a byte offset, which equals the frame number here because a frame of 8-bit
    // mono is one byte. The small addition keeps rounding in the expected value from pulling the
    // floor down by one.
    EXPECT_EQ(cursors(b).first, static_cast<uint32_t>(std::floor(want + 1e-9)));
  }
}

TEST_F(DsoundMixerTest, OneShotBufferEndsAfterItsLastFrameWasReached) {
  // 1000 frames at 22050 Hz last 1000 / 0.459375 = 2176.9 output frames: 2177 frames take a sample.
  const std::vector<uint32_t> splits[] = {{2400}, {1000, 1400}, {2177, 223}, {2176, 1, 223}, {480, 480, 480, 480, 480}};
  for (const std::vector<uint32_t>& split : splits) {
    SCOPED_TRACE("first call " + std::to_string(split[0]) + " frames");
    uint32_t b = constant_buffer(1, 8, 22050, {0xC0}, 1000, 0);
    uint32_t j = 0;
    uint32_t sounding = 0;
    for (uint32_t n : split) {
      std::vector<float> out = mix(n);
      for (uint32_t i = 0; i < n; ++i, ++j) {
        // Output frame 2176 sits at source position 999.6 and still sounds, while 2177 would sit
        // at about 1000.06, past the end. The byte 0xC0 gives (192 - 128) / 128 = 0.5.
        float want = j < 2177 ? 0.5f : 0.0f;
        ASSERT_EQ(out[2 * i], want) << "output frame " << j;
        ASSERT_EQ(out[2 * i + 1], want) << "output frame " << j;
        sounding += out[2 * i] != 0 ? 1 : 0;
      }
    }
    EXPECT_EQ(sounding, static_cast<uint32_t>(std::ceil(1000 / kStep22050)));
    EmuSoundBuffer e = entry(b);
    // Reaching the end both clears the playing mark and puts the position back to 0, so the status
    // word and both cursors must agree with a stopped buffer.
    EXPECT_EQ(e.playing, 0u);
    EXPECT_EQ(e.position, 0.0);
    EXPECT_EQ(get_word(b, kDsbGetStatus), 0u);
    EXPECT_EQ(cursors(b), std::make_pair(0u, 0u));
    EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  }
}

TEST_F(DsoundMixerTest, LoopingBufferWrapsAndKeepsPlaying) {
  uint32_t b = constant_buffer(1, 8, 22050, {0xC0}, 1000);
  std::vector<float> out = mix(2400);
  for (uint32_t j = 0; j < 2400; ++j) ASSERT_EQ(out[2 * j], 0.5f) << "output frame " << j;
  EmuSoundBuffer e = entry(b);
  EXPECT_EQ(e.playing, 1u);
  // 2400 output frames cover 1102.5 source frames; the wrap takes off 1000 and must keep the half
  // frame, leaving 102.5.
  EXPECT_NEAR(e.position, 2400 * kStep22050 - 1000, 1e-6);
  // DirectSound's status bits are 1 for playing and 4 for looping, together 5.
  EXPECT_EQ(get_word(b, kDsbGetStatus), 5u);
}

TEST_F(DsoundMixerTest, PrimaryBufferAlwaysLoops) {
  uint32_t p = create_buffer_desc(kDsbCapsPrimaryBuffer, 0, 0);  // 65536 frames of 8-bit mono
  EXPECT_EQ(com(p, kDsbSetCurrentPosition, {65530}), kDsOk);
  // The looping flag is left out on purpose here, yet the entry must still be marked as looping
  // and keep going past its end.
  play(p, 0);
  mix(100);
  EmuSoundBuffer e = entry(p);
  EXPECT_EQ(e.playing, 1u);
  EXPECT_EQ(e.looping, 1u);
  // 100 output frames move 45.9375 source frames, so the start at 65530 runs over the end and
  // lands at 39.9375.
  EXPECT_NEAR(e.position, 65530 + 100 * kStep22050 - 65536, 1e-6);
}

TEST_F(DsoundMixerTest, FullScaleAndClamping) {
  struct Row {
    const char* name;
    std::vector<int16_t> buffers;  // one 16-bit mono buffer of this value each
    float want;
  };
  // 26214 is about 0.8 of full scale, so two of them add up to 1.6 before the limit applies. The
  // rows with opposite and small values check that the sum is otherwise left as it is.
  const Row rows[] = {
      {"-32768 is -1", {-32768}, -1.0f},
      {"32767 stays below 1", {32767}, 32767.0f / 32768.0f},
      {"two at 0.8 clamp to 1", {26214, 26214}, 1.0f},
      {"two at -0.8 clamp to -1", {-26214, -26214}, -1.0f},
      {"opposites cancel", {26214, -26214}, 0.0f},
      {"three small ones add", {1000, 2000, 3000}, 6000.0f / 32768.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint32_t> made;
    for (int16_t v : r.buffers) made.push_back(constant_buffer(1, 16, 22050, le16({v}), 10));
    std::vector<float> out = mix(32);
    for (uint32_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], r.want, 1e-7) << "sample " << i;
    for (uint32_t b : made) EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  }
}

TEST_F(DsoundMixerTest, PausedClockMixesSilenceAndMovesNothing) {
  uint32_t b = constant_buffer(2, 16, 44100, le16({9000, -9000}), 1000);
  movie_audio_open(48000);
  std::vector<float> frames(2 * 100, 0.25f);
  ASSERT_EQ(movie_audio_write(frames.data(), 100), 100u);
  // This first mix puts both sources in motion, so the values saved below are not just starting
  // values: ten of the hundred movie frames are used up, leaving 90 queued.
  mix(10);
  double position = entry(b).position;
  uint64_t queued = movie_audio_queued();
  double clock = movie_audio_clock();
  ASSERT_GT(position, 0.0);
  ASSERT_EQ(queued, 90u);

  host_clock_pause(1);
  // Silence alone would not be enough, because sound lost during the pause would be missing
  // afterwards; position, queue and movie clock must all stay put.
  std::vector<float> out = mix(50);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
  EXPECT_EQ(entry(b).position, position);
  EXPECT_EQ(movie_audio_queued(), queued);
  EXPECT_EQ(movie_audio_clock(), clock);

  host_clock_pause(0);
  out = mix(10);
  // The buffer and the movie sound are added together: 9000 / 32768 + 0.25 is about 0.525.
  EXPECT_NEAR(out[0], 9000.0 / 32768 + 0.25, 1e-6);
  EXPECT_GT(entry(b).position, position);
  EXPECT_EQ(movie_audio_queued(), queued - 10);
}

TEST_F(DsoundMixerTest, BuffersThatCannotBeMixedAreSkipped) {
  uint32_t empty = create_buffer(1, 22050, 16, 0);
  uint32_t tiny = create_buffer(2, 22050, 16, 2);  // smaller than its one frame of 4 bytes
  // It holds a loud sample and is stopped again before the mix, so any sound in the output would
  // give away that a stopped buffer was mixed.
  uint32_t stopped = constant_buffer(1, 16, 22050, le16({20000}), 10, 0);
  play(empty, kDsbPlayLooping);
  play(tiny, kDsbPlayLooping);
  EXPECT_EQ(com(stopped, kDsbStop), kDsOk);
  std::vector<float> out = mix(64);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
  for (uint32_t b : {empty, tiny, stopped}) {
    EXPECT_EQ(entry(b).position, 0.0) << "buffer " << b;
  }
  // The undersized buffer is passed over without being stopped, so it still counts as playing
  // although its position does not move.
  EXPECT_EQ(entry(tiny).playing, 1u);
}

TEST_F(DsoundMixerTest, OutputRateAndFrequencySetTheStep) {
  uint32_t b = constant_buffer(1, 8, 22050, {0xA0}, 10000);
  dsound_mixer_set_output_rate(24000);
  mix(100);
  EXPECT_NEAR(entry(b).position, 100 * 22050.0 / 24000, 1e-9);
  dsound_mixer_set_output_rate(0);  // ignored: the rate in force is kept
  // At 24000 Hz output a 12000 Hz buffer steps half a frame, so the next 100 output frames add 50
  // to the 91.875 already covered. At 48000 the step is a quarter and adds 25 more. The position
  // carries on through each change of rate.
  EXPECT_EQ(com(b, kDsbSetFrequency, {12000}), kDsOk);
  mix(100);
  EXPECT_NEAR(entry(b).position, 100 * 22050.0 / 24000 + 50, 1e-9);
  dsound_mixer_set_output_rate(48000);
  mix(100);
  EXPECT_NEAR(entry(b).position, 100 * 22050.0 / 24000 + 75, 1e-9);
}

// ---- the mixed output through a WAV file ----

void put16(std::string& s, uint32_t v) {
  // WAV fields are little-endian, so the low byte goes first whatever the byte order of the host.
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A 16-bit stereo PCM WAV file of the samples.
std::string wav_16(const std::vector<int16_t>& samples, uint32_t rate) {
  std::string s = "RIFF";
  uint32_t data_bytes = static_cast<uint32_t>(2 * samples.size());
  // The RIFF size leaves out its own 8 leading bytes: 4 for WAVE, 24 for the format chunk and 8
  // for the data chunk's header make 36. With 4800 stereo frames, 19200 data bytes give 19236.
  put32(s, 36 + data_bytes);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, 2);
  put32(s, rate);
  // A stereo frame of 16-bit samples takes 4 bytes, so the byte rate is four times the frame rate,
  // and 4 is also the block size written next.
  put32(s, rate * 4);
  put16(s, 4);
  put16(s, 16);
  s += "data";
  put32(s, data_bytes);
  for (int16_t v : samples) put16(s, static_cast<uint16_t>(v));
  return s;
}

// The result of either reader. The flag ok is set only once a reader got through the whole input,
// so the other fields may be partly filled while it is false.
struct WavRead {
  uint32_t channels = 0, sample_bytes = 0, rate = 0, frames = 0;
  std::vector<int32_t> samples;
  bool ok = false;
};

// The system's interpreter when there is one (version-manager shims on PATH start slowly).
std::string python_command() {
  // The overload with an error code answers false on a file system error and does not throw, and
  // the plain command name is then used.
  std::error_code ec;
  return std::filesystem::exists("/usr/bin/python3", ec) ? "/usr/bin/python3" : "python3";
}

// Python's wave module reads the file: its header fields and every sample.
WavRead read_with_python(const std::string& path, const TempTree& tree) {
  tree.write("read.py",
             "import sys, wave, struct\n"
             "w = wave.open(sys.argv[1], 'rb')\n"
             "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
             "d = w.readframes(w.getnframes())\n"
             "print(' '.join(str(v) for v in struct.unpack('<%dh' % (len(d) // 2), d)))\n");
  WavRead r;
#ifdef _WIN32
  // The shell quoting below is a POSIX shell's; the Windows build reads with the chunk walker only.
  (void)path;
  return r;
#endif
  // std::system hands back only an exit status, so the script's output goes to a file that is read
  // afterwards. Error text is dropped, so a machine without Python does not clutter the test log.
  std::string command = python_command() + " '" + tree.text("read.py") + "' '" + path + "' > '" +
                        tree.text("out.txt") + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return r;
  std::istringstream in(tree.read("out.txt"));
  if (!(in >> r.channels >> r.sample_bytes >> r.rate >> r.frames)) return r;
  int32_t v = 0;
  while (in >> v) r.samples.push_back(v);
  r.ok = true;
  return r;
}

// Without Python: a chunk walker that knows nothing of how the file was written.
WavRead read_with_chunks(const std::string& bytes) {
  WavRead r;
  // The casts to uint8_t matter where char is signed: without them a byte such as 0xE0 would be
  // extended with ones and spoil the upper half of the word.
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return r;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    uint32_t n = u32(at + 4);
    size_t body = at + 8;
    // A chunk that claims more bytes than the file holds ends the walk with ok still false, and
    // nothing beyond the string is read.
    if (body + n > bytes.size()) return r;
    if (id == "fmt ") {
      r.channels = u16(body + 2);
      r.rate = u32(body + 4);
      r.sample_bytes = u16(body + 14) / 8;
    } else if (id == "data") {
      for (size_t k = 0; k + 1 < n; k += 2) r.samples.push_back(static_cast<int16_t>(u16(body + k)));
      // The frame count needs the channel count, so it is right only when the format chunk comes
      // before the data; otherwise it is 0.
      r.frames = r.channels ? static_cast<uint32_t>(r.samples.size() / r.channels) : 0;
    }
    // RIFF chunks start at even offsets, so an odd length is followed by one padding byte that the
    // length does not count.
    at = body + n + (n & 1);
  }
  r.ok = true;
  return r;
}

TEST_F(DsoundMixerTest, MixedOutputSurvivesAWavFileReadBackIndependently) {
  constexpr uint32_t kFrames = 4800;
  std::vector<int16_t> wave_samples;
  for (int i = 0; i < 200; ++i) {
    // 200 steps of 0.0314159 make one full turn, so the tone of 200 frames, 800 bytes, loops
    // without a jump.
    wave_samples.push_back(static_cast<int16_t>(std::lrint(20000 * std::sin(i * 0.0314159))));
    wave_samples.push_back(static_cast<int16_t>(std::lrint(15000 * std::cos(i * 0.0314159))));
  }
  uint32_t tone = create_buffer(2, 22050, 16, 800);
  fill_16(tone, wave_samples);
  play(tone, kDsbPlayLooping);
  std::vector<uint8_t> ramp(256);
  for (uint32_t i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i);
  uint32_t saw = create_buffer(1, 11025, 8, 256);
  fill_bytes(saw, ramp);
  play(saw, kDsbPlayLooping);
  EXPECT_EQ(com(saw, kDsbSetVolume, {static_cast<uint32_t>(-500)}), kDsOk);
  EXPECT_EQ(com(saw, kDsbSetPan, {static_cast<uint32_t>(-3000)}), kDsOk);

  std::vector<float> out = mix(kFrames);
  std::vector<int16_t> pcm(out.size());
  int32_t loudest = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Scaling by 32767 keeps both ends of the range within int16_t; with 32768 a sample of exactly
    // 1.0 would overflow.
    pcm[i] = static_cast<int16_t>(std::lrint(out[i] * 32767.0f));
    loudest = std::max(loudest, std::abs(static_cast<int32_t>(pcm[i])));
  }
  // Without this check a silent mix would pass all comparisons below.
  ASSERT_GT(loudest, 10000) << "the mix holds sound";

  TempTree tree("dsound-wav");
  tree.write("mix.wav", wav_16(pcm, 48000));
  // Python's wave module when Python is there, and the chunk walker always.
  std::vector<std::pair<const char*, WavRead>> readers = {{"chunk walker", read_with_chunks(tree.read("mix.wav"))}};
  WavRead by_python = read_with_python(tree.text("mix.wav"), tree);
  // A failed Python run only drops that reader, while the chunk walker's result must be ok for the
  // test to pass.
  if (by_python.ok) readers.emplace_back("python's wave module", by_python);
  for (const auto& [name, r] : readers) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.channels, 2u);
    EXPECT_EQ(r.sample_bytes, 2u);
    EXPECT_EQ(r.rate, 48000u);
    EXPECT_EQ(r.frames, kFrames);
    ASSERT_EQ(r.samples.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(r.samples[i], pcm[i]) << "sample " << i;
  }
}

}  // namespace
