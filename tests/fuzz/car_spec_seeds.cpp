// Writes a seed corpus for the car specification reader's fuzz target: stand-in texts from the
// writer, with counts and lengths varied.
#include <cstdio>
#include <string>

#include "tests/kit/data/car_spec_text.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = argv[1];
  int n = 0;
  for (int gears : {0, 1, 3, 5, 8}) {
    for (int points : {0, 1, 12, 59}) {
      CarSpecDescription d = car_spec_example();
      d.gears = gears;
      d.points = points;
      car_spec_fit_runs(d);
      const std::string text = car_spec_text(d, n % 3 == 2 ? 60 : SIZE_MAX);
      const std::string path = folder + "/seed" + std::to_string(n++);
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      }
    }
  }
  return 0;
}
