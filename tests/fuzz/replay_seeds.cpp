// Writes the seed corpus of the replay file reader's fuzz target into the given folder: replays
// from the kit's writer, each behind the byte that sets up the race they are watched in.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/kit/data/replay_file_writer.h"

namespace {
void write(const std::string& folder, int n, uint8_t setup, const std::vector<uint8_t>& file) {
  const std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputc(setup, f);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string folder = argv[1];
  int n = 0;
  ReplayFileSpec plain;
  write(folder, n++, 0x00, replay_file_bytes(plain));  // 1 player, 2 cars
  ReplayFileSpec two;
  two.players = 2;
  two.cars = 5;
  two.local = 1;
  two.track_name = "tr2";
  two.clips = {{400, 900, 215}, {2000, 2600, 180}, {3000, 4000, 200}};
  two.current_clip = 1;
  two.highlights = std::vector<int32_t>(40, (30 << 8) | 200);
  write(folder, n++, 0x80 | 0x01 | (3 << 1), replay_file_bytes(two));
  ReplayFileSpec long_race;
  long_race.cars = 9;
  long_race.recording_end = 40000;
  long_race.playback_end = 40000;
  long_race.loop_start = 12000;
  write(folder, n++, 7 << 1, replay_file_bytes(long_race));
  std::vector<uint8_t> cut = replay_file_bytes(plain);
  cut.resize(60000);
  write(folder, n++, 0x80, cut);
  std::vector<uint8_t> bent = replay_file_bytes(two);
  replay_file_put32(bent, replay_file_slot_other_count(1), 9);
  write(folder, n++, 0x01 | (3 << 1), bent);
  return 0;
}
