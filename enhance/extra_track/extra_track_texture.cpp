/*
 * Finds one 8-bit image inside nested containers, alters a copy of its pixels in memory and lays
 * that copy over later file reads. The open call does the search once and keeps the outcome in the
 * offset, which also tells whether the pixel buffer may be used. The overlay call then works from
 * the offset and buffer alone, so an open must have succeeded before it has an effect.
 */
#include "enhance/extra_track/extra_track_texture.h"

#include <cstring>

#include "enhance/extra_track/extra_track_state.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/win32/crc32.h"
#include "platform/file.h"

namespace {
constexpr const char* kRoadFile = "simdata/etrackfm/tr5_001.fam";
constexpr uint32_t kDirectoryEntriesMax = 1024;
constexpr uint8_t kImageType8Bit = 0x7B;
constexpr uint32_t kMirrorRows = 26;  // rows 0..25 take rows 51..26

uint8_t g_lamp_pixels[kLampImageBytes];
int64_t g_lamp_offset = -1;

uint32_t texture_word32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t texture_word16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

// A short read counts as failure, so the headers below are never judged on partly filled bytes.
bool texture_read_at(PlatformFile* f, int64_t at, void* dst, size_t n) {
  if (platform_file_seek(f, at, kPlatformSeekSet) != at) return false;
  return platform_file_read(f, dst, n) == n;
}

// Walks the containers to the "01A0" image and reads its pixels; the pixels' file offset, or -1.
int64_t texture_locate(PlatformFile* f) {
  uint8_t head[16];
  if (!texture_read_at(f, 0, head, 12) || std::memcmp(head, "wwww", 4) != 0 || texture_word32(head + 4) == 0) return -1;
  // Offsets are widened to 64 bits before they are added, so large values from the file cannot
  // wrap round to a small position.
  int64_t o1 = texture_word32(head + 8);
  if (!texture_read_at(f, o1, head, 12) || std::memcmp(head, "wwww", 4) != 0 || texture_word32(head + 4) == 0) return -1;
  // Each offset counts from the start of its own container, so the inner one is added to o1, and
  // the image's to p further down.
  int64_t p = o1 + texture_word32(head + 8);
  if (p <= 0) return -1;
  if (!texture_read_at(f, p, head, 16) || std::memcmp(head, "SHPI", 4) != 0) return -1;
  uint32_t n = texture_word32(head + 8);
  if (n == 0) return -1;
  uint32_t searched = n < kDirectoryEntriesMax ? n : kDirectoryEntriesMax;
  int64_t e = -1;
  for (uint32_t i = 0; i < searched; ++i) {
    uint8_t entry[8];
    if (!texture_read_at(f, p + 16 + 8 * static_cast<int64_t>(i), entry, 8)) return -1;
    if (std::memcmp(entry, "01A0", 4) == 0) {
      e = texture_word32(entry + 4);
      break;
    }
  }
  if (e < 0) return -1;
  if (!texture_read_at(f, p + e, head, 16)) return -1;
  // The size must match exactly, as the read below fills a buffer of fixed size and the lamp is
  // placed by fixed coordinates.
  if (head[0] != kImageType8Bit || texture_word16(head + 4) != kLampImageWidth || texture_word16(head + 6) != kLampImageHeight)
    return -1;
  if (!texture_read_at(f, p + e + 16, g_lamp_pixels, kLampImageBytes)) return -1;
  return p + e + 16;
}

void texture_compose() {
  // Source rows 26 to 51 are never written here, so the order of copying does not matter: row 0
  // takes row 51, row 25 takes row 26.
  for (uint32_t r = 0; r < kMirrorRows; ++r) {
    std::memcpy(g_lamp_pixels + r * kLampImageWidth, g_lamp_pixels + (51 - r) * kLampImageWidth, kLampImageWidth);
  }
  for (uint32_t y = 0; y < kMirrorRows; ++y) {
    for (uint32_t x = 0; x < kLampImageWidth; ++x) {
      float fx = static_cast<float>(x);
      float fy = static_cast<float>(y);
      float ax = fx - 36.0f, ay = fy - 14.5f;
      float bx = fx - 35.0f, by = fy - 13.0f;
      float d1 = ax * ax + ay * ay;
      float d2 = bx * bx + by * by;
      // Limits are squared radii: the outer disc has radius 9.8 about (36, 14.5), and the inner
      // rings 4.3, 5.3 and 6.2 about (35, 13). Pixel (35, 13) has d2 = 0 and gets 40; pixel (36,
      // 5) has d1 = 90.25 and d2 = 65 and gets the rim's 97.
      if (d1 > 96.04f) continue;
      uint8_t v;
      if (d2 <= 18.49f) {
        v = 40;
      } else if (d2 <= 28.09f) {
        v = 62;
      } else if (d2 <= 38.44f) {
        v = 24;
      } else if (d1 <= 73.96f) {
        v = 48;
      } else {
        v = 97;
      }
      g_lamp_pixels[y * kLampImageWidth + x] = v;
    }
  }
}
}  // namespace

int extra_track_texture_open(const char* normalised, const char* host_path) {
  if (!extra_track_race() || !normalised || std::strcmp(normalised, kRoadFile) != 0) return 0;
  // Any outcome but -1 is final for the run, so a failed search is neither repeated nor logged
  // again.
  if (g_lamp_offset != -1) return g_lamp_offset >= 0 ? 1 : 0;
  PlatformFile* f = platform_file_open(host_path, kPlatformFileRead);
  int64_t at = f ? texture_locate(f) : -1;
  platform_file_close(f);
  if (at < 0) {
    g_lamp_offset = -2;
    host_log("race: Rudir Eredivo: TR8_R01.FAM has another layout, its road edges stay");
    return 0;
  }
  texture_compose();
  // Set only after composing, since an offset of 0 or more declares the pixels ready.
  g_lamp_offset = at;
  host_log("race: Rudir Eredivo' road-edge lamps drawn (TR8_R01.FAM 01A0 at %ld, crc %08x)", static_cast<long>(at),
           emu_crc32(g_lamp_pixels, kLampImageBytes));
  return 1;
}

void extra_track_texture_overlay(int64_t position, uint32_t buffer, uint32_t count) {
  if (g_lamp_offset < 0) return;
  int64_t c = g_lamp_offset;
  // Clips the read to the block. With the block at 1000, a read of 200 bytes from 900 gives lo =
  // 1000 and hi = 1100, so the first 100 pixels go to buffer + 100.
  int64_t lo = position > c ? position : c;
  int64_t end = position + static_cast<int64_t>(count);
  int64_t block_end = c + static_cast<int64_t>(kLampImageBytes);
  int64_t hi = end < block_end ? end : block_end;
  if (hi <= lo) return;
  guest_write(buffer + static_cast<uint32_t>(lo - position), g_lamp_pixels + (lo - c), static_cast<uint32_t>(hi - lo));
}

int64_t extra_track_texture_offset() { return g_lamp_offset; }
const uint8_t* extra_track_texture_pixels() { return g_lamp_pixels; }

void extra_track_texture_reset() {
  g_lamp_offset = -1;
  std::memset(g_lamp_pixels, 0, sizeof g_lamp_pixels);
}
