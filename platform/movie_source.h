#pragma once
// Decoding a movie file with the host's media library: one reader per stream, the picture as NV12
// frames, the sound as interleaved float stereo (32 bits per sample).
//
// A reader is used by one thread at a time. The bytes of a sample stay valid until
// movie_source_release_sample, the next read or the close of its reader.
#include <cstddef>
#include <cstdint>

struct MovieSource;  // opaque: one reader of one stream of one file

enum MovieStreamKind : int32_t {
  kMovieStreamVideo = 0,  // the first video stream, as NV12
  kMovieStreamSound = 1,  // the first audio stream, as float stereo
};

enum MovieYuvMatrix : int32_t {
  kMovieMatrixUnknown = 0,  // the file names none
  kMovieMatrixBt709 = 1,
  kMovieMatrixOther = 2,    // BT.601 or any other named matrix
};

struct MoviePictureFormat {
  uint32_t width;            // the decoded frame
  uint32_t height;
  int32_t aperture_width;    // the minimum display aperture, 0 when the format has none
  int32_t aperture_height;
  MovieYuvMatrix matrix;
};

enum MovieReadStatus : int32_t {
  kMovieReadSample = 0,    // a sample: its bytes are below
  kMovieReadNoSample = 1,  // the read succeeded without a sample (a gap); read again
  kMovieReadEnd = 2,       // the stream has ended
  kMovieReadError = 3,
};

struct MovieSample {
  MovieReadStatus status;
  bool type_changed;        // the stream's output format changed with this read: ask again
  int64_t time;             // the sample's time in units of 100 ns
  // Contiguous bytes (stride 0): `data` is the first byte. A two-dimensional buffer: `data` is
  // the first row and rows are `stride` bytes apart (negative for a bottom-up buffer).
  const uint8_t* data;
  int64_t stride;
  // Everything that may be read of the sample: [extent, extent + extent_bytes).
  const uint8_t* extent;
  size_t extent_bytes;
};

// Starts the media library; call once per run (later calls answer the first result).
bool movie_source_start();

// Opens a reader for one stream of a file (UTF-8 path); nullptr when the file has no such stream
// that the library can decode into the wanted format.
MovieSource* movie_source_open(const char* path, MovieStreamKind kind);
// The current picture format of a video reader; false when it cannot be read.
bool movie_source_picture_format(MovieSource* source, MoviePictureFormat* format);
// Samples per second of a sound reader, 0 when it cannot be read.
int32_t movie_source_sample_rate(MovieSource* source);
// Reads the next sample of the reader's stream (blocking while it is decoded).
void movie_source_read(MovieSource* source, MovieSample* sample);
// Gives back the bytes of the last sample read.
void movie_source_release_sample(MovieSource* source);
// Releases the reader (and its last sample); nullptr is ignored.
void movie_source_close(MovieSource* source);

// Each thread that reads calls these around its work (the Windows backend joins the
// multithreaded COM apartment there).
bool movie_source_thread_begin();
void movie_source_thread_end(bool begun);

// Tests: a synthetic decoder that replaces the host's own until reset with nullptr. Readers are
// the backend's own pointers, handed back to it unchanged.
struct MovieSourceBackend {
  bool (*start)();
  void* (*open)(const char* path, MovieStreamKind kind);
  bool (*picture_format)(void* reader, MoviePictureFormat* format);
  int32_t (*sample_rate)(void* reader);
  void (*read)(void* reader, MovieSample* sample);
  void (*release_sample)(void* reader);
  void (*close)(void* reader);
  void (*thread_begin)();
  void (*thread_end)();
};
void movie_source_set_test_backend(const MovieSourceBackend* backend);
