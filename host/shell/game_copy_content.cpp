// The content check of a chosen copy and its record, gamecopy.chk: a state hash over the folder
// and every reference file's size and time says whether the recorded result still holds.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/runtime/crc32.h"
#include "host/runtime/log.h"
#include "host/shell/game_copy.h"
#include "host/shell/game_copy_found.h"
#include "platform/file.h"
#include "host/win32/file_system.h"

namespace {

constexpr size_t kHostPathSize = 1024;
// Written as the first number of the record; raise it when the format or the hash changes, so that
// older records are ignored and the files are read again.
constexpr uint32_t kRecordVersion = 2;

// Feeds the value low byte first whatever the host's byte order, so 0x01020304 goes in as 04 03 02
// 01 and the hash does not depend on the machine.
void feed_word(uint32_t& crc, uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  crc = crc32_update(crc, bytes, 4);
}

// The order of the tests matters: status is looked at only after the path has resolved and filled
// it. A folder that bears the file's name does not count as the file.
bool reference_file(const char* folder, const char* name, char* host_path, PlatformFileStatus* status) {
  return folder && folder[0] && emu_path_resolve_ci_status(folder, name, host_path, kHostPathSize, status) &&
         !status->is_folder;
}

// Each reference file's host path and status: what the folder check found, else resolved here.
std::vector<GameCopyFoundFile> find_files(const char* folder, const GameCopyReferenceList& list) {
  std::vector<GameCopyFoundFile> found;
  // Entry i of the result belongs to entry i of the list on both paths; the callers index the two
  // together.
  if (game_copy_found_take(folder, list, &found)) return found;
  found.resize(list.count);
  char host_path[kHostPathSize];
  for (uint32_t i = 0; i < list.count; ++i) {
    GameCopyFoundFile& f = found[i];
    if (!reference_file(folder, list.entries[i].name, host_path, &f.status)) {
      // A failed lookup can leave a status behind, for instance that of a folder with the file's
      // name, so it is cleared.
      f.status = PlatformFileStatus{};
      continue;
    }
    f.present = true;
    f.host_path = host_path;
    f.stat_ok = true;
  }
  return found;
}

uint32_t state_hash(const char* folder, const std::vector<GameCopyFoundFile>& found, GameCopyReport& report) {
  const GameCopyReferenceList& list = game_copy_list();
  const char* text = folder ? folder : "";
  // The folder's path is part of the hash, so the same files moved to another folder no longer
  // match the record.
  uint32_t crc = crc32_update(kCrc32Start, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
  for (uint32_t i = 0; i < list.count; ++i) {
    uint32_t size = 0, time = 0;
    const PlatformFileStatus& st = found[i].status;
    // Besides hashing, this loop fills report.present, which the content check uses to skip absent
    // files and to count them. An absent file still feeds a zero size, a zero time and its index.
    report.present[i] = 0;
    if (found[i].present && found[i].stat_ok && !st.is_folder) {
      size = static_cast<uint32_t>(st.size);
      time = static_cast<uint32_t>(static_cast<uint64_t>(st.modified_time));
      report.present[i] = 1;
    }
    feed_word(crc, size);
    feed_word(crc, time);
    feed_word(crc, i);
  }
  return crc;
}

bool read_whole(const char* path, std::string& text) {
  PlatformFile* f = platform_file_open(path, kPlatformFileRead);
  if (!f) return false;
  char chunk[4096];
  for (size_t n; (n = platform_file_read(f, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  platform_file_close(f);
  return true;
}

// Takes the damaged set from the record when it belongs to this state of the copy.
bool record_read(const char* record_path, GameCopyReport& report) {
  std::string text;
  if (!record_path || !read_whole(record_path, text)) return false;
  unsigned version = 0, hash = 0, count = 0;
  int used = 0;
  // The %n conversion is not counted in sscanf's result, so 3 means that all three header numbers
  // were read. It leaves in used the offset at which the damaged indexes begin.
  if (std::sscanf(text.c_str(), "%u %x %u%n", &version, &hash, &count, &used) != 3) return false;
  if (version != kRecordVersion || hash != report.state_hash || count > kGameCopyReferenceCount) return false;
  report.damaged_count = static_cast<int32_t>(count);
  report.known = 1;
  const char* p = text.c_str() + used;
  unsigned index = 0;
  int step = 0;
  while (std::sscanf(p, "%u%n", &index, &step) == 1) {
    // Indexes beyond the reference list are skipped, which keeps a malformed record from writing
    // outside the array.
    if (index < static_cast<unsigned>(report.reference_count)) report.damaged[index] = 1;
    p += step;
  }
  return true;
}

// A property that is not known is not held against the file: if only a size of 1200 is known, any
// file of 1200 bytes matches, whatever its CRC-32.
bool matches(const GameCopyReference& ref, uint32_t bytes, uint32_t crc) {
  return (!(ref.known & kGameCopySizeKnown) || bytes == ref.size) && (!(ref.known & kGameCopyCrcKnown) || crc == ref.crc32);
}

// Some reference files may have a second accepted content, listed by the same exact name; null
// means there is none.
const GameCopyReference* second_content(const GameCopyReferenceList& list, const char* name) {
  for (uint32_t i = 0; i < list.second_count; ++i) {
    if (std::strcmp(list.second[i].name, name) == 0) return &list.second[i];
  }
  return nullptr;
}

// Byte count and CRC-32 of a whole file, read in 64 KiB blocks; false when it cannot be opened.
bool file_crc(const char* path, uint32_t& bytes, uint32_t& crc, std::vector<uint8_t>& block) {
  bytes = 0;
  crc = 0;
  PlatformFile* f = platform_file_open(path, kPlatformFileRead);
  if (!f) return false;
  uint32_t reg = kCrc32Start;
  for (size_t n; (n = platform_file_read(f, block.data(), block.size())) > 0;) {
    reg = crc32_update(reg, block.data(), n);
    bytes += static_cast<uint32_t>(n);
  }
  platform_file_close(f);
  // The running register is inverted only at the end, as CRC-32 requires; state_hash keeps its
  // register uninverted, so the two kinds of value are not comparable.
  crc = ~reg;
  return true;
}

}  // namespace

// Needs a report whose reference_count is already filled in, since it is read here but never set.
// The state hash must be computed before the record is tried, because the record is accepted only
// if its hash equals it. If it is accepted, no file content is read.
int32_t game_copy_check_content(const char* folder, const char* record_path, GameCopyReport& report) {
  const GameCopyReferenceList& list = game_copy_list();
  report.damaged_count = 0;
  report.known = 0;
  std::memset(report.damaged, 0, sizeof report.damaged);
  const std::vector<GameCopyFoundFile> found = find_files(folder, list);
  report.state_hash = state_hash(folder, found, report);

  if (record_read(record_path, report)) {
    if (report.damaged_count == 0) return 0;
    host_log("game copy: %d damaged file%s, known (the player chose to start with them)", report.damaged_count,
             report.damaged_count == 1 ? "" : "s");
    return report.damaged_count;
  }
  std::memset(report.damaged, 0, sizeof report.damaged);
  report.damaged_count = 0;
  report.known = 0;

  std::vector<uint8_t> block(65536);
  int32_t by_crc = 0, by_size = 0, unknown = 0;
  for (uint32_t i = 0; i < list.count; ++i) {
    if (!report.present[i]) continue;
    const GameCopyReference& ref = list.entries[i];
    const GameCopyReference* second = second_content(list, ref.name);
    // What is known of either content decides whether the file is read and under which heading it
    // is counted.
    uint32_t known = ref.known | (second ? second->known : 0);
    // A file with nothing known of its content cannot be judged: it is not read.
    if (!(known & (kGameCopySizeKnown | kGameCopyCrcKnown))) {
      ++unknown;
      continue;
    }
    ++((known & kGameCopyCrcKnown) ? by_crc : by_size);
    uint32_t bytes = 0, crc = 0;
    file_crc(found[i].host_path.c_str(), bytes, crc, block);
    // Matching either accepted content is enough. The log line below quotes the first reference
    // only.
    if (matches(ref, bytes, crc) || (second && matches(*second, bytes, crc))) continue;
    report.damaged[i] = 1;
    ++report.damaged_count;
    char reference_size[16] = "unknown", reference_crc[16] = "unknown";
    if (ref.known & kGameCopySizeKnown) std::snprintf(reference_size, sizeof reference_size, "%u", ref.size);
    if (ref.known & kGameCopyCrcKnown) std::snprintf(reference_crc, sizeof reference_crc, "%08x", ref.crc32);
    host_log("game copy: %s is damaged or changed: %u bytes, CRC-32 %08x (the reference copy's: %s bytes, %s)",
             ref.name, bytes, crc, reference_size, reference_crc);
  }
  int32_t absent = report.reference_count;
  for (uint32_t i = 0; i < list.count; ++i) absent -= report.present[i] ? 1 : 0;
  // What the check could judge: files whose size and CRC-32 are known, files known by size only,
  // and files of which nothing is known (present, but not examined).
  host_log("game copy %s: content checked, %d of %d files damaged or changed (%d compared by size and CRC-32, %d "
           "by size only, %d not checked: nothing is known of their content, %d not there)",
           folder ? folder : "", report.damaged_count, report.reference_count, by_crc, by_size, unknown, absent);
  return report.damaged_count;
}

void game_copy_record_write(const char* record_path, const GameCopyReport& report) {
  // With known set, the damaged set came from the record itself, so there is nothing new to write.
  if (!record_path || report.known) return;
  std::string text;
  char line[64];
  // With hash 0012abcd and files 4 and 17 damaged, the record reads "2 0012abcd 2", then "4" and
  // "17" on lines of their own. This is the layout that record_read parses.
  std::snprintf(line, sizeof line, "%u %08x %d\n", kRecordVersion, report.state_hash, report.damaged_count);
  text += line;
  for (int32_t i = 0; i < report.reference_count; ++i) {
    if (!report.damaged[i]) continue;
    std::snprintf(line, sizeof line, "%d\n", i);
    text += line;
  }
  // A record cut short would read as another copy's: write it whole or not at all.
  std::string temporary = std::string(record_path) + ".tmp";
  PlatformFile* f = platform_file_open(temporary.c_str(), kPlatformFileCreate);
  if (!f) return;
  bool whole = platform_file_write(f, text.data(), text.size()) == text.size();
  platform_file_close(f);
  // The record's real name appears only through the rename, after a complete write. If the write
  // or the rename fails, the temporary file is deleted, and without a matching record the next
  // check reads the files again.
  if (!whole || !platform_file_rename(temporary.c_str(), record_path)) platform_file_delete(temporary.c_str());
}
