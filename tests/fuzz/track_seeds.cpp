// Writes seed corpora for the track module's fuzz targets: track files of each shape from the
// track-file writer, and packed data from the packed-data encoder.
#include <cstdio>
#include <random>
#include <string>

#include "tests/kit/data/qfs_pack.h"
#include "tests/kit/data/track_files.h"

namespace {

void write(const std::string& path, const std::string& b) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

}  // namespace

// track_seeds TRACK_FOLDER QFS_FOLDER
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string tracks = argv[1], packed = argv[2];
  write(tracks + "/straight", TrackFileWriter::straight(80).bytes());
  write(tracks + "/curved", TrackFileWriter::curved(130, 25).bytes());
  write(tracks + "/closed128", TrackFileWriter::closed(128, 300).bytes());
  write(tracks + "/closed64", TrackFileWriter::closed(64, 200).bytes());
  std::mt19937 rng(23);
  for (int n = 0; n < 30; ++n) {
    std::string d(static_cast<size_t>(1 + rng() % 4000), '\0');
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(n % 2 ? rng() % 5 : i / (1 + n));
    QfsPackOptions o;
    o.extended_header = n % 3 == 0;
    write(packed + "/seed" + std::to_string(n), qfs_pack(d, o));
  }
  return 0;
}
