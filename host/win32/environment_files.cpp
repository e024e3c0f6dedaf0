// paths.dat, kvr.cfg and the save folders in the user folder.
#include "host/win32/environment_files.h"

#include <cstring>
#include <string>

#include "host/win32/file_system.h"
#include "platform/file.h"

const char* const kPathsDatFolders[kPathsDatRecords] = {
    "gamedata/config/",  "gamedata/savegame/", "frontend/speech/",  "simdata/soundbnk/", "frontend/music/",
    "frontend/art/",     "gamedata/modem/",    "frontend/movie/",   "gamedata/replay/",  "simdata/misc/",
    "simdata/etrackFm/", "simdata/ntrackFm/",  "simdata/slides/",   "simdata/carFams/",  "simdata/soundBnk/",
    "simdata/carspecs/", "simdata/dash/",      "simdata/misc/",     "frontend/show/",
};

const char kKvrCfgText[] = "YESSOUND VIDEO ENGLISH NOREMOTE \r\n";
static_assert(sizeof kKvrCfgText - 1 == kKvrCfgBytes);

namespace {
// Writes a whole file anew; a file that cannot be opened is skipped (the game then finds the game
// folder's file, if any). A file written short is removed rather than left half there.
void write_file(const std::string& path, const void* data, size_t n) {
  PlatformFile* f = platform_file_open(path.c_str(), kPlatformFileCreate);
  if (!f) return;
  bool whole = platform_file_write(f, data, n) == n;
  platform_file_close(f);
  if (!whole) platform_file_delete(path.c_str());
}
}  // namespace

void emu_guest_environment_setup() {
  emu_environment_block_setup();
  std::string user = emu_fs_user_folder();
  if (user.empty()) return;  // nowhere to write: never the host's root

  std::string paths = user + "/gamedata/config/paths.dat";
  emu_make_parent_folders(paths.c_str());
  uint8_t records[kPathsDatRecords * kPathsDatRecordBytes] = {};
  for (uint32_t i = 0; i < kPathsDatRecords; ++i) {
    size_t n = std::strlen(kPathsDatFolders[i]);
    if (n > kPathsDatRecordBytes - 1) n = kPathsDatRecordBytes - 1;
    std::memcpy(records + i * kPathsDatRecordBytes, kPathsDatFolders[i], n);
  }
  write_file(paths, records, sizeof records);

  write_file(user + "/kvr.cfg", kKvrCfgText, kKvrCfgBytes);

  for (const char* folder : {"gamedata/savegame/x", "gamedata/replay/x", "gamedata/modem/x"}) {
    emu_make_parent_folders((user + "/" + folder).c_str());
  }
  emu_dir_cache_clear();
}
