// The texts of the game-copy dialogs: a folder that cannot be used, damaged files, and a game stop
// on a missing file.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/runtime/log.h"
#include "host/shell/game_copy.h"
#include "platform/file.h"

namespace {

// Both dialogs list at most this many lines; what lies beyond is summed up in one closing line.
constexpr int kListedLines = 12;
constexpr size_t kDamagedNameChars = 319;
constexpr size_t kStopNameChars = 256;

// Appends formatted pieces to a bounded text; a piece that does not fit is cut, and nothing is
// appended once the text is full.
struct TextOut {
  // `used` counts characters without the terminator, so a buffer of `size` bytes is full when used
  // reaches size - 1.
  char* text;
  size_t size;
  size_t used;
};

void put(TextOut& out, const char* format, ...) KVRPV_PRINTF(2, 3);
void put(TextOut& out, const char* format, ...) {
  if (out.size == 0 || out.used + 1 >= out.size) return;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(out.text + out.used, out.size - out.used, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the piece would have had, so the advance is limited to what
  // fitted. With size 10, used 7 and a piece of 5, room is 2 and used becomes 9; the next call
  // then returns at once.
  size_t room = out.size - out.used - 1;
  out.used += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
}

// With size 0 the buffer is not touched here, and put() returns at once.
TextOut start(char* text, size_t size) {
  if (size > 0) text[0] = 0;
  return TextOut{text, size, 0};
}

// Raises just the letters a to z, independent of the locale, so accented letters stay as they are.
// The default limit cuts nothing.
std::string shown_path(const char* name, size_t limit = std::string::npos) {
  std::string s(name);
  for (char& ch : s) {
    if (ch == '/') ch = kPlatformPathSeparator;  // the host's own separator, as the player types paths
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  if (s.size() > limit) s.resize(limit);
  return s;
}

// A plain prefix test: `folder` must end in '/', or "AB" would also take in "ABC/X".
bool in_folder(const char* name, const std::string& folder) {
  return std::strncmp(name, folder.c_str(), folder.size()) == 0;
}

// The outermost folder of entry `i` whose reference files are all missing and number at least 2:
// its path (with its separator) and the number of its entries, which follow one another from i.
bool missing_folder(const GameCopyReport& report, uint32_t i, std::string& folder, uint32_t& files) {
  const GameCopyReferenceList& list = game_copy_list();
  const char* name = list.entries[i].name;
  // The candidates grow from the left, for A/B/C.DAT first "A/" and then "A/B/", so the first that
  // fits is the outermost. The list's byte order puts names with the same prefix side by side, so
  // widening from i in both directions finds the whole folder. A name without '/' has no
  // candidate.
  for (const char* slash = std::strchr(name, '/'); slash; slash = std::strchr(slash + 1, '/')) {
    std::string candidate(name, static_cast<size_t>(slash - name) + 1);
    uint32_t first = i;
    while (first > 0 && in_folder(list.entries[first - 1].name, candidate)) --first;
    uint32_t end = i;
    while (end < list.count && in_folder(list.entries[end].name, candidate)) ++end;
    bool all_missing = true;
    for (uint32_t k = first; k < end && all_missing; ++k) all_missing = report.missing[k] != 0;
    if (all_missing && end - first >= 2) {
      folder = candidate;
      // Counted from i, not from first, because the caller steps over that many entries.
      files = end - i;
      return true;
    }
  }
  return false;
}

const char* is_are(int32_t n) { return n == 1 ? "is" : "are"; }

}  // namespace

void game_copy_problem_text(const GameCopyReport& report, const char* folder, char* text, size_t size) {
  TextOut out = start(text, size);
  const char* shown = folder ? folder : "";
  // Nothing of the game is here, so the text ends before the long list of missing files.
  if (report.status == kGameCopyProgramMissing &&
      report.folder_flags == (kGameCopyNoFrontend | kGameCopyNoSimdata)) {
    put(out,
        "This folder does not hold Torvo: Pelvar:\n    %s\n\nIt needs KVR_WIN.EXE together with the FRONTEND and "
        "SIMDATA folders (GAMEDATA too, if your copy has it): the game's CD or a complete copy of it.\n",
        shown);
    return;
  }
  if (report.earlier_edition) {
    put(out,
        "This folder holds the 1995 Quill & Zent Presents: Torvo (ZRLA.EXE), the DOS game:\n    %s\n\nThis port "
        "runs Torvo: Pelvar of 1996 (KVR_WIN.EXE), which has more tracks and other data files. The 1995 discs "
        "cannot be used; an PV disc (\"PV\" or \"Pelvar\" on the cover, USA or Europe) is needed.\n",
        shown);
    return;
  }
  put(out, "Your copy of the game in\n    %s\ncannot be used as it is:\n\n", shown);
  if (report.status == kGameCopyProgramOtherDigest) {
    put(out,
        "- KVR_WIN.EXE has the right size but other content: its SHA-256 is\n    %s\n  where the USA program's is\n"
        "    %s\n  The program file has been changed, or the copy is damaged.\n\n",
        report.digest, game_copy_list().usa_digest);
  } else if (report.status == kGameCopyProgramOtherSize) {
    // The number in this text is kGameCopyProgramBytes written out; the two have to change
    // together.
    put(out,
        "- KVR_WIN.EXE is another version of the program: %ld bytes, where this port was made from the Windows 95 "
        "program of 1,069,056 bytes. Other versions (another release or language, a patch, a demo, the DOS "
        "program KVR_DOS.EXE renamed) do not work.\n\n",
        static_cast<long>(report.program_size));
  } else if (report.status == kGameCopyProgramMissing) {
    put(out, "- KVR_WIN.EXE is not in this folder.\n\n");
  }
  if (report.missing_count > 0) {
    const GameCopyReferenceList& list = game_copy_list();
    put(out, "- %d of the game's %d data files %s missing:\n", report.missing_count, report.reference_count,
        is_are(report.missing_count));
    int lines = 0;
    int32_t more = 0;
    // A wholly missing folder takes one line and its entries are stepped over together. `files`
    // stays 1 for a single file, so the extra step at the end of the body is then 0.
    for (uint32_t i = 0; i < list.count; ++i) {
      if (!report.missing[i]) continue;
      std::string folder_path;
      uint32_t files = 1;
      bool whole = missing_folder(report, i, folder_path, files);
      if (lines < kListedLines) {
        if (whole) {
          folder_path.pop_back();
          put(out, "    %s  (the whole folder, %u files)\n", shown_path(folder_path.c_str()).c_str(), files);
        } else {
          put(out, "    %s\n", shown_path(list.entries[i].name).c_str());
        }
        ++lines;
      } else {
        // Counts files, not lines: an unlisted folder of 30 missing files adds 30.
        more += static_cast<int32_t>(files);
      }
      i += files - 1;
    }
    if (more > 0) put(out, "    ... and %d more\n", more);
    put(out,
        "\nA copy installed from the CD keeps some files (the movies, for example) on the CD. Copy the complete "
        "FRONTEND and SIMDATA folders (and GAMEDATA) from the CD to this folder, or choose the CD itself.\n");
  }
}

// Files are named one by one here, without gathering folders. With 15 damaged, 12 are listed and
// the closing line speaks of 3 more. A text longer than `size` allows loses its end in put().
void game_copy_damaged_text(const GameCopyReport& report, const char* folder, char* text, size_t size) {
  TextOut out = start(text, size);
  const GameCopyReferenceList& list = game_copy_list();
  put(out, "%d of the %d data files of your copy of the game in\n    %s\n%s damaged (the content is not the original's):\n\n",
      report.damaged_count, report.reference_count, folder ? folder : "", is_are(report.damaged_count));
  int listed = 0;
  int32_t more = 0;
  for (uint32_t i = 0; i < list.count; ++i) {
    if (!report.damaged[i]) continue;
    if (listed < kListedLines) {
      put(out, "    %s\n", shown_path(list.entries[i].name, kDamagedNameChars).c_str());
      ++listed;
    } else {
      ++more;
    }
  }
  if (more > 0) put(out, "    ... and %d more (all are named in the log)\n", more);
  put(out,
      "\nThis usually comes from a scratched disc or a faulty disc image. Where the game uses such a file it can "
      "hang, stop with an error or show wrong pictures. Replace the files named above with those of an intact copy "
      "(another CD or image).\n");
}

// Recognises the stop by the marker in the message and takes the file name that follows it.
// Returns 0 and leaves `text` untouched when the message is null or has no marker, and 1 when the
// text was written.
int32_t game_copy_explain_stop(const char* message, const char* game_folder, char* text, size_t size) {
  static const char kMarker[] = "OPEN FAILED ON `";
  const char* at = message ? std::strstr(message, kMarker) : nullptr;
  if (!at) return 0;
  at += sizeof kMarker - 1;
  // The name ends at the first quote of these kinds or at the end of the message, and is cut at
  // 256 characters. From "OPEN FAILED ON `simdata/x.dat'" the dialog shows SIMDATA and X.DAT
  // joined by the host's separator.
  size_t n = std::strcspn(at, "'`\"");
  if (n > kStopNameChars) n = kStopNameChars;
  std::string file = shown_path(std::string(at, n).c_str());
  TextOut out = start(text, size);
  put(out,
      "The game stopped: a file of the game is missing.\n\n    %s\n\nIt was looked for in your copy of the game:\n"
      "    %s\n\nCopy the complete FRONTEND and SIMDATA folders (and GAMEDATA) from the game's CD to that folder, or "
      "choose the CD itself.\n\n(The game's message: %s)",
      file.c_str(), game_folder ? game_folder : "", message);
  return 1;
}
