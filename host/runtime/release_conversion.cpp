/*
 * Recognises a European program file by the CRC-32 of its prefix and rewrites it in place. The
 * block moves must come first, because the patch records then apply to the moved layout, and the
 * closing checksum decides whether the conversion succeeded.
 */
#include "host/runtime/release_conversion.h"

#include <cstring>
#include <memory>
#include <new>

#include "host/runtime/crc32.h"

namespace {
// One block of strings lies 4 bytes, and the code and data after it 16 bytes, earlier in the
// European file than in the USA file; the moves put both in the USA file's places.
constexpr uint32_t kStringsFrom = 0x38EA1;
constexpr uint32_t kStringsTo = 0x38EA5;
constexpr uint32_t kStringsBytes = 383;
// The strings end where the body starts: 0x38EA1 + 383 = 0x39020. After the moves they end at
// 0x39024, and neither move writes the 12 bytes from there to 0x39030.
constexpr uint32_t kBodyFrom = 0x39020;
constexpr uint32_t kBodyTo = 0x39030;
constexpr uint32_t kBodyBytes = 471504;
}  // namespace

ReleaseKind release_identify(const uint8_t* file, size_t size, const ReleaseConversionData& data) {
  if (!data.known || size < kReleaseCheckedBytes) return kReleaseOther;
  return crc32_compute(file, kReleaseCheckedBytes) == data.european_crc ? kReleaseEuropean : kReleaseOther;
}

bool release_convert(uint8_t* file, size_t size, const ReleaseConversionData& data) {
  if (size != kReleaseFileSize) return false;
  // The strings move overwrites the first 4 bytes of the body's source, so the body is copied from
  // this untouched duplicate.
  std::unique_ptr<uint8_t[]> aside(new (std::nothrow) uint8_t[size]);
  if (!aside) return false;
  std::memcpy(aside.get(), file, size);
  std::memmove(file + kStringsTo, file + kStringsFrom, kStringsBytes);
  std::memcpy(file + kBodyTo, aside.get() + kBodyFrom, kBodyBytes);
  aside.reset();

  for (uint32_t i = 0; i < data.delta_count; ++i) {
    const ReleaseDelta& d = data.deltas[i];
    if (d.offset > size - 4) return false;
    uint8_t* p = file + d.offset;
    uint32_t word = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    // Unsigned addition wraps, so a delta of -16 turns 0x00439030 into 0x00439020.
    word += static_cast<uint32_t>(static_cast<int32_t>(d.delta));
    for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(word >> (8 * b));
  }
  for (uint32_t i = 0; i < data.mask_count; ++i) {
    const ReleaseMask& m = data.masks[i];
    if (m.offset >= size) return false;
    file[m.offset] = static_cast<uint8_t>(file[m.offset] ^ m.mask);
  }
  return crc32_compute(file, kReleaseCheckedBytes) == data.usa_crc;
}
