/*
 * Tries an MP4 at three points of the game: its movie player, the credits music and the title
 * sequence's demo race. The three hooks go through fix_mp4_play, which holds the caller until the
 * movie ends, is skipped or the program quits. Its -1 sends the movie and race hooks on to the
 * game's own routine, while the music hook goes on to the music whatever the answer. The attract
 * counter lives across calls, since the choice between movie and race depends on it.
 */
#include "enhance/fixes/fix_movies.h"

#include <string>

#include "devices/input/input_guest_pump.h"
#include "game/call_sites.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_sound.h"
#include "game/sound/movie/snd_movie.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

const MovieOps* g_movie_ops = nullptr;
uint32_t g_attract_count = 0;

constexpr uint32_t kMoviePathBytes = 300;  // at most 299 characters
constexpr size_t kMovieNameMost = 63;
constexpr double kMovieWaitMs = 10.0;
constexpr const char* kAttractMovies[2] = {"ZREPLAY1", "ZREPLAY2"};
constexpr const char* kCreditsMovie = "ZCREDITS";
constexpr uint32_t kMovieSkipKeys[3] = {kVkEnter, kVkSpace, kVkEscape};

bool movie_never(void*) { return false; }

bool movie_exists_named(const char* name) { return g_movie_ops && g_movie_ops->movie_exists(name) != 0; }

}  // namespace

void fix_movie_set_ops(const MovieOps* ops) { g_movie_ops = ops; }

int32_t fix_mp4_play(const char* name, const char* label) {
  if (!g_movie_ops || !name || !name[0] || g_movie_ops->movie_open(name) == 0) return -1;
  // Taken once the movie is open: a skip key must have gone down after this moment, so the press
  // that led here does not skip, even if still held.
  const double t0 = host_clock_ms();
  host_log("movie %s: VIDEO/%s.mp4 plays instead", label, name);
  input_guest_pump();
  int32_t result = 0;
  for (;;) {
    if (guest_quit_requested() || g_movie_ops->movie_running() == 0) break;
    bool skipped = false;
    for (uint32_t key : kMovieSkipKeys) skipped = skipped || input_key_down_time(key) > t0;
    if (skipped) {
      result = 1;
      break;
    }
    // The condition is never true, so the wait runs to its deadline and paces the loop at about 10
    // ms between key checks.
    guest_wait(movie_never, nullptr, host_clock_ms() + kMovieWaitMs);
    input_guest_pump();
  }
  // Both ways out of the loop meet here, so an opened movie is closed whether it ended, was
  // skipped or was cut off by a quit.
  g_movie_ops->movie_close();
  host_log("movie %s %s after %.1f s", name, result ? "skipped" : "ended", (host_clock_ms() - t0) / 1000.0);
  return result;
}

std::string fix_movie_name(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  std::string name;
  // Stops at the first dot, so DIR\INTRO.A.B gives INTRO. A path that ends in a separator gives an
  // empty name, which fix_mp4_play refuses with -1.
  for (const char* p = base; *p && *p != '.' && name.size() < kMovieNameMost; ++p) name += *p;
  return name;
}

void fix_play_movie(GuestCpuState& c) {
  if (!g_movie_ops) {
    tgv_play_movie(c);
    return;
  }
  char path[kMoviePathBytes];
  guest_string_read(c.eax, path, sizeof path);
  const std::string name = fix_movie_name(path);
  const int32_t r = fix_mp4_play(name.c_str(), path);
  if (r < 0) {
    tgv_play_movie(c);
    return;
  }
  ret_eax(c, static_cast<uint32_t>(r));
}

void fix_music_start(GuestCpuState& c) {
  if (guest_return_address(c) == kSiteCreditsMusic) {
    // fe_music_start must find the registers its caller passed, so they are put back after the
    // movie.
    const GuestCpuState saved = c;
    fix_mp4_play(kCreditsMovie, "credits (MP4)");
    c = saved;
  }
  fe_music_start(c);
}

void fix_game_run_race(GuestCpuState& c) {
  const uint32_t from = guest_return_address(c);
  if (from != kSiteDemoRaceMovies && from != kSiteDemoRacePicture) {
    game_run_race(c);
    return;
  }
  const uint32_t n = g_attract_count++;
  // Calls 0, 1, 2, 3 give choices 0, 0, 1, 1: the first movie, a race, the second movie, a race,
  // then round again. If the chosen file is absent the other one is tried.
  uint32_t choice = (n / 2) % 2;
  if (!movie_exists_named(kAttractMovies[choice])) choice ^= 1;
  const char* name = kAttractMovies[choice];
  if (n % 2 == 1 || !movie_exists_named(name)) {
    game_run_race(c);
    return;
  }
  if (guest_rs16(rs(kRsMusicOn)) != 0) {
    // The music calls change the registers, and game_run_race may still need the original ones if
    // the movie fails to open below.
    const GuestCpuState saved = c;
    call(c, kFeMusicFadeOut, kGameRunRace);
    call(c, kFeMusicClose, kGameRunRace);
    c = saved;
  }
  const int32_t r = fix_mp4_play(name, "attract replay (MP4)");
  if (r < 0) {
    game_run_race(c);
    return;
  }
  ret_eax(c, static_cast<uint32_t>(r));
}

uint32_t fix_attract_count() { return g_attract_count; }

void fix_movies_reset() {
  g_movie_ops = nullptr;
  g_attract_count = 0;
}
