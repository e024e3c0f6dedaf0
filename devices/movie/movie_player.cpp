// Opening, ending and closing a movie; the player's services and its operation table.
#include "devices/movie/movie_player.h"

#include <new>

#include "devices/movie/movie_internal.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/thread.h"

MoviePlayer g_movie;
std::mutex g_movie_frame_lock;
std::mutex g_movie_state_lock;

namespace {
// g_given keeps the services as handed over; g_services is the copy the player calls, with gaps
// filled by resolve_services.
MoviePlayerServices g_given{};
MoviePlayerServices g_services{};

std::string default_program_path() { return platform_process_program_path(); }
void default_sleep(uint32_t ms) { platform_sleep_ms(ms); }

void resolve_services() {
  g_services = g_given;
  if (!g_services.program_path) g_services.program_path = default_program_path;
  if (!g_services.clock_ms) g_services.clock_ms = host_clock_ms;
  if (!g_services.sleep_ms) g_services.sleep_ms = default_sleep;
}

// Sound has no defaults: if one of the five functions is missing, movie_open opens no sound reader
// and the movie runs silently.
bool sound_services() {
  const MoviePlayerServices& s = g_services;
  return s.movie_audio_open && s.movie_audio_close && s.movie_audio_write && s.movie_audio_clock &&
         s.movie_audio_queued;
}

void counts_reset() {
  // Both counts drop under one hold of the lock, so nobody holding it finds one reset and the
  // other not.
  std::lock_guard<std::mutex> hold(g_movie_frame_lock);
  g_movie.decoded = 0;
  g_movie.taken = 0;
}

void frames_free() {
  for (MovieFrame& slot : g_movie.slots) movie_frame_free(slot);
  movie_frame_free(g_movie.current);
}

// The path of a name the caller may use, or empty (the refusal logged).
std::string checked_path(const char* name) {
  if (!movie_name_acceptable(name)) {
    host_log("video: refused movie name");
    return {};
  }
  return movie_path_for(name, movie_services().program_path());
}

bool file_exists(const std::string& path) {
  PlatformFileStatus status{};
  return !path.empty() && platform_file_stat(path.c_str(), &status) && status.exists && !status.is_folder;
}

bool foundation_start() {
  // The first outcome is remembered: after a failure later calls return false without another
  // attempt or log line, until movie_player_reset clears the state.
  if (g_movie.foundation == kMovieFoundationFailed) return false;
  if (g_movie.foundation == kMovieFoundationStarted) return true;
  if (!movie_source_start()) {
    host_log("video: Media Foundation is not available");
    g_movie.foundation = kMovieFoundationFailed;
    return false;
  }
  g_movie.foundation = kMovieFoundationStarted;
  return true;
}

// Stops and joins whatever threads run; the caller holds the state lock.
void threads_stop() {
  // The request precedes the joins, which wait for the threads to end. The readers are closed
  // after the joins because a running thread owns its reader. Clearing the pointers keeps a second
  // call from joining or closing the same object again.
  g_movie.stop_request = true;
  if (g_movie.video_thread) platform_thread_join(g_movie.video_thread);
  if (g_movie.sound_thread) platform_thread_join(g_movie.sound_thread);
  g_movie.video_thread = nullptr;
  g_movie.sound_thread = nullptr;
  // A reader whose thread never started is still ours.
  movie_source_close(g_movie.video);
  movie_source_close(g_movie.sound);
  g_movie.video = nullptr;
  g_movie.sound = nullptr;
}
}  // namespace

const MoviePlayerServices& movie_services() {
  // clock_ms doubles as the sign that the services are resolved, since resolve_services leaves it
  // filled.
  if (!g_services.clock_ms) resolve_services();
  return g_services;
}

void movie_player_set_services(const MoviePlayerServices& services) {
  g_given = services;
  resolve_services();
}

bool movie_picture_read(MovieSource* source, MoviePicture* picture) {
  MoviePictureFormat format{};
  if (!movie_source_picture_format(source, &format)) return false;
  if (format.width == 0 || format.height == 0) return false;
  if (format.width > kMovieMaxFrameSide || format.height > kMovieMaxFrameSide) return false;
  picture->frame_width = format.width;
  picture->frame_height = format.height;
  // The aperture is the part of the frame to display: a 1920x1088 frame with a 1920x1080 aperture
  // shows 1920x1080. One that is empty or exceeds the frame is ignored and the full size is used.
  bool aperture = format.aperture_width > 0 && format.aperture_height > 0 &&
                  static_cast<uint32_t>(format.aperture_width) <= format.width &&
                  static_cast<uint32_t>(format.aperture_height) <= format.height;
  picture->display_width = aperture ? static_cast<uint32_t>(format.aperture_width) : format.width;
  picture->display_height = aperture ? static_cast<uint32_t>(format.aperture_height) : format.height;
  // A stream that names no matrix is judged by its display height: 1080 lines count as BT.709, 480
  // as BT.601.
  picture->bt709 = format.matrix == kMovieMatrixBt709 ||
                   (format.matrix == kMovieMatrixUnknown && picture->display_height >= 720);
  return true;
}

size_t movie_frame_bytes(uint32_t pitch, uint32_t height) {
  // NV12 is a full-height luma plane and a half-height chroma plane at the same pitch: 640 by 480
  // gives 640 * 720 = 460800 bytes.
  return static_cast<size_t>(pitch) * (static_cast<size_t>(height) * 3 / 2);
}

// Growing replaces the buffer without copying, so the old pixels are lost. A failed allocation
// leaves the frame as it was, and a buffer already large enough is kept uncleared.
bool movie_frame_reserve(MovieFrame& frame, size_t bytes) {
  if (frame.capacity >= bytes) return true;
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[bytes]());
  if (!grown) return false;
  frame.pixels = std::move(grown);
  frame.capacity = bytes;
  return true;
}

// Assigning an empty frame releases the pixels and also zeroes the capacity, so the next
// movie_frame_reserve allocates again.
void movie_frame_free(MovieFrame& frame) { frame = MovieFrame{}; }

// A refused name or absent file returns before movie_close, so a movie already running goes on; a
// failure further down leaves no movie open.
uint32_t movie_open(const char* name) {
  std::string path = checked_path(name);
  if (path.empty() || !file_exists(path)) return 0;
  // A new movie replaces one still open.
  movie_close();
  // Taken after movie_close, which locks this same non-recursive mutex.
  std::lock_guard<std::mutex> hold(g_movie_state_lock);
  if (!foundation_start()) return 0;

  MovieSource* video = movie_source_open(path.c_str(), kMovieStreamVideo);
  if (!video) {
    host_log("video: VIDEO\\%s.mp4 has no picture Media Foundation can decode", name);
    return 0;
  }
  MoviePicture picture{};
  if (!movie_picture_read(video, &picture)) {
    movie_source_close(video);
    return 0;
  }
  MovieSource* sound = sound_services() ? movie_source_open(path.c_str(), kMovieStreamSound) : nullptr;

  MoviePlayer& m = g_movie;
  // The flags and counters are set before either thread starts; threads_stop left stop_request
  // true at the last close, and a new thread must not find it so.
  m.sound_finished = false;
  m.video_finished = false;
  m.stop_request = false;
  counts_reset();
  m.any_shown = false;
  m.ran_out_clock = -1;
  m.ran_out_wall_ms = 0;
  m.first_frame_time = -1;
  m.shown = m.late = m.after_sound = 0;
  m.picture = picture;
  m.video = video;
  m.sound = sound;
  m.has_sound = false;

  const MoviePlayerServices& s = movie_services();
  if (sound) {
    int32_t rate = movie_source_sample_rate(sound);
    s.movie_audio_open(rate > 0 ? rate : 48000);
    m.sound_thread = platform_thread_start(kMovieThreadStack, movie_sound_thread, nullptr);
    if (m.sound_thread) {
      m.has_sound = true;
    } else {
      // Without its thread the movie plays silently on the wall clock.
      s.movie_audio_close();
      movie_source_close(sound);
      m.sound = nullptr;
    }
  }
  m.start_ms = s.clock_ms();
  m.video_thread = platform_thread_start(kMovieThreadStack, movie_video_thread, nullptr);
  if (!m.video_thread) {
    // Joins the sound thread, if there is one, before the audio is closed, so that it cannot be
    // using the audio at that moment.
    threads_stop();
    if (m.has_sound) s.movie_audio_close();
    m.has_sound = false;
    host_log("video: no thread for VIDEO\\%s.mp4", name);
    return 0;
  }
  m.playing = true;
  // Prints the local picture because the video thread may already be writing the one in g_movie.
  host_log("video: VIDEO\\%s.mp4, %dx%d (frames %dx%d), %s, sound %s", name,
           static_cast<int>(picture.display_width), static_cast<int>(picture.display_height),
           static_cast<int>(picture.frame_width), static_cast<int>(picture.frame_height),
           picture.bt709 ? "BT.709" : "BT.601", m.has_sound ? "yes" : "none");
  return 1;
}

// Answers 1 while something is left to show or hear: pictures to decode, decoded frames not yet
// taken, a sound thread not finished, or more than 2 still queued in the audio.
uint32_t movie_running() {
  MoviePlayer& m = g_movie;
  if (!m.playing) return 0;
  if (!m.video_finished) return 1;
  {
    std::lock_guard<std::mutex> hold(g_movie_frame_lock);
    if (m.taken != m.decoded) return 1;
  }
  if (m.has_sound && !m.sound_finished) return 1;
  return m.has_sound && movie_services().movie_audio_queued() > 2 ? 1 : 0;
}

// Holds the state lock across the joins, so a player thread that took it would deadlock here. A
// second close returns early because playing is already false. The shown and late counts stay
// readable through movie_player_stats afterwards.
void movie_close() {
  std::lock_guard<std::mutex> hold(g_movie_state_lock);
  MoviePlayer& m = g_movie;
  if (!m.playing) return;
  m.playing = false;
  threads_stop();
  if (m.has_sound) movie_services().movie_audio_close();
  m.has_sound = false;
  frames_free();
  counts_reset();
  double first = m.first_frame_time;
  host_log("video: %lu frames shown, %lu not shown (late), %lu after the sound ran out; the first frame's time %.3f s",
           static_cast<unsigned long>(m.shown), static_cast<unsigned long>(m.late),
           static_cast<unsigned long>(m.after_sound), first < 0 ? 0.0 : first);
}

// Checks the name and the file only; movie_open can still fail on a picture that cannot be
// decoded.
uint32_t movie_exists(const char* name) { return file_exists(checked_path(name)) ? 1 : 0; }

bool movie_is_playing() { return g_movie.playing; }

const MovieOps& movie_ops() {
  static const MovieOps kOps{movie_open, movie_running, movie_close, movie_exists};
  return kOps;
}

bool movie_pump_playing() { return movie_is_playing(); }

bool movie_pump_present(bool redraw) { return movie_frame_present(redraw ? 0 : 1) != 0; }

MovieStats movie_player_stats() {
  std::lock_guard<std::mutex> hold(g_movie_state_lock);
  MovieStats stats{g_movie.shown, g_movie.late, g_movie.after_sound, 0, 0, g_movie.first_frame_time};
  // The frame lock nests inside the state lock, as in movie_close through counts_reset; taking
  // them in reverse could deadlock.
  std::lock_guard<std::mutex> frames(g_movie_frame_lock);
  stats.decoded = g_movie.decoded;
  stats.taken = g_movie.taken;
  return stats;
}

void movie_player_reset() {
  // Comes before the lock below because movie_close takes it itself.
  movie_close();
  std::lock_guard<std::mutex> hold(g_movie_state_lock);
  threads_stop();
  frames_free();
  counts_reset();
  MoviePlayer& m = g_movie;
  m.foundation = kMovieFoundationNotStarted;
  m.stop_request = false;
  m.video_finished = false;
  m.sound_finished = false;
  m.has_sound = false;
  m.picture = MoviePicture{};
  m.first_frame_time = -1;
  m.start_ms = 0;
  m.ran_out_clock = -1;
  m.ran_out_wall_ms = 0;
  m.any_shown = false;
  m.shown = m.late = m.after_sound = 0;
  g_given = MoviePlayerServices{};
  resolve_services();
}
