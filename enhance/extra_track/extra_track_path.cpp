/*
 * Redirects two files by exact match on the normalised path, each under its own flag: the road
 * file during the race, the picture while the entry is chosen. A return of 0 means the caller goes
 * on with the path it had.
 */
#include "enhance/extra_track/extra_track_path.h"

#include <cstring>

#include "enhance/extra_track/extra_track_state.h"
#include "host/win32/file_system.h"

namespace {
constexpr const char* kPathRoadFile = "simdata/etrackfm/tr5_001.fam";
constexpr const char* kRoadReplacement = "simdata/ntrackfm/tr8_r01.fam";
constexpr const char* kPicture = "frontend/art/control/springsr.qfs";
constexpr const char* kMoonPictures[] = {"frontend/art/control/moon.qfs", "frontend/gart/control/moon.qfs"};

// Refuses rather than truncates: the 28 characters of the road replacement need a buffer of 29
// bytes.
int path_put(const char* text, char* buffer, size_t size) {
  size_t n = std::strlen(text);
  if (!buffer || n + 1 > size) return 0;
  std::memcpy(buffer, text, n + 1);
  return 1;
}
}  // namespace

int extra_track_path_map(const char* path, char* buffer, size_t size) {
  if (!path) return 0;
  if (extra_track_race() && std::strcmp(path, kPathRoadFile) == 0) return path_put(kRoadReplacement, buffer, size);
  if (extra_track_selected() && std::strcmp(path, kPicture) == 0) {
    // The first picture found as a file in the game folder wins; with neither there, the game's
    // own picture stays.
    for (const char* moon : kMoonPictures) {
      char host[kEmuHostPathSize];
      int is_folder = 0;
      if (emu_path_resolve_ci(emu_fs_game_folder(), moon, host, sizeof host, &is_folder) && !is_folder)
        return path_put(moon, buffer, size);
    }
  }
  return 0;
}
