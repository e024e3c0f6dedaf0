// The file calls: open, read, write, seek, size, delete and attributes, over the guest file system.
#include "host/win32/file_calls.h"

#include <cstring>
#include <string>

#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/win32/comm_calls.h"
#include "host/win32/crc32.h"
#include "host/win32/exports.h"
#include "host/win32/file_system.h"
#include "host/win32/file_system_internal.h"
#include "host/win32/handles.h"
#include "platform/file.h"

namespace {
constexpr uint32_t kPseudoHandleFirst = 16;  // GetStdHandle's handles
constexpr uint32_t kPseudoHandleLast = 31;

// Yields null for an unknown handle, a handle of another kind and an entry without a file, so
// callers need only one test before they use e->file.
HandleEntry* file_entry(uint32_t handle) {
  HandleEntry* e = emu_handle_entry(handle);
  return (e && e->type == kHandleFile && e->file) ? e : nullptr;
}

// A guest buffer the call may touch: all of it inside guest memory.
bool guest_range_ok(uint32_t address, uint32_t count) {
  // The count is compared with the room left rather than added to the address, because a sum could
  // wrap: address 0xFFFFFFF0 plus count 0x20 would come out as 0x10 and pass.
  return address <= kGuestMemorySize && count <= kGuestMemorySize - address;
}

// Sets the last error and hands back the failure value the calling function uses (0,
// kInvalidHandleValue or 0xFFFFFFFF), so a failing path is one statement.
uint32_t fail(uint32_t error, uint32_t result) {
  emu_last_error = error;
  return result;
}
}  // namespace

// The handle table is given the function that closes a PlatformFile, as the entries CreateFileA
// fills hold such files.
void emu_file_calls_init() { emu_handle_set_file_closer(platform_file_close); }

// Serial port names are split off first. Other names are normalised and looked up, then opened by
// access: with the write bit the file is opened at its user-folder target, otherwise wherever the
// look-up found it. Failures in the file part all report error 2.
uint32_t CreateFileA(uint32_t args) {
  char name[kEmuGuestPathSize];
  guest_string_read(emu_arg(args, 0), name, sizeof name);
  uint32_t access = emu_arg(args, 1);
  uint32_t disposition = emu_arg(args, 4);
  if (const uint32_t port = emu_comm_port_of_name(name)) return emu_comm_open(port);

  char normalised[kEmuGuestPathSize];
  bool normal = emu_path_normalise(name, normalised, sizeof normalised);
  char host[kEmuHostPathSize];
  int is_folder = 0;
  EmuFsRoot where = kEmuRootNone;
  int found = normal ? emu_path_map_where(normalised, host, sizeof host, &is_folder, &where) : 0;

  bool write = (access & kGenericWrite) != 0;
  PlatformFile* file = nullptr;
  if (write) {
    // Everything written goes to the user folder; the player's copy is only read.
    char target[kEmuHostPathSize];
    if (!normal || !emu_path_user_target(normalised, target, sizeof target))
      return fail(kErrorFileNotFound, kInvalidHandleValue);
    emu_make_parent_folders(target);
    // Dispositions that keep old contents need the game folder's file copied over first, or the
    // guest would update a missing or empty file. The creating and truncating ones start empty, so
    // they skip the copy. A file already found in the user folder is not copied over.
    if ((disposition == kOpenExisting || disposition == kOpenAlways) && found && where == kEmuRootGame && !is_folder)
      emu_file_copy(host, target);
    // Tested after the copy, so a file just brought over from the game folder counts as existing
    // and is opened for update instead of being created empty.
    bool exists = emu_file_exists(target) != 0;
    PlatformFileMode mode;
    switch (disposition) {
      case kCreateNew:
      case kCreateAlways:
      case kTruncateExisting: mode = kPlatformFileCreate; break;
      case kOpenAlways: mode = exists ? kPlatformFileUpdate : kPlatformFileCreate; break;
      case kOpenExisting:
        if (!exists) return fail(kErrorFileNotFound, kInvalidHandleValue);
        mode = kPlatformFileUpdate;
        break;
      default: return fail(kErrorFileNotFound, kInvalidHandleValue);
    }
    file = platform_file_open(target, mode);
    if (!file) return fail(kErrorFileNotFound, kInvalidHandleValue);
  } else {
    if (found && !is_folder) file = platform_file_open(host, kPlatformFileRead, kReadStreamBuffer);
    if (!file) {
      if (normal) emu_missing_file_note(normalised);
      return fail(kErrorFileNotFound, kInvalidHandleValue);
    }
  }

  // The handle is taken only once the file is open, so none of the failing returns above has a
  // handle to give back.
  uint32_t handle = emu_handle_take(kHandleFile);
  HandleEntry* e = emu_handle_entry(handle);
  e->file = file;
  const EmuFsHooks& hooks = emu_fs_hooks();
  // The overlay is for reading handles only and needs both hooks; 0 means none, and ReadFile then
  // leaves the data as read.
  e->lamp_overlay = write || !hooks.read_overlay_open || !hooks.read_overlay ? 0 : hooks.read_overlay_open(normalised, host);
  if (emu_file_log_on()) host_log("open %s -> %s h=%x", name, write ? "(write)" : host, handle);
  return handle;
}

uint32_t ReadFile(uint32_t args) {
  uint32_t handle = emu_arg(args, 0);
  uint32_t buffer = emu_arg(args, 1);
  uint32_t count = emu_arg(args, 2);
  uint32_t read_count = emu_arg(args, 3);
  if (emu_comm_is(handle)) return emu_comm_read(args);
  HandleEntry* e = file_entry(handle);
  if (!e) return fail(kErrorInvalidHandle, 0);
  if (!guest_range_ok(buffer, count)) return fail(kErrorNoAccess, 0);
  bool log = emu_file_log_on();
  // The offset has to be taken before the read moves it, since the hook and the log both want the
  // place the bytes came from. It stays 0 when neither needs it.
  int64_t position = (log || e->lamp_overlay) ? platform_file_tell(e->file) : 0;
  auto got = static_cast<uint32_t>(platform_file_read(e->file, guest_ptr(buffer), count));
  // Runs before the log line, so the logged CRC is that of the buffer as the hook leaves it.
  if (e->lamp_overlay) emu_fs_hooks().read_overlay(position, buffer, got);
  if (read_count) guest_w32(read_count, got);
  if (log) {
    host_log("read h=%x at %ld want %u got %u -> %08x crc %08x", handle, static_cast<long>(position), count, got,
             buffer, got ? emu_crc32(guest_ptr(buffer), got) : 0u);
  }
  // Reading at the end of the file is still a success; the guest sees it from a smaller or zero
  // count.
  return 1;
}

uint32_t WriteFile(uint32_t args) {
  uint32_t handle = emu_arg(args, 0);
  uint32_t buffer = emu_arg(args, 1);
  uint32_t count = emu_arg(args, 2);
  uint32_t written = emu_arg(args, 3);
  // Output to the standard handles is dropped but reported as fully written, and the buffer is
  // never looked at.
  if (handle >= kPseudoHandleFirst && handle <= kPseudoHandleLast) {
    if (written) guest_w32(written, count);
    return 1;
  }
  if (emu_comm_is(handle)) return emu_comm_write(args);
  HandleEntry* e = file_entry(handle);
  if (!e) return fail(kErrorInvalidHandle, 0);
  if (!guest_range_ok(buffer, count)) return fail(kErrorNoAccess, 0);
  auto wrote = static_cast<uint32_t>(platform_file_write(e->file, guest_ptr(buffer), count));
  if (written) guest_w32(written, wrote);
  return 1;
}

uint32_t SetFilePointer(uint32_t args) {
  uint32_t handle = emu_arg(args, 0);
  auto distance = static_cast<int32_t>(emu_arg(args, 1));
  uint32_t method = emu_arg(args, 3);
  HandleEntry* e = file_entry(handle);
  if (!e) return 0xFFFFFFFFu;
  // The distance is a signed 32-bit value, so the guest can seek backwards; the high word in
  // argument 2 is not read. Methods 0 to 2 pass straight through as the origin, and anything above
  // becomes 3.
  int64_t position = platform_file_seek(e->file, distance, static_cast<PlatformSeekOrigin>(method <= 2 ? method : 3));
  if (emu_file_log_on()) host_log("seek h=%x %d mode %u -> %ld", handle, distance, method, static_cast<long>(position));
  return static_cast<uint32_t>(position);
}

uint32_t GetFileSize(uint32_t args) {
  uint32_t handle = emu_arg(args, 0);
  uint32_t high = emu_arg(args, 1);
  HandleEntry* e = file_entry(handle);
  if (!e) return 0xFFFFFFFFu;
  int64_t size = platform_file_size(e->file);
  // Sizes are reported in 32 bits, so the high word is always 0 when the guest asks for it.
  if (high) guest_w32(high, 0);
  return size < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

// Only the user-folder target is deleted; a file of the same name in the game folder stays.
uint32_t DeleteFileA(uint32_t args) {
  char name[kEmuGuestPathSize];
  guest_string_read(emu_arg(args, 0), name, sizeof name);
  char normalised[kEmuGuestPathSize];
  char target[kEmuHostPathSize];
  if (!emu_path_normalise(name, normalised, sizeof normalised)) return 0;
  if (!emu_path_user_target(normalised, target, sizeof target)) return 0;
  if (!platform_file_delete(target)) return 0;
  emu_dir_cache_clear();  // the next search and look-up no longer find it
  return 1;
}

uint32_t GetFileAttributesA(uint32_t args) {
  char name[kEmuGuestPathSize];
  guest_string_read(emu_arg(args, 0), name, sizeof name);
  char normalised[kEmuGuestPathSize];
  if (!emu_path_normalise(name, normalised, sizeof normalised)) return fail(kErrorFileNotFound, 0xFFFFFFFFu);
  // An empty normalised path is the root, which is a folder without any look-up.
  if (!normalised[0]) return kFileAttributeDirectory;
  char host[kEmuHostPathSize];
  int is_folder = 0;
  if (emu_path_map(normalised, host, sizeof host, &is_folder))
    return is_folder ? kFileAttributeDirectory : kFileAttributeArchive;
  emu_missing_file_note(normalised);
  return fail(kErrorFileNotFound, 0xFFFFFFFFu);
}

// "C:\KVR", then the current folder's components joined by '\'.
uint32_t GetCurrentDirectoryA(uint32_t args) {
  uint32_t size = emu_arg(args, 0);
  uint32_t buffer = emu_arg(args, 1);
  std::string text = kGuestCurrentFolder;
  const std::string current = emu_fs_current_folder();
  if (!current.empty()) {
    text += '\\';
    for (char ch : current) text += ch == '/' ? '\\' : ch;
  }
  // With "gamedata/config" current the text is "C:\KVR\gamedata\config", 22 characters: a size of
  // 22 returns 23, while a size of 23 fills the buffer and returns 22.
  auto length = static_cast<uint32_t>(text.size());
  // Too small a buffer gets nothing and the size it needs, the terminator included.
  if (length >= size) return length + 1;
  // Checked only after the size test, so a guest that merely asks for the length may pass any
  // buffer address.
  if (!guest_range_ok(buffer, length + 1)) return fail(kErrorNoAccess, 0);
  guest_write(buffer, text.c_str(), length + 1);
  return length;
}

// Only a folder found inside the user or the game folder (or the root) becomes current.
uint32_t SetCurrentDirectoryA(uint32_t args) {
  char name[kEmuGuestPathSize];
  guest_string_read(emu_arg(args, 0), name, sizeof name);
  char normalised[kEmuGuestPathSize];
  if (!emu_path_normalise(name, normalised, sizeof normalised)) return fail(kErrorPathNotFound, 0);
  if (normalised[0]) {
    char host[kEmuHostPathSize];
    int is_folder = 0;
    if (!emu_path_map(normalised, host, sizeof host, &is_folder) || !is_folder) return fail(kErrorPathNotFound, 0);
  }
  // Kept in normalised form with '/' between components; GetCurrentDirectoryA turns them back into
  // '\'.
  emu_fs_set_current_folder(normalised);
  if (emu_file_log_on()) host_log("chdir %s -> \\%s", name, normalised);
  return 1;
}

// Fixed figures, whatever the host has: a cluster is 8 * 512 = 4096 bytes, so 245,760,000 bytes
// are free of 491,520,000. Both fit a signed 32-bit number. Null result pointers are skipped.
uint32_t GetDiskFreeSpaceA(uint32_t args) {
  const uint32_t values[4] = {8, 512, 60000, 120000};  // sectors per cluster, bytes per sector, free, total
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t at = emu_arg(args, i + 1);
    if (at) guest_w32(at, values[i]);
  }
  return 1;
}

uint32_t GetDriveTypeA(uint32_t) { return 3; }  // DRIVE_FIXED
