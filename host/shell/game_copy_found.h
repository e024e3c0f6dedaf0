#pragma once
// What the folder check found of each reference file (its host path and status), kept for the
// content check of the same folder that follows it, so that each name is resolved once.
#include <string>
#include <vector>

#include "host/shell/game_copy_reference.h"
#include "platform/file.h"

struct GameCopyFoundFile {
  bool present;  // resolves to a file (not a folder)
  bool stat_ok;  // and its status was read
  PlatformFileStatus status;
  std::string host_path;
};

// Keeps the folder check's findings for `folder` under `list`, replacing any kept before.
void game_copy_found_keep(const char* folder, const GameCopyReferenceList& list, std::vector<GameCopyFoundFile> files);
// Hands over what was kept for this folder and list (one use: they are forgotten); false when
// nothing fits, and the caller resolves the names itself.
bool game_copy_found_take(const char* folder, const GameCopyReferenceList& list, std::vector<GameCopyFoundFile>* files);
