/*
 * Turns normalised guest paths into host paths by walking them one component at a time against
 * cached folder listings. A guest name goes through emu_path_normalise, then emu_path_map finds an
 * existing file or emu_path_user_target builds the place for a write. The folder texts and the
 * cache are shared under emu_fs_lock(), which is not recursive: functions ending in _locked expect
 * the caller to hold it. Cached listings do not refresh themselves, so code that creates or
 * deletes files has to empty the cache afterwards.
 */
#include "host/win32/file_system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/runtime/crash_report.h"
#include "host/win32/file_system_internal.h"
#include "platform/file.h"

namespace {
// Empty means not set: a look-up under an empty root answers 0 and emu_path_user_target refuses to
// build a path.
std::string g_user_folder;
std::string g_game_folder;
int g_file_log = -1;  // -1: not read yet

// One cached listing, keyed by the exact folder text, so two spellings of one folder take two
// slots.
struct ListingSlot {
  bool used;
  std::string folder;
  std::vector<std::string> names;
};
ListingSlot g_listings[kEmuListingSlots];
int g_listings_used = 0;
// Counts cache misses; emptying the cache leaves it alone and emu_fs_reset puts it back to 0.
uint32_t g_host_listings = 0;

// The race speech files the game opens without a folder.
const char* const kSpeechNames[] = {
    "finallap.qxs", "besttime.qxs", "first.qxs",  "second.qxs", "third.qxs",    "fourth.qxs",
    "fifth.qxs",    "sixth.qxs",    "seventh.qxs", "eighth.qxs", "bestlast.qxs",
};

// Device names Windows opens whatever folder they are put in (the part before the first dot,
// trailing spaces ignored).
const char* const kDeviceNames[] = {
    "con",  "prn",  "aux",  "nul",  "conin$", "conout$", "clock$", "com0", "com1", "com2", "com3",
    "com4", "com5", "com6", "com7", "com8",   "com9",    "lpt0",   "lpt1", "lpt2", "lpt3", "lpt4",
    "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
};

// ASCII only and independent of the locale: bytes above 0x7F pass unchanged, so accented letters
// have to match exactly.
char file_system_lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Trimming lets callers join with '/' without doubling it: "D:\Games\" becomes "D:\Games". Null
// becomes the empty text, that is, no folder.
std::string trim_folder(const char* folder) {
  std::string s = folder ? folder : "";
  // Keep a lone root ("/" or "C:\") whole; drop other trailing separators.
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\') && !(s.size() == 3 && s[1] == ':')) s.pop_back();
  return s;
}

void list_entry(const char* name, void* user) { static_cast<std::vector<std::string>*>(user)->emplace_back(name); }

// `size` counts the terminator, so 10 characters need 11 bytes. On failure nothing is written.
bool copy_out(const std::string& text, char* out, size_t size) {
  if (!out || text.size() + 1 > size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool component_host_safe(const char* c, size_t n) {
  if (n == 0) return false;
  bool only_dots = true;
  for (size_t i = 0; i < n; ++i) {
    auto ch = static_cast<unsigned char>(c[i]);
    // The control test comes first because strchr would find a zero byte at the terminator of the
    // list and count it as a match.
    if (ch < 0x20 || ch == 0x7F || std::strchr("<>:\"|?*\\/", ch)) return false;
    if (ch != '.' && ch != ' ') only_dots = false;
  }
  if (only_dots) return false;
  // The device test looks at the part before the first dot, trailing spaces removed.
  size_t base = 0;
  while (base < n && c[base] != '.') ++base;
  while (base > 0 && c[base - 1] == ' ') --base;
  char stem[16];
  // The longest listed name has 7 characters, so a base of 16 or more cannot be a device. For "nul
  // .txt" the base ends at the dot (4), loses its space (3) and "nul" is refused.
  if (base < sizeof stem) {
    for (size_t i = 0; i < base; ++i) stem[i] = file_system_lower(c[i]);
    stem[base] = 0;
    for (const char* d : kDeviceNames) {
      if (std::strcmp(stem, d) == 0) return false;
    }
    // COM and LPT with a superscript digit (Latin-1 or UTF-8) are devices as well.
    if (base >= 4 && (std::strncmp(stem, "com", 3) == 0 || std::strncmp(stem, "lpt", 3) == 0)) {
      const auto* tail = reinterpret_cast<const unsigned char*>(stem + 3);
      size_t tail_n = base - 3;
      auto superscript = [](unsigned char b) { return b == 0xB9 || b == 0xB2 || b == 0xB3; };
      if (tail_n == 1 && superscript(tail[0])) return false;
      if (tail_n == 2 && tail[0] == 0xC2 && superscript(tail[1])) return false;
    }
  }
  return true;
}
}  // namespace

std::mutex& emu_fs_lock() {
  static std::mutex lock;
  return lock;
}

// The reference points into a slot: use it only while the lock is held and before the next listing
// or clear, either of which may overwrite it.
const std::vector<std::string>& emu_dir_list_cached_locked(const std::string& folder) {
  for (int i = 0; i < g_listings_used; ++i) {
    if (g_listings[i].used && g_listings[i].folder == folder) return g_listings[i].names;
  }
  // With all 256 slots taken, each new folder replaces the last slot, while the first 255 stay
  // until the cache is cleared.
  int slot = g_listings_used < kEmuListingSlots ? g_listings_used++ : kEmuListingSlots - 1;
  ListingSlot& s = g_listings[slot];
  s.used = true;
  s.folder = folder;
  s.names.clear();
  s.names.shrink_to_fit();
  s.names.reserve(64);
  ++g_host_listings;
  // Whatever the callback gathered is kept, even nothing, so a folder that gave no names is not
  // asked again until a clear.
  platform_folder_list(folder.c_str(), list_entry, &s.names);
  return s.names;
}

void emu_dir_cache_clear_locked() {
  for (int i = 0; i < g_listings_used; ++i) {
    g_listings[i].used = false;
    g_listings[i].folder.clear();
    g_listings[i].names.clear();
    g_listings[i].names.shrink_to_fit();
  }
  g_listings_used = 0;
}

// Appends each component as the host spells it: root "/u" with "data/car.txt" can give
// "/u/DATA/Car.txt". `host_path` and `status` are written on success only.
int emu_path_resolve_ci_locked(const std::string& root, const char* relative, std::string* host_path, int* is_folder,
                               PlatformFileStatus* status) {
  if (is_folder) *is_folder = 0;
  if (root.empty()) return 0;
  std::string current = root;
  const char* p = relative ? relative : "";
  while (*p) {
    const char* end = std::strchr(p, '/');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // Empty components are skipped, so "a//b" resolves like "a/b".
    if (n > 0) {
      char component[kEmuComponentSize];
      size_t cut = n < kEmuComponentSize - 1 ? n : kEmuComponentSize - 1;
      std::memcpy(component, p, cut);
      component[cut] = 0;
      const std::vector<std::string>& names = emu_dir_list_cached_locked(current);
      const std::string* match = nullptr;
      // Where two names differ only by case, the one listed first wins.
      for (const std::string& name : names) {
        if (emu_stricmp(name.c_str(), component) == 0) {
          match = &name;
          break;
        }
      }
      if (!match) return 0;
      current += '/';
      current += *match;
    }
    if (!end) break;
    p = end + 1;
  }
  PlatformFileStatus st;
  // The cached listing can be older than the disk, so the final status decides whether the path
  // exists. An empty relative path comes straight here and tests the root itself.
  if (!platform_file_stat(current.c_str(), &st)) return 0;
  if (is_folder) *is_folder = st.is_folder ? 1 : 0;
  if (status) *status = st;
  *host_path = std::move(current);
  return 1;
}

int emu_path_map_where(const char* normalised, char* host_path, size_t size, int* is_folder, EmuFsRoot* where) {
  int folder = 0;
  if (is_folder) *is_folder = 0;
  if (where) *where = kEmuRootNone;
  if (host_path && size > 0) host_path[0] = 0;
  // The length is checked before the copies below, so they cannot cut the name short.
  if (!normalised || std::strlen(normalised) >= kEmuGuestPathSize || !emu_path_host_safe(normalised)) return 0;
  char path[kEmuGuestPathSize];
  std::snprintf(path, sizeof path, "%s", normalised);
  // An exact compare is enough for lower-case input, and only a bare name matches: "first.qxs"
  // moves to frontend/speech, "data/first.qxs" stays.
  for (const char* speech : kSpeechNames) {
    if (std::strcmp(normalised, speech) == 0) {
      std::snprintf(path, sizeof path, "frontend/speech/%s", speech);
      break;
    }
  }
  char redirected[kEmuGuestPathSize];
  // The buffer starts as the unchanged path, so a hook that writes nothing redirects nothing; its
  // return value is not used here. It runs before the lock is taken and may therefore call
  // functions that take it.
  std::memcpy(redirected, path, sizeof redirected);
  if (const auto redirect = emu_fs_hooks().path_redirect) redirect(path, redirected, sizeof redirected);
  redirected[sizeof redirected - 1] = 0;

  std::string found;
  int result = 0;
  EmuFsRoot root = kEmuRootNone;
  {
    // One hold covers both searches, so the folders cannot change between them. A file in the user
    // folder hides the game's file of the same name.
    std::lock_guard<std::mutex> hold(emu_fs_lock());
    if (emu_path_resolve_ci_locked(g_user_folder, redirected, &found, &folder)) {
      result = 1;
      root = kEmuRootUser;
    } else if (emu_path_resolve_ci_locked(g_game_folder, redirected, &found, &folder)) {
      result = 1;
      root = kEmuRootGame;
    }
  }
  if (!result) return 0;
  if (!copy_out(found, host_path, size)) return 0;
  if (is_folder) *is_folder = folder;
  if (where) *where = root;
  return 1;
}

// The cache can stay: its entries are keyed by full host folder, not by which root is set.
void emu_fs_set_user_folder(const char* folder) {
  std::lock_guard<std::mutex> hold(emu_fs_lock());
  g_user_folder = trim_folder(folder);
}

void emu_fs_set_game_folder(const char* folder) {
  std::lock_guard<std::mutex> hold(emu_fs_lock());
  g_game_folder = trim_folder(folder);
}

const char* emu_fs_user_folder() { return g_user_folder.c_str(); }
const char* emu_fs_game_folder() { return g_game_folder.c_str(); }

namespace {
EmuFsHooks g_hooks{};
// The guest's current folder, a normalised path (the root is the empty text); relative guest
// paths resolve against it.
std::string g_current_folder;
}  // namespace

void emu_fs_set_current_folder(const char* normalised) {
  std::lock_guard<std::mutex> hold(emu_fs_lock());
  g_current_folder = normalised ? normalised : "";
}

std::string emu_fs_current_folder() {
  std::lock_guard<std::mutex> hold(emu_fs_lock());
  return g_current_folder;
}

void emu_fs_set_hooks(const EmuFsHooks& hooks) { g_hooks = hooks; }
const EmuFsHooks& emu_fs_hooks() { return g_hooks; }

void emu_fs_init() {
  host_crash_set_missing_files(emu_missing_files_list);
  emu_file_calls_init();
}

void emu_fs_reset() {
  {
    std::lock_guard<std::mutex> hold(emu_fs_lock());
    g_user_folder.clear();
    g_game_folder.clear();
    g_current_folder.clear();
    emu_dir_cache_clear_locked();
    g_host_listings = 0;
  }
  g_file_log = -1;
  emu_missing_files_reset();
  emu_file_calls_init();
}

bool emu_file_log_on() {
  // Being set is what counts, so even KVR_FILELOG=0 turns the log on. The answer is kept until
  // emu_fs_reset restores -1.
  if (g_file_log < 0) g_file_log = std::getenv("KVR_FILELOG") ? 1 : 0;
  return g_file_log == 1;
}

// Collects pointer and length pairs, lets ".." remove the last one, then joins the rest in lower
// case: "C:\KVR\Data\..\Save\A.TXT" gives "save/a.txt". `out` is emptied before the input is read,
// so the two must not overlap.
bool emu_path_normalise(const char* guest_path, char* out, size_t out_size) {
  if (out && out_size > 0) out[0] = 0;
  if (!out || out_size == 0) return false;
  char in[kEmuGuestPathSize];
  std::snprintf(in, sizeof in, "%s", guest_path ? guest_path : "");
  const char* p = in;
  // Any drive letter is dropped, and "D:save" then counts as relative.
  if (p[0] && p[1] == ':') p += 2;
  char work[2 * kEmuGuestPathSize + 16];
  if (*p != '\\' && *p != '/') {
    // Relative: under the current folder (its components are already normalised).
    const std::string current = emu_fs_current_folder();
    // The prefix is what the "kvr" test below removes again. Without it, a relative "kvr\a" would
    // lose its own first folder.
    std::snprintf(work, sizeof work, "\\KVR\\%s\\%s", current.c_str(), p);
  } else {
    std::snprintf(work, sizeof work, "%s", p);
  }
  const char* start[kEmuPathComponentsMax];
  size_t length[kEmuPathComponentsMax];
  int count = 0;
  const char* q = work;
  while (*q) {
    while (*q == '\\' || *q == '/') ++q;
    if (!*q) break;
    const char* s = q;
    while (*q && *q != '\\' && *q != '/') ++q;
    size_t n = static_cast<size_t>(q - s);
    if (n == 1 && s[0] == '.') continue;
    if (n == 2 && s[0] == '.' && s[1] == '.') {
      // At the root there is nothing to remove and ".." is ignored, so a path cannot climb above
      // it.
      if (count > 0) --count;
      continue;
    }
    // Counts the components held at this moment; those already removed by ".." do not use up the
    // limit.
    if (count == kEmuPathComponentsMax) return false;
    start[count] = s;
    length[count] = n;
    ++count;
  }
  int first = 0;
  if (count > 0 && length[0] == 3 && emu_strnicmp(start[0], "kvr", 3) == 0) first = 1;
  size_t at = 0;
  for (int i = first; i < count; ++i) {
    // Room for a separator before all but the first component, plus the terminator: "save/a.txt"
    // needs 4, then 6, then 1, so 11 bytes are enough.
    size_t need = length[i] + (i > first ? 1 : 0);
    if (at + need + 1 > out_size) {
      out[0] = 0;
      return false;
    }
    if (i > first) out[at++] = '/';
    for (size_t k = 0; k < length[i]; ++k) out[at++] = file_system_lower(start[i][k]);
  }
  out[at] = 0;
  return true;
}

// The empty text is the root and passes, but an empty component, as in "a//b" or after a trailing
// '/', fails.
bool emu_path_host_safe(const char* normalised) {
  if (!normalised) return false;
  const char* p = normalised;
  if (!*p) return true;
  while (true) {
    const char* end = std::strchr(p, '/');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (!component_host_safe(p, n)) return false;
    if (!end) return true;
    p = end + 1;
  }
}

int emu_path_map(const char* normalised, char* host_path, size_t size, int* is_folder) {
  return emu_path_map_where(normalised, host_path, size, is_folder, nullptr);
}

int emu_path_resolve_ci(const char* root, const char* relative, char* host_path, size_t size, int* is_folder) {
  PlatformFileStatus status;
  const int found = emu_path_resolve_ci_status(root, relative, host_path, size, &status);
  if (is_folder) *is_folder = found && status.is_folder ? 1 : 0;
  return found;
}

// `status` must not be null: it is zeroed first and stays so on failure, including when the host
// path does not fit.
int emu_path_resolve_ci_status(const char* root, const char* relative, char* host_path, size_t size,
                               PlatformFileStatus* status) {
  std::string found;
  PlatformFileStatus st{};
  *status = PlatformFileStatus{};
  int result;
  {
    std::lock_guard<std::mutex> hold(emu_fs_lock());
    result = emu_path_resolve_ci_locked(trim_folder(root), relative, &found, nullptr, &st);
  }
  if (!result || !copy_out(found, host_path, size)) return 0;
  *status = st;
  return 1;
}

// Returns a copy, made before the lock is released, because the slot may be reused afterwards.
std::vector<std::string> emu_dir_list_cached(const char* folder) {
  std::lock_guard<std::mutex> hold(emu_fs_lock());
  return emu_dir_list_cached_locked(folder ? folder : "");
}

void emu_dir_cache_clear() {
  std::lock_guard<std::mutex> hold(emu_fs_lock());
  emu_dir_cache_clear_locked();
}

uint32_t emu_dir_host_listings() {
  std::lock_guard<std::mutex> hold(emu_fs_lock());
  return g_host_listings;
}

// The result need not exist and nothing is created. If "/u" holds only "SAVE", "save/new/a.txt"
// gives "/u/SAVE/new/a.txt".
int emu_path_user_target(const char* normalised, char* host_path, size_t size) {
  if (host_path && size > 0) host_path[0] = 0;
  if (!normalised || !*normalised || std::strlen(normalised) >= kEmuGuestPathSize || !emu_path_host_safe(normalised))
    return 0;
  std::string current;
  {
    std::lock_guard<std::mutex> hold(emu_fs_lock());
    if (g_user_folder.empty()) return 0;
    current = g_user_folder;
    bool following = true;  // the folders so far exist: look for the next one in any case
    const char* p = normalised;
    while (true) {
      const char* end = std::strchr(p, '/');
      size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
      std::string component(p, n);
      // Points into the cached listing, so it is used up before the next round asks for another
      // one.
      const std::string* match = nullptr;
      if (following) {
        for (const std::string& name : emu_dir_list_cached_locked(current)) {
          if (emu_stricmp(name.c_str(), component.c_str()) == 0) {
            match = &name;
            break;
          }
        }
      }
      current += '/';
      if (match) {
        current += *match;
      } else {
        current += component;
        // Nothing can exist below a missing folder, so the rest is taken as written, without
        // listing folders that are not there.
        following = false;
      }
      if (!end) break;
      p = end + 1;
    }
  }
  return copy_out(current, host_path, size) ? 1 : 0;
}

// "C:/a/b.txt" makes "C:/a" only. Results are not checked, so a caller learns of a failure when it
// opens the file.
void emu_make_parent_folders(const char* host_path) {
  if (host_path) {
    std::string path = host_path;
    for (size_t i = 1; i < path.size(); ++i) {
      if (path[i] != '/' && path[i] != '\\') continue;
      if (i == 2 && path[1] == ':') continue;  // a drive root
      std::string prefix = path.substr(0, i);
      // The second of two adjoining separators: its folder was made at the first.
      if (prefix.back() == '/' || prefix.back() == '\\') continue;
      platform_folder_make(prefix.c_str());
    }
  }
  std::lock_guard<std::mutex> hold(emu_fs_lock());
  emu_dir_cache_clear_locked();
}

// The source is opened first, so a missing one leaves no new folders behind. A short write also
// gives 0xFFFFFFFF.
uint32_t emu_file_copy(const char* source, const char* destination) {
  PlatformFile* in = platform_file_open(source, kPlatformFileRead);
  if (!in) return 0xFFFFFFFFu;
  emu_make_parent_folders(destination);
  PlatformFile* out = platform_file_open(destination, kPlatformFileCreate);
  if (!out) {
    platform_file_close(in);
    return 0xFFFFFFFFu;
  }
  std::vector<uint8_t> block(65536);
  bool complete = true;
  while (true) {
    size_t got = platform_file_read(in, block.data(), block.size());
    if (got == 0) break;
    if (platform_file_write(out, block.data(), got) != got) {
      complete = false;
      break;
    }
  }
  platform_file_close(in);
  platform_file_close(out);
  // A copy cut short (a full disk) is not left behind as if it were the file.
  if (!complete) platform_file_delete(destination);
  // Other look-ups may have cached a listing since emu_make_parent_folders emptied the cache, and
  // it could lack the new file.
  emu_dir_cache_clear();
  return complete ? 0 : 0xFFFFFFFFu;
}

int emu_file_exists(const char* host_path) {
  PlatformFileStatus st;
  return platform_file_stat(host_path, &st) ? 1 : 0;
}

// A missing file and an empty one both give 0; emu_file_exists tells them apart. Only the low 32
// bits of the size are returned.
uint32_t emu_file_size(const char* host_path) {
  PlatformFileStatus st;
  if (!platform_file_stat(host_path, &st)) return 0;
  return static_cast<uint32_t>(st.size);
}

// Bytes are compared as unsigned, so those above 0x7F sort after ASCII. "abc" against "ABD" gives
// -1.
int emu_stricmp(const char* a, const char* b) {
  while (true) {
    int ca = static_cast<unsigned char>(file_system_lower(*a));
    int cb = static_cast<unsigned char>(file_system_lower(*b));
    if (ca != cb || ca == 0) return ca - cb;
    ++a;
    ++b;
  }
}

// Stops at a terminator or after `n` bytes, so it also works on a component inside a longer path;
// `n` of 0 gives 0.
int emu_strnicmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(file_system_lower(a[i]));
    int cb = static_cast<unsigned char>(file_system_lower(b[i]));
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

// Takes no lock itself, since the caller holds it; the copy stays usable after release.
std::string emu_fs_user_folder_locked() { return g_user_folder; }
std::string emu_fs_game_folder_locked() { return g_game_folder; }
