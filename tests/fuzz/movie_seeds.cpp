// Writes a seed corpus for the movie decoder fuzz target: runs of key and delta frames from the
// movie writer over small synthetic pictures, raw and packed.
#include <cstdio>
#include <string>

#include "tests/kit/data/movie_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  for (uint32_t n = 0; n < 12; ++n) {
    // Both sides stay multiples of 4, with widths up to 20 and heights up to 12; n = 7 gives 12 by
    // 8.
    const uint32_t w = 4 * (1 + n % 5), h = 4 * (1 + n % 3);
    std::vector<uint8_t> film;
    std::vector<uint8_t> last(w * h);
    for (uint32_t i = 0; i < w * h; ++i) last[i] = static_cast<uint8_t>(i * 7 + n);
    TgvKeySpec k;
    k.width = w;
    k.height = h;
    // Three bytes per palette entry: odd n gets 256 entries, even n gets 16 and a raw key frame.
    k.palette.assign(3 * (n % 2 ? 256 : 16), static_cast<uint8_t>(n));
    k.pixels = last;
    k.raw = n % 2 == 0;
    std::vector<uint8_t> c = tgv_key_chunk(k);
    film.insert(film.end(), c.begin(), c.end());
    for (uint32_t f = 0; f < 1 + n % 4; ++f) {
      std::vector<uint8_t> next(last.size());
      // The picture moves one pixel right; column 0 has no left neighbour, so it takes new values
      // from i and f.
      for (uint32_t i = 0; i < next.size(); ++i) next[i] = (i % w) >= 1 ? last[i - 1] : static_cast<uint8_t>(i * 13 + f);
      for (uint32_t i = 0; i < 4 && i < next.size(); ++i) next[i] = static_cast<uint8_t>(f % 2 ? 3 : 9);
      c = tgv_delta_chunk(tgv_encode_delta(last, next, w, h, {{-1, 0}, {0, 0}, {1, -1}}));
      film.insert(film.end(), c.begin(), c.end());
      // Each delta is coded against the frame just before it, so last moves on only after the
      // encoding has used it.
      last = next;
    }
    const std::string path = root + "/seed" + std::to_string(n);
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
      std::fwrite(film.data(), 1, film.size(), out);
      std::fclose(out);
    }
  }
  return 0;
}
