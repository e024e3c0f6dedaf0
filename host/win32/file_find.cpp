// Searches over both folders: wildcard matching, the names a search finds, and the find record.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/runtime/guest_memory.h"
#include "host/win32/file_system.h"
#include "host/win32/file_system_internal.h"

namespace {
char lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }
char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

std::string lower_text(const std::string& s) {
  std::string out = s;
  for (char& ch : out) ch = lower(ch);
  return out;
}
}  // namespace

// Matches without recursion by going back to the last '*' only. For "*.dat" against "a.b.dat" the
// first '.' fits but 'b' fails against 'd', so the star grows until ".dat" lines up with the end.
int emu_wildcard_match(const char* pattern, const char* name) {
  const char* p = pattern;
  const char* n = name;
  const char* after_star = nullptr;  // pattern just past the last '*' seen
  const char* star_name = nullptr;   // name position that '*' has taken up to
  while (*n) {
    if (*p == '*') {
      after_star = ++p;
      star_name = n;
      continue;
    }
    if (*p && (*p == '?' || lower(*p) == lower(*n))) {
      ++p;
      ++n;
      continue;
    }
    if (!after_star) return 0;
    // Let the last '*' take one more character and try again from there.
    p = after_star;
    n = ++star_name;
  }
  while (*p == '*') ++p;
  // The name is used up, so only a pattern with nothing but stars left matches; a leftover '?'
  // still wants a character.
  return *p == 0 ? 1 : 0;
}

std::vector<std::string> emu_find_collect(const char* folder_part, const char* pattern) {
  // "*.*" has to find names without a dot too, hence the plain star. A null pattern becomes empty
  // and matches no real name.
  const char* p = (pattern && std::strcmp(pattern, "*.*") == 0) ? "*" : (pattern ? pattern : "");
  const char* folder = folder_part ? folder_part : "";
  std::vector<std::string> names;
  names.reserve(32);
  // Held to the end, because the _locked helpers below count on the caller having the lock.
  std::lock_guard<std::mutex> hold(emu_fs_lock());
  const std::string roots[2] = {emu_fs_user_folder_locked(), emu_fs_game_folder_locked()};
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    std::string host = root;
    if (*folder) {
      int is_folder = 0;
      if (!emu_path_resolve_ci_locked(root, folder, &host, &is_folder) || !is_folder) continue;
    }
    for (const std::string& name : emu_dir_list_cached_locked(host)) {
      if (!emu_wildcard_match(p, name.c_str())) continue;
      bool taken = false;
      for (const std::string& t : names) {
        // The user folder is listed first, so a game-folder name differing only in case is dropped
        // as a duplicate.
        if (emu_stricmp(t.c_str(), name.c_str()) == 0) {
          taken = true;
          break;
        }
      }
      if (!taken) names.push_back(lower_text(name));
    }
  }
  return names;
}

void emu_find_data_fill(uint32_t record, const char* folder_part, const char* name) {
  // Written as a subtraction so that a record address near the top of the 32-bit range cannot wrap
  // past the test.
  if (record > kGuestMemorySize - kEmuFindDataSize) return;  // a record outside guest memory
  std::string path = (folder_part && *folder_part) ? std::string(folder_part) + "/" + name : std::string(name);
  char host[kEmuHostPathSize];
  int is_folder = 0;
  int found = emu_path_map(path.c_str(), host, sizeof host, &is_folder);
  // Fields not set below read as zero, and the name, cut at 259 characters, keeps its terminator.
  uint8_t data[kEmuFindDataSize] = {};
  // A name that no longer maps to anything is still reported, as a plain file of size 0.
  uint32_t attributes = (found && is_folder) ? 16u : 32u;
  uint32_t size = (found && !is_folder) ? emu_file_size(host) : 0u;
  std::memcpy(data + 0, &attributes, 4);   // dwFileAttributes
  std::memcpy(data + 32, &size, 4);        // nFileSizeLow
  char* file_name = reinterpret_cast<char*>(data + 44);  // cFileName[260]
  for (size_t i = 0; i < 259 && name[i]; ++i) file_name[i] = upper(name[i]);
  guest_write(record, data, kEmuFindDataSize);
}
