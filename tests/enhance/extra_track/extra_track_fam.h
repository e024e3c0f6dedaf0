#pragma once
// A made-up track texture file with the container layout the lamp overlay looks for.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "enhance/extra_track/extra_track_texture.h"

namespace extra_track_test {

struct FamLayout {
  const char* outer_tag = "wwww";
  uint32_t outer_count = 1;
  const char* inner_tag = "wwww";
  uint32_t inner_count = 1;
  const char* archive_tag = "SHPI";
  uint32_t shape_count = 3;
  uint32_t lamp_entry = 1;  // directory index of "01A0"; >= shape_count: none
  uint8_t image_type = 0x7B;
  uint16_t width = 71;
  uint16_t height = 143;
  bool cut_pixels = false;  // the file ends inside the pixels
};

constexpr uint32_t kOuterOffset = 16;  // o1
constexpr uint32_t kInnerOffset = 32;  // o2, from o1
constexpr uint32_t kArchive = kOuterOffset + kInnerOffset;  // p

inline void put32(std::string& s, size_t at, uint32_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void put_tag(std::string& s, size_t at, const char* tag) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  std::memcpy(&s[at], tag, 4);
}

// The file pixel at (x, y) of the road-edge image.
inline uint8_t file_pixel(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 3 + y * 7 + 11) & 0xFF); }

// The shape archive's offset e of the "01A0" image (from p).
inline uint32_t lamp_image_offset(const FamLayout& l) { return 16 + 8 * l.shape_count + 64; }
// File offset of the image's pixels.
inline uint32_t lamp_pixels_offset(const FamLayout& l) { return kArchive + lamp_image_offset(l) + 16; }

inline std::string make_fam(const FamLayout& l = {}) {
  std::string s;
  put_tag(s, 0, l.outer_tag);
  put32(s, 4, l.outer_count);
  put32(s, 8, kOuterOffset);
  put_tag(s, kOuterOffset, l.inner_tag);
  put32(s, kOuterOffset + 4, l.inner_count);
  put32(s, kOuterOffset + 8, kInnerOffset);
  put_tag(s, kArchive, l.archive_tag);
  put32(s, kArchive + 4, 0);
  put32(s, kArchive + 8, l.shape_count);
  put_tag(s, kArchive + 12, "G315");
  uint32_t e = lamp_image_offset(l);
  for (uint32_t i = 0; i < l.shape_count && i < 2000; ++i) {
    size_t at = kArchive + 16 + 8 * static_cast<size_t>(i);
    if (i == l.lamp_entry) {
      put_tag(s, at, "01A0");
      put32(s, at + 4, e);
    } else {
      char name[5];
      std::snprintf(name, sizeof name, "%04u", i % 10000);
      if (std::strcmp(name, "01A0") == 0) name[0] = 'x';
      put_tag(s, at, name);
      put32(s, at + 4, 16);  // a dummy image elsewhere
    }
  }
  size_t header = kArchive + e;
  s.resize(header + 16 + kLampImageBytes + 100, '\0');
  s[header] = static_cast<char>(l.image_type);
  s[header + 4] = static_cast<char>(l.width & 0xFF);
  s[header + 5] = static_cast<char>(l.width >> 8);
  s[header + 6] = static_cast<char>(l.height & 0xFF);
  s[header + 7] = static_cast<char>(l.height >> 8);
  for (uint32_t y = 0; y < kLampImageHeight; ++y) {
    for (uint32_t x = 0; x < kLampImageWidth; ++x) {
      s[header + 16 + y * kLampImageWidth + x] = static_cast<char>(file_pixel(x, y));
    }
  }
  for (size_t i = 0; i < 100; ++i) s[header + 16 + kLampImageBytes + i] = static_cast<char>(0xEE);
  if (l.cut_pixels) s.resize(header + 16 + kLampImageBytes - 1);
  return s;
}

// The composed image's pixel, worked out in double precision from the description of the lamp.
inline uint8_t composed_pixel(uint32_t x, uint32_t y) {
  if (y >= 26) return file_pixel(x, y);
  uint8_t mirrored = file_pixel(x, 51 - y);
  double d1 = (x - 36.0) * (x - 36.0) + (y - 14.5) * (y - 14.5);
  double d2 = (x - 35.0) * (x - 35.0) + (y - 13.0) * (y - 13.0);
  if (d1 > 9.8 * 9.8) return mirrored;
  if (d2 <= 4.3 * 4.3) return 40;
  if (d2 <= 5.3 * 5.3) return 62;
  if (d2 <= 6.2 * 6.2) return 24;
  if (d1 <= 8.6 * 8.6) return 48;
  return 97;
}

}  // namespace extra_track_test
