#include <cstdint>
#include <random>
#include <string>

#include "tests/kit/packed_data_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes with(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Kind 0x10 one byte at a time over a copy of memory from `base`, every byte read as it stands
// when it is read: the command's bytes, then each literal as it is moved, then each copied byte.
// The memory as the decoder leaves it; `ok` false where it stops on damage.
Bytes backref_bytewise_on_memory(Bytes mem, uint32_t base, uint32_t buffer, uint32_t destination, bool& ok) {
  const uint32_t size = (uint32_t{mem[buffer - base + 2]} << 16) | (uint32_t{mem[buffer - base + 3]} << 8) | mem[buffer - base + 4];
  size_t in = buffer - base + 5;
  const size_t start = destination - base;
  size_t out = start;
  const size_t out_end = start + size;
  ok = false;
  for (;;) {
    const uint32_t b0 = mem[in];
    const uint32_t n = b0 < 0x80 ? 2 : b0 < 0xC0 ? 3 : b0 < 0xE0 ? 4 : 1;
    const uint32_t b1 = n > 1 ? mem[in + 1] : 0, b2 = n > 2 ? mem[in + 2] : 0, b3 = n > 3 ? mem[in + 3] : 0;
    uint32_t literals = 0, length = 0, distance = 0;
    bool end = false;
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
    in += n;
    for (uint32_t i = 0; i < literals; ++i, ++in, ++out) {
      if (out == out_end) return mem;
      mem[out] = mem[in];
    }
    if (end) {
      ok = true;
      return mem;
    }
    if (distance > out - start) return mem;
    for (uint32_t i = 0; i < length; ++i, ++out) {
      if (out == out_end) return mem;
      mem[out] = mem[out - distance];
    }
  }
}

TEST_F(UnpackTest, BackrefWorkedExample) {
  const Bytes packed = {0x10, 0xFB, 0x00, 0x00, 0x0A, 0x0F, 0x02, 0x61, 0x62, 0x63, 0xFD, 0x78};
  EXPECT_EQ(unpack_fenced(packed, 10, kUnpackBackref), 10u);
  EXPECT_EQ(get(kOut, 10), text_bytes("abcabcabcx"));
  EXPECT_TRUE(fences_intact(kOut, 10));
}

struct BackrefGolden {
  const char* name;
  Bytes packed;
  Bytes out;
};

TEST_F(UnpackTest, BackrefCommandClasses) {
  const Bytes abcd = text_bytes("abcd");
  const BackrefGolden cases[] = {
      {"end only", {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC}, {}},
      {"end with three literals", {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 1, 2, 3}, {1, 2, 3}},
      // one literal 'a', then distance 1, length 10
      {"distance 1 repeats one byte", {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 'a', 0xFC}, Bytes(11, 'a')},
      // 3-byte command: 2 literals, length 0x3F + 4 = 67, distance 2
      {"3-byte run of a pair",
       {0x10, 0xFB, 0x00, 0x00, 69, 0xBF, 0x80, 0x01, 'x', 'y', 0xFC},
       [] {
         Bytes b;
         for (int i = 0; i < 69; ++i) b.push_back(i % 2 ? 'y' : 'x');
         return b;
       }()},
      // literal run of 4, then a 2-byte command with 3 literals copying 4 back (distance 4, length 3)
      {"literal run then copy",
       with({0x10, 0xFB, 0x00, 0x00, 10, 0xE0}, with(abcd, {0x03, 0x03, 'e', 'f', 'g', 0xFC})),
       text_bytes("abcdefgdef")},
      // the 2-byte command's distance reaches 1024: ((0x60) << 3) + 0xFF + 1
      {"2-byte command at distance 1024",
       [] {
         Bytes p{0x10, 0xFB, 0x00, 0x04, 0x03};
         for (int k = 0; k < 1024 / 112; ++k) {
           p.push_back(0xFB);
           for (int i = 0; i < 112; ++i) p.push_back(static_cast<uint8_t>(k * 112 + i));
         }
         p.push_back(0xE3);  // 16 more: 1024 in all
         for (int i = 0; i < 16; ++i) p.push_back(static_cast<uint8_t>(1008 + i));
         p.insert(p.end(), {0x60, 0xFF, 0xFC});
         return p;
       }(),
       [] {
         Bytes b;
         for (int i = 0; i < 1024; ++i) b.push_back(static_cast<uint8_t>(i));
         b.insert(b.end(), {0, 1, 2});
         return b;
       }()},
  };
  for (const BackrefGolden& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t size = static_cast<uint32_t>(k.out.size());
    EXPECT_EQ(unpack_fenced(k.packed, size, kUnpackBackref), size);
    EXPECT_EQ(get(kOut, size), k.out);
    EXPECT_TRUE(fences_intact(kOut, size));
  }
}

TEST_F(UnpackTest, BackrefFourByteCommandReaches128KBack) {
  // 131072 literal bytes in runs of 112 (and a last run of 32), then a copy of 0xFF + 5 = 260
  // bytes from 131072 back: the very first bytes.
  std::mt19937 rng(7);
  Bytes data(131072);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  Bytes packed{0x11, 0xFB, 0xEE, 0xEE, 0xEE};
  const uint32_t size = 131072 + 260;
  packed.insert(packed.end(), {static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  size_t p = 0;
  while (p < data.size()) {
    const size_t k = std::min<size_t>(112, data.size() - p);
    packed.push_back(static_cast<uint8_t>(0xE0 | (k / 4 - 1)));
    packed.insert(packed.end(), data.begin() + static_cast<long>(p), data.begin() + static_cast<long>(p + k));
    p += k;
  }
  packed.insert(packed.end(), {0xD0, 0xFF, 0xFF, 0xFF, 0xFC});
  Bytes want = data;
  want.insert(want.end(), data.begin(), data.begin() + 260);
  EXPECT_EQ(unpack_fenced(packed, size, kUnpackBackref), size);
  EXPECT_EQ(get(kOut, size), want);
  EXPECT_TRUE(fences_intact(kOut, size));
}

TEST_F(UnpackTest, BackrefDecodeFlagZeroOnlyReadsTheSize) {
  put(kPacked, {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 1, 2, 3});
  fence(kOut, 3);
  EXPECT_EQ(call_kept(kUnpackBackref, {kPacked, kOut, 0}), 3u);
  EXPECT_EQ(get(kOut, 3), Bytes(3, kFenceByte));
  EXPECT_EQ(call_kept(kUnpackBackref, {0, kOut, 1}), 0u);
  EXPECT_EQ(get(kOut, 3), Bytes(3, kFenceByte));
}

TEST_F(UnpackTest, BackrefShortStreamStillAnswersTheHeaderSize) {
  // Fewer bytes than the header says: the decoder does not compare, and writes only those.
  EXPECT_EQ(unpack_fenced({0x10, 0xFB, 0x00, 0x00, 0x08, 0xFE, 'o', 'k'}, 8, kUnpackBackref), 8u);
  EXPECT_EQ(get(kOut, 8), with(text_bytes("ok"), Bytes(6, kFenceByte)));
}

struct DamageCase {
  const char* name;
  Bytes packed;
  Bytes written;  // what reaches the output before the decoder stops
};

TEST_F(UnpackTest, BackrefDamagedStreamsStopInsideTheOutput) {
  const DamageCase cases[] = {
      {"copy from before the start", {0x10, 0xFB, 0x00, 0x00, 0x08, 0x05, 0x01, 'q', 0xFC}, {'q'}},
      {"copy as first command", {0x10, 0xFB, 0x00, 0x00, 0x08, 0x00, 0x00, 0xFC}, {}},
      {"copy past the size", {0x10, 0xFB, 0x00, 0x00, 0x04, 0x1D, 0x00, 'z', 0xFC}, Bytes(4, 'z')},
      {"literals past the size", {0x10, 0xFB, 0x00, 0x00, 0x02, 0xE0, 1, 2, 3, 4, 0xFC}, {1, 2}},
      {"end literals past the size", {0x10, 0xFB, 0x00, 0x00, 0x01, 0xFE, 5, 6}, {5}},
      {"4-byte copy far before the start", {0x10, 0xFB, 0x00, 0x10, 0x00, 0xD0, 0xFF, 0xFF, 0x00}, {}},
  };
  for (const DamageCase& k : cases) {
    SCOPED_TRACE(k.name);
    CapturedLog log;
    const uint32_t size = unpack_read_size(k.packed);
    EXPECT_EQ(unpack_fenced(k.packed, size, kUnpackBackref), 0u);
    EXPECT_EQ(get(kOut, static_cast<uint32_t>(k.written.size())), k.written);
    EXPECT_EQ(get(kOut + static_cast<uint32_t>(k.written.size()), size - static_cast<uint32_t>(k.written.size())),
              Bytes(size - k.written.size(), kFenceByte));
    EXPECT_TRUE(fences_intact(kOut, size));
    EXPECT_EQ(log.count_containing("unpack: kind 10"), 1u);
  }
}

TEST_F(UnpackTest, BackrefStreamCutByTheEndOfMemoryStops) {
  // A stream with no end command, ending at the last byte of guest memory, mid-command.
  const Bytes packed = {0x10, 0xFB, 0x00, 0x01, 0x00, 0xE0, 1, 2, 3, 4, 0xC0, 0x00};
  const uint32_t at = kGuestMemorySize - static_cast<uint32_t>(packed.size());
  put(at, packed);
  fence(kOut, 256);
  CapturedLog log;
  EXPECT_EQ(call_kept(kUnpackBackref, {at, kOut, 1}), 0u);
  EXPECT_EQ(get(kOut, 4), (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(fences_intact(kOut, 256));
  EXPECT_EQ(log.count_containing("past the end of memory"), 1u);
}

TEST_F(UnpackTest, BackrefOutputCatchingUpWithItsStreamReadsWhatWasWritten) {
  // Output starting a little before the stream: it grows faster than the stream is read, passes
  // the stream's read position (literals within a few bytes of where they are read from among
  // them) and goes on over bytes not read yet, which the decoder reads as it wrote them.
  std::mt19937 rng(23);
  Bytes data(9000);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i >= 640 && rng() % 6 != 0 ? data[i - 640] + (rng() % 9 == 0) : rng() % 32);
  }
  const Bytes packed = encode_backref(data, {.seed = 4});
  ASSERT_LT(packed.size() + 2000, data.size());
  const uint32_t gain = static_cast<uint32_t>(data.size() - packed.size());
  const uint32_t base = kPacked - 0x4000;
  const uint32_t region = 0x4000 + static_cast<uint32_t>(data.size()) + 0x1000;
  uint32_t decoded = 0;
  for (uint32_t behind = 1; behind <= gain + 200; behind += behind < 40 ? 1 : 97) {
    SCOPED_TRACE(testing::Message() << "output " << behind << " bytes before the stream");
    put(base, Bytes(region, kFenceByte));
    put(kPacked, packed);
    const uint32_t destination = kPacked + 5 - behind;
    bool ok = false;
    const Bytes want = backref_bytewise_on_memory(get(base, region), base, kPacked, destination, ok);
    CapturedLog log;
    guest_slice_budget = 0x7FFFFFFF;
    EXPECT_EQ(call_kept(kUnpackBackref, {kPacked, destination, 1}), ok ? static_cast<uint32_t>(data.size()) : 0u);
    ASSERT_TRUE(get(base, region) == want);
    decoded += ok ? 1 : 0;
  }
  // Output far enough behind stays clear of what the stream still has to give.
  EXPECT_GT(decoded, 0u);
}

TEST_F(UnpackTest, BackrefRoundTripsEncodedInputs) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    for (const NamedInput& in : sample_inputs(seed)) {
      for (bool random_class : {false, true}) {
        BackrefOptions o{.seed = seed * 31, .extended = seed % 2 == 0, .marker = seed % 3 == 0 ? uint8_t{0x32} : uint8_t{0xFB},
                         .random_class = random_class, .skip_match_percent = seed % 4 == 0 ? 30u : 0u};
        SCOPED_TRACE(testing::Message() << in.name << " seed " << seed << " random classes " << random_class);
        const Bytes packed = encode_backref(in.bytes, o);
        const uint32_t size = static_cast<uint32_t>(in.bytes.size());
        ASSERT_EQ(unpack_fenced(packed, size), size);
        ASSERT_EQ(get(kOut, size), in.bytes);
        ASSERT_TRUE(fences_intact(kOut, size));
      }
    }
  }
}

TEST_F(UnpackTest, BackrefRoundTripsLongDistances) {
  // Blocks repeated from up to 130000 bytes back, between stretches of noise.
  std::mt19937 rng(11);
  Bytes data(300000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (int k = 0; k < 300; ++k) {
    const size_t dst = 140000 + rng() % 150000;
    const size_t back = 1 + rng() % 131072;
    const size_t len = std::min<size_t>(3 + rng() % 1500, data.size() - dst);
    for (size_t i = 0; i < len; ++i) data[dst + i] = data[dst - back + i];
  }
  const Bytes packed = encode_backref(data, {.seed = 3, .chain = 8});
  EXPECT_LT(packed.size(), data.size());
  const uint32_t size = static_cast<uint32_t>(data.size());
  EXPECT_EQ(unpack_fenced(packed, size), size);
  EXPECT_EQ(get(kOut, size), data);
  EXPECT_TRUE(fences_intact(kOut, size));
}

}  // namespace
