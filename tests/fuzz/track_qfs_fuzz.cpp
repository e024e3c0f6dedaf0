// libFuzzer target for the track module's unpacker: the input is packed data, unpacked into a
// fenced output of the size its header announces. A write outside the output or into the input,
// or an unpacker that does not return, is a finding.
#include <vector>

#include "tests/fuzz/track_fuzz_guest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace track_fuzz;
  setup_once();
  if (size < 5 || size > (1u << 20)) return 0;
  GuestCpuState c;
  reset(c);
  constexpr uint32_t kPacked = 0x02000000, kCount = 0x01F00000;
  // The input sits just below a fence, so reading on past it reads fence bytes, not old input.
  std::vector<uint8_t> packed(data, data + size);
  guest_write(kPacked, packed.data(), static_cast<uint32_t>(size));
  std::memset(guest_ptr(kPacked + size), kFenceByte, kFence);
  const uint32_t at = (packed[0] & 1) != 0 ? 5 : 2;
  if (size < at + 3) return 0;
  const uint32_t out_size = (packed[at] << 16) | (packed[at + 1] << 8) | packed[at + 2];
  const uint32_t out = fenced_alloc(out_size);
  c.eax = kPacked;
  c.ebx = out;
  c.edx = kCount;
  call(c, kDecompressQfs, 0x401000);
  if (c.eax != out_size || guest_r32(kCount) > out_size) std::abort();
  check_fences();
  std::vector<uint8_t> after(size);
  guest_read(kPacked, after.data(), static_cast<uint32_t>(size));
  if (std::memcmp(after.data(), packed.data(), size) != 0) std::abort();
  return 0;
}
