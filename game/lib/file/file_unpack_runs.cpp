// Kind 0x4A: control bytes whose top two bits pick a run handler through the game's table and
// whose low six bits count the bytes: literal runs, fill runs and runs sharing a high nibble.
#include <algorithm>
#include <cstring>

#include "game/lib/file/file_unpack.h"
#include "host/runtime/dispatch.h"
#include "game/lib/file/file_unpack_internal.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

// Output that stops silently at the unpacked size: the last control may count past it.
struct RunOutput {
  uint32_t at;
  uint32_t end;
  void put(uint32_t value) {
    if (at < end) guest_w8(at, value);
    ++at;
  }
  void fill(uint32_t value, uint32_t n) {
    if (at < end) std::memset(guest_ptr(at), static_cast<int>(value & 0xFFu), std::min(n, end - at));
    at += n;
  }
};

}  // namespace

void unpack_kind_j(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t buffer = arg<0>(c);
  const uint32_t destination = arg<1>(c);
  uint32_t size = 0;
  uint32_t in = 0;
  if (unpack_signature(buffer) == 0x4B31) {
    size = (static_cast<uint32_t>(guest_r8(buffer + 2)) << 8) | guest_r8(buffer + 3);
    in = buffer + 4;
  } else {
    size = unpack_read_be24(buffer + 2);
    in = buffer + kPackedHeaderBytes;
  }
  if (size == 0) {
    ret_eax(c, size);
    return;
  }
  uint32_t handlers[4];
  for (uint32_t i = 0; i < 4; ++i) handlers[i] = guest_r32(kUnpackKindJHandlers + 4 * i);

  const uint32_t out_end = unpack_output_end(destination, size);
  RunOutput out{destination, out_end};
  int64_t remaining = size;
  uint32_t fill = 0;
  const char* damage = nullptr;
  auto take = [&](uint32_t n) {  // n more input bytes are there
    if (kGuestMemorySize - std::min(in, kGuestMemorySize) < n) {
      damage = "stream runs past the end of memory";
      return false;
    }
    return true;
  };
  while (remaining > 0) {
    if (!take(1)) break;
    const uint32_t control = guest_r8(in++);
    const uint32_t n = control & 0x3Fu;
    const uint32_t handler = handlers[control >> 6];
    if (handler == kUnpackKindJLiteralRun) {
      if (!take(n)) break;
      for (uint32_t i = 0; i < n; ++i) out.put(guest_r8(in + i));
      in += n;
    } else if (handler == kUnpackKindJNewFill || handler == kUnpackKindJRepeatedFill) {
      if (handler == kUnpackKindJNewFill) {
        if (!take(1)) break;
        fill = guest_r8(in++);
      }
      out.fill(fill, n);
    } else if (handler == kUnpackKindJNibbleRun) {
      const uint32_t bytes = n / 2;
      if (!take(1 + bytes)) break;
      const uint32_t v = guest_r8(in++);
      out.put(v);
      for (uint32_t i = 0; i + 1 < n; ++i) {
        const uint32_t packed = guest_r8(in + i / 2);
        const uint32_t nibble = (i & 1u) == 0 ? packed >> 4 : packed & 0x0Fu;
        out.put((v & 0xF0u) | nibble);
      }
      in += bytes;
    } else {
      // Any other code address in the table: the routine jumps there, and what runs there
      // returns to our caller.
      guest_dispatch(c, handler);
      return;
    }
    remaining -= n;
    guest_loop_tick();
  }
  if (damage != nullptr) {
    unpack_report_damage(buffer, in, destination, std::min(out.at, out_end), damage);
    ret_eax(c, 0);
    return;
  }
  ret_eax(c, size);
}
