// Writes a seed corpus for the flat polygon filler fuzz target: each entry with triangles and
// quadrilaterals inside, across and beyond the clip rectangle, in small and in full coordinates.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  const std::vector<std::vector<int32_t>> shapes = {
      {10, 5, 50, 20, 20, 40},  {-20, -10, 90, 10, 70, 60, -5, 50}, {5, 5, 5, 30, 5, 12},
      {0, 0, 0, 0, 0, 0},       {-2000000000, 3, 2000000000, 9, 30, 40},
      {30, -30000, 31, 30000, 32, 20}};
  int n = 0;
  for (uint8_t entry = 0; entry < 7; ++entry)
    for (const auto& xy : shapes) {
      std::string bytes{static_cast<char>(entry), 0x2B, 4, 3, 50, 40, static_cast<char>(xy.size() / 2 - 1)};
      for (int32_t v : xy) {
        if (v >= -40 && v < 88) {
          bytes += static_cast<char>(v + 40);
        } else {
          bytes += static_cast<char>(0x80);
          for (int i = 0; i < 4; ++i) bytes += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
        }
      }
      const std::string path = root + "/seed" + std::to_string(n++);
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    }
  return 0;
}
