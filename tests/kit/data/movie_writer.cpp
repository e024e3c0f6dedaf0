#include "tests/kit/data/movie_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/kit/data/qfs_pack.h"

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Head and contents, the length patched in; chunks end on whole dwords.
std::vector<uint8_t> chunk(const char* id, std::vector<uint8_t> contents) {
  std::vector<uint8_t> b(id, id + 4);
  put32(b, 0);
  b.insert(b.end(), contents.begin(), contents.end());
  b.resize((b.size() + 3) & ~size_t{3});
  const auto length = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  return b;
}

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
        const size_t pos = k * bits + i;
        out[pos / 8] = static_cast<uint8_t>(out[pos / 8] | (1u << (pos % 8)));
      }
    }
  }
  return out;
}

std::vector<uint8_t> tgv_key_chunk(const TgvKeySpec& s) {
  std::vector<uint8_t> c;
  put16(c, s.width);
  put16(c, s.height);
  put16(c, s.kept);
  put16(c, static_cast<uint32_t>(s.palette.size() / 3));
  put32(c, s.raw ? 1 : 0);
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
  put16(c, static_cast<uint32_t>(s.vectors.size()));
  put16(c, static_cast<uint32_t>(s.raw_blocks.size()));
  put16(c, static_cast<uint32_t>(s.colour_blocks.size()));
  put16(c, s.index_bits);
  put32(c, 0);
  if (!s.vectors.empty()) {
    std::vector<uint32_t> values;
    for (const auto& [x, y] : s.vectors) {
      values.push_back(static_cast<uint32_t>(x) & 0x3FF);
      values.push_back(static_cast<uint32_t>(y) & 0x3FF);
    }
    std::vector<uint8_t> v = tgv_bit_stream(values, 10);
    v.resize((20 * s.vectors.size() + 31) / 32 * 4, 0);
    c.insert(c.end(), v.begin(), v.end());
  }
  for (const auto& b : s.raw_blocks) c.insert(c.end(), b.begin(), b.end());
  for (const auto& b : s.colour_blocks) c.insert(c.end(), b.begin(), b.end());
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
  colours.resize(4, colours.empty() ? 0 : colours[0]);
  std::array<uint8_t, 8> b{colours[0], colours[1], colours[2], colours[3], 0, 0, 0, 0};
  uint32_t d = 0;
  for (uint32_t j = 0; j < 16; ++j) {
    const auto k = static_cast<uint32_t>(std::find(colours.begin(), colours.end(), pixels[j]) - colours.begin());
    d |= k << (30 - 2 * j);
  }
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(d >> (8 * i));
  return b;
}

TgvDeltaSpec tgv_encode_delta(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& next, uint32_t width,
                              uint32_t height, const std::vector<std::pair<int32_t, int32_t>>& candidates) {
  TgvDeltaSpec s;
  s.vectors = candidates;
  const auto m = static_cast<uint32_t>(candidates.size());
  const int64_t frame = int64_t{width} * height;
  struct Choice {
    int kind;  // 0 vector, 1 raw, 2 colour
    uint32_t n;
  };
  std::vector<Choice> choices;
  for (uint32_t by = 0; by < height / 4; ++by) {
    for (uint32_t bx = 0; bx < width / 4; ++bx) {
      const int64_t at = int64_t{by} * 4 * width + 4 * bx;
      const std::array<uint8_t, 16> want = block_at(next, width, at);
      bool moved = false;
      for (uint32_t v = 0; v < m && !moved; ++v) {
        const int64_t from = at + candidates[v].first + int64_t{candidates[v].second} * width;
        if (from < 0 || from + 3 * int64_t{width} + 4 > frame) continue;
        if (block_at(previous, width, from) == want) {
          choices.push_back({0, v});
          moved = true;
        }
      }
      if (moved) continue;
      std::vector<uint8_t> colours(want.begin(), want.end());
      std::sort(colours.begin(), colours.end());
      colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
      if (colours.size() <= 4) {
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
  s.index_bits = 1;
  while ((1u << s.index_bits) < limit) ++s.index_bits;
  for (const Choice& ch : choices) s.indices.push_back(ch.kind == 0 ? ch.n : ch.kind == 1 ? m + ch.n : m + r + ch.n);
  return s;
}
