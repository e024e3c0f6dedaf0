// Frame dumps: the finished back buffer written as a 24-bit bottom-up BMP file.
#include <cstring>
#include <vector>

#include "devices/present/present_internal.h"
#include "platform/file.h"

namespace {

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

void write_bmp(const char* path, const uint8_t* bgra, uint32_t width, uint32_t height) {
  // BMP rows fill whole groups of four bytes: a width of 5 needs 15 bytes and takes (15 + 3) / 4 *
  // 4 = 16.
  uint32_t row_bytes = (3 * width + 3) / 4 * 4;
  uint8_t header[54] = {'B', 'M'};
  put32(header + 2, row_bytes * height + 54);
  put32(header + 10, 54);
  put32(header + 14, 40);
  put32(header + 18, width);
  put32(header + 22, height);
  put16(header + 26, 1);
  put16(header + 28, 24);
  PlatformFile* f = platform_file_open(path, kPlatformFileCreate);
  if (!f) return;  // skipped silently
  bool ok = platform_file_write(f, header, sizeof header) == sizeof header;
  std::vector<uint8_t> row(row_bytes, 0);
  // A positive height in the header means bottom-up, so the last picture row goes out first. A
  // failed write ends the loop.
  for (uint32_t y = height; ok && y-- > 0;) {
    const uint8_t* src = bgra + static_cast<size_t>(y) * width * 4;
    // Copies blue, green and red and leaves out the fourth byte; the padding at the row's end
    // stays 0.
    for (uint32_t x = 0; x < width; ++x) std::memcpy(&row[3 * x], src + 4 * x, 3);
    ok = platform_file_write(f, row.data(), row_bytes) == row_bytes;
  }
  platform_file_close(f);
}

}  // namespace

bool present_dump_request(const char* path) {
  Presenter& s = present_state();
  // A null path cancels a waiting request, while a path that is too long leaves it as it was.
  if (!path) {
    s.dump_path[0] = 0;
    return true;
  }
  size_t n = std::strlen(path);
  if (n >= kPresentDumpPathCapacity) return false;
  std::memcpy(s.dump_path, path, n + 1);
  return true;
}

void present_dump_write() {
  Presenter& s = present_state();
  int32_t w = 0, h = 0;
  const PresentGpu& gpu = present_gpu();
  gpu.back_buffer_size(&w, &h);
  if (w > 0 && h > 0) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
    // The read reports the size again, and a picture that no longer matches the buffer is not
    // written.
    if (gpu.read_back_buffer(pixels.data(), pixels.size(), &w, &h) &&
        pixels.size() == static_cast<size_t>(w) * static_cast<size_t>(h) * 4u) {
      write_bmp(s.dump_path, pixels.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    }
  }
  s.dump_path[0] = 0;  // cleared whether or not the file could be written
}
