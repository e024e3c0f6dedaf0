// Writes a seed corpus for the channel frame target: a mode byte and a chunk byte, then what a
// peer's channel sends (data frames in key order, acknowledgement-only frames, negative
// acknowledgements, a disconnect), as datagrams with their length bytes or as one byte stream,
// with and without the checksum (crc16 over the table the target writes).
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

uint16_t chan_seed_crc(const Bytes& b) {
  uint32_t v = 0xFBEA;
  for (uint8_t x : b) {
    v ^= x;
    for (int i = 0; i < 8; ++i) v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
  }
  return static_cast<uint16_t>(v);
}

Bytes chan_seed_frame(uint8_t code, uint8_t ack, const Bytes& payload, bool checksum) {
  Bytes f = {0xFE, static_cast<uint8_t>(payload.size()), code, ack};
  if (checksum) f.insert(f.end(), {0, 0});
  f.insert(f.end(), payload.begin(), payload.end());
  if (checksum) {
    const uint16_t v = chan_seed_crc(f);
    f[4] = static_cast<uint8_t>(v >> 8);
    f[5] = static_cast<uint8_t>(v);
  }
  return f;
}

void chan_seed_write(const std::string& folder, int n, const Bytes& b) {
  const std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::mt19937 rng(13);
  for (int n = 0; n < 32; ++n) {
    const bool stream = (n & 1) != 0, intact = (n & 2) != 0;
    const uint8_t mode = static_cast<uint8_t>((stream ? 1 : 0) | (intact ? 2 : 0) | ((n % 6) << 2) | 0x20);
    Bytes input = {mode, static_cast<uint8_t>(rng())};
    const int frames = 1 + static_cast<int>(rng() % 40);
    uint32_t key = 1;
    for (int k = 1; k <= frames; ++k) {
      Bytes f;
      const uint32_t pick = rng() % 8;
      if (pick == 0) {
        f = chan_seed_frame(0xFB, static_cast<uint8_t>(rng() % 6), {}, !intact);
      } else if (pick == 1) {
        f = chan_seed_frame(static_cast<uint8_t>(1 + rng() % 5), 0, {}, !intact);
      } else if (k == frames && n % 4 == 3) {
        f = chan_seed_frame(0xFF, 0, {}, !intact);
      } else {
        Bytes p(1 + rng() % 40);
        for (auto& x : p) x = static_cast<uint8_t>(rng());
        // Mostly in order, sometimes one ahead or a repeat, as a lossy link delivers.
        const uint32_t shown = pick == 2 ? key + 1 : (pick == 3 && key > 1 ? key - 1 : key++);
        f = chan_seed_frame(static_cast<uint8_t>(shown & 0x7F), static_cast<uint8_t>(rng() % 6), p, !intact);
      }
      if (!stream) input.push_back(static_cast<uint8_t>(f.size()));
      input.insert(input.end(), f.begin(), f.end());
    }
    chan_seed_write(argv[1], n, input);
  }
  return 0;
}
