// Writes the seed corpus of the backdrop settings fuzz target into the given folder: settings
// files from the kit's writer, each behind the mode byte the target reads first.
#include <cstdio>
#include <string>

#include "tests/kit/data/backdrop_settings_text.h"

namespace {
void write(const std::string& folder, int n, unsigned char mode, const std::string& body) {
  const std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputc(mode, f);
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string folder = argv[1];
  BackdropSettingsText w;
  for (int i = 0; i < 33; ++i) w.values[static_cast<size_t>(i)] = i;
  w.values[15] = 24;
  w.values[16] = 240;
  int n = 0;
  write(folder, n++, 0, w.text());
  write(folder, n++, 4, w.text());
  w.fixed_texts = {"1.5", "-2.25", "0.0625", "3.", ".5", "12", "-0.5", "250"};
  w.values[32] = 0;
  write(folder, n++, 2, w.text());
  w.comments = false;
  w.crlf = false;
  write(folder, n++, 0, w.text());
  write(folder, n++, 0, w.text().substr(0, w.text().size() / 2));  // cut short
  w.values[9] = 40;
  write(folder, n++, 0, w.text());  // a colour out of range
  return 0;
}
