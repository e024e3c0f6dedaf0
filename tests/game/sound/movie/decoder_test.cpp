// The movie decoder against pictures encoded by the kit's writer: key frames raw and packed, delta
// frames of moved, raw and 4-colour blocks round-tripped over synthetic pictures, the worked
// examples of the format, the buffers it keeps, and damaged chunks refused without a write
// outside the decoder's blocks.
#include <random>

#include "tests/game/sound/movie/movie_fixture.h"

namespace {

using Picture = std::vector<uint8_t>;

// Horizontal neighbours differ by 3 and vertical ones by 7 (mod 256), so a picture shifted by a
// pixel or a row does not compare equal. Within a 4x4 block the sixteen offsets run from 0 to 30
// without a repeat, so no gradient block fits in four colours. The phase makes two pictures of one
// size differ.
Picture gradient(uint32_t w, uint32_t h, uint32_t phase) {
  Picture p(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) p[size_t{y} * w + x] = static_cast<uint8_t>(x * 3 + y * 7 + phase * 11);
  }
  return p;
}

// The next picture of a little film: the last one moved by (dx, dy) (so the left or top edge is
// new), a band of two-colour stripes and a few blocks of noise.
Picture next_picture(const Picture& last, uint32_t w, uint32_t h, int32_t dx, int32_t dy, std::mt19937& rng) {
  Picture p(last.size());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // The source position is worked out in signed numbers because it can fall left of or above
      // the picture: with dx = 4, x = 2 gives sx = -2, which is outside, so that pixel gets a
      // random byte.
      const int32_t sx = static_cast<int32_t>(x) - dx, sy = static_cast<int32_t>(y) - dy;
      const bool inside = sx >= 0 && sy >= 0 && sx < static_cast<int32_t>(w) && sy < static_cast<int32_t>(h);
      p[size_t{y} * w + x] = inside ? last[size_t(sy) * w + size_t(sx)] : static_cast<uint8_t>(rng());
    }
  }
  // The band starts on a multiple of 4 so that it fills whole 4x4 blocks, each with just the
  // values 200 and 17. For h = 20 it can start at row 0, 4, 8, 12 or 16, so band + 4 stays within
  // the picture. A height under 4 would divide by zero here.
  const uint32_t band = (rng() % (h / 4)) * 4;
  for (uint32_t y = band; y < band + 4; ++y) {
    for (uint32_t x = 0; x < w; ++x) p[size_t{y} * w + x] = (x / 2 + y) % 2 ? 200 : 17;
  }
  // The noise goes on last and may land on the band, but it cannot cover it: the narrowest film
  // here is 32 pixels, a band of 8 blocks, and at most 3 are overwritten.
  for (int n = 0; n < 3; ++n) {
    const uint32_t bx = rng() % (w / 4), by = rng() % (h / 4);
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 4; ++x) p[size_t{4 * by + y} * w + 4 * bx + x] = static_cast<uint8_t>(rng());
    }
  }
  return p;
}

// Three bytes an entry. Values wrap at 256, and neighbouring bytes differ by 5, so a palette
// copied one byte off is noticed.
std::vector<uint8_t> palette_of(uint32_t entries, uint8_t seed) {
  std::vector<uint8_t> p(3 * size_t{entries});
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(seed + 5 * i);
  return p;
}

TgvKeySpec key_spec(uint32_t w, uint32_t h, const Picture& pixels, bool raw = true, uint32_t entries = 256) {
  TgvKeySpec k;
  k.width = w;
  k.height = h;
  // An arbitrary mark that the key frame test expects to find again in the decoder's record at
  // kTgvKeyField12.
  k.kept = 0x1234;
  k.palette = palette_of(entries, 9);
  k.pixels = pixels;
  k.raw = raw;
  return k;
}

}  // namespace

TEST_F(MovieTest, KeyFramesGiveTheirPictureHeaderPaletteAndTables) {
  struct Case {
    const char* name;
    bool raw, reversed;
    uint32_t w, h, entries;
  };
  const Case cases[] = {{"raw", true, false, 64, 48, 256},
                        {"packed", false, false, 64, 48, 256},
                        {"reversed id", true, true, 36, 20, 256},
                        {"16 palette entries", false, false, 16, 8, 16}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t d = open_decoder();
    ASSERT_EQ(blocks.at(d).size, kTgvDecoderBytes);
    EXPECT_EQ(blocks.at(d).name, kTgvBlockName);
    for (uint32_t i = 0; i < kTgvDecoderBytes; ++i) ASSERT_EQ(guest_r8(d + i), 0) << i;
    // The palette area is marked first so that the check below sees how far the decoder writes: 16
    // entries replace 48 bytes, and the remaining 720 must still be 0xAB.
    for (uint32_t i = 0; i < 768; ++i) guest_w8(d + kTgvPalette + i, 0xAB);
    TgvKeySpec spec = key_spec(k.w, k.h, gradient(k.w, k.h, 1), k.raw, k.entries);
    spec.reversed_id = k.reversed;
    const uint32_t image = decode(d, tgv_key_chunk(spec));
    ASSERT_NE(image, 0u) << tgv_movie_damage();
    EXPECT_EQ(image, guest_r32(d + kTgvFrameA));
    EXPECT_EQ(picture_of(image), spec.pixels);
    // A key frame prepares both frame buffers, not just the one it returns: the same 16-byte
    // header, with width at offset 4, height at 6 and zeros in the bytes listed below. For 64x48 a
    // buffer is 3072 + 16 = 3088 bytes.
    for (uint32_t b : {guest_r32(d + kTgvFrameA), guest_r32(d + kTgvFrameB)}) {
      EXPECT_EQ(guest_r8(b), 0x7B);
      EXPECT_EQ(guest_r16(b + 4), k.w);
      EXPECT_EQ(guest_r16(b + 6), k.h);
      for (uint32_t i : {1u, 2u, 3u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) EXPECT_EQ(guest_r8(b + i), 0) << i;
      EXPECT_EQ(blocks.at(b).size, k.w * k.h + 16);
    }
    for (uint32_t i = 0; i < 768; ++i) {
      ASSERT_EQ(guest_r8(d + kTgvPalette + i), i < 3 * k.entries ? spec.palette[i] : 0xAB) << i;
    }
    EXPECT_EQ(guest_r32(d + kTgvWidth), k.w);
    EXPECT_EQ(guest_r32(d + kTgvHeight), k.h);
    EXPECT_EQ(guest_r32(d + kTgvKeyField12), 0x1234u);
    EXPECT_EQ(guest_r32(d + kTgvPaletteEntries), k.entries);
    const uint32_t rows = guest_r32(d + kTgvRowTable);
    EXPECT_EQ(blocks.at(rows).size, 8 * k.h);
    // The table holds pixel offsets for rows -h to h - 1, so that rows above the picture have
    // entries too. For 64x48, entry 0 is -3072, entry 48 is 0 and entry 95 is 47 * 64 = 3008.
    for (uint32_t r = 0; r < 2 * k.h; ++r) {
      ASSERT_EQ(guest_rs32(rows + 4 * r), (static_cast<int32_t>(r) - static_cast<int32_t>(k.h)) * static_cast<int32_t>(k.w));
    }
    // One 32-bit index for each 4x4 block: 64x48 has 192 blocks, so 768 bytes.
    EXPECT_EQ(blocks.at(guest_r32(d + kTgvIndexTable)).size, k.w * k.h / 16 * 4);
    expect_fences_whole();
  }
}

// Addresses held outside the decoder stay good across key frames of one size; a new size frees all
// four buffers and allocates others.
TEST_F(MovieTest, KeyFramesKeepTheirBuffersUntilTheSizeChanges) {
  const uint32_t d = open_decoder();
  ASSERT_NE(decode(d, tgv_key_chunk(key_spec(32, 16, gradient(32, 16, 0)))), 0u);
  const uint32_t fields[] = {kTgvFrameA, kTgvFrameB, kTgvRowTable, kTgvIndexTable};
  std::vector<uint32_t> kept;
  for (uint32_t f : fields) kept.push_back(guest_r32(d + f));
  const Picture second = gradient(32, 16, 5);
  ASSERT_NE(decode(d, tgv_key_chunk(key_spec(32, 16, second))), 0u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(guest_r32(d + fields[i]), kept[i]) << i;
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(picture_of(guest_r32(d + kTgvFrameA)), second);
  ASSERT_NE(decode(d, tgv_key_chunk(key_spec(16, 16, gradient(16, 16, 2)))), 0u);
  EXPECT_EQ(freed, kept) << "all four freed, in this order";
  for (uint32_t f : fields) EXPECT_FALSE(blocks.at(guest_r32(d + f)).freed);
  // The addresses are read before the close, since the record that holds them is itself freed by
  // it.
  const std::vector<uint32_t> last{guest_r32(d + kTgvFrameA), guest_r32(d + kTgvFrameB), guest_r32(d + kTgvRowTable),
                                   guest_r32(d + kTgvIndexTable), d};
  call_routine(kTgvClose, {d});
  std::vector<uint32_t> order;
  // The first four entries of the list are the buffers dropped at the size change, so the close's
  // own frees start at index 4.
  for (size_t i = 4; i < freed.size(); ++i) order.push_back(freed[i]);
  EXPECT_EQ(order, last)
      << "no work table yet: the frames, the row table, the index table, then the record";
  // Closing a null decoder frees nothing: the count stays at 4 + 5 = 9.
  call_routine(kTgvClose, {0});
  EXPECT_EQ(freed.size(), 9u);
}

TEST_F(MovieTest, DeltaFramesRebuildAFilmOfMovedRawAndColourBlocks) {
  struct Case {
    uint32_t w, h;
    std::vector<std::pair<int32_t, int32_t>> candidates;
    int32_t dx, dy;
  };
  // A vector points from a block to its source in the previous picture, so it is the negative of
  // the film's motion: moving by (4, 0) needs the candidate (-4, 0). Each case lists the matching
  // vector; the others are extra choices for the encoder.
  const Case cases[] = {{64, 48, {{-4, 0}, {0, -4}, {3, -2}}, 4, 0},  // three vectors: 8 bytes of them
                        {36, 20, {{0, -4}}, 0, 4},
                        {32, 32, {{-1, -1}, {2, 0}, {0, 3}, {-4, 0}, {1, 1}}, 1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
    // The seed depends on the size alone, so a failing film is the same on the next run.
    std::mt19937 rng(k.w * 7 + k.h);
    const uint32_t d = open_decoder();
    Picture last = gradient(k.w, k.h, 3);
    ASSERT_NE(decode(d, tgv_key_chunk(key_spec(k.w, k.h, last))), 0u);
    std::vector<uint32_t> images;
    for (int frame = 0; frame < 6; ++frame) {
      const Picture next = next_picture(last, k.w, k.h, k.dx, k.dy, rng);
      const TgvDeltaSpec spec = tgv_encode_delta(last, next, k.w, k.h, k.candidates);
      // These two checks guard the test itself: without them a film that happened to need no raw
      // or 4-colour blocks would pass without exercising those paths.
      ASSERT_FALSE(spec.raw_blocks.empty());
      ASSERT_FALSE(spec.colour_blocks.empty());
      const uint32_t image = decode(d, tgv_delta_chunk(spec));
      ASSERT_NE(image, 0u) << tgv_movie_damage();
      ASSERT_EQ(picture_of(image), next) << "frame " << frame;
      EXPECT_EQ(guest_r32(d + kTgvVectors), spec.vectors.size());
      EXPECT_EQ(guest_r32(d + kTgvIndexBits), spec.index_bits);
      images.push_back(image);
      // The next delta is encoded against this picture, which the decoder has just been shown to
      // hold exactly.
      last = next;
    }
    // With two buffers in turn, frame i lands where frame i - 2 was. An image address is therefore
    // good for one further delta frame before its pixels are overwritten.
    for (size_t i = 2; i < images.size(); ++i) EXPECT_EQ(images[i], images[i - 2]);
    EXPECT_NE(images[0], images[1]) << "the two frame buffers alternate";
    expect_fences_whole();
  }
}

TEST_F(MovieTest, TheFormatsWorkedExamples) {
  const uint32_t w = 16, h = 8;
  const uint32_t d = open_decoder();
  const Picture key = gradient(w, h, 4);
  ASSERT_NE(decode(d, tgv_key_chunk(key_spec(w, h, key))), 0u);
  // One vector (-1, 0), every index 0: each pixel comes from its left neighbour in the previous
  // picture; the first pixel's neighbour is the last byte of that picture's header (0).
  TgvDeltaSpec left;
  left.vectors = {{-1, 0}};
  left.index_bits = 1;
  left.indices.assign(w * h / 16, 0);
  const uint32_t image = decode(d, tgv_delta_chunk(left));
  ASSERT_NE(image, 0u) << tgv_movie_damage();
  const Picture got = picture_of(image);
  // The copy runs over linear memory, so the start of a row takes the end of the row above: pixel
  // 16 becomes key[15], which is 44 + 45 = 89.
  for (uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(got[i], i == 0 ? 0 : key[i - 1]) << i;
  // K = 0 keeps the last delta frame's indices: index 0 is now the first raw block.
  TgvDeltaSpec raw;
  raw.raw_blocks.push_back({});
  for (uint8_t i = 0; i < 16; ++i) raw.raw_blocks[0][i] = static_cast<uint8_t>(100 + i);
  const Picture flat = picture_of(decode(d, tgv_delta_chunk(raw)));
  for (uint32_t y = 0; y < h; ++y) {
    // The same block repeats over the whole picture, its sixteen bytes laid out row by row from
    // the top left: pixel (5, 2) is 100 + 4 * 2 + 1 = 109.
    for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(flat[y * w + x], 100 + 4 * (y % 4) + x % 4) << x << "," << y;
  }
  // The 4-colour block of the format's example.
  const uint32_t src = 0x4700000, dst = 0x4700100;
  const uint8_t block[8] = {10, 20, 30, 40, 0x00, 0x55, 0xAA, 0xFF};
  guest_write(src, block, 8);
  call_routine(kTgvExpandColourBlocks, {src, dst, 1});
  // The four selector bytes are used last to first: 0xFF is selector 3 four times, giving colour
  // 40 for the top row, then 0xAA gives 30, 0x55 gives 20 and 0x00 gives 10.
  for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(guest_r8(dst + j), j < 4 ? 40 : j < 8 ? 30 : j < 12 ? 20 : 10) << j;
}

TEST_F(MovieTest, BitStreamsUnpackAsTheWriterPackedThem) {
  std::mt19937 rng(5);
  const uint32_t src = 0x4700000, dst = 0x4710000;
  for (uint32_t bits = 1; bits <= 25; ++bits) {
    SCOPED_TRACE(bits);
    // An odd count makes the stream end partway through a byte for every width except 8, 16 and
    // 24.
    std::vector<uint32_t> values(37);
    for (uint32_t& v : values) v = rng() & ((1u << bits) - 1);
    const std::vector<uint8_t> stream = tgv_bit_stream(values, bits);
    guest_write(src, stream.data(), static_cast<uint32_t>(stream.size()));
    // This routine takes its arguments in registers, so it is called directly instead of through
    // call_routine, which the index unpacker below uses.
    cpu.eax = dst;
    cpu.edx = src;
    cpu.ebx = static_cast<uint32_t>(values.size());
    cpu.ecx = bits;
    call(cpu, kTgvUnpackSignedBits, 0x401000);
    for (size_t k = 0; k < values.size(); ++k) {
      // Sign extension: the value's top bit is moved to bit 31 and shifted back down. With 3 bits,
      // 5 (binary 101) becomes -3.
      const int32_t want = static_cast<int32_t>(values[k] << (32 - bits)) >> (32 - bits);
      ASSERT_EQ(guest_rs32(dst + 4 * static_cast<uint32_t>(k)), want) << k;
    }
    // Block indices stop at 12 bits, and a delta frame with 13 is refused in the test below.
    // Unlike the vectors' values they are unsigned, so they must come back unchanged.
    if (bits > 12) continue;
    call_routine(kTgvUnpackBlockIndices, {dst, src, static_cast<uint32_t>(values.size()), bits});
    for (size_t k = 0; k < values.size(); ++k) ASSERT_EQ(guest_r32(dst + 4 * static_cast<uint32_t>(k)), values[k]) << k;
  }
}

TEST_F(MovieTest, DamagedChunksAreRefusedWithoutAWriteOutsideTheDecodersBlocks) {
  const uint32_t w = 16, h = 8;
  auto key_bytes = [&](auto change) {
    TgvKeySpec k = key_spec(w, h, gradient(w, h, 0));
    change(k);
    return tgv_key_chunk(k);
  };
  // Little-endian, like the chunk's fields. The chunk is taken by value, so the caller's copy is
  // not altered.
  auto patch16 = [](std::vector<uint8_t> c, size_t at, uint32_t v) {
    c[at] = static_cast<uint8_t>(v);
    c[at + 1] = static_cast<uint8_t>(v >> 8);
    return c;
  };
  // Changes just the length field at bytes 4 to 7. The bytes beyond the new end are still placed
  // in memory, so the decoder has to refuse by the stated length.
  auto cut = [](std::vector<uint8_t> c, uint32_t length) {
    for (int i = 0; i < 4; ++i) c[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    return c;
  };
  TgvDeltaSpec one_raw;
  one_raw.raw_blocks.push_back({});
  one_raw.index_bits = 1;
  one_raw.indices.assign(w * h / 16, 0);
  TgvDeltaSpec far = one_raw;
  // The last block row covers rows 4 to 7, which this vector would read from rows 8 to 11 of an
  // 8-row picture.
  far.vectors = {{0, 4}};  // rows below the picture for the last block row
  far.indices.assign(w * h / 16, 0);
  TgvDeltaSpec tall = far;
  // The row table for this height begins at row -8, so a vector of -9 rows has no entry in it.
  tall.vectors = {{0, -9}};
  std::vector<uint8_t> bad_pack = key_bytes([](TgvKeySpec& k) { k.raw = false; });
  // The packed stream's first command copies from before the start of the picture.
  bad_pack[20 + 768 + 5] = 0x00;
  bad_pack[20 + 768 + 6] = 0x10;
  struct Case {
    const char* name;
    std::vector<uint8_t> chunk;
    bool after_key;
  };
  // Key chunks carry the width at offset 8, the height at 10 and the palette entries at 14; the
  // palette starts at 20 and the pixels at 20 + 768 = 788. A length of 600 thus ends inside the
  // palette, and 888 leaves 100 bytes for 128 pixels.
  const std::vector<Case> cases = {
      {"width not a multiple of 4", patch16(tgv_key_chunk(key_spec(w, h, gradient(w, h, 0))), 8, 15), false},
      {"no width", patch16(tgv_key_chunk(key_spec(w, h, gradient(w, h, 0))), 8, 0), false},
      {"a picture too large", patch16(patch16(tgv_key_chunk(key_spec(w, h, gradient(w, h, 0))), 8, 4096), 10, 4096), false},
      {"257 palette entries", patch16(tgv_key_chunk(key_spec(w, h, gradient(w, h, 0))), 14, 257), false},
      {"palette past the chunk", cut(tgv_key_chunk(key_spec(w, h, gradient(w, h, 0))), 600), false},
      {"raw pixels past the chunk", cut(tgv_key_chunk(key_spec(w, h, gradient(w, h, 0))), 20 + 768 + 100), false},
      {"packed pixels larger than the picture", key_bytes([&](TgvKeySpec& k) { k.raw = false; k.pixels.resize(w * h + 40, 1); }), false},
      {"pixels neither raw nor packed", patch16(key_bytes([](TgvKeySpec& k) { k.raw = false; }), 20 + 768, 0x9999), false},
      {"a damaged packed stream", bad_pack, false},
      {"delta frame before any key frame", tgv_delta_chunk(one_raw), false},
      {"13-bit block indices", patch16(tgv_delta_chunk(one_raw), 14, 13), true},
      {"delta sections past the chunk", cut(tgv_delta_chunk(one_raw), 30), true},
      {"an index past the blocks", patch16(tgv_delta_chunk(one_raw), 10, 0), true},
      {"a vector that leaves the picture", tgv_delta_chunk(far), true},
      {"a vector of more rows than the picture", tgv_delta_chunk(tall), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t d = open_decoder();
    Picture before;
    // Damaged delta frames need a good key frame first, or they would be refused for having no
    // picture to build on, whatever their own damage.
    if (k.after_key) {
      ASSERT_NE(decode(d, tgv_key_chunk(key_spec(w, h, gradient(w, h, 7)))), 0u);
      before = picture_of(guest_r32(d + kTgvFrameA));
    }
    EXPECT_EQ(decode(d, k.chunk), 0u);
    EXPECT_FALSE(tgv_movie_damage().empty());
    // Damage is reported by a zero result and a message; the fatal error routine is kept for cases
    // such as an unknown chunk id.
    EXPECT_TRUE(fatal->calls.empty());
    expect_fences_whole();
    if (k.after_key) {
      // Either buffer may hold the previous picture, so the test does not depend on which one the
      // decoder regards as current after a refusal.
      EXPECT_TRUE(picture_of(guest_r32(d + kTgvFrameA)) == before || picture_of(guest_r32(d + kTgvFrameB)) == before)
          << "the previous picture is kept";
    }
  }
}

TEST_F(MovieTest, AnUnknownChunkIdIsAFatalError) {
  const uint32_t d = open_decoder();
  std::vector<uint8_t> c = tgv_key_chunk(key_spec(8, 8, gradient(8, 8, 0)));
  std::memcpy(c.data(), "1SNd", 4);
  decode(d, c);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal->calls[0].stack[0], kMsgTgvBadChunk);
  // The second argument is the id read as a little-endian word: '1', 'S', 'N', 'd' are 0x31, 0x53,
  // 0x4E, 0x64.
  EXPECT_EQ(fatal->calls[0].stack[1], 0x644E5331u);
}

TEST_F(MovieTest, TheFrameRateMeterReportsEachPeriod) {
  FakeRoutine& out = fake_routine(0x401800);
  guest_w32(kTickRate, 100);
  // These two words are handed on as the first two arguments of the output routine.
  guest_w32(0x4C613C, 7);
  guest_w32(0x4C6140, 9);
  ticks = 1000;
  EXPECT_EQ(call_routine(kTgvResetClock), 1000u);
  for (int i = 0; i < 49; ++i) call_routine(kTgvFrameRateMeter, {0x401800, 1});
  EXPECT_TRUE(out.calls.empty());
  ticks = 1100;
  // The 50th call closes the period: 50 frames in 100 ticks at 100 ticks a second is 50.0,
  // answered in 16.16 fixed point.
  EXPECT_EQ(call_routine(kTgvFrameRateMeter, {0x401800, 1}), 50u << 16);
  out.stack_words = 7;
  // The clock moves while the frames are still short of 50, and nothing is reported yet: a period
  // ends by frames counted, not by time passed.
  ticks = 1200;
  for (int i = 0; i < 49; ++i) call_routine(kTgvFrameRateMeter, {0x401800, 2});
  ticks = 1300;
  call_routine(kTgvFrameRateMeter, {0x401800, 2});
  ASSERT_EQ(out.calls.size(), 2u);
  EXPECT_EQ(out.calls[0].stack[0], 7u);
  EXPECT_EQ(out.calls[0].stack[1], 9u);
  EXPECT_EQ(out.calls[0].stack[2], kMsgTgvFrameRate);
  // 50 frames in 200 ticks: 25.0 a second; smoothed (25 + 7 x 50) / 8 = 46.875.
  EXPECT_EQ(out.calls[1].stack, (std::vector<uint32_t>{7, 9, kMsgTgvFrameRate, 25, 0, 46, 8}));
  EXPECT_EQ(guest_r32(kTgvSmoothedRate), (25u * 65536 + 7 * 50 * 65536) >> 3);
  EXPECT_EQ(guest_r32(kTgvFramesCounted), 0u);
  // A zero tick rate is fatal on the very next call, without waiting for a period to fill.
  guest_w32(kTickRate, 0);
  call_routine(kTgvFrameRateMeter, {0x401800, 1});
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal->calls[0].stack[0], kMsgTgvNoTickRate);
}
