/*
 * Checks the routines that read a packed buffer's two-byte signature, answer its unpacked size and
 * hand it to a decoder. Headers are written at kPacked and the guest routines called; what they do
 * shows in the returned value, the calls recorded by `diag` and by fake decoders, and the fenced
 * output at kOut. Signatures fall into known kinds, unknown kinds with a valid marker, which may
 * be fatal, and bytes without a marker, which give 0 quietly. The last test uses the real decoders
 * on encoded data.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "tests/kit/packed_data_fixture.h"

namespace {

struct SizeCase {
  const char* name;
  // Some headers carry a second number after the first five bytes as a decoy: for kind 46 the size
  // is 00 02 00, 512, and a reader that wrongly took the extended field would answer 5.
  Bytes header;
  uint32_t size;
};

TEST_F(UnpackTest, SizeComesFromWhereTheKindsDecoderReadsIt) {
  // Sizes are three bytes, high byte first, at offset 2, or at offset 5 when the header is
  // extended. Kind 11 holds 00 01 00 and then 00 02 00, so the answer is 512 and not 256. The
  // marker matters too: kind 47 is extended with FB but not with 32, while kind 11 is extended
  // with both.
  const SizeCase cases[] = {
      {"kind 10", {0x10, 0xFB, 0x00, 0x01, 0x00}, 256},
      {"kind 11 extended", {0x11, 0xFB, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00}, 512},
      {"kind 10 marker 32", {0x10, 0x32, 0x12, 0x34, 0x56}, 0x123456},
      {"kind 11 marker 32 still extended", {0x11, 0x32, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x09}, 9},
      {"kind 30", {0x30, 0xFB, 0x00, 0x00, 0x07}, 7},
      {"kind 31 extended", {0x31, 0xFB, 0x01, 0x02, 0x03, 0x00, 0x10, 0x00}, 4096},
      {"kind 33 extended", {0x33, 0x32, 0x01, 0x02, 0x03, 0x00, 0x00, 0x21}, 33},
      {"kind 35 extended", {0x35, 0xFB, 0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C}, 0x0A0B0C},
      {"kind 46", {0x46, 0xFB, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05}, 512},
      {"kind 47 marker FB extended", {0x47, 0xFB, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05}, 5},
      {"kind 47 marker 32 normal", {0x47, 0x32, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05}, 512},
      {"kind 4A", {0x4A, 0xFB, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01}, 0xFFFFFF},
      {"kind 4B never extended", {0x4B, 0xFB, 0x00, 0x00, 0x40, 0x00, 0x00, 0x01}, 64},
      {"text is not packed", {'T', 'r', 'a', 'c', 'k'}, 0},
      {"kind without the marker", {0x10, 0xFA, 0x00, 0x01, 0x00}, 0},
  };
  for (const SizeCase& k : cases) {
    SCOPED_TRACE(k.name);
    put(kPacked, k.header);
    EXPECT_EQ(call_kept(kUnpackSize, {kPacked}), k.size);
  }
  // A size of 0 for unpacked data is an ordinary answer, so even the last two cases must not reach
  // the fatal routine.
  EXPECT_TRUE(diag->calls.empty());
}

TEST_F(UnpackTest, UnknownKindIsFatalInSizeWithTheSignature) {
  put(kPacked, {0x20, 0xFB, 0x00, 0x00, 0x01});
  EXPECT_EQ(fatal_message_of([&] { call_routine(kUnpackSize, {kPacked}); }), "diag_fatal");
  ASSERT_EQ(diag->calls.size(), 1u);
  EXPECT_EQ(diag->calls[0].return_address, kUnpackSize);
  EXPECT_EQ(diag->calls[0].stack[0], kUnpackSizeUnknownKindMessage);
  // The reported value is the signature with the kind in the high byte: 0x20 and 0xFB give 0x20FB.
  EXPECT_EQ(diag->calls[0].stack[1], 0x20FBu);
}

// When the fatal routine returns, its callers must carry on to a clean return of 0. Both the size
// and the data routine are tried, each reporting its own message.
TEST_F(UnpackTest, UnknownKindWhileAFatalStopIsUnderWayGivesZero) {
  diag->body = nullptr;  // returns, as during an earlier fatal stop
  put(kPacked, {0x23, 0x32, 0x00, 0x00, 0x01});
  EXPECT_EQ(call_kept(kUnpackSize, {kPacked}), 0u);
  EXPECT_EQ(call_kept(kUnpackDataFatal, {kPacked, kOut}), 0u);
  ASSERT_EQ(diag->calls.size(), 2u);
  EXPECT_EQ(diag->calls[0].stack[1], 0x2332u);
  EXPECT_EQ(diag->calls[1].stack[0], kUnpackDataUnknownKindMessage);
  EXPECT_EQ(diag->calls[1].stack[1], 0x2332u);
}

TEST_F(UnpackTest, UnknownKindIsFatalInDataOnlyWithTheFlag) {
  put(kPacked, {0x20, 0xFB, 0x00, 0x00, 0x01});
  fence(kOut, 1);
  EXPECT_EQ(call_kept(kUnpackDataTry, {kPacked, kOut}), 0u);
  EXPECT_EQ(call_kept(kUnpackData, {kPacked, kOut, 0}), 0u);
  EXPECT_TRUE(diag->calls.empty());
  EXPECT_EQ(fatal_message_of([&] { call_routine(kUnpackDataFatal, {kPacked, kOut}); }), "diag_fatal");
  ASSERT_EQ(diag->calls.size(), 1u);
  // The entry called was kUnpackDataFatal, yet the report comes from inside kUnpackData, which
  // does the work for it.
  EXPECT_EQ(diag->calls[0].return_address, kUnpackData);
  EXPECT_EQ(diag->calls[0].stack[0], kUnpackDataUnknownKindMessage);
  EXPECT_EQ(diag->calls[0].stack[1], 0x20FBu);
  EXPECT_EQ(get(kOut, 1), Bytes{kFenceByte});
}

TEST_F(UnpackTest, UnmarkedBufferIsLeftAloneByEveryEntry) {
  put(kPacked, {'H', 'e', 'l', 'l', 'o'});
  fence(kOut, 16);
  EXPECT_EQ(call_kept(kUnpackDataFatal, {kPacked, kOut}), 0u);
  EXPECT_EQ(call_kept(kUnpackDataTry, {kPacked, kOut}), 0u);
  EXPECT_EQ(call_kept(kUnpackData, {kPacked, kOut, 1}), 0u);
  // Checked with size 0, so that the output's own first bytes count as fence and a single byte
  // written at kOut fails the test.
  EXPECT_TRUE(fences_intact(kOut, 0));
  EXPECT_TRUE(diag->calls.empty());
}

struct RouteCase {
  uint8_t kind;
  uint8_t marker;
  uint32_t decoder;
  // Whether the decoder is passed a third argument, which the test expects to be 1.
  bool has_decode_flag;
};

TEST_F(UnpackTest, DataHandsTheBufferToTheDecoderOfItsKindAndAnswersItsResult) {
  const RouteCase cases[] = {
      {0x10, 0xFB, kUnpackBackref, true},  {0x11, 0x32, kUnpackBackref, true},
      {0x30, 0xFB, kUnpackHuffman, true},  {0x31, 0xFB, kUnpackHuffman, true},
      {0x32, 0x32, kUnpackHuffman, true},  {0x34, 0xFB, kUnpackHuffman, true},
      {0x35, 0x32, kUnpackHuffman, true},  {0x46, 0xFB, kUnpackKindF, false},
      {0x47, 0x32, kUnpackKindF, false},   {0x4A, 0xFB, kUnpackKindJ, false},
      {0x4B, 0x32, kUnpackKindJ, false},
  };
  // These pointers are kept while further fakes are registered, so the references fake_routine
  // returns must stay valid. Each fake answers 0x1000 plus the low byte of its address, which ties
  // a result to its decoder.
  std::vector<FakeRoutine*> fakes;
  for (uint32_t d : {kUnpackBackref, kUnpackHuffman, kUnpackKindF, kUnpackKindJ}) {
    FakeRoutine& f = fake_routine(d);
    f.eax = 0x1000 + d % 0x100;
    fakes.push_back(&f);
  }
  for (const RouteCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << std::hex << int(k.kind) << " marker " << int(k.marker));
    // Several kinds share one decoder, such as 10 and 11, so calls left from an earlier case would
    // upset the count of two below.
    for (FakeRoutine* f : fakes) f->calls.clear();
    put(kPacked, {k.kind, k.marker, 0, 0, 9});
    const uint32_t answer = 0x1000 + k.decoder % 0x100;
    EXPECT_EQ(call_kept(kUnpackDataFatal, {kPacked, kOut}), answer);
    EXPECT_EQ(call_kept(kUnpackDataTry, {kPacked, kOut}), answer);
    for (FakeRoutine* f : fakes) {
      if (f->address != k.decoder) {
        EXPECT_TRUE(f->calls.empty());
        continue;
      }
      // One call comes from the fatal entry and one from the try entry.
      ASSERT_EQ(f->calls.size(), 2u);
      for (const FakeCall& call : f->calls) {
        EXPECT_EQ(call.return_address, kUnpackData);
        EXPECT_EQ(call.stack[0], kPacked);
        EXPECT_EQ(call.stack[1], kOut);
        if (k.has_decode_flag) {
          // It is 1 from both entries, so it does not follow the flag that makes an unknown kind
          // fatal.
          EXPECT_EQ(call.stack[2], 1u);
        }
      }
    }
  }
}

TEST_F(UnpackTest, EveryKindUnpacksThroughTheDispatcher) {
  // Picked by position, so a change in the order of sample_inputs changes what is tested here.
  const Bytes data = sample_inputs(5)[7].bytes;  // runs
  const uint32_t size = static_cast<uint32_t>(data.size());
  const std::vector<std::pair<std::string, Bytes>> packed = {
      {"backref", encode_backref(data)},
      {"huffman 30", encode_huffman(data, {.kind = 0x30})},
      {"huffman 32", encode_huffman(data, {.kind = 0x32})},
      {"huffman 34", encode_huffman(data, {.kind = 0x34})},
      {"huffman 34 marker 32", encode_huffman(data, {.kind = 0x34, .marker = 0x32})},
      {"pairs", encode_pairs(data)},
      {"pairs 47", encode_pairs(data, {.extended = true})},
      {"runs", encode_runs(data)},
  };
  for (const auto& [name, bytes] : packed) {
    SCOPED_TRACE(name);
    // The size is asked for before anything is unpacked, so the stream must already be in place.
    put(kPacked, bytes);
    EXPECT_EQ(call_kept(kUnpackSize, {kPacked}), size);
    EXPECT_EQ(unpack_fenced(bytes, size), size);
    EXPECT_EQ(get(kOut, size), data);
    EXPECT_TRUE(fences_intact(kOut, size));
  }
}

}  // namespace
