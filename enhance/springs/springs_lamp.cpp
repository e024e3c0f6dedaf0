/*
 * Puts a redrawn image in place of one image of a road file as the game reads that file, leaving
 * the file on disk as it is. springs_lamp_prepare finds the image through the file's nested
 * containers, reads its pixels into g_pixels and lets compose repaint the upper rows.
 * springs_lamp_overlay then copies the part of g_pixels that falls inside a read over the guest's
 * buffer. The two share g_offset, so the overlay does nothing until prepare has succeeded.
 */
#include "enhance/springs/springs_lamp.h"

#include <cstring>

#include "enhance/springs/springs_state.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/win32/crc32.h"
#include "platform/file.h"

namespace {
constexpr const char* kRoadFile = "simdata/etrackfm/tr5_001.fam";
constexpr uint32_t kDirectoryEntriesMax = 1024;
constexpr uint8_t kImageType8Bit = 0x7B;
constexpr uint32_t kMirrorRows = 26;  // rows 0..25 take rows 51..26

uint8_t g_pixels[kSpringsLampBytes];
// -1 is not tried yet, -2 tried and failed, anything else the file offset of g_pixels' first byte.
int64_t g_offset = -1;

uint32_t word32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t word16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

bool read_at(PlatformFile* f, int64_t at, void* dst, size_t n) {
  if (platform_file_seek(f, at, kPlatformSeekSet) != at) return false;
  return platform_file_read(f, dst, n) == n;
}

// Walks the containers to the "01A0" image and reads its pixels; the pixels' file offset, or -1.
int64_t locate(PlatformFile* f) {
  uint8_t head[16];
  if (!read_at(f, 0, head, 12) || std::memcmp(head, "wwww", 4) != 0 || word32(head + 4) == 0) return -1;
  int64_t o1 = word32(head + 8);
  if (!read_at(f, o1, head, 12) || std::memcmp(head, "wwww", 4) != 0 || word32(head + 4) == 0) return -1;
  int64_t p = o1 + word32(head + 8);
  if (p <= 0) return -1;
  if (!read_at(f, p, head, 16) || std::memcmp(head, "SHPI", 4) != 0) return -1;
  uint32_t n = word32(head + 8);
  if (n == 0) return -1;
  // Bounds the search when the header gives a large count: of 5000 entries only the first 1024 are
  // read.
  uint32_t searched = n < kDirectoryEntriesMax ? n : kDirectoryEntriesMax;
  int64_t e = -1;
  for (uint32_t i = 0; i < searched; ++i) {
    uint8_t entry[8];
    if (!read_at(f, p + 16 + 8 * static_cast<int64_t>(i), entry, 8)) return -1;
    if (std::memcmp(entry, "01A0", 4) == 0) {
      e = word32(entry + 4);
      break;
    }
  }
  if (e < 0) return -1;
  if (!read_at(f, p + e, head, 16)) return -1;
  if (head[0] != kImageType8Bit || word16(head + 4) != kSpringsLampWidth || word16(head + 6) != kSpringsLampHeight)
    return -1;
  if (!read_at(f, p + e + 16, g_pixels, kSpringsLampBytes)) return -1;
  return p + e + 16;
}

// Rows 26 to 51 are only read, so copying row 51 to 0, 50 to 1 and so on never overwrites a row
// still to be used.
void compose() {
  for (uint32_t r = 0; r < kMirrorRows; ++r) {
    std::memcpy(g_pixels + r * kSpringsLampWidth, g_pixels + (51 - r) * kSpringsLampWidth, kSpringsLampWidth);
  }
  for (uint32_t y = 0; y < kMirrorRows; ++y) {
    for (uint32_t x = 0; x < kSpringsLampWidth; ++x) {
      float fx = static_cast<float>(x);
      float fy = static_cast<float>(y);
      float ax = fx - 36.0f, ay = fy - 14.5f;
      float bx = fx - 35.0f, by = fy - 13.0f;
      float d1 = ax * ax + ay * ay;
      float d2 = bx * bx + by * by;
      // The limits are squared radii, here 9.8 squared, which saves the root. Pixels outside keep
      // their mirrored value. Inside, the rings round the second centre win over those round the
      // first: (36, 14) has d2 = 2 and gets 40, (45, 14) has d1 = 81.25 and d2 = 101 and gets 97.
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
      g_pixels[y * kSpringsLampWidth + x] = v;
    }
  }
}
}  // namespace

int springs_lamp_prepare(const char* normalised, const char* host_path) {
  if (!springs_track_active() || !normalised || std::strcmp(normalised, kRoadFile) != 0) return 0;
  if (g_offset != -1) return g_offset >= 0 ? 1 : 0;
  PlatformFile* f = platform_file_open(host_path, kPlatformFileRead);
  int64_t at = f ? locate(f) : -1;
  platform_file_close(f);
  if (at < 0) {
    g_offset = -2;
    host_log("race: Rudir Eredivo: TR8_R01.FAM has another layout, its road edges stay");
    return 0;
  }
  compose();
  g_offset = at;
  host_log("race: Rudir Eredivo' road-edge lamps drawn (TR8_R01.FAM 01A0 at %ld, crc %08x)", static_cast<long>(at),
           emu_crc32(g_pixels, kSpringsLampBytes));
  return 1;
}

void springs_lamp_overlay(int64_t position, uint32_t buffer, uint32_t count) {
  if (g_offset < 0) return;
  int64_t c = g_offset;
  // Only the overlap of the read and the block is written: with the block at 1000, a read of 300
  // bytes from 900 gets the block's first 200 bytes at buffer + 100, if the block is that long.
  int64_t lo = position > c ? position : c;
  int64_t end = position + static_cast<int64_t>(count);
  int64_t block_end = c + static_cast<int64_t>(kSpringsLampBytes);
  int64_t hi = end < block_end ? end : block_end;
  if (hi <= lo) return;
  guest_write(buffer + static_cast<uint32_t>(lo - position), g_pixels + (lo - c), static_cast<uint32_t>(hi - lo));
}

int64_t springs_lamp_offset() { return g_offset; }
const uint8_t* springs_lamp_pixels() { return g_pixels; }

void springs_lamp_reset() {
  g_offset = -1;
  std::memset(g_pixels, 0, sizeof g_pixels);
}
