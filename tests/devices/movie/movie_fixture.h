#pragma once
// A synthetic decoder behind the movie source's test hook, fake sound ring and presenter services,
// a driven clock, and a program folder with a VIDEO folder for the player's tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/movie/movie_player.h"
#include "platform/file.h"
#include "platform/movie_source.h"
#include "platform/thread.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/temp_tree.h"

namespace movie_test {

// How a synthetic picture sample hands over its bytes.
enum class Layout { kRows2D, kBottomUp2D, kContiguous };

struct SynthFrame {
  int64_t time;                    // 100 ns units
  Layout layout = Layout::kRows2D;
  int64_t stride = 0;              // 2-D row distance; 0: the width rounded up to 32
  size_t missing_bytes = 0;        // bytes cut from the end of the buffer
  bool change_to = false;          // the read reports a format change to `format`
  MoviePictureFormat format{};
};

// The byte a synthetic frame holds at row r, column c (luma and chroma rows alike).
inline uint8_t frame_byte(uint32_t frame, size_t r, size_t c) {
  return static_cast<uint8_t>(frame * 31u + r * 7u + c * 3u + 1u);
}

struct SynthMovie {
  // the library
  bool start_ok = true;
  std::atomic<int> start_calls{0};
  // the picture
  bool video_opens = true;
  bool format_ok = true;
  MoviePictureFormat format{64, 48, 0, 0, kMovieMatrixUnknown};
  std::vector<SynthFrame> frames;
  std::atomic<uint32_t> video_gate{UINT32_MAX};  // frames handed out before reads find nothing
  // the sound
  bool sound_opens = true;
  int32_t rate = 44100;
  std::vector<std::vector<uint8_t>> sound;  // raw sample bytes
  std::atomic<uint32_t> sound_gate{UINT32_MAX};
  // what happened
  std::mutex lock;
  std::vector<std::string> events;  // "open video <path>", "close video", "close sound", ...
  std::atomic<uint32_t> video_reads{0};  // frames handed out
  std::atomic<uint32_t> sound_reads{0};
  std::atomic<int> thread_begins{0};
  std::atomic<int> thread_ends{0};
  std::atomic<bool> video_closed{false};
  std::atomic<bool> sound_closed{false};
  // The decoder thread that closed the stream has ended: the player has seen its stream end
  // (tests wait for this, not for the close, which comes before the player's own bookkeeping).
  std::atomic<bool> video_ended{false};
  std::atomic<bool> sound_ended{false};

  void note(const std::string& event) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(event);
  }
  std::vector<std::string> events_copy() {
    std::lock_guard<std::mutex> hold(lock);
    return events;
  }
};

// Frames `count` at `period` seconds apart from `start` seconds.
inline std::vector<SynthFrame> frames_every(uint32_t count, double period, double start = 0) {
  std::vector<SynthFrame> out;
  for (uint32_t i = 0; i < count; ++i) {
    out.push_back(SynthFrame{static_cast<int64_t>((start + period * i) * 10000000.0 + 0.5)});
  }
  return out;
}

// A sound sample of `frames` stereo frames whose samples count up from `first`.
inline std::vector<uint8_t> sound_sample(uint32_t frames, float first) {
  std::vector<float> f(static_cast<size_t>(frames) * 2);
  for (size_t i = 0; i < f.size(); ++i) f[i] = first + static_cast<float>(i);
  std::vector<uint8_t> bytes(f.size() * 4);
  std::memcpy(bytes.data(), f.data(), bytes.size());
  return bytes;
}

inline SynthMovie* synth();

struct SynthReader {
  MovieStreamKind kind;
  size_t next = 0;
  MoviePictureFormat format{};
  std::vector<uint8_t> bytes;
};

inline bool synth_start() {
  ++synth()->start_calls;
  return synth()->start_ok;
}

inline void* synth_open(const char* path, MovieStreamKind kind) {
  SynthMovie* m = synth();
  bool video = kind == kMovieStreamVideo;
  m->note(std::string(video ? "open video " : "open sound ") + path);
  if (video ? !m->video_opens : !m->sound_opens) return nullptr;
  auto* r = new SynthReader{kind};
  r->format = m->format;
  return r;
}

inline bool synth_picture_format(void* reader, MoviePictureFormat* format) {
  if (!synth()->format_ok) return false;
  *format = static_cast<SynthReader*>(reader)->format;
  return true;
}

inline int32_t synth_sample_rate(void*) { return synth()->rate; }

inline void synth_fill_picture(SynthReader* r, const SynthFrame& f, uint32_t index, MovieSample* s) {
  uint32_t w = r->format.width;
  size_t rows = static_cast<size_t>(r->format.height) * 3 / 2;
  int64_t stride = f.layout == Layout::kContiguous ? w : (f.stride ? f.stride : ((w + 31) & ~31u));
  r->bytes.assign(static_cast<size_t>(stride) * rows, 0xEE);
  for (size_t row = 0; row < rows; ++row) {
    // Bottom-up buffers keep the first row last in memory.
    size_t at = (f.layout == Layout::kBottomUp2D ? rows - 1 - row : row) * static_cast<size_t>(stride);
    for (size_t c = 0; c < w && at + c < r->bytes.size(); ++c) r->bytes[at + c] = frame_byte(index, row, c);
  }
  r->bytes.resize(r->bytes.size() - f.missing_bytes);
  s->extent = r->bytes.data();
  s->extent_bytes = r->bytes.size();
  s->data = r->bytes.data();
  s->stride = 0;
  if (f.layout == Layout::kRows2D) s->stride = stride;
  if (f.layout == Layout::kBottomUp2D) {
    s->stride = -stride;
    s->data = r->bytes.data() + static_cast<size_t>(stride) * (rows - 1);
  }
}

inline void synth_read(void* reader, MovieSample* s) {
  SynthMovie* m = synth();
  auto* r = static_cast<SynthReader*>(reader);
  *s = MovieSample{kMovieReadError, false, 0, nullptr, 0, nullptr, 0};
  bool video = r->kind == kMovieStreamVideo;
  size_t total = video ? m->frames.size() : m->sound.size();
  if (r->next >= total) {
    s->status = kMovieReadEnd;
    return;
  }
  if (r->next >= (video ? m->video_gate.load() : m->sound_gate.load())) {
    platform_sleep_ms(1);
    s->status = kMovieReadNoSample;
    return;
  }
  size_t i = r->next++;
  s->status = kMovieReadSample;
  if (video) {
    const SynthFrame& f = m->frames[i];
    if (f.change_to) {
      r->format = f.format;
      s->type_changed = true;
    }
    s->time = f.time;
    synth_fill_picture(r, f, static_cast<uint32_t>(i), s);
    ++m->video_reads;
  } else {
    r->bytes = m->sound[i];
    s->data = s->extent = r->bytes.data();
    s->extent_bytes = r->bytes.size();
    ++m->sound_reads;
  }
}

inline void synth_release(void* reader) { static_cast<SynthReader*>(reader)->bytes.clear(); }

// The stream the calling decoder thread closed: 0 picture, 1 sound, -1 none.
inline thread_local int t_closed_stream = -1;

inline void synth_close(void* reader) {
  auto* r = static_cast<SynthReader*>(reader);
  bool video = r->kind == kMovieStreamVideo;
  t_closed_stream = video ? 0 : 1;
  synth()->note(video ? "close video" : "close sound");
  (video ? synth()->video_closed : synth()->sound_closed) = true;
  delete r;
}

inline void synth_thread_begin() { ++synth()->thread_begins; }
inline void synth_thread_end() {
  if (t_closed_stream == 0) synth()->video_ended = true;
  if (t_closed_stream == 1) synth()->sound_ended = true;
  t_closed_stream = -1;
  ++synth()->thread_ends;
}

inline const MovieSourceBackend kSynthBackend{synth_start,  synth_open,        synth_picture_format,
                                              synth_sample_rate, synth_read, synth_release,
                                              synth_close,  synth_thread_begin, synth_thread_end};

// The fake sound ring and presenter.
struct PresentCall {
  bool image;
  std::vector<uint8_t> bytes;
  uint32_t pitch, width, height, display_width, display_height;
  bool bt709;
};

struct FakeServices {
  std::atomic<int> audio_opens{0};
  std::atomic<int32_t> audio_rate{0};
  std::atomic<uint32_t> accept{UINT32_MAX};  // frames the ring takes per write
  std::atomic<int> writes{0};
  std::atomic<double> audio_clock{0};
  std::atomic<uint64_t> audio_queued{0};
  std::atomic<double> clock_ms{1000};
  std::mutex lock;
  std::vector<float> written;
  std::vector<PresentCall> presents;
  std::string program_path;
};

inline FakeServices* fakes();

inline void fake_audio_open(int32_t rate) {
  fakes()->audio_rate = rate;
  ++fakes()->audio_opens;
  synth()->note("audio open");
}
inline void fake_audio_close() { synth()->note("audio close"); }
inline uint32_t fake_audio_write(const float* frames, uint32_t count) {
  FakeServices* f = fakes();
  ++f->writes;
  uint32_t n = count < f->accept ? count : f->accept.load();
  std::lock_guard<std::mutex> hold(f->lock);
  f->written.insert(f->written.end(), frames, frames + static_cast<size_t>(n) * 2);
  return n;
}
inline double fake_audio_clock() { return fakes()->audio_clock; }
inline uint64_t fake_audio_queued() { return fakes()->audio_queued; }
inline void fake_present(const uint8_t* nv12, uint32_t pitch, uint32_t width, uint32_t height, uint32_t dw, uint32_t dh,
                         bool bt709) {
  PresentCall call{nv12 != nullptr, {}, pitch, width, height, dw, dh, bt709};
  if (nv12) call.bytes.assign(nv12, nv12 + static_cast<size_t>(pitch) * (static_cast<size_t>(height) * 3 / 2));
  std::lock_guard<std::mutex> hold(fakes()->lock);
  fakes()->presents.push_back(std::move(call));
}
inline std::string fake_program_path() { return fakes()->program_path; }
inline double fake_clock_ms() { return fakes()->clock_ms; }
inline void fake_sleep(uint32_t) { platform_sleep_ms(1); }

inline MoviePlayerServices fake_services(bool with_sound = true) {
  MoviePlayerServices s{};
  if (with_sound) {
    s.movie_audio_open = fake_audio_open;
    s.movie_audio_close = fake_audio_close;
    s.movie_audio_write = fake_audio_write;
    s.movie_audio_clock = fake_audio_clock;
    s.movie_audio_queued = fake_audio_queued;
  }
  s.present_movie_frame = fake_present;
  s.program_path = fake_program_path;
  s.clock_ms = fake_clock_ms;
  s.sleep_ms = fake_sleep;
  return s;
}

// Waits (at most 10 s of real time) until `done` holds.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    movie_player_reset();
    synth_ = std::make_unique<SynthMovie>();
    fakes_ = std::make_unique<FakeServices>();
    current_synth() = synth_.get();
    current_fakes() = fakes_.get();
    tree_.folder("bin/VIDEO");
    fakes_->program_path = tree_.text("bin/kvrpv.exe");
    movie_source_set_test_backend(&kSynthBackend);
    movie_player_set_services(fake_services());
  }
  void TearDown() override {
    movie_player_reset();
    movie_source_set_test_backend(nullptr);
    current_synth() = nullptr;
    current_fakes() = nullptr;
  }

  // A movie file the player finds (its bytes do not matter to the synthetic decoder).
  void movie_file(const std::string& name) {
    PlatformFile* f = platform_file_open((tree_.text("bin/VIDEO/") + name + ".mp4").c_str(), kPlatformFileCreate);
    ASSERT_NE(f, nullptr) << name;
    platform_file_write(f, "mp4", 3);
    platform_file_close(f);
  }
  std::string movie_path(const std::string& name) const {
    return tree_.text("bin/") + "VIDEO" + kPlatformPathSeparator + name + ".mp4";
  }
  std::vector<PresentCall> presents() {
    std::lock_guard<std::mutex> hold(fakes_->lock);
    return fakes_->presents;
  }
  bool decoded_at_least(uint32_t n) {
    return eventually([&] { return movie_player_stats().decoded >= n; });
  }

 public:
  static SynthMovie*& current_synth() {
    static SynthMovie* s = nullptr;
    return s;
  }
  static FakeServices*& current_fakes() {
    static FakeServices* f = nullptr;
    return f;
  }

 protected:
  TempTree tree_{"movie"};
  CapturedLog log_;
  std::unique_ptr<SynthMovie> synth_;
  std::unique_ptr<FakeServices> fakes_;
};

inline SynthMovie* synth() { return MovieTest::current_synth(); }
inline FakeServices* fakes() { return MovieTest::current_fakes(); }

}  // namespace movie_test
