// Writes a seed corpus for the textured rasterizers' fuzz target: each routine on a target of
// each depth with a plain clip, a texture in the target's format and points near the target.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
void put_word(std::vector<uint8_t>& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
// A coordinate near the target: selector 1 (pixel or texel centre), the value 150 + whole.
void put_near(std::vector<uint8_t>& b, int32_t whole) {
  b.push_back(1);
  put_word(b, whole + 150);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int32_t screen[4][2] = {{10, 5}, {80, 20}, {70, 70}, {5, 60}};
  const int32_t texels[4][2] = {{0, 0}, {15, 0}, {15, 15}, {0, 15}};
  int n = 0;
  for (uint8_t routine = 0; routine < 10; ++routine)
    for (uint8_t depth = 0; depth < 2; ++depth) {
      std::vector<uint8_t> b = {routine, depth, 3, 2, 90, 75, 1, 16, 16};
      for (int i = 0; i < 4; ++i) {
        put_near(b, screen[i][0]);
        put_near(b, screen[i][1]);
        put_near(b, texels[i][0]);
        put_near(b, texels[i][1]);
        b.push_back(static_cast<uint8_t>(i));
      }
      const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
      }
    }
  return 0;
}
