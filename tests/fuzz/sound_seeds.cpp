// Writes the seed corpus of the audio library's fuzz targets from the bank and song writers:
// banks of plain, looping, stereo, 16-bit and compressed effects, songs of one to four tracks,
// and decoder inputs (state words and codes).
#include <cstdio>
#include <random>
#include <string>

#include "tests/kit/data/sound_bank_writer.h"

namespace {

// Generates thirty rounds of random but well-formed inputs, each round giving a bank, a song and
// one code buffer stored for both decoders. Everything draws from one generator with a fixed seed,
// so adding, removing or reordering a draw changes all the later data. The target folders must
// exist beforehand.
void write(const std::string& folder, int n, const std::vector<uint8_t>& b) {
  std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

SampleSpec sample(std::mt19937& rng) {
  SampleSpec s;
  s.rate = 8000 + rng() % 40000;
  s.size = rng() % 2 ? 2 : 1;
  s.channels = rng() % 2 ? 2 : 1;
  if (rng() % 4 == 0) {
    s.compression = 2;
    // Compressed samples are always described as 16-bit, overriding the size drawn above.
    s.size = 2;
  }
  s.data.resize(16 + rng() % 600);
  for (uint8_t& b : s.data) b = static_cast<uint8_t>(rng());
  const uint32_t frames = sample_frames(s);
  if (rng() % 2 && frames > 4) {
    s.loop_start = rng() % (frames / 2);
    // The loop ends at least one frame before the sample does: with 10 frames and start 4, the
    // length is 1 to 5. Requiring more than 4 frames keeps both divisors above zero.
    s.loop_length = 1 + rng() % (frames - s.loop_start - 1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  std::mt19937 rng(31);
  for (int n = 0; n < 30; ++n) {
    std::vector<BankEffectSpec> effects(1 + rng() % 6);
    for (size_t i = 0; i < effects.size(); ++i) {
      // Up to six effects get the distinct ids 0, 17, 34, 51, 68 and 85, leaving gaps between
      // them.
      effects[i].id = static_cast<uint32_t>(i * 17 % 128);
      effects[i].pitch_spread = static_cast<int32_t>(rng() % 300);
      effects[i].base_cents = static_cast<int32_t>(rng() % 2400) - 1200;
      effects[i].range = static_cast<uint8_t>(rng() % 24);
      effects[i].volume_spread = static_cast<uint8_t>(rng() % 50);
      effects[i].pan_spread = static_cast<uint8_t>(rng() % 65);
      effects[i].duration = static_cast<int32_t>(rng() % 40);
      effects[i].sample = sample(rng);
    }
    write(root + "/bank", n, sound_bank_bytes(effects));
    CrdfSongSpec song;
    song.position_weight = 1 << 19;
    song.intensity_weight = static_cast<int32_t>(rng() % 65536);
    song.random_range = static_cast<int32_t>(rng() % 20);
    for (auto& pair : song.times) {
      pair[0] = static_cast<int32_t>(rng() % 0x20000);
      pair[1] = static_cast<int32_t>(rng() % 0x20000);
    }
    // The limit is drawn anew before each pass, giving one to four tracks with short songs
    // favoured; the section loop works likewise, up to sixteen.
    for (uint32_t i = 0; i < 1 + rng() % 4; ++i) {
      CrdfTrackSpec t;
      t.mask = 1u << i;
      t.threshold = static_cast<int32_t>(rng() % 100);
      // Low and high are independent draws, so low may exceed high.
      t.low = static_cast<int32_t>(rng() % 128);
      t.high = static_cast<int32_t>(rng() % 128);
      t.sample = sample(rng);
      song.tracks.push_back(t);
    }
    for (uint32_t k = 0; k < 1 + rng() % 16; ++k) {
      song.sections.push_back({1, static_cast<int32_t>(rng() % 20), static_cast<int32_t>(rng() % 40),
                               static_cast<int32_t>(rng() % 8), 0});
    }
    write(root + "/song", n, crdf_song_bytes(song));
    // The first 8 bytes serve as decoder state, leaving 0 to 1999 bytes of codes.
    std::vector<uint8_t> codes(8 + rng() % 2000);
    for (uint8_t& b : codes) b = static_cast<uint8_t>(rng());
    write(root + "/adpcm_mono", n, codes);
    write(root + "/adpcm_stereo", n, codes);
  }
  return 0;
}
