// Showing frames on the main thread: the movie clock (sound, sound ran out, wall clock), late
// frames, the 2 ms allowance, redraws, the decoder's four slots, and how a sample's bytes are
// copied into a frame.
#include <string>
#include <vector>

#include "tests/devices/movie/movie_fixture.h"

namespace movie_test {
namespace {

// Whether a presented picture holds frame `index` exactly (rows at its pitch, the padding aside).
::testing::AssertionResult holds_frame(const PresentCall& call, uint32_t index) {
  if (!call.image) return ::testing::AssertionFailure() << "no image";
  size_t rows = static_cast<size_t>(call.height) * 3 / 2;
  if (call.bytes.size() < call.pitch * rows) return ::testing::AssertionFailure() << "short image";
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < call.width; ++c) {
      uint8_t got = call.bytes[r * call.pitch + c];
      if (got != frame_byte(index, r, c)) {
        return ::testing::AssertionFailure() << "row " << r << " column " << c << ": " << int(got)
                                             << ", frame " << index << " has " << int(frame_byte(index, r, c));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class MovieTimingTest : public MovieTest {
 protected:
  void open_with(std::vector<SynthFrame> frames, bool with_sound = true) {
    movie_player_set_services(fake_services(with_sound));
    movie_file("m");
    synth_->frames = std::move(frames);
    synth_->sound = {sound_sample(64, 0)};
    fakes_->audio_queued = 1000;  // the ring holds sound: the mixer's clock rules
    ASSERT_EQ(movie_open("m"), 1u);
  }
};

TEST_F(MovieTimingTest, BehindByThreeFramesShowsOnlyTheNewest) {
  open_with(frames_every(5, 0.04));
  ASSERT_TRUE(decoded_at_least(1));
  EXPECT_EQ(movie_frame_present(1), 1u);
  ASSERT_TRUE(decoded_at_least(5));
  fakes_->audio_clock = 0.121;  // frames at 0.04, 0.08 and 0.12 are due
  EXPECT_EQ(movie_frame_present(1), 1u);
  MovieStats stats = movie_player_stats();
  EXPECT_EQ(stats.shown, 2u);
  EXPECT_EQ(stats.late, 2u);
  EXPECT_EQ(stats.taken, 4u);
  EXPECT_EQ(stats.after_sound, 0u);
  std::vector<PresentCall> calls = presents();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(holds_frame(calls[0], 0));
  EXPECT_TRUE(holds_frame(calls[1], 3));
  // Nothing new is due: no picture unless a redraw is asked for.
  EXPECT_EQ(movie_frame_present(1), 0u);
  EXPECT_EQ(presents().size(), 2u);
}

TEST_F(MovieTimingTest, FramesDueWithinTwoMillisecondsAreShown) {
  struct Row {
    const char* name;
    double clock;
    bool shown;
  };
  const Row rows[] = {
      {"2.5 ms early", 0.1575, false},
      {"1.5 ms early", 0.1585, true},
      {"exactly due", 0.16, true},
      {"overdue", 0.3, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    movie_close();
    fakes_->audio_clock = 0;
    open_with({SynthFrame{0}, SynthFrame{1600000}});  // 0 and 0.16 s
    ASSERT_TRUE(decoded_at_least(2));
    EXPECT_EQ(movie_frame_present(1), 1u);
    fakes_->audio_clock = row.clock;
    EXPECT_EQ(movie_frame_present(1), row.shown ? 1u : 0u);
    EXPECT_EQ(movie_player_stats().taken, row.shown ? 2u : 1u);
  }
}

TEST_F(MovieTimingTest, AfterTheSoundRanOutFramesFollowTheWallClock) {
  open_with(frames_every(5, 0.04));
  ASSERT_TRUE(eventually([&] { return synth_->sound_ended.load(); }));
  ASSERT_TRUE(decoded_at_least(4));
  // The sound thread is done but the ring still holds sound: the mixer's clock rules.
  fakes_->audio_queued = 3;
  fakes_->audio_clock = 0.0;
  EXPECT_EQ(movie_frame_present(1), 1u);
  EXPECT_EQ(movie_player_stats().after_sound, 0u);
  // The ring has drained at 0.05 s of sound.
  fakes_->audio_queued = 2;
  fakes_->audio_clock = 0.05;
  fakes_->clock_ms = 5000;
  EXPECT_EQ(movie_frame_present(1), 1u);  // 0.04
  fakes_->audio_clock = 9.0;              // no longer read
  struct Step {
    double wall_ms;
    uint32_t taken;
    uint32_t after_sound;
  };
  for (Step step : {Step{5020, 2, 1}, Step{5027, 2, 1}, Step{5031, 3, 2}, Step{5067, 3, 2}, Step{5069, 4, 3}}) {
    SCOPED_TRACE(step.wall_ms);
    fakes_->clock_ms = step.wall_ms;
    movie_frame_present(1);
    MovieStats stats = movie_player_stats();
    EXPECT_EQ(stats.taken, step.taken + 0u);
    EXPECT_EQ(stats.after_sound, step.after_sound);
  }
}

TEST_F(MovieTimingTest, SilentMovieRunsOnTheWallClockFromItsOpening) {
  fakes_->clock_ms = 1000;
  open_with(frames_every(3, 0.1, 5.0), false);  // the file's first frame is at 5 s
  ASSERT_TRUE(decoded_at_least(3));
  struct Step {
    double wall_ms;
    uint32_t taken;
  };
  for (Step step : {Step{1000, 1}, Step{1097, 1}, Step{1099, 2}, Step{1150, 2}, Step{1199, 3}}) {
    SCOPED_TRACE(step.wall_ms);
    fakes_->clock_ms = step.wall_ms;
    movie_frame_present(1);
    EXPECT_EQ(movie_player_stats().taken, step.taken);
  }
  EXPECT_EQ(movie_player_stats().late, 0u);
  EXPECT_DOUBLE_EQ(movie_player_stats().first_frame_time, 5.0);
}

TEST_F(MovieTimingTest, RedrawShowsTheLastFrameOrBlack) {
  // Before any frame was shown a redraw asks for black.
  synth_->video_gate = 0;
  open_with({SynthFrame{0}, SynthFrame{10000000}});
  EXPECT_EQ(movie_frame_present(1), 0u);
  EXPECT_EQ(movie_frame_present(0), 1u);
  synth_->video_gate = UINT32_MAX;
  ASSERT_TRUE(decoded_at_least(2));
  EXPECT_EQ(movie_frame_present(1), 1u);
  EXPECT_EQ(movie_frame_present(0), 1u);
  EXPECT_EQ(movie_frame_present(1), 0u);
  std::vector<PresentCall> calls = presents();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_FALSE(calls[0].image);
  EXPECT_EQ(calls[0].width, 0u);
  EXPECT_EQ(calls[0].height, 0u);
  EXPECT_TRUE(holds_frame(calls[1], 0));
  EXPECT_FALSE(calls[2].image);
  EXPECT_EQ(calls[2].width, 64u);
  EXPECT_EQ(calls[2].height, 48u);
  EXPECT_EQ(calls[2].pitch, 64u);
  EXPECT_EQ(calls[2].display_width, 64u);
  EXPECT_EQ(calls[2].display_height, 48u);
  EXPECT_EQ(movie_player_stats().shown, 1u);
  EXPECT_EQ(movie_pump_playing(), true);
  EXPECT_EQ(movie_pump_present(true), true);
  EXPECT_EQ(movie_pump_present(false), false);
}

TEST_F(MovieTimingTest, DecoderStaysWithinFourSlots) {
  const uint32_t kFrames = 30;
  open_with(frames_every(kFrames, 0.04));
  ASSERT_TRUE(decoded_at_least(4));
  // Nothing taken: the decoder waits with four frames and reads no fifth.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(movie_player_stats().decoded, 4u);
  EXPECT_EQ(synth_->video_reads.load(), 4u);
  // Taking frames at every pace: each picture holds exactly the newest due frame.
  std::vector<uint32_t> advance = {1, 2, 0, 3, 1, 4, 4, 1, 2, 3, 1, 1, 2, 1};
  uint32_t due = 0;
  uint32_t expected_shown = 0;
  for (uint32_t step : advance) {
    due = std::min(due + step, kFrames);
    fakes_->audio_clock = 0.04 * (due - 1) + 0.001;
    ASSERT_TRUE(eventually([&] { return movie_player_stats().decoded >= std::min(due, movie_player_stats().taken + 4); }));
    uint32_t before = movie_player_stats().taken;
    uint32_t shown = movie_frame_present(1);
    MovieStats stats = movie_player_stats();
    EXPECT_LE(synth_->video_reads.load(), stats.taken + 4);
    if (stats.taken > before) {
      ASSERT_EQ(shown, 1u);
      ++expected_shown;
      EXPECT_TRUE(holds_frame(presents().back(), stats.taken - 1));
    } else {
      EXPECT_EQ(shown, 0u);
    }
  }
  MovieStats stats = movie_player_stats();
  EXPECT_EQ(stats.shown, expected_shown);
  EXPECT_EQ(stats.shown + stats.late, stats.taken);
}

// How a sample's bytes reach the slot: rows at the slot's pitch from every buffer layout, and
// buffers too small for the picture dropped.
TEST_F(MovieTimingTest, SampleLayouts) {
  struct Row {
    const char* name;
    MoviePictureFormat format;
    SynthFrame frame;
    bool kept;
  };
  const Row rows[] = {
      {"2-D, rows 96 apart", {64, 48, 0, 0, kMovieMatrixUnknown}, {0, Layout::kRows2D, 96}, true},
      {"2-D, bottom up", {64, 48, 0, 0, kMovieMatrixUnknown}, {0, Layout::kBottomUp2D, 80}, true},
      {"contiguous", {64, 48, 0, 0, kMovieMatrixUnknown}, {0, Layout::kContiguous}, true},
      {"odd width rounds the pitch up", {50, 30, 0, 0, kMovieMatrixUnknown}, {0, Layout::kContiguous}, true},
      {"width of 16", {16, 8, 0, 0, kMovieMatrixUnknown}, {0, Layout::kRows2D, 16}, true},
      {"contiguous one byte short", {64, 48, 0, 0, kMovieMatrixUnknown}, {0, Layout::kContiguous, 0, 1}, false},
      {"2-D missing its last row", {64, 48, 0, 0, kMovieMatrixUnknown}, {0, Layout::kRows2D, 96, 96}, false},
      {"2-D missing the padding after the last row", {64, 48, 0, 0, kMovieMatrixUnknown},
       {0, Layout::kRows2D, 96, 32}, true},
      {"bottom up, one byte short", {64, 48, 0, 0, kMovieMatrixUnknown}, {0, Layout::kBottomUp2D, 64, 1}, false},
      {"2-D pitch below the width", {64, 48, 0, 0, kMovieMatrixUnknown}, {0, Layout::kRows2D, 32}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    movie_close();
    fakes_->presents.clear();
    synth_->format = row.format;
    // The frame under test, then a normal one that shows the decoder went on.
    SynthFrame normal{400000, Layout::kContiguous};
    open_with({row.frame, normal});
    ASSERT_TRUE(eventually([&] { return synth_->video_ended.load(); }));
    synth_->video_closed = false;
    synth_->video_ended = false;
    fakes_->audio_clock = 0;
    EXPECT_EQ(movie_player_stats().decoded, row.kept ? 2u : 1u);
    // A dropped frame leaves the next one as the movie's first, due at once.
    EXPECT_EQ(movie_frame_present(1), 1u);
    std::vector<PresentCall> calls = presents();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pitch, (row.format.width + 15) / 16 * 16);
    EXPECT_EQ(calls[0].width, row.format.width);
    EXPECT_EQ(calls[0].height, row.format.height);
    EXPECT_TRUE(holds_frame(calls[0], row.kept ? 0 : 1));
  }
}

TEST_F(MovieTimingTest, FormatChangeMidStream) {
  SynthFrame second{400000, Layout::kContiguous};
  second.change_to = true;
  second.format = {32, 16, 32, 12, kMovieMatrixBt709};
  open_with({SynthFrame{0}, second});
  ASSERT_TRUE(decoded_at_least(2));
  fakes_->audio_clock = 0;
  EXPECT_EQ(movie_frame_present(1), 1u);
  fakes_->audio_clock = 0.04;
  EXPECT_EQ(movie_frame_present(1), 1u);
  std::vector<PresentCall> calls = presents();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].width, 64u);
  EXPECT_FALSE(calls[0].bt709);
  EXPECT_EQ(calls[1].width, 32u);
  EXPECT_EQ(calls[1].height, 16u);
  EXPECT_EQ(calls[1].pitch, 32u);
  EXPECT_EQ(calls[1].display_width, 32u);
  EXPECT_EQ(calls[1].display_height, 12u);
  EXPECT_TRUE(calls[1].bt709);
  EXPECT_TRUE(holds_frame(calls[1], 1));
}

TEST_F(MovieTimingTest, FormatChangeWithoutASizeEndsThePicture) {
  SynthFrame second{400000};
  second.change_to = true;
  second.format = {0, 16, 0, 0, kMovieMatrixUnknown};
  open_with({SynthFrame{0}, second, SynthFrame{800000}});
  ASSERT_TRUE(eventually([&] { return synth_->video_ended.load(); }));
  EXPECT_EQ(movie_player_stats().decoded, 1u);
}

}  // namespace
}  // namespace movie_test
