// Writes a seed corpus for the font reader fuzz target: fonts from the font writer of 1 and 4 bits,
// gap-free and sparse, one- and two-byte codes, with pen offsets and line steps.
#include <cstdio>
#include <string>

#include "tests/kit/data/font_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  const char* tags[5] = {"FNTA", "FNTB", "FNTC", "FNTD", "FNTE"};
  for (int n = 0; n < 12; ++n) {
    const uint32_t depth = n % 2 ? 1 : 4;
    fontfile::Font f = fontfile::gap_free_font(32, static_cast<uint16_t>(40 + 9 * n), static_cast<uint8_t>(1 + n % 7),
                                               static_cast<uint8_t>(2 + n % 5), depth);
    f.tag = tags[n % 5];
    f.flags = static_cast<uint16_t>(n % 3);
    f.pen_x = static_cast<int8_t>(n % 3 - 1);
    f.pen_y = static_cast<int8_t>(n % 4 - 2);
    if (n % 4 == 3) {
      for (auto& g : f.glyphs) g.code = static_cast<uint16_t>(0x8000 + g.code * 2);  // sparse two-byte codes
      f.glyphs[0].padding = 5;
    }
    const std::vector<uint8_t> bytes = fontfile::font_bytes(f);
    const std::string path = root + "/seed" + std::to_string(n);
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
  }
  return 0;
}
