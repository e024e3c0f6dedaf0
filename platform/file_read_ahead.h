#pragma once
// The read-ahead buffer both file backends keep in front of their positioned reads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

struct FileReadAhead {
  uint8_t* buffer;  // nullptr when the file has none
  size_t capacity;
  int64_t start;    // file offset of buffer[0]
  size_t length;    // valid bytes in the buffer
};

// Gives the buffer `bytes` of room (none for 0, or when the host has no memory for it).
inline void file_read_ahead_make(FileReadAhead& ra, size_t bytes) {
  ra = FileReadAhead{};
  if (bytes == 0) return;
  ra.buffer = new (std::nothrow) uint8_t[bytes];
  if (ra.buffer) ra.capacity = bytes;
}

inline void file_read_ahead_free(FileReadAhead& ra) {
  delete[] ra.buffer;
  ra = FileReadAhead{};
}

// Reads `n` bytes at `position` (advanced by what was read) through the buffer;
// read_at(dest, count, offset) is the backend's positioned read, 0 at the end or on an error.
template <typename ReadAt>
size_t file_read_ahead(FileReadAhead& ra, int64_t& position, void* buffer, size_t n, ReadAt read_at) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t total = 0;
  while (total < n) {
    if (ra.length > 0 && position >= ra.start && position < ra.start + static_cast<int64_t>(ra.length)) {
      size_t at = static_cast<size_t>(position - ra.start);
      size_t take = ra.length - at;
      if (take > n - total) take = n - total;
      std::memcpy(out + total, ra.buffer + at, take);
      total += take;
      position += static_cast<int64_t>(take);
      continue;
    }
    size_t want = n - total;
    if (!ra.buffer || want >= ra.capacity) {
      size_t got = read_at(out + total, want, position);
      total += got;
      position += static_cast<int64_t>(got);
      break;
    }
    size_t got = read_at(ra.buffer, ra.capacity, position);
    ra.start = position;
    ra.length = got;
    if (got == 0) break;
  }
  return total;
}
