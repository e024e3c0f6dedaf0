/*
 * Gives the program files and folders over POSIX calls. An open file keeps its own position and
 * hands it to pread and pwrite, so the descriptor's kernel offset plays no part and a seek only
 * changes a number. Reads go through a read-ahead buffer that read_at fills; writes empty that
 * buffer and go straight to the descriptor. The functions that work on paths need no open file and
 * answer false for a null or empty path.
 */
#include "platform/file.h"
#include "platform/file_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

// Owns the descriptor and the read-ahead buffer until one of the two close functions frees both.
// position is the byte offset where the next read or write starts.
struct PlatformFile {
  int fd;
  int64_t position;
  FileReadAhead ahead;
};

namespace {
// One positioned read, retried on interruption; 0 at the end or on an error.
size_t read_at(int fd, void* dst, size_t n, int64_t offset) {
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(dst);
  while (done < n) {
    size_t chunk = n - done;
    // Caps one call at 1 GiB, which fits ssize_t even where that has 32 bits. A request for 3 GiB
    // takes at least three calls.
    if (chunk > (1u << 30)) chunk = 1u << 30;
    ssize_t r = pread(fd, out + done, chunk, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (r < 0 && errno == EINTR) continue;
    // Zero is the end of the file. Bytes from earlier rounds still count, so the result is then
    // short rather than 0.
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}
}  // namespace

PlatformFile* platform_file_open(const char* path, PlatformFileMode mode, size_t read_buffer_bytes) {
  if (!path || !*path) return nullptr;
  int flags = O_CLOEXEC;
  switch (mode) {
    case kPlatformFileRead: flags |= O_RDONLY; break;
    case kPlatformFileUpdate: flags |= O_RDWR; break;
    case kPlatformFileCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    default: return nullptr;
  }
  int fd;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  // open() accepts a folder for reading, so the type is checked on the descriptor afterwards.
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  auto* f = new (std::nothrow) PlatformFile{fd, 0, {}};
  if (!f) {
    close(fd);
    return nullptr;
  }
  file_read_ahead_make(f->ahead, read_buffer_bytes);
  return f;
}

void platform_file_close(PlatformFile* file) {
  if (!file) return;
  close(file->fd);
  file_read_ahead_free(file->ahead);
  delete file;
}

// The handle is gone after this call even when it returns false. fsync has to come before close,
// which gives up the descriptor, and a failed sync does not skip the close.
bool platform_file_commit_close(PlatformFile* file) {
  if (!file) return false;
  bool synced = fsync(file->fd) == 0;
  bool closed = close(file->fd) == 0;
  file_read_ahead_free(file->ahead);
  delete file;
  return synced && closed;
}

size_t platform_file_read(PlatformFile* file, void* buffer, size_t n) {
  // Lets the shared read-ahead code fetch from this descriptor at an offset it chooses, without a
  // seek.
  return file_read_ahead(file->ahead, file->position, buffer, n, [file](void* dest, size_t count, int64_t at) {
    return read_at(file->fd, dest, count, at);
  });
}

size_t platform_file_write(PlatformFile* file, const void* buffer, size_t n) {
  file->ahead.length = 0;  // a write makes the read-ahead stale
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    size_t chunk = n - done;
    if (chunk > (1u << 30)) chunk = 1u << 30;
    ssize_t w = pwrite(file->fd, in + done, chunk, static_cast<off_t>(file->position));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
    // Moves with each partial write, so after an error the position still stands just past the
    // last byte written.
    file->position += w;
  }
  return done;
}

int64_t platform_file_size(PlatformFile* file) {
  struct stat st {};
  if (fstat(file->fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// A seek that cannot be done leaves the position alone and returns it, so the caller must compare
// the result with what it asked for. Going past the end is allowed.
int64_t platform_file_seek(PlatformFile* file, int64_t offset, PlatformSeekOrigin origin) {
  int64_t base;
  switch (origin) {
    case kPlatformSeekSet: base = 0; break;
    case kPlatformSeekCurrent: base = file->position; break;
    case kPlatformSeekEnd: base = platform_file_size(file); break;
    default: return file->position;
  }
  // Catches a failed size query, which gives -1 as the base for kPlatformSeekEnd.
  if (base < 0) return file->position;
  // Tested before the addition. From base 10, an offset of -11 is refused because 10 < 11, while
  // -10 gives position 0; the other side stops the sum from passing INT64_MAX.
  if (offset < 0 ? base < -offset : offset > INT64_MAX - base) return file->position;
  file->position = base + offset;
  return file->position;
}

int64_t platform_file_tell(const PlatformFile* file) { return file->position; }

bool platform_file_stat(const char* path, PlatformFileStatus* status) {
  *status = PlatformFileStatus{};
  struct stat st {};
  if (!path || !*path || stat(path, &st) != 0) return false;
  status->exists = true;
  status->is_folder = S_ISDIR(st.st_mode);
  // A folder's st_size says nothing about its contents, so it is reported as 0.
  status->size = status->is_folder ? 0 : static_cast<uint64_t>(st.st_size);
  status->modified_time = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool platform_folder_list(const char* path, PlatformFolderEntryFn fn, void* user) {
  if (!path || !*path) return false;
  DIR* d = opendir(path);
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    fn(e->d_name, user);
  }
  closedir(d);
  return true;
}

bool platform_folder_make(const char* path) { return path && *path && mkdir(path, 0777) == 0; }

bool platform_file_delete(const char* path) {
  // lstat looks at a link itself, so a link to a folder is not taken for a folder and unlink
  // removes just the link.
  struct stat st {};
  if (!path || !*path || lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(path) == 0;
}

// An existing file at the new path is replaced, as rename() does. Folders are refused.
bool platform_file_rename(const char* from, const char* to) {
  if (!from || !to || !*from || !*to) return false;
  struct stat st {};
  if (lstat(from, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return std::rename(from, to) == 0;
}
