// MP4 movies in place of the game's: the real MP4 player on the synthetic movie source, keys on
// the host's way in (host key ring, guest input pump), the title sequence's demo-race calls
// through the program's routine table (the real launcher runs where no movie plays) and the
// movie name of a game movie path.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_movies.h"
#include "game/call_sites.h"
#include "game/frontend/fe_sound.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "game/scene/scene_race.h"
#include "game/sound/movie/snd_movie.h"
#include "host/win32/message_queue.h"
#include "tests/devices/movie/movie_fixture.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/program_start.h"

namespace {

constexpr uint32_t kMovieHelperThread = 0x4A0600;  // the test's second guest thread
constexpr uint32_t kMovieOtherCaller = 0x4A0700;
constexpr char kMovieRefusedLine[] =
    "replay: \"..\\config.dat\" is not played: the replay name is not a file name in the replay folder";

bool movie_test_never(void*) { return false; }

class FixMoviesTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    movie_player_reset();
    synth_ = std::make_unique<movie_test::SynthMovie>();
    fakes_ = std::make_unique<movie_test::FakeServices>();
    movie_test::MovieTest::current_synth() = synth_.get();
    movie_test::MovieTest::current_fakes() = fakes_.get();
    synth_->sound_opens = false;
    tree_.folder("bin/VIDEO");
    fakes_->program_path = tree_.text("bin/kvrpv.exe");
    movie_source_set_test_backend(&movie_test::kSynthBackend);
    movie_player_set_services(movie_test::fake_services(false));
    fix_movie_set_ops(&movie_ops());
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    // The program's table (the hooks and the launcher's callees), as start-up wires it, and its
    // memory manager.
    program_start_install();
    host_clock_advance(1000);
    ASSERT_NE(program_start_memory(cpu, 0x400000), 0u);
    guest_string_write(kTrackArtBlockName, "trackart");  // the game image's block name (a stand-in)
  }
  void TearDown() override {
    movie_player_reset();
    movie_source_set_test_backend(nullptr);
    movie_test::MovieTest::current_synth() = nullptr;
    movie_test::MovieTest::current_fakes() = nullptr;
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    GuestTest::TearDown();
  }

  void movie_file(const std::string& name) { tree_.write("bin/VIDEO/" + name + ".mp4", "mp4"); }
  void no_movie_file(const std::string& name) { std::filesystem::remove(tree_.root() / ("bin/VIDEO/" + name + ".mp4")); }

  // Runs `body` on the first guest thread while `helper` runs on a second one.
  void run_with_helper(const std::function<void(GuestCpuState&)>& body, std::function<void()> helper) {
    fake_routine(kMovieHelperThread).body = [helper](GuestCpuState&) { helper(); };
    run_guest([&](GuestCpuState& c) {
      guest_thread_create(kMovieHelperThread, 0, nullptr, false, false);
      body(c);
    });
  }
  static void wait_ms(double ms) { guest_wait(movie_test_never, nullptr, host_clock_ms() + ms); }

  // The race launcher as the title sequence calls it from `site`: 1 when the launcher ran, else
  // the movie's result (0 ended, 1 skipped) plus 2.
  uint32_t launcher_from(uint32_t site) {
    // A demo race whose replay name lies outside the replay folder: the launcher runs from the
    // race configuration to its refusal of the file, which it logs.
    guest_w16(rs(kRsReplayMode), 1);
    guest_w16(rs(kRsSegment), 1);
    guest_w32(rc(kRcLinked), 0);
    const char name[] = "..\\config.dat";
    guest_write(rs(kRsReplayName), name, sizeof name);
    const size_t refused = log_.count_containing(kMovieRefusedLine);
    cpu.eax = 2;
    cpu.edx = 0;
    const uint32_t esp = cpu.esp;
    call(cpu, kGameRunRace, site);
    EXPECT_EQ(cpu.esp, esp);
    if (log_.count_containing(kMovieRefusedLine) == refused + 1) {
      EXPECT_EQ(cpu.eax, 0u) << "the launcher refused the replay";
      return 1;
    }
    EXPECT_EQ(log_.count_containing(kMovieRefusedLine), refused);
    return cpu.eax + 2;
  }
  size_t movie_lines() const {
    size_t n = 0;
    for (const std::string& l : log_.lines()) n += l.rfind("movie ", 0) == 0 ? 1 : 0;
    return n;
  }

  std::unique_ptr<movie_test::SynthMovie> synth_;
  std::unique_ptr<movie_test::FakeServices> fakes_;
  TempTree tree_{"fixmovie"};
  CapturedLog log_;
};

TEST_F(FixMoviesTest, AFreshSelectKeySkipsTheMovie) {
  const uint32_t keys[] = {kVkEnter, kVkSpace, kVkEscape};
  movie_file("INTRO");
  synth_->frames = movie_test::frames_every(2, 0.04);
  synth_->video_gate = 0;  // the movie would never end
  std::vector<int32_t> results;
  std::vector<double> starts;
  run_with_helper(
      [&](GuestCpuState&) {
        for (size_t k = 0; k < 3; ++k) {
          starts.push_back(host_clock_ms());
          results.push_back(fix_mp4_play("INTRO", "the label"));
        }
      },
      [&keys] {
        for (const uint32_t key : keys) {
          wait_ms(120);
          host_key_event_push(key, kKeySourceKeyboard, true);
          wait_ms(100);
          host_key_event_push(key, kKeySourceKeyboard, false);
        }
      });
  EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(movie_lines(), 6u) << "two lines a movie";
  EXPECT_EQ(log_.count_containing("movie the label: VIDEO/INTRO.mp4 plays instead"), 3u);
  EXPECT_EQ(log_.count_containing("movie INTRO skipped after "), 3u);
  EXPECT_FALSE(movie_is_playing());
}

TEST_F(FixMoviesTest, AKeyHeldFromBeforeTheMovieDoesNotSkipIt) {
  movie_file("INTRO");
  host_key_event_push(kVkEnter, kKeySourceKeyboard, true);
  input_guest_pump();
  host_clock_advance(5);
  synth_->frames = movie_test::frames_every(1, 0.04);
  synth_->video_gate = 0;
  int32_t result = -5;
  run_with_helper([&](GuestCpuState&) { result = fix_mp4_play("INTRO", "game movie"); },
                  [this] {
                    wait_ms(300);  // the movie plays on with Enter held
                    synth_->video_gate = UINT32_MAX;
                    for (int i = 0; i < 100000 && movie_is_playing(); ++i) {
                      movie_frame_present(1);
                      wait_ms(10);
                    }
                  });
  EXPECT_EQ(result, 0);
  std::string last;
  for (const std::string& l : log_.lines())
    if (l.rfind("movie INTRO ", 0) == 0) last = l;
  EXPECT_EQ(last.rfind("movie INTRO ended after ", 0), 0u) << last;
  EXPECT_GE(std::stod(last.substr(std::string("movie INTRO ended after ").size())), 0.3);
}

TEST_F(FixMoviesTest, NoPlayerOrNoFileIsNotPlayed) {
  EXPECT_EQ(fix_mp4_play("MISSING", "x"), -1);
  EXPECT_EQ(fix_mp4_play("", "x"), -1);
  movie_file("THERE");
  fix_movie_set_ops(nullptr);
  EXPECT_EQ(fix_mp4_play("THERE", "x"), -1);
  EXPECT_EQ(movie_lines(), 0u);
}

TEST_F(FixMoviesTest, MovieNameOfAGamePath) {
  const struct {
    const char* path;
    std::string name;
  } rows[] = {{"MOVIES\\LOGO.TGV", "LOGO"},
              {"c:\\game/movies\\intro1.tgv", "intro1"},
              {"d:title.tgv", "title"},
              {"a/b.c.tgv", "b"},
              {"plain", "plain"},
              {"folder/", ""},
              {"m/.tgv", ""}};
  for (const auto& r : rows) EXPECT_EQ(fix_movie_name(r.path), r.name) << r.path;
  const std::string long_name(80, 'q');
  EXPECT_EQ(fix_movie_name(("x\\" + long_name + ".tgv").c_str()), std::string(63, 'q'));
}

TEST_F(FixMoviesTest, TheGamesMovieRoutinePlaysTheMp4OfItsName) {
  movie_file("LOGO");
  synth_->frames = {};
  const uint32_t path = 0x5100000;
  guest_string_write(path, "MOVIES\\LOGO.TGV");
  cpu.eax = path;
  cpu.ebx = 0x0B0B0B0B;
  const uint32_t esp = cpu.esp;
  call(cpu, kTgvPlayMovie, 0x4419C0);
  EXPECT_EQ(cpu.eax, 0u);
  EXPECT_EQ(cpu.ebx, 0x0B0B0B0Bu);
  EXPECT_EQ(cpu.esp, esp);
  EXPECT_TRUE(log_.has("movie MOVIES\\LOGO.TGV: VIDEO/LOGO.mp4 plays instead"));
}

// Twelve demo-race calls of the title sequence for each set of files: calls 1, 3, 5, ... run the
// demo race; calls 0, 4, 8 prefer ZREPLAY1 and 2, 6, 10 ZREPLAY2, the other one standing in when
// the preferred file is missing, the demo race when both are.
TEST_F(FixMoviesTest, AttractPatternOverTwelveCallsForEachSetOfFiles) {
  synth_->frames = {};
  const std::vector<std::set<std::string>> sets = {{"ZREPLAY1", "ZREPLAY2"}, {"ZREPLAY1"}, {"ZREPLAY2"}, {}};
  uint32_t counted = 0;
  for (const std::set<std::string>& files : sets) {
    SCOPED_TRACE(files.size() == 2 ? "both" : files.empty() ? "neither" : *files.begin());
    for (const char* n : {"ZREPLAY1", "ZREPLAY2"}) {
      if (files.count(n)) {
        movie_file(n);
      } else {
        no_movie_file(n);
      }
    }
    for (uint32_t call = 0; call < 12; ++call) {
      SCOPED_TRACE(call);
      // The attract count runs on across the sets: the turn is the count's, not the call's.
      const uint32_t n = counted++;
      std::string expected = "race";
      if (n % 2 == 0) {
        const char* preferred = (n / 2) % 2 == 0 ? "ZREPLAY1" : "ZREPLAY2";
        const char* other = (n / 2) % 2 == 0 ? "ZREPLAY2" : "ZREPLAY1";
        if (files.count(preferred)) expected = preferred;
        else if (files.count(other)) expected = other;
      }
      const size_t lines = log_.count_containing("movie attract replay (MP4): VIDEO/" +
                                                 (expected == "race" ? std::string("-") : expected) + ".mp4");
      const uint32_t r = launcher_from(call % 2 == 0 ? kSiteDemoRaceMovies : kSiteDemoRacePicture);
      EXPECT_EQ(fix_attract_count(), n + 1);
      if (expected == "race") {
        EXPECT_EQ(r, 1u);
      } else {
        EXPECT_EQ(r, 2u) << "played to its end";
        EXPECT_EQ(log_.count_containing("movie attract replay (MP4): VIDEO/" + expected + ".mp4"), lines + 1);
      }
    }
  }
  // Another caller of the launcher: always the race, and not counted.
  movie_file("ZREPLAY1");
  movie_file("ZREPLAY2");
  EXPECT_EQ(launcher_from(kMovieOtherCaller), 1u);
  EXPECT_EQ(fix_attract_count(), counted);
}

}  // namespace

namespace {

// The credits movie plays before the credits music, for the options hub's call only; the game's
// music start runs after it with the caller's registers (here its music setting is off, so it
// starts nothing).
TEST_F(FixMoviesTest, TheCreditsMoviePrecedesTheCreditsMusicOnly) {
  movie_file("ZCREDITS");
  synth_->frames = {};
  for (const uint32_t site : {kSiteCreditsMusic, kMovieOtherCaller}) {
    SCOPED_TRACE(site);
    const size_t lines = log_.count_containing("movie credits (MP4): VIDEO/ZCREDITS.mp4 plays instead");
    cpu.eax = 0x5100000;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    const uint32_t esp = cpu.esp;
    call(cpu, kFeMusicStart, site);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(log_.count_containing("movie credits (MP4): VIDEO/ZCREDITS.mp4 plays instead"),
              lines + (site == kSiteCreditsMusic ? 1 : 0));
  }
  EXPECT_EQ(log_.count_containing("movie ZCREDITS ended after "), 1u);
}

}  // namespace
