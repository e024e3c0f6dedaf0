#pragma once
// Choosing the player's game folder at start: the candidates in their order (the command line's
// folder, the remembered one, the program's folder, GAME next to it), then the player through
// dialogs and the folder picker, then the content check of the chosen copy.
#include <string>

#include "host/shell/game_copy.h"

struct GameFolderCandidates {
  std::string argument;    // argument 1 of the command line, or empty
  std::string remembered;  // the key game of kvrpv.ini, or empty
  std::string program;     // the program's own folder
};

// The chosen folder in `folder` and its reports; false when the player quit (the program then
// ends with exit code 1). A folder accepted through the player is remembered in kvrpv.ini.
bool host_choose_game_folder(const GameFolderCandidates& candidates, std::string* folder, GameCopyReport& report);

// Joins a folder and a name with the host's separator.
std::string host_path_join(const std::string& folder, const char* name);
