// The decoders take codes in bulk between time-slice points, where nothing can differ from taking
// them one at a time: the same back-edges are charged wherever the time slice ends, output placed
// right against the stream is still read from memory as it stands, the pair decoder leaves the
// stack and the game words as its calls of the expansion routine do, and a run written over its
// own packed bytes reads each byte just before writing past it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/runtime/scheduler.h"
#include "tests/kit/packed_data_fixture.h"

namespace {

struct BulkPacker {
  const char* name;
  std::function<Bytes(const Bytes&)> pack;
};

const BulkPacker kBulkPackers[] = {
    {"backref", [](const Bytes& d) { return encode_backref(d, {.seed = 5}); }},
    {"huffman 30", [](const Bytes& d) { return encode_huffman(d, {.seed = 5}); }},
    {"huffman 30 long codes", [](const Bytes& d) { return encode_huffman(d, {.seed = 6, .skewed = true}); }},
    {"huffman 32", [](const Bytes& d) { return encode_huffman(d, {.seed = 5, .kind = 0x32}); }},
    {"huffman 34", [](const Bytes& d) { return encode_huffman(d, {.seed = 5, .kind = 0x34, .literal_percent = 5}); }},
    {"pairs", [](const Bytes& d) { return encode_pairs(d, {.seed = 5}); }},
    {"runs", [](const Bytes& d) { return encode_runs(d, {.seed = 5}); }},
};

// The budget left after `ticks` loop back-edges from `budget`, each charged alone: below zero the
// thread yields, and with no other thread the budget starts again at a full slice.
int32_t budget_after(int32_t budget, uint32_t ticks) {
  for (uint32_t i = 0; i < ticks; ++i) {
    if (--budget < 0) budget = kSliceBudget;
  }
  return budget;
}

TEST_F(UnpackTest, EveryKindChargesTheSameBackEdgesWhereverTheTimeSliceEnds) {
  Bytes input;
  for (const NamedInput& in : sample_inputs(41)) {
    if (in.name == "picture" || in.name == "text" || in.name == "runs") {
      input.insert(input.end(), in.bytes.begin(), in.bytes.begin() + std::min<size_t>(in.bytes.size(), 700));
    }
  }
  const uint32_t size = static_cast<uint32_t>(input.size());
  for (const BulkPacker& packer : kBulkPackers) {
    SCOPED_TRACE(packer.name);
    const Bytes packed = packer.pack(input);
    guest_slice_budget = 0x7FFFFFFF;
    ASSERT_EQ(unpack_fenced(packed, size), size);
    const uint32_t ticks = static_cast<uint32_t>(0x7FFFFFFF - guest_slice_budget);
    ASSERT_GT(ticks, 100u);
    // The time slice ending at every code of the first hundred and at a spread of later ones.
    for (uint32_t start = 0; start <= ticks + 1; start += start < 100 ? 1 : 37) {
      SCOPED_TRACE(testing::Message() << "budget " << start);
      guest_slice_budget = static_cast<int32_t>(start);
      ASSERT_EQ(unpack_fenced(packed, size), size);
      ASSERT_EQ(get(kOut, size), input);
      ASSERT_TRUE(fences_intact(kOut, size));
      ASSERT_EQ(guest_slice_budget, budget_after(static_cast<int32_t>(start), ticks));
    }
  }
}

TEST_F(UnpackTest, HuffmanLongStreamOfFewEscapesChargesEveryCode) {
  // Enough codes for the decoder to choose how it takes them in bulk, and few escapes among them;
  // the time slice ending before, at and after the point where it chooses, and much later.
  Bytes input;
  uint32_t x = 1;
  for (uint32_t i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    input.push_back(static_cast<uint8_t>(i % 97 == 0 ? 7 : (x >> 16)));
    if (i % 997 == 0) input.insert(input.end(), 6, 7);  // now and then a run
  }
  const uint32_t size = static_cast<uint32_t>(input.size());
  for (uint8_t kind : {0x30, 0x34}) {
    SCOPED_TRACE(testing::Message() << "kind " << int{kind});
    const Bytes packed = encode_huffman(input, {.seed = 3, .kind = kind});
    guest_slice_budget = 0x7FFFFFFF;
    ASSERT_EQ(unpack_fenced(packed, size), size);
    const uint32_t ticks = static_cast<uint32_t>(0x7FFFFFFF - guest_slice_budget);
    for (uint32_t start : {0u, 1u, 2u, 3u, 4u, 5u, 4090u, 4095u, 4096u, 4097u, 4100u, 4500u, 9999u, 10001u, 10002u,
                           10003u, ticks - 300, ticks - 1, ticks}) {
      SCOPED_TRACE(testing::Message() << "budget " << start);
      guest_slice_budget = static_cast<int32_t>(start);
      ASSERT_EQ(unpack_fenced(packed, size), size);
      ASSERT_EQ(get(kOut, size), input);
      ASSERT_TRUE(fences_intact(kOut, size));
      ASSERT_EQ(guest_slice_budget, budget_after(static_cast<int32_t>(start), ticks));
    }
  }
}

TEST_F(UnpackTest, HuffmanOutputRightAgainstTheStreamDecodes) {
  Bytes input;
  for (uint32_t i = 0; i < 3000; ++i) input.push_back(static_cast<uint8_t>((i / 7) % 40 + (i % 13 == 0 ? i : 0)));
  const uint32_t size = static_cast<uint32_t>(input.size());
  for (uint8_t kind : {0x30, 0x34}) {
    HuffmanOptions o;
    o.kind = kind;
    o.pad = 0;
    const Bytes packed = encode_huffman(input, o);
    const uint32_t n = static_cast<uint32_t>(packed.size());
    // The output starting at the byte after the stream's last, and ending at its first.
    for (uint32_t out : {kPacked + n, kPacked - size}) {
      SCOPED_TRACE(testing::Message() << "kind " << int{kind} << " output at " << std::hex << out);
      put(kPacked, packed);
      EXPECT_EQ(call_kept(kUnpackHuffman, {kPacked, out, 1}), size);
      EXPECT_EQ(get(out, size), input);
      EXPECT_EQ(get(kPacked, n), packed);
    }
  }
}

TEST_F(UnpackTest, PairDecoderLeavesStackAndWordsAsItsRoutineCallsDo) {
  // Through a hook every expansion goes through the dispatch table, one call at a time; without
  // it the decoder may take many bytes at once. Everything they leave must be the same.
  Bytes input;
  for (const NamedInput& in : sample_inputs(43)) input.insert(input.end(), in.bytes.begin(), in.bytes.end());
  const uint32_t size = static_cast<uint32_t>(input.size());
  const Bytes packed = encode_pairs(input, {.seed = 9});
  constexpr uint32_t kBelow = 4096;  // stack bytes compared below the caller's esp
  struct After {
    Bytes out, stack, words;
    int32_t budget;
  };
  auto decode = [&](bool hooked) {
    if (hooked) {
      dispatch_table_set(kUnpackKindFExpand, [](GuestCpuState& c) { unpack_kind_f_expand(c); });
    } else {
      dispatch_table_set(kUnpackKindFExpand, unpack_kind_f_expand);
    }
    put(cpu.esp - kBelow, Bytes(kBelow, 0x5C));
    for (uint32_t a = kUnpackKindFOutputAt; a < kUnpackKindFFlagsAt + 4; ++a) guest_w8(a, 0x77);
    guest_slice_budget = 1000;
    EXPECT_EQ(unpack_fenced(packed, size, kUnpackKindF), size);
    return After{get(kOut, size), get(cpu.esp - kBelow, kBelow), get(kUnpackKindFOutputAt, 20), guest_slice_budget};
  };
  const After routine = decode(true);
  const After bulk = decode(false);
  EXPECT_EQ(routine.out, input);
  EXPECT_EQ(bulk.out, input);
  EXPECT_EQ(bulk.stack, routine.stack);
  EXPECT_EQ(bulk.words, routine.words);
  EXPECT_EQ(bulk.budget, routine.budget);
  // Below the tables: the decoder's return address, then the routine's own for each deeper call.
  const uint32_t flags = guest_r32(kUnpackKindFFlagsAt);
  EXPECT_EQ(guest_r32(flags - 4), kUnpackKindF);
  EXPECT_EQ(guest_r32(flags - 8), kUnpackKindFExpand);
}

// The run decoder one byte at a time on a copy of memory from `base`: what the handlers do;
// `kind_of` gives the handler (0 literal, 1 new fill, 2 repeated fill, 3 nibbles, -1 other code,
// where it stops) of each class.
Bytes reference_runs(Bytes mem, uint32_t base, uint32_t buffer, uint32_t destination,
                     const std::array<int, 4>& kind_of = {0, 1, 2, 3}) {
  auto at = [&](uint32_t a) -> uint8_t& { return mem.at(a - base); };
  const uint32_t size = (uint32_t{at(buffer + 2)} << 16) | (uint32_t{at(buffer + 3)} << 8) | at(buffer + 4);
  const uint32_t end = destination + size;
  uint32_t in = buffer + 5, out = destination, fill = 0;
  auto put_byte = [&](uint32_t v) {
    if (out < end) at(out) = static_cast<uint8_t>(v);
    ++out;
  };
  int64_t remaining = size;
  while (remaining > 0) {
    const uint32_t control = at(in++);
    const uint32_t n = control & 0x3Fu;
    if (kind_of[control >> 6] < 0) return mem;  // other code: the decoder jumps there
    switch (kind_of[control >> 6]) {
      case 0:
        for (uint32_t i = 0; i < n; ++i) put_byte(at(in + i));
        in += n;
        break;
      case 1:
        fill = at(in++);
        for (uint32_t i = 0; i < n; ++i) put_byte(fill);
        break;
      case 2:
        for (uint32_t i = 0; i < n; ++i) put_byte(fill);
        break;
      default: {
        const uint32_t v = at(in++);
        put_byte(v);
        for (uint32_t i = 0; i + 1 < n; ++i) {
          const uint32_t p = at(in + i / 2);
          put_byte((v & 0xF0u) | ((i & 1u) == 0 ? p >> 4 : p & 0x0Fu));
        }
        in += n / 2;
      }
    }
    remaining -= n;
  }
  return mem;
}

TEST_F(UnpackTest, RunWrittenOverItsOwnPackedBytesReadsEachBeforePassingIt) {
  // Nibble runs, fills and literals whose output starts inside the stream, a little behind the
  // control being read, so that runs overwrite packed bytes still to come.
  Bytes stream;
  for (uint32_t k = 0; k < 12; ++k) {
    stream.push_back(static_cast<uint8_t>(0xC0 | (20 + k)));  // nibble run
    stream.push_back(static_cast<uint8_t>(0x50 + k));
    for (uint32_t i = 0; i < (20 + k) / 2; ++i) stream.push_back(static_cast<uint8_t>(0x12 + 0x11 * i + k));
    stream.push_back(static_cast<uint8_t>(0x40 | 9));  // new fill
    stream.push_back(static_cast<uint8_t>(0xE0 + k));
    stream.push_back(static_cast<uint8_t>(5));  // literal run
    for (uint32_t i = 0; i < 5; ++i) stream.push_back(static_cast<uint8_t>(0xA0 + i + k));
  }
  for (uint32_t behind : {1u, 2u, 3u, 17u}) {
    SCOPED_TRACE(testing::Message() << "output " << behind << " bytes into the stream");
    const uint32_t size = 400;
    Bytes packed = {0x4A, 0xFB, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                    static_cast<uint8_t>(size)};
    packed.insert(packed.end(), stream.begin(), stream.end());
    const uint32_t destination = kPacked + 5 + behind;
    const uint32_t base = kPacked - 64;
    fence(destination, size);
    put(kPacked, packed);
    const Bytes before = get(base, 0x10000);
    const Bytes want = reference_runs(before, base, kPacked, destination);
    EXPECT_EQ(call_kept(kUnpackKindJ, {kPacked, destination}), size);
    EXPECT_EQ(get(base, 0x10000), want);
  }
}

// Random controls of every class and count (runs of none too), for a stream of about `size`
// output bytes.
Bytes random_run_stream(uint32_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes s = {0x4A, 0xFB, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  int64_t left = size;
  while (left > 0) {
    const uint32_t cls = rng() % 4;
    const uint32_t n = rng() % 8 == 0 ? rng() % 64 : rng() % 8;
    s.push_back(static_cast<uint8_t>((cls << 6) | n));
    // Bytes enough after it for any handler the class may reach.
    for (uint32_t i = 0; i < 1 + n; ++i) s.push_back(static_cast<uint8_t>(rng()));
    left -= n;
  }
  for (int i = 0; i < 80; ++i) s.push_back(static_cast<uint8_t>(rng()));
  return s;
}

TEST_F(UnpackTest, RunsTakenManyAtOnceLeaveMemoryAsOneAtATime) {
  // Outputs far from the stream, just before or after it, at the distances where taking many
  // controls at once starts or stops being allowed, and on it; handler tables in other orders;
  // the time slice ending anywhere.
  struct Order {
    std::array<int, 4> kind_of;
  };
  const uint32_t handler[4] = {kUnpackKindJLiteralRun, kUnpackKindJNewFill, kUnpackKindJRepeatedFill,
                               kUnpackKindJNibbleRun};
  const Order orders[] = {{{0, 1, 2, 3}}, {{3, 2, 1, 0}}, {{1, 3, 0, 2}}, {{0, 0, 3, 1}}};
  const uint32_t size = 20000;
  for (const Order& order : orders) {
    set_run_table({handler[order.kind_of[0]], handler[order.kind_of[1]], handler[order.kind_of[2]],
                   handler[order.kind_of[3]]});
    const Bytes packed = random_run_stream(size, static_cast<uint32_t>(order.kind_of[0] * 4 + order.kind_of[1]));
    const uint32_t n = static_cast<uint32_t>(packed.size());
    const uint32_t base = kPacked - size - 0x8000;
    const uint32_t region = 2 * size + n + 0x10000;
    for (uint32_t destination : {kPacked + n + 0x4000, kPacked - size - 70, kPacked - size - 4224, kPacked - size - 4225,
                                 kPacked - 4096 - 128, kPacked - 4096 - 127, kPacked + n, kPacked + n + 1,
                                 kPacked + 3 * 4096 + 256, kPacked + 3 * 4096 + 255, kPacked + 6, kPacked + 300}) {
      SCOPED_TRACE(testing::Message() << "order " << order.kind_of[0] << order.kind_of[1] << order.kind_of[2]
                                      << order.kind_of[3] << " output at " << std::hex << destination);
      put(base, Bytes(region, kFenceByte));
      put(kPacked, packed);
      const Bytes want = reference_runs(get(base, region), base, kPacked, destination, order.kind_of);
      guest_slice_budget = 0x7FFFFFFF;
      EXPECT_EQ(call_kept(kUnpackKindJ, {kPacked, destination}), size);
      ASSERT_TRUE(get(base, region) == want);
    }
    // Away from the stream, the time slice ending at many points.
    const uint32_t destination = kOut;
    fence(destination, size);
    put(kPacked, packed);
    guest_slice_budget = 0x7FFFFFFF;
    ASSERT_EQ(call_kept(kUnpackKindJ, {kPacked, destination}), size);
    const Bytes want = get(destination - kFence, size + 2 * kFence);
    const uint32_t ticks = static_cast<uint32_t>(0x7FFFFFFF - guest_slice_budget);
    for (uint32_t start = 0; start <= ticks + 1; start += start < 40 ? 1 : 97) {
      SCOPED_TRACE(testing::Message() << "budget " << start);
      fence(destination, size);
      guest_slice_budget = static_cast<int32_t>(start);
      ASSERT_EQ(call_kept(kUnpackKindJ, {kPacked, destination}), size);
      ASSERT_TRUE(get(destination - kFence, size + 2 * kFence) == want);
      ASSERT_EQ(guest_slice_budget, budget_after(static_cast<int32_t>(start), ticks));
    }
  }
}

TEST_F(UnpackTest, RunsStreamCatchingUpWithItsOutputReadsWhatWasWritten) {
  // Output ahead of the stream, and a stream that consumes far more bytes than it writes (fills
  // of none between short literals), so that it reaches the bytes it wrote itself.
  std::mt19937 rng(12);
  const uint32_t size = 3000;
  Bytes packed = {0x4A, 0xFB, 0x00, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  uint32_t written = 0;
  while (written < size + 200) {
    if (rng() % 8 != 0) {
      packed.push_back(0x40);  // a new fill of none
      packed.push_back(static_cast<uint8_t>(rng()));
    } else {
      const uint32_t n = 1 + rng() % 3;
      packed.push_back(static_cast<uint8_t>(n));
      for (uint32_t i = 0; i < n; ++i) packed.push_back(static_cast<uint8_t>(0x40 | (rng() % 3)));
      written += n;
    }
  }
  const uint32_t base = kPacked - 0x1000;
  const uint32_t region = static_cast<uint32_t>(packed.size()) + 0x8000;
  for (uint32_t ahead : {4097u, 5000u, 8000u, 12000u, 12543u, 12545u, 13000u}) {
    SCOPED_TRACE(testing::Message() << "output " << ahead << " bytes after the stream's start");
    put(base, Bytes(region, kFenceByte));
    put(kPacked, packed);
    const uint32_t destination = kPacked + 5 + ahead;
    const Bytes want = reference_runs(get(base, region), base, kPacked, destination);
    guest_slice_budget = 0x7FFFFFFF;
    EXPECT_EQ(call_kept(kUnpackKindJ, {kPacked, destination}), size);
    ASSERT_TRUE(get(base, region) == want);
  }
}

TEST_F(UnpackTest, RunsManyAtOnceStopAtAHandlerOfOtherCode) {
  // Class 3 names other code: the runs before its first control are all written, then the
  // decoder jumps there.
  constexpr uint32_t kElsewhere = 0x4A9000;
  FakeRoutine& elsewhere = fake_routine(kElsewhere);
  elsewhere.eax = 0x1234;
  set_run_table({kUnpackKindJLiteralRun, kUnpackKindJNewFill, kUnpackKindJRepeatedFill, kElsewhere});
  std::mt19937 rng(5);
  const uint32_t size = 9000;
  Bytes packed = {0x4A, 0xFB, 0x00, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  for (int k = 0; k < 1500; ++k) {
    const uint32_t cls = rng() % 3, n = rng() % 8;
    packed.push_back(static_cast<uint8_t>((cls << 6) | n));
    if (cls == 0) {
      for (uint32_t i = 0; i < n; ++i) packed.push_back(static_cast<uint8_t>(rng()));
    } else if (cls == 1) {
      packed.push_back(static_cast<uint8_t>(rng()));
    }
  }
  packed.push_back(0xC5);
  packed.insert(packed.end(), 100, 0x11);
  // The output well apart from the stream, both in one compared region.
  const uint32_t destination = kPacked + static_cast<uint32_t>(packed.size()) + 0x4000;
  const uint32_t region = destination + size + kFence - kPacked;
  put(kPacked, Bytes(region, kFenceByte));
  put(kPacked, packed);
  const Bytes want = reference_runs(get(kPacked, region), kPacked, kPacked, destination, {0, 1, 2, -1});
  EXPECT_EQ(call_routine(kUnpackKindJ, {kPacked, destination}), 0x1234u);
  ASSERT_EQ(elsewhere.calls.size(), 1u);
  ASSERT_TRUE(get(kPacked, region) == want);
}

}  // namespace
