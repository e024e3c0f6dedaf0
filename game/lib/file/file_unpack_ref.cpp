// Kind 0x10: commands of up to three literal bytes followed by a copy from earlier output, runs
// of literal bytes, and an end command.
#include <algorithm>

#include "game/lib/file/file_unpack.h"
#include "game/lib/file/file_unpack_internal.h"
#include "host/runtime/routine.h"

namespace {

// Decodes the command stream at `input` into [destination, destination + size). False (after a
// log line) when the stream is damaged.
bool backref_decode(uint32_t buffer, uint32_t input, uint32_t destination, uint32_t size) {
  const uint32_t out_end = unpack_output_end(destination, size);
  const GuestView m = guest_view();
  uint32_t in = input;
  uint32_t out = destination;
  for (;;) {
    // Commands in bulk while the longest command, its literals and its copy fit in the input and
    // the output, with the time-slice budget in a local until a back-edge would reach a
    // time-slice point; the end command, a copy from before the output and anything near an end
    // are left to the command-at-a-time code below.
    int32_t budget = guest_slice_budget;
    while (budget > 0 && in < kGuestMemorySize - 4 - 112 && out_end - out >= 112 + 1028) {
      const uint32_t b0 = m.r8(in);
      uint32_t literals = 0, length = 0, distance = 0, command_bytes = 0;
      if (b0 < 0x80) {
        const uint32_t b1 = m.r8(in + 1);
        command_bytes = 2;
        literals = b0 & 3u;
        length = ((b0 >> 2) & 7u) + 3;
        distance = ((b0 & 0x60u) << 3) + b1 + 1;
      } else if (b0 < 0xC0) {
        const uint32_t b1 = m.r8(in + 1), b2 = m.r8(in + 2);
        command_bytes = 3;
        literals = b1 >> 6;
        length = (b0 & 0x3Fu) + 4;
        distance = ((b1 & 0x3Fu) << 8) + b2 + 1;
      } else if (b0 < 0xE0) {
        const uint32_t b1 = m.r8(in + 1), b2 = m.r8(in + 2), b3 = m.r8(in + 3);
        command_bytes = 4;
        literals = b0 & 3u;
        length = ((b0 & 0x0Cu) << 6) + b3 + 5;
        distance = ((b0 & 0x10u) << 12) + (b1 << 8) + b2 + 1;
      } else if (b0 < 0xFC) {
        command_bytes = 1;
        literals = ((b0 & 0x1Fu) + 1) * 4;
      } else {
        break;  // the end
      }
      if (length != 0 && distance > out + literals - destination) break;
      in += command_bytes;
      if (length != 0 && static_cast<uint32_t>(out - in + 3) > 6) {
        // Up to three literals before a copy, where they cannot overlap: three byte moves that
        // need no branch (none: the first output byte, which the copy then writes).
        const uint8_t* s = m.ptr(in);
        uint8_t* d = m.ptr(out);
        const uint32_t half = literals >> 1;
        const uint32_t end = literals - (literals != 0);
        const uint8_t a = s[0], b = s[half], z = s[end];
        d[0] = a;
        d[half] = b;
        d[end] = z;
      } else {
        unpack_copy_forward(m, out, in, literals);
      }
      in += literals;
      out += literals;
      if (length != 0) {
        unpack_copy_forward(m, out, out - distance, length);
        out += length;
      }
      --budget;
    }
    guest_slice_budget = budget;

    guest_loop_tick();
    if (in >= kGuestMemorySize) {
      unpack_report_damage(buffer, in, destination, out, "stream runs past the end of memory");
      return false;
    }
    const uint32_t b0 = m.r8(in);
    uint32_t command_bytes = 1;
    uint32_t literals = 0;
    uint32_t length = 0;
    uint32_t distance = 0;
    bool end = false;
    if (b0 < 0x80) {
      command_bytes = 2;
    } else if (b0 < 0xC0) {
      command_bytes = 3;
    } else if (b0 < 0xE0) {
      command_bytes = 4;
    }
    if (kGuestMemorySize - in < command_bytes) {
      unpack_report_damage(buffer, in, destination, out, "stream runs past the end of memory");
      return false;
    }
    const uint32_t b1 = command_bytes > 1 ? m.r8(in + 1) : 0;
    const uint32_t b2 = command_bytes > 2 ? m.r8(in + 2) : 0;
    const uint32_t b3 = command_bytes > 3 ? m.r8(in + 3) : 0;
    if (b0 < 0x80) {
      literals = b0 & 3u;
      length = ((b0 >> 2) & 7u) + 3;
      distance = ((b0 & 0x60u) << 3) + b1 + 1;
    } else if (b0 < 0xC0) {
      literals = b1 >> 6;
      length = (b0 & 0x3Fu) + 4;
      distance = ((b1 & 0x3Fu) << 8) + b2 + 1;
    } else if (b0 < 0xE0) {
      literals = b0 & 3u;
      length = ((b0 & 0x0Cu) << 6) + b3 + 5;
      distance = ((b0 & 0x10u) << 12) + (b1 << 8) + b2 + 1;
    } else if (b0 < 0xFC) {
      literals = ((b0 & 0x1Fu) + 1) * 4;
    } else {
      literals = b0 & 3u;
      end = true;
    }
    in += command_bytes;

    if (literals != 0) {
      if (kGuestMemorySize - in < literals) {
        unpack_report_damage(buffer, in, destination, out, "stream runs past the end of memory");
        return false;
      }
      const uint32_t room = out_end - out;
      unpack_copy_forward(m, out, in, std::min(literals, room));
      if (literals > room) {
        unpack_report_damage(buffer, in, destination, out_end, "output runs past the unpacked size");
        return false;
      }
      in += literals;
      out += literals;
    }
    if (end) return true;
    if (length != 0) {
      if (distance > out - destination) {
        unpack_report_damage(buffer, in, destination, out, "copy from before the output's start");
        return false;
      }
      const uint32_t room = out_end - out;
      unpack_copy_forward(m, out, out - distance, std::min(length, room));
      if (length > room) {
        unpack_report_damage(buffer, in, destination, out_end, "output runs past the unpacked size");
        return false;
      }
      out += length;
    }
  }
}

}  // namespace

void unpack_backref(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t buffer = arg<0>(c);
  const uint32_t destination = arg<1>(c);
  const uint32_t decode = arg<2>(c);
  if (buffer == 0) {
    ret_eax(c, 0);
    return;
  }
  const bool extended = (guest_r8(buffer) & 1u) != 0;
  const uint32_t size = unpack_header_size(buffer, extended);
  if (decode == 0) {
    ret_eax(c, size);
    return;
  }
  const uint32_t stream = buffer + (extended ? kPackedHeaderExtendedBytes : kPackedHeaderBytes);
  ret_eax(c, backref_decode(buffer, stream, destination, size) ? size : 0);
}
