// Opening, ending and closing movies on the synthetic decoder: formats and the opening line,
// the name check and the path, movie_running, movie_close and the failures of movie_open.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/devices/movie/movie_fixture.h"

namespace movie_test {
namespace {

// One case of the opening table: the format the decoder reports and what the player must derive
// from it. A matrix the format names decides bt709; with an unknown matrix the display height
// does, so 960x718 inside a 960x720 frame gives BT.601 while 960x720 gives BT.709.
struct FormatRow {
  const char* name;
  MoviePictureFormat format;
  bool with_sound;
  int32_t rate;
  const char* line;     // the opening line
  uint32_t display_width, display_height;
  bool bt709;
  int32_t opened_rate;  // the rate handed to the ring (0: not opened)
};

class MovieFormatTest : public MovieTest {};

TEST_F(MovieFormatTest, OpeningLineDisplaySizeAndMatrix) {
  // An aperture counts only as a whole and only if it fits the frame: 1280x800 in a 1280x720
  // frame, or a width of 0 or -5, falls back to the frame size. A reported sound rate of 0 still
  // opens the ring, at 48000.
  const FormatRow rows[] = {
      {"720p decoded into 736 rows, no matrix", {1280, 736, 1280, 720, kMovieMatrixUnknown}, true, 44100,
       "video: VIDEO\\intro.mp4, 1280x720 (frames 1280x736), BT.709, sound yes", 1280, 720, true, 44100},
      {"SD without aperture or matrix", {640, 480, 0, 0, kMovieMatrixUnknown}, true, 22050,
       "video: VIDEO\\intro.mp4, 640x480 (frames 640x480), BT.601, sound yes", 640, 480, false, 22050},
      {"SD naming BT.709", {640, 480, 0, 0, kMovieMatrixBt709}, true, 48000,
       "video: VIDEO\\intro.mp4, 640x480 (frames 640x480), BT.709, sound yes", 640, 480, true, 48000},
      {"1080p naming BT.601", {1920, 1088, 1920, 1080, kMovieMatrixOther}, true, 48000,
       "video: VIDEO\\intro.mp4, 1920x1080 (frames 1920x1088), BT.601, sound yes", 1920, 1080, false, 48000},
      {"aperture larger than the frame", {1280, 720, 1280, 800, kMovieMatrixUnknown}, true, 48000,
       "video: VIDEO\\intro.mp4, 1280x720 (frames 1280x720), BT.709, sound yes", 1280, 720, true, 48000},
      {"aperture without width", {960, 720, 0, 700, kMovieMatrixUnknown}, true, 48000,
       "video: VIDEO\\intro.mp4, 960x720 (frames 960x720), BT.709, sound yes", 960, 720, true, 48000},
      {"negative aperture", {960, 720, -5, 700, kMovieMatrixUnknown}, true, 48000,
       "video: VIDEO\\intro.mp4, 960x720 (frames 960x720), BT.709, sound yes", 960, 720, true, 48000},
      {"aperture below 720 rows, no matrix", {960, 720, 960, 718, kMovieMatrixUnknown}, true, 48000,
       "video: VIDEO\\intro.mp4, 960x718 (frames 960x720), BT.601, sound yes", 960, 718, false, 48000},
      {"sound without a rate", {320, 240, 0, 0, kMovieMatrixUnknown}, true, 0,
       "video: VIDEO\\intro.mp4, 320x240 (frames 320x240), BT.601, sound yes", 320, 240, false, 48000},
      {"no sound", {320, 240, 0, 0, kMovieMatrixUnknown}, false, 48000,
       "video: VIDEO\\intro.mp4, 320x240 (frames 320x240), BT.601, sound none", 320, 240, false, 0},
  };
  movie_file("intro");
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The player is reset before synth_ is replaced, because decoder threads reach the synthetic
    // movie through the current_synth() pointer and must not outlive the object behind it.
    movie_player_reset();
    movie_player_set_services(fake_services());
    synth_ = std::make_unique<SynthMovie>();
    // The assignment above destroyed the previous movie, so the shared pointer has to be renewed
    // before anything calls synth() again.
    current_synth() = synth_.get();
    synth_->format = row.format;
    synth_->sound_opens = row.with_sound;
    synth_->rate = row.rate;
    // A single frame at time 0 is due at once. The sound list stays empty, yet the stream still
    // opens, which is enough for "sound yes".
    synth_->frames = frames_every(1, 0.04);
    fakes_->presents.clear();
    fakes_->audio_opens = 0;
    fakes_->audio_rate = 0;

    // The log spans all rows, and some rows expect the same text (both 960x720 cases with a broken
    // aperture), so the check is for one more line than before, not for one in total.
    size_t lines = log_.count_containing(row.line);
    ASSERT_EQ(movie_open("intro"), 1u);
    EXPECT_TRUE(movie_is_playing());
    EXPECT_EQ(log_.count_containing(row.line), lines + 1);
    EXPECT_EQ(log_.lines().back(), row.line);
    EXPECT_EQ(fakes_->audio_opens.load(), row.opened_rate ? 1 : 0);
    EXPECT_EQ(fakes_->audio_rate.load(), row.opened_rate);
    // Decoding runs on its own thread; without this wait the present below could find no frame
    // yet.
    ASSERT_TRUE(decoded_at_least(1));
    EXPECT_EQ(movie_frame_present(1), 1u);
    std::vector<PresentCall> calls = presents();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].image);
    // The presenter gets the full decoded size, such as 1280x736, and the visible size separately
    // as 1280x720.
    EXPECT_EQ(calls[0].width, row.format.width);
    EXPECT_EQ(calls[0].height, row.format.height);
    // The pitch is the width rounded up to a multiple of 16. The widths in this table are
    // multiples already, so 960 gives (960 + 15) / 16 * 16 = 960.
    EXPECT_EQ(calls[0].pitch, (row.format.width + 15) / 16 * 16);
    EXPECT_EQ(calls[0].display_width, row.display_width);
    EXPECT_EQ(calls[0].display_height, row.display_height);
    EXPECT_EQ(calls[0].bt709, row.bt709);
    movie_close();
  }
}

// Names that must never become part of a path, and names that must.
struct NameRow {
  const char* name;
  std::string text;
  bool accepted;
};

class MovieNameTest : public MovieTest {};

TEST_F(MovieNameTest, BadNamesAreRefusedWithOneLineEach) {
  // The longest accepted name has 79 characters. Device names are matched in any case and with an
  // extension, but only as the whole stem, so "nul.x" is refused while "console" and "com10" pass.
  // One dot is fine, two in a row are not, and bytes above 0x7F are allowed.
  const NameRow rows[] = {
      {"backslash", "..\\kvrpv", false},
      {"inner backslash", "a\\b", false},
      {"slash", "sub/intro", false},
      {"drive colon", "c:intro", false},
      {"parent", "..", false},
      {"dots inside", "a..b", false},
      {"control character", std::string("in\x01tro"), false},
      {"tab", "in\ttro", false},
      {"delete", "in\x7Ftro", false},
      {"wildcard", "intro*", false},
      {"question mark", "intro?", false},
      {"empty", "", false},
      {"80 characters", std::string(80, 'a'), false},
      {"device", "CON", false},
      {"device with extension", "nul.x", false},
      {"numbered device", "com1", false},
      {"printer port, any case", "Lpt9", false},
      {"plain", "intro", true},
      {"79 characters", std::string(79, 'a'), true},
      {"one dot", "attract.1", true},
      {"device-like but longer", "console", true},
      {"COM with two digits", "com10", true},
      {"spaces and UTF-8", "le d\xC3\xA9part", true},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Only accepted names get a file, as several of the refused ones could not be created or would
    // land outside the VIDEO folder.
    if (row.accepted) movie_file(row.text);
    size_t before = log_.count_containing("video: refused movie name");
    EXPECT_EQ(movie_name_acceptable(row.text.c_str()), row.accepted);
    EXPECT_EQ(movie_exists(row.text.c_str()), row.accepted ? 1u : 0u);
    uint32_t opened = movie_open(row.text.c_str());
    EXPECT_EQ(opened, row.accepted ? 1u : 0u);
    // The three calls on a refused name add exactly two lines together, and an accepted name adds
    // none.
    EXPECT_EQ(log_.count_containing("video: refused movie name"), before + (row.accepted ? 0 : 2));
    if (row.accepted) {
      // The events pile up over all rows, since synth_ is not replaced here, so the path is
      // searched for anywhere in the list.
      std::vector<std::string> events = synth_->events_copy();
      EXPECT_NE(std::find(events.begin(), events.end(), "open video " + movie_path(row.text)), events.end());
    }
    movie_close();
  }
  // A null name is answered like a missing movie, with 0.
  EXPECT_EQ(movie_exists(nullptr), 0u);
  EXPECT_EQ(movie_open(nullptr), 0u);
}

struct PathRow {
  const char* name;
  std::string program;
  std::string movie;
  std::string expected;  // empty: no path
};

TEST(MoviePath, ProgramFolderAndLimits) {
  const std::string sep(1, kPlatformPathSeparator);
  // The drive part has 3 characters, the folder name 250 and the closing backslash 1, which makes
  // 254; adding "kvrpv" gives a program path of 259, the longest one accepted. folder255 is one
  // longer and reaches 260, which yields no path.
  const std::string folder254 = "C:\\" + std::string(250, 'f') + "\\";
  const std::string folder255 = "C:\\" + std::string(251, 'f') + "\\";
  // The result has a limit of its own: 3 + 230 + 1 for the folder, 5 for VIDEO, 1 for the
  // separator, 79 for the name and 4 for ".mp4" make 323. One more folder character gives 324 and
  // an empty path, though the program path itself is still short.
  const PathRow rows[] = {
      {"Windows program path", "C:\\Games\\kvrpv.exe", "intro", "C:\\Games\\VIDEO" + sep + "intro.mp4"},
      {"slashes", "/opt/kvrpv/bin/kvrpv", "intro", "/opt/kvrpv/bin/VIDEO" + sep + "intro.mp4"},
      {"last separator counts", "C:\\a/b\\c\\kvrpv.exe", "x", "C:\\a/b\\c\\VIDEO" + sep + "x.mp4"},
      {"no program path", "", "intro", ""},
      {"no folder in the program path", "kvrpv.exe", "intro", ""},
      {"program path of 259 characters", folder254 + "kvrpv", "intro", folder254 + "VIDEO" + sep + "intro.mp4"},
      {"program path of 260 characters", folder255 + "kvrpv", "intro", ""},
      {"323 characters", "C:\\" + std::string(230, 'd') + "\\k.exe", std::string(79, 'n'),
       "C:\\" + std::string(230, 'd') + "\\VIDEO" + sep + std::string(79, 'n') + ".mp4"},
      {"324 characters", "C:\\" + std::string(231, 'd') + "\\k.exe", std::string(79, 'n'), ""},
      {"refused name", "C:\\Games\\kvrpv.exe", "../x", ""},
  };
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The path is built from the two strings alone, so this test needs no fixture and no files.
    // The name check applies here too, which is why "../x" gives an empty path.
    std::string path = movie_path_for(row.movie.c_str(), row.program);
    EXPECT_EQ(path, row.expected);
    if (!row.expected.empty()) {
      EXPECT_LE(path.size(), 323u);
    }
  }
}

class MovieOpenTest : public MovieTest {};

TEST_F(MovieOpenTest, ExistsAnswersForFilesOnly) {
  movie_file("there");
  // A folder bearing the exact file name a movie would have: existing under that name is not
  // enough to be found or opened.
  tree_.folder("bin/VIDEO/folder.mp4");
  EXPECT_EQ(movie_exists("there"), 1u);
  EXPECT_EQ(movie_exists("folder"), 0u);
  EXPECT_EQ(movie_exists("missing"), 0u);
  EXPECT_EQ(movie_open("folder"), 0u);
  EXPECT_EQ(movie_open("missing"), 0u);
  // A missing file is no reason to start the media library, and no line.
  EXPECT_EQ(synth_->start_calls.load(), 0);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(MovieOpenTest, FailuresAnswerZero) {
  movie_file("intro");
  synth_->frames = frames_every(2, 0.04);
  {
    SCOPED_TRACE("no picture the library can decode");
    // The synthetic open now returns null for the picture stream, so there is no reader to close
    // in this case.
    synth_->video_opens = false;
    EXPECT_EQ(movie_open("intro"), 0u);
    EXPECT_TRUE(log_.has("video: VIDEO\\intro.mp4 has no picture Media Foundation can decode"));
    EXPECT_FALSE(movie_is_playing());
  }
  {
    SCOPED_TRACE("no frame size: the reader is released, no line");
    synth_->video_opens = true;
    // The case above has already logged a line, so silence is measured against the current count.
    size_t lines = log_.lines().size();
    for (MoviePictureFormat f : {MoviePictureFormat{0, 480, 0, 0, kMovieMatrixUnknown},
                                 MoviePictureFormat{640, 0, 0, 0, kMovieMatrixUnknown},
                                 MoviePictureFormat{16385, 480, 0, 0, kMovieMatrixUnknown}}) {
      synth_->format = f;
      // Each pass sets this flag when the reader is released; without clearing it, a later pass
      // would succeed on the value left by an earlier one.
      synth_->video_closed = false;
      EXPECT_EQ(movie_open("intro"), 0u);
      EXPECT_TRUE(synth_->video_closed.load());
    }
    // The size is valid again, so the failure that follows can come only from the format query
    // itself.
    synth_->format = {64, 48, 0, 0, kMovieMatrixUnknown};
    synth_->format_ok = false;
    EXPECT_EQ(movie_open("intro"), 0u);
    EXPECT_EQ(log_.lines().size(), lines);
    EXPECT_FALSE(movie_is_playing());
    EXPECT_EQ(movie_running(), 0u);
    EXPECT_EQ(movie_frame_present(0), 0u);
  }
}

// A failed start is remembered: three opens lead to one start call and one log line, and the later
// opens answer 0 silently.
TEST_F(MovieOpenTest, MediaFoundationFailureIsFinal) {
  movie_file("intro");
  synth_->start_ok = false;
  EXPECT_EQ(movie_open("intro"), 0u);
  EXPECT_EQ(log_.count_containing("video: Media Foundation is not available"), 1u);
  EXPECT_EQ(movie_open("intro"), 0u);
  EXPECT_EQ(movie_open("intro"), 0u);
  EXPECT_EQ(log_.count_containing("video: Media Foundation is not available"), 1u);
  EXPECT_EQ(synth_->start_calls.load(), 1);
  EXPECT_EQ(log_.lines().size(), 1u);
  // The file is still there.
  EXPECT_EQ(movie_exists("intro"), 1u);
}

// A successful start is kept as well; movie_close does not undo it, so three open and close rounds
// share one start call.
TEST_F(MovieOpenTest, LibraryStartsOnceForTheRun) {
  movie_file("a");
  synth_->frames = frames_every(1, 0.04);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(movie_open("a"), 1u);
    movie_close();
  }
  EXPECT_EQ(synth_->start_calls.load(), 1);
}

TEST_F(MovieOpenTest, WithoutSoundServicesTheMovieIsSilent) {
  movie_player_set_services(fake_services(false));
  movie_file("intro");
  synth_->frames = frames_every(1, 0.04);
  ASSERT_EQ(movie_open("intro"), 1u);
  EXPECT_EQ(log_.count_containing("sound none"), 1u);
  // The synthetic sound stream would open if asked, so the missing event shows that the player
  // does not even try when it has no sound services.
  for (const std::string& e : synth_->events_copy()) EXPECT_EQ(e.find("open sound"), std::string::npos) << e;
}

// movie_open closes the running movie itself, including its statistics line, before the new one
// plays.
TEST_F(MovieOpenTest, OpeningAnotherMovieClosesTheFirst) {
  movie_file("a");
  movie_file("b");
  synth_->frames = frames_every(8, 0.04);
  synth_->sound = {sound_sample(10, 0)};
  synth_->sound_gate = 0;  // both sound threads run until their movie closes
  ASSERT_EQ(movie_open("a"), 1u);
  ASSERT_EQ(movie_open("b"), 1u);
  EXPECT_TRUE(movie_is_playing());
  EXPECT_EQ(log_.count_containing("not shown (late)"), 1u);
  std::vector<std::string> e = synth_->events_copy();
  // Both counts stay at one only while the second movie's threads are still running: the gate
  // holds its sound, and its eight picture frames have nobody taking them.
  EXPECT_EQ(std::count(e.begin(), e.end(), "close video"), 1);
  EXPECT_EQ(std::count(e.begin(), e.end(), "close sound"), 1);
}

// The entries are compared by address and not called, so no fixture or movie is needed.
TEST(MovieOps, TableInSlotOrder) {
  const MovieOps& ops = movie_ops();
  EXPECT_EQ(ops.movie_open, &movie_open);
  EXPECT_EQ(ops.movie_running, &movie_running);
  EXPECT_EQ(ops.movie_close, &movie_close);
  EXPECT_EQ(ops.movie_exists, &movie_exists);
}

class MovieRunningTest : public MovieTest {};

// A movie counts as running while decoded frames wait, while the sound thread lives, or while the
// ring still holds more than two frames. The test removes these reasons one after another.
TEST_F(MovieRunningTest, EndsAfterTheLastFrameAndTheDrainedSound) {
  movie_file("intro");
  synth_->frames = frames_every(2, 0.04);
  synth_->sound = {sound_sample(100, 0)};
  synth_->sound_gate = 0;  // the sound decoder keeps running until released
  EXPECT_EQ(movie_running(), 0u);
  ASSERT_EQ(movie_open("intro"), 1u);
  ASSERT_TRUE(eventually([&] { return synth_->video_ended.load(); }));
  EXPECT_EQ(movie_running(), 1u) << "decoded frames wait to be taken";
  // At one second both frames, at 0 and 0.04 s, are due, so the single present below takes both
  // and shows only the later one.
  fakes_->audio_clock = 1.0;
  EXPECT_EQ(movie_frame_present(1), 1u);
  EXPECT_EQ(movie_player_stats().taken, 2u);
  EXPECT_EQ(movie_running(), 1u) << "the sound thread still runs";

  // Opening the gate lets the sound thread read its one sample, reach the end of the stream and
  // finish.
  synth_->sound_gate = UINT32_MAX;
  ASSERT_TRUE(eventually([&] { return synth_->sound_ended.load(); }));
  struct Row {
    uint64_t queued;
    uint32_t running;
  };
  // The fake queue length is set by hand and does not follow what was written. Three queued frames
  // still count as playing, two count as drained.
  for (Row row : {Row{1000, 1}, Row{3, 1}, Row{2, 0}, Row{0, 0}}) {
    SCOPED_TRACE(row.queued);
    fakes_->audio_queued = row.queued;
    EXPECT_EQ(movie_running(), row.running);
  }
  movie_close();
  EXPECT_EQ(movie_running(), 0u);
}

TEST_F(MovieRunningTest, SilentMovieEndsWithItsLastFrame) {
  movie_player_set_services(fake_services(false));
  movie_file("intro");
  synth_->frames = frames_every(3, 0.04);
  ASSERT_EQ(movie_open("intro"), 1u);
  ASSERT_TRUE(eventually([&] { return synth_->video_ended.load(); }));
  EXPECT_EQ(movie_running(), 1u);
  // Without sound the services' millisecond clock sets the pace. A step of 1000 ms passes the last
  // frame at 0.08 s, so one present takes all three, and with no sound to drain the movie ends at
  // once.
  fakes_->clock_ms = fakes_->clock_ms + 1000;
  EXPECT_EQ(movie_frame_present(1), 1u);
  EXPECT_EQ(movie_running(), 0u);
}

class MovieCloseTest : public MovieTest {};

// Closing must wake and join a sound thread that is stuck on a full ring as well as the picture
// thread, and may close the ring only afterwards.
TEST_F(MovieCloseTest, WaitsForBothThreadsBeforeFreeing) {
  movie_file("intro");
  // Starting at 2.5 s gives the closing line a first frame time that differs from its default of
  // zero.
  synth_->frames = frames_every(10, 0.04, 2.5);
  synth_->sound = {sound_sample(4000, 0), sound_sample(4000, 0)};
  fakes_->accept = 0;  // the ring is full: the sound thread waits for room
  ASSERT_EQ(movie_open("intro"), 1u);
  ASSERT_TRUE(decoded_at_least(4));
  // A second write proves that the sound thread is retrying, since the ring accepted nothing from
  // the first.
  ASSERT_TRUE(eventually([&] { return fakes_->writes.load() >= 2; }));
  movie_close();
  EXPECT_TRUE(synth_->video_closed.load());
  EXPECT_TRUE(synth_->sound_closed.load());
  EXPECT_EQ(synth_->thread_begins.load(), 2);
  // Equal counts right after movie_close show that both threads had ended before it returned.
  EXPECT_EQ(synth_->thread_ends.load(), 2);
  std::vector<std::string> e = synth_->events_copy();
  // Gives the position of the first matching event, or the list's size if there is none. That is
  // why "audio close" is checked for presence first: if absent, it would compare as later than
  // everything.
  auto at = [&](const char* what) { return std::find(e.begin(), e.end(), what) - e.begin(); };
  ASSERT_NE(at("audio close"), static_cast<ptrdiff_t>(e.size()));
  EXPECT_LT(at("close video"), at("audio close"));
  EXPECT_LT(at("close sound"), at("audio close"));
  EXPECT_TRUE(log_.has("video: 0 frames shown, 0 not shown (late), 0 after the sound ran out; the first frame's time 2.500 s"));
  EXPECT_FALSE(movie_is_playing());
  EXPECT_EQ(movie_running(), 0u);
  EXPECT_EQ(movie_frame_present(0), 0u);
  // The counters go back to zero on close. Frames that were decoded but never taken do not count
  // as late in the line above.
  MovieStats stats = movie_player_stats();
  EXPECT_EQ(stats.decoded, 0u);
  EXPECT_EQ(stats.taken, 0u);
  // Closing again does nothing.
  movie_close();
  EXPECT_EQ(log_.count_containing("frames shown"), 1u);
}

TEST_F(MovieCloseTest, StatisticsLine) {
  movie_player_set_services(fake_services(false));
  movie_file("intro");
  synth_->frames = frames_every(4, 0.04);
  ASSERT_EQ(movie_open("intro"), 1u);
  // All four frames must be waiting before the clock moves; with fewer, the present would skip
  // fewer and the late count would differ.
  ASSERT_TRUE(decoded_at_least(4));
  // 200 ms is past the last frame at 0.12 s, so the present shows that one and counts the other
  // three as late.
  fakes_->clock_ms = fakes_->clock_ms + 200;
  EXPECT_EQ(movie_frame_present(1), 1u);
  movie_close();
  EXPECT_TRUE(log_.has("video: 1 frames shown, 3 not shown (late), 0 after the sound ran out; the first frame's time 0.000 s"));
}

TEST_F(MovieCloseTest, NoFrameSeenLogsTimeZero) {
  movie_file("intro");
  // The size comes from the reader's format and not from a frame, so an empty stream still opens.
  ASSERT_EQ(movie_open("intro"), 1u);  // a stream without frames
  movie_close();
  EXPECT_TRUE(log_.has("video: 0 frames shown, 0 not shown (late), 0 after the sound ran out; the first frame's time 0.000 s"));
}

class MovieSoundTest : public MovieTest {};

TEST_F(MovieSoundTest, EveryFrameReachesTheRingInOrder) {
  movie_file("intro");
  std::vector<uint8_t> short_sample(7, 0x55);  // less than a frame: skipped
  std::vector<uint8_t> ragged = sound_sample(1, 9000);
  ragged.resize(12);  // one frame and half of another
  // The first sample holds the values 0 to 5999 and the third goes on with 6000 to 6009, so a
  // lost, repeated or swapped frame breaks the sequence. A stereo frame takes 8 bytes, so of the
  // 12 ragged bytes only 9000 and 9001 may arrive.
  synth_->sound = {sound_sample(3000, 0), short_sample, sound_sample(5, 6000), ragged};
  // 3000 frames need four writes of 700 and one of 200, so the sound thread has to resume each
  // time at the first frame the ring did not take.
  fakes_->accept = 700;  // the ring takes at most this much per write
  ASSERT_EQ(movie_open("intro"), 1u);
  ASSERT_TRUE(eventually([&] { return synth_->sound_ended.load(); }));
  std::vector<float> expected;
  for (uint32_t i = 0; i < 6000; ++i) expected.push_back(static_cast<float>(i));
  for (uint32_t i = 0; i < 10; ++i) expected.push_back(6000.0f + static_cast<float>(i));
  expected.push_back(9000.0f);
  expected.push_back(9001.0f);
  std::lock_guard<std::mutex> hold(fakes_->lock);
  EXPECT_EQ(fakes_->written, expected);
}

}  // namespace
}  // namespace movie_test
