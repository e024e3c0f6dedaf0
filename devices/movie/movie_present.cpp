// The main thread's side: the movie clock and handing the due frame to the presenter.
#include <cstring>

#include "devices/movie/movie_internal.h"

namespace {
constexpr double kEarlySeconds = 0.002;  // a frame due this soon is shown already
constexpr uint64_t kDrainedFrames = 2;   // the ring counts as empty with this many frames or fewer

// Seconds of movie: the sound mixed so far; after the sound ran out, the wall clock from its last
// time on; without sound, the wall clock since the opening.
double movie_clock() {
  MoviePlayer& m = g_movie;
  const MoviePlayerServices& s = movie_services();
  if (!m.has_sound) return (s.clock_ms() - m.start_ms) / 1000.0;
  if (!m.sound_finished || s.movie_audio_queued() > kDrainedFrames) return s.movie_audio_clock();
  double now = s.clock_ms();
  if (m.ran_out_clock < 0) {
    m.ran_out_clock = s.movie_audio_clock();
    m.ran_out_wall_ms = now;
  }
  return m.ran_out_clock + (now - m.ran_out_wall_ms) / 1000.0;
}

// The slot of frames taken when one waits, else nullptr.
MovieFrame* next_waiting() {
  std::lock_guard<std::mutex> hold(g_movie_frame_lock);
  if (g_movie.taken == g_movie.decoded) return nullptr;
  return &g_movie.slots[g_movie.taken % kMovieSlotCount];
}

void frame_taken() {
  std::lock_guard<std::mutex> hold(g_movie_frame_lock);
  ++g_movie.taken;
}

// Copies a slot into the current frame; false when there is no room for it.
bool copy_to_current(const MovieFrame& slot) {
  MovieFrame& cur = g_movie.current;
  size_t bytes = movie_frame_bytes(slot.pitch, slot.height);
  if (!movie_frame_reserve(cur, bytes)) return false;
  std::memcpy(cur.pixels.get(), slot.pixels.get(), bytes);
  cur.time = slot.time;
  cur.width = slot.width;
  cur.height = slot.height;
  cur.pitch = slot.pitch;
  cur.display_width = slot.display_width;
  cur.display_height = slot.display_height;
  cur.bt709 = slot.bt709;
  return true;
}
}  // namespace

uint32_t movie_frame_present(uint32_t advance) {
  std::lock_guard<std::mutex> hold(g_movie_state_lock);
  MoviePlayer& m = g_movie;
  if (!m.playing) return 0;
  const MoviePlayerServices& s = movie_services();
  double clock = movie_clock();
  bool any_taken = false;
  bool have_picture = false;
  while (MovieFrame* slot = next_waiting()) {
    if (slot->time > clock + kEarlySeconds) break;
    if (any_taken) ++m.late;
    if (m.ran_out_clock >= 0) ++m.after_sound;
    // A frame that finds no room is dropped; the last one copied stays the picture.
    if (copy_to_current(*slot)) have_picture = true;
    frame_taken();
    any_taken = true;
  }
  MovieFrame& cur = m.current;
  if (any_taken && have_picture) {
    m.any_shown = true;
    ++m.shown;
    if (s.present_movie_frame) {
      s.present_movie_frame(cur.pixels.get(), cur.pitch, cur.width, cur.height, cur.display_width, cur.display_height,
                            cur.bt709);
    }
    return 1;
  }
  if (advance) return 0;
  if (s.present_movie_frame) {
    if (m.any_shown) {
      s.present_movie_frame(nullptr, cur.pitch, cur.width, cur.height, cur.display_width, cur.display_height, cur.bt709);
    } else {
      s.present_movie_frame(nullptr, 0, 0, 0, 0, 0, false);
    }
  }
  return 1;
}
