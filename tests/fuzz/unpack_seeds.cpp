// Writes a seed corpus for the decoder fuzz targets: the test encoders' output over small inputs.
#include <cstdio>
#include <random>
#include <string>

#include "tests/kit/data/packed_data.h"

namespace {

// A path that cannot be opened is skipped without an error, and fopen creates no folders, so the
// subfolders named in main must already exist.
void write(const std::string& folder, int n, const Bytes& b) {
  std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string root = argv[1];
  std::mt19937 rng(11);
  for (int n = 0; n < 40; ++n) {
    Bytes data(static_cast<size_t>(1 + rng() % 3000));
    uint32_t mode = rng() % 3;
    for (size_t i = 0; i < data.size(); ++i) {
      // Mode 0 is noise, mode 1 holds each value for 37 bytes, and mode 2 repeats 40 sevens
      // followed by 24 draws below 16.
      data[i] = static_cast<uint8_t>(mode == 0 ? rng() : (mode == 1 ? i / 37 : (i % 64 < 40 ? 7 : rng() % 16)));
    }
    BackrefOptions b;
    write(root + "/backref", n, encode_backref(data, b));
    HuffmanOptions h;
    h.seed = static_cast<uint32_t>(n + 1);
    // n = 0, 1, 2 give 0x30, 0x32, 0x34, then the cycle repeats.
    h.kind = static_cast<uint8_t>(0x30 + 2 * (n % 3));
    write(root + "/huffman", n, encode_huffman(data, h));
    write(root + "/pairs", n, encode_pairs(data));
    write(root + "/runs", n, encode_runs(data));
  }
  return 0;
}
