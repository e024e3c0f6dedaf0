/*
 * Serialises images and their attached blocks into an archive held in a string. archive_bytes
 * reserves the header and directory, then appends what image_bytes returns for each image and
 * records where it landed. Within an image the blocks form a chain, each first word holding a type
 * and the distance to the next block, 0 at the last. Every image's length is a multiple of 4,
 * which keeps the images aligned without padding between them.
 */
#include "tests/kit/data/shape_archive_writer.h"

#include <cstring>

namespace shapefile {

namespace {

// The alias 0x6B becomes 0x7B, for example, so format_bits needs cases for the main codes alone.
uint8_t normal(uint8_t code) { return (code >= 0x68 && code <= 0x6F) ? static_cast<uint8_t>(code + 0x10) : code; }

// Writes in place without growing the vector, so the caller must have sized it already.
void shape_put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void shape_put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  shape_put16(v, at, x);
  shape_put16(v, at + 2, x >> 16);
}

// A 16-byte block header: type byte, then the 24-bit offset to the next block.
void put_first_word(std::vector<uint8_t>& v, size_t at, uint8_t type, int32_t next) {
  // Type 0x7B with a next of 24 is stored as the bytes 7B 18 00 00. The distance counts from this
  // block's own start and keeps 24 bits.
  shape_put32(v, at, (static_cast<uint32_t>(next) << 8) | type);
}

}  // namespace

uint32_t format_bits(uint8_t code) {
  switch (normal(code)) {
    case kFormat4: return 4;
    case kFormat8: return 8;
    case kFormat15: return 15;
    case kFormat16: return 16;
    case kFormat24: return 24;
    case kFormat32: return 32;
    default: return 0;
  }
}

uint32_t row_bytes(uint8_t code, int32_t width) {
  // A 15-bit pixel counts as 16 bits. Five 4-bit pixels take 20 bits, hence 3 bytes, and an
  // unknown code gives 0.
  return width <= 0 ? 0 : ((format_bits(code) + 1) / 2 * 2 * static_cast<uint32_t>(width) + 7) / 8;
}

Block palette_block(uint8_t type, const std::vector<std::array<uint8_t, 3>>& triplets) {
  Block b{type, std::vector<uint8_t>(768)};
  // Missing triplets stay zero and those past 256 are ignored; components are copied unscaled,
  // whatever the palette type.
  for (size_t i = 0; i < 256 && i < triplets.size(); ++i) std::memcpy(&b.body[3 * i], triplets[i].data(), 3);
  return b;
}

std::vector<uint8_t> image_bytes(const Image& image) {
  const uint32_t row = row_bytes(image.format, image.width);
  const uint32_t rows = image.height > 0 ? static_cast<uint32_t>(image.height) : 0;
  // The rows are padded together, not one by one: three rows of 3 bytes take 12.
  std::vector<uint8_t> v(16 + ((row * rows + 3) & ~3u));
  shape_put16(v, 4, static_cast<uint16_t>(image.width));
  shape_put16(v, 6, static_cast<uint16_t>(image.height));
  shape_put16(v, 8, static_cast<uint16_t>(image.x_centre));
  shape_put16(v, 10, static_cast<uint16_t>(image.y_centre));
  shape_put16(v, 12, static_cast<uint16_t>(image.x_pos));
  shape_put16(v, 14, static_cast<uint16_t>(image.y_pos));
  const uint32_t bits = format_bits(image.format);
  for (uint32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const size_t i = y * static_cast<uint32_t>(image.width) + static_cast<uint32_t>(x);
      // Pixels missing from a short list are written as 0.
      const uint32_t p = i < image.pixels.size() ? image.pixels[i] : 0;
      const size_t at = 16 + y * row;
      switch (bits) {
        // The even pixel takes the low half of the byte, so 1 then 2 gives 0x21. The OR relies on
        // the buffer starting at zero.
        case 4: v[at + x / 2] |= static_cast<uint8_t>((p & 0x0F) << ((x & 1) ? 4 : 0)); break;
        case 8: v[at + x] = static_cast<uint8_t>(p); break;
        case 15:
        case 16: shape_put16(v, at + 2 * x, p); break;
        case 24:
          v[at + 3 * x] = static_cast<uint8_t>(p);
          v[at + 3 * x + 1] = static_cast<uint8_t>(p >> 8);
          v[at + 3 * x + 2] = static_cast<uint8_t>(p >> 16);
          break;
        case 32: shape_put32(v, at + 4 * x, p); break;
        default: break;
      }
    }
  }
  // The chain: the image, then each attached block, each first word pointing at the next.
  size_t previous = 0;
  uint8_t previous_type = image.format;
  for (const Block& b : image.attached) {
    const size_t at = v.size();
    // A first word can be written only once the next block's position is known, so it is filled in
    // one step late. An 8-bit image of 4 by 2 takes 24 bytes, so its first attached block starts
    // at 24.
    put_first_word(v, previous, previous_type, static_cast<int32_t>(at - previous));
    v.resize(at + 16 + ((b.body.size() + 3) & ~size_t{3}));
    std::memcpy(&v[at + 16], b.body.data(), b.body.size());
    std::memcpy(&v[at + 4], b.header.data(), b.header.size());
    previous = at;
    previous_type = b.type;
  }
  put_first_word(v, previous, previous_type, 0);
  return v;
}

Block point_block(const std::vector<std::array<int32_t, 2>>& points, uint8_t count) {
  Block b{kPointRecord, {}};
  b.header[0] = count;
  std::vector<uint8_t> all(8 * points.size());
  for (size_t k = 0; k < points.size(); ++k) {
    for (size_t j = 0; j < 2; ++j) {
      const auto u = static_cast<uint32_t>(points[k][j]);
      for (size_t i = 0; i < 4; ++i) all[8 * k + 4 * j + i] = static_cast<uint8_t>(u >> (8 * i));
    }
  }
  // Three points make 24 bytes: the first 8 go to block bytes 8 to 15, which are header entries 4
  // to 11, and the other 16 become the body.
  for (size_t i = 0; i < 8 && i < all.size(); ++i) b.header[4 + i] = all[i];
  if (all.size() > 8) b.body.assign(all.begin() + 8, all.end());
  return b;
}

Block point_block(const std::vector<std::array<int32_t, 2>>& points) {
  return point_block(points, static_cast<uint8_t>(points.size()));
}

std::string archive_bytes(const std::vector<Image>& images, const char* magic, bool with_length) {
  std::vector<uint8_t> v(16 + 8 * images.size());
  std::memcpy(&v[0], magic, 4);
  shape_put32(v, 8, static_cast<uint32_t>(images.size()));
  for (size_t n = 0; n < images.size(); ++n) {
    const std::vector<uint8_t> bytes = image_bytes(images[n]);
    // Taken before the bytes are appended, so it is the image's file offset; with two images the
    // first starts at 16 + 8 * 2 = 32.
    const size_t at = v.size();
    std::memcpy(&v[16 + 8 * n], images[n].name.data(), 4);
    shape_put32(v, 16 + 8 * n + 4, static_cast<uint32_t>(at));
    v.insert(v.end(), bytes.begin(), bytes.end());
  }
  if (with_length) shape_put32(v, 4, static_cast<uint32_t>(v.size()));
  return std::string(v.begin(), v.end());
}

uint32_t image_offset(const std::string& archive, uint32_t n) {
  uint32_t v = 0;
  // Copies in the host's byte order, which matches the file on a little-endian machine. n must be
  // below the image count.
  std::memcpy(&v, archive.data() + 16 + 8 * n + 4, 4);
  return v;
}

}  // namespace shapefile
