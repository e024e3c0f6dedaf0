// Movies through Media Foundation's source reader. Its libraries are looked up at run time, so a
// system without them (or without their decoders) reports movies as not available.
#include "platform/movie_source.h"

#include <windows.h>
#include <objbase.h>
// The Media Foundation GUIDs used here are defined in this file, so no import library is needed.
#include <initguid.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfobjects.h>
#include <mfreadwrite.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "platform/win32/system_function.h"
#include "platform/win32/text.h"

// Decodes one stream of a movie and hands out its samples one at a time, with their bytes read in
// place. Opening starts Media Foundation once per process, selects the stream and insists on a
// fixed output layout. Each read first gives back the previous sample, so its pointers hold until
// the next read, release or close. A source opened while a test backend is set keeps that backend
// for life and passes its calls on; the others use the reader. Nothing here locks a MovieSource,
// so its calls must not overlap.
struct MovieSource {
  const MovieSourceBackend* test;  // set: a test backend's reader
  void* test_reader;
  IMFSourceReader* reader;
  DWORD stream;
  // The sample handed out last and the buffer whose bytes it shows.
  IMFSample* sample;
  IMFMediaBuffer* buffer;
  // Holds a reference and a lock together. It and buffer_locked are never both set, since a sample
  // is locked in one way or the other.
  IMF2DBuffer2* buffer_2d;  // locked two-dimensionally
  bool buffer_locked;       // locked as contiguous bytes
};

namespace {
// Looked at when starting, opening and at a thread's begin and end. Sources already open go by
// their own test field, so a change does not reach them.
std::atomic<const MovieSourceBackend*> g_test_backend{nullptr};

using MfStartupFn = HRESULT(WINAPI*)(ULONG version, DWORD flags);
using MfCreateAttributesFn = HRESULT(WINAPI*)(IMFAttributes** attributes, UINT32 size);
using MfCreateMediaTypeFn = HRESULT(WINAPI*)(IMFMediaType** type);
using MfCreateSourceReaderFromUrlFn = HRESULT(WINAPI*)(LPCWSTR url, IMFAttributes* attributes,
                                                       IMFSourceReader** reader);
using CoIncrementMtaUsageFn = HRESULT(WINAPI*)(void** cookie);

// Filled once by mf_start. MFStartup is missing from it because it is called there and not needed
// again.
struct MfLibrary {
  MfCreateAttributesFn create_attributes;
  MfCreateMediaTypeFn create_media_type;
  MfCreateSourceReaderFromUrlFn create_reader;
};

// Guards the state and g_mf while they are set up. Callers read g_mf without the lock, which works
// because mf_start has returned true to them first and g_mf is not written after that.
std::mutex g_start_lock;
int g_start_state = 0;  // 0 not tried, 1 started, -1 failed
MfLibrary g_mf{};

template <typename T>
void release(T*& p) {
  // Setting the pointer to null makes a second release harmless, which sample_release and the
  // failure paths count on.
  if (p) p->Release();
  p = nullptr;
}

bool mf_start() {
  std::lock_guard<std::mutex> hold(g_start_lock);
  // The first attempt's result stands for the whole run, failure included.
  if (g_start_state != 0) return g_start_state > 0;
  // Failure is assumed until the end, so each early return below leaves the state at -1 without
  // setting it.
  g_start_state = -1;
  auto startup = system_function<MfStartupFn>(L"mfplat.dll", "MFStartup");
  MfLibrary mf{system_function<MfCreateAttributesFn>(L"mfplat.dll", "MFCreateAttributes"),
               system_function<MfCreateMediaTypeFn>(L"mfplat.dll", "MFCreateMediaType"),
               system_function<MfCreateSourceReaderFromUrlFn>(L"mfreadwrite.dll", "MFCreateSourceReaderFromURL")};
  // One missing function makes movies unavailable as a whole, so the code that uses g_mf need not
  // test its pointers.
  if (!startup || !mf.create_attributes || !mf.create_media_type || !mf.create_reader) return false;
  if (FAILED(startup(MF_VERSION, MFSTARTUP_LITE))) return false;
  // Keeps the multithreaded apartment alive for the run, so that threads which never joined it
  // (the guest thread that opens a movie) may still create and hand over the readers.
  if (auto increment = system_function<CoIncrementMtaUsageFn>(L"ole32.dll", "CoIncrementMTAUsage")) {
    // The cookie would be needed to give the usage back. It is dropped, so the apartment lasts
    // until the process ends.
    void* cookie = nullptr;
    increment(&cookie);
  }
  g_mf = mf;
  g_start_state = 1;
  return true;
}

// Unlocks before releasing, and goes from the views to the buffer to the sample that owns it.
// Calling it with nothing held does nothing. The data and extent pointers of the last MovieSample
// are dead afterwards.
void sample_release(MovieSource* s) {
  if (s->buffer_2d) {
    s->buffer_2d->Unlock2D();
    release(s->buffer_2d);
  }
  if (s->buffer_locked) s->buffer->Unlock();
  s->buffer_locked = false;
  release(s->buffer);
  release(s->sample);
}

// The output type the player reads: NV12 pictures, or float stereo of 32 bits per sample.
bool select_output(IMFSourceReader* reader, DWORD stream, MovieStreamKind kind) {
  IMFMediaType* type = nullptr;
  if (FAILED(g_mf.create_media_type(&type))) return false;
  // Each later step runs only while ok holds, so a single release below covers success and failure
  // alike.
  bool ok = SUCCEEDED(type->SetGUID(MF_MT_MAJOR_TYPE, kind == kMovieStreamVideo ? MFMediaType_Video : MFMediaType_Audio));
  if (kind == kMovieStreamVideo) {
    ok = ok && SUCCEEDED(type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12));
  } else {
    ok = ok && SUCCEEDED(type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Float)) &&
         SUCCEEDED(type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 2)) &&
         SUCCEEDED(type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 32));
  }
  // Fails when the system has no decoder or converter that leads from the file's format to this
  // type.
  ok = ok && SUCCEEDED(reader->SetCurrentMediaType(stream, nullptr, type));
  release(type);
  if (!ok) return false;
  // The reader may settle on something else; the player relies on exactly this layout.
  if (FAILED(reader->GetCurrentMediaType(stream, &type))) return false;
  GUID subtype{};
  ok = SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &subtype));
  if (kind == kMovieStreamVideo) {
    ok = ok && IsEqualGUID(subtype, MFVideoFormat_NV12);
  } else {
    // Zero is the value when an attribute cannot be read, and it never passes the test. Stereo
    // float means 2 x 4 = 8 bytes per audio frame.
    UINT32 channels = 0, bits = 0;
    ok = ok && IsEqualGUID(subtype, MFAudioFormat_Float) && SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) &&
         SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits)) && channels == 2 && bits == 32;
  }
  release(type);
  return ok;
}

MovieSource* mf_open(const char* path, MovieStreamKind kind) {
  if (!mf_start()) return nullptr;
  std::wstring wide = win32_wide(path);
  if (wide.empty()) return nullptr;
  IMFAttributes* attributes = nullptr;
  // Audio passes null attributes to the reader; video asks for the reader's own video processing.
  if (kind == kMovieStreamVideo) {
    if (FAILED(g_mf.create_attributes(&attributes, 1))) return nullptr;
    if (FAILED(attributes->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, TRUE))) {
      release(attributes);
      return nullptr;
    }
  }
  // Joins the multithreaded apartment for the length of the setup. This fails on a thread that
  // already belongs to a single-threaded one; the setup then goes on, and com records that there
  // is nothing to undo.
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IMFSourceReader* reader = nullptr;
  DWORD stream = kind == kMovieStreamVideo ? static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM)
                                           : static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
  // Streams are deselected together before the wanted one is switched on, so the reader does not
  // decode and queue samples that nobody fetches. The output type comes last, once the stream is
  // selected.
  bool ok = SUCCEEDED(g_mf.create_reader(wide.c_str(), attributes, &reader)) && reader &&
            SUCCEEDED(reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE)) &&
            SUCCEEDED(reader->SetStreamSelection(stream, TRUE)) && select_output(reader, stream, kind);
  release(attributes);
  // A reader that failed setup is released before COM is left. A null reader is then the sign of
  // failure below.
  if (!ok) release(reader);
  // S_FALSE (already initialized) counts as success and also needs its matching CoUninitialize.
  if (SUCCEEDED(com)) CoUninitialize();
  if (!reader) return nullptr;
  auto* source = new (std::nothrow) MovieSource{nullptr, nullptr, reader, stream, nullptr, nullptr, nullptr, false};
  if (!source) release(reader);
  return source;
}

// Only the frame size is required. An aperture or matrix that the type does not give leaves the
// caller's values alone, which movie_source_picture_format has set to zero and unknown.
bool mf_picture_format(MovieSource* s, MoviePictureFormat* format) {
  IMFMediaType* type = nullptr;
  if (FAILED(s->reader->GetCurrentMediaType(s->stream, &type))) return false;
  UINT64 size = 0;
  bool ok = SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size));
  if (ok) {
    // Media Foundation packs both numbers into 64 bits, width on top: 1920 x 1080 is
    // 0x0000078000000438, giving 0x780 = 1920 and 0x438 = 1080.
    format->width = static_cast<uint32_t>(size >> 32);
    format->height = static_cast<uint32_t>(size & 0xFFFFFFFFu);
    MFVideoArea area{};
    UINT32 area_bytes = 0;
    // The aperture is the part meant to be seen; a picture coded 1088 rows high may show 1080. A
    // blob shorter than the structure is ignored.
    if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&area), sizeof area, &area_bytes)) &&
        area_bytes >= sizeof area) {
      format->aperture_width = static_cast<int32_t>(area.Area.cx);
      format->aperture_height = static_cast<int32_t>(area.Area.cy);
    }
    UINT32 matrix = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_YUV_MATRIX, &matrix)) && matrix != MFVideoTransferMatrix_Unknown) {
      format->matrix = matrix == MFVideoTransferMatrix_BT709 ? kMovieMatrixBt709 : kMovieMatrixOther;
    }
  }
  release(type);
  return ok;
}

int32_t mf_sample_rate(MovieSource* s) {
  IMFMediaType* type = nullptr;
  if (FAILED(s->reader->GetCurrentMediaType(s->stream, &type))) return 0;
  UINT32 rate = 0;
  // A rate that would turn negative in int32_t is reported as 0, the same as an unknown one.
  if (FAILED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) || rate > 0x7FFFFFFFu) rate = 0;
  release(type);
  return static_cast<int32_t>(rate);
}

// A picture in one buffer that can tell its own extent is read in place, rows at its own pitch.
bool lock_two_dimensional(MovieSource* s, MovieSample* sample) {
  DWORD count = 0;
  // With several buffers no single one holds the whole picture.
  if (FAILED(s->sample->GetBufferCount(&count)) || count != 1) return false;
  if (FAILED(s->sample->GetBufferByIndex(0, &s->buffer))) return false;
  IMF2DBuffer2* buffer_2d = nullptr;
  if (FAILED(s->buffer->QueryInterface(__uuidof(IMF2DBuffer2), reinterpret_cast<void**>(&buffer_2d)))) {
    // Drops the buffer alone and keeps the sample, which lock_contiguous still needs.
    release(s->buffer);
    return false;
  }
  BYTE* row0 = nullptr;
  BYTE* start = nullptr;
  LONG pitch = 0;
  DWORD length = 0;
  if (FAILED(buffer_2d->Lock2DSize(MF2DBuffer_LockFlags_Read, &row0, &pitch, &start, &length))) {
    release(buffer_2d);
    release(s->buffer);
    return false;
  }
  s->buffer_2d = buffer_2d;
  if (pitch == 0 || !row0 || !start) {
    sample_release(s);
    return false;
  }
  // row0 is the top row and start the lowest address of the buffer. They differ when the pitch is
  // negative, that is, when rows are stored bottom up; extent and its length still bound the
  // memory.
  sample->data = row0;
  sample->stride = pitch;
  sample->extent = start;
  sample->extent_bytes = length;
  return true;
}

bool lock_contiguous(MovieSource* s, MovieSample* sample) {
  // Joins a sample of several buffers into one; a sample with a single buffer gives that buffer.
  // The reference goes to s->buffer and is dropped by sample_release.
  if (FAILED(s->sample->ConvertToContiguousBuffer(&s->buffer))) return false;
  BYTE* bytes = nullptr;
  DWORD length = 0;
  if (FAILED(s->buffer->Lock(&bytes, nullptr, &length)) || !bytes) {
    release(s->buffer);
    return false;
  }
  s->buffer_locked = true;
  sample->data = bytes;
  // A stride of 0 tells the reader of the sample that no pitch is known, in contrast to the
  // two-dimensional path, which never reports 0.
  sample->stride = 0;
  sample->extent = bytes;
  sample->extent_bytes = length;
  return true;
}

void mf_read(MovieSource* s, MovieSample* sample) {
  sample_release(s);
  DWORD index = 0, flags = 0;
  LONGLONG time = 0;
  IMFSample* got = nullptr;
  // Without a callback the reader works synchronously, so this blocks until a sample, a gap or the
  // end arrives.
  HRESULT hr = s->reader->ReadSample(s->stream, 0, &index, &flags, &time, &got);
  // The call can succeed and still report a stream error in its flags, so both are tested.
  if (FAILED(hr) || (flags & MF_SOURCE_READERF_ERROR)) {
    release(got);
    sample->status = kMovieReadError;
    return;
  }
  if (flags & MF_SOURCE_READERF_ENDOFSTREAM) {
    release(got);
    sample->status = kMovieReadEnd;
    return;
  }
  // Set before the test for a missing sample, because a type change can arrive without one. The
  // caller then has to ask for the picture format again.
  sample->type_changed = (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0;
  if (!got) {
    sample->status = kMovieReadNoSample;
    return;
  }
  // From here the source owns the sample, and sample_release is what frees it.
  s->sample = got;
  // In units of 100 nanoseconds, so 10,000,000 is one second.
  sample->time = time;
  bool locked = (s->stream == static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM) && lock_two_dimensional(s, sample)) ||
                lock_contiguous(s, sample);
  if (!locked) {
    // A sample whose bytes cannot be reached is skipped, like a gap.
    sample_release(s);
    sample->status = kMovieReadNoSample;
    return;
  }
  sample->status = kMovieReadSample;
}
}  // namespace

void movie_source_set_test_backend(const MovieSourceBackend* backend) { g_test_backend = backend; }

bool movie_source_start() {
  if (const MovieSourceBackend* test = g_test_backend) return test->start();
  return mf_start();
}

MovieSource* movie_source_open(const char* path, MovieStreamKind kind) {
  // Read once into a local, so the backend that opens the reader is also the one stored in the
  // source or asked to close it.
  const MovieSourceBackend* test = g_test_backend;
  if (!test) return mf_open(path, kind);
  void* reader = test->open(path, kind);
  if (!reader) return nullptr;
  auto* source = new (std::nothrow) MovieSource{test, reader, nullptr, 0, nullptr, nullptr, nullptr, false};
  // Without a MovieSource nobody could close the reader later.
  if (!source) test->close(reader);
  return source;
}

bool movie_source_picture_format(MovieSource* source, MoviePictureFormat* format) {
  *format = MoviePictureFormat{0, 0, 0, 0, kMovieMatrixUnknown};
  if (!source) return false;
  if (source->test) return source->test->picture_format(source->test_reader, format);
  return mf_picture_format(source, format);
}

int32_t movie_source_sample_rate(MovieSource* source) {
  if (!source) return 0;
  if (source->test) return source->test->sample_rate(source->test_reader);
  return mf_sample_rate(source);
}

void movie_source_read(MovieSource* source, MovieSample* sample) {
  *sample = MovieSample{kMovieReadError, false, 0, nullptr, 0, nullptr, 0};
  if (!source) return;
  if (source->test) {
    source->test->read(source->test_reader, sample);
    return;
  }
  mf_read(source, sample);
}

// Gives the bytes back early, without waiting for the next read. Calling it with no sample held is
// harmless on the Media Foundation path.
void movie_source_release_sample(MovieSource* source) {
  if (!source) return;
  if (source->test) {
    source->test->release_sample(source->test_reader);
    return;
  }
  sample_release(source);
}

void movie_source_close(MovieSource* source) {
  if (!source) return;
  if (source->test) {
    source->test->close(source->test_reader);
  } else {
    // The sample goes before the reader that produced it, with its buffer unlocked first.
    sample_release(source);
    release(source->reader);
  }
  delete source;
}

// Call at the start of a thread that uses sources and pass the result to movie_source_thread_end
// on that same thread. The test backend must not change in between, or the end would not match the
// begin.
bool movie_source_thread_begin() {
  if (const MovieSourceBackend* test = g_test_backend) {
    // A backend may leave this function out, and likewise thread_end.
    if (test->thread_begin) test->thread_begin();
    return true;
  }
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

void movie_source_thread_end(bool begun) {
  // A failed CoInitializeEx must not be balanced, as CoUninitialize would then undo someone else's
  // initialization.
  if (!begun) return;
  if (const MovieSourceBackend* test = g_test_backend) {
    if (test->thread_end) test->thread_end();
    return;
  }
  CoUninitialize();
}
