#pragma once
// Host files and folders, by UTF-8 path ('/' or '\\' separators on Windows, '/' elsewhere).
//
// A PlatformFile keeps its own position; writes go to the host at once (nothing to flush), reads
// may be served from a read-ahead buffer of the size chosen at open.
#include <cstddef>
#include <cstdint>

// The separator the host shows in paths and joins them with.
#ifdef _WIN32
constexpr char kPlatformPathSeparator = '\\';
#else
constexpr char kPlatformPathSeparator = '/';
#endif

struct PlatformFile;  // opaque

enum PlatformFileMode : int32_t {
  kPlatformFileRead = 0,    // an existing file, read only
  kPlatformFileUpdate = 1,  // an existing file, read and write, kept as it is
  kPlatformFileCreate = 2,  // read and write; created, or emptied when it exists
};

enum PlatformSeekOrigin : int32_t {
  kPlatformSeekSet = 0,
  kPlatformSeekCurrent = 1,
  kPlatformSeekEnd = 2,
};

// Opens a file (never a folder); nullptr on failure. `read_buffer_bytes` > 0 gives the file a
// read-ahead buffer of that size.
PlatformFile* platform_file_open(const char* path, PlatformFileMode mode, size_t read_buffer_bytes = 0);
// Closes the file and releases it; nullptr is ignored.
void platform_file_close(PlatformFile* file);
// Makes what was written durable (on the disc, not only in the host's cache), then closes and
// releases the file: true only when both succeeded. For a file about to replace another.
bool platform_file_commit_close(PlatformFile* file);

// Reads up to `n` bytes at the position and advances it; returns the count read (0 at the end).
size_t platform_file_read(PlatformFile* file, void* buffer, size_t n);
// Writes `n` bytes at the position and advances it by the count written, which it returns.
size_t platform_file_write(PlatformFile* file, const void* buffer, size_t n);
// Moves the position; a target before the start fails and keeps the position. Returns the
// position afterwards (also on failure).
int64_t platform_file_seek(PlatformFile* file, int64_t offset, PlatformSeekOrigin origin);
int64_t platform_file_tell(const PlatformFile* file);
// The file's size in bytes, -1 when the host cannot tell.
int64_t platform_file_size(PlatformFile* file);

struct PlatformFileStatus {
  bool exists;
  bool is_folder;
  uint64_t size;           // bytes; 0 for a folder
  int64_t modified_time;   // seconds since 1970 (UTC)
};
// Status of a path; false (and a zeroed status) when the host knows no such file or folder.
bool platform_file_stat(const char* path, PlatformFileStatus* status);

// Calls `fn(name, user)` for every entry of a folder but "." and "..", names as the host keeps
// them. False when the folder cannot be read.
using PlatformFolderEntryFn = void (*)(const char* name, void* user);
bool platform_folder_list(const char* path, PlatformFolderEntryFn fn, void* user);

// Creates one folder (its parent must exist); true when it was made.
bool platform_folder_make(const char* path);
// Deletes a file (never a folder); true when it was deleted.
bool platform_file_delete(const char* path);
// Renames a file, replacing a file of the new name; true on success (on Windows written through
// to the disc before it returns).
bool platform_file_rename(const char* from, const char* to);
