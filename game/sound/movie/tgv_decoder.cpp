// The movie decoder: key and delta frames into two alternating 8-bit shape images.
#include <cstring>
#include <string>

#include "game/lib/file/file_unpack.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/sound/movie/snd_movie.h"
#include "game/sound/sound_call.h"

namespace {

// Cleared only by tgv_open, so the reason can still be read after the decoder is closed, and a
// later good chunk does not erase it.
std::string g_damage;

// Refuses a chunk: remembers why and answers 0.
uint32_t damaged(const std::string& why) {
  g_damage = why;
  return 0;
}

void copy_bytes(uint32_t to, uint32_t from, uint32_t n) { std::memmove(guest_ptr(to), guest_ptr(from), n); }

uint32_t dec(uint32_t decoder, uint32_t field) { return guest_r32(decoder + field); }
void set_dec(uint32_t decoder, uint32_t field, uint32_t v) { guest_w32(decoder + field, v); }

uint32_t alloc(GuestCpuState& c, uint32_t bytes, uint32_t self) {
  return snd_call_args(c, kMemAlloc, self, {kTgvBlockName, bytes, 0});
}
// Leaves the pointer in the decoder, which suits tgv_close, where the decoder itself goes next.
// Where the decoder lives on, free_field must be used, since a zero field is how the other
// routines see that a buffer is missing.
void free_block(GuestCpuState& c, uint32_t decoder, uint32_t field, uint32_t self) {
  const uint32_t a = dec(decoder, field);
  if (a != 0) snd_call_args(c, kMemFree, self, {a});
}
void free_field(GuestCpuState& c, uint32_t decoder, uint32_t field, uint32_t self) {
  free_block(c, decoder, field, self);
  set_dec(decoder, field, 0);
}

// Rounds up to a whole dword: 6x3 is 18 pixels and gives 20 bytes. Sizes come from 16-bit fields,
// so the product fits in 32 bits.
uint32_t frame_bytes_of(uint32_t width, uint32_t height) { return (width * height + 3) & ~3u; }

// The packed kinds the game's unpacker knows (the low bit selects the header form).
bool known_packed_kind(uint8_t kind) {
  switch (kind & 0xFEu) {
    case 0x10: case 0x30: case 0x32: case 0x34: case 0x46: case 0x4A: return true;
    default: return false;
  }
}

std::string size_text(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Checks a delta frame's block indices and motion offsets against the two pictures: every index
// names a vector or pattern block, and every moved block is read from inside the previous
// picture. Answers "" or what is wrong.
std::string check_blocks(uint32_t decoder, uint32_t m, uint32_t patterns) {
  // Must run after the indices and the motion offsets are unpacked and before tgv_build_frame,
  // which follows both without testing them.
  const GuestView g = guest_view();
  const uint32_t width = g.r32(decoder + kTgvWidth);
  const uint32_t height = g.r32(decoder + kTgvHeight);
  const uint32_t frame = frame_bytes_of(width, height);
  const uint32_t indices = g.r32(decoder + kTgvIndexTable);
  const uint32_t offsets = g.r32(decoder + kTgvMotionOffsets);
  const uint32_t limit = m + patterns;
  uint32_t k = 0;
  for (uint32_t row = 0; row < height / 4; ++row) {
    for (uint32_t col = 0; col < width / 4; ++col, ++k) {
      const uint32_t v = g.r32(indices + 4 * k);
      if (v >= limit) return "block index " + std::to_string(v) + " of " + std::to_string(limit);
      if (v < m) {
        // Position in the previous picture, in signed 64 bits so that a move before its start
        // shows as negative. With width 320, the block at row 2, column 5 starts at 2 * 4 * 320 +
        // 20 = 2580; an offset of 317 reads from 2897. The last byte read lies three rows further
        // down, hence the 3 * width + 4 in the test.
        const int64_t at = int64_t{row} * 4 * width + 4 * col + g.rs32(offsets + 4 * v);
        // A block may reach back into the picture's header (part of the same block), as moving
        // the first block one pixel left does; nothing before or after the image.
        if (at < -int64_t{kTgvImageHeaderBytes} || at + 3 * int64_t{width} + 4 > frame) return "motion vector " + std::to_string(v) + " leaves the picture";
      }
    }
  }
  return {};
}

}  // namespace

const std::string& tgv_movie_damage() { return g_damage; }

void tgv_open(GuestCpuState& c) {
  SndKeep keep(c);
  g_damage.clear();
  const uint32_t d = alloc(c, kTgvDecoderBytes, kTgvOpen);
  // Zero fields mean no buffers and no picture size, so the first key frame always differs in size
  // and allocates, and a delta frame before it is refused.
  if (d != 0) std::memset(guest_ptr(d), 0, kTgvDecoderBytes);
  ret_eax(c, d);
}

void tgv_close(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t d = arg<0>(c);
  if (d != 0) {
    // The motion offsets and the patterns point into the work table, so they are not freed on
    // their own.
    for (uint32_t field : {kTgvWorkTable, kTgvFrameA, kTgvFrameB, kTgvRowTable, kTgvIndexTable}) {
      free_block(c, d, field, kTgvClose);
    }
    snd_call_args(c, kMemFree, kTgvClose, {d});
  }
  ret(c);
}

// The newest picture is always frame A: a key frame writes there and a delta frame swaps the two
// before building. An image handed out stays whole through the next delta frame, which reads it as
// the previous picture, and is overwritten by the one after.
void tgv_decode_frame(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t d = arg<0>(c);
  const uint32_t chunk = arg<1>(c);
  const uint32_t id = guest_r32(chunk);
  uint32_t done = 0;
  if (id == kTgvKeyId || id == kTgvKeyIdReversed) {
    done = snd_call_args(c, kTgvDecodeKey, kTgvDecodeFrame, {d, chunk});
  } else if (id == kTgvDeltaId || id == kTgvDeltaIdReversed) {
    done = snd_call_args(c, kTgvDecodeDelta, kTgvDecodeFrame, {d, chunk});
  } else {
    snd_call_args(c, kDiagFatal, kTgvDecodeFrame, {kMsgTgvBadChunk, id});
  }
  ret_eax(c, done != 0 ? dec(d, kTgvFrameA) : 0);
}

void tgv_decode_key(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t d = arg<0>(c);
  const uint32_t chunk = arg<1>(c);
  auto answer = [&](uint32_t v) { ret_eax(c, v); };
  const uint32_t length = guest_r32(chunk + 4);
  const uint32_t width = guest_r16(chunk + 8);
  const uint32_t height = guest_r16(chunk + 10);
  const uint32_t entries = guest_r16(chunk + 14);
  const bool raw = (guest_r32(chunk + 16) & 1u) != 0;
  const uint32_t frame = frame_bytes_of(width, height);
  // The palette has three bytes an entry and the pixels follow it directly: with 256 entries they
  // start 20 + 768 = 788 bytes into the chunk.
  const uint32_t pixels = chunk + kTgvChunkHeaderBytes + 3 * entries;
  // Checked before anything changes: the picture's size, the palette and the pixels inside the
  // chunk, and packed pixels that unpack to no more than the picture.
  if (width == 0 || height == 0 || width % 4 != 0 || height % 4 != 0 || width * height > kTgvMostPixels) {
    answer(damaged("key frame of " + size_text(width, height)));
    return;
  }
  if (entries > 256 || length < kTgvChunkHeaderBytes + 3 * entries) {
    answer(damaged("key frame palette of " + std::to_string(entries) + " entries in " + std::to_string(length) + " bytes"));
    return;
  }
  // Cannot wrap below zero, because the palette test above has shown that the chunk is at least
  // this long.
  const uint32_t room = length - (kTgvChunkHeaderBytes + 3 * entries);
  if (raw && room < frame) {
    answer(damaged("raw key frame of " + std::to_string(frame) + " bytes in " + std::to_string(room)));
    return;
  }
  if (!raw) {
    // The room is tested first, so the two header bytes are read only when they lie inside the
    // chunk.
    const bool marked = room >= 8 && (guest_r8(pixels + 1) == kPackedMarker || guest_r8(pixels + 1) == kPackedMarkerAlt);
    if (!marked || !known_packed_kind(guest_r8(pixels))) {
      answer(damaged("key frame pixels not packed"));
      return;
    }
    // The size is asked for before unpacking because the destination has room for just the
    // picture's bytes.
    const uint32_t unpacked = snd_call_args(c, kUnpackSize, kTgvDecodeKey, {pixels});
    if (unpacked == 0 || unpacked > frame) {
      answer(damaged("key frame pixels unpack to " + std::to_string(unpacked) + " bytes, the picture holds " + std::to_string(frame)));
      return;
    }
  }
  // The old size is read before the new one replaces it, since the comparison below decides
  // whether the buffers can be kept.
  const uint32_t old_width = dec(d, kTgvWidth);
  const uint32_t old_height = dec(d, kTgvHeight);
  set_dec(d, kTgvWidth, width);
  set_dec(d, kTgvHeight, height);
  set_dec(d, kTgvKeyField12, guest_r16(chunk + 12));
  set_dec(d, kTgvPaletteEntries, entries);
  copy_bytes(d + kTgvPalette, chunk + kTgvChunkHeaderBytes, 3 * entries);
  if (width != old_width || height != old_height) {
    for (uint32_t field : {kTgvFrameA, kTgvFrameB, kTgvRowTable, kTgvIndexTable}) free_field(c, d, field, kTgvDecodeKey);
    set_dec(d, kTgvFrameA, alloc(c, frame + kTgvImageHeaderBytes, kTgvDecodeKey));
    set_dec(d, kTgvFrameB, alloc(c, frame + kTgvImageHeaderBytes, kTgvDecodeKey));
    // The row table has 2 * height dwords. The index table has one dword for each 4x4 block:
    // 320x240 gives 76800 / 16 = 4800 entries, 19200 bytes.
    set_dec(d, kTgvRowTable, alloc(c, height * 8, kTgvDecodeKey));
    set_dec(d, kTgvIndexTable, alloc(c, frame / 16 * 4, kTgvDecodeKey));
  }
  const uint32_t a = dec(d, kTgvFrameA), b = dec(d, kTgvFrameB);
  const uint32_t rows = dec(d, kTgvRowTable), indices = dec(d, kTgvIndexTable);
  if (a == 0 || b == 0 || rows == 0 || indices == 0) {
    answer(0);
    return;
  }
  const uint32_t code = snd_call_args(c, kGfxFormatForBits, kTgvDecodeKey, {8});
  // Both images get the header, as either may become the one that is shown once delta frames start
  // swapping them.
  for (uint32_t image : {a, b}) {
    std::memset(guest_ptr(image), 0, kTgvImageHeaderBytes);
    guest_w8(image, code);
    guest_w16(image + 4, width);
    guest_w16(image + 6, height);
  }
  // Entry k holds the byte offset of a move by k - height rows, so negative moves can be looked up
  // too. With width 320 and height 240, entry 239 is -320, entry 240 is 0 and entry 241 is 320.
  for (uint32_t k = 0; k < 2 * height; ++k) {
    guest_w32(rows + 4 * k, static_cast<uint32_t>((static_cast<int32_t>(k) - static_cast<int32_t>(height)) * static_cast<int32_t>(width)));
  }
  if (raw) {
    // This call takes the source first and the destination second, the other way round from
    // copy_bytes.
    snd_call_args(c, kMemMove, kTgvDecodeKey, {pixels, a + kTgvImageHeaderBytes, frame});
  } else if (snd_call_args(c, kUnpackDataFatal, kTgvDecodeKey, {pixels, a + kTgvImageHeaderBytes}) == 0) {
    answer(damaged("key frame pixels do not unpack"));
    return;
  }
  answer(1);
}

// Builds the next picture from the last one. The chunk holds, in this order, m motion vectors, r
// raw blocks, f colour blocks and one k-bit index for each block of the picture. All of it is
// unpacked into the work and index tables and checked before tgv_build_frame puts the picture
// together.
void tgv_decode_delta(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t d = arg<0>(c);
  const uint32_t chunk = arg<1>(c);
  auto answer = [&](uint32_t v) { ret_eax(c, v); };
  const uint32_t length = guest_r32(chunk + 4);
  const uint32_t m = guest_r16(chunk + 8), r = guest_r16(chunk + 10), f = guest_r16(chunk + 12), k = guest_r16(chunk + 14);
  const uint32_t width = dec(d, kTgvWidth), height = dec(d, kTgvHeight);
  if (dec(d, kTgvFrameA) == 0 || dec(d, kTgvFrameB) == 0 || dec(d, kTgvRowTable) == 0 || dec(d, kTgvIndexTable) == 0) {
    answer(damaged("delta frame before any key frame"));
    return;
  }
  const uint32_t blocks = width * height / 16;
  // A vector is two 10-bit numbers, and the whole list is padded to a dword: 5 vectors are 100
  // bits and take 16 bytes.
  const uint32_t vector_bytes = (20 * m + 31) / 32 * 4;
  // Added up in 64 bits so that large counts cannot wrap past the length test. The indices are
  // rounded up to whole bytes: 4800 blocks of 9 bits take 5400.
  const uint64_t need = uint64_t{kTgvChunkHeaderBytes} + vector_bytes + 16ull * r + 8ull * f + (uint64_t{blocks} * k + 7) / 8;
  if (k > 12) {
    answer(damaged("delta frame block index of " + std::to_string(k) + " bits"));
    return;
  }
  if (need > length) {
    answer(damaged("delta frame needs " + std::to_string(need) + " bytes, has " + std::to_string(length)));
    return;
  }
  // The picture shown last becomes frame B, the source of moved blocks, and the older one is built
  // over. The header tests come first, so a chunk they refuse leaves the order alone.
  const uint32_t a = dec(d, kTgvFrameA);
  set_dec(d, kTgvFrameA, dec(d, kTgvFrameB));
  set_dec(d, kTgvFrameB, a);
  set_dec(d, kTgvVectors, m);
  set_dec(d, kTgvRawBlocks, r);
  set_dec(d, kTgvColourBlocks, f);
  set_dec(d, kTgvIndexBits, k);
  // A pattern block takes 16 bytes and an unpacked vector two dwords: 16 blocks and 20 vectors
  // need 256 + 160 = 416. Only the sum of the two capacities counts, because the table is divided
  // afresh at m * 8 for each frame.
  const uint32_t needed = (r + f) * 16 + m * 8;
  if (dec(d, kTgvWorkVectorsCapacity) + dec(d, kTgvWorkBlocksCapacity) < needed) {
    set_dec(d, kTgvWorkBlocksCapacity, (r + f) * 16);
    set_dec(d, kTgvWorkVectorsCapacity, m * 8 + 8);
    free_field(c, d, kTgvWorkTable, kTgvDecodeDelta);
    // Both pointed into the table just freed, so they are cleared with it and set again below.
    set_dec(d, kTgvMotionOffsets, 0);
    set_dec(d, kTgvPatterns, 0);
  }
  if (dec(d, kTgvWorkTable) == 0) {
    const uint32_t t = alloc(c, dec(d, kTgvWorkVectorsCapacity) + dec(d, kTgvWorkBlocksCapacity), kTgvDecodeDelta);
    set_dec(d, kTgvWorkTable, t);
    set_dec(d, kTgvMotionOffsets, t);
  }
  const uint32_t work = dec(d, kTgvWorkTable);
  const uint32_t patterns = work + m * 8;
  set_dec(d, kTgvPatterns, patterns);
  uint32_t p = chunk + kTgvChunkHeaderBytes;
  if (m > 0) {
    snd_call(c, kTgvUnpackSignedBits, kTgvDecodeDelta, work, p, 2 * m, 10);
    const uint32_t rows = dec(d, kTgvRowTable);
    const uint32_t offsets = dec(d, kTgvMotionOffsets);
    for (uint32_t i = 0; i < m; ++i) {
      const int32_t x = guest_rs32(work + 8 * i);
      const int32_t y = guest_rs32(work + 8 * i + 4);
      // Keeps height + y between 0 and 2 * height - 1, the entries that the row table has.
      if (y < -static_cast<int32_t>(height) || y >= static_cast<int32_t>(height)) {
        answer(damaged("motion vector " + std::to_string(i) + " moves " + std::to_string(y) + " rows"));
        return;
      }
      // Turns a vector into one byte offset: with width 320, x = -3 and y = 1 give -3 + 320 = 317.
      // The offsets overwrite the start of the same table, which works because entry i is written
      // at 4 * i after its vector has been read at 8 * i.
      guest_w32(offsets + 4 * i, as_word(x) + guest_r32(rows + 4 * static_cast<uint32_t>(static_cast<int32_t>(height) + y)));
    }
    p += vector_bytes;
  }
  if (r > 0) {
    copy_bytes(patterns, p, 16 * r);
    p += 16 * r;
  }
  if (f > 0) {
    // The colour blocks must follow the raw ones directly, as the indices count them as one run: m
    // to m + r - 1 are raw, and the next f are colour blocks.
    snd_call_args(c, kTgvExpandColourBlocks, kTgvDecodeDelta, {p, patterns + 16 * r, f});
    p += 8 * f;
  }
  if (blocks * k != 0) snd_call_args(c, kTgvUnpackBlockIndices, kTgvDecodeDelta, {dec(d, kTgvIndexTable), p, blocks, k});
  const std::string wrong = check_blocks(d, m, r + f);
  if (!wrong.empty()) {
    answer(damaged("delta frame " + wrong));
    return;
  }
  const uint32_t new_image = dec(d, kTgvFrameA), old_image = dec(d, kTgvFrameB);
  snd_call_args(c, kTgvBuildFrame, kTgvDecodeDelta,
                {dec(d, kTgvIndexTable), old_image + kTgvImageHeaderBytes, new_image + kTgvImageHeaderBytes, m,
                 dec(d, kTgvMotionOffsets), patterns, width, width / 4, height / 4});
  answer(1);
}

void tgv_unpack_signed_bits(GuestCpuState& c) {
  const uint32_t dest = c.eax, src = c.edx, count = c.ebx, bits = c.ecx;
  const GuestView g = guest_view();
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  const uint32_t sign = bits == 0 ? 0 : 1u << ((bits - 1) & 31);
  // Runs from the last value to the first, so dest and source may be the same address: each write
  // lies beyond the packed bytes still to be read.
  for (uint32_t k = count; k-- > 0;) {
    const uint32_t pos = k * bits;
    const uint32_t v = (g.r32(src + pos / 8) >> (pos % 8)) & mask;
    // Flipping the sign bit and subtracting it extends the sign. For 10 bits, 1021 ^ 512 is 509,
    // and 509 - 512 is -3.
    g.w32(dest + 4 * k, (v ^ sign) - sign);
  }
  ret(c);
}

// Each 8-byte source block has four colours and then a dword of 2-bit choices, and becomes 16
// pixels.
void tgv_expand_colour_blocks(GuestCpuState& c) {
  const uint32_t src = arg<0>(c), dst = arg<1>(c), count = arg<2>(c);
  const GuestView g = guest_view();
  for (uint32_t b = 0; b < count; ++b) {
    const uint32_t s = src + 8 * b;
    const uint32_t idx = g.r32(s + 4);
    // The first pixel uses the top two bits. A dword of 0x1B000000 starts with the bits 00 01 10
    // 11, so the first row shows colours 0, 1, 2 and 3.
    for (uint32_t j = 0; j < 16; ++j) g.w8(dst + 16 * b + j, g.r8(s + ((idx >> (30 - 2 * j)) & 3)));
  }
  ret(c);
}

void tgv_unpack_block_indices(GuestCpuState& c) {
  const uint32_t dst = arg<0>(c), src = arg<1>(c), count = arg<2>(c), bits = arg<3>(c);
  const GuestView g = guest_view();
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t pos = k * bits;
    // Reads a dword at the byte where the value starts and shifts off the bits before it: with 9
    // bits, value 3 starts at bit 27, so byte 3 is read and shifted by 3. A shift of up to 7
    // leaves at least 25 usable bits.
    g.w32(dst + 4 * k, (g.r32(src + pos / 8) >> (pos % 8)) & mask);
  }
  ret(c);
}

void tgv_build_frame(GuestCpuState& c) {
  const uint32_t indices = arg<0>(c), previous = arg<1>(c), pixels = arg<2>(c), m = arg<3>(c);
  const uint32_t offsets = arg<4>(c), patterns = arg<5>(c), width = arg<6>(c);
  const uint32_t per_row = arg<7>(c), block_rows = arg<8>(c);
  const GuestView g = guest_view();
  uint32_t k = 0;
  uint32_t out = pixels;
  for (uint32_t row = 0; row < block_rows; ++row) {
    for (uint32_t col = 0; col < per_row; ++col, ++k, out += 4) {
      const uint32_t v = g.r32(indices + 4 * k);
      if (v < m) {
        // Same place in the previous picture plus the offset; a negative offset works through
        // unsigned wrap-around. Reading from the previous picture keeps blocks already built in
        // this one from affecting later ones.
        uint32_t from = previous + (out - pixels) + g.r32(offsets + 4 * v);
        for (uint32_t y = 0; y < 4; ++y, from += width) g.w32(out + y * width, g.r32(from));
      } else {
        // Indices from m upwards name pattern blocks, stored as four rows of four bytes without
        // gaps.
        const uint32_t from = patterns + 16 * (v - m);
        for (uint32_t y = 0; y < 4; ++y) g.w32(out + y * width, g.r32(from + 4 * y));
      }
    }
    // The inner loop has moved out along one pixel row, so three more rows lead to the next row of
    // blocks.
    out += 3 * width;
    guest_loop_tick();
  }
  ret(c);
}

void tgv_reset_clock(GuestCpuState& c) {
  SndKeep keep(c);
  guest_w32(kTgvFramesCounted, 0);
  guest_w32(kTgvClockCleared, 0);
  guest_w32(kTgvFrameRate, 0);
  guest_w32(kTgvSmoothedRate, 0);
  const uint32_t now = snd_call(c, kTickNow, kTgvResetClock, 0);
  guest_w32(kTgvClockStart, now);
  ret_eax(c, now);
}

// Call it once for each frame shown. It counts the frame and, once the period has passed, works
// out a new rate and prints it; in between it answers the last rate, as a 16.16 number.
void tgv_frame_rate_meter(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t output = arg<0>(c);
  const uint32_t period = arg<1>(c);
  const uint32_t frames = guest_r32(kTgvFramesCounted) + 1;
  guest_w32(kTgvFramesCounted, frames);
  const uint32_t now = snd_call(c, kTickNow, kTgvFrameRateMeter, 0);
  const uint32_t elapsed = now - guest_r32(kTgvClockStart);
  const uint32_t rate = guest_r32(kTickRate);
  if (rate == 0) snd_call_args(c, kDiagFatal, kTgvFrameRateMeter, {kMsgTgvNoTickRate});
  if (elapsed != 0 && rate != 0 && elapsed >= rate * period) {
    // 45 frames in 300 ticks at 100 ticks a second give 15.0, stored as 983040. The product is
    // taken in 64 bits because it soon outgrows 32.
    const uint32_t current = static_cast<uint32_t>(uint64_t{frames} * 65536 * rate / elapsed);
    const uint32_t before = guest_r32(kTgvSmoothedRate) != 0 ? guest_r32(kTgvSmoothedRate) : current;
    // The new rate weighs one eighth: 15 after a smoothed 13 gives (15 + 91) / 8 = 13.25. The
    // first measurement after a reset stands in for the missing old value.
    const uint32_t smoothed = (current + 7 * before) >> 3;
    guest_w32(kTgvFrameRate, current);
    guest_w32(kTgvSmoothedRate, smoothed);
    auto whole = [](uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v >> 16))); };
    // One decimal place, rounded down: 13.25 is printed from 13 and 2.
    auto tenths = [](uint32_t v) { return ((v & 0xFFFF) * 10) >> 16; };
    snd_call_args(c, output, kTgvFrameRateMeter,
                  {guest_r32(kScreenInsetX), guest_r32(kScreenInsetY), kMsgTgvFrameRate, whole(current),
                   tenths(current), whole(smoothed), tenths(smoothed)});
    guest_w32(kTgvFramesCounted, 0);
    // Uses the time read before the output call, so the time spent printing counts towards the
    // next period.
    guest_w32(kTgvClockStart, now);
  }
  ret_eax(c, guest_r32(kTgvFrameRate));
}
