// The track module's unpacker: the format's worked examples, round trips of the test encoder's
// output, and damaged streams kept inside the output they were given.
#include <random>

#include "tests/game/scene/scene_track_fixture.h"
#include "tests/kit/data/qfs_pack.h"

namespace {

// The three areas lie megabytes apart, so neither the packed data nor the fenced output of these
// cases can reach another area.
constexpr uint32_t kPacked = 0x05000000;
constexpr uint32_t kOut = 0x05800000;
constexpr uint32_t kCountWord = 0x05F00000;
constexpr uint32_t kFence = 256;
constexpr uint8_t kFenceByte = 0xA5;

// unpack places a packed stream in guest memory, runs the unpacker and checks the surroundings of
// the output and the saved registers; output then reads back what was written. The unpacker
// reports two sizes: eax is the size from the header, and the count word is the number of bytes
// really produced. They differ when a stream ends early.
class SceneQfsTest : public SceneTrackTest {
 protected:
  // Unpacks `packed` into a fenced output of `capacity` bytes; returns eax.
  uint32_t unpack(const std::string& packed, uint32_t capacity, bool count_word = true) {
    guest_write(kPacked, packed.data(), static_cast<uint32_t>(packed.size()));
    // The fill covers the output as well as both fences, so a byte the unpacker skipped still
    // reads 0xA5 and does not pass for a zero.
    std::memset(guest_ptr(kOut - kFence), kFenceByte, capacity + 2 * kFence);
    // A value no case can produce as a count, so a count that was not written is noticed.
    guest_w32(kCountWord, 0xDEADBEEF);
    cpu.eax = kPacked;
    cpu.ebx = kOut;
    cpu.edx = count_word ? kCountWord : 0;
    // Four different values, so that a register left changed, or restored from another one's
    // place, is caught.
    cpu.ecx = 0x11111111;
    cpu.esi = 0x22222222;
    cpu.edi = 0x33333333;
    cpu.ebp = 0x44444444;
    const uint32_t result = call_routine(kDecompressQfs);
    EXPECT_EQ(cpu.ecx, 0x11111111u);
    EXPECT_EQ(cpu.esi, 0x22222222u);
    EXPECT_EQ(cpu.edi, 0x33333333u);
    EXPECT_EQ(cpu.ebp, 0x44444444u);
    for (uint32_t i = 0; i < kFence; ++i) {
      EXPECT_EQ(guest_r8(kOut - kFence + i), kFenceByte) << "write before the output at -" << (kFence - i);
      EXPECT_EQ(guest_r8(kOut + capacity + i), kFenceByte) << "write past the output at +" << i;
    }
    return result;
  }
  // Built with an explicit length, because unpacked data may contain zero bytes.
  std::string output(uint32_t n) const { return std::string(reinterpret_cast<const char*>(guest_ptr(kOut)), n); }
  // Two marker bytes and then the size, high byte first, in three bytes: 300 becomes 00 01 2C.
  // Sizes above 0xFFFFFF do not fit.
  static std::string header(uint32_t size) {
    return std::string{'\x10', '\xFB', static_cast<char>(size >> 16), static_cast<char>(size >> 8), static_cast<char>(size)};
  }
};

}  // namespace

TEST_F(SceneQfsTest, WorkedExamples) {
  struct Case {
    const char* name;
    std::string packed;
    uint32_t size;
    std::string out;
  };
  // A command's bytes come before its literals. 0x1D 0x00 holds 1 literal, length 7 + 3 = 10 and
  // distance 0 + 1 = 1; 0x80 0x80 0x01 holds 2 literals, length 0 + 4 and distance 1 + 1. Literals
  // are placed before the copy, so the copy can reach them. Strings containing zero bytes need
  // their explicit length, and "\xFF" "abc" must stay split, or the hex escape would swallow the
  // letters.
  const Case cases[] = {
      {"only the end byte", header(0) + "\xFC", 0, ""},
      {"end byte with a size", header(7) + "\xFC", 7, ""},
      {"end with three literals", header(3) + "\xFF" "abc", 3, "abc"},
      // One literal 'x', then distance 1 length 10: the last byte repeated ten times.
      {"run from distance one", header(11) + std::string("\x1D\x00x", 3) + "\xFC", 11, std::string(11, 'x')},
      {"literal run of four", header(6) + "\xE0" "abcd" "\xFE" "ef", 6, "abcdef"},
      // Literals "ab", then a 3-byte command: length 4, distance 2 ("abab").
      {"three-byte copy", header(6) + std::string("\x80\x80\x01", 3) + "ab" + "\xFC", 6, "ababab"},
      // Literal "q", then a 4-byte command: length 5, distance 1.
      {"four-byte copy", header(6) + std::string("\xC1\x00\x00\x00", 4) + "q" + "\xFC", 6, "qqqqqq"},
      {"extended header", std::string("\x11\xFB\x01\x02\x03\x00\x00\x02", 8) + "\xFE" "hi", 2, "hi"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(unpack(k.packed, k.size + 4), k.size);
    // The count follows the bytes written, not the header: "end byte with a size" answers 7 in eax
    // and 0 here.
    EXPECT_EQ(guest_r32(kCountWord), k.out.size());
    EXPECT_EQ(output(static_cast<uint32_t>(k.out.size())), k.out);
  }
}

TEST_F(SceneQfsTest, NoDataWritesOnlyAZeroCount) {
  guest_w32(kCountWord, 99);
  cpu.eax = 0;
  cpu.ebx = kOut;
  cpu.edx = kCountWord;
  EXPECT_EQ(call_routine(kDecompressQfs), 0u);
  EXPECT_EQ(guest_r32(kCountWord), 0u);
  cpu.eax = 0;
  // With no count address either, the routine must still answer 0.
  cpu.edx = 0;
  EXPECT_EQ(call_routine(kDecompressQfs), 0u);
}

TEST_F(SceneQfsTest, RoundTripsOfPackedData) {
  // A fixed seed makes the data repeat from run to run. The generator is shared by the cases, so
  // changing their order or adding one changes the random data of those after it.
  std::mt19937 rng(17);
  // Modes 1 and 2 are built to pack well: mode 1 holds each value for 97 bytes, and mode 2 repeats
  // a 16-byte text whose letters all move up by one every 5000 bytes.
  auto make = [&](size_t n, int mode) {
    std::string d(n, '\0');
    for (size_t i = 0; i < n; ++i) {
      switch (mode) {
        case 0: d[i] = static_cast<char>(rng()); break;                          // no repeats
        case 1: d[i] = static_cast<char>(i / 97); break;                         // long runs
        case 2: d[i] = static_cast<char>("road chunk node "[i % 16] + (i / 5000)); break;  // far repeats
        default: d[i] = static_cast<char>(rng() % 3); break;                    // short matches
      }
    }
    return d;
  };
  struct Case {
    const char* name;
    size_t n;
    int mode;
    QfsPackOptions options;
  };
  QfsPackOptions extended;
  extended.extended_header = true;
  QfsPackOptions literal_only;
  literal_only.references = false;
  QfsPackOptions near;
  // The reach of the two-byte copy: ten distance bits plus 1 give 1024, and three length bits plus
  // 3 give 10. Staying within both keeps the encoder from needing the longer forms.
  near.max_distance = 1024;
  near.max_length = 10;
  const Case cases[] = {
      {"random", 3001, 0, {}},          {"runs", 20000, 1, {}},        {"text", 40000, 2, {}},
      {"small alphabet", 5003, 3, {}},  {"extended header", 777, 3, extended},
      {"literals only", 1234, 3, literal_only}, {"two-byte copies only", 4000, 3, near},
      {"one byte", 1, 0, {}},           {"empty", 0, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string data = make(k.n, k.mode);
    const std::string packed = qfs_pack(data, k.options);
    // The capacity is exactly the data's size, so the fence starts right behind the last byte and
    // a single byte too many fails.
    EXPECT_EQ(unpack(packed, static_cast<uint32_t>(data.size())), data.size());
    EXPECT_EQ(guest_r32(kCountWord), data.size());
    // Compared as a plain truth value, so a failure does not print tens of thousands of bytes.
    EXPECT_TRUE(output(static_cast<uint32_t>(data.size())) == data);
    // Packing below a quarter needs real copy commands, which shows that the round trip did not
    // pass on literals alone.
    if (k.mode == 1 || k.mode == 2) {
      EXPECT_LT(packed.size(), data.size() / 4);
    }
  }
}

TEST_F(SceneQfsTest, DamagedStreamsStopInsideTheirOutput) {
  struct Case {
    const char* name;
    std::string packed;
    uint32_t capacity;   // the header's size
    uint32_t produced;
  };
  // A command that does not fit is dropped whole, not cut to size. Distance 10 after 4 bytes
  // reaches before the start, so 4 remain; a copy of 10 after 4 passes size 6, so again 4. In the
  // last case each 0xE0 takes the next four bytes as literals: two runs make 8, and a third would
  // need 12 of 9.
  const Case cases[] = {
      {"copy from before the start", header(10) + "\xE0" "abcd" + std::string("\x00\x09", 2), 10, 4},
      {"copy past the size", header(6) + "\xE0" "abcd" + std::string("\x1C\x00", 2) + "\xFC", 6, 4},
      {"literals past the size", header(5) + "\xE1" "abcdefgh" + "\xFC", 5, 0},
      {"no end command", header(9) + std::string(40, '\xE0'), 9, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // eax still reports the header's size for a damaged stream; the count word is what tells how
    // much of the output is real.
    EXPECT_EQ(unpack(k.packed, k.capacity), k.capacity);
    EXPECT_EQ(guest_r32(kCountWord), k.produced);
  }
}
