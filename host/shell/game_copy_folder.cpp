// The folder check: the program file, the FRONTEND and SIMDATA folders, and which reference files
// are there.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/runtime/log.h"
#include "host/shell/game_copy.h"
#include "host/shell/game_copy_found.h"
#include "host/shell/sha256.h"
#include "host/win32/file_system.h"
#include "platform/file.h"

namespace {

// Null stands for the release's list, which game_copy_list() then supplies. The pointer is
// borrowed, so a list set here has to outlive its use.
const GameCopyReferenceList* g_list = nullptr;

// One slot for the latest folder check. The list is held by address, as an identity to compare
// with, and `files` runs parallel to that list's entries.
struct KeptFindings {
  std::string folder;
  const GameCopyReferenceList* list = nullptr;
  std::vector<GameCopyFoundFile> files;
};
KeptFindings g_kept;

constexpr int kLoggedOtherSizes = 10;
constexpr int kLoggedMissing = 40;
// The look-up helpers pass this constant as the buffer size, so a host_path handed to them must
// have at least this many bytes.
constexpr size_t kGameCopyFolderHostPathSize = 1024;

// 1 when `relative` resolves under `folder`, with the host path and whether it is a folder.
bool resolve(const char* folder, const char* relative, char* host_path, bool* is_folder) {
  int folder_flag = 0;
  if (!emu_path_resolve_ci(folder, relative, host_path, kGameCopyFolderHostPathSize, &folder_flag)) return false;
  *is_folder = folder_flag != 0;
  return true;
}

bool resolves_to_file(const char* folder, const char* relative, char* host_path) {
  bool is_folder = false;
  return resolve(folder, relative, host_path, &is_folder) && !is_folder;
}

// The same, with the file's status as the look-up found it.
bool resolves_to_file_status(const char* folder, const char* relative, char* host_path, PlatformFileStatus* status) {
  return emu_path_resolve_ci_status(folder, relative, host_path, kGameCopyFolderHostPathSize, status) &&
         !status->is_folder;
}

bool resolves_to_folder(const char* folder, const char* relative) {
  char host_path[kGameCopyFolderHostPathSize];
  bool is_folder = false;
  return resolve(folder, relative, host_path, &is_folder) && is_folder;
}

}  // namespace

void game_copy_set_list(const GameCopyReferenceList* list) { g_list = list; }

void game_copy_found_keep(const char* folder, const GameCopyReferenceList& list, std::vector<GameCopyFoundFile> files) {
  g_kept.folder = folder ? folder : "";
  g_kept.list = &list;
  g_kept.files = std::move(files);
}

// The folder text must match exactly: another case or a trailing separator does not fit. The slot
// is emptied even on a mismatch, so a second call returns false until the next check fills it.
bool game_copy_found_take(const char* folder, const GameCopyReferenceList& list, std::vector<GameCopyFoundFile>* files) {
  bool fits = g_kept.list == &list && g_kept.files.size() == list.count && g_kept.folder == (folder ? folder : "");
  if (fits) *files = std::move(g_kept.files);
  g_kept = KeptFindings{};
  return fits;
}

const GameCopyReferenceList& game_copy_list() { return g_list ? *g_list : game_copy_release_list(); }

// Binary search over the half-open range from low to high, which relies on the entries being in
// strcmp order. With 745 entries the first probe is 372; if that name sorts before the wanted one,
// low becomes 373. At most 10 probes are needed. The comparison is exact, so `name` has to be
// spelled as in the list.
bool game_copy_is_reference(const char* name) {
  const GameCopyReferenceList& list = game_copy_list();
  uint32_t low = 0, high = list.count;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    int order = std::strcmp(list.entries[mid].name, name);
    if (order == 0) return true;
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return false;
}

// Hashes in blocks of 65536 bytes, so a large file needs no more memory. A file that does not open
// leaves `text` empty.
void game_copy_sha256_file(const char* host_path, char text[65]) {
  text[0] = 0;
  PlatformFile* f = platform_file_open(host_path, kPlatformFileRead);
  if (!f) return;
  Sha256 h;
  sha256_start(h);
  std::vector<uint8_t> block(65536);
  for (size_t n; (n = platform_file_read(f, block.data(), block.size())) > 0;) sha256_update(h, block.data(), n);
  platform_file_close(f);
  uint8_t digest[32];
  sha256_finish(h, digest);
  sha256_hex(digest, text);
}

int32_t game_copy_check_folder(const char* folder, GameCopyReport& report) {
  const GameCopyReferenceList& list = game_copy_list();
  // Clearing gives the state of a good copy: the status is written further down only on a problem,
  // so kGameCopyProgramUsable has to be zero, and the report has to stay a plain structure that
  // memset may clear.
  std::memset(&report, 0, sizeof report);
  report.reference_count = static_cast<int32_t>(list.count);
  const char* shown = folder ? folder : "";
  bool have_folder = folder && folder[0];
  char host_path[kGameCopyFolderHostPathSize];

  if (!have_folder) {
    report.status = kGameCopyProgramMissing;
    report.folder_flags = kGameCopyNoFrontend | kGameCopyNoSimdata;
  } else {
    if (!resolves_to_file(folder, "kvr_win.exe", host_path)) {
      report.status = kGameCopyProgramMissing;
      char dos_path[kGameCopyFolderHostPathSize];
      if (resolves_to_file(folder, "zrla.exe", dos_path)) report.earlier_edition = 1;
    } else {
      PlatformFileStatus st{};
      platform_file_stat(host_path, &st);
      report.program_size = static_cast<uint32_t>(st.size);
      // The size is compared first, so the file is read and hashed only when the size is right;
      // otherwise the digest stays empty and the summary leaves it out.
      if (st.size != kGameCopyProgramBytes) {
        report.status = kGameCopyProgramOtherSize;
      } else {
        game_copy_sha256_file(host_path, report.digest);
        bool digests_known = list.usa_digest[0] || list.european_digest[0];
        if (digests_known && std::strcmp(report.digest, list.usa_digest) != 0 &&
            std::strcmp(report.digest, list.european_digest) != 0) {
          report.status = kGameCopyProgramOtherDigest;
        }
      }
    }
    // Looked up even without the program file: one folder present is enough for
    // game_copy_is_candidate() to treat the place as a copy with a problem.
    if (!resolves_to_folder(folder, "frontend")) report.folder_flags |= kGameCopyNoFrontend;
    if (!resolves_to_folder(folder, "simdata")) report.folder_flags |= kGameCopyNoSimdata;
  }

  // Each name is resolved once; the content check that follows takes what was found.
  std::vector<GameCopyFoundFile> found(list.count);
  // Index i means the same file in list.entries, found and report.missing, so the list may not be
  // longer than the report's array.
  for (uint32_t i = 0; i < list.count; ++i) {
    const GameCopyReference& ref = list.entries[i];
    GameCopyFoundFile& f = found[i];
    if (!have_folder || !resolves_to_file_status(folder, ref.name, host_path, &f.status)) {
      // A folder of that name passes the look-up and fills the status, so it is cleared again.
      f.status = PlatformFileStatus{};
      report.missing[i] = 1;
      ++report.missing_count;
      continue;
    }
    f.present = true;
    f.host_path = host_path;
    f.stat_ok = true;
    if (!(ref.known & kGameCopySizeKnown)) continue;
    const PlatformFileStatus& st = f.status;
    // Another size is counted and logged but does not make the check fail.
    if (st.size != ref.size) {
      if (report.other_size_count < kLoggedOtherSizes) {
        host_log("game copy: %s has %ld bytes (the reference copy's has %u)", ref.name, static_cast<long>(st.size),
                 ref.size);
      }
      ++report.other_size_count;
    }
  }

  game_copy_found_keep(folder, list, std::move(found));

  // With neither the program nor the two folders this is not a copy at all, and naming the missing
  // files would only fill the log.
  bool nothing_there = report.status == kGameCopyProgramMissing &&
                       report.folder_flags == (kGameCopyNoFrontend | kGameCopyNoSimdata);
  if (report.missing_count > 0 && !nothing_there) {
    int logged = 0;
    // The limit counts logged names, not entries passed: with 60 missing, 40 are named and the
    // summary still gives 60.
    for (uint32_t i = 0; i < list.count && logged < kLoggedMissing; ++i) {
      if (!report.missing[i]) continue;
      host_log("game copy: missing %s", list.entries[i].name);
      ++logged;
    }
  }

  // The summary says what was compared: a release is named only when its digest matched; where no
  // digest is known the program file passed on its size alone, and the line says so.
  bool digests_known = list.usa_digest[0] || list.european_digest[0];
  const char* state = "size matches";
  const char* recognition = ", release not recognised: no release's SHA-256 is known to compare with";
  if (report.status == kGameCopyProgramMissing) {
    state = "missing";
    recognition = "";
  } else if (report.status != kGameCopyProgramUsable) {
    state = "another version";
    recognition = "";
  } else if (digests_known) {
    bool european = list.european_digest[0] && std::strcmp(report.digest, list.european_digest) == 0;
    state = european ? "ok, European disc" : "ok, USA disc";
    recognition = ", recognised by its SHA-256";
  }
  bool digest_shown = report.digest[0] != 0;
  char program[160] = "";
  if (report.status != kGameCopyProgramMissing) {
    std::snprintf(program, sizeof program, " (%ld bytes%s%s)", static_cast<long>(report.program_size),
                  digest_shown ? ", SHA-256 " : "", digest_shown ? report.digest : "");
  }
  host_log("game copy %s: KVR_WIN.EXE %s%s%s, %d of %d files missing, %d with another size", shown, state, program,
           recognition, report.missing_count, report.reference_count, report.other_size_count);

  return report.status == kGameCopyProgramUsable && report.missing_count == 0 ? 0 : 1;
}

// One sign is enough: the program file in whatever version, or one of the two folders. With just
// FRONTEND there, the flags hold kGameCopyNoSimdata alone, so the answer is true. A zeroed report
// also gives true, so callers must not ask about a folder they did not check.
bool game_copy_is_candidate(const GameCopyReport& report) {
  return report.status != kGameCopyProgramMissing ||
         (report.folder_flags & (kGameCopyNoFrontend | kGameCopyNoSimdata)) !=
             (kGameCopyNoFrontend | kGameCopyNoSimdata);
}
