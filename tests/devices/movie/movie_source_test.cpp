// The host's own decoder. On Windows: a small MP4 made by ffmpeg at test time (when ffmpeg can be
// found) played through Media Foundation, or, where Media Foundation cannot decode it, a clean
// refusal. Elsewhere: movies are not available.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tests/devices/movie/movie_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace movie_test {
namespace {

#ifndef _WIN32

TEST(MovieSourcePosix, MoviesAreNotAvailable) {
  movie_player_reset();
  movie_source_set_test_backend(nullptr);
  TempTree tree("movie");
  CapturedLog log;
  tree.write("bin/VIDEO/intro.mp4", "mp4");
  std::string program = tree.text("bin/kvrpv");
  MoviePlayerServices services{};
  static std::string s_program;
  s_program = program;
  services.program_path = [] { return s_program; };
  movie_player_set_services(services);
  EXPECT_FALSE(movie_source_start());
  EXPECT_EQ(movie_source_open(tree.text("bin/VIDEO/intro.mp4").c_str(), kMovieStreamVideo), nullptr);
  EXPECT_EQ(movie_exists("intro"), 1u);
  EXPECT_EQ(movie_open("intro"), 0u);
  EXPECT_EQ(movie_open("intro"), 0u);
  EXPECT_EQ(log.count_containing("video: Media Foundation is not available"), 1u);
  movie_player_reset();
}

#else

// ffmpeg: under Wine the host's own binary through the Z: drive (it runs as a host process and
// takes host paths), on Windows one on the PATH.
struct Encoder {
  bool found = false;
  bool host_paths = false;  // Wine: give the host process host paths
  std::wstring program;
};

Encoder find_encoder() {
  Encoder e;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  bool wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
  if (wine) {
    if (GetFileAttributesW(L"Z:\\usr\\bin\\ffmpeg") != INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(L"Z:\\bin\\sh") != INVALID_FILE_ATTRIBUTES) {
      e = Encoder{true, true, L"Z:\\bin\\sh"};
    }
    return e;
  }
  wchar_t path[MAX_PATH];
  if (SearchPathW(nullptr, L"ffmpeg.exe", nullptr, MAX_PATH, path, nullptr)) e = Encoder{true, false, path};
  return e;
}

bool run_and_wait(std::wstring command, DWORD ms) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  WaitForSingleObject(pi.hProcess, ms);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

const char kEncode[] =
    "-hide_banner -loglevel error -y -f lavfi -i color=c=gray:s=64x48:r=10:d=1 "
    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
    "-c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2 -shortest";

// Makes <folder>/VIDEO/clip.mp4 (1 s: ten grey 64x48 frames and a 440 Hz stereo tone at 44100 Hz).
// False with the reason when it cannot.
bool make_clip(const Encoder& e, std::string* reason, std::string* program_path) {
  if (!e.found) {
    *reason = "ffmpeg not found";
    return false;
  }
  if (e.host_paths) {
    // Under Wine a host process may outlive its handle: it writes under a temporary name and
    // renames when done, and the test waits for the final name.
    std::string folder = "/tmp/kvrpv-movie-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    std::string video = folder + "/VIDEO";
    std::string command = "Z:\\bin\\sh -c \"mkdir -p " + video + " && /usr/bin/ffmpeg " + kEncode + " -f mp4 " + video +
                          "/clip.tmp && mv " + video + "/clip.tmp " + video + "/clip.mp4\"";
    if (!run_and_wait(std::wstring(command.begin(), command.end()), 60000)) {
      *reason = "ffmpeg could not be started";
      return false;
    }
    std::string windows_folder = "Z:" + folder;
    for (char& c : windows_folder) {
      if (c == '/') c = '\\';
    }
    std::string clip = windows_folder + "\\VIDEO\\clip.mp4";
    bool made = eventually([&] { return GetFileAttributesA(clip.c_str()) != INVALID_FILE_ATTRIBUTES; });
    if (!made) {
      *reason = "ffmpeg made no file";
      return false;
    }
    *program_path = windows_folder + "\\kvrpv.exe";
    return true;
  }
  char temp[MAX_PATH];
  if (!GetTempPathA(MAX_PATH, temp)) return false;
  std::string folder = std::string(temp) + "kvrpv-movie-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA((folder + "\\VIDEO").c_str(), nullptr);
  std::string command = "\"" + std::string(e.program.begin(), e.program.end()) + "\" " + kEncode + " \"" + folder +
                        "\\VIDEO\\clip.mp4\"";
  if (!run_and_wait(std::wstring(command.begin(), command.end()), 60000) ||
      GetFileAttributesA((folder + "\\VIDEO\\clip.mp4").c_str()) == INVALID_FILE_ATTRIBUTES) {
    *reason = "ffmpeg made no file";
    return false;
  }
  *program_path = folder + "\\kvrpv.exe";
  return true;
}

// Removes the clip and its folders (the program path's folder) when the test ends.
struct ClipCleanup {
  std::string program_path;
  ~ClipCleanup() {
    if (program_path.empty()) return;
    std::string folder = program_path.substr(0, program_path.find_last_of('\\'));
    DeleteFileA((folder + "\\VIDEO\\clip.mp4").c_str());
    RemoveDirectoryA((folder + "\\VIDEO").c_str());
    RemoveDirectoryA(folder.c_str());
  }
};

// A ring that mixes everything at once: the movie clock is the sound written so far.
struct InstantRing {
  std::atomic<int32_t> rate{0};
  std::atomic<uint64_t> frames{0};
  std::mutex lock;
  double peak = 0;
  std::vector<PresentCall> pictures;
  std::string program;
};
InstantRing* g_ring = nullptr;

TEST(MovieSourceWindows, PlaysAnEncodedClipOrRefusesCleanly) {
  movie_player_reset();
  movie_source_set_test_backend(nullptr);
  std::string reason, program;
  bool made = make_clip(find_encoder(), &reason, &program);
  ClipCleanup cleanup{program};
  if (!made) GTEST_SKIP() << reason;
  InstantRing ring;
  ring.program = program;
  g_ring = &ring;
  CapturedLog log;
  MoviePlayerServices s{};
  s.movie_audio_open = [](int32_t rate) { g_ring->rate = rate; };
  s.movie_audio_close = [] {};
  s.movie_audio_write = [](const float* f, uint32_t n) {
    std::lock_guard<std::mutex> hold(g_ring->lock);
    for (uint32_t i = 0; i < n * 2; ++i) g_ring->peak = std::max(g_ring->peak, static_cast<double>(std::fabs(f[i])));
    g_ring->frames += n;
    return n;
  };
  s.movie_audio_clock = [] { return g_ring->rate ? static_cast<double>(g_ring->frames) / g_ring->rate : 0.0; };
  s.movie_audio_queued = []() -> uint64_t { return 0; };
  s.present_movie_frame = [](const uint8_t* nv12, uint32_t pitch, uint32_t w, uint32_t h, uint32_t dw, uint32_t dh, bool bt709) {
    PresentCall call{nv12 != nullptr, {}, pitch, w, h, dw, dh, bt709};
    if (nv12) call.bytes.assign(nv12, nv12 + static_cast<size_t>(pitch) * h * 3 / 2);
    std::lock_guard<std::mutex> hold(g_ring->lock);
    g_ring->pictures.push_back(std::move(call));
  };
  s.program_path = [] { return g_ring->program; };
  movie_player_set_services(s);

  ASSERT_EQ(movie_exists("clip"), 1u);
  uint32_t opened = movie_open("clip");
  if (!opened) {
    bool absent = log.has("video: Media Foundation is not available");
    bool undecodable = log.has("video: VIDEO\\clip.mp4 has no picture Media Foundation can decode");
    EXPECT_TRUE(absent || undecodable) << "movie_open answered 0 without saying why";
    std::printf("[ note     ] Media Foundation here %s\n",
                absent ? "is not available" : "cannot decode the H.264 clip (refused cleanly)");
    movie_player_reset();
    g_ring = nullptr;
    return;
  }
  std::printf("[ note     ] Media Foundation decoded the clip\n");
  EXPECT_TRUE(log.has("video: VIDEO\\clip.mp4, 64x48 (frames 64x48), BT.601, sound yes"));
  for (int i = 0; i < 5000 && movie_running(); ++i) {
    movie_frame_present(1);
    Sleep(2);
  }
  EXPECT_EQ(movie_running(), 0u);
  MovieStats stats = movie_player_stats();
  movie_close();
  EXPECT_EQ(ring.rate.load(), 44100);
  // One second of sound, give or take the encoder's padding.
  EXPECT_GT(ring.frames.load(), 40000u);
  EXPECT_LT(ring.frames.load(), 50000u);
  EXPECT_GT(ring.peak, 0.05);
  EXPECT_EQ(stats.taken, 10u);
  EXPECT_EQ(stats.shown + stats.late, stats.taken);
  ASSERT_FALSE(ring.pictures.empty());
  const PresentCall& last = ring.pictures.back();
  EXPECT_EQ(last.width, 64u);
  EXPECT_EQ(last.height, 48u);
  EXPECT_EQ(last.pitch, 64u);
  // Grey: luma 16 + 219 x 128 / 255 = 126 in studio range, chroma 128, give or take the codec.
  ASSERT_EQ(last.bytes.size(), 64u * 72u);
  for (size_t i : {size_t{0}, size_t{64 * 24 + 32}, size_t{64 * 47 + 63}}) EXPECT_NEAR(last.bytes[i], 126, 4) << i;
  for (size_t i : {size_t{64 * 48}, size_t{64 * 48 + 1}, size_t{64 * 71 + 62}}) EXPECT_NEAR(last.bytes[i], 128, 4) << i;
  movie_player_reset();
  g_ring = nullptr;
}

#endif

}  // namespace
}  // namespace movie_test
