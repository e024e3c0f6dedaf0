// The compressed sample decoders against Python's audioop.adpcm2lin, the standard IMA ADPCM
// decoder, run at test time on the same codes (the game's tables hold the standard step and index
// tables in these tests). Without a Python that has audioop the oracle tests are skipped.
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/game/sound/sound_fixture.h"
#include "tests/kit/temp_tree.h"

namespace {

// Compares the guest decoders with a Python process fed the same codes, and checks clamping and
// odd counts against fixed values without Python. Codes pass through temporary files to the script
// and through guest memory to the routine, and both sides return samples plus a final state. That
// state is a predictor and a step index, which a test must set before decode and which the routine
// updates in place, so a later call continues from it. The guest index is the step row times 64,
// while Python uses the plain row.
const char kOracleScript[] = R"(import sys, warnings
warnings.simplefilter('ignore')
try:
    import audioop
except ImportError:
    sys.exit(3)
data = open(sys.argv[1], 'rb').read()
valpred, index = int(sys.argv[3]), int(sys.argv[4])
out, state = audioop.adpcm2lin(data, 2, (valpred, index))
open(sys.argv[2], 'wb').write(out)
open(sys.argv[2] + '.state', 'w').write('%d %d' % state)
)";

// If ran stays false, no interpreter completed the script, and the empty samples and zero state
// mean nothing.
struct OracleResult {
  bool ran = false;
  std::vector<int16_t> samples;
  int32_t predictor = 0;
  int32_t index = 0;  // step row
};

// audioop.adpcm2lin of `codes` (two a byte, high nibble first) from the state (predictor, row).
OracleResult audioop_decode(const std::vector<uint8_t>& codes, int32_t predictor, int32_t row) {
  TempTree tree("adpcm");
  tree.write("oracle.py", kOracleScript);
  tree.write("in.bin", std::string(codes.begin(), codes.end()));
  OracleResult r;
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string command = std::string(python) + " \"" + tree.text("oracle.py") + "\" \"" + tree.text("in.bin") +
                                "\" \"" + tree.text("out.bin") + "\" " + std::to_string(predictor) + " " +
                                std::to_string(row) + " > /dev/null 2>&1";
    // The script exits with 3 when audioop cannot be imported, and a shell reports a missing
    // interpreter as nonzero too, so either case moves on to the next candidate.
    if (std::system(command.c_str()) == 0) {
      r.ran = true;
      break;
    }
  }
  if (!r.ran) return r;
  const std::string out = tree.read("out.bin");
  // Each sample is two bytes in the machine's own byte order, as audioop writes them, so they can
  // be copied without conversion.
  r.samples.resize(out.size() / 2);
  std::memcpy(r.samples.data(), out.data(), out.size());
  std::istringstream state(tree.read("out.bin.state"));
  state >> r.predictor >> r.index;
  return r;
}

class AdpcmTest : public SoundTest {
 protected:
  static constexpr uint32_t kIn = kFiles;
  static constexpr uint32_t kOut = kFiles + 0x100000;
  static constexpr uint32_t kPredictor = kScratch + 0x1000;
  static constexpr uint32_t kIndex = kPredictor + 4;

  // The decoder at `routine` over `codes` with its six stack arguments.
  std::vector<int16_t> decode(uint32_t routine, const std::vector<uint8_t>& codes, uint32_t lead, uint32_t count,
                              uint32_t samples_out) {
    guest_write(kIn, codes.data(), static_cast<uint32_t>(codes.size()));
    // The fill makes an unwritten sample read as 0x5555, which the tests of zero and negative
    // counts rely on.
    std::memset(guest_ptr(kOut), 0x55, 2 * size_t{samples_out} + 8);
    call_routine(routine, {lead, kIn, kOut, count, kPredictor, kIndex});
    std::vector<int16_t> out(samples_out);
    std::memcpy(out.data(), guest_ptr(kOut), 2 * size_t{samples_out});
    return out;
  }
  static std::vector<uint8_t> random_codes(size_t n, uint32_t seed) {
    // A fixed seed gives the same codes on every run, so a mismatch can be reproduced.
    std::mt19937 random(seed);
    std::vector<uint8_t> codes(n);
    for (uint8_t& b : codes) b = static_cast<uint8_t>(random());
    // Runs of the largest codes drive the predictor and the index into their clamps.
    for (size_t i = n / 4; i < n / 4 + 40 && i < n; ++i) codes[i] = 0x77;
    // Bit 3 of a code is its sign, so 0xFF drives the predictor down where 0x77 drives it up. The
    // zero codes that follow lower the index one row at a time.
    for (size_t i = n / 2; i < n / 2 + 60 && i < n; ++i) codes[i] = 0xFF;
    for (size_t i = 3 * n / 4; i < 3 * n / 4 + 30 && i < n; ++i) codes[i] = 0x00;
    return codes;
  }
};

// This has to be a macro because GTEST_SKIP returns from the function it appears in, which must be
// the test body itself.
#define ORACLE_OR_SKIP(result) \
  if (!(result).ran) GTEST_SKIP() << "python3 with audioop (Python 3.12 or older) is not available"

TEST_F(AdpcmTest, MonoMatchesTheStandardDecoder) {
  struct Case {
    // The last two cases start with the predictor already at a limit, one on the top step row and
    // one on the bottom.
    int32_t predictor, row;
    size_t bytes;
  } cases[] = {{0, 0, 1500}, {1000, 30, 700}, {-32768, 88, 300}, {32767, 0, 300}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "from " << k.predictor << ", row " << k.row);
    const std::vector<uint8_t> codes = random_codes(k.bytes, static_cast<uint32_t>(k.bytes));
    const OracleResult want = audioop_decode(codes, k.predictor, k.row);
    ORACLE_OR_SKIP(want);
    guest_w32(kPredictor, static_cast<uint32_t>(k.predictor));
    guest_w32(kIndex, static_cast<uint32_t>(k.row * 64));
    const auto count = static_cast<uint32_t>(2 * k.bytes);
    EXPECT_EQ(decode(kMixDecodeAdpcmMono, codes, 0, count, count), want.samples);
    EXPECT_EQ(guest_rs32(kPredictor), want.predictor);
    EXPECT_EQ(guest_rs32(kIndex), want.index * 64);
  }
}

TEST_F(AdpcmTest, MonoFromTheLowNibbleStartsHalfWayIntoTheFirstByte) {
  const std::vector<uint8_t> codes = random_codes(401, 7);
  // The same codes from the second nibble on, packed again two a byte for the oracle.
  std::vector<uint8_t> shifted(400);
  // Bytes 0x12 0x34 give 0x23. Each result needs the byte after it, hence 401 codes for 400
  // shifted bytes.
  for (size_t i = 0; i < 400; ++i) shifted[i] = static_cast<uint8_t>((codes[i] & 15) << 4 | codes[i + 1] >> 4);
  const OracleResult want = audioop_decode(shifted, 0, 0);
  ORACLE_OR_SKIP(want);
  guest_w32(kPredictor, 0);
  guest_w32(kIndex, 0);
  EXPECT_EQ(decode(kMixDecodeAdpcmMono, codes, 1, 800, 800), want.samples);
}

TEST_F(AdpcmTest, StereoDecodesEachSideAsItsOwnStream) {
  const std::vector<uint8_t> codes = random_codes(1200, 99);
  std::vector<uint8_t> left(600), right(600);
  // A byte holds one frame, left in the high nibble and right in the low. Bytes 0x12 0x34
  // therefore give 0x13 for the left stream and 0x24 for the right.
  for (size_t i = 0; i < 600; ++i) {
    left[i] = static_cast<uint8_t>((codes[2 * i] & 0xF0) | codes[2 * i + 1] >> 4);
    right[i] = static_cast<uint8_t>((codes[2 * i] & 15) << 4 | (codes[2 * i + 1] & 15));
  }
  const OracleResult want_left = audioop_decode(left, -500, 10);
  const OracleResult want_right = audioop_decode(right, 700, 20);
  ORACLE_OR_SKIP(want_left);
  // Both sides share one word, left in the low half. The mask turns -500 into 0xFE0C, so its sign
  // bits do not spill into the right side's 700.
  guest_w32(kPredictor, (static_cast<uint32_t>(-500) & 0xFFFF) | 700u << 16);
  guest_w32(kIndex, 10u * 64 | (20u * 64) << 16);
  const std::vector<int16_t> got = decode(kMixDecodeAdpcmStereo, codes, 0, 1200, 2400);
  for (size_t f = 0; f < 1200; ++f) {
    ASSERT_EQ(got[2 * f], want_left.samples[f]) << "left frame " << f;
    ASSERT_EQ(got[2 * f + 1], want_right.samples[f]) << "right frame " << f;
  }
  EXPECT_EQ(guest_r32(kPredictor),
            (static_cast<uint32_t>(want_left.predictor) & 0xFFFF) + static_cast<uint32_t>(want_right.predictor) * 65536);
  EXPECT_EQ(guest_r32(kIndex), static_cast<uint32_t>(want_left.index * 64) + static_cast<uint32_t>(want_right.index * 64) * 65536);
  // The decoder also leaves each side's state in words of its own, where the predictor is
  // sign-extended to 32 bits.
  EXPECT_EQ(guest_rs32(kAdpcmLeftPredictor), want_left.predictor);
  EXPECT_EQ(guest_rs32(kAdpcmRightIndex), want_right.index * 64);
}

TEST_F(AdpcmTest, ABlockDecodedInTwoCallsEqualsOneCall) {
  const std::vector<uint8_t> codes = random_codes(512, 3);
  for (uint32_t routine : {kMixDecodeAdpcmMono, kMixDecodeAdpcmStereo}) {
    SCOPED_TRACE(routine == kMixDecodeAdpcmMono ? "mono" : "stereo");
    const bool stereo = routine == kMixDecodeAdpcmStereo;
    const uint32_t count = stereo ? 512 : 1024;
    const uint32_t per = stereo ? 2 : 1;
    guest_w32(kPredictor, 0);
    guest_w32(kIndex, 0);
    const std::vector<int16_t> whole = decode(routine, codes, 0, count, count * per);
    guest_w32(kPredictor, 0);
    guest_w32(kIndex, 0);
    // The first 301 samples, then the rest from the state the first call left.
    const uint32_t first = stereo ? 300 : 301;
    std::vector<int16_t> split = decode(routine, codes, 0, first, first * per);
    // In mono, 301 codes fill 150 bytes and one high nibble, so the second call starts at byte 150
    // with a lead of 1. Stereo spends a byte per frame and restarts at byte 300 with no lead.
    const uint32_t byte = stereo ? first : first / 2;
    std::vector<uint8_t> rest(codes.begin() + byte, codes.end());
    // The state words are deliberately not reset here, since the second call must pick up where
    // the first stopped.
    const std::vector<int16_t> second = decode(routine, rest, stereo ? 0 : first & 1, count - first, (count - first) * per);
    split.insert(split.end(), second.begin(), second.end());
    EXPECT_EQ(split, whole);
  }
}

TEST_F(AdpcmTest, ACountOfZeroStillDecodesOneAndStatesStayInTheirRanges) {
  guest_w32(kPredictor, 32760);
  guest_w32(kIndex, 88 * 64);
  const std::vector<int16_t> one = decode(kMixDecodeAdpcmMono, {0x77}, 0, 0, 2);
  EXPECT_EQ(one[0], 32767) << "the predictor stops at 32767";
  EXPECT_EQ(one[1], 0x5555) << "nothing after the one sample";
  EXPECT_EQ(guest_rs32(kIndex), 88 * 64) << "the index stops at row 88";
  guest_w32(kPredictor, static_cast<uint32_t>(-32760));
  guest_w32(kIndex, 0);
  // Row 0 has step 7, so code 15 subtracts 7 + 3 + 1 = 11. That would reach -32771, and the
  // predictor stops at -32768.
  const std::vector<int16_t> low = decode(kMixDecodeAdpcmMono, {0xF0}, 0, 1, 1);
  EXPECT_EQ(low[0], -32768);
  decode(kMixDecodeAdpcmMono, {0x00}, 0, 1, 1);
  EXPECT_EQ(guest_rs32(kIndex), 7 * 64) << "code 15 raised row 0 to 8, code 0 lowers it to 7";
  guest_w32(kIndex, 0);
  decode(kMixDecodeAdpcmMono, {0x00}, 0, 1, 1);
  EXPECT_EQ(guest_rs32(kIndex), 0) << "the index stops at 0";
  // A step index that is no row's offset, or beyond the last row (stream blocks carry it as
  // data), is kept inside the table.
  for (uint32_t index : {5631u, 0x7FFFFFFFu, 0x80000000u}) {
    guest_w32(kPredictor, 32000);
    guest_w32(kIndex, index);
    decode(kMixDecodeAdpcmMono, {0x77, 0x07, 0x70}, 0, 6, 6);
    // The unsigned comparison also catches an index left negative, which would read as a huge
    // value.
    EXPECT_LE(guest_r32(kIndex), kAdpcmIndexMax) << index;
  }
  const std::vector<int16_t> frame = decode(kMixDecodeAdpcmStereo, {0x12, 0x34}, 0, 0, 4);
  EXPECT_EQ(frame[2], 0x5555) << "one frame";
}

TEST_F(AdpcmTest, ACountBelowZeroDecodesNothing) {
  for (uint32_t routine : {kMixDecodeAdpcmMono, kMixDecodeAdpcmStereo}) {
    for (uint32_t count : {0xFFFFFFFFu, 0xFFFFFFFBu, 0x80000000u}) {
      SCOPED_TRACE(count);
      // Nonzero starting values make any write to the state visible, even one that merely clears
      // it.
      guest_w32(kPredictor, 1234);
      guest_w32(kIndex, 5 * 64);
      const std::vector<int16_t> out = decode(routine, {0x77, 0x77}, 0, count, 8);
      for (int16_t v : out) EXPECT_EQ(v, 0x5555);
      EXPECT_EQ(guest_r32(kPredictor), 1234u);
      EXPECT_EQ(guest_r32(kIndex), 5u * 64);
    }
  }
}

}  // namespace
