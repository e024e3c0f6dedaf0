/*
 * Opens, reads, writes, lists, renames and deletes files on Win32 by UTF-8 path. Paths go through
 * wide_path first, whose empty result means failure. An open file keeps its own 64-bit position,
 * and each read or write names its offset in an OVERLAPPED instead of relying on the handle's file
 * pointer. Reads pass through a read-ahead buffer kept beside the handle, and a write empties it
 * first. An opened file must end in exactly one of the two close calls, since both free it.
 */
#include "platform/file.h"
#include "platform/file_read_ahead.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <string>

struct PlatformFile {
  HANDLE handle;
  // The offset of the next read or write. A seek may put it beyond the end of the file.
  int64_t position;
  FileReadAhead ahead;
};

namespace {
// UTF-8 path to the wide form the Win32 file calls take, separators made '\\'. Paths too long for
// the plain form get the "\\?\" prefix after the host has made them absolute. Empty on failure.
std::wstring wide_path(const char* path) {
  if (!path || !*path) return {};
  // The length of -1 makes the count include the terminator, so 1 is an empty string and 0 a
  // failure. Malformed UTF-8 is refused instead of being replaced, which could lead to another
  // name.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, w.data(), n) != n) return {};
  w.resize(static_cast<size_t>(n - 1));
  // Needed for the long form above all: behind the "\\?\" prefix Windows no longer turns '/' into
  // '\\'.
  for (wchar_t& ch : w) {
    if (ch == L'/') ch = L'\\';
  }
  // MAX_PATH is 260, so the prefix comes in at 248 characters, the limit for making folders, which
  // is lower than the one for files. A path that already has the prefix is left alone.
  if (w.size() >= MAX_PATH - 12 && w.compare(0, 4, L"\\\\?\\") != 0) {
    DWORD full_n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (full_n == 0) return {};
    std::wstring full(full_n, L'\0');
    DWORD got = GetFullPathNameW(w.c_str(), full_n, full.data(), nullptr);
    // The first call counted the terminator and a successful second one does not, so a result of
    // full_n or more means that the path did not fit.
    if (got == 0 || got >= full_n) return {};
    full.resize(got);
    // A network path needs its own form: "\\server\share" becomes "\\?\UNC\server\share".
    if (full.compare(0, 2, L"\\\\") == 0) {
      w = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
      w = L"\\\\?\\" + full;
    }
  }
  return w;
}

std::string utf8_name(const wchar_t* name) {
  int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

// Splits the offset into two 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED at_offset(int64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return o;
}

// One positioned read; 0 at the end or on an error.
size_t read_at(HANDLE h, void* dst, size_t n, int64_t offset) {
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(dst);
  while (done < n) {
    size_t chunk = n - done;
    // ReadFile takes a 32-bit count, so a larger size would be cut short by the cast. At 1 GiB a
    // turn, a 3 GiB read takes three.
    if (chunk > (1u << 30)) chunk = 1u << 30;
    OVERLAPPED o = at_offset(offset + static_cast<int64_t>(done));
    DWORD got = 0;
    // An error after some bytes were read still returns those bytes; the caller sees only a short
    // count.
    if (!ReadFile(h, out + done, static_cast<DWORD>(chunk), &got, &o) || got == 0) break;
    done += got;
  }
  return done;
}
}  // namespace

PlatformFile* platform_file_open(const char* path, PlatformFileMode mode, size_t read_buffer_bytes) {
  std::wstring w = wide_path(path);
  if (w.empty()) return nullptr;
  DWORD access;
  DWORD disposition;
  switch (mode) {
    case kPlatformFileRead: access = GENERIC_READ; disposition = OPEN_EXISTING; break;
    case kPlatformFileUpdate: access = GENERIC_READ | GENERIC_WRITE; disposition = OPEN_EXISTING; break;
    // CREATE_ALWAYS empties a file that exists, while the other two modes fail when there is none.
    case kPlatformFileCreate: access = GENERIC_READ | GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    default: return nullptr;
  }
  // Sharing everything lets others read, write, rename or delete the file while it is open here.
  HANDLE h = CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // Only files on a disk: never a console, a printer port or a pipe.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return nullptr;
  }
  auto* f = new (std::nothrow) PlatformFile{h, 0, {}};
  if (!f) {
    CloseHandle(h);
    return nullptr;
  }
  file_read_ahead_make(f->ahead, read_buffer_bytes);
  return f;
}

void platform_file_close(PlatformFile* file) {
  if (!file) return;
  CloseHandle(file->handle);
  file_read_ahead_free(file->ahead);
  delete file;
}

bool platform_file_commit_close(PlatformFile* file) {
  if (!file) return false;
  // The flush has to come before the handle is closed. The remaining steps run even if it fails,
  // so the file is gone for the caller whatever the result.
  bool flushed = FlushFileBuffers(file->handle) != 0;
  bool closed = CloseHandle(file->handle) != 0;
  file_read_ahead_free(file->ahead);
  delete file;
  return flushed && closed;
}

size_t platform_file_read(PlatformFile* file, void* buffer, size_t n) {
  // The lambda is the source for bytes that have to come from the disk, at an offset the
  // read-ahead code chooses.
  return file_read_ahead(file->ahead, file->position, buffer, n, [file](void* dest, size_t count, int64_t at) {
    return read_at(file->handle, dest, count, at);
  });
}

size_t platform_file_write(PlatformFile* file, const void* buffer, size_t n) {
  file->ahead.length = 0;  // a write makes the read-ahead stale
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    size_t chunk = n - done;
    if (chunk > (1u << 30)) chunk = 1u << 30;
    OVERLAPPED o = at_offset(file->position);
    DWORD wrote = 0;
    if (!WriteFile(file->handle, in + done, static_cast<DWORD>(chunk), &wrote, &o) || wrote == 0) break;
    done += wrote;
    // Moves with each chunk, so the next one lands behind it, and after a failure the position
    // stands just after the last byte written.
    file->position += wrote;
  }
  return done;
}

int64_t platform_file_size(PlatformFile* file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file->handle, &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

int64_t platform_file_seek(PlatformFile* file, int64_t offset, PlatformSeekOrigin origin) {
  int64_t base;
  switch (origin) {
    case kPlatformSeekSet: base = 0; break;
    case kPlatformSeekCurrent: base = file->position; break;
    case kPlatformSeekEnd: base = platform_file_size(file); break;
    default: return file->position;
  }
  // Catches a failed size query, which gives -1. A refused seek returns the old position, so the
  // caller must compare it with the one it wanted.
  if (base < 0) return file->position;
  // Refuses a target before the start or beyond INT64_MAX without computing the sum first. From
  // 100, an offset of -100 gives 0 and -101 is refused.
  if (offset < 0 ? base < -offset : offset > INT64_MAX - base) return file->position;
  file->position = base + offset;
  return file->position;
}

int64_t platform_file_tell(const PlatformFile* file) { return file->position; }

bool platform_file_stat(const char* path, PlatformFileStatus* status) {
  *status = PlatformFileStatus{};
  std::wstring w = wide_path(path);
  if (w.empty()) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return false;
  status->exists = true;
  status->is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->size = status->is_folder ? 0 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                   data.ftLastWriteTime.dwLowDateTime;
  // File times count 100 ns from 1601.
  constexpr uint64_t kEpochTicks = 116444736000000000ull;
  // Whole seconds since 1970, negative for earlier times. Ticks of 116444736010000000 give
  // 11644473601 - 11644473600 = 1.
  status->modified_time = static_cast<int64_t>(ticks / 10000000u) - static_cast<int64_t>(kEpochTicks / 10000000u);
  return true;
}

bool platform_folder_list(const char* path, PlatformFolderEntryFn fn, void* user) {
  if (!path || !*path) return false;
  std::string pattern = path;
  // Both "maps" and "maps/" end up as the search pattern "maps\*" after wide_path.
  if (pattern.back() != '/' && pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  std::wstring w = wide_path(pattern.c_str());
  if (w.empty()) return false;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(w.c_str(), &data);
  // No match at all counts as an empty folder and gives true; a folder that does not exist reports
  // another error and gives false.
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
    std::string name = utf8_name(data.cFileName);
    // The name is valid only during the call, so fn must copy it to keep it.
    if (!name.empty()) fn(name.c_str(), user);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return true;
}

bool platform_folder_make(const char* path) {
  std::wstring w = wide_path(path);
  // Makes only the last folder of the path; it fails if the parent is missing or the folder
  // already exists.
  return !w.empty() && CreateDirectoryW(w.c_str(), nullptr) != 0;
}

bool platform_file_delete(const char* path) {
  std::wstring w = wide_path(path);
  return !w.empty() && DeleteFileW(w.c_str()) != 0;
}

bool platform_file_rename(const char* from, const char* to) {
  std::wstring a = wide_path(from);
  std::wstring b = wide_path(to);
  if (a.empty() || b.empty()) return false;
  DWORD attributes = GetFileAttributesW(a.c_str());
  // MoveFileExW would move folders too, so they are refused here.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Replaces an existing target and returns only once the move is on the disk. Copying is not
  // allowed, so a rename to another volume fails.
  return MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
