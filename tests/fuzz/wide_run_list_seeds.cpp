// Writes a seed corpus for the widescreen run-list fuzz target: lists of one and of several rows,
// 1:1 and scaled steps, runs crossing the 640-column rows, an empty row and a run of no pixels.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct SeedRun {
  uint32_t u;
  uint16_t x, n;
};

void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v));
  put16(s, static_cast<uint16_t>(v >> 16));
}

std::string seed_list(const std::vector<std::vector<SeedRun>>& rows, uint32_t step) {
  std::string s;
  put32(s, 0);
  put32(s, 0);  // size, below
  put16(s, static_cast<uint16_t>(rows.size()));
  put16(s, 848);
  put32(s, step);
  put32(s, 0);
  for (const auto& row : rows) {
    put16(s, static_cast<uint16_t>(row.size()));
    for (const SeedRun& r : row) {
      put32(s, r.u);
      put16(s, r.x);
      put16(s, r.n);
    }
  }
  const uint32_t n = static_cast<uint32_t>(s.size());
  for (int i = 0; i < 4; ++i) s[4 + i] = static_cast<char>(n >> (8 * i));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  const std::vector<std::string> seeds = {
      seed_list({{{600, 0, 100}}}, 0x10000),
      seed_list({{{600, 0, 100}}, {}, {{640 * 5 + 10, 3, 0}, {640 * 7 + 630, 630, 30}}}, 0),
      seed_list({{{20, 0, 300}, {320, 300, 300}}, {{660, 0, 640}}}, 0x8000),
      seed_list({{{639, 0, 2000}}}, 0x30000),
      seed_list({{{1000, 600, 90}}}, 0xFFFFFFFFu),
  };
  int n = 0;
  for (const std::string& bytes : seeds) {
    const std::string path = root + "/seed" + std::to_string(n++);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}
