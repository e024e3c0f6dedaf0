// Kinds 0x30, 0x32 and 0x34: a canonical Huffman code over byte values whose escape symbol
// carries runs of the last byte, literal bytes and the end; 0x32 and 0x34 add running sums.
#include <algorithm>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/lib/file/file_unpack.h"
#include "game/lib/file/file_unpack_internal.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kMaxCodeLength = 16;
constexpr uint32_t kFastBits = 11;
constexpr uint8_t kFastLonger = 0x40;  // the next 11 bits start a code longer than 11 bits
constexpr uint8_t kFastEscape = 0x60;  // the next bits are the escape symbol's code
constexpr uint32_t kMaxNumberBits = 30;  // numbers below 2^31; longer ones only come from damage
// The bulk decoder's lookup of the next 11 bits in one word: the code's length in the low byte
// (0: a code longer than 11 bits; kBulkEscape added for the escape's code), the symbol above it.
constexpr uint32_t kBulkEscape = 0x80;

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
  uint16_t bulk[1u << kFastBits] = {};
  // The length most of the code space has (when at least half of it does, else 0): the bulk
  // decoder looks up the code after one of that length at the same time as the code itself.
  uint32_t common_length = 0;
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

  for (uint32_t look = 0; look < (1u << kFastBits); ++look) {
    const uint8_t l = code.fast_length[look];
    code.bulk[look] = l == kFastLonger   ? 0
                      : l == kFastEscape ? static_cast<uint16_t>(code.escape_length | kBulkEscape)
                                         : static_cast<uint16_t>(l | (code.fast_symbol[look] << 8));
  }
  // Byte codes of one length at most 11 bits long, by the share of the code space they take.
  uint32_t share[kFastBits + 1] = {};
  for (uint32_t look = 0; look < (1u << kFastBits); ++look) {
    const uint32_t l = code.bulk[look];
    if ((l & 0xFFu) - 1 < kFastBits) ++share[l & 0xFFu];
  }
  for (uint32_t l = 1; l <= kFastBits; ++l) {
    if (2 * share[l] >= (1u << kFastBits) && (code.common_length == 0 || share[l] > share[code.common_length])) {
      code.common_length = l;
    }
  }
  return nullptr;
}

// The state one code after another carries: the output position and the last byte written.
struct DecodeState {
  uint32_t out;
  uint8_t last = 0;
  bool have_last = false;
};

enum class Step { kNext, kEnd, kDamage };

// Decodes one code (with what an escape carries) and writes its output, the reader's way: every
// bit is read as memory holds it at that moment. One loop back-edge is charged first.
[[gnu::always_inline]] inline Step decode_one(BitReader& bits, const HuffmanCode& code, uint32_t out_end,
                                              DecodeState& s, const char*& damage) {
  const GuestView m = bits.m;
  bits.tick();
  const uint32_t look = bits.peek(kFastBits);
  const uint8_t entry = code.fast_length[look];
  bool escape = false;
  uint8_t symbol = 0;
  if (entry == kFastEscape) {
    if (!bits.skip(code.escape_length)) return damage = "stream runs past the end of memory", Step::kDamage;
    escape = true;
  } else if (entry != kFastLonger) {
    if (!bits.skip(entry)) return damage = "stream runs past the end of memory", Step::kDamage;
    symbol = code.fast_symbol[look];
  } else {
    if (code.longest <= kFastBits) return damage = "code matches no length", Step::kDamage;
    const uint32_t wide = bits.peek(16);
    uint32_t length = kFastBits + 1;
    while (length < code.longest && !(wide < code.limit[length])) ++length;
    uint32_t value = 0;
    if (!bits.take(length, value)) return damage = "stream runs past the end of memory", Step::kDamage;
    const int64_t index = static_cast<int64_t>(value) - code.base[length];
    if (index < 0 || index >= static_cast<int64_t>(code.symbol_count)) {
      return damage = "code matches no symbol", Step::kDamage;
    }
    symbol = code.symbols[index];
    escape = symbol == code.escape;
  }
  if (escape) {
    uint32_t number = 0;
    if (!read_number(bits, number)) return damage = "damaged run length", Step::kDamage;
    const uint32_t run = number - 4;
    if (run != 0) {
      if (!s.have_last) return damage = "run before the first byte", Step::kDamage;
      const uint32_t room = out_end - s.out;
      const uint32_t n = std::min(run, room);
      unpack_fill(m, s.out, s.last, n);
      bits.wrote(s.out, n);
      if (run > room) {
        s.out = out_end;
        return damage = "output runs past the unpacked size", Step::kDamage;
      }
      s.out += run;
      return Step::kNext;
    }
    uint32_t bit = 0;
    if (!bits.take(1, bit)) return damage = "stream runs past the end of memory", Step::kDamage;
    if (bit != 0) return Step::kEnd;
    uint32_t literal = 0;
    if (!bits.take(8, literal)) return damage = "stream runs past the end of memory", Step::kDamage;
    symbol = static_cast<uint8_t>(literal);
  }
  if (s.out == out_end) return damage = "output runs past the unpacked size", Step::kDamage;
  m.w8(s.out, symbol);
  bits.wrote(s.out, 1);
  ++s.out;
  s.last = symbol;
  s.have_last = true;
  return Step::kNext;
}

// Bits from guest memory, most significant first, held in a 64-bit word: `held` bits at the top
// of `buffer`, the next byte to load at `next`. Loading eight bytes and keeping whole bytes leaves
// the start of the next byte below the held bits; loading it again later puts the same bits at
// the same place.
struct FastBits {
  const uint8_t* next;
  uint64_t buffer = 0;
  uint32_t held = 0;

  void refill() {
    uint64_t raw;
    std::memcpy(&raw, next, 8);
    buffer |= __builtin_bswap64(raw) >> held;
    next += (63 - held) >> 3;
    held |= 56;
  }
  uint32_t top(uint32_t n) const { return static_cast<uint32_t>(buffer >> (64 - n)); }  // 1 <= n <= 32
  void drop(uint32_t n) {
    buffer <<= n;
    held -= n;
  }
};

// Decodes codes while nothing can differ from decode_one: as many as the time-slice budget allows
// before its next point, with every stream byte it reads below `read_end` (where no output lands
// and memory has not ended), and stopping before any code that would yield, run out of output,
// or find damage, so that decode_one takes that code from the same state. kEnd when the end code
// was decoded.
// kFours: four codes of the common length are looked up at once too, worth it where escapes
// are rare. At most `most` codes are taken; `escapes` counts the escape codes among them.
template <bool kFours>
[[gnu::always_inline]] inline Step decode_fast(BitReader& bits, const HuffmanCode& code, uint32_t out_end,
                                               uint32_t read_end, DecodeState& state, uint32_t most,
                                               uint32_t& escapes) {
  const GuestView m = bits.m;
  const uint32_t budget =
      std::min(most, guest_slice_budget > 0 ? static_cast<uint32_t>(guest_slice_budget) : 0u);
  uint32_t escaped = 0;
  const uint64_t bit0 = uint64_t{bits.start} * 8 + bits.position;
  const uint8_t* const base = m.ptr(0);
  FastBits f{base + (bit0 >> 3)};
  f.refill();
  f.drop(static_cast<uint32_t>(bit0 & 7));
  // A code with all it carries takes at most 16 + 49 + 9 bits: three refills of at most seven
  // bytes each, each loading eight bytes.
  const uint8_t* const read_stop = base + read_end - 32;
  uint32_t out = state.out;
  uint32_t last = state.last;
  bool have_last = state.have_last;
  uint32_t done = 0;
  // No code has length 0xFF: without a common length no code is taken with the one after it.
  const uint32_t common = code.common_length;
  const uint32_t common_match = common != 0 ? common : 0xFFu;
  Step result = Step::kNext;
  // Where the code being decoded starts, for a stop before it.
  const uint8_t* code_next = f.next;
  uint32_t code_held = f.held;
  for (;;) {
    code_next = f.next;
    code_held = f.held;
    if (done >= budget || f.next > read_stop) break;
    if (f.held < (kFours ? 3 * kFastBits + 11 : 24)) f.refill();
    const uint32_t entry = code.bulk[f.top(kFastBits)];
    // The code after it, if this one has the common length.
    const uint32_t after = code.bulk[static_cast<uint32_t>((f.buffer << common) >> (64 - kFastBits))];
    const uint32_t length = entry & 0xFFu;
    uint32_t symbol = entry >> 8;
    if constexpr (kFours) {
      if (length == common_match && (after & 0xFFu) == common && budget - done >= 4 && out_end - out >= 4) {
        const uint32_t third = code.bulk[static_cast<uint32_t>((f.buffer << (2 * common)) >> (64 - kFastBits))];
        const uint32_t fourth = code.bulk[static_cast<uint32_t>((f.buffer << (3 * common)) >> (64 - kFastBits))];
        if ((third & 0xFFu) == common && (fourth & 0xFFu) == common) {
          // Four byte codes at once.
          m.w32(out, symbol | (after & 0xFF00u) | ((third & 0xFF00u) << 8) | ((fourth & 0xFF00u) << 16));
          f.drop(4 * common);
          out += 4;
          last = fourth >> 8;
          have_last = true;
          done += 4;
          continue;
        }
      }
    }
    if (length == common_match && (after & 0xFFu) - 1 < kFastBits && budget - done >= 2 && out_end - out >= 2) {
      // Two byte codes at once.
      m.w16(out, symbol | (after & 0xFF00u));
      f.drop(length + (after & 0xFFu));
      out += 2;
      last = after >> 8;
      have_last = true;
      done += 2;
      continue;
    }
    if (length - 1 < kFastBits) {
      // A byte code of at most 11 bits: the common case.
      f.drop(length);
      if (out == out_end) break;
      m.w8(out, symbol);
      ++out;
      last = symbol;
      have_last = true;
      ++done;
      continue;
    }
    bool escape = true;
    if (length != 0) {
      f.drop(length - kBulkEscape);
    } else {
      if (code.longest <= kFastBits) break;
      const uint32_t wide = f.top(16);
      uint32_t n = kFastBits + 1;
      while (n < code.longest && !(wide < code.limit[n])) ++n;
      const int64_t index = static_cast<int64_t>(f.top(n)) - code.base[n];
      if (index < 0 || index >= static_cast<int64_t>(code.symbol_count)) break;
      f.drop(n);
      symbol = code.symbols[index];
      escape = symbol == code.escape;
    }
    if (escape) {
      ++escaped;
      f.refill();
      const uint32_t ahead = f.top(24);
      if (ahead == 0) break;  // a number of 24 bits or more
      const uint32_t zeros = static_cast<uint32_t>(__builtin_clz(ahead)) - 8;
      f.drop(zeros + 1);
      const uint32_t n = zeros + 2;
      const uint32_t run = (1u << n) + f.top(n) - 4;
      f.drop(n);
      if (run != 0) {
        if (!have_last || run > out_end - out) break;
        unpack_fill(m, out, static_cast<uint8_t>(last), run);
        out += run;
        ++done;
        continue;
      }
      f.refill();
      if (f.top(1) != 0) {
        f.drop(1);
        ++done;
        code_next = f.next;
        code_held = f.held;
        result = Step::kEnd;
        break;
      }
      symbol = f.top(9) & 0xFFu;
      f.drop(9);
    }
    if (out == out_end) break;
    m.w8(out, symbol);
    ++out;
    last = symbol;
    have_last = true;
    ++done;
  }
  const uint64_t at_code = static_cast<uint64_t>(code_next - base) * 8 - code_held;
  guest_slice_budget -= static_cast<int32_t>(done);
  escapes += escaped;
  bits.position = at_code - uint64_t{bits.start} * 8;
  bits.window_byte = BitReader::kNoWindow;
  state.out = out;
  state.last = static_cast<uint8_t>(last);
  state.have_last = have_last;
  return result;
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

#if defined(__SSE2__)
// The same for sixteen bytes: each byte plus every byte before it, and the last byte in all
// sixteen.
inline __m128i bytes_prefix16(__m128i x) {
  x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
  return _mm_add_epi8(x, _mm_slli_si128(x, 8));
}
inline __m128i last_byte16(__m128i x) {
  x = _mm_unpackhi_epi8(x, x);
  x = _mm_unpackhi_epi16(x, x);
  return _mm_shuffle_epi32(x, 0xFF);
}
#endif

// Each of n bytes at p plus the new value of the byte before it (v for the first), in place;
// the last new value.
uint32_t huffman_sum_bytes(uint8_t* p, uint32_t n, uint32_t v) {
  uint32_t a = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    __m128i carry = _mm_set1_epi8(static_cast<char>(v));
    for (; n - a >= 16; a += 16) {
      const __m128i w = _mm_add_epi8(bytes_prefix16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + a))), carry);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + a), w);
      carry = last_byte16(w);
    }
    v = static_cast<uint32_t>(_mm_cvtsi128_si32(carry)) & 0xFFu;
  }
#endif
  for (; a < n; ++a) {
    v = (v + p[a]) & 0xFFu;
    p[a] = static_cast<uint8_t>(v);
  }
  return v;
}

// Where kind 0x32's running sum is taken as the output is copied out, while it is in the cache:
// the bytes before `to` hold their sums. Only where nothing can tell: no time-slice point can
// fall within the call and the stream cannot reach the output (see unpack_huffman).
struct HuffmanSumAhead {
  uint32_t to;
};

// Streams where escapes are common (a few bytes of a run after almost every other byte code)
// are read through a wider table that takes an escape's code together with a short run length.
// By the next kHuffmanRunBits bits: in bits 0..5 the bits a byte code or an escape with its run take
// (0 where neither is there whole: a longer code, a longer run, a literal or the end), so that
// the shift by it needs no mask; bit 6 set (one code); the byte in bits 8..15; 0xFF in bits 16..23
// for a run (of the last byte); the count of bytes in bits 24..31.
constexpr uint32_t kHuffmanRunBits = 13;
constexpr uint32_t kHuffmanRunCode = 0x40;
// Neither is there whole (and "no second entry"): no bits, no code, no bytes, the last byte kept.
constexpr uint32_t kHuffmanRunNone = 0xFF0000u;
constexpr uint32_t kHuffmanShortRun = 16;             // at most this many bytes per entry
constexpr uint32_t kHuffmanRunTableWorth = 64 << 10;  // output left for which building the table pays

void huffman_build_run_table(const HuffmanCode& code, uint32_t* table) {
  for (uint32_t i = 0; i < (1u << kHuffmanRunBits); ++i) {
    const uint32_t e = code.bulk[i >> (kHuffmanRunBits - kFastBits)];
    const uint32_t length = e & 0x7Fu;
    uint32_t entry = kHuffmanRunNone;
    if (length != 0 && (e & kBulkEscape) == 0) {
      entry = length | kHuffmanRunCode | (e & 0xFF00u) | (1u << 24);
    } else if (length != 0) {
      // The number after the escape's code (z zeros, a one, z + 2 bits), when it ends within
      // the bits looked at.
      const uint32_t rest = kHuffmanRunBits - length;
      uint32_t zeros = 0;
      while (zeros < rest && ((i >> (rest - 1 - zeros)) & 1u) == 0) ++zeros;
      const uint32_t used = 2 * zeros + 3;
      if (used <= rest) {
        const uint32_t width = zeros + 2;
        const uint32_t run = (1u << width) + ((i >> (rest - used)) & ((1u << width) - 1)) - 4;
        if (run >= 1 && run <= kHuffmanShortRun) entry = (length + used) | kHuffmanRunCode | 0xFF0000u | (run << 24);
      }
    }
    table[i] = entry;
  }
}

// Decodes codes through that table under the same conditions as decode_fast. Which of a byte
// code or an escape comes next is as good as random there, so one entry gives either, and both
// are written the same way without a branch: sixteen bytes of the value, the output moving on by
// the count. The bytes are gathered in a host buffer and copied out exactly, so the stores past
// the count never reach guest memory. Longer runs, literals, the end and long codes take
// branches of their own.
[[gnu::always_inline]] inline Step huffman_decode_mixed(BitReader& bits, const HuffmanCode& code, const uint32_t* runs,
                                               uint32_t out_end, uint32_t read_end, DecodeState& state,
                                               uint32_t& escapes, HuffmanSumAhead* sums) {
  // A run needs a byte before it: the first code goes the other way.
  if (!state.have_last) return decode_fast<false>(bits, code, out_end, read_end, state, ~0u, escapes);
  const GuestView m = bits.m;
  const uint32_t budget = guest_slice_budget > 0 ? static_cast<uint32_t>(guest_slice_budget) : 0u;
  constexpr uint32_t kGather = 4096;  // bytes gathered before they are copied out
  // Two pairs of entries write at most 64 bytes from a gathering position below kGather.
  uint8_t gathered[kGather + 5 * kHuffmanShortRun];
  const uint64_t bit0 = uint64_t{bits.start} * 8 + bits.position;
  const uint8_t* const base = m.ptr(0);
  FastBits f{base + (bit0 >> 3)};
  f.refill();
  f.drop(static_cast<uint32_t>(bit0 & 7));
  // A step loads eight bytes at most twice, each load moving on at most seven; what a code
  // carries is taken from what the second load holds, or left to decode_one.
  const uint8_t* const read_stop = base + read_end - 32;
  // Output: the gathered bytes go to guest memory at `flushed`; `w` of them are gathered.
  uint32_t flushed = state.out;
  uint32_t w = 0;
  auto flush = [&] {
    if (sums != nullptr) {
      // The bytes written since the last copy first (one at a time, or a long run).
      const uint32_t carry = huffman_sum_bytes(m.ptr(sums->to), flushed - sums->to, m.r8(sums->to - 1));
      huffman_sum_bytes(gathered, w, carry);
      sums->to = flushed + w;
    }
    std::memcpy(m.ptr(flushed), gathered, w);
    flushed += w;
    w = 0;
  };
  // Gathering stops at the buffer's end, or where fewer than four entries' bytes of output are left.
  auto gather_stop = [&] {
    const uint32_t room = out_end - flushed;
    return room < 4 * kHuffmanShortRun ? 0u : std::min(kGather, room - 4 * kHuffmanShortRun);
  };
  uint32_t stop = gather_stop();
  uint32_t last = state.last;
  uint32_t done = 0;
  const uint32_t escape_length = code.escape_length;
  // Where the next entry is looked up at once (lengths no entry has, 0x3F, when there is no
  // common length or escape).
  const uint32_t next_at[3] = {code.common_length != 0 ? code.common_length : 0x3Fu,
                               escape_length != 0 ? escape_length + 3 : 0x3Fu,
                               escape_length != 0 ? escape_length + 5 : 0x3Fu};
  Step result = Step::kNext;
  // Where the code being decoded starts, for a stop before it.
  const uint8_t* code_next = f.next;
  uint32_t code_held = f.held;
  // One entry and the entry after it, when the first is there whole: at most 26 bits, so that
  // two of them fit in what one refill holds. Looked up at the same time as the first is the
  // entry after it at the lengths entries most often have (a byte code of the common length, an
  // escape with a number of three or five bits), picked by the first one's length; none when
  // that is another length. False (nothing taken) when the first is not there whole.
  auto take_pair = [&]() __attribute__((always_inline)) {
    const uint32_t entry = runs[f.top(kHuffmanRunBits)];
    const uint32_t after_byte = runs[static_cast<uint32_t>((f.buffer << next_at[0]) >> (64 - kHuffmanRunBits))];
    const uint32_t after_short = runs[static_cast<uint32_t>((f.buffer << next_at[1]) >> (64 - kHuffmanRunBits))];
    const uint32_t after_long = runs[static_cast<uint32_t>((f.buffer << next_at[2]) >> (64 - kHuffmanRunBits))];
    const uint32_t length = entry & 0x3Fu;
    if (length == 0) [[unlikely]] return false;
    uint32_t second = kHuffmanRunNone;
    second = length == next_at[2] ? after_long : second;
    second = length == next_at[1] ? after_short : second;
    second = length == next_at[0] ? after_byte : second;
    f.drop((entry + second) & 0x3Fu);
    const uint32_t value = ((entry >> 8) & 0xFFu) | (last & ((entry >> 16) & 0xFFu));
    const uint64_t pattern = value * 0x0101010101010101ull;
    std::memcpy(gathered + w, &pattern, 8);
    std::memcpy(gathered + w + 8, &pattern, 8);
    w += entry >> 24;
    last = ((second >> 8) & 0xFFu) | (value & ((second >> 16) & 0xFFu));
    const uint64_t pattern2 = last * 0x0101010101010101ull;
    std::memcpy(gathered + w, &pattern2, 8);
    std::memcpy(gathered + w + 8, &pattern2, 8);
    w += second >> 24;
    done += 1 + ((second >> 6) & 1u);
    return true;
  };
  for (;;) {
    code_next = f.next;
    code_held = f.held;
    if (w >= stop) {
      flush();
      stop = gather_stop();
      if (stop == 0) break;
    }
    // Four codes may be taken; the budget's last codes are left to decode_one.
    if (done + 4 > budget || f.next > read_stop) break;
    // Two pairs from one refill (a refill leaves at least 56 bits), with one round of the
    // checks above.
    f.refill();
    if (take_pair()) [[likely]] {
      code_next = f.next;
      code_held = f.held;
      if (take_pair()) [[likely]] continue;
    }
    // Anything else, with a refill of its own.
    f.refill();
    uint32_t value = 0;
    uint32_t count = 1;
    {
      const uint32_t e = code.bulk[f.top(kFastBits)];
      if ((e & kBulkEscape) == 0) {
        // A code longer than the lookup (byte codes of at most kFastBits bits are all in the table).
        if ((e & 0xFFu) != 0 || code.longest <= kFastBits) break;
        const uint32_t wide = f.top(16);
        uint32_t n = kFastBits + 1;
        while (n < code.longest && !(wide < code.limit[n])) ++n;
        const int64_t index = static_cast<int64_t>(f.top(n)) - code.base[n];
        if (index < 0 || index >= static_cast<int64_t>(code.symbol_count)) break;
        const uint8_t symbol = code.symbols[index];
        if (symbol == code.escape) break;  // taken with what it carries by decode_one
        f.drop(n);
        value = symbol;
      } else {
        const uint64_t after = f.buffer << escape_length;
        const uint32_t ahead = static_cast<uint32_t>(after >> 40);
        if (ahead == 0) break;  // a number of 24 bits or more
        const uint32_t zeros = static_cast<uint32_t>(__builtin_clz(ahead)) - 8;
        const uint32_t width = zeros + 2;
        const uint32_t run = static_cast<uint32_t>((after << (zeros + 1)) >> (64 - width)) + (1u << width) - 4;
        const uint32_t used = escape_length + 2 * zeros + 3;
        if (used > f.held) break;
        if (run == 0) {
          // One bit, then the end or an 8-bit literal.
          if (((after << 3) >> 63) != 0) {
            f.drop(escape_length + 4);
            ++done;
            code_next = f.next;
            code_held = f.held;
            result = Step::kEnd;
            break;
          }
          value = static_cast<uint32_t>((after << 4) >> 56);
          f.drop(escape_length + 12);
        } else if (run <= kHuffmanShortRun) {
          f.drop(used);
          value = last;
          count = run;
        } else {
          // A long run, written straight after what was gathered.
          if (run > out_end - flushed - w) break;
          flush();
          f.drop(used);
          unpack_fill(m, flushed, static_cast<uint8_t>(last), run);
          flushed += run;
          stop = gather_stop();
          ++done;
          continue;
        }
      }
    }
    const uint64_t pattern = value * 0x0101010101010101ull;
    std::memcpy(gathered + w, &pattern, 8);
    std::memcpy(gathered + w + 8, &pattern, 8);
    w += count;
    last = value;
    ++done;
  }
  flush();
  guest_slice_budget -= static_cast<int32_t>(done);
  bits.position = static_cast<uint64_t>(code_next - base) * 8 - code_held - uint64_t{bits.start} * 8;
  bits.window_byte = BitReader::kNoWindow;
  state.out = flushed;
  state.last = static_cast<uint8_t>(last);
  return result;
}

// The bulk decoders compiled twice: as for any x86-64, and with BMI2's shifts, which take their
// count in any register and leave the flags alone (the chain from one code to the next is
// mostly shifts), picked once by what the processor has.
Step huffman_bulk_fours_plain(BitReader& bits, const HuffmanCode& code, uint32_t out_end, uint32_t read_end, DecodeState& s,
                      uint32_t& escapes) {
  return decode_fast<true>(bits, code, out_end, read_end, s, ~0u, escapes);
}
Step huffman_bulk_mixed_plain(BitReader& bits, const HuffmanCode& code, const uint32_t* runs, uint32_t out_end,
                      uint32_t read_end, DecodeState& s, uint32_t& escapes, HuffmanSumAhead* sums) {
  return huffman_decode_mixed(bits, code, runs, out_end, read_end, s, escapes, sums);
}
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__BMI2__)
[[gnu::target("bmi2")]] Step huffman_bulk_fours_bmi2(BitReader& bits, const HuffmanCode& code, uint32_t out_end,
                                             uint32_t read_end, DecodeState& s, uint32_t& escapes) {
  return decode_fast<true>(bits, code, out_end, read_end, s, ~0u, escapes);
}
[[gnu::target("bmi2")]] Step huffman_bulk_mixed_bmi2(BitReader& bits, const HuffmanCode& code, const uint32_t* runs,
                                             uint32_t out_end, uint32_t read_end, DecodeState& s, uint32_t& escapes,
                                             HuffmanSumAhead* sums) {
  return huffman_decode_mixed(bits, code, runs, out_end, read_end, s, escapes, sums);
}
bool huffman_bulk_has_bmi2() {
  static const bool has = __builtin_cpu_supports("bmi2");
  return has;
}
Step huffman_bulk_fours(BitReader& bits, const HuffmanCode& code, uint32_t out_end, uint32_t read_end, DecodeState& s,
                uint32_t& escapes) {
  return huffman_bulk_has_bmi2() ? huffman_bulk_fours_bmi2(bits, code, out_end, read_end, s, escapes)
                         : huffman_bulk_fours_plain(bits, code, out_end, read_end, s, escapes);
}
Step huffman_bulk_mixed(BitReader& bits, const HuffmanCode& code, const uint32_t* runs, uint32_t out_end, uint32_t read_end,
                DecodeState& s, uint32_t& escapes, HuffmanSumAhead* sums) {
  return huffman_bulk_has_bmi2() ? huffman_bulk_mixed_bmi2(bits, code, runs, out_end, read_end, s, escapes, sums)
                         : huffman_bulk_mixed_plain(bits, code, runs, out_end, read_end, s, escapes, sums);
}
#else
Step huffman_bulk_fours(BitReader& bits, const HuffmanCode& code, uint32_t out_end, uint32_t read_end, DecodeState& s,
                uint32_t& escapes) {
  return huffman_bulk_fours_plain(bits, code, out_end, read_end, s, escapes);
}
Step huffman_bulk_mixed(BitReader& bits, const HuffmanCode& code, const uint32_t* runs, uint32_t out_end, uint32_t read_end,
                DecodeState& s, uint32_t& escapes, HuffmanSumAhead* sums) {
  return huffman_bulk_mixed_plain(bits, code, runs, out_end, read_end, s, escapes, sums);
}
#endif

// Decodes codes until the end code. Null on success, else what was wrong.
const char* decode_codes(BitReader& reader, const HuffmanCode& code, uint32_t out_end, uint32_t& out_at, HuffmanSumAhead* sums) {
  // The reader and the output position in locals for the loop, handed back at the end.
  BitReader bits = reader;
  DecodeState s{out_at};
  const char* damage = nullptr;
  constexpr uint32_t kSample = 4096;
  uint32_t sampled = 0;
  uint32_t sample_escapes = 0;
  std::unique_ptr<uint32_t[]> runs;  // built once escapes are seen to be common
  for (;;) {
    // Where the codes may be read in bulk: the output lies wholly behind the next stream byte,
    // or wholly ahead of it (then the stream is read only up to the output).
    const uint64_t byte = bits.start + (bits.position >> 3);
    uint64_t read_end = 0;
    if (out_end <= byte || s.out >= out_end) {
      read_end = kGuestMemorySize;
    } else if (s.out > byte) {
      read_end = s.out;
    }
    if (read_end >= byte + 64) {
      // The first codes tell whether escapes are rare enough for four codes at once to pay.
      Step step = Step::kNext;
      if (sampled < kSample) {
        uint32_t escapes = 0;
        const int32_t budget = guest_slice_budget;
        step = decode_fast<false>(bits, code, out_end, static_cast<uint32_t>(read_end), s, kSample - sampled, escapes);
        const uint32_t taken = static_cast<uint32_t>(budget - guest_slice_budget);
        sampled += taken;
        sample_escapes += escapes;
        // Stopped by the sample's end: on in bulk, in the way the sample chose.
        if (step != Step::kEnd && sampled >= kSample && taken > 0) continue;
      } else {
        uint32_t escapes = 0;
        if (sample_escapes * 16 < sampled) {
          step = huffman_bulk_fours(bits, code, out_end, static_cast<uint32_t>(read_end), s, escapes);
        } else {
          // Escapes are common: with enough output left, through the table of runs.
          if (runs == nullptr && out_end - s.out >= kHuffmanRunTableWorth) {
            runs = std::make_unique<uint32_t[]>(1u << kHuffmanRunBits);
            huffman_build_run_table(code, runs.get());
          }
          step = runs != nullptr
                     ? huffman_bulk_mixed(bits, code, runs.get(), out_end, static_cast<uint32_t>(read_end), s, escapes, sums)
                     : decode_fast<false>(bits, code, out_end, static_cast<uint32_t>(read_end), s, ~0u, escapes);
        }
      }
      if (step == Step::kEnd) break;
    }
    const Step step = decode_one(bits, code, out_end, s, damage);
    if (step == Step::kEnd) break;
    if (step == Step::kDamage) break;
  }
  reader = bits;
  out_at = s.out;
  return damage;
}

// Each byte plus the one before it, as stored: the running value stays in a register, read from
// memory again only where a piece starts (after a time-slice point).
void running_sum(uint32_t destination, uint32_t end) {
  const GuestView m = guest_view();
  unpack_ticked(destination + 1, end, [&](uint32_t from, uint32_t to) {
    uint32_t v = m.r8(from - 1);
    uint32_t a = from;
#if defined(__SSE2__)
    if (to - a >= 16) {
      __m128i carry = _mm_set1_epi8(static_cast<char>(v));
      for (; to - a >= 16; a += 16) {
        const __m128i w = _mm_add_epi8(bytes_prefix16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m.ptr(a)))), carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m.ptr(a)), w);
        carry = last_byte16(w);
      }
      v = static_cast<uint32_t>(_mm_cvtsi128_si32(carry)) & 0xFFu;
    }
#endif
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
#if defined(__SSE2__)
    if (to - a >= 16) {
      __m128i c1 = _mm_set1_epi8(static_cast<char>(a1));
      __m128i c2 = _mm_set1_epi8(static_cast<char>(a2));
      for (; to - a >= 16; a += 16) {
        const __m128i w1 = _mm_add_epi8(bytes_prefix16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m.ptr(a)))), c1);
        const __m128i w2 = _mm_add_epi8(bytes_prefix16(w1), c2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m.ptr(a)), w2);
        c1 = last_byte16(w1);
        c2 = last_byte16(w2);
      }
      a1 = static_cast<uint32_t>(_mm_cvtsi128_si32(c1)) & 0xFFu;
      a2 = static_cast<uint32_t>(_mm_cvtsi128_si32(c2)) & 0xFFu;
    }
#endif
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
  // Kind 0x32's running sum may be taken during decoding where no other thread can run before
  // the call ends (the budget covers every code, which each write a byte or more, and every
  // byte's sum) and the stream cannot reach the output (a code with what it carries takes at
  // most 74 bits), so that nothing can tell.
  HuffmanSumAhead ahead{destination + 1};
  const uint64_t most_ticks = 2 * uint64_t{size} + 1024;
  const uint64_t stream_reach = uint64_t{stream} + 10 * uint64_t{size} + 8192;
  const bool sum_ahead = signature == 0x32FB && size >= 2 && out_end > destination &&
                         guest_slice_budget > 0 && static_cast<uint64_t>(guest_slice_budget) >= most_ticks &&
                         (out_end <= stream || destination >= stream_reach);
  if (damage == nullptr) damage = decode_codes(bits, code, out_end, out, sum_ahead ? &ahead : nullptr);
  if (sum_ahead && damage != nullptr) {
    // No sums after damage: back to the decoded bytes.
    const GuestView m = guest_view();
    for (uint32_t a = ahead.to; a-- > destination + 1;) m.w8(a, static_cast<uint8_t>(m.r8(a) - m.r8(a - 1)));
  }
  if (damage != nullptr) {
    unpack_report_damage(buffer, bits.byte_offset(), destination, out, damage);
    ret_eax(c, 0);
    return;
  }
  if (size >= 2 && out_end > destination) {
    if (signature == 0x32FB && sum_ahead) {
      // The bytes summed already are charged their back-edges at once (no time-slice point
      // can fall among them).
      guest_slice_budget -= static_cast<int32_t>(ahead.to - (destination + 1));
      running_sum(ahead.to - 1, out_end);
    } else if (signature == 0x32FB) {
      running_sum(destination, out_end);
    }
    if (signature == 0x34FB) double_running_sum(destination, out_end);
  }
  ret_eax(c, size);
}
