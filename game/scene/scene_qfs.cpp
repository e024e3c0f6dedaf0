// The track module's unpacker of LZ-packed data: a small header with the unpacked size, then
// commands that append literals from the input and copies from the output already written.
//
// The packed data is trusted by the commands alone, so the unpacker keeps every write inside the
// size the header announces (the capacity callers provide) and every copy inside the output
// already written: a stream that would leave them stops there with a log line, and the count word
// receives the bytes produced up to that point.
#include "game/scene/scene_track.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

struct Command {
  uint32_t bytes;     // command bytes, the first included
  uint32_t literals;  // literals that follow them
  uint32_t length;    // bytes copied from behind the cursor (0 = none)
  uint32_t distance;
  bool last;          // the end command
};

Command read_command(uint32_t p) {
  const uint32_t b0 = guest_r8(p);
  if ((b0 & 0x80) == 0) {
    const uint32_t b1 = guest_r8(p + 1);
    return {2, b0 & 3, ((b0 >> 2) & 7) + 3, ((b0 & 0x60) << 3) + b1 + 1, false};
  }
  if ((b0 & 0x40) == 0) {
    const uint32_t b1 = guest_r8(p + 1), b2 = guest_r8(p + 2);
    return {3, b1 >> 6, (b0 & 0x3F) + 4, ((b1 & 0x3F) << 8) + b2 + 1, false};
  }
  if ((b0 & 0x20) == 0) {
    const uint32_t b1 = guest_r8(p + 1), b2 = guest_r8(p + 2), b3 = guest_r8(p + 3);
    return {4, b0 & 3, ((b0 & 0x0C) << 6) + b3 + 5, ((b0 & 0x10) << 12) + (b1 << 8) + b2 + 1, false};
  }
  if (b0 < 0xFC) return {1, ((b0 & 0x1F) + 1) * 4, 0, 0, false};
  return {1, b0 & 3, 0, 0, true};
}

}  // namespace

void decompress_qfs(GuestCpuState& c) {
  const uint32_t packed = c.eax, dest = c.ebx, count_word = c.edx;
  if (packed == 0) {
    if (count_word != 0) guest_w32(count_word, 0);
    c.eax = 0;
    ret(c);
    return;
  }
  const uint32_t at = (guest_r8(packed) & 1) != 0 ? 5 : 2;
  const uint32_t size = (guest_r8(packed + at) << 16) | (guest_r8(packed + at + 1) << 8) | guest_r8(packed + at + 2);
  uint32_t p = packed + at + 3;
  uint32_t written = 0;
  for (;;) {
    const Command cmd = read_command(p);
    p += cmd.bytes;
    const char* damage = nullptr;
    if (cmd.literals > size - written) {
      damage = "literals past the unpacked size";
    } else {
      for (uint32_t i = 0; i < cmd.literals; ++i) guest_w8(dest + written + i, guest_r8(p + i));
      p += cmd.literals;
      written += cmd.literals;
      if (cmd.length > size - written) {
        damage = "copy past the unpacked size";
      } else if (cmd.distance > written) {
        damage = "copy from before the start";
      } else {
        // Byte by byte in increasing order: a copy that overlaps its own output repeats a pattern.
        for (uint32_t i = 0; i < cmd.length; ++i) guest_w8(dest + written + i, guest_r8(dest + written + i - cmd.distance));
        written += cmd.length;
      }
    }
    if (damage != nullptr) {
      host_log("track: packed data at %08X damaged at input +%u, output +%u: %s", packed, p - packed, written, damage);
      break;
    }
    if (cmd.last) break;
    guest_loop_tick();
  }
  if (count_word != 0) guest_w32(count_word, written);
  c.eax = size;
  ret(c);
}
