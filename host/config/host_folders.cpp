/*
 * Holds two process-wide folder paths, empty until set, and lends them out as C strings.
 */
#include "host/config/host_folders.h"

namespace {
std::string g_user_folder;
std::string g_game_folder;
}  // namespace

// The pointer may dangle once the matching setter runs.
const char* host_user_folder() { return g_user_folder.c_str(); }
const char* host_game_folder() { return g_game_folder.c_str(); }
void host_user_folder_set(const std::string& folder) { g_user_folder = folder; }
void host_game_folder_set(const std::string& folder) { g_game_folder = folder; }
