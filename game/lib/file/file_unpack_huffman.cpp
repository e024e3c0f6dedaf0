// Kinds 0x30, 0x32 and 0x34: a canonical Huffman code over byte values whose escape symbol
// carries runs of the last byte, literal bytes and the end; 0x32 and 0x34 add running sums.
#include <algorithm>
#include <cstring>

#include "game/lib/file/file_unpack.h"
#include "game/lib/file/file_unpack_internal.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kMaxCodeLength = 16;
constexpr uint32_t kFastBits = 11;
constexpr uint8_t kFastLonger = 0x40;  // the next 11 bits start a code longer than 11 bits
constexpr uint8_t kFastEscape = 0x60;  // the next bits are the escape symbol's code
constexpr uint32_t kMaxNumberBits = 30;  // numbers below 2^31; longer ones only come from damage

// Bits of the stream, most significant first. Bytes beyond guest memory read as 0 when looked
// at; taking them fails. Eight stream bytes are held in a window; it is read again after a
// time-slice point that let another thread run and after output lands on it.
struct BitReader {
  GuestView m;
  uint32_t start;
  uint64_t position;  // bits from start
  uint64_t limit;     // bits up to the end of guest memory
  uint64_t window = 0;                  // the bytes from window_byte on, first byte highest
  uint64_t window_byte = kNoWindow;     // guest address of the window's first byte
  static constexpr uint64_t kNoWindow = ~uint64_t{0};

  void refill(uint64_t byte) {
    window_byte = byte;
    if (byte + 8 <= kGuestMemorySize) {
      uint64_t raw;
      std::memcpy(&raw, m.ptr(static_cast<uint32_t>(byte)), 8);
      window = __builtin_bswap64(raw);
      return;
    }
    window = 0;
    for (uint64_t i = 0; i < 8; ++i) {
      window <<= 8;
      if (byte + i < kGuestMemorySize) window |= m.r8(static_cast<uint32_t>(byte + i));
    }
  }
  uint32_t peek(uint32_t n) {  // 1 <= n <= 24
    const uint64_t bit = uint64_t{start} * 8 + position;
    if (window_byte == kNoWindow || bit < window_byte * 8 || bit - window_byte * 8 > 40) refill(bit >> 3);
    const uint32_t offset = static_cast<uint32_t>(bit - window_byte * 8);
    return static_cast<uint32_t>((window << offset) >> (64 - n));
  }
  bool take(uint32_t n, uint32_t& value) {  // n <= 24
    if (limit - position < n) return false;
    value = n == 0 ? 0 : peek(n);
    position += n;
    return true;
  }
  bool skip(uint32_t n) {
    if (limit - position < n) return false;
    position += n;
    return true;
  }
  uint32_t byte_offset() const { return static_cast<uint32_t>(start + (position >> 3)); }
  // Output was written at [from, from + n): the window no longer holds what memory does there.
  void wrote(uint32_t from, uint32_t n) {
    if (window_byte != kNoWindow && from < window_byte + 8 && uint64_t{from} + n > window_byte) window_byte = kNoWindow;
  }
  // A loop back-edge; another thread may have changed the stream when it yields.
  void tick() {
    if (--guest_slice_budget < 0) {
      guest_yield_point();
      window_byte = kNoWindow;
    }
  }
};

// z zero bits, a one bit, z + 2 bits v: 2^(z+2) + v.
[[gnu::always_inline]] inline bool read_number(BitReader& bits, uint32_t& number) {
  uint32_t zeros = 0;
  // The zeros before the one bit, counted at once when it lies within the next 24 bits.
  if (const uint32_t ahead = bits.limit - bits.position >= 24 ? bits.peek(24) : 0; ahead != 0) {
    zeros = static_cast<uint32_t>(__builtin_clz(ahead)) - 8;
    bits.position += zeros + 1;
  } else {
    for (;;) {
      uint32_t bit = 0;
      if (!bits.take(1, bit)) return false;
      if (bit != 0) break;
      if (++zeros + 2 > kMaxNumberBits) return false;
    }
  }
  const uint32_t n = zeros + 2;
  uint32_t high = 0;
  uint32_t low = 0;
  // Values wider than 24 bits come in two takes.
  if (n > 24) {
    if (!bits.take(n - 24, high) || !bits.take(24, low)) return false;
  } else if (!bits.take(n, low)) {
    return false;
  }
  number = (1u << n) + (high << 24) + low;
  return true;
}

struct HuffmanCode {
  uint8_t escape = 0;
  uint32_t longest = 0;
  uint32_t symbol_count = 0;
  uint8_t symbols[256] = {};
  uint32_t count[kMaxCodeLength + 1] = {};
  int32_t base[kMaxCodeLength + 1] = {};
  uint32_t limit[kMaxCodeLength + 1] = {};  // 0x10000 and above: no limit
  uint32_t escape_length = 0;
  uint8_t fast_symbol[1u << kFastBits] = {};
  uint8_t fast_length[1u << kFastBits] = {};
};

// Reads the escape symbol, the code lengths and the symbol list and builds the lookup tables.
// Null when the tables are impossible.
const char* read_code(BitReader& bits, HuffmanCode& code) {
  uint32_t escape = 0;
  if (!bits.take(8, escape)) return "stream runs past the end of memory";
  code.escape = static_cast<uint8_t>(escape);

  uint32_t next = 0;
  for (uint32_t length = 1;; ++length) {
    bits.tick();
    if (length > kMaxCodeLength) return "code lengths do not fill the code space";
    uint32_t number = 0;
    if (!read_number(bits, number)) return "damaged code-length count";
    const uint32_t n = number - 4;
    next *= 2;
    if (n > 256 - code.symbol_count || n > (1u << length) - next) return "code lengths overfill the code space";
    code.count[length] = n;
    code.base[length] = static_cast<int32_t>(next) - static_cast<int32_t>(code.symbol_count);
    next += n;
    code.symbol_count += n;
    code.limit[length] = n != 0 ? (next << (16 - length)) : 0;
    if (n != 0 && next == (1u << length)) {
      code.longest = length;
      break;
    }
  }

  bool used[256] = {};
  uint32_t previous = 255;  // the first search starts at 0
  for (uint32_t i = 0; i < code.symbol_count; ++i) {
    bits.tick();
    uint32_t number = 0;
    if (!read_number(bits, number)) return "damaged symbol list";
    // Searching past every free value comes round to the same ones again.
    uint32_t step = (number - 4) % (256 - i);
    uint32_t value = previous;
    for (;;) {
      value = (value + 1) & 0xFFu;
      if (used[value]) continue;
      if (step == 0) break;
      --step;
    }
    used[value] = true;
    code.symbols[i] = static_cast<uint8_t>(value);
    previous = value;
  }

  std::memset(code.fast_length, kFastLonger, sizeof code.fast_length);
  uint32_t index = 0;
  uint32_t first = 0;
  for (uint32_t length = 1; length <= code.longest; ++length) {
    first *= 2;
    for (uint32_t k = 0; k < code.count[length]; ++k, ++index) {
      bits.tick();
      const uint8_t symbol = code.symbols[index];
      const uint32_t value = first + k;
      if (symbol == code.escape) code.escape_length = length;
      if (length > kFastBits) continue;
      const uint32_t span = 1u << (kFastBits - length);
      for (uint32_t e = 0; e < span; ++e) {
        const uint32_t slot = (value << (kFastBits - length)) + e;
        code.fast_symbol[slot] = symbol;
        code.fast_length[slot] = symbol == code.escape ? kFastEscape : static_cast<uint8_t>(length);
      }
    }
    first += code.count[length];
  }
  return nullptr;
}

// Decodes codes until the end code. Null on success, else what was wrong.
[[gnu::always_inline]] inline const char* decode_codes_local(BitReader& bits, const HuffmanCode& code, uint32_t out_end,
                                                             uint32_t& out) {
  const GuestView m = bits.m;
  bool have_last = false;
  uint8_t last = 0;
  for (;;) {
    bits.tick();
    const uint32_t look = bits.peek(kFastBits);
    const uint8_t entry = code.fast_length[look];
    bool escape = false;
    uint8_t symbol = 0;
    if (entry == kFastEscape) {
      if (!bits.skip(code.escape_length)) return "stream runs past the end of memory";
      escape = true;
    } else if (entry != kFastLonger) {
      if (!bits.skip(entry)) return "stream runs past the end of memory";
      symbol = code.fast_symbol[look];
    } else {
      if (code.longest <= kFastBits) return "code matches no length";
      const uint32_t wide = bits.peek(16);
      uint32_t length = kFastBits + 1;
      while (length < code.longest && !(wide < code.limit[length])) ++length;
      uint32_t value = 0;
      if (!bits.take(length, value)) return "stream runs past the end of memory";
      const int64_t index = static_cast<int64_t>(value) - code.base[length];
      if (index < 0 || index >= static_cast<int64_t>(code.symbol_count)) return "code matches no symbol";
      symbol = code.symbols[index];
      escape = symbol == code.escape;
    }
    if (escape) {
      uint32_t number = 0;
      if (!read_number(bits, number)) return "damaged run length";
      const uint32_t run = number - 4;
      if (run != 0) {
        if (!have_last) return "run before the first byte";
        const uint32_t room = out_end - out;
        const uint32_t n = std::min(run, room);
        unpack_fill(m, out, last, n);
        bits.wrote(out, n);
        if (run > room) {
          out = out_end;
          return "output runs past the unpacked size";
        }
        out += run;
        continue;
      }
      uint32_t bit = 0;
      if (!bits.take(1, bit)) return "stream runs past the end of memory";
      if (bit != 0) return nullptr;
      uint32_t literal = 0;
      if (!bits.take(8, literal)) return "stream runs past the end of memory";
      symbol = static_cast<uint8_t>(literal);
    }
    if (out == out_end) return "output runs past the unpacked size";
    m.w8(out, symbol);
    bits.wrote(out, 1);
    ++out;
    last = symbol;
    have_last = true;
  }
}

const char* decode_codes(BitReader& reader, const HuffmanCode& code, uint32_t out_end, uint32_t& out_at) {
  // The reader and the output position in locals for the loop, handed back at the end.
  BitReader bits = reader;
  uint32_t out = out_at;
  const char* damage = decode_codes_local(bits, code, out_end, out);
  reader = bits;
  out_at = out;
  return damage;
}

// Byte-wise sums of eight bytes at once: each byte of a word added to the same byte of another,
// modulo 256; and each byte of a word (the first in memory lowest) plus every byte before it and
// a carried byte.
uint64_t bytes_add(uint64_t a, uint64_t b) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  return ((a & ~kHigh) + (b & ~kHigh)) ^ ((a ^ b) & kHigh);
}
uint64_t bytes_prefix(uint64_t x, uint32_t carry) {
  x = bytes_add(x, x << 8);
  x = bytes_add(x, x << 16);
  x = bytes_add(x, x << 32);
  return bytes_add(x, 0x0101010101010101ull * (carry & 0xFFu));
}

// Each byte plus the one before it, as stored: the running value stays in a register, read from
// memory again only where a piece starts (after a time-slice point).
void running_sum(uint32_t destination, uint32_t end) {
  const GuestView m = guest_view();
  unpack_ticked(destination + 1, end, [&](uint32_t from, uint32_t to) {
    uint32_t v = m.r8(from - 1);
    uint32_t a = from;
    for (; to - a >= 8; a += 8) {
      const uint64_t w = bytes_prefix(m.r64(a), v);
      m.w64(a, w);
      v = static_cast<uint32_t>(w >> 56);
    }
    for (; a < to; ++a) {
      v = (v + m.r8(a)) & 0xFFu;
      m.w8(a, v);
    }
  });
}

void double_running_sum(uint32_t destination, uint32_t end) {
  const GuestView m = guest_view();
  uint32_t a1 = m.r8(destination);
  uint32_t a2 = a1;
  unpack_ticked(destination + 1, end, [&](uint32_t from, uint32_t to) {
    uint32_t a = from;
    for (; to - a >= 8; a += 8) {
      const uint64_t w1 = bytes_prefix(m.r64(a), a1);
      const uint64_t w2 = bytes_prefix(w1, a2);
      m.w64(a, w2);
      a1 = static_cast<uint32_t>(w1 >> 56);
      a2 = static_cast<uint32_t>(w2 >> 56);
    }
    for (; a < to; ++a) {
      a1 = (a1 + m.r8(a)) & 0xFFu;
      a2 = (a2 + a1) & 0xFFu;
      m.w8(a, a2);
    }
  });
}

}  // namespace

void unpack_huffman(GuestCpuState& c) {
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
  const uint32_t signature = unpack_signature(buffer) & 0xFEFFu;
  if (decode == 0) {
    ret_eax(c, size);
    return;
  }
  const uint32_t stream = buffer + (extended ? kPackedHeaderExtendedBytes : kPackedHeaderBytes);
  BitReader bits{guest_view(), stream, 0, stream < kGuestMemorySize ? 8ull * (kGuestMemorySize - stream) : 0};
  const uint32_t out_end = unpack_output_end(destination, size);
  uint32_t out = destination;
  HuffmanCode code;
  const char* damage = read_code(bits, code);
  if (damage == nullptr) damage = decode_codes(bits, code, out_end, out);
  if (damage != nullptr) {
    unpack_report_damage(buffer, bits.byte_offset(), destination, out, damage);
    ret_eax(c, 0);
    return;
  }
  if (size >= 2 && out_end > destination) {
    if (signature == 0x32FB) running_sum(destination, out_end);
    if (signature == 0x34FB) double_running_sum(destination, out_end);
  }
  ret_eax(c, size);
}
