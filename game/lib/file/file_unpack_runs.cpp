// Kind 0x4A: control bytes whose top two bits pick a run handler through the game's table and
// whose low six bits count the bytes: literal runs, fill runs and runs sharing a high nibble.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/lib/file/file_unpack.h"
#include "host/runtime/dispatch.h"
#include "game/lib/file/file_unpack_internal.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

// Input beyond twice the unpacked size that a stream may still read (what a gathering of many
// controls reads before the bound is looked at again, and more).
constexpr uint64_t kRunsInputSlack = 16384;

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

// `count` bytes (at most 62), each the high nibble `high` and the next nibble of `packed`, high
// nibble first; up to 64 bytes of `to` are written and 32 of `packed` read.
inline void nibble_run(uint8_t* to, const uint8_t* packed, uint32_t high, uint32_t count) {
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi8(0x0F);
  const __m128i top = _mm_set1_epi8(static_cast<char>(high));
  for (uint32_t i = 0; i < count; i += 32) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i / 2));
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(p, 4), mask);
    const __m128i lo = _mm_and_si128(p, mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_unpacklo_epi8(hi, lo), top));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), _mm_or_si128(_mm_unpackhi_epi8(hi, lo), top));
  }
#else
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = packed[i / 2];
    to[i] = static_cast<uint8_t>(high | ((i & 1u) == 0 ? p >> 4 : p & 0x0Fu));
  }
#endif
}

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

#if defined(__SSE2__)
  // What the many-at-once path needs of each class: literal runs picked by an all-ones mask and
  // counted in the input by their count, new fills taking one byte more.
  bool kinds_fit = true;
  __m128i run_literal[4];
  uint32_t run_new_fill[4];  // 0xFF for a new fill: the byte after the control is taken
  // By class, a byte each: 0x3F for a literal run (its count of bytes follows the control),
  // 0x40 for a new fill (one byte follows), kRunClassNibbles for a nibble run.
  constexpr uint32_t kRunClassNibbles = 0x80;
  uint64_t run_class_bits = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    kinds_fit = kinds_fit && kinds[i] != kOther;
    run_literal[i] = _mm_set1_epi8(static_cast<char>(kinds[i] == kLiteral ? 0xFF : 0));
    run_new_fill[i] = kinds[i] == kNewFill ? 0xFFu : 0;
    const uint64_t bits = kinds[i] == kLiteral ? 0x3Fu : kinds[i] == kNewFill ? 0x40u : kinds[i] == kNibbles ? kRunClassNibbles : 0;
    run_class_bits |= bits << (8 * i);
  }
  constexpr uint32_t kRunsGather = 4096;  // output bytes, and controls, at most per gathering
  // Input bytes a gathering may read: two per control and one per output byte, and the last
  // run's 64 bytes and more.
  constexpr uint32_t kRunsReach = 3 * kRunsGather + 256;
  uint8_t runs_gathered[kRunsGather + 128];
#endif
  const uint32_t out_end = unpack_output_end(destination, size);
  const GuestView m = guest_view();
  RunOutput out{m, destination, out_end};
  int64_t remaining = size;
  uint32_t fill = 0;
  const char* damage = nullptr;
  // Whether n more input bytes are there.
  auto there = [&](uint32_t n) { return kGuestMemorySize - std::min(in, kGuestMemorySize) >= n; };
  // A control that writes n bytes takes at most 2n input bytes (n of at least 1), so a stream
  // that reads far more than twice its size is controls that write nothing: damage, found
  // without scanning on through memory.
  const uint32_t stream_start = in;
  const uint64_t input_most = 2 * uint64_t{size} + kRunsInputSlack;
  while (remaining > 0) {
    if (uint64_t{in} - stream_start > input_most) {
      damage = "stream reads more than twice its size";
      break;
    }
#if defined(__SSE2__)
    // Many controls at once into a host buffer, copied out exactly afterwards: each literal or
    // fill run is written as 32 bytes (64 when longer), either the packed bytes or the fill byte
    // picked with a mask, so that which of them comes next needs no branch. Only where the bytes
    // this can read and the output it writes lie apart, so that holding the output back changes
    // nothing read.
    if (kinds_fit && guest_slice_budget > 0 && in < kGuestMemorySize - kRunsReach && out.at < out_end &&
        out_end - out.at >= 128 && (uint64_t{out.at} + kRunsGather + 128 <= in || uint64_t{in} + kRunsReach <= out.at)) {
      int32_t budget = guest_slice_budget;
      const uint8_t* const start = m.ptr(in);
      const uint8_t* p = start;
      uint32_t w = 0;
      uint32_t controls = 0;
      // Stops with room for one more run of 64 bytes, in the buffer and in the output.
      const uint32_t room = std::min(kRunsGather, out_end - out.at - 64);
      while (remaining > 0 && budget > 0 && w < room && controls < kRunsGather) {
        const uint32_t control = p[0];
        const uint32_t n = control & 0x3Fu;
        const uint32_t cls = control >> 6;
        // The class's bits from a register, not memory: the next control's place waits on them.
        const uint32_t class_bits = static_cast<uint32_t>(run_class_bits >> (cls * 8));
        if ((class_bits & kRunClassNibbles) != 0) {
          const uint32_t v = p[1];
          runs_gathered[w] = static_cast<uint8_t>(v);
          if (n > 1) nibble_run(runs_gathered + w + 1, p + 2, v & 0xF0u, n - 1);
          w += n == 0 ? 1 : n;  // a run of none writes its first byte too
          p += 2 + n / 2;
        } else {
          fill = (p[1] & run_new_fill[cls]) | (fill & ~run_new_fill[cls]);
          const __m128i pick = run_literal[cls];
          const __m128i f = _mm_andnot_si128(pick, _mm_set1_epi8(static_cast<char>(fill)));
          auto piece = [&](uint32_t i) {
            const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1 + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(runs_gathered + w + i), _mm_or_si128(_mm_and_si128(pick, packed), f));
          };
          piece(0);
          piece(16);
          if (n > 32) [[unlikely]] {
            piece(32);
            piece(48);
          }
          w += n;
          p += 1 + ((class_bits >> 6) & 1u) + (n & class_bits & 0x3Fu);
        }
        remaining -= n;
        --budget;
        ++controls;
      }
      std::memcpy(m.ptr(out.at), runs_gathered, std::min(w, out_end - out.at));
      out.at += w;
      in += static_cast<uint32_t>(p - start);
      guest_slice_budget = budget;
      if (remaining <= 0) break;
      continue;
    }
#endif
    // Controls whose run fits in the output and whose bytes are all there, without those checks
    // and with the time-slice budget in a local, until a back-edge would reach a time-slice point.
    int32_t budget = guest_slice_budget;
    uint32_t at = out.at;
    while (remaining > 0 && budget > 0 && in < kGuestMemorySize - 66 && at < out_end && out_end - at >= 64) {
      const uint32_t control = m.r8(in);
      const uint32_t n = control & 0x3Fu;
      const RunKind kind = kinds[control >> 6];
      if (kind == kLiteral) {
        unpack_copy_forward(m, at, in + 1, n);
        in += 1 + n;
      } else if (kind == kNewFill) {
        fill = m.r8(in + 1);
        unpack_fill(m, at, static_cast<uint8_t>(fill), n);
        in += 2;
      } else if (kind == kRepeatedFill) {
        unpack_fill(m, at, static_cast<uint8_t>(fill), n);
        in += 1;
      } else if (kind == kNibbles) {
        const uint32_t v = m.r8(in + 1);
        if (n == 0) {
          // The first byte is written even by a run of none, and counts in the output.
          m.w8(at, v);
          at += 1;
        } else if (uint64_t{at} + n <= in + 2 || at >= in + 2 + 32) {
          // The run put together sixteen bytes at a time and written at its length, where it
          // does not land on the packed bytes it is made from.
          uint8_t run[80];
          run[0] = static_cast<uint8_t>(v);
          nibble_run(run + 1, m.ptr(in + 2), v & 0xF0u, n - 1);
          unpack_put(m, at, run, n);
        } else {
          // Each packed byte read just before the bytes after it are written.
          uint8_t* d = m.ptr(at);
          const uint8_t* packed = m.ptr(in + 2);
          d[0] = static_cast<uint8_t>(v);
          for (uint32_t i = 0; i + 1 < n; ++i) {
            const uint32_t p = packed[i / 2];
            d[i + 1] = static_cast<uint8_t>((v & 0xF0u) | ((i & 1u) == 0 ? p >> 4 : p & 0x0Fu));
          }
        }
        in += 2 + n / 2;
      } else {
        break;  // the handler's own code, below
      }
      at += n;
      remaining -= n;
      --budget;
    }
    guest_slice_budget = budget;
    out.at = at;
    if (remaining <= 0) break;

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
