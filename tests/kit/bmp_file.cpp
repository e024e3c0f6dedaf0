/*
 * Converts between the bytes of a BMP file and a packed Rgb24 picture. Both directions hold the
 * whole file in one vector and reach the header fields by offset through `le` and `put`, so
 * neither the host's byte order nor struct padding matters. `read` checks the format, then the
 * size, then the room for the rows before it touches `out`, so a refused file leaves the caller's
 * picture as it was.
 */
#include "tests/kit/bmp_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace bmpfile {
namespace {

// Lowest byte first: 36 00 00 00 gives 54. The caller must know that `at + bytes` lies within `d`.
uint32_t le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(d[at + i]) << (8 * i);
  return v;
}
void put(std::vector<uint8_t>& d, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool read(const std::string& path, Rgb24* out, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') {
    *why = "not a BMP file";
    return false;
  }
  const uint32_t offset = le(d, 10, 4), info = le(d, 14, 4);
  const int32_t w = static_cast<int32_t>(le(d, 18, 4)), h = static_cast<int32_t>(le(d, 22, 4));
  if (info < 40 || le(d, 26, 2) != 1 || le(d, 28, 2) != 24 || le(d, 30, 4) != 0) {
    *why = "not an uncompressed 24-bit BMP";
    return false;
  }
  // Widened before the negation, since -2147483648 has no positive 32-bit counterpart. A negative
  // height marks rows stored top down.
  const int64_t tall = h < 0 ? -static_cast<int64_t>(h) : h;
  if (w <= 0 || w > 65536 || tall <= 0 || tall > 65536) {
    *why = "a picture size out of range";
    return false;
  }
  const int32_t rows = static_cast<int32_t>(tall);
  // A width of 5 has 15 pixel bytes and takes 16 in the file.
  const size_t row_bytes = (3 * static_cast<size_t>(w) + 3) / 4 * 4;
  // `offset > d.size()` is tested first so that the subtraction cannot wrap.
  if (offset < 54 || offset > d.size() || (d.size() - offset) / row_bytes < static_cast<size_t>(rows)) {
    *why = "the pixel rows run past the file's end";
    return false;
  }
  out->w = w;
  out->h = rows;
  out->bgr.resize(3 * static_cast<size_t>(w) * rows);
  for (int32_t y = 0; y < rows; ++y) {
    // Bottom up with 3 rows, picture row 0 is stored row 2.
    const size_t stored = h < 0 ? static_cast<size_t>(y) : static_cast<size_t>(rows - 1 - y);
    std::memcpy(&out->bgr[3 * static_cast<size_t>(w) * y], &d[offset + stored * row_bytes], 3 * static_cast<size_t>(w));
  }
  return true;
}

bool write(const std::string& path, const Rgb24& picture) {
  const size_t row_bytes = (3 * static_cast<size_t>(picture.w) + 3) / 4 * 4;
  // The zero fill supplies the row padding and the header fields not set below, among them the
  // compression word that `read` requires to be 0.
  std::vector<uint8_t> d(54 + row_bytes * picture.h, 0);
  d[0] = 'B';
  d[1] = 'M';
  put(d, 2, static_cast<uint32_t>(d.size()), 4);
  put(d, 10, 54, 4);
  put(d, 14, 40, 4);
  put(d, 18, static_cast<uint32_t>(picture.w), 4);
  put(d, 22, static_cast<uint32_t>(picture.h), 4);
  put(d, 26, 1, 2);
  put(d, 28, 24, 2);
  for (int32_t y = 0; y < picture.h; ++y)
    std::memcpy(&d[54 + row_bytes * (picture.h - 1 - y)], &picture.bgr[3 * static_cast<size_t>(picture.w) * y],
                3 * static_cast<size_t>(picture.w));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
  return static_cast<bool>(out);
}

}  // namespace bmpfile
