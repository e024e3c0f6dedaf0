#pragma once
// The two host folders of the run: the user folder (everything written) and the game folder (the
// player's copy). Start-up sets them; every part that opens host files asks for them here.
#include <string>

const char* host_user_folder();
const char* host_game_folder();
void host_user_folder_set(const std::string& folder);
void host_game_folder_set(const std::string& folder);
