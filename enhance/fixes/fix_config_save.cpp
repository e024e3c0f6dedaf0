/*
 * Copies the settings block out of guest memory at exit and puts it on disk only when that is
 * needed. The checks run from cheap to costly: a flag set by the text entry hook, the time since
 * the last race frame, then a comparison with the file. Writing goes to a neighbouring file that
 * takes the real name only once it is complete.
 */
#include "enhance/fixes/fix_config_save.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "enhance/fixes/fix_game.h"
#include "enhance/render3d/race_frame.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_file_replace.h"
#include "host/config/host_folders.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/win32/file_system.h"
#include "platform/file.h"

namespace {

constexpr double kConfigRaceOnMs = 500.0;
constexpr size_t kConfigPathBytes = 700;  // at most 699 characters

// True when the file holds exactly `block`: a longer file reads one byte more and differs.
bool config_file_holds(const char* path, const std::vector<uint8_t>& block) {
  PlatformFile* f = platform_file_open(path, kPlatformFileRead);
  if (!f) return false;
  std::vector<uint8_t> bytes(block.size() + 1);
  size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until the buffer is full or the file
  // ends.
  while (got < bytes.size()) {
    const size_t n = platform_file_read(f, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  platform_file_close(f);
  return got == block.size() && std::memcmp(bytes.data(), block.data(), block.size()) == 0;
}

// Writes the block beside the file and renames it over it; false leaves the old file as it was.
bool config_file_replace(const char* path, const std::vector<uint8_t>& block) {
  const std::string temporary = std::string(path) + kFlowTemporarySuffix;
  PlatformFile* f = platform_file_open(temporary.c_str(), kPlatformFileCreate);
  if (!f) return false;
  const bool whole = platform_file_write(f, block.data(), block.size()) == block.size();
  const bool committed = platform_file_commit_close(f);
  // The rename happens only after a full write and a successful commit; any failure removes the
  // temporary file.
  if (!whole || !committed || !platform_file_rename(temporary.c_str(), path)) {
    platform_file_delete(temporary.c_str());
    return false;
  }
  // The folder's contents have changed, so cached listings must not be used again.
  emu_dir_cache_clear();
  return true;
}

}  // namespace

void fix_game_config_save() {
  if (!game_fix_state().settings_changed) return;
  const double last_frame = race_frame_state().last_race_frame_ms;
  // A time of 0 means no race frame was drawn. With the last frame at 10000 ms and exit at 10300
  // ms, 300 is under 500 and the save is skipped.
  if (last_frame > 0 && host_clock_ms() - last_frame < kConfigRaceOnMs) {
    host_log("settings: not saved at exit (a race is on)");
    return;
  }
  char path[kConfigPathBytes];
  const int length = std::snprintf(path, sizeof path, "%s/gamedata/config/config.dat", host_user_folder());
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
    host_log("settings: could not write %s", path);
    return;
  }
  std::vector<uint8_t> block(kGameConfigBytes);
  guest_read(kGameConfig, block.data(), kGameConfigBytes);
  // An identical file ends the work without a log line and keeps its timestamp.
  if (config_file_holds(path, block)) return;
  emu_make_parent_folders(path);
  if (!config_file_replace(path, block)) {
    host_log("settings: could not write %s", path);
    return;
  }
  // The eight name bytes may fill their field without a zero, so the ninth byte here ends the
  // string.
  char player[9] = {};
  std::memcpy(player, block.data(), 8);
  host_log("settings: saved at exit (%u bytes, player \"%.8s\")", static_cast<unsigned>(block.size()), player);
}
