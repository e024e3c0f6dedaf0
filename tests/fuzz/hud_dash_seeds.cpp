// Writes a seed corpus for the dash shape file fuzz target: dash files from the shape-file writer
// with every picture the reader looks for (both layouts' steering frames, the knobs, the speed
// digits), point records on the dashboard, the dials and the gate, a palette record or a palette
// after the dashboard picture; each followed by the byte that chooses layout and car model.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/kit/data/shape_archive_writer.h"

namespace {

shapefile::Image seed_picture(const std::string& name, int n) {
  shapefile::Image im;
  for (size_t i = 0; i < 4 && i < name.size(); ++i) im.name[i] = name[i];
  im.width = static_cast<int16_t>(2 + n % 5);
  im.height = static_cast<int16_t>(1 + n % 3);
  im.x_pos = static_cast<int16_t>(7 * n);
  im.y_pos = static_cast<int16_t>(3 * n);
  im.pixels.assign(static_cast<size_t>(im.width * im.height), static_cast<uint32_t>(n));
  return im;
}

shapefile::Block seed_points(uint32_t n, int seed) {
  std::vector<std::array<int32_t, 2>> p;
  for (uint32_t k = 0; k < n; ++k) p.push_back({seed + static_cast<int32_t>(k), seed - static_cast<int32_t>(2 * k)});
  return shapefile::point_block(p);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  for (int n = 0; n < 8; ++n) {
    std::vector<shapefile::Image> v;
    int k = 0;
    auto add = [&](const std::string& name) { v.push_back(seed_picture(name, ++k)); };
    add("dash");
    if (n % 2) v.back().attached.push_back(shapefile::palette_block(0x2A, {}));
    v.back().attached.push_back(seed_points(10, n));
    add("ldia");
    v.back().attached.push_back(seed_points(static_cast<uint32_t>(4 + 5 * n), 2));
    add("rdia");
    v.back().attached.push_back(seed_points(14, 9));
    add("gate");
    v.back().attached.push_back(seed_points(9, 4));
    for (const char* name : {"rad0", "rad1", "rad2", "rad3", "idle"}) add(name);
    for (int t = 0; t < 6; ++t) {
      for (int i = 0; i < 7; ++i) {
        if (i < 6 && (n + t + i) % 5 != 0) add("f" + std::to_string(t) + "_" + std::to_string(i));
        add("s" + std::to_string(t) + "_" + std::to_string(i));
      }
    }
    for (int d = 0; d < 11; ++d) add((d < 10 ? "sd0" : "sd") + std::to_string(d));
    for (int q = 0; q < n % 5; ++q) add("knb" + std::to_string(q));
    if (n % 2 == 0) {
      shapefile::Image pal = seed_picture("hpal", 1);
      pal.width = 768;
      pal.height = 1;
      pal.pixels.assign(768, static_cast<uint32_t>(40 * n));
      v.push_back(pal);
    }
    std::string bytes = shapefile::archive_bytes(v);
    bytes.push_back(static_cast<char>(n & 3));
    const std::string path = root + "/seed" + std::to_string(n);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}
