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
  GuestView m;
  uint32_t at;
  uint32_t end;
  uint32_t room(uint32_t n) const { return at < end ? std::min(n, end - at) : 0; }
  void put(uint32_t value) {
    if (at < end) m.w8(at, value);
    ++at;
  }
  void fill(uint32_t value, uint32_t n) {
    unpack_fill(m, at, static_cast<uint8_t>(value), room(n));
    at += n;
  }
  // n bytes from the input, moved forward byte by byte as the handler does.
  void copy(uint32_t from, uint32_t n) {
    unpack_copy_forward(m, at, from, room(n));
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
  // The table's four handlers, looked at once: each control picks one by its top two bits.
  enum RunKind : uint8_t { kLiteral, kNewFill, kRepeatedFill, kNibbles, kOther };
  uint32_t handlers[4];
  RunKind kinds[4];
  for (uint32_t i = 0; i < 4; ++i) {
    handlers[i] = guest_r32(kUnpackKindJHandlers + 4 * i);
    kinds[i] = handlers[i] == kUnpackKindJLiteralRun      ? kLiteral
               : handlers[i] == kUnpackKindJNewFill       ? kNewFill
               : handlers[i] == kUnpackKindJRepeatedFill  ? kRepeatedFill
               : handlers[i] == kUnpackKindJNibbleRun     ? kNibbles
                                                          : kOther;
  }

  const uint32_t out_end = unpack_output_end(destination, size);
  const GuestView m = guest_view();
  RunOutput out{m, destination, out_end};
  int64_t remaining = size;
  uint32_t fill = 0;
  const char* damage = nullptr;
  // Whether n more input bytes are there.
  auto there = [&](uint32_t n) { return kGuestMemorySize - std::min(in, kGuestMemorySize) >= n; };
  while (remaining > 0) {
    if (!there(1)) {
      damage = "stream runs past the end of memory";
      break;
    }
    const uint32_t control = m.r8(in++);
    const uint32_t n = control & 0x3Fu;
    const RunKind kind = kinds[control >> 6];
    if (kind == kLiteral) {
      if (!there(n)) {
        damage = "stream runs past the end of memory";
        break;
      }
      out.copy(in, n);
      in += n;
    } else if (kind == kNewFill || kind == kRepeatedFill) {
      if (kind == kNewFill) {
        if (!there(1)) {
          damage = "stream runs past the end of memory";
          break;
        }
        fill = m.r8(in++);
      }
      out.fill(fill, n);
    } else if (kind == kNibbles) {
      const uint32_t bytes = n / 2;
      if (!there(1 + bytes)) {
        damage = "stream runs past the end of memory";
        break;
      }
      const uint32_t v = m.r8(in++);
      if (n >= 1 && out.at < out.end && out.end - out.at >= n) {
        // The whole run fits: no check per byte (each packed byte is still read before the bytes
        // after it are written).
        uint8_t* d = m.ptr(out.at);
        const uint8_t* packed = m.ptr(in);
        d[0] = static_cast<uint8_t>(v);
        for (uint32_t i = 0; i + 1 < n; ++i) {
          const uint32_t p = packed[i / 2];
          d[i + 1] = static_cast<uint8_t>((v & 0xF0u) | ((i & 1u) == 0 ? p >> 4 : p & 0x0Fu));
        }
        out.at += n;
      } else {
        out.put(v);
        for (uint32_t i = 0; i + 1 < n; ++i) {
          const uint32_t packed = m.r8(in + i / 2);
          const uint32_t nibble = (i & 1u) == 0 ? packed >> 4 : packed & 0x0Fu;
          out.put((v & 0xF0u) | nibble);
        }
      }
      in += bytes;
    } else {
      // Any other code address in the table: the routine jumps there, and what runs there
      // returns to our caller.
      guest_dispatch(c, handlers[control >> 6]);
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
