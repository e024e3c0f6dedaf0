#pragma once
// The guest file system: the game's paths (it believes it lives in C:\KVR) mapped onto two host
// folders, the player's game folder (only ever read) and the user folder (receives everything the
// game writes and is looked in first). Lookups ignore letter case.
//
// A normalised path is relative, lower case, with components joined by '/', no drive, no leading
// "kvr" component and no "." or ".." components; the empty text is the root. Host paths are made
// as folder + "/" + relative path and never leave the two folders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

constexpr size_t kEmuGuestPathSize = 300;  // guest names are read up to 299 characters
constexpr size_t kEmuHostPathSize = 1024;
constexpr int kEmuPathComponentsMax = 64;
constexpr size_t kEmuComponentSize = 260;  // a component is compared up to 259 characters
constexpr int kEmuListingSlots = 256;
constexpr int kEmuMissingSlots = 16;
constexpr size_t kEmuMissingNameSize = 128;
constexpr uint32_t kEmuFindDataSize = 320;  // WIN32_FIND_DATAA as the game allocates it

// The two folders, as host path texts (trailing separators are dropped). An empty folder is
// never searched or written.
void emu_fs_set_user_folder(const char* folder);
void emu_fs_set_game_folder(const char* folder);
const char* emu_fs_user_folder();
const char* emu_fs_game_folder();

// Start-up: hands the missing-file list to the crash report and the file closer to the handles.
void emu_fs_init();
// Tests: forgets both folders, the listing cache, the missing-file ring and the file-log switch.
void emu_fs_reset();

// Whether an upper-case name with '/' separators is a file of the game-copy reference list; only
// such names are remembered in the missing-file ring. None set: no name is.
using EmuReferenceNameTest = bool (*)(const char* name);
void emu_fs_set_reference_test(EmuReferenceNameTest test);

// What enhancements above the file system put into it (each may be missing; kept across
// emu_fs_reset): a path taken in place of a normalised guest path (1 with it in `buffer`), and an
// overlay on the bytes read from one opened file (`read_overlay_open` answers 1 for a file whose
// reads get it; `read_overlay` then changes what a read of `count` bytes at `position` put at the
// guest address `buffer`).
struct EmuFsHooks {
  int (*path_redirect)(const char* path, char* buffer, size_t size);
  int (*read_overlay_open)(const char* normalised, const char* host_path);
  void (*read_overlay)(int64_t position, uint32_t buffer, uint32_t count);
};
void emu_fs_set_hooks(const EmuFsHooks& hooks);
const EmuFsHooks& emu_fs_hooks();

// The guest's current folder as a normalised path; the root (the empty text) at start and after
// emu_fs_reset. SetCurrentDirectoryA sets it to folders found inside the two folders only.
void emu_fs_set_current_folder(const char* normalised);
std::string emu_fs_current_folder();

// Normalises a guest path (a relative one is taken under the current folder; at most 299
// characters are read) into `out` (at least
// kEmuGuestPathSize bytes). False, with an empty text, for a path of more than 64 components.
bool emu_path_normalise(const char* guest_path, char* out, size_t out_size);

// True when every component of a normalised path can name a host file inside a folder: no
// device name (con, nul.txt, com1, ...), no control or reserved character, not only dots.
bool emu_path_host_safe(const char* normalised);

// Looks a normalised path up: the race speech names go to frontend/speech, the track redirection
// may replace it, then the user folder and the game folder are searched. 1 when found, with the
// host path and whether it is a folder.
int emu_path_map(const char* normalised, char* host_path, size_t size, int* is_folder);

// Resolves `relative` ('/' separators) under `root`, each component matched without regard to
// case against the cached listing of its folder. 1 when found; an empty relative path is the root.
int emu_path_resolve_ci(const char* root, const char* relative, char* host_path, size_t size, int* is_folder);
// The same, with the status the look-up found (whether a folder, size, time), so that the caller
// needs no second look at the path.
int emu_path_resolve_ci_status(const char* root, const char* relative, char* host_path, size_t size,
                               PlatformFileStatus* status);

// The names of a host folder as listed (case kept, without "." and ".."), listed once and cached.
std::vector<std::string> emu_dir_list_cached(const char* folder);
// Empties the listing cache (folders and files made by the host are seen by the next lookup).
void emu_dir_cache_clear();
// Diagnostics and tests: how many times a folder was listed from the host.
uint32_t emu_dir_host_listings();

// '*' matches any run of characters, '?' any one; others compare without regard to case.
int emu_wildcard_match(const char* pattern, const char* name);

// The names (lower case) a search of `pattern` in the guest folder part finds over both folders,
// the user folder's first, each name once.
std::vector<std::string> emu_find_collect(const char* folder_part, const char* pattern);
// Fills the guest WIN32_FIND_DATAA at `record` for `name` found in the guest folder part.
void emu_find_data_fill(uint32_t record, const char* folder_part, const char* name);

// Where a write of a normalised path goes: inside the user folder, following folders and files
// that exist there in another case. 0 when the path cannot be written (root, unsafe name, no user
// folder, too long).
int emu_path_user_target(const char* normalised, char* host_path, size_t size);

// Creates every folder named by the path up to each separator (the last component is a file name),
// then empties the listing cache.
void emu_make_parent_folders(const char* host_path);
// Copies a file (making the destination's folders); 0, or 0xFFFFFFFF when either cannot be opened.
uint32_t emu_file_copy(const char* source, const char* destination);
int emu_file_exists(const char* host_path);
uint32_t emu_file_size(const char* host_path);

int emu_stricmp(const char* a, const char* b);
int emu_strnicmp(const char* a, const char* b, size_t n);

// Logs a file the game looked for and did not find; reference files are remembered (once each).
// Names are logged and listed as the player sees game paths: upper case, the host's separator.
void emu_missing_file_note(const char* normalised);
// The remembered names, oldest first, each as "    %s\n"; always terminated.
void emu_missing_files_list(char* buffer, size_t size);

// The file-log switch (KVR_FILELOG set), read on first use.
bool emu_file_log_on();
