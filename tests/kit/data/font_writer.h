#pragma once
// Writer of bitmap font resources: the 32-byte header (tag, glyph count, kind flags, pen offsets,
// the two parts of the line step, the offsets of the glyph table and the glyph image), the table
// of 11-byte glyph entries in the order given, and the glyph image, a shape image of 1 or 4 bits
// a pixel (4 bits: high nibble the left pixel; 1 bit: most significant bit the leftmost pixel).
#include <cstdint>
#include <string>
#include <vector>

namespace fontfile {

constexpr uint8_t kImage1bit = 0x79, kImage4bit = 0x7A;  // format codes of the glyph image
constexpr uint32_t kHeaderBytes = 32, kEntryBytes = 11, kImageHeaderBytes = 16;

struct Glyph {
  uint16_t code = 0;
  uint8_t width = 0, height = 0;
  int8_t advance = 0, x_offset = 0, y_offset = 0;
  std::vector<uint8_t> levels;  // width x height levels, row by row (0 transparent, 15 or 1 full)
  uint8_t padding = 0;          // level of the pixels after the last column up to the byte's end
};

struct Font {
  std::string tag = "FNTA";  // four bytes
  uint16_t flags = 0;        // low 2 bits the kind: 2 = two-byte character codes
  int8_t pen_x = 0, pen_y = 0, line_step1 = 0, line_step2 = 0;
  uint32_t depth = 4;         // 1 or 4
  std::vector<Glyph> glyphs;  // written in this order; the game's fonts sort them by code
};

// Where glyph n's pixels lie in the glyph image: glyphs side by side on one strip, each starting
// at a multiple of 8 pixels, all at row 0.
uint32_t glyph_image_x(const Font& font, size_t n);
// The glyph image's width in pixels and its bytes per row.
uint32_t image_width(const Font& font);
uint32_t image_row_bytes(const Font& font);
// Offsets of the glyph table and the glyph image from the resource's start.
uint32_t table_offset(const Font& font);
uint32_t image_offset(const Font& font);

// The whole resource.
std::vector<uint8_t> font_bytes(const Font& font);

// A font of the codes first .. last without gaps, each glyph of the given size with a pattern of
// levels of the font's depth; advance width + 1, offsets 0.
Font gap_free_font(uint16_t first, uint16_t last, uint8_t width, uint8_t height, uint32_t depth = 4);

}  // namespace fontfile
