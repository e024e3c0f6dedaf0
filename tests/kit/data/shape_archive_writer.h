#pragma once
// Writer of shape files: the "SHPI"/"SHPF" archive with its directory of named images, each image
// a 16-byte header and pixel rows in one of the six formats (4- and 8-bit indexes, 15-, 16-, 24-
// and 32-bit colour, or their 0x68 + k aliases), with an optional attached palette of 8-bit or
// 6-bit components and further attached blocks of any type.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace shapefile {

// Format codes and their bits per pixel.
constexpr uint8_t kFormat4 = 0x7A, kFormat8 = 0x7B, kFormat15 = 0x7E, kFormat16 = 0x78, kFormat24 = 0x7F,
                  kFormat32 = 0x7D;
constexpr uint8_t kPalette8bit = 0x24, kPalette6bit = 0x22;
uint32_t format_bits(uint8_t code);  // 4, 8, 15, 16, 24, 32 for the codes above and their aliases
// Bytes of a row of `width` pixels (bits rounded up to even, then up to whole bytes).
uint32_t row_bytes(uint8_t code, int32_t width);

struct Block {  // an attached block: its type byte and what follows its 16-byte header
  uint8_t type = 0;
  std::vector<uint8_t> body;
  std::array<uint8_t, 12> header{};  // header bytes 4..15 (after the type and next offset)
};

struct Image {
  std::array<char, 4> name{};  // four bytes compared as one word
  uint8_t format = kFormat8;
  int16_t width = 0, height = 0;
  int16_t x_centre = 0, y_centre = 0, x_pos = 0, y_pos = 0;
  // Pixel values, row by row, left to right: indexes, 16-bit words, 0x00RRGGBB or 0xAARRGGBB.
  std::vector<uint32_t> pixels;
  std::vector<Block> attached;  // chained after the image in this order
};

// An attached palette block from 256 (r, g, b) triplets.
Block palette_block(uint8_t type, const std::vector<std::array<uint8_t, 3>>& triplets);

// A point record (type 0x7c): byte +4 the point count, then the points as pairs of int32 from +8
// (the first in the header's last eight bytes). `count` is written as given, so a test can claim
// more points than follow.
constexpr uint8_t kPointRecord = 0x7C;
Block point_block(const std::vector<std::array<int32_t, 2>>& points, uint8_t count);
Block point_block(const std::vector<std::array<int32_t, 2>>& points);

// The image's bytes: header, rows (each padded to whole bytes), then its attached blocks.
std::vector<uint8_t> image_bytes(const Image& image);

// The whole file: magic, the total length (left at 0 unless `with_length`), the count, a
// directory id of 0, the directory, then the images in order, each aligned to 4 bytes.
std::string archive_bytes(const std::vector<Image>& images, const char* magic = "SHPI", bool with_length = false);

// Offset of image n's header in archive_bytes (for tests that damage a file by hand).
uint32_t image_offset(const std::string& archive, uint32_t n);

}  // namespace shapefile
