#pragma once
// The player's one state record, shared by its files (open and close, the decoding threads, the
// presentation on the main thread).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "devices/movie/movie_player.h"
#include "platform/movie_source.h"

struct PlatformThread;

constexpr uint32_t kMovieSlotCount = 4;
// Frames larger than a texture can hold are taken as a picture without a size.
constexpr uint32_t kMovieMaxFrameSide = 16384;
constexpr size_t kMovieThreadStack = 1024 * 1024;

// A decoded NV12 frame: a slot of the decoder, or the main thread's copy of the last one taken.
struct MovieFrame {
  std::unique_ptr<uint8_t[]> pixels;
  size_t capacity;
  double time;  // seconds since the movie's first frame
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
  uint32_t display_width;
  uint32_t display_height;
  bool bt709;
};

// The picture's format as the decoder delivers it.
struct MoviePicture {
  uint32_t frame_width;
  uint32_t frame_height;
  uint32_t display_width;
  uint32_t display_height;
  bool bt709;
};

enum MovieFoundationState : int32_t {
  kMovieFoundationNotStarted = 0,
  kMovieFoundationStarted = 1,
  kMovieFoundationFailed = 2,  // never retried
};

struct MoviePlayer {
  std::atomic<bool> playing;
  std::atomic<bool> stop_request;
  std::atomic<bool> video_finished;
  std::atomic<bool> sound_finished;
  MovieFoundationState foundation;
  MovieSource* video;  // owned by the video thread while it runs
  MovieSource* sound;  // owned by the sound thread while it runs
  bool has_sound;
  PlatformThread* video_thread;
  PlatformThread* sound_thread;
  MoviePicture picture;  // written by the video thread once it runs
  MovieFrame slots[kMovieSlotCount];
  uint32_t decoded;  // frames decoded and frames taken, under the frame lock
  uint32_t taken;
  std::atomic<double> first_frame_time;  // seconds, -1 until the first frame
  double start_ms;
  double ran_out_clock;  // seconds of sound when it ran out, -1 until then
  double ran_out_wall_ms;
  MovieFrame current;
  bool any_shown;
  uint32_t shown;
  uint32_t late;
  uint32_t after_sound;
};

extern MoviePlayer g_movie;
// Guards the two frame counts.
extern std::mutex g_movie_frame_lock;
// Guards the player's state against the main thread's presentation while a guest thread opens or
// closes a movie (the threads never take it).
extern std::mutex g_movie_state_lock;

// The services with the platform's defaults filled in.
const MoviePlayerServices& movie_services();

// Reads the reader's picture format into `picture`; false when it has no usable frame size.
bool movie_picture_read(MovieSource* source, MoviePicture* picture);
// Makes room for `bytes` in a frame's buffer (new room is zeroed); false when it cannot.
bool movie_frame_reserve(MovieFrame& frame, size_t bytes);
// Bytes of an NV12 frame of that size at its pitch.
size_t movie_frame_bytes(uint32_t pitch, uint32_t height);
void movie_frame_free(MovieFrame& frame);

void movie_video_thread(void* unused);
void movie_sound_thread(void* unused);
