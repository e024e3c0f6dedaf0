#pragma once
// Parts of the guest file system shared between its own source files.
#include <mutex>
#include <string>
#include <vector>

#include "platform/file.h"

// The path lookup lock: guards the listing cache and the two folder texts.
std::mutex& emu_fs_lock();

// With the lock held: the cached listing of a host folder.
const std::vector<std::string>& emu_dir_list_cached_locked(const std::string& folder);
void emu_dir_cache_clear_locked();
// With the lock held: emu_path_resolve_ci into a host string.
// `status`, when given, receives what the last look at the path found.
int emu_path_resolve_ci_locked(const std::string& root, const char* relative, std::string* host_path, int* is_folder,
                               PlatformFileStatus* status = nullptr);

enum EmuFsRoot : int { kEmuRootNone = 0, kEmuRootUser = 1, kEmuRootGame = 2 };
// emu_path_map, also telling which folder the path was found in.
int emu_path_map_where(const char* normalised, char* host_path, size_t size, int* is_folder, EmuFsRoot* where);

// Folder texts under the lock (copies).
std::string emu_fs_user_folder_locked();
std::string emu_fs_game_folder_locked();

void emu_missing_files_reset();
// Hands the file closer to the handle table (done by emu_fs_init and emu_fs_reset).
void emu_file_calls_init();
