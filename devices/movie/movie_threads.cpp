// The two decoding threads: pictures into the four frame slots, sound into the mixer's ring.
#include <cstdint>
#include <cstring>

#include "devices/movie/movie_internal.h"

namespace {
constexpr uint32_t kMaxPending = 3;  // the decoder waits while more frames than this wait
constexpr uint32_t kPendingWaitMs = 4;
constexpr uint32_t kRingFullWaitMs = 5;
constexpr uint32_t kSoundChunkFrames = 1024;

// Whether `count` bytes at byte offset `offset` from the extent's start lie inside it.
bool inside(int64_t offset, size_t count, size_t extent_bytes) {
  return offset >= 0 && static_cast<uint64_t>(offset) <= extent_bytes &&
         count <= extent_bytes - static_cast<size_t>(offset);
}

// Copies a sample's picture into a slot, rows at the slot's own pitch. False drops the frame:
// no room, or a buffer that does not hold the whole picture.
bool frame_fill(MovieFrame& slot, const MovieSample& sample, const MoviePicture& picture) {
  uint32_t width = picture.frame_width;
  uint32_t height = picture.frame_height;
  uint32_t pitch = (width + 15u) & ~15u;
  size_t rows = static_cast<size_t>(height) * 3 / 2;
  if (!sample.data || !sample.extent) return false;
  uintptr_t data = reinterpret_cast<uintptr_t>(sample.data);
  uintptr_t extent = reinterpret_cast<uintptr_t>(sample.extent);
  if (data < extent || data - extent > sample.extent_bytes) return false;
  int64_t first = static_cast<int64_t>(data - extent);
  // Contiguous bytes hold their rows `width` apart.
  int64_t stride = sample.stride != 0 ? sample.stride : static_cast<int64_t>(width);
  int64_t last = first + stride * static_cast<int64_t>(rows - 1);
  if (!inside(first, width, sample.extent_bytes) || !inside(last, width, sample.extent_bytes)) return false;
  if (!movie_frame_reserve(slot, movie_frame_bytes(pitch, height))) return false;
  for (size_t r = 0; r < rows; ++r) {
    std::memcpy(slot.pixels.get() + r * pitch, sample.extent + (first + stride * static_cast<int64_t>(r)), width);
  }
  slot.width = width;
  slot.height = height;
  slot.pitch = pitch;
  slot.display_width = picture.display_width;
  slot.display_height = picture.display_height;
  slot.bt709 = picture.bt709;
  return true;
}

uint32_t frames_pending(uint32_t* decoded) {
  std::lock_guard<std::mutex> hold(g_movie_frame_lock);
  *decoded = g_movie.decoded;
  return g_movie.decoded - g_movie.taken;
}

// Hands `count` frames of float stereo to the ring, waiting while it is full.
void sound_hand_over(const uint8_t* bytes, uint32_t count) {
  const MoviePlayerServices& s = movie_services();
  float chunk[kSoundChunkFrames * 2];
  uint32_t done = 0;
  while (done < count && !g_movie.stop_request) {
    uint32_t n = count - done < kSoundChunkFrames ? count - done : kSoundChunkFrames;
    std::memcpy(chunk, bytes + static_cast<size_t>(done) * 8, static_cast<size_t>(n) * 8);
    uint32_t taken = 0;
    while (taken < n && !g_movie.stop_request) {
      taken += s.movie_audio_write(chunk + static_cast<size_t>(taken) * 2, n - taken);
      if (taken < n) s.sleep_ms(kRingFullWaitMs);
    }
    done += taken;
  }
}
}  // namespace

void movie_video_thread(void*) {
  bool begun = movie_source_thread_begin();
  MoviePlayer& m = g_movie;
  const MoviePlayerServices& s = movie_services();
  MovieSample sample{};
  while (!m.stop_request) {
    uint32_t decoded = 0;
    if (frames_pending(&decoded) > kMaxPending) {
      s.sleep_ms(kPendingWaitMs);
      continue;
    }
    movie_source_read(m.video, &sample);
    if (sample.status == kMovieReadError || sample.status == kMovieReadEnd) break;
    if (sample.type_changed && !movie_picture_read(m.video, &m.picture)) break;
    if (sample.status != kMovieReadSample) continue;
    // The slot at `decoded` is free: the main thread copies only slots below it.
    MovieFrame& slot = m.slots[decoded % kMovieSlotCount];
    bool kept = frame_fill(slot, sample, m.picture);
    movie_source_release_sample(m.video);
    if (!kept) continue;
    double time = static_cast<double>(sample.time) / 10000000.0;
    double first = m.first_frame_time;
    if (first < 0) {
      first = time;
      m.first_frame_time = time;
    }
    slot.time = time - first;
    std::lock_guard<std::mutex> hold(g_movie_frame_lock);
    m.decoded = decoded + 1;
  }
  movie_source_close(m.video);
  m.video = nullptr;
  m.video_finished = true;
  movie_source_thread_end(begun);
}

void movie_sound_thread(void*) {
  bool begun = movie_source_thread_begin();
  MoviePlayer& m = g_movie;
  MovieSample sample{};
  while (!m.stop_request) {
    movie_source_read(m.sound, &sample);
    if (sample.status == kMovieReadError || sample.status == kMovieReadEnd) break;
    if (sample.status != kMovieReadSample) continue;
    if (sample.data && sample.extent_bytes >= 8) {
      uintptr_t data = reinterpret_cast<uintptr_t>(sample.data);
      uintptr_t extent = reinterpret_cast<uintptr_t>(sample.extent);
      if (data >= extent && data - extent <= sample.extent_bytes) {
        size_t bytes = sample.extent_bytes - (data - extent);
        size_t frames = bytes / 8;
        if (frames > UINT32_MAX) frames = UINT32_MAX;
        sound_hand_over(sample.data, static_cast<uint32_t>(frames));
      }
    }
    movie_source_release_sample(m.sound);
  }
  movie_source_close(m.sound);
  m.sound = nullptr;
  m.sound_finished = true;
  movie_source_thread_end(begun);
}
