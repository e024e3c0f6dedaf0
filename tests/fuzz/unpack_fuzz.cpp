// libFuzzer target for one packed-data decoder: the input, its kind byte set to the decoder's
// (KVRPV_FUZZ_KIND; 0 leaves it, for the dispatcher itself), is placed in guest memory and decoded
// through the unpack dispatcher, the game's way in, into a fenced output. A write outside the
// output or into the input, or a decoder that does not return, is a finding. The input ends at the
// end of guest memory, where the decoders stop reading: a damaged stream that runs past its input
// ends there at once instead of decoding the zeroed memory behind it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/lib/file/file_unpack.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kOut = 0x06000000;
constexpr uint32_t kFence = 4096;
constexpr uint8_t kFenceByte = 0xA5;
constexpr uint32_t kMaxOutput = 16u << 20;
constexpr uint32_t kFatal = 0x477A40;  // the fatal-error routine: a stop is an accepted ending

struct Stop {};

void fatal_routine(GuestCpuState&) { throw Stop{}; }
void fatal_hook(const char*) { throw Stop{}; }

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(file_unpack_routines, file_unpack_routine_count);
  dispatch_table_set(kFatal, fatal_routine);
  const uint32_t handlers[] = {kUnpackKindJLiteralRun, kUnpackKindJNewFill, kUnpackKindJRepeatedFill,
                               kUnpackKindJNibbleRun};
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kUnpackKindJHandlers + 4 * i, handlers[i]);
  host_fatal_set_hook(fatal_hook);
  made = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size < 5 || size > (1u << 20)) return 0;
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  std::vector<uint8_t> packed(data, data + size);
  if (KVRPV_FUZZ_KIND == 0x30) {
    packed[0] = static_cast<uint8_t>(0x30 + 2 * ((packed[0] & 0x7F) % 3));  // 0x30, 0x32 or 0x34
  } else if (KVRPV_FUZZ_KIND != 0) {
    packed[0] = KVRPV_FUZZ_KIND;
  }
  const uint32_t packed_at = kGuestMemorySize - static_cast<uint32_t>(size);
  guest_write(packed_at, packed.data(), static_cast<uint32_t>(size));
  uint32_t output = 0;
  try {
    output = call_args(c, kUnpackSize, 0x401000, {packed_at});
  } catch (const Stop&) {
    return 0;  // not a packed buffer the size query accepts: the fatal-error path, as it should
  }
  if (output > kMaxOutput) return 0;
  std::vector<uint8_t> fence(output + 2 * kFence, kFenceByte);
  guest_write(kOut - kFence, fence.data(), static_cast<uint32_t>(fence.size()));
  try {
    guest_slice_budget = 0x7FFFFFFF;
    call_args(c, kUnpackData, 0x401000, {packed_at, kOut, 0});
  } catch (const Stop&) {
  }
  for (uint32_t i = 0; i < kFence; ++i) {
    if (guest_r8(kOut - kFence + i) != kFenceByte || guest_r8(kOut + output + i) != kFenceByte) std::abort();
  }
  std::vector<uint8_t> after(size);
  guest_read(packed_at, after.data(), static_cast<uint32_t>(size));
  if (std::memcmp(after.data(), packed.data(), size) != 0) std::abort();
  return 0;
}
