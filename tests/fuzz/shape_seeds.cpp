// Writes a seed corpus for the shape reader fuzz target: archives from the shape-file writer with
// images of every format, attached palettes and other blocks.
#include <cstdio>
#include <string>

#include "tests/kit/data/shape_archive_writer.h"

// Derives a few small images per file from the counters n and k, packs them into an archive and
// writes seed0 to seed15 into the folder named by the first argument. Nothing is random, so the
// image descriptions repeat from run to run. The folder must already exist, since fopen creates
// none.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  const uint8_t formats[] = {0x7A, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6B};
  for (int n = 0; n < 16; ++n) {
    std::vector<shapefile::Image> images;
    for (int k = 0; k <= n % 5; ++k) {
      shapefile::Image im;
      im.name = {'S', static_cast<char>('A' + n), static_cast<char>('0' + k), 0};
      // For n = 4 the five images take table entries 4, 5, 6, 0 and 1, so one archive mixes
      // several formats.
      im.format = formats[(n + k) % 7];
      im.width = static_cast<int16_t>(1 + (n * 3 + k) % 9);
      im.height = static_cast<int16_t>(1 + (n + 2 * k) % 5);
      for (int i = 0; i < im.width * im.height; ++i) im.pixels.push_back(static_cast<uint32_t>(i * 2654435761u));
      if ((n + k) % 3 == 0) im.attached.push_back({0x11, {1, 2, 3}});
      if ((n + k) % 2 == 0) {
        im.attached.push_back(shapefile::palette_block(n % 4 ? shapefile::kPalette8bit : shapefile::kPalette6bit, {}));
      }
      images.push_back(im);
    }
    const std::string bytes = shapefile::archive_bytes(images, n % 2 ? "SHPF" : "SHPI");
    const std::string path = root + "/seed" + std::to_string(n);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}
