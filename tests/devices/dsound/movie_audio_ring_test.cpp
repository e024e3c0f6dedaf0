// The movie sound ring: opening and closing, writes limited by the free space, linear
// interpolation at the movie's rate, running dry in the middle of a call, the clock and the queue.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/devices/dsound/dsound_fixture.h"

namespace {

// The tests keep their own copy of the ring's capacity in stereo frames, about 2.73 seconds at
// 48000 Hz. It has to equal the real capacity exactly, or the full and wrap counts below come out
// wrong.
constexpr uint32_t kRingFrames = 131072;

class MovieAudioRingTest : public DsoundTest {
 protected:
  // Frame i of a test signal: left and right differ, so a swapped channel shows.
  static float left_of(uint64_t i) { return static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * 0.5); }
  // The ramp climbs from -0.25 to 0.2495 and repeats after 1000 frames. Frame 0 is -0.25 here but
  // 0 on the left, so only this channel can tell the first frame from silence.
  static float right_of(uint64_t i) { return static_cast<float>(static_cast<double>(i % 1000) / 2000.0 - 0.25); }
  // Frames first .. first + count - 1 of the signal, interleaved.
  static std::vector<float> signal(uint64_t first, uint32_t count) {
    std::vector<float> f(2 * size_t{count});
    for (uint32_t i = 0; i < count; ++i) {
      f[2 * i] = left_of(first + i);
      f[2 * i + 1] = right_of(first + i);
    }
    return f;
  }
};

TEST_F(MovieAudioRingTest, ClosedRingTakesNothingAndReportsZero) {
  std::vector<float> f = signal(0, 10);
  EXPECT_EQ(movie_audio_write(f.data(), 10), 0u);
  EXPECT_EQ(movie_audio_clock(), 0.0);
  EXPECT_EQ(movie_audio_queued(), 0u);
  // Ten frames are still queued at the close, so the zero count and the silent mix below show that
  // closing drops them instead of playing them out.
  movie_audio_open(44100);
  EXPECT_EQ(movie_audio_write(f.data(), 10), 10u);
  movie_audio_close();
  EXPECT_EQ(movie_audio_queued(), 0u);
  EXPECT_EQ(movie_audio_write(f.data(), 10), 0u);
  std::vector<float> out = mix(8);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  movie_audio_close();  // closing again is harmless
}

// An output frame needs a ring frame and its successor. With one frame queued there is no
// successor, so the mixer stays silent, keeps the frame and leaves the clock at 0.
TEST_F(MovieAudioRingTest, SingleFrameAddsNothing) {
  movie_audio_open(48000);
  std::vector<float> f = {0.5f, -0.5f};
  ASSERT_EQ(movie_audio_write(f.data(), 1), 1u);
  std::vector<float> out = mix(16);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(movie_audio_queued(), 1u);
  EXPECT_EQ(movie_audio_clock(), 0.0);
}

TEST_F(MovieAudioRingTest, FramesAreInterpolatedAtTheMovieRate) {
  struct Row {
    const char* name;
    int32_t rate;
    double step;  // movie frames per output frame
  };
  const Row rows[] = {
      {"24000 Hz", 24000, 0.5},
      {"44100 Hz", 44100, 44100.0 / 48000},
      {"48000 Hz", 48000, 1.0},
      {"rate 0 means 48000", 0, 1.0},
      {"negative rate means 48000", -5, 1.0},
      {"96000 Hz skips every other frame", 96000, 2.0},
      {"8000 Hz", 8000, 8000.0 / 48000},
  };
  constexpr uint32_t kWritten = 300;
  constexpr uint32_t kOut = 200;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    movie_audio_open(r.rate);
    std::vector<float> f = signal(0, kWritten);
    ASSERT_EQ(movie_audio_write(f.data(), kWritten), kWritten);
    std::vector<float> out = mix(kOut);
    // The loop recomputes the mixer's read position in movie frames. At 44100 Hz the step is
    // 0.91875, so 200 output frames end at 183.75.
    double c = 0;
    uint32_t j = 0;
    for (; j < kOut; ++j) {
      uint64_t k = static_cast<uint64_t>(std::floor(c));
      // Interpolation needs frame k + 1 as well. At 96000 Hz the last good position is 298, using
      // frames 298 and 299; position 300 stops the loop after 150 output frames and the other 50
      // must be silent.
      if (k + 1 >= kWritten) break;
      double t = c - std::floor(c);
      double left = left_of(k) + (left_of(k + 1) - left_of(k)) * t;
      double right = right_of(k) + (right_of(k + 1) - right_of(k)) * t;
      ASSERT_NEAR(out[2 * j], left, 1e-6) << "output frame " << j;
      ASSERT_NEAR(out[2 * j + 1], right, 1e-6) << "output frame " << j;
      c += r.step;
    }
    for (; j < kOut; ++j) {
      ASSERT_EQ(out[2 * j], 0.0f) << "output frame " << j << " after the ring ran dry";
      ASSERT_EQ(out[2 * j + 1], 0.0f) << "output frame " << j << " after the ring ran dry";
    }
    // Only whole frames leave the queue, while the clock keeps the fraction: position 183.75
    // leaves 300 - 183 = 117 frames queued but reads 183.75 / 44100 seconds.
    double read = std::floor(c);
    double rate = r.rate > 0 ? r.rate : 48000;
    EXPECT_EQ(movie_audio_queued(), kWritten - static_cast<uint64_t>(read));
    EXPECT_NEAR(movie_audio_clock(), c / rate, 1e-12);
    movie_audio_close();
  }
}

TEST_F(MovieAudioRingTest, DryRingStopsInTheMiddleOfACallAndResumesWhenFed) {
  movie_audio_open(48000);
  std::vector<float> f = signal(0, 10);
  ASSERT_EQ(movie_audio_write(f.data(), 10), 10u);
  std::vector<float> out = mix(32);
  for (uint32_t j = 0; j < 32; ++j) {
    float want = j < 9 ? left_of(j) : 0.0f;  // frame 9 waits for frame 10 to interpolate towards
    ASSERT_EQ(out[2 * j], want) << "output frame " << j;
  }
  EXPECT_EQ(movie_audio_queued(), 1u);
  EXPECT_DOUBLE_EQ(movie_audio_clock(), 9.0 / 48000);
  // The new frames carry the signal on from frame 10. Mixing must resume at frame 9, which stayed
  // queued, so the seam shows neither a lost nor a repeated frame.
  std::vector<float> more = signal(10, 20);
  ASSERT_EQ(movie_audio_write(more.data(), 20), 20u);
  out = mix(4);
  for (uint32_t j = 0; j < 4; ++j) ASSERT_EQ(out[2 * j + 1], right_of(9 + j)) << "output frame " << j;
}

// At 48000 Hz one output frame uses up one ring frame, so the counts are exact: 131077 frames
// offered, 131072 taken, 1000 mixed, then 1000 of the next 1200 taken.
TEST_F(MovieAudioRingTest, WritesAreLimitedByTheFreeSpaceAndWrapAround) {
  movie_audio_open(48000);
  std::vector<float> f = signal(0, kRingFrames + 5);
  EXPECT_EQ(movie_audio_write(f.data(), kRingFrames + 5), kRingFrames);
  EXPECT_EQ(movie_audio_queued(), uint64_t{kRingFrames});
  EXPECT_EQ(movie_audio_write(f.data(), 1), 0u) << "full";
  std::vector<float> out = mix(1000);
  ASSERT_EQ(movie_audio_queued(), uint64_t{kRingFrames} - 1000);
  // Exactly the space that was read becomes free again; the new frames wrap to the ring's start.
  std::vector<float> tail = signal(kRingFrames, 1200);
  EXPECT_EQ(movie_audio_write(tail.data(), 1200), 1000u);
  EXPECT_EQ(movie_audio_queued(), uint64_t{kRingFrames});
  // Read up to the wrap and past it: at the movie's own rate every output frame is one ring frame.
  uint64_t next = 1000;
  // Starting at frame 1000, the first two calls end at 66536 and then exactly at 131072, the wrap.
  // The third reads 900 of the 1000 frames written past it, which leaves 100 queued.
  for (uint32_t n : {65536u, 64536u, 900u}) {
    out = mix(n);
    for (uint32_t j = 0; j < n; ++j, ++next) {
      // The test signal stays within -0.5 to 0.5, so the clamp changes nothing here.
      ASSERT_EQ(out[2 * j], std::clamp(left_of(next), -1.0f, 1.0f)) << "ring frame " << next;
      ASSERT_EQ(out[2 * j + 1], right_of(next)) << "ring frame " << next;
    }
  }
  EXPECT_EQ(next, uint64_t{kRingFrames} + 900);
  EXPECT_EQ(movie_audio_queued(), 100u);
}

TEST_F(MovieAudioRingTest, FastMovieRateNeverReadsPastTheWrittenFrames) {
  // At 192000 Hz the mixer steps four movie frames per output frame; stepping off the end must
  // leave the count of queued frames at 0, not below, so later writes still fit.
  movie_audio_open(192000);
  std::vector<float> f = signal(0, 10);
  ASSERT_EQ(movie_audio_write(f.data(), 10), 10u);
  // The outputs take frames 0, 4 and 8. The next position would be 12 with only 10 frames written,
  // so the position must stop at 10, which gives the clock of 10 / 192000 below.
  std::vector<float> out = mix(10);
  for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(out[2 * j + 1], right_of(4 * j)) << "output frame " << j;
  for (uint32_t j = 3; j < 10; ++j) EXPECT_EQ(out[2 * j + 1], 0.0f) << "output frame " << j;
  EXPECT_EQ(movie_audio_queued(), 0u);
  EXPECT_DOUBLE_EQ(movie_audio_clock(), 10.0 / 192000);
  EXPECT_EQ(movie_audio_write(f.data(), 10), 10u);
  EXPECT_EQ(movie_audio_queued(), 10u);
}

TEST_F(MovieAudioRingTest, ReopeningStartsAFreshCount) {
  movie_audio_open(24000);
  std::vector<float> f = signal(0, 50);
  ASSERT_EQ(movie_audio_write(f.data(), 50), 50u);
  // Twenty output frames at half speed move the clock to movie frame 10, so the zeros after the
  // second open can only come from the reopening, which has no close before it.
  mix(20);
  ASSERT_GT(movie_audio_clock(), 0.0);
  movie_audio_open(32000);
  EXPECT_EQ(movie_audio_queued(), 0u);
  EXPECT_EQ(movie_audio_clock(), 0.0);
  std::vector<float> fresh = signal(500, 3);
  ASSERT_EQ(movie_audio_write(fresh.data(), 3), 3u);
  std::vector<float> out = mix(1);
  EXPECT_EQ(out[0], left_of(500)) << "the new frames are read from the start";
  EXPECT_EQ(movie_audio_queued(), 3u) << "32000 Hz: two thirds of a frame read";
  EXPECT_DOUBLE_EQ(movie_audio_clock(), (2.0 / 3.0) / 32000);
}

// The looping buffer gives 0.8 on both sides. The movie adds 0.1 on the left for about 0.9, and
// -0.9 on the right for about -0.1, so neither sum reaches the clamp in the first half.
TEST_F(MovieAudioRingTest, MovieSoundAddsToTheBuffersAndIsClamped) {
  uint32_t b = create_buffer(1, 48000, 16, 200);
  std::vector<int16_t> loud(100, 26214);  // 0.8
  fill_16(b, loud);
  play(b, kDsbPlayLooping);
  movie_audio_open(48000);
  std::vector<float> f(2 * 20);
  for (uint32_t i = 0; i < 20; ++i) {
    f[2 * i] = 0.1f;
    f[2 * i + 1] = -0.9f;
  }
  ASSERT_EQ(movie_audio_write(f.data(), 20), 20u);
  std::vector<float> out = mix(30);
  // Frame 19 has no successor to interpolate towards, so only 19 of the 20 movie frames are heard.
  for (uint32_t j = 0; j < 19; ++j) {
    ASSERT_NEAR(out[2 * j], 26214.0 / 32768 + 0.1, 1e-6) << "output frame " << j;
    ASSERT_NEAR(out[2 * j + 1], 26214.0 / 32768 - 0.9, 1e-6) << "output frame " << j;
  }
  // Now 0.8 + 0.9 = 1.7 must come out as exactly 1.0. The reopening drops the frame left over from
  // the quieter sound.
  f.assign(2 * 20, 0.9f);
  movie_audio_open(48000);
  ASSERT_EQ(movie_audio_write(f.data(), 20), 20u);
  out = mix(10);
  for (uint32_t j = 0; j < 10; ++j) ASSERT_EQ(out[2 * j], 1.0f) << "output frame " << j;
}

}  // namespace
