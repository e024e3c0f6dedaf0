// Writes a seed corpus for the textured rasterizers' fuzz target: polygons of every entry with
// small coordinates, and a few with raw ones.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::mt19937 rng(3);
  for (int n = 0; n < 36; ++n) {
    std::vector<uint8_t> b;
    for (int polygon = 0; polygon < 1 + n % 4; ++polygon) {
      b.push_back(static_cast<uint8_t>((n + polygon) % 6));
      b.push_back(static_cast<uint8_t>(rng()));
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(rng()));
      for (int i = 0; i < 16; ++i) {
        const uint32_t w = (n % 9 == 8 && i % 5 == 0) ? 0u : (static_cast<uint32_t>(rng()) | 1u);
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(w >> (8 * k)));
        if (w == 0)
          for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(rng()));
      }
      b.push_back(static_cast<uint8_t>(rng()));
    }
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(b.data(), 1, b.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}
