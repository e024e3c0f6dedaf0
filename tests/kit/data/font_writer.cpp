/*
 * Lays out a bitmap font as one byte vector: header, glyph table, then the glyph image on a 4-byte
 * boundary. The offset and width helpers derive each position from the font description alone, and
 * font_bytes uses them both to size the buffer and to fill it, so header, table and pixels agree.
 * gap_free_font builds a patterned font that can be fed to it.
 */
#include "tests/kit/data/font_writer.h"

namespace fontfile {

namespace {

void font_put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void font_put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  font_put16(v, at, x & 0xFFFF);
  font_put16(v, at + 2, x >> 16);
}
// Gives the next multiple of 8 above the width: width 7 takes 8 pixels, width 8 takes 16. Each
// glyph therefore starts on a whole byte at either depth.
uint32_t span(const Glyph& g) { return (g.width + 8u) & ~7u; }  // room for the padding pixels too

}  // namespace

uint32_t glyph_image_x(const Font& font, size_t n) {
  uint32_t x = 0;
  for (size_t i = 0; i < n; ++i) x += span(font.glyphs[i]);
  return x;
}

// A font without glyphs still gets a strip 8 pixels wide, so its rows are not empty.
uint32_t image_width(const Font& font) {
  const uint32_t w = glyph_image_x(font, font.glyphs.size());
  return w == 0 ? 8 : w;
}

uint32_t image_row_bytes(const Font& font) { return (font.depth * image_width(font) + 7) / 8; }

uint32_t table_offset(const Font&) { return kHeaderBytes; }

// Rounds up to a multiple of 4 because 11-byte entries can end anywhere: one glyph ends at 43, so
// the image starts at 44.
uint32_t image_offset(const Font& font) {
  return (kHeaderBytes + kEntryBytes * static_cast<uint32_t>(font.glyphs.size()) + 3) & ~3u;
}

std::vector<uint8_t> font_bytes(const Font& font) {
  uint32_t height = 1;
  for (const Glyph& g : font.glyphs) height = g.height > height ? g.height : height;
  const uint32_t image = image_offset(font), row = image_row_bytes(font);
  std::vector<uint8_t> v(image + kImageHeaderBytes + row * height, 0);
  for (size_t i = 0; i < 4 && i < font.tag.size(); ++i) v[i] = static_cast<uint8_t>(font.tag[i]);
  font_put16(v, 10, static_cast<uint32_t>(font.glyphs.size()));
  font_put16(v, 14, font.flags);
  v[16] = static_cast<uint8_t>(font.pen_x);
  v[17] = static_cast<uint8_t>(font.pen_y);
  v[18] = static_cast<uint8_t>(font.line_step1);
  v[19] = static_cast<uint8_t>(font.line_step2);
  font_put32(v, 20, table_offset(font));
  font_put32(v, 28, image);
  v[image] = font.depth == 1 ? kImage1bit : kImage4bit;
  font_put16(v, image + 4, image_width(font));
  font_put16(v, image + 6, height);
  for (size_t n = 0; n < font.glyphs.size(); ++n) {
    const Glyph& g = font.glyphs[n];
    const size_t e = table_offset(font) + kEntryBytes * n;
    const uint32_t gx = glyph_image_x(font, n);
    font_put16(v, e, g.code);
    v[e + 2] = g.width;
    v[e + 3] = g.height;
    font_put16(v, e + 4, gx);
    font_put16(v, e + 6, 0);
    v[e + 8] = static_cast<uint8_t>(g.advance);
    v[e + 9] = static_cast<uint8_t>(g.x_offset);
    v[e + 10] = static_cast<uint8_t>(g.y_offset);
    const uint32_t per_byte = font.depth == 1 ? 8 : 2;
    // Width rounded up to whole bytes: at 4 bits, width 5 becomes 6, and column 5 takes the
    // padding level.
    const uint32_t padded = (g.width + per_byte - 1) / per_byte * per_byte;
    for (uint32_t y = 0; y < g.height; ++y) {
      for (uint32_t x = 0; x < padded; ++x) {
        const uint32_t k = y * g.width + x;
        const uint32_t level = x < g.width ? (k < g.levels.size() ? g.levels[k] : 0) : g.padding;
        const uint32_t px = gx + x;
        // Pixels are ORed in, which relies on the zero-filled buffer. At 4 bits, px 11 lands in
        // byte 5, low nibble.
        uint8_t& byte = v[image + kImageHeaderBytes + y * row + px * font.depth / 8];
        if (font.depth == 1) {
          if (level & 1) byte |= static_cast<uint8_t>(0x80 >> (px % 8));
        } else {
          byte |= static_cast<uint8_t>((level & 15) << (px % 2 ? 0 : 4));
        }
      }
    }
  }
  return v;
}

Font gap_free_font(uint16_t first, uint16_t last, uint8_t width, uint8_t height, uint32_t depth) {
  Font f;
  f.depth = depth;
  f.line_step1 = static_cast<int8_t>(height);
  f.line_step2 = 1;
  // The counter is wider than the codes, so the loop also ends when last is 0xFFFF.
  for (uint32_t code = first; code <= last; ++code) {
    Glyph g;
    g.code = static_cast<uint16_t>(code);
    g.width = width;
    g.height = height;
    g.advance = static_cast<int8_t>(width + 1);
    for (uint32_t i = 0; i < uint32_t{width} * height; ++i) {
      // Code 65 starts with 13, 1, 6; a 16 does not fit 4 bits and becomes 0.
      const uint32_t v = (code * 7 + i * 5) % 17;
      g.levels.push_back(static_cast<uint8_t>(depth == 1 ? (v & 1) : (v < 16 ? v : 0)));
    }
    f.glyphs.push_back(g);
  }
  return f;
}

}  // namespace fontfile
