// libFuzzer target for the widescreen run-list re-cut: the input is a run list as a game file
// holds it, placed so that its last byte is the last byte of guest memory (a read past it faults).
// A list the walk accepts is re-cut into a fenced block of the measured size; the copy must fill
// that size exactly, hold its own size word and the game's row count, give every row no more
// pieces than its runs have pixels, and leave the fences alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "enhance/widescreen/wide_run_list.h"
#include "host/runtime/guest_memory.h"

namespace {

constexpr uint32_t kOut = 0x06000000, kFence = 64;
constexpr uint8_t kGuard = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool made = false;
  if (!made) {
    if (!guest_memory_make()) std::abort();
    made = true;
  }
  if (size < 1 || size > 0x40000) return 0;
  const uint32_t list = kGuestMemorySize - static_cast<uint32_t>(size);
  std::memcpy(guest_ptr(list), data, size);
  const uint32_t bytes = wide_run_list_measure(list);
  if (bytes == 0) return 0;
  if (bytes < kWideRunListHeader || bytes > kWideRunListMaxBytes) std::abort();
  std::memset(guest_ptr(kOut - kFence), kGuard, bytes + 2 * kFence);
  wide_run_list_write(list, kOut, bytes);
  for (uint32_t i = 0; i < kFence; ++i) {
    if (guest_r8(kOut - kFence + i) != kGuard || guest_r8(kOut + bytes + i) != kGuard) std::abort();
  }
  if (guest_r32(kOut + 4) != bytes || guest_r16(kOut + 8) != guest_r16(list + 8)) std::abort();
  uint32_t p = kOut + kWideRunListHeader;
  for (uint32_t i = 0, rows = guest_r16(kOut + 8); i < rows; ++i) {
    if (p + 2 > kOut + bytes) std::abort();
    const uint32_t n = guest_r16(p);
    p += 2;
    for (uint32_t k = 0; k < n; ++k, p += 8) {
      if (p + 8 > kOut + bytes || guest_r16(p + 6) == 0) std::abort();  // every piece is a pixel at least
    }
  }
  if (p != kOut + bytes) std::abort();
  return 0;
}
