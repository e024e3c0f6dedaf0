#pragma once
// 24-bit BMP files as the frame dumps write them: a small reader (uncompressed 24-bit, rows bottom
// up or top down) and a writer of the same form, for comparing a dump with a reference picture and
// leaving both on disk when they differ.
#include <cstdint>
#include <string>
#include <vector>

namespace bmpfile {

// A picture of blue, green, red bytes, rows top first, no padding.
struct Rgb24 {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> bgr;
  bool operator==(const Rgb24& o) const { return w == o.w && h == o.h && bgr == o.bgr; }
};

// Reads the file; false with the reason in `why` for a file that is not an uncompressed 24-bit
// BMP or is cut short.
bool read(const std::string& path, Rgb24* out, std::string* why);
// Writes the picture bottom up with each row padded to a multiple of 4 bytes; false when the file
// cannot be written.
bool write(const std::string& path, const Rgb24& picture);

}  // namespace bmpfile
