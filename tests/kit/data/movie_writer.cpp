/*
 * Builds key and delta chunks from specs, works out a delta between two pictures, and decodes a
 * file of chunks back into whole pictures. Both chunk writers gather their contents first and pass
 * them to chunk(), which adds the head. tgv_encode_delta gives only a spec, which tgv_delta_chunk
 * then turns into bytes. The decoder has its own readers and shares no code with the writers; it
 * carries picture and palette from one chunk to the next, so chunk order matters.
 */
#include "tests/kit/data/movie_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/kit/data/qfs_pack.h"

namespace {

void movie_put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void movie_put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Head and contents, the length patched in; chunks end on whole dwords.
std::vector<uint8_t> chunk(const char* id, std::vector<uint8_t> contents) {
  std::vector<uint8_t> b(id, id + 4);
  movie_put32(b, 0);
  b.insert(b.end(), contents.begin(), contents.end());
  // Rounds up to a multiple of 4 before the length is taken, so the length counts the padding: 8 +
  // 5 = 13 bytes become 16.
  b.resize((b.size() + 3) & ~size_t{3});
  const auto length = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  return b;
}

// `at` is the block's first pixel in a linear count, and the caller must ensure that at + 3 *
// width + 4 does not pass the picture's end.
std::array<uint8_t, 16> block_at(const std::vector<uint8_t>& picture, uint32_t width, int64_t at) {
  std::array<uint8_t, 16> b{};
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) b[4 * y + x] = picture[static_cast<size_t>(at + y * width + x)];
  }
  return b;
}

}  // namespace

std::vector<uint8_t> tgv_bit_stream(const std::vector<uint32_t>& values, uint32_t bits) {
  std::vector<uint8_t> out((values.size() * bits + 7) / 8, 0);
  for (size_t k = 0; k < values.size(); ++k) {
    for (uint32_t i = 0; i < bits; ++i) {
      if ((values[k] >> i) & 1u) {
        // Bit 0 of the second 10-bit value has pos 10, which is bit 2 of byte 1.
        const size_t pos = k * bits + i;
        out[pos / 8] = static_cast<uint8_t>(out[pos / 8] | (1u << (pos % 8)));
      }
    }
  }
  return out;
}

std::vector<uint8_t> tgv_key_chunk(const TgvKeySpec& s) {
  std::vector<uint8_t> c;
  movie_put16(c, s.width);
  movie_put16(c, s.height);
  movie_put16(c, s.kept);
  // The palette must hold whole 3-byte entries, as a reader finds the pixels from this count.
  movie_put16(c, static_cast<uint32_t>(s.palette.size() / 3));
  movie_put32(c, s.raw ? 1 : 0);
  c.insert(c.end(), s.palette.begin(), s.palette.end());
  if (s.raw) {
    c.insert(c.end(), s.pixels.begin(), s.pixels.end());
  } else {
    const std::string packed = qfs_pack(std::string(s.pixels.begin(), s.pixels.end()));
    c.insert(c.end(), packed.begin(), packed.end());
  }
  return chunk(s.reversed_id ? "TGVk" : "kVGT", c);
}

std::vector<uint8_t> tgv_delta_chunk(const TgvDeltaSpec& s) {
  std::vector<uint8_t> c;
  // A reader finds each section from these counts, so the sections must follow in this order:
  // vectors, raw blocks, colour blocks, indices.
  movie_put16(c, static_cast<uint32_t>(s.vectors.size()));
  movie_put16(c, static_cast<uint32_t>(s.raw_blocks.size()));
  movie_put16(c, static_cast<uint32_t>(s.colour_blocks.size()));
  movie_put16(c, s.index_bits);
  movie_put32(c, 0);
  if (!s.vectors.empty()) {
    std::vector<uint32_t> values;
    for (const auto& [x, y] : s.vectors) {
      // Keeps the low 10 bits in two's complement: -1 becomes 0x3FF and -512 becomes 0x200, which
      // signed10 reverses.
      values.push_back(static_cast<uint32_t>(x) & 0x3FF);
      values.push_back(static_cast<uint32_t>(y) & 0x3FF);
    }
    std::vector<uint8_t> v = tgv_bit_stream(values, 10);
    // Two vectors take 40 bits, so 5 bytes, and are padded to 8.
    v.resize((20 * s.vectors.size() + 31) / 32 * 4, 0);
    c.insert(c.end(), v.begin(), v.end());
  }
  for (const auto& b : s.raw_blocks) c.insert(c.end(), b.begin(), b.end());
  for (const auto& b : s.colour_blocks) c.insert(c.end(), b.begin(), b.end());
  // With K at 0 no index bytes are written, and tgv_reference_decode then takes index 0 for every
  // block.
  if (s.index_bits != 0) {
    const std::vector<uint8_t> i = tgv_bit_stream(s.indices, s.index_bits);
    c.insert(c.end(), i.begin(), i.end());
  }
  return chunk(s.reversed_id ? "TGVf" : "fVGT", c);
}

std::array<uint8_t, 8> tgv_colour_block(const std::array<uint8_t, 16>& pixels) {
  std::vector<uint8_t> colours;
  for (uint8_t p : pixels) {
    if (std::find(colours.begin(), colours.end(), p) == colours.end()) colours.push_back(p);
  }
  // Spare slots repeat the first colour. The search below stops at the first match, so they are
  // never referred to. A fifth colour would be cut off here and its index would not fit in two
  // bits.
  colours.resize(4, colours.empty() ? 0 : colours[0]);
  std::array<uint8_t, 8> b{colours[0], colours[1], colours[2], colours[3], 0, 0, 0, 0};
  uint32_t d = 0;
  for (uint32_t j = 0; j < 16; ++j) {
    const auto k = static_cast<uint32_t>(std::find(colours.begin(), colours.end(), pixels[j]) - colours.begin());
    // Pixel 0 goes to bits 31..30 and pixel 5 to bits 21..20, so the first row fills the top byte,
    // which is stored last.
    d |= k << (30 - 2 * j);
  }
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(d >> (8 * i));
  return b;
}

TgvDeltaSpec tgv_encode_delta(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& next, uint32_t width,
                              uint32_t height, const std::vector<std::pair<int32_t, int32_t>>& candidates) {
  TgvDeltaSpec s;
  // All candidates are kept, even those no block uses, so a candidate's position is already its
  // index value.
  s.vectors = candidates;
  const auto m = static_cast<uint32_t>(candidates.size());
  const int64_t frame = int64_t{width} * height;
  struct Choice {
    int kind;  // 0 vector, 1 raw, 2 colour
    uint32_t n;
  };
  std::vector<Choice> choices;
  // Only whole 4x4 blocks are visited, so width and height must be multiples of 4 for the delta to
  // cover the picture.
  for (uint32_t by = 0; by < height / 4; ++by) {
    for (uint32_t bx = 0; bx < width / 4; ++bx) {
      const int64_t at = int64_t{by} * 4 * width + 4 * bx;
      const std::array<uint8_t, 16> want = block_at(next, width, at);
      bool moved = false;
      for (uint32_t v = 0; v < m && !moved; ++v) {
        const int64_t from = at + candidates[v].first + int64_t{candidates[v].second} * width;
        // The sum is one past the block's last pixel: in an 8x8 picture a block from 36 ends at 64
        // and fits, one from 37 does not. The test is linear, so a block may run over a row's end
        // into the next row, just as the decoder reads it.
        if (from < 0 || from + 3 * int64_t{width} + 4 > frame) continue;
        if (block_at(previous, width, from) == want) {
          choices.push_back({0, v});
          moved = true;
        }
      }
      if (moved) continue;
      std::vector<uint8_t> colours(want.begin(), want.end());
      // Sorting a copy brings equal colours together for counting; `want` keeps its pixel order
      // for the block itself.
      std::sort(colours.begin(), colours.end());
      colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
      if (colours.size() <= 4) {
        // The number stored is the place within its own list, because the final index depends on
        // how many raw blocks the whole picture needs.
        choices.push_back({2, static_cast<uint32_t>(s.colour_blocks.size())});
        s.colour_blocks.push_back(tgv_colour_block(want));
      } else {
        choices.push_back({1, static_cast<uint32_t>(s.raw_blocks.size())});
        s.raw_blocks.push_back(want);
      }
    }
  }
  const auto r = static_cast<uint32_t>(s.raw_blocks.size());
  const uint32_t limit = m + r + static_cast<uint32_t>(s.colour_blocks.size());
  // Finds the smallest width that holds limit - 1, but at least 1: a limit of 5 gives 3 bits.
  s.index_bits = 1;
  while ((1u << s.index_bits) < limit) ++s.index_bits;
  // With 2 vectors and 3 raw blocks, raw block 1 gets index 3 and colour block 0 gets index 5.
  for (const Choice& ch : choices) s.indices.push_back(ch.kind == 0 ? ch.n : ch.kind == 1 ? m + ch.n : m + r + ch.n);
  return s;
}

namespace {

uint32_t movie_get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | uint32_t{b[at + 1]} << 8; }
uint32_t movie_get32(const std::vector<uint8_t>& b, size_t at) { return movie_get16(b, at) | movie_get16(b, at + 2) << 16; }

// `bits`-wide values read little-endian from bit `pos` of `b` (bits beyond the end read as 0).
uint32_t bits_at(const std::vector<uint8_t>& b, size_t start, size_t end, uint64_t pos, uint32_t bits) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bits; ++i) {
    const uint64_t p = pos + i;
    // `pos` counts from byte `start`, not from the front of `b`.
    const size_t at = start + static_cast<size_t>(p / 8);
    if (at < end && (b[at] >> (p % 8)) & 1u) v |= 1u << i;
  }
  return v;
}

// Bit 9 is the sign: 0x3FF gives 1023 - 1024 = -1, while 0x1FF stays 511.
int32_t signed10(uint32_t v) { return (v & 0x200) != 0 ? static_cast<int32_t>(v) - 0x400 : static_cast<int32_t>(v); }

}  // namespace

TgvReferenceMovie tgv_reference_decode(const std::vector<uint8_t>& file) {
  TgvReferenceMovie m;
  std::vector<uint8_t> picture, palette(768, 0);
  bool have_key = false;
  // Fewer than 8 bytes left over at the end are ignored and leave `ok` true.
  for (size_t at = 0; at + 8 <= file.size();) {
    const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    const uint32_t length = movie_get32(file, at + 4);
    // A length below 8 could not even cover the head, and a length of 0 would keep the loop at the
    // same place for ever. Pictures decoded before a failure stay in the result.
    if (length < 8 || at + length > file.size()) {
      m.ok = false;
      return m;
    }
    const size_t body = at + 8, end = at + length;
    // 20 is the head of 8 plus 12 bytes of fields. Shorter chunks and the reversed ids are passed
    // over without an error.
    if (id == "kVGT" && length >= 20) {
      const uint32_t w = movie_get16(file, body), h = movie_get16(file, body + 2), entries = movie_get16(file, body + 6);
      const uint32_t flags = movie_get32(file, body + 8);
      const size_t colours = body + 12, pixels = colours + 3 * size_t{entries};
      // The limit of 256 entries also keeps the copy below inside the 768-byte palette.
      if ((flags & 1u) == 0 || entries > 256 || pixels + size_t{w} * h > end) {
        m.ok = false;
        return m;
      }
      m.width = w;
      m.height = h;
      // Clears colours left by an earlier key frame with more entries.
      std::fill(palette.begin(), palette.end(), 0);
      std::copy(file.begin() + static_cast<std::ptrdiff_t>(colours), file.begin() + static_cast<std::ptrdiff_t>(pixels),
                palette.begin());
      picture.assign(file.begin() + static_cast<std::ptrdiff_t>(pixels),
                     file.begin() + static_cast<std::ptrdiff_t>(pixels + size_t{w} * h));
      have_key = true;
      m.pictures.push_back(picture);
      m.palettes.push_back(palette);
    } else if (id == "fVGT" && length >= 20) {
      if (!have_key) {
        m.ok = false;
        return m;
      }
      const uint32_t nv = movie_get16(file, body), nr = movie_get16(file, body + 2), nf = movie_get16(file, body + 4);
      const uint32_t k = movie_get16(file, body + 6);
      const size_t vectors = body + 12;
      const size_t raws = vectors + (20 * size_t{nv} + 31) / 32 * 4;
      const size_t fours = raws + 16 * size_t{nr};
      const size_t indices = fours + 8 * size_t{nf};
      const uint32_t w = m.width, h = m.height;
      const size_t blocks = size_t{w / 4} * (h / 4);
      if (indices + (blocks * k + 7) / 8 > end) {
        m.ok = false;
        return m;
      }
      // Blocks are overwritten in place, so vectors must read from a copy or they would pick up
      // pixels this frame has already changed.
      const std::vector<uint8_t> previous = picture;
      for (size_t n = 0; n < blocks; ++n) {
        const uint32_t index = bits_at(file, indices, end, uint64_t{n} * k, k);
        // A width below 4 makes `blocks` zero, so these divisions by w / 4 are never reached.
        const size_t bx = n % (w / 4), by = n / (w / 4);
        const int64_t dest = int64_t(by * 4) * w + int64_t(bx * 4);
        for (uint32_t j = 0; j < 16; ++j) {
          const int64_t to = dest + int64_t(j / 4) * w + j % 4;
          uint8_t v = 0;
          if (index < nv) {
            const int32_t dx = signed10(bits_at(file, vectors, raws, 20ull * index, 10));
            const int32_t dy = signed10(bits_at(file, vectors, raws, 20ull * index + 10, 10));
            const int64_t from = to + dx + int64_t{dy} * w;
            // Checked for each pixel; one source outside the picture fails the decode, and the
            // half-built picture is not added.
            if (from < 0 || from >= int64_t(previous.size())) {
              m.ok = false;
              return m;
            }
            v = previous[static_cast<size_t>(from)];
          } else if (index < nv + nr) {
            v = file[raws + 16 * size_t{index - nv} + j];
          } else if (index < nv + nr + nf) {
            const size_t b = fours + 8 * size_t{index - nv - nr};
            const uint32_t d = movie_get32(file, b + 4);
            // Mirrors tgv_colour_block: pixel 4 shifts by 22 and so reads the top two bits of the
            // third index byte.
            v = file[b + ((d >> (30 - 2 * j)) & 3u)];
          } else {
            m.ok = false;
            return m;
          }
          picture[static_cast<size_t>(to)] = v;
        }
      }
      m.pictures.push_back(picture);
      // A delta has no palette of its own, so the last key frame's is repeated to keep one per
      // picture.
      m.palettes.push_back(palette);
    }
    at = end;
  }
  return m;
}
