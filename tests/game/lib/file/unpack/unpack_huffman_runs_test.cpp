// Long Huffman streams in which escapes with short runs follow almost every other byte code, as
// pictures and their differences give: the decoder takes them through a wider table once enough
// output is left. Everything it leaves must be what decoding one bit at a time leaves: the
// output, the memory around it (also where the output lands on the stream still to be read), the
// bytes written before a damaged code, and the back-edges charged wherever the time slice ends.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/runtime/scheduler.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/packed_data_fixture.h"

namespace {

// The decoder one bit at a time on a copy of memory from `base`, from the format's rules: what it
// writes, and whether it came to the end code. Bits past the copy cannot be taken (damage).
struct HuffmanReference {
  Bytes mem;
  uint32_t base;
  bool ended = false;
  Bytes far;              // a second copy, of memory from far_base, for output far away
  uint32_t far_base = 0;

  uint8_t& at(uint32_t a) {
    if (!far.empty() && a >= far_base && a - far_base < far.size()) return far[a - far_base];
    return mem.at(a - base);
  }

  void run(uint32_t buffer, uint32_t destination) {
    const bool extended = (at(buffer) & 1u) != 0;
    const uint32_t h = buffer + (extended ? 5 : 2);
    const uint32_t size = (uint32_t{at(h)} << 16) | (uint32_t{at(h + 1)} << 8) | at(h + 2);
    const uint32_t signature = ((uint32_t{at(buffer)} << 8) | at(buffer + 1)) & 0xFEFFu;
    uint64_t bit = uint64_t{buffer + (extended ? 8u : 5u)} * 8;
    const uint64_t bit_end = (uint64_t{base} + mem.size()) * 8;
    bool bad = false;
    auto take = [&](uint32_t n) {
      uint32_t v = 0;
      for (uint32_t i = 0; i < n; ++i) {
        if (bit >= bit_end) {
          bad = true;
          return 0u;
        }
        v = v * 2 + ((at(static_cast<uint32_t>(bit >> 3)) >> (7 - (bit & 7))) & 1u);
        ++bit;
      }
      return v;
    };
    auto number = [&]() -> uint64_t {
      uint32_t zeros = 0;
      while (!bad && take(1) == 0) {
        if (bad || ++zeros + 2 > 30) {
          bad = true;
          return 0;
        }
      }
      const uint32_t n = zeros + 2;
      const uint64_t v = take(n);
      return bad ? 0 : (uint64_t{1} << n) + v;
    };
    const uint32_t escape = take(8);
    uint32_t count[17] = {}, next = 0, symbols = 0, longest = 0;
    for (uint32_t l = 1; !bad && l <= 16; ++l) {
      next *= 2;
      const uint64_t n = number() - 4;
      if (bad || n > 256 - symbols || n > (1u << l) - next) return;
      count[l] = static_cast<uint32_t>(n);
      next += count[l];
      symbols += count[l];
      if (count[l] != 0 && ((next << (16 - l)) & 0xFFFFu) == 0) {
        longest = l;
        break;
      }
    }
    if (bad || longest == 0) return;
    std::vector<uint8_t> list;
    bool used[256] = {};
    uint32_t previous = 255;
    for (uint32_t i = 0; i < symbols; ++i) {
      const uint64_t n = number();
      if (bad) return;
      uint64_t step = (n - 4) % (256 - i);
      uint32_t v = previous;
      for (;;) {
        v = (v + 1) & 0xFFu;
        if (used[v]) continue;
        if (step == 0) break;
        --step;
      }
      used[v] = true;
      list.push_back(static_cast<uint8_t>(v));
      previous = v;
    }
    const uint32_t end = destination + size;
    uint32_t out = destination;
    int last = -1;
    for (;;) {
      uint32_t code = 0, first = 0, index = 0;
      int symbol = -1;
      for (uint32_t l = 1; l <= longest && symbol < 0; ++l) {
        code = code * 2 + take(1);
        if (bad) return;
        first *= 2;
        if (code - first < count[l]) symbol = list[index + code - first];
        index += count[l];
        first += count[l];
      }
      if (symbol < 0) return;
      if (static_cast<uint32_t>(symbol) == escape) {
        const uint64_t n = number();
        if (bad) return;
        const uint64_t r = n - 4;
        if (r != 0) {
          if (last < 0) return;
          for (uint64_t i = 0; i < r; ++i) {
            if (out == end) return;
            at(out++) = static_cast<uint8_t>(last);
          }
          continue;
        }
        if (take(1) != 0) break;
        symbol = static_cast<int>(take(8));
        if (bad) return;
      }
      if (out == end) return;
      at(out++) = static_cast<uint8_t>(symbol);
      last = symbol;
    }
    if (bad) return;
    ended = true;
    if (size < 2) return;
    if (signature == 0x32FB) {
      for (uint32_t a = destination + 1; a < end; ++a) at(a) = static_cast<uint8_t>(at(a) + at(a - 1));
    } else if (signature == 0x34FB) {
      uint32_t a1 = at(destination), a2 = a1;
      for (uint32_t a = destination + 1; a < end; ++a) {
        a1 = (a1 + at(a)) & 0xFFu;
        a2 = (a2 + a1) & 0xFFu;
        at(a) = static_cast<uint8_t>(a2);
      }
    }
  }
};

// A picture with gradients, flat areas and noise: byte runs of about five, broken now and then.
Bytes runs_picture(uint32_t size, uint32_t seed) {
  Bytes d(size);
  std::mt19937 rng(seed);
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t x = i % 320, y = i / 320;
    uint32_t v = ((x / 40) + (y / 30)) % 8 == 0 ? 16 : (x / 5 + y / 7) % 64 + 32;
    if (rng() % 16 == 0) v = rng() & 0xFF;
    if (rng() % 4000 == 0) {  // now and then a long flat stretch
      const uint32_t n = std::min<uint32_t>(size - i, 20 + rng() % 300);
      std::fill_n(d.begin() + i, n, static_cast<uint8_t>(v));
      i += n - 1;
      continue;
    }
    d[i] = static_cast<uint8_t>(v);
  }
  std::fill(d.end() - 100, d.end(), static_cast<uint8_t>(0x21));  // the stream ends in a long run
  return d;
}

// A stream of a four-symbol code whose escape (0x00) has a 2-bit code, so that runs of up to 16
// and longer ones fit the wide lookup with room to spare: byte codes for 1..3, each followed by a
// few runs of 1..40 more (or none), then the end code. `want` gets the bytes.
Bytes short_escape_stream(uint32_t codes, uint32_t seed, Bytes& want) {
  std::mt19937 rng(seed);
  BitWriter w;
  w.put(0x00, 8);
  w.put_number(4);  // no codes of length 1
  w.put_number(8);  // four of length 2: 0x00..0x03
  for (int s = 0; s < 4; ++s) w.put_number(4);
  for (uint32_t i = 0; i < codes; ++i) {
    const uint32_t v = 1 + rng() % 3;
    w.put(v, 2);
    want.push_back(static_cast<uint8_t>(v));
    // None, one or several runs after it.
    for (uint32_t runs = rng() % 3 == 0 ? 0 : 1 + (rng() % 3 == 0 ? rng() % 4 : 0); runs-- > 0;) {
      const uint32_t r = 1 + (rng() % 4 == 0 ? rng() % 40 : rng() % 17);
      w.put(0, 2);
      w.put_number(r + 4);
      want.insert(want.end(), r, static_cast<uint8_t>(v));
    }
  }
  // Last, runs of 11 and 16 by turns: two escapes taken at once write 27 bytes.
  w.put(1, 2);
  want.push_back(1);
  for (int i = 0; i < 6; ++i) {
    const uint32_t r = i % 2 == 0 ? 11 : 16;
    w.put(0, 2);
    w.put_number(r + 4);
    want.insert(want.end(), r, 1);
  }
  w.put(0, 2);
  w.put_number(4);
  w.put_bit(1);
  const uint32_t size = static_cast<uint32_t>(want.size());
  Bytes p{0x30, 0xFB, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  p.insert(p.end(), w.bytes().begin(), w.bytes().end());
  p.insert(p.end(), 4, 0x5A);
  return p;
}

TEST_F(UnpackTest, HuffmanRunsShortEscapeCodeWithRunsOfEveryLength) {
  Bytes want;
  const Bytes packed = short_escape_stream(30000, 4, want);
  const uint32_t size = static_cast<uint32_t>(want.size());
  ASSERT_GT(size, 150000u);
  guest_slice_budget = 0x7FFFFFFF;
  ASSERT_EQ(unpack_fenced(packed, size, kUnpackHuffman), size);
  EXPECT_EQ(get(kOut, size), want);
  EXPECT_TRUE(fences_intact(kOut, size));
  // Cut short by its header: the bytes up to the size, nothing after.
  CapturedLog log;
  for (uint32_t less = 1; less <= 90; ++less) {
    SCOPED_TRACE(testing::Message() << "size " << less << " short");
    Bytes cut = packed;
    const uint32_t n = size - less;
    cut[2] = static_cast<uint8_t>(n >> 16), cut[3] = static_cast<uint8_t>(n >> 8), cut[4] = static_cast<uint8_t>(n);
    EXPECT_EQ(unpack_fenced(cut, n, kUnpackHuffman), 0u);
    ASSERT_EQ(get(kOut, n), Bytes(want.begin(), want.begin() + n));
    ASSERT_TRUE(fences_intact(kOut, n));
  }
}

// Output enough for the wide table (well over 64 KiB past the first codes).
constexpr uint32_t kRunsSize = 180000;

struct RunsStream {
  const char* name;
  HuffmanOptions options;
};

const RunsStream kRunsStreams[] = {
    {"kind 30", {.seed = 11}},
    {"kind 32", {.seed = 12, .kind = 0x32}},
    {"kind 30, runs of one and more", {.seed = 13, .min_run = 1}},
    {"kind 32, runs cut at 16", {.seed = 14, .kind = 0x32, .max_run = 16}},
    {"kind 30, runs cut at 17", {.seed = 15, .max_run = 17}},
    {"kind 30, long codes", {.seed = 16, .skewed = true}},
    {"kind 32, literals", {.seed = 17, .kind = 0x32, .literal_percent = 3, .drop_percent = 10}},
    {"kind 30, escape 0", {.seed = 18, .escape = 0x00, .min_run = 2}},
    {"kind 33, extended", {.seed = 19, .kind = 0x32, .extended = true}},
};

TEST_F(UnpackTest, HuffmanRunsLongStreamsDecodeAsBitByBit) {
  const Bytes input = runs_picture(kRunsSize, 5);
  for (const RunsStream& s : kRunsStreams) {
    SCOPED_TRACE(s.name);
    const Bytes packed = encode_huffman(input, s.options);
    guest_slice_budget = 0x7FFFFFFF;
    ASSERT_EQ(unpack_fenced(packed, kRunsSize), kRunsSize);
    EXPECT_EQ(get(kOut, kRunsSize), input);
    EXPECT_TRUE(fences_intact(kOut, kRunsSize));
  }
}

// The budget left after `ticks` back-edges from `budget`, each charged alone; with no other
// thread the budget starts again at a full slice after a yield.
int32_t runs_budget_after(int32_t budget, uint64_t ticks) {
  for (uint64_t i = 0; i < ticks; ++i) {
    if (--budget < 0) budget = kSliceBudget;
  }
  return budget;
}

TEST_F(UnpackTest, HuffmanRunsChargeEveryCodeWhereverTheTimeSliceEnds) {
  const Bytes input = runs_picture(kRunsSize, 6);
  for (const RunsStream& s : {kRunsStreams[0], kRunsStreams[1], kRunsStreams[5], kRunsStreams[6]}) {
    SCOPED_TRACE(s.name);
    const Bytes packed = encode_huffman(input, s.options);
    guest_slice_budget = 0x7FFFFFFF;
    ASSERT_EQ(unpack_fenced(packed, kRunsSize), kRunsSize);
    const uint32_t ticks = static_cast<uint32_t>(0x7FFFFFFF - guest_slice_budget);
    std::mt19937 rng(3);
    std::vector<uint32_t> starts = {0, 1, 2, 4095, 4096, 4097, 4098, 8000, ticks - kRunsSize, ticks - 2, ticks - 1};
    for (int i = 0; i < 24; ++i) starts.push_back(rng() % ticks);
    for (uint32_t start : starts) {
      SCOPED_TRACE(testing::Message() << "budget " << start);
      guest_slice_budget = static_cast<int32_t>(start);
      ASSERT_EQ(unpack_fenced(packed, kRunsSize), kRunsSize);
      ASSERT_EQ(get(kOut, kRunsSize), input);
      ASSERT_TRUE(fences_intact(kOut, kRunsSize));
      ASSERT_EQ(guest_slice_budget, runs_budget_after(static_cast<int32_t>(start), ticks));
    }
  }
}

TEST_F(UnpackTest, HuffmanRunsOutputOnOrAgainstTheStream) {
  // The output right before the stream, right after it, and starting inside it so that it
  // overwrites packed bytes still to be read (then the decoder reads them as memory holds them).
  const Bytes input = runs_picture(kRunsSize, 7);
  for (const RunsStream& s : {kRunsStreams[0], kRunsStreams[1]}) {
    HuffmanOptions o = s.options;
    o.pad = 0;
    const Bytes packed = encode_huffman(input, o);
    const uint32_t n = static_cast<uint32_t>(packed.size());
    const uint32_t region = kPacked - kRunsSize - 64;
    const uint32_t region_size = 2 * kRunsSize + n + 128;
    for (uint32_t out : {kPacked - kRunsSize, kPacked + n, kPacked + n / 2, kPacked + n - 3000, kPacked + 40}) {
      SCOPED_TRACE(testing::Message() << s.name << " output at " << std::hex << out);
      put(region, Bytes(region_size, kFenceByte));
      put(kPacked, packed);
      HuffmanReference want{get(region, region_size), region};
      want.run(kPacked, out);
      CapturedLog log;  // output over the stream may damage it
      guest_slice_budget = 0x7FFFFFFF;
      const uint32_t result = call_kept(kUnpackHuffman, {kPacked, out, 1});
      EXPECT_EQ(result, want.ended ? kRunsSize : 0u);
      ASSERT_TRUE(get(region, region_size) == want.mem);
    }
  }
}

TEST_F(UnpackTest, HuffmanRunsDamagedLongStreamsWriteWhatComesBeforeTheDamage) {
  const Bytes input = runs_picture(kRunsSize, 8);
  std::mt19937 rng(99);
  CapturedLog log;
  for (const RunsStream& s : kRunsStreams) {
    const Bytes good = encode_huffman(input, s.options);
    for (int round = 0; round < 6; ++round) {
      Bytes packed = good;
      // Bits changed past the first codes, where the table is in use.
      const size_t from = 40000 + rng() % (packed.size() - 40000);
      for (uint32_t k = 1 + rng() % 3; k-- > 0;) {
        packed[from + rng() % std::min<size_t>(64, packed.size() - from)] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      SCOPED_TRACE(testing::Message() << s.name << " round " << round << " damage from " << from);
      // The output a little after the stream, both in one compared region.
      const uint32_t out = kPacked + static_cast<uint32_t>(packed.size()) + 2 * kFence;
      const uint32_t region = kPacked - kFence;
      const uint32_t region_size = out + kRunsSize + kFence - region;
      put(region, Bytes(region_size, kFenceByte));
      put(kPacked, packed);
      HuffmanReference want{get(region, region_size), region};
      want.run(kPacked, out);
      guest_slice_budget = 0x7FFFFFFF;
      const uint32_t result = call_kept(kUnpackHuffman, {kPacked, out, 1});
      EXPECT_EQ(result, want.ended ? kRunsSize : 0u);
      ASSERT_TRUE(get(region, region_size) == want.mem);
    }
  }
}

TEST_F(UnpackTest, HuffmanRunsStopAtTheUnpackedSize) {
  // Streams that go on past the size their header gives: the decoder writes up to the size,
  // however near the last code or run ends to it, and nothing after it.
  const Bytes input = runs_picture(kRunsSize, 10);
  CapturedLog log;
  for (const RunsStream& s : {kRunsStreams[0], kRunsStreams[1], kRunsStreams[3], kRunsStreams[4]}) {
    Bytes packed = encode_huffman(input, s.options);
    for (uint32_t less : {1u, 2u, 3u, 4u, 5u, 6u, 15u, 16u, 17u, 18u, 31u, 32u, 33u, 34u, 47u, 48u, 49u, 100u, 4099u}) {
      SCOPED_TRACE(testing::Message() << s.name << " size " << less << " short");
      const uint32_t size = kRunsSize - less;
      packed[2] = static_cast<uint8_t>(size >> 16);
      packed[3] = static_cast<uint8_t>(size >> 8);
      packed[4] = static_cast<uint8_t>(size);
      const uint32_t out = kPacked + static_cast<uint32_t>(packed.size()) + kFence;
      const uint32_t region = kPacked;
      const uint32_t region_size = out + kRunsSize + kFence - region;
      put(region, Bytes(region_size, kFenceByte));
      put(kPacked, packed);
      HuffmanReference want{get(region, region_size), region};
      want.run(kPacked, out);
      guest_slice_budget = 0x7FFFFFFF;
      EXPECT_EQ(call_kept(kUnpackHuffman, {kPacked, out, 1}), 0u);
      ASSERT_TRUE(get(region, region_size) == want.mem);
      // No running sums after a stop: the decoded bytes as they are.
      const Bytes decoded = huffman_undo_sums(input, s.options.kind, s.options.marker);
      ASSERT_EQ(get(out, size), Bytes(decoded.begin(), decoded.begin() + size));
    }
  }
}

TEST_F(UnpackTest, HuffmanRunsStreamCutByTheEndOfMemory) {
  // A long stream whose last part lies past the end of guest memory: the bytes before the stop
  // are those the rules give.
  const Bytes input = runs_picture(kRunsSize, 9);
  for (const RunsStream& s : {kRunsStreams[0], kRunsStreams[1], kRunsStreams[5]}) {
    SCOPED_TRACE(s.name);
    Bytes packed = encode_huffman(input, s.options);
    packed.resize(packed.size() * 3 / 4);
    const uint32_t at = kGuestMemorySize - static_cast<uint32_t>(packed.size());
    const uint32_t out = at - kRunsSize - kFence;
    const uint32_t region = out - kFence;
    put(region, Bytes(kGuestMemorySize - region, kFenceByte));
    put(at, packed);
    HuffmanReference want{get(region, kGuestMemorySize - region), region};
    want.run(at, out);
    CapturedLog log;
    guest_slice_budget = 0x7FFFFFFF;
    EXPECT_EQ(call_kept(kUnpackHuffman, {at, out, 1}), 0u);
    EXPECT_FALSE(want.ended);
    ASSERT_TRUE(get(region, kGuestMemorySize - region) == want.mem);
    EXPECT_EQ(log.count_containing("unpack: kind"), 1u);
  }
}

TEST_F(UnpackTest, HuffmanRunsDamagedKind32FarFromItsStreamLeavesTheDecodedBytes) {
  // With the budget enough for the whole call and the output far from the stream, the running
  // sum may be taken while decoding: a stop on damage must still leave the bytes as decoded.
  const Bytes input = runs_picture(kRunsSize, 11);
  const Bytes good = encode_huffman(input, {.seed = 21, .kind = 0x32});
  std::mt19937 rng(7);
  CapturedLog log;
  for (int round = 0; round < 8; ++round) {
    Bytes packed = good;
    const size_t from = 30000 + rng() % (packed.size() - 30000);
    packed[from] ^= static_cast<uint8_t>(1u << (rng() % 8));
    SCOPED_TRACE(testing::Message() << "damage at " << from);
    for (int32_t budget : {0x7FFFFFFF, 1000}) {
      put(kPacked, packed);
      fence(kOut, kRunsSize);
      HuffmanReference want{get(kPacked, static_cast<uint32_t>(packed.size()) + 64), kPacked};
      want.far = get(kOut - kFence, kRunsSize + 2 * kFence);
      want.far_base = kOut - kFence;
      want.run(kPacked, kOut);
      guest_slice_budget = budget;
      const uint32_t result = call_kept(kUnpackHuffman, {kPacked, kOut, 1});
      EXPECT_EQ(result, want.ended ? kRunsSize : 0u);
      ASSERT_TRUE(get(kOut - kFence, kRunsSize + 2 * kFence) == want.far);
    }
  }
}

}  // namespace
