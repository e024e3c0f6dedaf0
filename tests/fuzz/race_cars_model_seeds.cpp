// Writes a seed corpus for the car model files' fuzz target: containers of two models and their
// shape archives from the kit's writers, with and without the names the loader looks up.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/kit/data/car_model_file.h"
#include "tests/kit/data/model_file_writer.h"
#include "tests/kit/data/shape_archive_writer.h"

namespace {
// The folder must already exist: a file that cannot be opened is skipped silently, and main still
// returns 0.
void write(const std::string& folder, int n, const std::string& b) {
  const std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}
std::string model_bytes(bool named) {
  model_file::Model m = model_file::cube(0x40);
  if (named) {
    // These names must match the texts that setup in race_cars_model_fuzz.cpp puts in guest
    // memory, or the look-ups miss. No model here has that target's fourth group, lamps.
    m.groups = {{"body", {0, 1}}, {"wheel", {2}}, {"glass", {3}}};
    for (const char* n : {"lamp1", "lamp2", "la", "lb", "lc", "ld"}) m.materials.push_back({n, "tx", 0x808080});
    m.morphs = {{"dial", {1}, 0}, {"needle", {2}, 0}};
    m.names1 = {{"eye", 3}, {"v0", 0}, {"v1", 1}, {"v2", 2}, {"v3", 3}, {"v4", 4}, {"v5", 5}, {"v6", 6}, {"v7", 7}};
    m.names2 = {{"n0", 1}, {"n1", 2}, {"n2", 3}, {"n3", 4}};
  }
  std::vector<uint8_t> b = model_file::write(m);
  // Patched after writing, and only the low byte of the count is kept: 8 vertices store 8, 256
  // would store 0.
  b[20] = static_cast<uint8_t>(m.vertices.size());
  return std::string(b.begin(), b.end());
}
// Each name needs at least four characters, as exactly four are copied, with no terminator.
std::string archive_bytes(uint8_t type, const std::vector<std::string>& names) {
  std::vector<shapefile::Image> images;
  for (const std::string& n : names) {
    shapefile::Image pal;
    for (size_t k = 0; k < 4; ++k) pal.name[k] = n[k];
    pal.width = 768;
    pal.height = 1;
    pal.pixels.assign(768, 0x80);
    images.push_back(pal);
  }
  std::string bytes = shapefile::archive_bytes(images);
  // The type replaces the image's first byte in the finished archive, because image_offset needs
  // the written bytes to find it.
  for (uint32_t i = 0; i < images.size(); ++i) bytes[shapefile::image_offset(bytes, i)] = static_cast<char>(type);
  return bytes;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int n = 0;
  // Gives seed0 and seed1, which differ only in palette type; the first model has the names, the
  // second is a bare cube.
  for (uint8_t type : {shapefile::kPalette8bit, shapefile::kPalette6bit}) {
    write(argv[1], n++, car_model_file::container_bytes({model_bytes(true), archive_bytes(type, {"!pal", "!pa2"}),
                                                         model_bytes(false), archive_bytes(type, {"!pal"})}));
  }
  // seed2 has no named model, and its palettes keep their names but carry a type byte other than
  // the two above.
  write(argv[1], n++, car_model_file::container_bytes({model_bytes(false), archive_bytes(0x22, {"!pal", "!pa2"}),
                                                       model_bytes(false), archive_bytes(0x22, {"!pal"})}));
  return 0;
}
