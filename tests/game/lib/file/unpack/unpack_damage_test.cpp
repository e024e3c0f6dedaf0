// Damaged packed data from files: whatever the bytes, a decoder writes nothing outside the
// unpacked size, never touches its input, never reads past guest memory, and answers either the
// size or 0.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/kit/packed_data_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

struct Packer {
  const char* name;
  uint32_t header_bytes;
  std::function<Bytes(const Bytes&, uint32_t seed)> pack;
};

TEST_F(UnpackTest, DamagedDataOfEveryKindStaysInsideItsOutput) {
  const Packer packers[] = {
      {"backref", 5, [](const Bytes& d, uint32_t s) { return encode_backref(d, {.seed = s}); }},
      {"backref extended", 8, [](const Bytes& d, uint32_t s) { return encode_backref(d, {.seed = s, .extended = true}); }},
      {"huffman 30", 5, [](const Bytes& d, uint32_t s) { return encode_huffman(d, {.seed = s, .skewed = true}); }},
      {"huffman 32", 5, [](const Bytes& d, uint32_t s) { return encode_huffman(d, {.seed = s, .kind = 0x32}); }},
      {"huffman 34", 8,
       [](const Bytes& d, uint32_t s) { return encode_huffman(d, {.seed = s, .kind = 0x34, .extended = true}); }},
      {"pairs", 5, [](const Bytes& d, uint32_t s) { return encode_pairs(d, {.seed = s}); }},
      {"runs", 5, [](const Bytes& d, uint32_t s) { return encode_runs(d, {.seed = s}); }},
  };
  CapturedLog log;  // many damage lines
  std::mt19937 rng(2024);
  const std::vector<NamedInput> inputs = sample_inputs(77);
  for (const Packer& packer : packers) {
    for (int round = 0; round < 120; ++round) {
      const NamedInput& in = inputs[rng() % inputs.size()];
      Bytes packed = packer.pack(in.bytes, static_cast<uint32_t>(rng()));
      const uint32_t size = static_cast<uint32_t>(in.bytes.size());
      const int mode = round % 3;
      const size_t stream = packed.size() - packer.header_bytes;
      if (mode != 1 && stream > 0) {  // bytes changed
        for (uint32_t k = 1 + rng() % 4; k-- > 0;) {
          packed[packer.header_bytes + rng() % stream] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
      }
      if (mode != 0 && stream > 0) {  // cut short
        packed.resize(packer.header_bytes + rng() % stream);
      }
      SCOPED_TRACE(testing::Message() << packer.name << " " << in.name << " round " << round << " mode " << mode);
      // At the top of memory, so that a cut stream meets the end of memory.
      const uint32_t at = kGuestMemorySize - static_cast<uint32_t>(packed.size());
      put(at, packed);
      fence(kOut, size);
      const uint32_t result = call_kept(kUnpackDataTry, {at, kOut});
      EXPECT_TRUE(result == size || result == 0) << result;
      ASSERT_TRUE(fences_intact(kOut, size));
      ASSERT_EQ(get(at, static_cast<uint32_t>(packed.size())), packed);
    }
  }
  EXPECT_GT(log.count_containing("unpack: "), 0u);
}

TEST_F(UnpackTest, DestinationNearTheTopOfMemoryIsNotOverrun) {
  // A header whose size reaches past guest memory: the decoders stop at its end.
  const uint32_t near_top = kGuestMemorySize - 16;
  struct Case {
    const char* name;
    Bytes packed;
    Bytes top;  // the last 16 bytes of memory afterwards
  };
  const Case cases[] = {
      {"backref", {0x10, 0xFB, 0x00, 0x01, 0x00, 0x1D, 0x00, 'a', 0x1D, 0x00, 'b', 0xFC},
       {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'b', 'b', 'b', 'b', 'b'}},
      {"runs", {0x4A, 0xFB, 0x00, 0x01, 0x00, 0x7F, 0x01, 0xBF, 0xBF, 0xBF, 0x44, 0x03}, Bytes(16, 0x01)},
      {"pairs", {0x46, 0xFB, 0x00, 0x01, 0x00, 0xF0, 0x01, 0x80, 0x41, 0x80, 0x80, 0xF0, 0x00}, Bytes(16, 0x41)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    put(kPacked, k.packed);
    put(near_top - 16, Bytes(32, kFenceByte));
    const uint32_t result = call_kept(kUnpackDataTry, {kPacked, near_top});
    EXPECT_TRUE(result == 256 || result == 0) << result;
    EXPECT_EQ(get(near_top, 16), k.top);
    EXPECT_EQ(get(near_top - 16, 16), Bytes(16, kFenceByte));
  }
}

TEST_F(UnpackTest, HeaderCutByTheEndOfMemoryReadsZerosBeyondIt) {
  // An extended header whose size bytes lie partly past the last byte of guest memory: the size
  // takes 0 for the missing bytes, and decoding stops on the stream that is not there.
  struct Case {
    Bytes packed;
    uint32_t size;
  };
  const Case cases[] = {
      {{0x31, 0xFB, 0x01, 0x02, 0x03, 0x04}, 0x040000},
      {{0x11, 0xFB, 0x01, 0x02, 0x03, 0x04, 0x05}, 0x040500},
      {{0x47, 0xFB, 0x01, 0x02, 0x03}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << std::hex << int{k.packed[0]});
    const uint32_t at = kGuestMemorySize - static_cast<uint32_t>(k.packed.size());
    put(at, k.packed);
    EXPECT_EQ(call_kept(kUnpackSize, {at}), k.size);
    if (k.size != 0) {
      CapturedLog log;
      fence(kOut, k.size);
      EXPECT_EQ(call_kept(kUnpackDataTry, {at, kOut}), 0u);
      EXPECT_TRUE(fences_intact(kOut, k.size));
      EXPECT_EQ(log.count_containing("past the end of memory"), 1u);
    }
  }
}

}  // namespace
