// This host has no media library: movies are not available unless a test installs a decoder.
#include "platform/movie_source.h"

#include <atomic>
#include <new>

// Keeps the backend beside its reader, so an open source goes on calling the backend that made it
// even after another one is installed.
struct MovieSource {
  const MovieSourceBackend* backend;  // the test backend that made the reader
  void* reader;
};

namespace {
// Atomic, so a thread that reads it while another installs a backend sees either the old pointer
// or the new one.
std::atomic<const MovieSourceBackend*> g_test_backend{nullptr};
}  // namespace

void movie_source_set_test_backend(const MovieSourceBackend* backend) { g_test_backend = backend; }

bool movie_source_start() {
  // Loaded once, so the null check and the call use the same pointer.
  const MovieSourceBackend* test = g_test_backend;
  return test && test->start();
}

MovieSource* movie_source_open(const char* path, MovieStreamKind kind) {
  const MovieSourceBackend* test = g_test_backend;
  if (!test) return nullptr;
  void* reader = test->open(path, kind);
  if (!reader) return nullptr;
  auto* source = new (std::nothrow) MovieSource{test, reader};
  // Without the wrapper nobody would own the reader, so it is closed here and the caller gets
  // null.
  if (!source) test->close(reader);
  return source;
}

bool movie_source_picture_format(MovieSource* source, MoviePictureFormat* format) {
  *format = MoviePictureFormat{0, 0, 0, 0, kMovieMatrixUnknown};
  // format already holds its empty values, so a null source fails with defined contents.
  return source && source->backend->picture_format(source->reader, format);
}

int32_t movie_source_sample_rate(MovieSource* source) {
  return source ? source->backend->sample_rate(source->reader) : 0;
}

void movie_source_read(MovieSource* source, MovieSample* sample) {
  *sample = MovieSample{kMovieReadError, false, 0, nullptr, 0, nullptr, 0};
  // With a null source the sample stays as set above and reads as kMovieReadError.
  if (source) source->backend->read(source->reader, sample);
}

void movie_source_release_sample(MovieSource* source) {
  if (source) source->backend->release_sample(source->reader);
}

void movie_source_close(MovieSource* source) {
  if (!source) return;
  source->backend->close(source->reader);
  delete source;
}

bool movie_source_thread_begin() {
  const MovieSourceBackend* test = g_test_backend;
  // A backend may leave thread_begin and thread_end null; its other functions are called without
  // such a check.
  if (test && test->thread_begin) test->thread_begin();
  return true;
}

void movie_source_thread_end(bool begun) {
  const MovieSourceBackend* test = g_test_backend;
  if (begun && test && test->thread_end) test->thread_end();
}
